#include "cli/site/files.h"

#include "cli/site/files_get.h"

namespace zarnik::cli::site {

namespace {

const Leaf kFilesLeaves[] = {
    {.word = "list", .run = runFilesList, .info = &kFilesListInfo},
    {.word = "push", .run = runFilesPush, .info = &kFilesPushInfo},
    {.word = "get", .run = runFilesGet, .info = &kFilesGetInfo},
    {.word = "edit", .run = runFilesEdit, .info = &kFilesEditInfo},
    {.word = "delete", .run = runFilesDelete, .info = &kFilesDeleteInfo},
};

constexpr Hint kFilesHints[] = {
    {.words = "put add write create upload",
     .line = "to create a site file use: zarnik files push - --path <remote> [--as template|static]"},
    {.words = "sed patch replace",
     .line = "to change one fragment use: zarnik files edit <path> --old <text> [--new <text>]"},
    {.words = "cat read show", .line = "to read a site file use: zarnik files get <path> [--draft] [--grep <text>]"},
};

}  // namespace

const Family kFilesFamily{
    .word = "files",
    .usage = "files <list|push|get|edit|delete> …",
    .leaves = kFilesLeaves,
    .hints = kFilesHints,
};

int runFiles(Context& ctx, std::span<const std::string> args) { return runFamily(ctx, kFilesFamily, args); }

}  // namespace zarnik::cli::site
