#include "base/text_format.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace zarnik::base {
namespace {

TEST(Quote, EscapesLikeTheMessageVerb) {
    struct Case { std::string in, want; };
    const Case cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\dir)", R"("C:\\dir")"},
        {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
        {"\a\b\f\v", R"("\a\b\f\v")"},
        {std::string("nul\0x", 5), R"("nul\x00x")"},
        {"\x1b[0m", R"("\x1b[0m")"},
        {"\x7f", R"("\x7f")"},
        {"\u00a0", R"("\u00a0")"},              // no-break space is not printable
        {"\u0085", R"("\u0085")"},              // C1 control
        {"\u200b", R"("\u200b")"},              // zero-width space (format character)
        {"\u2028", R"("\u2028")"},
        {"\U000e0001", R"("\U000e0001")"},      // language tag, a format character
        {"\U0010ffff", R"("\U0010ffff")"},      // unassigned
        {"h\u00e9llo \u4e16\u754c \U0001f600", "\"h\u00e9llo \u4e16\u754c \U0001f600\""},
        {"\ufffd", "\"\ufffd\""},               // a real U+FFFD is printable
        {"a\xff" "b", R"("a\xffb")"},           // invalid byte
        {"\xe2\x82", R"("\xe2\x82")"},          // cut sequence: one escape per byte
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
        {"'single'", R"("'single'")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

// The first 256 code points one by one, and every byte on its own: the short escapes, \xNN
// for the other C0 controls, DEL and every invalid byte, \u00NN for the C1 controls and
// the two characters of Latin-1 that are not printable (no-break space, soft hyphen), and
// every other character as itself.
TEST(Quote, EveryOneOfTheFirst256CodePoints) {
    auto want = [](char32_t c) -> std::string {
        switch (c) {
            case '"': return R"(\")";
            case '\\': return R"(\\)";
            case '\a': return R"(\a)";
            case '\b': return R"(\b)";
            case '\f': return R"(\f)";
            case '\n': return R"(\n)";
            case '\r': return R"(\r)";
            case '\t': return R"(\t)";
            case '\v': return R"(\v)";
        }
        char buf[16];
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
            return buf;
        }
        if ((c >= 0x80 && c <= 0x9f) || c == 0xa0 || c == 0xad) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            return buf;
        }
        return utf8::encode(c);
    };
    for (char32_t c = 0; c < 256; ++c)
        EXPECT_EQ(quote(utf8::encode(c)), "\"" + want(c) + "\"") << static_cast<unsigned>(c);
    for (int b = 0x80; b < 256; ++b) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\"\\x%02x\"", static_cast<unsigned>(b));
        EXPECT_EQ(quote(std::string(1, static_cast<char>(b))), buf) << b;
    }
    // In a character literal the single quote is escaped and the double quote is not.
    EXPECT_EQ(quoteRune('\''), R"('\'')");
    EXPECT_EQ(quoteRune('"'), R"('"')");
}

TEST(FormatDouble, ShortestFormWithExponentBelowMinus4OrFrom6) {
    struct Case { double in; const char* want; };
    const Case cases[] = {
        {0, "0"},
        {60, "60"},
        {100, "100"},
        {1.5, "1.5"},
        {-1, "-1"},
        {-2.25, "-2.25"},
        {123456, "123456"},
        {999999, "999999"},
        {1000000, "1e+06"},
        {31536001, "3.1536001e+07"},
        {31536000, "3.1536e+07"},
        {123456789, "1.23456789e+08"},
        {1e21, "1e+21"},
        {1e100, "1e+100"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1234.5678, "1234.5678"},
        {-0.0, "-0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDouble(c.in), c.want) << c.want;
}

TEST(FormatInt, Decimal) {
    EXPECT_EQ(formatInt(0), "0");
    EXPECT_EQ(formatInt(-42), "-42");
    EXPECT_EQ(formatInt(std::numeric_limits<long long>::min()), "-9223372036854775808");
}

TEST(Pad, CountsCharactersNotBytesAndNeverCuts) {
    EXPECT_EQ(padRight("ab", 5), "ab   ");
    EXPECT_EQ(padLeft("ab", 5), "   ab");
    EXPECT_EQ(padRight("\u00e9t\u00e9", 5), "\u00e9t\u00e9  ");  // 3 characters, 5 bytes
    EXPECT_EQ(padLeft("\u4e16\u754c", 3), " \u4e16\u754c");
    EXPECT_EQ(padRight("a\xff", 3), "a\xff ");                  // an invalid byte is one character
    EXPECT_EQ(padRight("toolong", 3), "toolong");
    EXPECT_EQ(padLeft("toolong", 3), "toolong");
    EXPECT_EQ(padRight("", 0), "");
}

}  // namespace
}  // namespace zarnik::base

namespace zarnik::base {
namespace {

TEST(QuoteRune, SingleQuotesWithTheSameEscapes) {
    struct Case {
        std::int64_t r;
        std::string want;
    };
    const Case cases[] = {
        {'a', "'a'"},       {'\'', "'\\''"},     {'"', "'\"'"},          {'\\', "'\\\\'"},
        {'\n', "'\\n'"},    {0x1b, "'\\x1b'"},   {0xA0, "'\\u00a0'"},    {0xE9, "'\u00e9'"},
        {0x1F600, "'\U0001F600'"}, {0xE0000 + 1, "'\\U000e0001'"}, {-1, "'\ufffd'"}, {0xD800, "'\ufffd'"},
        // The last code point is quoted as one; past it, U+FFFD.
        {0x10FFFF, "'\\U0010ffff'"}, {0x10FFFD, "'\\U0010fffd'"}, {0x110000, "'\ufffd'"}, {0xDFFF, "'\ufffd'"},
        {0xE000, "'\\ue000'"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteRune(c.r), c.want) << c.r;
    EXPECT_EQ(quote("a\"b\\c'"), "\"a\\\"b\\\\c'\"");
}

}  // namespace
}  // namespace zarnik::base
