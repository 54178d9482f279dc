#pragma once
// `preview`: mints or renews the share link of the draft preview host, or revokes every
// link issued so far. The link is a bearer credential: it is printed alone on stdout and
// nowhere else.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/command.h"

namespace zarnik::cli::site {

extern const Command kPreviewCommand;


}  // namespace zarnik::cli::site
