#pragma once
// A window of characters over a long text, for readers with a limited context (an agent
// reading a page body piece by piece), and the note that tells where the next window starts.
// Characters are Unicode code points of the text read as UTF-8; an invalid byte counts as
// one character and comes out as U+FFFD inside a window.
#include <cstddef>
#include <string>
#include <string_view>

namespace zarnik::cli {

struct CharWindow {
    std::string text;     // the characters from start up to (not including) end
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t total = 0;  // characters in the whole text
    bool more = false;      // end < total
};

// start is offset clamped to 0..total; end is total when length is 0 or less, else the
// smaller of start + length and total.
CharWindow charWindow(std::string_view text, long long offset, long long length);

// "[chars A-B of N — next: --offset B — looking for one spot? use --grep '<text>' --context 5
// instead of walking]" when more, else "[chars A-B of N — complete]".
std::string windowNote(std::size_t offset, std::size_t end, std::size_t total, bool more);

}  // namespace zarnik::cli
