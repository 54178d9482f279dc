#pragma once
// files push: local files, directory trees, standard input or a remote URL, uploaded as
// drafts (one upload per file), each optionally published right after.
#include <cstddef>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "cli/leaf.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

// One file to push.
struct PushedFile {
    // Shown in messages and read from: the file's path; for standard input the marker as
    // typed; for a URL "(url) " and the URL with any credentials masked.
    std::string localPath{};
    std::string remotePath{};
    bool fromStdin = false;
    std::string fromURL{};  // the URL to download, as given (trimmed); empty otherwise
    bool walked = false;    // found by a folder walk: read only if it is a regular file
};

// A --path value as a remote path: blanks trimmed, one leading "/" then one leading "./"
// removed. Errors: "must not be empty" (also for "."), ""<raw>" has an empty or relative
// segment" (the raw value, quoted) for an empty, "." or ".." element.
Result<std::string> normalizeRemotePath(std::string_view raw);

// Where a file named on the command line lands: its lexically cleaned path when that is
// relative and in a subdirectory, else its last element. A path that climbs above the
// working directory is refused: "<arg> is outside the working directory — pass --path
// <remote-path> to choose where it lands".
Result<std::string> remotePathForFileArg(std::string_view arg);

// The items of the file and directory arguments, in order. A named file is followed
// through a link and skipped silently when its name begins with "."; a directory is walked
// in lexical order, skipping dotfiles and dot-directories, with remote paths relative to
// it. Inside a walk a link is never descended into ("! skipped <path>: linked directory")
// and a linked file whose target lies outside the directory argument is skipped ("!
// skipped <path>: symlink points outside <dir>"); both warnings go to `warn`. Errors:
// "stat <arg>: <cause>", "walk <dir>: <cause>", and those of remotePathForFileArg.
Result<std::vector<PushedFile>> collectPushFiles(std::span<const std::string> args, std::ostream& warn);

// "two local files map to the same remote path "<remote>": <local> and <local> (rename one
// or pass --path)", the remote path quoted, for the first item whose remote path an
// earlier item took.
Status checkRemoteCollisions(std::span<const PushedFile> items);

// The items whose (kind, remote path) already exists in either copy, in item order. Asks
// only the inventories of the kinds present, templates first; "<kind> inventory: <cause>".
Result<std::vector<PushedFile>> existingPushTargets(PlatformClient& client, std::span<const PushedFile> items,
                                                    std::string_view kindOverride);

// Fetches the bytes of a --from-url source within a byte limit.
using AssetFetcher = std::function<Result<std::string>(std::string_view url, std::size_t limit)>;

struct FilesPushOptions {
    AssetFetcher fetch{};  // the download of a --from-url source (empty: the address-checked one)
    std::string base{};
    std::string path{};
    std::string as{};
    bool publish = false;
    bool force = false;
    bool dryRun = false;
    std::string fromUrl{};
};

// The `files push` leaf.
extern const LeafSpec<FilesPushOptions> kFilesPush;

}  // namespace zarnik::cli::site
