/*
 * Percent-encodes the path of URL text. pathStart finds where the path begins by skipping a scheme
 * and an authority. escapePath copies that prefix unchanged, escapes each path byte that
 * standsInPath refuses, and appends the query and fragment unchanged.
 */
#include "base/url.h"

#include <algorithm>
#include <cctype>

namespace zarnik::base::url {
namespace {

// Where the path starts: after "scheme://authority" or "//authority", else at 0.
std::size_t pathStart(std::string_view u) {
    std::size_t after = 0;
    const std::size_t colon = u.find(':');
    // A scheme is a letter followed only by letters, digits, '+', '-' or '.' before the first
    // colon; "a b:c" fails the test, so its colon counts as part of the path.
    const bool hasScheme = colon != std::string_view::npos && colon > 0 &&
                           std::isalpha(static_cast<unsigned char>(u[0])) &&
                           std::all_of(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                               return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                           });
    if (hasScheme) after = colon + 1;
    if (u.substr(after).starts_with("//")) {
        const std::size_t end = u.find_first_of("/?#", after + 2);
        return end == std::string_view::npos ? u.size() : end;
    }
    return after;
}

}  // namespace

bool standsInPath(unsigned char c) {
    if (c >= 0x80) return false;
    switch (c) {
        case ' ': case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
            return false;
        default: return true;
    }
}

std::string escapePath(std::string_view u) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t start = pathStart(u);
    // The path ends at the first '?' or '#' after its start, so the query and fragment keep their
    // bytes.
    std::size_t end = u.find_first_of("?#", start);
    if (end == std::string_view::npos) end = u.size();
    std::string out(u.substr(0, start));
    for (std::size_t i = start; i < end; ++i) {
        const auto c = static_cast<unsigned char>(u[i]);
        if (standsInPath(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble comes first, then the low one: byte 0xC3 becomes "%C3".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(u.substr(end));
    return out;
}

}  // namespace zarnik::base::url
