#pragma once
// `files get <path>`: reads one site file back, the live copy or (--draft) the pending draft,
// whole or in part: a grep with context lines, a line range, or a window of characters.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/leaf.h"
#include "cli/text_lines.h"

namespace zarnik::cli::site {

// The window part of the document, when a window of characters was asked for.
struct FilesGetWindow {
    std::size_t offset = 0;      // the start used
    std::size_t returned = 0;    // characters in the window
    std::size_t chars = 0;       // characters in the whole content
    bool hasMore = false;
    std::size_t nextOffset = 0;  // the window's end while characters remain, else 0
};

// What `files get --json` prints. "state" names the copy shown, so a draft read that fell
// back to the live copy says "live".
struct FilesGetResult {
    std::string path{};  // one leading "/" removed
    std::string kind{};  // "template" or "static"
    std::string state{}; // "live" or "draft"
    std::size_t bytes = 0;
    std::size_t chars = 0;
    std::string content{};  // the content, or the block or window taken of it
    std::vector<GrepRow> grepRows{};  // with --grep: the block's lines, printed as rows
    std::optional<FilesGetWindow> window{};
    std::string contentType{};  // static files only
    std::string publicUrl{};    // static files only
};

// Keys in the order above; "window", "contentType" and "publicUrl" are left out when
// absent or empty, and the window's "nextOffset" when it is 0.
base::json::Value filesGetResultJSON(const FilesGetResult& r);

// The flags of `files get`; `range` is --lines once checked.
struct FilesGetOptions {
    std::string kind{};
    bool draft = false;
    std::string out{};
    long long offset = 0;
    long long length = 0;
    std::string grep{};
    long long context = 3;
    std::string lines{};
    bool json = false;
    std::optional<LineRange> range{};
};

// Cuts the part the options ask for out of result.content (a grep block, a line range or a
// window of characters) and sets bytes, chars and window to match; gives the note that
// describes the part ("" when the whole content stays). Fails with the line of a grep
// without a match or a line range past the end.
Result<std::string> selectFilesGetPart(const FilesGetOptions& o, FilesGetResult& result);

// The `files get` leaf. Exit 0 when the content (or the part asked for) was printed or
// written; 1 when the file is missing or not text, the grep found nothing, the line range
// starts past the end, a request failed or --out could not be written; 2 for usage, flag
// and key errors.
extern const LeafSpec<FilesGetOptions> kFilesGet;

}  // namespace zarnik::cli::site
