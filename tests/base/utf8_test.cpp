#include "base/utf8.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "base/unicode.h"

namespace zarnik::base {
namespace {

TEST(Utf8, CountsOneCharacterPerInvalidByte) {
    struct Case { std::string in; std::size_t want; };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"h\u00e9llo", 5},
        {"\xff\xfe", 2},
        {"\xe2\x82", 2},          // a cut three-byte sequence: two invalid bytes
        {"\xed\xa0\x80", 3},      // a surrogate is three invalid bytes
        {"\xc0\xaf", 2},          // overlong
        {"\xf4\x90\x80\x80", 4},  // beyond U+10FFFF
        {"\xf0\x9f\x98\x80", 1},  // U+1F600
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::count(c.in), c.want) << c.in;
}

TEST(Utf8, TruncateCutsByCharactersAndReplacesInvalidBytesOnlyWhenCut) {
    EXPECT_EQ(utf8::truncate("abc", 3), "abc");
    EXPECT_EQ(utf8::truncate("abcd", 3), "abc\u2026");
    EXPECT_EQ(utf8::truncate("\u00e9\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9\u2026");
    EXPECT_EQ(utf8::truncate("a\xff" "bc", 2), "a\ufffd\u2026");
    EXPECT_EQ(utf8::truncate("a\xff", 2), "a\xff");
    EXPECT_EQ(utf8::truncate("", 0), "");
    EXPECT_EQ(utf8::truncate("x", 0), "\u2026");
}

TEST(Unicode, TrimSpaceUsesUnicodeWhiteSpace) {
    EXPECT_EQ(unicode::trimSpace(" \t\n x y \r\v\f"), "x y");
    EXPECT_EQ(unicode::trimSpace("\u00a0\u2003x\u3000"), "x");
    EXPECT_EQ(unicode::trimSpace("\xff "), "\xff");
    EXPECT_EQ(unicode::trimSpace("   "), "");
}

TEST(Unicode, PrintableClasses) {
    EXPECT_TRUE(unicode::isPrint(U'a'));
    EXPECT_TRUE(unicode::isPrint(U' '));
    EXPECT_TRUE(unicode::isPrint(U'\u00e9'));
    EXPECT_TRUE(unicode::isPrint(U'\u20ac'));
    EXPECT_FALSE(unicode::isPrint(U'\u00a0'));
    EXPECT_FALSE(unicode::isPrint(U'\u200b'));
    EXPECT_FALSE(unicode::isPrint(U'\n'));
}

// Simple case folding of every character, as member names are compared: ASCII pairs take a
// fast path, and the rest must give what full folding gives.
TEST(Unicode, EqualFoldBySimpleCaseFolding) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"Content-Type", "content-TYPE", true},
        {"flow", "flows", false},
        {"flows", "flow", false},
        {"", "", true},
        {"", "a", false},
        {"@[`{", "@[`{", true},
        {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
        {"[", "{", false},
        {"_id", "_ID", true},
        // An ASCII letter folds equal to a non-ASCII one: KELVIN SIGN to k, LONG S to s.
        {"key", "\u212aEY", true},
        {"\u212a", "k", true},
        {"\u212a", "K", true},
        {"slug", "\u017flug", true},
        {"\u017fLUG", "SLUG", true},
        {"ab\u017f", "ABS", true},
        {"ab\u017f", "ABSx", false},
        {"ABS", "ab\u017f", true},
        // Simple folding maps one character to one: no sharp s to "ss", no dotted I to i.
        {"stra\u00dfe", "STRASSE", false},
        {"\u1e9e", "\u00df", true},
        {"\u0130d", "id", false},
        {"\u00c9T\u00c9", "\u00e9t\u00e9", true},
        {"\u03a3\u03c2", "\u03c3\u03c3", true},
        {"\u01c5", "\u01c6", true},
        // Invalid bytes match only the same byte.
        {"a\xff", "A\xff", true},
        {"a\xff", "A\xfe", false},
        {"a\xff", "A\u00ff", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(unicode::equalFold(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    // Every pair of single bytes, and every ASCII byte against the non-ASCII characters that
    // fold to an ASCII letter, compared with folding each character on its own.
    auto reference = [](std::string_view a, std::string_view b) {
        std::size_t i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            utf8::Decoded da = utf8::decode(a, i), db = utf8::decode(b, j);
            if (da.valid != db.valid) return false;
            if (!da.valid ? a[i] != b[j]
                          : u_foldCase(static_cast<UChar32>(da.cp), U_FOLD_CASE_DEFAULT) !=
                                u_foldCase(static_cast<UChar32>(db.cp), U_FOLD_CASE_DEFAULT))
                return false;
            i += da.len;
            j += db.len;
        }
        return i == a.size() && j == b.size();
    };
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            const std::string a(1, static_cast<char>(x)), b(1, static_cast<char>(y));
            ASSERT_EQ(unicode::equalFold("k" + a, "K" + b), reference("k" + a, "K" + b)) << x << " " << y;
        }
    for (const char* other : {"\u212a", "\u017f", "\u212b", "\u00e5", "\u0131", "\u0130"})
        for (int x = 0; x < 128; ++x) {
            const std::string a(1, static_cast<char>(x));
            ASSERT_EQ(unicode::equalFold(a, other), reference(a, other)) << x << " " << other;
            ASSERT_EQ(unicode::equalFold("id_" + a, std::string("ID_") + other),
                      reference("id_" + a, std::string("ID_") + other))
                << x << " " << other;
        }
}

}  // namespace
}  // namespace zarnik::base
