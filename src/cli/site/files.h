#pragma once
// The `files` group: the site's templates and static files, each a live copy and a pending
// draft copy. list shows both kinds with their states, push uploads drafts, get reads one
// back, edit replaces one fragment of a draft, delete removes both copies.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/command.h"
#include "cli/leaf.h"

namespace zarnik::cli::site {

extern const Command kFilesCommand;

// The leaves of the group, each declared in its own file (push and get in their headers).
struct FilesListOptions;
struct FilesEditOptions;
struct FilesDeleteOptions;
extern const LeafSpec<FilesListOptions> kFilesList;
extern const LeafSpec<FilesEditOptions> kFilesEdit;
extern const LeafSpec<FilesDeleteOptions> kFilesDelete;

}  // namespace zarnik::cli::site
