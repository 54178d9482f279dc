// Input meant to hurt: megabytes of unclosed blocks, nesting far deeper than any template,
// long chains, invalid UTF-8 and random markup. Each parses to an answer, never a crash.
#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "lang/liquid/liquid.h"

namespace zarnik::lang::liquid {
namespace {

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(LiquidHostile, AMegabyteOfUnclosedIfs) {
    const Engine e;
    // 100000 copies of a 10-byte opening tag make a one-megabyte template with no closing tag.
    const std::string flat = repeat("{% if x %}", 100'000);
    auto t = e.parse(flat);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message, "Liquid error: unterminated \"if\" block in {% if x %}");

    auto lines = e.parse(repeat("{% if x %}\n", 100'000));
    ASSERT_FALSE(lines.has_value());
    // The reported line equals the 99999 newlines that come before the last opened if.
    EXPECT_EQ(lines.error().line, 99'999);
    EXPECT_EQ(lines.error().message, "Liquid error (line 99999): unterminated \"if\" block in {% if x %}");
}

TEST(LiquidHostile, DeepBlockNestingIsCheckedWithoutRecursion) {
    const Engine e;
    const std::size_t depth = 100'000;
    // Each unit opens an if and a for, with an else inside the for. 50000 units give 100000 open
    // blocks, closed in reverse order by `close`.
    const std::string open = repeat("{% if x %}{% for a in b %}{% else %}", depth / 2);
    const std::string close = repeat("{% endfor %}{% endif %}", depth / 2);
    auto ok = e.parse(open + close);
    EXPECT_TRUE(ok.has_value()) << ok.error().message;

    auto innermost = e.parse(open + "{% foo %}" + close);
    ASSERT_FALSE(innermost.has_value());
    EXPECT_EQ(innermost.error().message, "Liquid error: undefined tag \"foo\" in {% foo %}");

    // The compile pass reaches the outermost block's arguments only after all bodies.
    auto outer = e.parse("{% if 1 + %}" + open + close + "{% endif %}");
    ASSERT_FALSE(outer.has_value());
    EXPECT_EQ(outer.error().message, "Liquid error: syntax error in \"1 +\" in {% if 1 + %}");

    auto stray = e.parse(open + "{% endcase %}");
    ASSERT_FALSE(stray.has_value());
    // With no case open, the stray closing tag is refused, and the message names the for that
    // encloses it.
    EXPECT_EQ(stray.error().message, "Liquid error: endcase not inside ; immediate parent is for in {% endcase %}");

    // The check alone walks the same way and reports the same errors.
    EXPECT_FALSE(e.check(open + close).has_value());
    EXPECT_EQ(e.check(open + "{% foo %}" + close).value_or(TemplateError{}).message,
              "Liquid error: undefined tag \"foo\" in {% foo %}");
    EXPECT_EQ(e.check("{% if 1 + %}" + open + close + "{% endif %}").value_or(TemplateError{}).message,
              "Liquid error: syntax error in \"1 +\" in {% if 1 + %}");
    // An argument error met first still loses to a structure error met later.
    EXPECT_EQ(e.check("{% if 1 + %}" + open + close + "{% endif %}{{ 1 + }}").value_or(TemplateError{}).message,
              "Liquid error: syntax error in \"1 +\" in {{ 1 + }}");
    EXPECT_EQ(e.check("{% foo %}\n" + open).value_or(TemplateError{}).message,
              "Liquid error (line 1): unterminated \"for\" block in {% for a in b %}");
}

TEST(LiquidHostile, DeepExpressionNestingIsASyntaxError) {
    const Engine e;
    // Each opener is repeated 100000 times without closing. The result must be a syntax error
    // message, not a crash.
    for (std::string_view open : {"(", "x[", "(x | f: ", "(a or "}) {
        std::string src = "{{ " + repeat(open, 100'000) + " }}";
        auto t = e.parse(src);
        ASSERT_FALSE(t.has_value());
        EXPECT_TRUE(t.error().message.starts_with("Liquid error: syntax error in \"")) << open;
    }
}

TEST(LiquidHostile, LongChainsParseAndEvaluateWithoutRecursion) {
    const Engine e;
    const std::string chains[] = {
        "{{ x" + repeat(".y", 100'000) + " }}",
        "{{ x" + repeat("[0]", 100'000) + " }}",
        "{{ a" + repeat(" and a", 100'000) + " }}",
        "{{ a" + repeat(" or a == b", 100'000) + " }}",
    };
    // Only `a` is bound, so the and/or chains evaluate real booleans while the `x` chains render
    // an unbound name.
    const Bindings vars{{"a", Value::boolean(true)}};
    for (const std::string& src : chains) {
        auto t = e.parse(src);
        ASSERT_TRUE(t.has_value()) << t.error().message.substr(0, 80);
        auto out = e.render(*t, vars);
        ASSERT_TRUE(out.has_value()) << out.error().message.substr(0, 80);
    }
    // The filter chain is only parsed, not rendered.
    auto filters = e.parse("{{ x" + repeat(" | f: 1, k: 2", 100'000) + " }}");
    EXPECT_TRUE(filters.has_value());
}

TEST(LiquidHostile, UnclosedDelimitersAreTextInLinearTime) {
    const Engine e;
    // Each unit is an opening with no matching close. Repeated 200000 times, it stays text and the
    // template is accepted.
    for (std::string_view unit : {"{{ a ", "{{", "{%", "{% a ", "{% a %%} ", "{%-", "{{-\n", "{% a\n%%"}) {
        SCOPED_TRACE(unit);
        auto t = e.parse(repeat(unit, 200'000));
        EXPECT_TRUE(t.has_value()) << t.error().message.substr(0, 80);
    }
    // One opening far from any close is found in one pass too.
    const std::string far = "{{ a +" + repeat(" ", 1'000'000) + "}}";
    auto t = e.parse(far);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message, "Liquid error: syntax error in \"a +\" in " + far);
}

TEST(LiquidHostile, InvalidUtf8) {
    const Engine e;
    struct Case {
        std::string src;
        std::string outcome;
    } cases[] = {
        {"\xff\xfe{{ x }}\xc3", "OK"},
        {"{{ \xff }}", "Liquid error: syntax error in \"\\xff\" in {{ \xff }}"},
        {"{{ x\xc3 }}", "Liquid error: syntax error in \"x\\xc3\" in {{ x\xc3 }}"},
        {"{% if '\xe2\x82' %}{% endif %}", "OK"},
        {"{% \xff %}", "OK"},
        {"{% if x %}\xed\xa0\x80", "Liquid error: unterminated \"if\" block in {% if x %}"},
        {"{% cycle '\xf0' %}", "OK"},
        {"{% capture \xff %}{% endcapture %}", "OK"},
        // One name: a tab inside splits it as a blank does; a trailing one is trimmed.
        {"{% capture a\tb %}{% endcapture %}",
         "Liquid error: syntax error: capture tag requires exactly one variable name, got \"a\\tb\" in {% capture a\tb %}"},
        {"{% capture ab\t%}{% endcapture %}", "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        auto t = e.parse(c.src);
        EXPECT_EQ(t ? std::string("OK") : t.error().message, c.outcome);
    }
}

// Random texts made of the fragments that markup is made of.
TEST(LiquidHostile, RandomMarkupAlwaysGetsAnAnswer) {
    // Keywords, delimiters, operators, quotes, non-ASCII pieces and lone invalid bytes, joined at
    // random so tags open and close in any order.
    static const char* kFragments[] = {
        "{{", "}}", "{%", "%}", "-", " ", "\n", "\t", "if", "endif", "for", "endfor", "in", "else",
        "elsif", "case", "when", "endcase", "raw", "endraw", "comment", "endcomment", "assign",
        "cycle", "capture", "endcapture", "render", "include", "x", "=", "==", "|", ":", ",", "'",
        "\"", "(", ")", "[", "]", ".", "..", "1", "-1", "99999999999999999999", "%", "\\", "\xff",
        "\xc3\xa9", "\xc2\xa0", "\xe2\x80\x94", "and", "or", "contains", "upcase", "limit:", "%assign ",
        "%loop ", "{%cycle ", "{%when ", "?", ";", "{", "}"};
    std::mt19937 rng(20240611);
    const Engine e;
    for (int round = 0; round < 20'000; ++round) {
        std::string src;
        // Each text joins 0 to 39 fragments.
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) src += kFragments[rng() % std::size(kFragments)];
        auto t = e.parse(src);
        if (t) continue;
        SCOPED_TRACE(src);
        ASSERT_TRUE(t.error().message.starts_with("Liquid error")) << t.error().message;
        ASSERT_TRUE(t.error().located);
        ASSERT_GE(t.error().line, 0);
        // Every refusal must be a located "Liquid error" whose line lies between 0 and the number
        // of newlines in the source.
        ASSERT_LE(t.error().line, static_cast<int>(std::count(src.begin(), src.end(), '\n')));
    }
}

}  // namespace
}  // namespace zarnik::lang::liquid
