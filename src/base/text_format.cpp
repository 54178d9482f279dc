/*
 * Builds the program's message text from characters and numbers. quote and quoteRune walk the text
 * and hand each character to appendQuotedChar, which writes it as a backslash escape, as itself,
 * or as a hex escape through appendHex. formatDouble takes the shortest round-trip digits from
 * shortestDigits and lays them out with fixedNotation or exponentNotation, choosing by the decimal
 * exponent. The pads count code points with utf8::count, so a multibyte character takes one
 * column.
 */
#include "base/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf8.h"

namespace zarnik::base {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes exactly width hex digits from the most significant nibble down: for v 0x7F and width 2,
// shift takes 4 then 0, giving "\x7f".
void appendHex(std::string& out, char prefix, unsigned long v, int width) {
    out += '\\';
    out += prefix;
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

// One character inside a quoted literal whose delimiter is `delim`.
void appendQuotedChar(std::string& out, char32_t c, char delim) {
    // The delimiter and the backslash are tested before the printable check, because both are
    // printable and would otherwise go out bare.
    if (c == static_cast<char32_t>(delim) || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
        return;
    }
    // ASCII uses the fixed range 0x20..0x7E; anything higher asks unicode::isPrint, so U+00A0 (a
    // space separator, not printable) falls through to an escape.
    if (c < 0x80 ? (c >= 0x20 && c < 0x7F) : unicode::isPrint(c)) {
        utf8::append(out, c);
        return;
    }
    switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
            if (c < 0x20 || c == 0x7F)
                appendHex(out, 'x', c, 2);
            else if (c < 0x10000)
                appendHex(out, 'u', c, 4);
            else
                appendHex(out, 'U', c, 8);
    }
}

}  // namespace

std::string quoteRune(std::int64_t r) {
    // A negative value, one past U+10FFFF or a surrogate half has no UTF-8 form, so it prints as
    // U+FFFD.
    const char32_t c = (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF))
                           ? utf8::kReplacement
                           : static_cast<char32_t>(r);
    std::string out = "'";
    appendQuotedChar(out, c, '\'');
    out += '\'';
    return out;
}

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        utf8::Decoded d = utf8::decode(s, i);
        if (!d.valid) {
            // An invalid byte is escaped alone and the walk moves one byte on, so decoding picks
            // up again at the next byte.
            appendHex(out, 'x', static_cast<unsigned char>(s[i]), 2);
            i += 1;
            continue;
        }
        appendQuotedChar(out, d.cp, '"');
        i += d.len;
    }
    out += '"';
    return out;
}

ShortestDigits shortestDigits(double v) {
    ShortestDigits d;
    // signbit keeps the sign of -0.0, which then prints as "-0".
    d.negative = std::signbit(v);
    double a = std::fabs(v);
    if (a == 0) {
        d.digits.push_back('0');
        return d;
    }
    // The scientific form of the shortest round trip is d.ddde±x: the digits and the
    // exponent can be read off it without a second rounding.
    char buf[64];
    // With no precision given, to_chars in scientific form yields the shortest digits that
    // round-trip: 150 gives "1.5e+02", so digits become "15" and exp10 becomes 2.
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = t.find('e');
    for (char c : t.substr(0, e))
        if (c != '.') d.digits += c;
    // The '+' is skipped because from_chars reads no leading plus; a '-' is left for it to read.
    std::from_chars(t.data() + e + (t[e + 1] == '+' ? 2 : 1), t.data() + t.size(), d.exp10);
    return d;
}

std::string fixedNotation(const ShortestDigits& d) {
    std::string out;
    if (d.negative) out += '-';
    const int n = static_cast<int>(d.digits.size());
    // Digits "1" with exp10 -4 give "0." plus three zeros plus "1", that is "0.0001".
    if (d.exp10 < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exp10 - 1), '0');
        out += d.digits;
    } else if (d.exp10 + 1 >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.exp10 + 1 - n), '0');
    } else {
        out.append(d.digits, 0, static_cast<std::size_t>(d.exp10 + 1));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(d.exp10 + 1));
    }
    return out;
}

std::string exponentNotation(const ShortestDigits& d, int minExpDigits) {
    std::string out;
    if (d.negative) out += '-';
    // shortestDigits always gives at least one digit, so digits[0] exists.
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out.append(d.digits, 1);
    }
    out += 'e';
    out += d.exp10 < 0 ? '-' : '+';
    // With minExpDigits 2, exponent 5 is padded from "5" to "05", giving "1e-05"; an exponent of
    // 100 keeps all three digits.
    std::string e = std::to_string(std::abs(d.exp10));
    if (static_cast<int>(e.size()) < minExpDigits)
        out.append(static_cast<std::size_t>(minExpDigits) - e.size(), '0');
    out += e;
    return out;
}

std::string formatDouble(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    ShortestDigits d = shortestDigits(v);
    // exp10 -5 (0.00001) and exp10 6 (1000000) take exponent form; -4..5 stay fixed.
    if (d.exp10 < -4 || d.exp10 >= 6) return exponentNotation(d, 2);
    return fixedNotation(d);
}

std::string formatInt(long long v) { return fmt::format("{}", v); }

std::string padRight(std::string_view s, std::size_t width) {
    std::string out(s);
    // Width is in code points, so "é" (two bytes) padded to 3 gains two blanks.
    std::size_t n = utf8::count(s);
    if (n < width) out.append(width - n, ' ');
    return out;
}

std::string padLeft(std::string_view s, std::size_t width) {
    std::size_t n = utf8::count(s);
    std::string out;
    if (n < width) out.append(width - n, ' ');
    out += s;
    return out;
}

}  // namespace zarnik::base
