// Rendering as far as registered tags need it: text, expression output, registered tags,
// templates read through the store; and the values' plain texts.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "lang/liquid/liquid.h"

namespace zarnik::lang::liquid {
namespace {

// Serves templates from a fixed map, matched by exact name. An unknown name yields an unlocated
// "no template <name>" error, which include then reports at the tag.
class MapStore : public TemplateStore {
public:
    explicit MapStore(std::map<std::string, std::string> files) : files_(std::move(files)) {}
    std::expected<std::string, TemplateError> readTemplate(std::string_view name) const override {
        auto it = files_.find(std::string(name));
        if (it == files_.end()) {
            TemplateError e;
            e.message = "no template " + std::string(name);
            return std::unexpected(e);
        }
        return it->second;
    }

private:
    std::map<std::string, std::string> files_;
};

// Parses and renders with the same engine. A parse error is passed on as is, so callers see both
// kinds of failure through one expected.
std::expected<std::string, TemplateError> renderWith(const Engine& engine, std::string_view src,
                                                     const Bindings& vars = {}) {
    auto t = engine.parse(src);
    if (!t) return std::unexpected(t.error());
    return engine.render(*t, vars);
}

// key holds "name", so user[key] looks up user.name and prints "Bo".
Bindings sampleVars() {
    return {
        {"name", Value::string("Ann")},
        {"n", Value::integer(3)},
        {"user", Value::map({{"name", Value::string("Bo")}, {"tags", Value::array({Value::string("a"), Value::string("b")})}})},
        {"list", Value::array({Value::integer(1), Value::integer(2), Value::integer(3)})},
        {"key", Value::string("name")},
    };
}

// Nil and unbound names print as empty text, and a range prints as {1 3}. An array prints its
// elements with nothing between them, so list gives "123". With right grouping, "false and false
// or true" is false and (false or true), which is false, and "false or true and false" is false or
// (true and false), which is also false.
TEST(LiquidRender, TextAndExpressionOutput) {
    const Engine e;
    struct Case {
        const char* src;
        const char* out;
    } cases[] = {
        {"Hello {{ name }}!", "Hello Ann!"},
        {"{{ 1 }}|{{ -2.5 }}|{{ 'a' }}|{{ \"b\\\"c\" }}|{{ nil }}|{{ true }}|{{ missing }}", "1|-2.5|a|b\"c||true|"},
        {"{{ user.name }} {{ user.tags[1] }} {{ user.tags.size }} {{ list[-1] }} {{ user[key] }}", "Bo b 2 3 Bo"},
        {"{{ list.first }}{{ list.last }}{{ list }}{{ name.size }}", "13123" "3"},
        {"{{ n == 3 }} {{ n > 4 }} {{ name contains 'n' }} {{ list contains 2 }} {{ missing or n }}", "true false true true true"},
        {"{{ (1..3) }} {{ (n) }}", "{1 3} 3"},
        // and/or group from the right
        {"{{ false and false or true }}|{{ true or false and false }}|{{ false or true and false }}",
         "false|true|false"},
        {"{{ true and true and false }}|{{ false or false or true }}|{{ (false and false) or true }}",
         "false|true|true"},
        // every comparison, both ways
        {"{{ n == 3 }}{{ n != 3 }}{{ n < 3 }}{{ n > 3 }}{{ n <= 3 }}{{ n >= 3 }}", "truefalsefalsefalsetruetrue"},
        {"{{ 2 < n }}{{ 4 > n }}{{ 4 <= n }}{{ 2 >= n }}{{ n != 4 }}", "truetruefalsefalsetrue"},
        // the escapes of a double-quoted string, one by one; single quotes take none
        {"{{ \"a\\nb\" }}|{{ \"a\\tb\" }}|{{ \"a\\rb\" }}|{{ \"a\\\\b\" }}|{{ \"a\\\"b\" }}|{{ \"a\\qb\" }}",
         "a\nb|a\tb|a\rb|a\\b|a\"b|a\\qb"},
        {"{{ 'a\\nb' }}", "a\\nb"},
        {"a  {{- 'b' -}}  c\n{%- comment %} gone {% endcomment -%}\nd", "abcd"},
        {"{% raw %}{{ name }}{% if %}{% endraw %}", "{{ name }}{% if %}"},
    };
    const Bindings vars = sampleVars();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        auto out = renderWith(e, c.src, vars);
        ASSERT_TRUE(out.has_value()) << out.error().message;
        EXPECT_EQ(*out, c.out);
    }
}

// Every byte against the identifier rule (a letter or '_' first; then also digits and '-')
// and against the escapes of a double-quoted string (\n \t \r \\ \" decode, any other
// escape stays as written). A byte outside the identifier class never names the variable
// spelt with it.
TEST(LiquidRender, IdentifierAndEscapeClassesByteByByte) {
    const Engine e;
    // The bytes that may start an identifier. Bytes 128 to 255 are not among them, so a non-ASCII
    // byte never starts a name.
    auto letter = [](int b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_'; };
    for (int b = 0; b < 256; ++b) {
        const std::string c(1, static_cast<char>(b));
        SCOPED_TRACE(b);
        // The byte c comes before "z", and the name c+"z" is bound. Output is HIT only when c can
        // start an identifier; a digit, for instance, does not read as that variable.
        auto first = renderWith(e, "{{ " + c + "z }}", {{c + "z", Value::string("HIT")}});
        EXPECT_EQ(first.has_value() && *first == "HIT", letter(b));
        const bool more = letter(b) || (b >= '0' && b <= '9') || b == '-';
        // The byte c sits inside the name. "a" is bound as well, so when c ends the identifier
        // after "a" the output is "A" or an error, never HIT. For example, '-' continues the name
        // and gives HIT, while '+' does not.
        auto inner = renderWith(e, "{{ a" + c + "z }}", {{"a" + c + "z", Value::string("HIT")}, {"a", Value::string("A")}});
        EXPECT_EQ(inner.has_value() && *inner == "HIT", more);

        std::string decoded = "\\" + c;
        if (b == 'n') decoded = "\n";
        if (b == 't') decoded = "\t";
        if (b == 'r') decoded = "\r";
        if (b == '\\' || b == '"') decoded = c;
        // The < > around the escape keep an empty or blank decoding visible in the comparison.
        const std::string object = "{{ \"<\\" + c + ">\" }}";
        auto escaped = renderWith(e, object);
        ASSERT_TRUE(escaped.has_value()) << escaped.error().message;
        // An object whose text holds a newline is no object: it stays text.
        EXPECT_EQ(*escaped, b == '\n' ? object : "<" + decoded + ">");
    }
}

TEST(LiquidRender, WhatThisRendererDoesNotDoFailsWithALocatedError) {
    const Engine e;
    struct Case {
        const char* src;
        const char* message;
    } cases[] = {
        {"{{ x | nosuch }}", "Liquid error: undefined filter \"nosuch\" in {{ x | nosuch }}"},
        {"a\n{{ x | upcase }}", "Liquid error (line 1): filter \"upcase\" is not applied when rendering with this engine in {{ x | upcase }}"},
        {"{% if x %}y{% endif %}", "Liquid error: the \"if\" tag is not rendered by this engine in {% if x %}"},
        {"{% assign x = 1 %}", "Liquid error: the \"assign\" tag is not rendered by this engine in {% assign x = 1 %}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        auto out = renderWith(e, c.src);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().message, c.message);
        EXPECT_TRUE(out.error().located);
    }
}

TEST(LiquidRender, RegisteredTagsSeeTheirContext) {
    Engine e;
    std::string seen;
    // Records the context the tag sees, then evaluates the argument text as an expression and
    // wraps a string result in < >.
    e.registerTag("probe", [&](RenderContext& ctx) -> std::expected<std::string, TemplateError> {
        seen = std::string(ctx.tagName()) + "|" + std::string(ctx.tagArgs()) + "|" +
               std::string(ctx.sourceFile()) + "|" + std::to_string(ctx.bindings().size());
        auto v = ctx.evaluateString(ctx.tagArgs());
        if (!v) return std::unexpected(v.error());
        // ctx.error yields an error placed at the tag, so the message carries the tag's line and
        // its text.
        if (!v->isString()) return std::unexpected(ctx.error("want a string, got " + formatValue(*v)));
        return "<" + v->asString() + ">";
    });
    // The argument text reaches the tag trimmed ("probe  name" gives "name"), an unnamed template
    // has an empty sourceFile, and one binding is visible. The dashes strip the whitespace on both
    // sides of the tag, giving "x<Ann>y".
    auto ok = renderWith(e, "x{%- probe  name -%} y", {{"name", Value::string("Ann")}});
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_EQ(*ok, "x<Ann>y");
    EXPECT_EQ(seen, "probe|name||1");

    auto located = renderWith(e, "a\nb\n{% probe 7 %}");
    ASSERT_FALSE(located.has_value());
    EXPECT_EQ(located.error().message, "Liquid error (line 2): want a string, got 7 in {% probe 7 %}");
    EXPECT_EQ(located.error().line, 2);

    // A plain error of the tag is located where the tag stands.
    auto plain = renderWith(e, "\n{% probe 1 + %}");
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().message, "Liquid error (line 1): syntax error in \"1 +\" in {% probe 1 + %}");
}

TEST(LiquidRender, StandardIncludeReadsThroughTheStore) {
    Engine e;
    // './a.html' resolves to a.html, so both includes read the same entry and render with the
    // caller's who.
    e.setTemplateStore(std::make_shared<MapStore>(std::map<std::string, std::string>{
        {"a.html", "A({{ who }})"},
        {"self.html", "[{% include 'self.html' %}]"},
    }));
    auto out = renderWith(e, "{% include 'a.html' %}/{% include './a.html' %}", {{"who", Value::string("me")}});
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(*out, "A(me)/A(me)");

    auto missing = renderWith(e, "{% include 'b.html' %}");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "Liquid error: no template b.html in {% include 'b.html' %}");

    // Without a depth guard a self-including template still stops.
    auto loop = renderWith(e, "{% include 'self.html' %}");
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(loop.error().message,
              "Liquid error (line 1): templates include each other more than 100 deep in self.html");

    // A chain of distinct files: the hundredth nested include renders, the hundred-and-first fails.
    std::map<std::string, std::string> chain;
    std::string all;
    for (int i = 1; i <= 100; ++i) {
        chain["f" + std::to_string(i)] = std::to_string(i) + "{% include 'f" + std::to_string(i + 1) + "' %}";
        all += std::to_string(i);
    }
    chain["f100"] = "100";
    e.setTemplateStore(std::make_shared<MapStore>(chain));
    auto hundred = renderWith(e, "{% include 'f1' %}");
    ASSERT_TRUE(hundred.has_value()) << hundred.error().message;
    EXPECT_EQ(*hundred, all);

    // Now f100 includes f101, the hundred-and-first level, and the error names f100, where the
    // failing include stands.
    chain["f100"] = "100{% include 'f101' %}";
    chain["f101"] = "101";
    e.setTemplateStore(std::make_shared<MapStore>(chain));
    auto past = renderWith(e, "{% include 'f1' %}");
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().message, "Liquid error (line 1): templates include each other more than 100 deep in f100");
}

// The default store reads its argument as a file path. ZARNIK_SOURCE_DIR is a string macro pasted
// before the path, so an existing file and a missing one can both be tried; the missing file gives
// an unlocated error.
TEST(LiquidRender, DefaultStoreReadsFiles) {
    const Engine e;
    auto found = e.templateStore().readTemplate(ZARNIK_SOURCE_DIR "/CMakeLists.txt");
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->starts_with("cmake_minimum_required"));
    auto missing = e.templateStore().readTemplate(ZARNIK_SOURCE_DIR "/no/such/template.liquid");
    ASSERT_FALSE(missing.has_value());
    EXPECT_FALSE(missing.error().located);
}

// nil prints as <nil>, and 1e6 prints in exponent form while 100000 stays plain. Arrays are
// bracketed and space-separated, maps print in key order (b is given first but printed after a),
// and ranges print as {lo hi}.
TEST(LiquidValue, FormatsAsThePlatformPrintsValues) {
    struct Case {
        Value v;
        const char* text;
    } cases[] = {
        {Value(), "<nil>"},
        {Value::boolean(false), "false"},
        {Value::integer(-42), "-42"},
        {Value::number(3.5), "3.5"},
        {Value::number(1e6), "1e+06"},
        {Value::number(100000), "100000"},
        {Value::string("a b"), "a b"},
        {Value::array({Value::integer(1), Value::string("a"), Value::array({})}), "[1 a []]"},
        {Value::map({{"b", Value::integer(2)}, {"a", Value()}}), "map[a:<nil> b:2]"},
        {Value::range(1, 3), "{1 3}"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatValue(c.v), c.text);
}

// The name is joined to from's directory and normalised: "." and empty segments drop, and ".."
// removes a segment. With a relative from, extra ".." are kept: a/b plus four ups leaves two, so
// "../../z". With an absolute from they stop at "/". With an empty from, a leading "/" of the name
// is dropped. An empty name gives ".".
TEST(LiquidValue, IncludeNamesJoinTheIncludingDirectory) {
    struct Case {
        const char* from;
        const char* name;
        const char* path;
    } cases[] = {
        {"", "a.html", "a.html"},
        {"", "./a", "a"},
        {"", "dir/x.html", "dir/x.html"},
        {"", "../up", "../up"},
        {"", "/etc/passwd", "etc/passwd"},
        {"dir/x.html", "y.html", "dir/y.html"},
        {"dir/x.html", "../y", "y"},
        {"a/b/c.html", "../../../../z", "../../z"},
        {"/abs/x.html", "y//z/./w", "/abs/y/z/w"},
        {"/x.html", "../../y", "/y"},
        {"", "", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " + " + c.name);
        EXPECT_EQ(resolveInclude(c.from, c.name), c.path);
    }
}

}  // namespace
}  // namespace zarnik::lang::liquid
