/*
 * Reads a long text file by lines: splitFileLines cuts the body at line feeds, grepFileText marks
 * every match with its context lines and prints the marked lines in file order with "--" between
 * gaps, and parseLineRange reads a FROM-TO argument. Long grep lines are clipped through
 * charWindow, so the 800 counts UTF-8 characters, not bytes.
 */
#include "cli/text_lines.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "cli/text_window.h"

namespace zarnik::cli {

namespace {

constexpr std::size_t kClipChars = 800;

// A long line is shown as 800 characters around the needle's first occurrence, so that a
// hit deep in a minified line is visible without printing the whole line.
std::string clipGrepLine(std::string_view line, std::string_view needle) {
    const std::size_t chars = base::utf8::count(line);
    if (chars <= kClipChars) return std::string(line);
    // When the needle is empty or absent, the center stays 0 and the window is the line's first
    // 800 characters.
    std::size_t center = 0;
    if (std::size_t at = line.find(needle); !needle.empty() && at != std::string_view::npos)
        center = base::utf8::count(line.substr(0, at));
    // With 2000 characters and the needle at character 1900, lo is 1500 and hi 2300; hi passes the
    // end, so the window becomes 1200 to 2000. A needle at 100 gives 0 to 800.
    std::size_t lo = center > kClipChars / 2 ? center - kClipChars / 2 : 0;
    std::size_t hi = lo + kClipChars;
    if (hi > chars) {
        hi = chars;
        lo = chars - kClipChars;
    }
    const CharWindow w = charWindow(line, static_cast<long long>(lo), static_cast<long long>(hi - lo));
    std::string out;
    if (lo > 0) out += "\u2026";
    out += w.text;
    if (hi < chars) out += "\u2026";
    return out;
}

// A decimal integer with an optional "+"; nothing when it is not one or does not fit.
std::optional<std::int64_t> parseDecimal(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // After one "+" is dropped, any further sign is refused, so "-5", "+-5" and "++5" all fail,
    // although from_chars would accept the minus.
    if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::vector<std::string_view> splitFileLines(std::string_view body) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = body.find('\n', start);
        if (nl == std::string_view::npos) {
            if (start < body.size()) lines.push_back(body.substr(start));
            break;
        }
        lines.push_back(body.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

GrepBlock grepFileText(std::string_view body, std::string_view needle, std::size_t context, std::size_t maxLines) {
    const std::vector<std::string_view> lines = splitFileLines(body);
    GrepBlock g;
    g.total = lines.size();
    std::vector<bool> isMatch(lines.size(), false), marked(lines.size(), false);
    // Matches come in order, so each marks only past what the previous one marked: linear
    // in the number of lines whatever the context.
    std::size_t markedEnd = 0;  // lines below this index are already marked
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(needle) == std::string_view::npos) continue;
        isMatch[i] = true;
        ++g.matches;
        // Starting at markedEnd skips lines already marked. With context 2 and matches at indexes
        // 5 and 7, the first marks 3 to 7 and sets markedEnd to 8, and the second marks only 8 and
        // 9.
        const std::size_t lo = std::max(i > context ? i - context : 0, markedEnd);
        // Comparing context with the lines left after i keeps i + context from overflowing when
        // the context is huge.
        const std::size_t hi = context >= lines.size() - 1 - i ? lines.size() - 1 : i + context;
        for (std::size_t j = lo; j <= hi; ++j) marked[j] = true;
        markedEnd = std::max(markedEnd, hi + 1);
    }
    if (g.matches == 0) return g;

    std::size_t printed = 0;
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!marked[i]) continue;
        // The cap is checked before a line is printed, so truncated is set only when a marked line
        // is actually left out.
        if (printed == maxLines) {
            g.truncated = true;
            break;
        }
        if (previous && i != *previous + 1) {
            g.text += "--\n";
            // The separator row is a default GrepRow: number 0, no match and an empty line.
            g.rows.push_back({});
        }
        GrepRow row{.number = i + 1, .match = isMatch[i], .line = clipGrepLine(lines[i], needle)};
        g.text += fmt::format("{}{} {}\n", row.number, row.match ? ":" : "-", row.line);
        g.rows.push_back(std::move(row));
        ++printed;
        previous = i;
    }
    return g;
}

Result<LineRange> parseLineRange(std::string_view text) {
    const std::string_view value = base::unicode::trimSpace(text);
    if (value.empty()) return failure("is empty (want FROM-TO, e.g. 270-340)");
    const std::size_t dash = value.find('-');
    const auto from = parseDecimal(base::unicode::trimSpace(value.substr(0, dash)));
    // A missing, zero or negative start is refused; "-5" has an empty start and fails here.
    if (!from || *from <= 0) return failure(base::quote(value) + " is not a line number (1-based, e.g. 270-340)");
    LineRange r{.from = *from, .to = *from};
    // A single number such as "292" is the range 292 to 292.
    if (dash == std::string_view::npos) return r;
    const std::string_view rest = base::unicode::trimSpace(value.substr(dash + 1));
    if (rest.empty()) {
        r.openEnded = true;
        return r;
    }
    const auto to = parseDecimal(rest);
    if (!to || *to < *from) return failure(base::quote(value) + " is not a range (want FROM-TO with TO >= FROM, e.g. 270-340)");
    r.to = *to;
    return r;
}

}  // namespace zarnik::cli
