#include "cli/site/files.h"

#include "cli/site/files_get.h"
#include "cli/site/files_leaves.h"
#include "cli/site/files_push.h"

namespace zarnik::cli::site {

namespace {

const Command kFilesLeaves[] = {
    leafCommand<kFilesList>(), leafCommand<kFilesPush>(),   leafCommand<kFilesGet>(),
    leafCommand<kFilesEdit>(), leafCommand<kFilesDelete>(),
};

constexpr Hint kFilesHints[] = {
    {.words = "put add write create upload",
     .line = "to create a site file use: zarnik files push - --path <remote> [--as template|static]"},
    {.words = "sed patch replace",
     .line = "to change one fragment use: zarnik files edit <path> --old <text> [--new <text>]"},
    {.words = "cat read show", .line = "to read a site file use: zarnik files get <path> [--draft] [--grep <text>]"},
};

}  // namespace

const Group kFilesGroup{
    .scope = "files",
    .usageArgs = "…",
    .commands = kFilesLeaves,
    .hints = kFilesHints,
    .helpOrder = "list push delete get edit",
};
const Command kFilesCommand{.word = "files", .group = &kFilesGroup};

}  // namespace zarnik::cli::site
