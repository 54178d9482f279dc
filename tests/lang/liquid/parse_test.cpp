// Parse behaviour beyond the conformance table: named templates, the tag registry, the
// render tag's argument forms and the expression depth limit.
#include <string>

#include <gtest/gtest.h>

#include "lang/liquid/liquid.h"

namespace zarnik::lang::liquid {
namespace {

// Parses only and folds the result into one string, "OK" on success or the error's message
// otherwise, so a table can compare good and bad sources alike.
std::string outcome(const Engine& e, std::string_view src) {
    auto t = e.parse(src);
    return t ? "OK" : t.error().message;
}

TEST(LiquidParse, NamedTemplatesCountLinesFromTheirFirstLineAndNameThePath) {
    const Engine e;
    struct Case {
        const char* src;
        int firstLine;
        const char* message;
        int line;
    } cases[] = {
        {"a\nb\n{{ 1 + }}", 1, "Liquid error (line 3): syntax error in \"1 +\" in p.html", 3},
        {"{% foo %}", 1, "Liquid error (line 1): undefined tag \"foo\" in p.html", 1},
        {"{% foo %}", 0, "Liquid error: undefined tag \"foo\" in p.html", 0},
        {"\n{% if x %}", 5, "Liquid error (line 6): unterminated \"if\" block in p.html", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        auto t = e.parse(c.src, "p.html", c.firstLine);
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error().message, c.message);
        EXPECT_EQ(t.error().line, c.line);
        EXPECT_TRUE(t.error().located);
    }
    // A successful parse keeps the path and the exact source text it was given.
    auto ok = e.parse("x", "p.html", 1);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->path(), "p.html");
    EXPECT_EQ(ok->source(), "x");
}

// Unregistered, greet is undefined and assign rejects an empty argument. Once registered, either
// accepts any argument text. Registering greet does not make endgreet a tag.
TEST(LiquidParse, RegisteredTagsTakeAnyArgumentsAndReplaceStandardOnes) {
    Engine e;
    // A tag body that renders as empty text; these cases only parse.
    auto nothing = [](RenderContext&) -> std::expected<std::string, TemplateError> { return ""; };
    EXPECT_EQ(outcome(e, "{% greet !!! %}"), "Liquid error: undefined tag \"greet\" in {% greet !!! %}");
    EXPECT_EQ(outcome(e, "{% assign %}"), "Liquid error: syntax error in \"%assign \" in {% assign %}");
    e.registerTag("greet", nothing);
    e.registerTag("assign", nothing);
    EXPECT_EQ(outcome(e, "{% greet !!! %}"), "OK");
    EXPECT_EQ(outcome(e, "{% assign %}"), "OK");
    EXPECT_EQ(outcome(e, "{% endgreet %}"), "Liquid error: undefined tag \"endgreet\" in {% endgreet %}");

    // A block replaced by a simple tag has no body, no clauses and no end tag any more.
    e.registerTag("if", nothing);
    EXPECT_EQ(outcome(e, "{% if %}"), "OK");
    EXPECT_EQ(outcome(e, "{% if x %}{% endif %}"), "Liquid error: undefined tag \"endif\" in {% endif %}");
    EXPECT_EQ(outcome(e, "{% elsif x %}"), "Liquid error: undefined tag \"elsif\" in {% elsif x %}");
    // else still fails, but with a message naming case, for and unless, so else stays bound to
    // those blocks after if is replaced.
    EXPECT_EQ(outcome(e, "{% else %}"), "Liquid error: else not inside case or for or unless in {% else %}");

    // A second Engine has its own registry: the registrations on e do not reach it, so if is still
    // a block that needs endif.
    const Engine standard;
    EXPECT_EQ(outcome(standard, "{% if %}"), "Liquid error: unterminated \"if\" block in {% if %}");
}

// render accepts "with … as", "for … as", and named parameters whose values may carry filters.
// Each failing form names the part at fault: an alias missing after as, text after the alias, for
// without a value, a name that is not an expression, or a parameter value that runs on into a
// trailing positional argument.
TEST(LiquidParse, RenderTagArgumentForms) {
    const Engine e;
    struct Case {
        const char* src;
        const char* outcome;
    } cases[] = {
        {"{% render 'a' with b as c %}", "OK"},
        {"{% render 'a' for items as item, n: 1 %}", "OK"},
        {"{% render 'a', v: x | f: 'y', 'z', w: 2 %}", "OK"},
        {"{% render 'a' with b as , x: 1 %}", "Liquid error: missing alias after 'as' in {% render 'a' with b as , x: 1 %}"},
        {"{% render 'a' for b as c d %}", "Liquid error: unexpected text after alias: d in {% render 'a' for b as c d %}"},
        {"{% render 'a' for %}", "Liquid error: invalid 'for' argument: missing value in {% render 'a' for %}"},
        {"{% render a+ %}", "Liquid error: invalid template name: syntax error in \"a+\" in {% render a+ %}"},
        {"{% render 'a', x: 1, 'y' %}", "Liquid error: invalid parameter value for 'x': syntax error in \"1, 'y'\" in {% render 'a', x: 1, 'y' %}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        EXPECT_EQ(outcome(e, c.src), c.outcome);
    }
}

TEST(LiquidParse, ExpressionsNestUpToTheDepthLimit) {
    const Engine e;
    // Builds "{{ " + depth opens + "x" + depth closes + " }}". For example, depth 2 with "(" gives
    // "{{ ((x)) }}", and with "x[" gives "{{ x[x[x]] }}".
    auto nested = [](int depth, std::string_view open, std::string_view close) {
        std::string s = "{{ ";
        for (int i = 0; i < depth; ++i) s += open;
        s += "x";
        for (int i = 0; i < depth; ++i) s += close;
        return s + " }}";
    };
    // The figure itself, so that a changed limit fails here.
    EXPECT_EQ(outcome(e, nested(200, "(", ")")), "OK");
    EXPECT_EQ(outcome(e, nested(200, "x[", "]")), "OK");
    // At 201 levels, both parentheses and subscripts fail with a plain syntax error quoting the
    // whole expression. substr(3, size - 6) strips the leading "{{ " and the trailing " }}".
    for (auto [open, close] : {std::pair{"(", ")"}, std::pair{"x[", "]"}}) {
        const std::string deep = nested(201, open, close);
        EXPECT_EQ(outcome(e, deep), "Liquid error: syntax error in \"" + deep.substr(3, deep.size() - 6) + "\" in " + deep);
    }
}

}  // namespace
}  // namespace zarnik::lang::liquid
