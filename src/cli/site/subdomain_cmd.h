#pragma once
// `subdomain`: the tenant's public subdomain with its live and preview hosts, the
// availability check of a name (its exit status tells), and the claim after a check.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/group.h"

namespace zarnik::cli::site {

extern const Family kSubdomainFamily;

int runSubdomain(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::site
