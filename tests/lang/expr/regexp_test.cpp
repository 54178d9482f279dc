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
