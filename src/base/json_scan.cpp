// The token scanner of base/json: string and number literals, and the decoding of a
// string literal's content.
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "base/json_internal.h"
#include "base/utf8.h"

namespace zarnik::base::json::detail {
namespace {

// The length of the run of bytes at s[pos] that a string literal holds as they are: ASCII
// with no quote, backslash or control character. The bytes are examined eight at a time.
std::size_t plainRun(std::string_view s, std::size_t pos) {
    // Scans a string literal's content for the bytes that may be copied out as they are, so that
    // decodeString can append long unescaped stretches at once instead of byte by byte.
    const std::size_t start = pos;
    while (pos + 8 <= s.size()) {
        std::uint64_t x;
        std::memcpy(&x, s.data() + pos, 8);
        // Any nonzero bit in `special` means some byte of these eight ends the run, and
        // firstFlagged gives that byte's place among them.
        std::uint64_t special = hasLess(x, 0x20) | hasByte(x, '"') | hasByte(x, '\\') | (x & kHighs);
        if (special) return pos + firstFlagged(special) - start;
        pos += 8;
    }
    // The last fewer-than-eight bytes are checked one at a time; for 13 bytes from pos 0 that is
    // one word of eight and then five single bytes.
    while (pos < s.size()) {
        auto c = static_cast<unsigned char>(s[pos]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++pos;
    }
    return pos - start;
}

// The length of the run of bytes at s[pos] that a string literal's scan steps over: no
// quote, backslash or control character (bytes from 0x80 up included; their decoding is
// decodeString's). Eight bytes at a time. The high bits of the bytes stepped over are
// gathered into `high`, so that the scan knows whether the content is plain ASCII.
std::size_t scanRun(std::string_view s, std::size_t pos, std::uint64_t& high) {
    const std::size_t start = pos;
    while (pos + 8 <= s.size()) {
        std::uint64_t x;
        std::memcpy(&x, s.data() + pos, 8);
        std::uint64_t special = hasLess(x, 0x20) | hasByte(x, '"') | hasByte(x, '\\');
        if (special) {
            const std::size_t k = firstFlagged(special);
            // Only the k bytes before the stopping byte were stepped over, so only their high bits
            // count: for k = 3 the mask is 0xFFFFFF. With k = 0 there is nothing to gather, and
            // the guard also keeps the shift below 64.
            if (k) high |= x & kHighs & (~std::uint64_t{0} >> (64 - 8 * k));
            return pos + k - start;
        }
        high |= x & kHighs;
        pos += 8;
    }
    while (pos < s.size()) {
        auto c = static_cast<unsigned char>(s[pos]);
        if (c < 0x20 || c == '"' || c == '\\') break;
        high |= c & 0x80;
        ++pos;
    }
    return pos - start;
}

}  // namespace

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Printable ASCII other than space is quoted as a character; a space, a control byte or a byte
// from 0x7F up is shown in hex, e.g. "byte 0x20".
std::string describeByte(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F) return fmt::format("character '{}'", c);
    return fmt::format("byte 0x{:02x}", u);
}

Error syntaxError(std::size_t pos, std::string_view what) {
    return Error(fmt::format("syntax error at offset {}: {}", pos, what));
}

Error tooDeep(std::size_t pos) { return Error(fmt::format("nested deeper than {} levels at offset {}", kMaxDepth, pos)); }

// At the end of input there is no byte to describe, so the error names the end instead of reading
// past it.
Error unexpected(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return syntaxError(pos, "unexpected end of input");
    return syntaxError(pos, "unexpected " + describeByte(s[pos]));
}

// For callers that need only where the literal ends and not whether it is plain.
Result<std::size_t> scanString(std::string_view s, std::size_t pos) {
    bool plain = false;
    return scanString(s, pos, plain);
}

// pos is the opening quote; the result is the offset just past the closing quote. `plain` is
// written only on success and is true only when no escape and no byte from 0x80 up was seen, so
// appendString may copy the content as it is.
Result<std::size_t> scanString(std::string_view s, std::size_t pos, bool& plain) {
    ++pos;
    std::uint64_t high = 0;
    bool escaped = false;
    while (pos < s.size()) {
        pos += scanRun(s, pos, high);
        // The run reached the end without a closing quote; the loop's exit reports the end of
        // input.
        if (pos >= s.size()) break;
        auto c = static_cast<unsigned char>(s[pos]);
        if (c == '"') {
            plain = !escaped && high == 0;
            return pos + 1;
        }
        if (c < 0x20) return std::unexpected(syntaxError(pos, fmt::format("control character 0x{:02x} in string", c)));
        if (c != '\\') {
            ++pos;
            continue;
        }
        // A backslash as the last byte has no escape letter to read.
        if (pos + 1 >= s.size()) return std::unexpected(syntaxError(pos + 1, "unexpected end of input"));
        escaped = true;
        char e = s[pos + 1];
        switch (e) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                pos += 2;
                break;
            case 'u':
                for (std::size_t k = 0; k < 4; ++k) {
                    std::size_t at = pos + 2 + k;
                    if (at >= s.size()) return std::unexpected(syntaxError(at, "unexpected end of input"));
                    if (hexValue(s[at]) < 0)
                        return std::unexpected(syntaxError(at, "invalid \\u escape in string"));
                }
                pos += 6;
                break;
            default:
                // The offset named is that of the backslash, not of the letter after it.
                return std::unexpected(syntaxError(pos, "invalid escape in string: \\" + std::string(1, e)));
        }
    }
    return std::unexpected(syntaxError(pos, "unexpected end of input"));
}

// Checks a number literal's grammar and returns the offset just past it, without converting it.
// After a leading 0 no more digits are taken, so for "012" it returns the offset of the 1.
Result<std::size_t> scanNumber(std::string_view s, std::size_t pos) {
    auto digit = [&](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    std::size_t start = pos;
    if (pos < s.size() && s[pos] == '-') ++pos;
    // A lone "-" at the end reports the end of input; "-a" or "+1" is an invalid number at its
    // start.
    if (!digit(pos)) return std::unexpected(pos >= s.size() ? unexpected(s, pos) : syntaxError(start, "invalid number"));
    if (s[pos] == '0') {
        ++pos;
    } else {
        while (digit(pos)) ++pos;
    }
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        // A point needs a digit after it: "1." fails, "1.5" passes.
        if (!digit(pos)) return std::unexpected(syntaxError(start, "invalid number"));
        while (digit(pos)) ++pos;
    }
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        ++pos;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
        // An exponent needs a digit after its optional sign: "1e" and "1e+" fail, "1e+3" passes.
        if (!digit(pos)) return std::unexpected(syntaxError(start, "invalid number"));
        while (digit(pos)) ++pos;
    }
    return pos;
}

// lit includes both quotes; `plain` comes from scanString's result for the same literal.
void appendString(std::string_view lit, bool plain, std::string& out) {
    if (plain)
        out.append(lit.substr(1, lit.size() - 2));
    else
        decodeString(lit, out);
}

// lit must be a literal scanString accepted: every escape is then complete and its hex digits
// valid, which is why s[i + 1] and hex4 read without bounds checks.
void decodeString(std::string_view lit, std::string& out) {
    std::string_view s = lit.substr(1, lit.size() - 2);
    // Most literals hold nothing to decode.
    std::size_t plain = plainRun(s, 0);
    if (plain == s.size()) {
        out.append(s);
        return;
    }
    out.reserve(out.size() + s.size());
    out.append(s.substr(0, plain));
    auto hex4 = [&](std::size_t i) {
        char32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v * 16 + static_cast<char32_t>(hexValue(s[i + k]));
        return v;
    };
    for (std::size_t i = plain; i < s.size();) {
        // A plain stretch is copied in one append before the escape or non-ASCII byte that ended
        // it.
        if (std::size_t run = plainRun(s, i)) {
            out.append(s.substr(i, run));
            i += run;
            if (i >= s.size()) break;
        }
        char c = s[i];
        if (c == '\\') {
            char e = s[i + 1];
            i += 2;
            switch (e) {
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    char32_t cp = hex4(i);
                    i += 4;
                    if (cp >= 0xD800 && cp < 0xDC00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
                        char32_t lo = hex4(i + 2);
                        // A following escape that is not a low surrogate is left in place to be
                        // decoded on its own, and the high surrogate alone becomes U+FFFD below.
                        if (lo >= 0xDC00 && lo < 0xE000) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                            i += 6;
                        }
                    }
                    // A surrogate left unpaired has no UTF-8 form, so it is written as the
                    // replacement character.
                    if (cp >= 0xD800 && cp < 0xE000) cp = utf8::kReplacement;
                    utf8::append(out, cp);
                    break;
                }
                default: out += e; break;  // " \ /
            }
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
            ++i;
            continue;
        }
        // A valid multibyte sequence is copied as it is; an invalid one is written as the
        // replacement character, and the scan moves on by the length decode reports either way.
        utf8::Decoded d = utf8::decode(s, i);
        if (d.valid)
            out.append(s.substr(i, d.len));
        else
            utf8::append(out, utf8::kReplacement);
        i += d.len;
    }
}

}  // namespace zarnik::base::json::detail
