#pragma once
// The `files` group: the site's templates and static files, each a live copy and a pending
// draft copy. list shows both kinds with their states, push uploads drafts, get reads one
// back, edit replaces one fragment of a draft, delete removes both copies.
#include "cli/command.h"

namespace zarnik::cli::site {

extern const Command kFilesCommand;

}  // namespace zarnik::cli::site
