#pragma once
// The `route` group: list, save, publish, delete.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/group.h"

namespace zarnik::cli::site {

extern const Family kRouteFamily;

int runRoute(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::site
