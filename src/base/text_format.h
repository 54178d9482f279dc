#pragma once
// What the program's messages need and {fmt} lacks: a text in double quotes with its
// escapes, the plain form of a double (its shortest digits), and widths counted in
// characters rather than bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarnik::base {

// The text in double quotes: \" and \\ for the quote and the backslash; \a \b \f \n \r \t \v;
// other bytes below U+0020 and U+007F as \xNN; other non-printable characters as \uNNNN or
// \UNNNNNNNN; an invalid UTF-8 byte as \xNN. Printable means letter, mark, number,
// punctuation, symbol or U+0020, so U+00A0 comes out as \u00a0.
std::string quote(std::string_view s);

// A character code in single quotes with the same escapes ('a', '\n', '\''); a value that
// is no valid character prints as U+FFFD.
std::string quoteRune(std::int64_t r);

// The plain form of a double: the shortest digits that read back to the same value, no
// fraction when integral (60), and exponent form with a sign and at least two exponent
// digits when the decimal exponent is below -4 or at least 6 (1e-05, 0.0001, 123456,
// 1e+06, 3.1536001e+07, 1e+21). NaN and the infinities print as NaN, +Inf and -Inf.
std::string formatDouble(double v);

std::string formatInt(long long v);

// Pads with blanks to `width` characters (code points; an invalid byte is one character).
// A text that is already as wide or wider comes back unchanged, never cut.
std::string padRight(std::string_view s, std::size_t width);
std::string padLeft(std::string_view s, std::size_t width);

// The shortest digits of a finite double: `digits` without a point or leading zeros
// ("15" for 1.5 and 150) and `exp10` the decimal exponent of the first digit (0 for 1.5,
// 2 for 150). Zero gives "0" and 0. Shared with the JSON writer, which lays the same
// digits out by its own thresholds.
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int exp10 = 0;
};
ShortestDigits shortestDigits(double v);

// Lays out shortest digits in plain decimal notation ("0.0001", "1500").
std::string fixedNotation(const ShortestDigits& d);
// Lays out shortest digits as d.ddde±XX with at least `minExpDigits` exponent digits.
std::string exponentNotation(const ShortestDigits& d, int minExpDigits);

}  // namespace zarnik::base
