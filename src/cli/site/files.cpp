#include "cli/site/files.h"

#include "cli/site/files_get.h"

namespace zarnik::cli::site {

namespace {

const Command kFilesLeaves[] = {
    {.word = "list", .run = runFilesList, .leaf = &kFilesListInfo},
    {.word = "push", .run = runFilesPush, .leaf = &kFilesPushInfo, .checksArguments = [] { return true; }},
    {.word = "get", .run = runFilesGet, .leaf = &kFilesGetInfo},
    {.word = "edit", .run = runFilesEdit, .leaf = &kFilesEditInfo},
    {.word = "delete", .run = runFilesDelete, .leaf = &kFilesDeleteInfo},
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
    .usage = "files <list|push|get|edit|delete> …",
    .commands = kFilesLeaves,
    .hints = kFilesHints,
};
const Command kFilesCommand{.word = "files", .group = &kFilesGroup};

int runFiles(Context& ctx, std::span<const std::string> args) { return runCommand(ctx, kFilesCommand, args); }

}  // namespace zarnik::cli::site
