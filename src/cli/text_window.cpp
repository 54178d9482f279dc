/*
 * Cuts a window of characters out of UTF-8 text and writes the note shown after it. charWindow
 * counts characters, clamps the offset and length to the text, and copies the characters inside
 * the window, writing U+FFFD for each one reported invalid. windowNote gives the offset of the
 * next window.
 */
#include "cli/text_window.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"

namespace zarnik::cli {

CharWindow charWindow(std::string_view text, long long offset, long long length) {
    CharWindow w;
    w.total = base::utf8::count(text);
    // A negative offset becomes 0, and one past the end leaves an empty window at the end.
    w.start = offset <= 0 ? 0 : std::min<std::size_t>(static_cast<unsigned long long>(offset), w.total);
    // A length of zero or less reads to the end of the text.
    if (length <= 0)
        w.end = w.total;
    else
        w.end = std::min<std::size_t>(w.start + std::min<unsigned long long>(static_cast<unsigned long long>(length), w.total),
                                      w.total);
    w.more = w.end < w.total;
    std::size_t index = 0;
    base::utf8::forEach(text, [&](char32_t cp, std::size_t at, std::size_t len, bool valid) {
        if (index >= w.start && index < w.end) {
            if (valid)
                w.text.append(text.substr(at, len));
            else
                base::utf8::append(w.text, base::utf8::kReplacement);
        }
        ++index;
        (void)cp;
    });
    return w;
}

std::string windowNote(std::size_t offset, std::size_t end, std::size_t total, bool more) {
    if (more)
        return fmt::format(
            "[chars {}-{} of {} \u2014 next: --offset {} \u2014 looking for one spot? use --grep '<text>' --context 5 "
            "instead of walking]",
            offset, end, total, end);
    return fmt::format("[chars {}-{} of {} \u2014 complete]", offset, end, total);
}

}  // namespace zarnik::cli
