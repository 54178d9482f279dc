#pragma once
// The `route` group: list, save, publish, delete.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/command.h"

namespace zarnik::cli::site {

extern const Command kRouteCommand;

}  // namespace zarnik::cli::site
