// Escapes in quoted strings, every form: what each accepts, and where its error stands. A
// character that cannot follow the backslash is reported at that character; a digit run
// that ends early, at the first character that is not a digit of its base (often the
// closing quote); a backslash or a digit run cut by the end of the source, one past the
// end; a value that cannot be a character (above U+10FFFF, an octal above \377), at the
// closing quote, once the string has been scanned.
#include <gtest/gtest.h>

#include <string>

#include "lang/expr/expr.h"
#include "lang/expr/test_env.h"

namespace zarnik::lang::expr {
namespace {

std::string partOutcome(std::string_view src) {
    static const Environment env = testing::partEnvironment(false);
    auto r = compile(src, env, testing::partOptions());
    if (r) return "OK";
    return r.error().message.substr(0, r.error().message.find('\n'));
}

TEST(ExprEscapes, EveryFormAcceptsItsDigitsAndPlacesItsError) {
    struct Case {
        std::string src, want;
    };
    const Case cases[] = {
        {R"('\a\b\f\n\r\t\v\\\'')", "OK"},
        {R"("\"")", "OK"},
        {R"('\"')", "invalid char escape (1:3)"},
        {R"('\q')", "invalid char escape (1:3)"},
        {"'\\", "invalid char escape (1:3)"},
        // octal: three digits, the first 0 to 3
        {R"('\101')", "OK"},
        {R"('\377')", "OK"},
        {R"('\12')", "invalid char escape (1:5)"},
        {R"('\18')", "invalid char escape (1:4)"},
        {R"('\477')", "unable to unescape string (1:6)"},
        // \x: two hex digits
        {R"('\x41')", "OK"},
        {R"('\x4')", "invalid char escape (1:5)"},
        {R"('\xg1')", "invalid char escape (1:4)"},
        {"'\\x4", "invalid char escape (1:5)"},
        // \u: four hex digits
        {R"('\u00e9')", "OK"},
        {R"('\u12')", "invalid char escape (1:6)"},
        {R"('\u12g4')", "invalid char escape (1:6)"},
        {"'\\u", "invalid char escape (1:4)"},
        {"'\\u123", "invalid char escape (1:7)"},
        // \u{...}: one to six hex digits, at most U+10FFFF
        {R"('\u{1F600}')", "OK"},
        {R"('\u{0}')", "OK"},
        {R"('\u{10FFFF}')", "OK"},
        {R"('\u{110000}')", "unable to unescape string (1:12)"},
        // The braced form takes only the characters that belong to it, so the one that does
        // not is reported at the last character taken.
        {R"('\u{}')", "invalid char escape (1:4)"},
        {R"('\u{12x}')", "invalid char escape (1:6)"},
        {R"('\u{12')", "invalid char escape (1:6)"},
        {R"('\u{1234567}')", "invalid char escape (1:10)"},
        {R"('\u{123456}')", "unable to unescape string (1:12)"},
        {R"('\u{x}')", "invalid char escape (1:4)"},
        {"'\\u{", "invalid char escape (1:4)"},
        {"'\\u{1F", "invalid char escape (1:6)"},
        // \U: eight hex digits, at most U+10FFFF
        {R"('\U0001F600')", "OK"},
        {R"('\U0001F60')", "invalid char escape (1:11)"},
        {R"('\U00110000')", "unable to unescape string (1:12)"},
        // Columns count characters, not bytes.
        {R"('é\q')", "invalid char escape (1:4)"},
        {R"('\é')", "invalid char escape (1:3)"},
    };
    for (const auto& c : cases) EXPECT_EQ(partOutcome(c.src), c.want) << c.src;
}

// Every byte after a backslash in a single-quoted string: the one-character escapes are
// accepted, the starts of the digit forms (0-7, x, u, U) are left to the table above, and
// every other byte is refused at its own column.
TEST(ExprEscapes, OnlyTheEscapeCharactersFollowABackslash) {
    const std::string single = "abfnrtv\\'";
    const std::string digitForms = "01234567xuU";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        if (digitForms.find(c) != std::string::npos) continue;
        const std::string src = std::string("'\\") + c + "'";
        EXPECT_EQ(partOutcome(src), single.find(c) != std::string::npos ? "OK" : "invalid char escape (1:3)") << b;
    }
}

TEST(ExprEscapes, TheCaretStandsUnderTheCharacterReported) {
    static const Environment env = testing::partEnvironment(false);
    auto r = compile(R"('\u{}')", env, testing::partOptions());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "invalid char escape (1:4)\n | '\\u{}'\n | ...^");
}

// The value each escape stands for, seen through the parser's message for a string in a
// place where none may stand: it prints the decoded text in Go's quoting.
TEST(ExprEscapes, EachEscapeDecodesToItsCharacter) {
    struct Case {
        std::string literal, quoted;
    };
    const Case cases[] = {
        {R"('\a')", R"("\a")"},
        {R"('\b')", R"("\b")"},
        {R"('\f')", R"("\f")"},
        {R"('\n')", R"("\n")"},
        {R"('\r')", R"("\r")"},
        {R"('\t')", R"("\t")"},
        {R"('\v')", R"("\v")"},
        {R"('\\')", R"("\\")"},
        {R"('\'')", R"("'")"},
        {R"("\"")", R"("\"")"},
        {R"('\101')", R"("A")"},
        {R"('\000')", R"("\x00")"},
        {R"('\x41')", R"("A")"},
        {R"('\x7f')", R"("\x7f")"},
        {R"('\xC3')", R"("Ã")"},
        {R"('\u00e9')", R"("é")"},
        {R"('\u{41}')", R"("A")"},
        {R"('\u{1F600}')", R"("😀")"},
        {R"('\U0001F600')", R"("😀")"},
        {"'a\rb'", R"("a\nb")"},  // a lone carriage return reads as a line feed
    };
    for (const auto& c : cases)
        EXPECT_EQ(partOutcome("1 " + c.literal), "unexpected token String(" + c.quoted + ") (1:3)") << c.literal;
}

}  // namespace
}  // namespace zarnik::lang::expr
