#pragma once
// `subdomain`: the tenant's public subdomain with its live and preview hosts, the
// availability check of a name (its exit status tells), and the claim after a check.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/command.h"

namespace zarnik::cli::site {

extern const Command kSubdomainCommand;


}  // namespace zarnik::cli::site
