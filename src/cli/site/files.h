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

// The leaves of the group, each run in its own file (push and get declared in their
// headers). The group's table instantiates the frame over each, so their options are
// complete here.
struct FilesListOptions {
    std::string kindFlag;
    bool json = false;
    std::string kind{};  // the checked --kind: "", "template" or "static"
};

struct FilesEditOptions {
    std::string kindFlag;
    std::string oldText;
    std::string newText;
    bool all = false;
};

struct FilesDeleteOptions {
    std::string kindFlag;
    bool publish = false;
};

extern const LeafSpec<FilesListOptions> kFilesList;
extern const LeafSpec<FilesEditOptions> kFilesEdit;
extern const LeafSpec<FilesDeleteOptions> kFilesDelete;

}  // namespace zarnik::cli::site
