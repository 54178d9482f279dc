#pragma once
// The `files` group: the site's templates and static files, each a live copy and a pending
// draft copy. list shows both kinds with their states, push uploads drafts, edit replaces
// one fragment of a draft, delete removes both copies.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/command.h"

namespace zarnik::cli::site {

extern const Command kFilesCommand;

int runFiles(Context& ctx, std::span<const std::string> args);

int runFilesList(Context& ctx, std::span<const std::string> args);
int runFilesPush(Context& ctx, std::span<const std::string> args);
int runFilesEdit(Context& ctx, std::span<const std::string> args);
int runFilesDelete(Context& ctx, std::span<const std::string> args);

// The declarations of the leaves, for the group's table.
extern const LeafInfo& kFilesListInfo;
extern const LeafInfo& kFilesPushInfo;
extern const LeafInfo& kFilesGetInfo;
extern const LeafInfo& kFilesEditInfo;
extern const LeafInfo& kFilesDeleteInfo;

}  // namespace zarnik::cli::site
