#pragma once
// The publish of the whole site: every draft template, static file, route and query goes
// live, with a report of what was promoted.
#include <string>
#include <vector>

#include "base/context.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

// Promotes every draft of the site and prints the report on stdout: 0 after a report
// (conflicts included), 1 after a "✗ " line on stderr.
int publishSiteAndPrint(Context& ctx, PlatformClient& client);

// Server names (a conflict list) joined by ", ", each kept on its line as a one-line field.
std::string visibleList(const std::vector<std::string>& names);

}  // namespace zarnik::cli::site
