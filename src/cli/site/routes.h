#pragma once
// The `route` group: list, save, publish, delete.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/command.h"

namespace zarnik::cli::site {

extern const Command kRouteCommand;

int runRoute(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::site
