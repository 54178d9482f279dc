// String literals on the right of `matches` are compiled with Go's regexp rules; the
// error text is Go's ("error parsing regexp: CODE: `FRAGMENT`"), positioned at `matches`.
#include <gtest/gtest.h>

#include "lang/expr/expr.h"

namespace zarnik::lang::expr {
namespace {

std::string matchOutcome(const std::string& pattern) {
    Environment env;
    env.declare("host", Type::string());
    auto r = compile("host matches " + pattern, env);
    if (r) return "OK";
    const std::string& m = r.error().message;
    return m.substr(0, m.find('\n'));
}

TEST(ExprRegexp, GoMessages) {
    struct Case { const char* pattern; const char* want; };
    const Case cases[] = {
        {"'^a+$'", "OK"},
        {"'(?i)abc'", "OK"},
        {"'\\\\pL\\\\d\\\\s\\\\b'", "OK"},
        {"'(?P<n>a)'", "OK"},
        {"'(?<n>a)'", "OK"},
        {"'a{2,3}'", "OK"},
        {"'a{,3}'", "OK"},
        {"'['", "error parsing regexp: missing closing ]: `[` (1:6)"},
        {"'[a'", "error parsing regexp: missing closing ]: `[a` (1:6)"},
        {"'('", "error parsing regexp: missing closing ): `(` (1:6)"},
        {"'x(a'", "error parsing regexp: missing closing ): `x(a` (1:6)"},
        {"'x)'", "error parsing regexp: unexpected ): `x)` (1:6)"},
        {"'a**'", "error parsing regexp: invalid nested repetition operator: `**` (1:6)"},
        {"'*'", "error parsing regexp: missing argument to repetition operator: `*` (1:6)"},
        {"'\\\\q'", "error parsing regexp: invalid escape sequence: `\\q` (1:6)"},
        {"'\\\\C'", "error parsing regexp: invalid escape sequence: `\\C` (1:6)"},
        {"'\\\\'", "error parsing regexp: trailing backslash at end of expression: `` (1:6)"},
        {"'[z-a]'", "error parsing regexp: invalid character class range: `z-a` (1:6)"},
        {"'[[:foo:]]'", "error parsing regexp: invalid character class range: `[:foo:]` (1:6)"},
        {"'\\\\p{Foo}'", "error parsing regexp: invalid character class range: `\\p{Foo}` (1:6)"},
        {"'a{1001}'", "error parsing regexp: invalid repeat count: `{1001}` (1:6)"},
        {"'(?=a)'", "error parsing regexp: invalid or unsupported Perl syntax: `(?=` (1:6)"},
        {"'(?P<>a)'", "error parsing regexp: invalid named capture: `(?P<>` (1:6)"},
        {"'(?<>a)'", "error parsing regexp: invalid named capture: `(?<>` (1:6)"},
        {"'(?<=a)'", "error parsing regexp: invalid named capture: `(?<=a)` (1:6)"},
    };
    for (const auto& c : cases) EXPECT_EQ(matchOutcome(c.pattern), c.want) << c.pattern;
}

// The left side of `matches` is a string or a byte slice; the right side a string.
TEST(ExprRegexp, OperandKinds) {
    Environment env;
    env.declare("host", Type::string());
    env.declare("n", Type::int_());
    env.declare("raw", Type::bytes());
    struct Case { const char* src; const char* want; };
    const Case cases[] = {
        {"host matches 'a'", "OK"},
        {"b'abc' matches 'a'", "OK"},
        {"b'abc' matches host", "OK"},
        {"raw matches host", "OK"},
        {"b'abc' matches '['", "error parsing regexp: missing closing ]: `[` (1:8)"},
        {"'a' matches b'a'", "invalid operation: matches (mismatched types string and []uint8) (1:5)"},
        {"b'a' matches b'a'", "invalid operation: matches (mismatched types []uint8 and []uint8) (1:6)"},
        {"n matches 'a'", "invalid operation: matches (mismatched types int and string) (1:3)"},
        {"[1] matches 'a'", "invalid operation: matches (mismatched types []interface {} and string) (1:5)"},
    };
    for (const auto& c : cases) {
        auto r = compile(c.src, env);
        const std::string got = r ? "OK" : r.error().message.substr(0, r.error().message.find('\n'));
        EXPECT_EQ(got, c.want) << c.src;
    }
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// One row per kind of refusal, each with the fragment the message quotes, and the
// accepted patterns beside the limits. Patterns are given in raw strings, so a backslash is
// the pattern's own and a byte reaches the pattern as written.
TEST(ExprRegexp, EveryKindOfRefusal) {
    const std::string nested999 = repeated("(", 999) + "a" + repeated(")", 999);
    const std::string nested1000 = repeated("(", 1000) + "a" + repeated(")", 1000);
    const std::string starred499 = repeated("(", 499) + "a" + repeated(")*", 499);
    const std::string starred500 = repeated("(", 500) + "a" + repeated(")*", 500);
    const std::string named1000 = repeated("(?<n>", 1000) + "a" + repeated(")", 1000);
    const std::string plain2000 = repeated("(?:", 2000) + "a" + repeated(")", 2000);
    const std::string classes1000 = "(?i)" + repeated("(", 1000) + "[)(]" + repeated(")", 1000);
    struct Case { std::string pattern; std::string want; };
    const Case cases[] = {
        {"[]", "missing closing ]: `[]`"},                    // a leading ] is a member
        {"a[^]b", "missing closing ]: `[^]b`"},
        {"a(b|c", "missing closing ): `a(b|c`"},              // the whole pattern
        {"a)b", "unexpected ): `a)b`"},
        {"a{2}{3}", "invalid nested repetition operator: `{2}{3}`"},
        {"a*?+", "invalid nested repetition operator: `*?+`"},
        {"a|*b", "missing argument to repetition operator: `*`"},
        {"{2}", "missing argument to repetition operator: `{2}`"},
        {"\\8", "invalid escape sequence: `\\8`"},
        {"[a-\\d]", "invalid escape sequence: `\\d`"},
        {"\\x{110000}", "invalid escape sequence: `\\x{110000`"},
        {"\\x{zz}", "invalid escape sequence: `\\x{z`"},
        {"\\C", "invalid escape sequence: `\\C`"},
        {"a\\", "trailing backslash at end of expression: ``"},
        {"[9-0]", "invalid character class range: `9-0`"},
        {"\\pX", "invalid character class range: `\\pX`"},
        {"[x[:digits:]]", "invalid character class range: `[:digits:]`"},
        {"a{2,1}", "invalid repeat count: `{2,1}`"},
        {"(a{500}){3}", "invalid repeat count: `{3}`"},       // nested counts multiply
        {"(?P=n)", "invalid or unsupported Perl syntax: `(?P`"},
        {"(?i-)", "invalid or unsupported Perl syntax: `(?i-)`"},
        {"(?!a)", "invalid or unsupported Perl syntax: `(?!`"},
        {"(?P<n!>a)", "invalid named capture: `(?P<n!>`"},
        {"(?<n", "invalid named capture: `(?<n`"},
        // The pattern is quoted from the first byte that is not UTF-8 (an encoded
        // surrogate half is none).
        {"a\xff" "b", "invalid UTF-8: `\xff" "b`"},
        {"[a\xed\xa0\x80]", "invalid UTF-8: `\xed\xa0\x80]`"},
        // A parse tree deeper than 1000 levels: every capturing group and every repetition
        // is a level; the message quotes the whole pattern.
        {nested1000, "expression nests too deeply: `" + nested1000 + "`"},
        {starred500, "expression nests too deeply: `" + starred500 + "`"},
        {named1000, "expression nests too deeply: `" + named1000 + "`"},
        {classes1000, "expression nests too deeply: `" + classes1000 + "`"},
        {nested999, "OK"},
        {starred499, "OK"},
        {plain2000, "OK"},                                     // no level of their own
        {"a{1000}", "OK"},
        {"(a{30}){30}", "OK"},
        {"(?P<n>a)(?P<n>b)", "OK"},                            // a name may be used twice
    };
    Environment env;
    env.declare("host", Type::string());
    for (const auto& c : cases) {
        auto r = compile("host matches `" + c.pattern + "`", env);
        const std::string got = r ? "OK" : r.error().message.substr(0, r.error().message.find('\n'));
        const std::string want = c.want == "OK" ? "OK" : "error parsing regexp: " + c.want + " (1:6)";
        EXPECT_EQ(got, want) << c.pattern.substr(0, 60);
    }
    // Inside quotes a byte that is not UTF-8 is read as U+FFFD, which a pattern may hold.
    EXPECT_TRUE(compile("host matches 'a\xff" "b'", env));
}

TEST(ExprRegexp, OnlyLiteralPatternsAreChecked) {
    Environment env;
    env.declare("host", Type::string());
    env.declare("form", Type::mapOf(Type::string(), Type::any()));
    EXPECT_TRUE(compile("host matches form.re", env));
    EXPECT_TRUE(compile("host matches ('a' + host)", env));
    // A pattern that folds to a literal fails after checking, without a position (the
    // platform adds a stack trace, which is not reproduced).
    EXPECT_EQ(compile("host matches ('[' + '')", env).error().message,
              "error parsing regexp: missing closing ]: `[`");
}

}  // namespace
}  // namespace zarnik::lang::expr
