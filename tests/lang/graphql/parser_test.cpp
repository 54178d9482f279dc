/*
 * Tests the GraphQL parser only through its `parse` entry point, checking either the returned
 * Document or its single error message. The `outcome` helper reduces a result to "OK" or to the
 * message text, so most tests compare plain strings of the form "input:line:column: text". Early
 * tests pin the Document shape: operations in source order with kind, name and variables,
 * `TypeRef` trees, and fragments. The middle tests pin wording, columns and token quoting. The
 * last two push 100000-level nesting and 20000 rounds of random or mutated bytes, and require
 * every result to be "OK" or a positioned message.
 */
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/graphql/graphql.h"

namespace zarnik::lang::graphql {
namespace {

// Builds n copies of s back to back. Reserving first keeps the 100000-copy inputs of the nesting
// test from reallocating as they grow.
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The error text, or "OK".
std::string outcome(std::string_view src) {
    const Result<Document> r = parse(src);
    return r ? "OK" : r.error().message;
}

// The source mixes all three operation keywords, an anonymous mutation, a fragment with its own
// variable list and a shorthand `{ __typename }`. Operations keep source order, so the shorthand
// comes fourth and must read as a Query.
TEST(GraphqlParse, ReturnsOperationsVariablesAndFragments) {
    const auto doc = parse(R"(
        query Page($slug: String!, $limit: Int = 10, $tags: [String!]) @cached {
          page(slug: $slug) { title ...Meta }
        }
        fragment Meta($x: Boolean) on Page { seo { title } }
        mutation { touch }
        subscription S { ping }
        { __typename }
    )");
    ASSERT_TRUE(doc) << doc.error().message;
    ASSERT_EQ(doc->operations.size(), 4u);
    const Operation& q = doc->operations[0];
    EXPECT_EQ(q.kind, OperationKind::Query);
    EXPECT_EQ(q.name, "Page");
    ASSERT_EQ(q.variables.size(), 3u);
    EXPECT_EQ(q.variables[0].name, "slug");
    // `text()` reprints the type as written, so the non-null marker stays in "String!" and the
    // list brackets in "[String!]".
    EXPECT_EQ(q.variables[0].type.text(), "String!");
    EXPECT_FALSE(q.variables[0].hasDefault);
    EXPECT_EQ(q.variables[1].type.text(), "Int");
    // `hasDefault` only records that "= 10" is present; the default value itself is not exposed
    // here.
    EXPECT_TRUE(q.variables[1].hasDefault);
    EXPECT_EQ(q.variables[2].type.text(), "[String!]");
    EXPECT_EQ(doc->operations[1].kind, OperationKind::Mutation);
    EXPECT_EQ(doc->operations[1].name, "");
    EXPECT_EQ(doc->operations[2].kind, OperationKind::Subscription);
    EXPECT_EQ(doc->operations[3].kind, OperationKind::Query);
    EXPECT_EQ(kindName(doc->operations[2].kind), "subscription");

    ASSERT_EQ(doc->fragments.size(), 1u);
    EXPECT_EQ(doc->fragments[0].name, "Meta");
    EXPECT_EQ(doc->fragments[0].typeCondition, "Page");
    ASSERT_EQ(doc->fragments[0].variables.size(), 1u);
    EXPECT_EQ(doc->fragments[0].variables[0].name, "x");
}

// `root()` is the outermost modifier and each `inner()` strips one layer. For "[[Int!]]!" the walk
// is non-null, list, list, non-null, named "Int", and `text()` at each node prints only that
// subtree.
TEST(GraphqlParse, TypeIsATreeFromTheOutsideIn) {
    const auto doc = parse("query ($a: [[Int!]]!) { a }");
    ASSERT_TRUE(doc);
    const TypeRef& t = doc->operations[0].variables[0].type;
    EXPECT_EQ(t.text(), "[[Int!]]!");
    EXPECT_EQ(t.namedType(), "Int");
    TypeRef::Node n = t.root();
    EXPECT_TRUE(n.isNonNull());
    n = n.inner();
    EXPECT_TRUE(n.isList());
    EXPECT_EQ(n.text(), "[[Int!]]");
    n = n.inner();
    EXPECT_TRUE(n.isList());
    EXPECT_EQ(n.text(), "[Int!]");
    n = n.inner();
    EXPECT_TRUE(n.isNonNull());
    n = n.inner();
    EXPECT_TRUE(n.isNamed());
    EXPECT_EQ(n.name(), "Int");
    EXPECT_EQ(n.text(), "Int");

    // The wraps apply from the inside out, the reverse of the walk above: named "ID", then
    // non-null, then list, gives "[ID!]". The result compares equal to the parsed type.
    EXPECT_EQ(TypeRef::named("ID").wrapNonNull().wrapList().text(), "[ID!]");
    EXPECT_EQ(TypeRef::named("ID").wrapNonNull().wrapList(),
              parse("query ($a: [ID!]) { a }")->operations[0].variables[0].type);
}

TEST(GraphqlParse, AcceptsDocumentsWithoutDefinitions) {
    // Ignored tokens alone make a valid empty document. The last two sources show that a leading
    // byte order mark is skipped and that comment bodies are not checked as UTF-8.
    for (const char* src : {"", " \t\r\n,", "# only a comment", "\xef\xbb\xbf# c\n", "#\x7f\xff"})
        EXPECT_EQ(outcome(src), "OK") << src;
    const auto doc = parse("# nothing\n");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->operations.empty());
    EXPECT_TRUE(doc->fragments.empty());
}

TEST(GraphqlParse, RefusesTypeSystemDefinitions) {
    // Only executable definitions are accepted. A type system keyword is refused as an unexpected
    // Name at the keyword's own line and column.
    EXPECT_EQ(outcome("type Query { a: Int }"), R"(input:1:1: Unexpected Name "type")");
    EXPECT_EQ(outcome("{ a }\nschema { query: Q }"), R"(input:2:1: Unexpected Name "schema")");
}

// A byte order mark is ignored anywhere, even at the end; a cut one is an unexpected character.
TEST(GraphqlParse, ByteOrderMarkIsIgnoredAnywhere) {
    EXPECT_EQ(outcome("\xef\xbb\xbf"), "OK");
    EXPECT_EQ(outcome("\xef\xbb\xbf{ a }"), "OK");
    EXPECT_EQ(outcome("{ a \xef\xbb\xbf}"), "OK");
    EXPECT_EQ(outcome("{ a }\xef\xbb\xbf"), "OK");
    // After two skipped marks the stray "}" is at column 3, so each three-byte mark counts as one
    // column.
    EXPECT_EQ(outcome("\xef\xbb\xbf\xef\xbb\xbf}"), "input:1:3: Unexpected }");
    // Two of the mark's three bytes form an invalid token. At column 5, where a field name was
    // expected, it yields "Expected Name".
    EXPECT_EQ(outcome("{ a \xef\xbb}"), "input:1:5: Expected Name, found <Invalid>");
    EXPECT_EQ(outcome("{ a }\xef\xbb"), "input:1:6: Unexpected <Invalid>");
}

TEST(GraphqlParse, GrammarErrorsAsThePlatformWordsThem) {
    struct Case { const char* src; const char* want; };
    // The spread and the fragment name cases reject "on" where a name is needed. A variable
    // default must be constant, so "$c" nested inside an object and a list is refused at its own
    // column 30, while a directive on the same variable accepts it. Duplicate arguments and
    // duplicate object keys pass, and "trueish" and "nullable" are plain names.
    const Case cases[] = {
        {"{ ... }", "input:1:7: Expected {, found }"},
        {"{ ... on T {} }", "input:1:13: expected at least one definition, found }"},
        {"fragment F on T {}", "input:1:18: expected at least one definition, found }"},
        {"fragment on on on { on }", R"(input:1:10: Unexpected Name "on")"},
        {"query ($a: []) { a }", "input:1:13: Expected Name, found ]"},
        {"query ($a: Int", "input:1:15: Expected $, found <EOF>"},
        {"query ($a: Int) ($b: Int) { a }", "input:1:17: Expected {, found ("},
        {"query ($a: Int = {a: [1, {b: $c}]}) { a }", "input:1:30: Unexpected $"},
        {"query ($a: Int @d(x: {b: [$c]})) { a }", "OK"},
        {"{ a(x: {a: 1, a: 2}, x: 3) a(x: trueish, y: nullable) }", "OK"},
        {"query query { ...on }", "input:1:21: Expected Name, found }"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.src), c.want) << c.src;
}

TEST(GraphqlParse, LexicalErrorsReadAsTheGrammarContextSeesThem) {
    struct Case { const char* src; const char* want; };
    // Lexer failures are reported in the grammar's words. The message is "Unexpected <Invalid>" or
    // "Expected X, found <Invalid>", depending on what the parser wanted. The position is the
    // failing byte, or the end of input for a cut token: in "{ a(x: 1." the input has 9 bytes, so
    // the error is at column 10.
    const Case cases[] = {
        {"{ a(x: -", "input:1:9: Unexpected <Invalid>"},
        {"{ a(x: 1.", "input:1:10: Unexpected <Invalid>"},
        {"{ a(x: 1e", "input:1:10: Unexpected <Invalid>"},
        {"{ a(x: \"\\u00", "input:1:10: Unexpected <Invalid>"},
        {"{ a(x: \"\\u0041", "input:1:10: Unexpected <Invalid>"},
        {"{ a(x: \"\\u0041\") }", "OK"},
        {"{ a(x: \"a\rb\") }", "input:1:10: Unexpected <Invalid>"},
        {"query Q($a: Int = ?) { a }", "input:1:19: Unexpected <Invalid>"},
        {"query Q($a: Int) @d(x: 1) ? { a }", "input:1:27: Expected {, found <Invalid>"},
        {"query ($a? Int) { a }", "input:1:10: Expected :, found <Invalid>"},
        {"query (?a: Int) { a }", "input:1:8: Expected $, found <Invalid>"},
        {"{ a(x: {k? 1}) }", "input:1:10: Expected :, found <Invalid>"},
        {"{ ... on T ? }", "input:1:12: Expected {, found <Invalid>"},
        {"{ a(x: 1) { b } } # tail\n\x01", "input:2:1: Unexpected <Invalid>"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.src), c.want) << c.src;
}

// Each message names the token `<Invalid>`, and the text after the last colon holds no '.', so no
// sentence from the lexer is appended.
TEST(GraphqlParse, NeverPrintsTheLexersOwnMessages) {
    for (const char* src : {"\"abc", "{ a(x: 01) }", "{ a(x: \"\\z\") }", "'x'", "{ a(x: \"\a\") }",
                            "\x07", "{ a(x: 1.) }", "\"\"\"never"}) {
        const std::string got = outcome(src);
        EXPECT_NE(got.find("<Invalid>"), std::string::npos) << src << " -> " << got;
        EXPECT_EQ(got.find('.', got.rfind(':')), std::string::npos) << got;
    }
}

TEST(GraphqlParse, QuotesTokenValuesTheWayGoDoes) {
    struct Case { const char* src; const char* want; };
    const Case cases[] = {
        {R"({ a } "\u0000")", R"(input:1:8: Unexpected String "\x00")"},
        {"{ a } \"\x7f\"", R"(input:1:8: Unexpected String "\x7f")"},
        {"{ a } \"\t\"", R"(input:1:8: Unexpected String "\t")"},
        {R"({ a } "\u000b\u000c\b")", R"(input:1:8: Unexpected String "\v\f\b")"},
        {R"({ a } "q\"b\\s/")", R"(input:1:8: Unexpected String "q\"b\\s/")"},
        {R"({ a } "\u00ad\u00a0")", R"(input:1:8: Unexpected String "\u00ad\u00a0")"},
        {"{ a } \"\xf3\xa0\x80\x81\"", R"(input:1:8: Unexpected String "\U000e0001")"},
        {"{ a } \"\xf0\x9f\x98\x80 'x'\"", "input:1:8: Unexpected String \"\xf0\x9f\x98\x80 'x'\""},
        {R"({ a } "\uD83D\uDE00")", "input:1:8: Unexpected String \"\xef\xbf\xbd\xef\xbf\xbd\""},
        // Raw bytes that are not UTF-8 stay bytes until the first escape, then become U+FFFD.
        {"{ a } \"\xff\"", R"(input:1:8: Unexpected String "\xff")"},
        {"{ a } \"\xff\\n\xfe\"", "input:1:8: Unexpected String \"\\xff\\n\xef\xbf\xbd\""},
        {"{ a } \"\"\"\xff\"\"\"", "input:1:10: Unexpected BlockString \"\xef\xbf\xbd\""},
        {R"({ a } """a \""" b""")", R"(input:1:10: Unexpected BlockString "a \"\"\" b")"},
        {"{ a } \"\"\"  x\n    y\n\"\"\"", R"(input:3:-9: Unexpected BlockString "  x\n  y")"},
        {"{ a } \"\"\"x\r\n y\"\"\" }", R"(input:2:-2: Unexpected BlockString "x\n y")"},
        {"{ a } \"\"\"a\\nb\"\"\"", R"(input:1:10: Unexpected BlockString "a\\nb")"},
        {"{ a } -0.5e-3", R"(input:1:7: Unexpected Float "-0.5e-3")"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.src), c.want) << c.src;
}

// Every byte against the lexer's classes, seen through the message for a token where no
// definition may start: a name is a letter or '_' and then also digits; a backslash in a
// string takes " \ / b f n r t (and u with four hex digits, in the tables above).
TEST(GraphqlParse, NameAndEscapeClassesByteByByte) {
    // Only ASCII letters and '_' can start a name, so no byte from 128 to 255 passes this test.
    auto letter = [](int b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_'; };
    const std::pair<char, const char*> escapes[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'/', "/"}, {'b', "\\b"},
                                                    {'f', "\\f"},  {'n', "\\n"},   {'r', "\\r"}, {'t', "\\t"}};
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        SCOPED_TRACE(b);
        // "start" places the byte first in a name and "inner" between two letters, so digits must
        // fail the first check and pass the second.
        const std::string start = std::string(1, c) + "y", inner = std::string("x") + c + "y";
        // `EXPECT_EQ` on two booleans demands that the byte is reported as part of a Name exactly
        // when the lambda accepts it.
        EXPECT_EQ(outcome("{ a } " + start) == "input:1:7: Unexpected Name \"" + start + "\"", letter(b));
        EXPECT_EQ(outcome("{ a } " + inner) == "input:1:7: Unexpected Name \"" + inner + "\"",
                  letter(b) || (b >= '0' && b <= '9'));
        // 'u' is skipped because its escape needs four hex digits, which the quoting tables above
        // cover.
        if (c == 'u') continue;
        // The message reprints the decoded character in quoted form. For 'n' the newline shows as
        // \n again, and '/' decodes to a slash, which needs no escape.
        const std::string got = outcome(std::string("{ a } \"<\\") + c + ">\"");
        const auto* e = std::find_if(std::begin(escapes), std::end(escapes), [&](const auto& p) { return p.first == c; });
        if (e != std::end(escapes)) {
            EXPECT_EQ(got, std::string("input:1:8: Unexpected String \"<") + e->second + ">\"");
        } else {
            // Any other escape letter leaves the string invalid, and the parser reports that as
            // `<Invalid>`.
            EXPECT_NE(got.find("Unexpected <Invalid>"), std::string::npos) << got;
        }
    }
}

// After "...", "on" is matched by token value, so a block string or an escaped string whose value
// is "on" still opens an inline fragment. In the fragment name position, a string is refused
// outright. In the position after the name, the parser wants the Name "on", so the message shows
// the String it found.
TEST(GraphqlParse, OnIsTestedByTokenValue) {
    EXPECT_EQ(outcome(R"({ ... """on""" T { a } })"), "OK");
    EXPECT_EQ(outcome(R"({ ... "o\u006e" T { a } })"), "OK");
    EXPECT_EQ(outcome(R"(fragment """on""" on T { a })"), R"(input:1:13: Unexpected BlockString "on")");
    EXPECT_EQ(outcome(R"(fragment "o\u006e" on T { a })"), R"(input:1:11: Unexpected String "on")");
    EXPECT_EQ(outcome(R"(fragment F "on" T { a })"), R"(input:1:13: Expected "on", found String "on")");
    EXPECT_EQ(outcome("fragment F on T { ...on }"), "input:1:25: Expected Name, found }");
    EXPECT_EQ(outcome("fragment F"), "input:1:11: Expected \"on\", found <EOF>");
}

// Columns count code points. In "é😀" the two characters take two columns, so the second ")" lands
// at column 14. Invalid bytes count one column each and give the same 14.
TEST(GraphqlParse, CountsColumnsInCodePointsWithTheCrLfOffset) {
    EXPECT_EQ(outcome("{ f(a: \"\xc3\xa9\xf0\x9f\x98\x80\") ) }"), "input:1:14: Expected Name, found )");
    EXPECT_EQ(outcome("{ f(a: \"\xff\xfe\") ) }"), "input:1:14: Expected Name, found )");
    EXPECT_EQ(outcome("# \xff\xfe\xfd\n  }"), "input:2:3: Unexpected }");
    // After CRLF line ends, the "}" is reported at column 4, one more than the column 3 for bare
    // CR ends.
    EXPECT_EQ(outcome("{ a }\r\n\r\n  }"), "input:3:4: Unexpected }");
    EXPECT_EQ(outcome("{ a }\r\r  }"), "input:3:3: Unexpected }");
    // A CRLF inside a block string adds no such offset: the ")" on the second line is at its plain
    // column 7.
    EXPECT_EQ(outcome("{ f(a: \"\"\"x\r\ny\"\"\") ) }"), "input:2:7: Expected Name, found )");
}

TEST(GraphqlParse, InvalidUtf8OutsideStringsIsAnUnexpectedCharacter) {
    // Inside strings and comments, invalid UTF-8 is accepted as is.
    EXPECT_EQ(outcome("{ a(x: \"\xff\xc0\xed\xa0\x80\") }"), "OK");
    EXPECT_EQ(outcome("{ a } # \xff\xc3\n"), "OK");
    EXPECT_EQ(outcome("\xff"), "input:1:1: Unexpected <Invalid>");
    EXPECT_EQ(outcome("{ a\xc3 }"), "input:1:4: Expected Name, found <Invalid>");
    EXPECT_EQ(outcome("{ \xe2\x82 }"), "input:1:3: Expected Name, found <Invalid>");
    // Even valid "é" is not a name start, so the error is at its column 3 before the invalid bytes
    // after it are reached.
    EXPECT_EQ(outcome("{ \xc3\xa9\xff\xff ?"), "input:1:3: Expected Name, found <Invalid>");
    // The three invalid bytes in the string count three columns, which puts '?' at column 20.
    EXPECT_EQ(outcome("{ a(x: \"\xff\xff\xff\") b(y: ?) }"), "input:1:20: Unexpected <Invalid>");
}

// The platform's parser has no depth limit, and neither has this one: it keeps its own
// stacks, so deep nesting costs heap, not native stack.
TEST(GraphqlParse, ParsesHundredThousandLevelsOfNesting) {
    constexpr std::size_t kDepth = 100000;

    // Each source nests 100000 levels of one construct: selection sets, inline fragments, empty
    // lists, objects around a variable, and a constant default.
    EXPECT_EQ(outcome(repeat("{ a ", kDepth) + "{ b }" + repeat("}", kDepth)), "OK");
    EXPECT_EQ(outcome("{" + repeat("... on T {", kDepth) + "a" + repeat("}", kDepth) + "}"), "OK");
    EXPECT_EQ(outcome("{ f(x: " + repeat("[", kDepth) + repeat("]", kDepth) + ") }"), "OK");
    EXPECT_EQ(outcome("{ f(x: " + repeat("{a: ", kDepth) + "$v" + repeat("}", kDepth) + ") }"), "OK");
    EXPECT_EQ(outcome("query ($v: In = " + repeat("[{a: ", kDepth) + "1" + repeat("}]", kDepth) + ") { a }"),
              "OK");

    // The type wraps "Int!" in 100000 levels of "[...]!". Its text is therefore 4 bytes plus 3 for
    // each level.
    const auto doc = parse("query ($a: " + repeat("[", kDepth) + "Int!" + repeat("]!", kDepth) + ") { a }");
    ASSERT_TRUE(doc);
    const TypeRef type = doc->operations[0].variables[0].type;  // copied and destroyed flat
    EXPECT_EQ(type.text().size(), 4 + 3 * kDepth);
    // The root is the outer non-null, so one `inner()` step reaches the outermost list.
    EXPECT_TRUE(type.root().inner().isList());

    const std::string open = repeat("{ a ", kDepth);
    // The 400000-byte input ends while a name is expected, so the error is at column 4 * 100000 +
    // 1, one past the end.
    EXPECT_EQ(outcome(open), "input:1:" + std::to_string(4 * kDepth + 1) + ": Expected Name, found <EOF>");
    EXPECT_EQ(outcome("{ f(x: " + repeat("[", kDepth)),
              "input:1:" + std::to_string(8 + kDepth) + ": Unexpected <EOF>");
    EXPECT_EQ(outcome("query ($v: In = " + repeat("[", kDepth) + "$v"),
              "input:1:" + std::to_string(17 + kDepth) + ": Unexpected $");
}

// No input crashes the parser or makes it loop: random bytes and random cuts and splices
// of real documents end in "OK" or in one positioned message.
TEST(GraphqlParse, SurvivesArbitraryBytes) {
    // A fixed seed makes every run feed the same 20000 inputs, so a failure can be reproduced.
    std::mt19937 rng(20261215);
    const std::string alphabet = "{}()[]:$@!=.\"\\#, \t\r\nqueryonfragmentx01-e+\xef\xbb\xbf\xc3\xa9\xff\x00\x07";
    const std::vector<std::string> seeds = {
        "query Q($a: [Int!]! = [1], $b: In = {x: \"s\"}) @d(x: $a) { a(x: 1) { ...F ... on T { b } } }",
        "fragment F on T { a \"\"\"block\n  text\"\"\" }",
        "{ a(x: \"\\u00e9\\n\", y: -1.5e3, z: [true, null, ENUM]) }",
    };
    for (int round = 0; round < 20000; ++round) {
        std::string src;
        // Even rounds make up to 63 random bytes, raw on every fourth round and drawn from the
        // alphabet otherwise. Odd rounds apply three random erases or inserts to a real document.
        if (round % 2 == 0) {
            const std::size_t len = rng() % 64;
            for (std::size_t i = 0; i < len; ++i)
                src += (round % 4 == 0) ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
        } else {
            src = seeds[rng() % seeds.size()];
            for (int k = 0; k < 3; ++k) {
                // The offset may equal the size, so inserts can append. An erase past the end
                // stops at the end.
                const std::size_t at = rng() % (src.size() + 1);
                switch (rng() % 3) {
                case 0: src.erase(at, rng() % 4); break;
                case 1: src.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                default: src.insert(at, 1, static_cast<char>(rng() & 0xFF)); break;
                }
            }
        }
        const std::string got = outcome(src);
        // `rfind` with start 0 only matches at position 0, so this is a prefix test for a
        // positioned message.
        ASSERT_TRUE(got == "OK" || got.rfind("input:", 0) == 0) << got;
    }
}

}  // namespace
}  // namespace zarnik::lang::graphql
