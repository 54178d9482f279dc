/*
 * Table-driven tests for parsing the computed-property flag. Each raw JSON string goes through
 * parseComputedFlag. Valid results are rendered with describeComputed and re-encoded with
 * computedPayload to check how they are normalised. Invalid ones must give an error message
 * starting with the listed text. A blank input is checked on its own and must succeed with no
 * value.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json_writer.h"
#include "cli/entity/computed.h"
#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

// Builds the long expressions for the length-limit cases; an n of zero or less gives an empty
// string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Every "not valid JSON" error must end with this suffix, which shows one rollup example and one
// lookup example.
const std::string kExpected =
    " \u2014 expected {\"kind\":\"rollup\",\"aggregate\":\"sum\",\"relation\":\"lines\",\"property\":\"total\"} or "
    "{\"kind\":\"lookup\",\"path\":[\"customer\"],\"source\":\"name\"}";

// The valid cases show the normalisation: kind and aggregate are lowercased, relation and path
// hops are trimmed, key names match regardless of case, and unknown keys such as "extra" are
// dropped. A formula's payload omits its type, while describe shows the type lowercased.
TEST(EntityComputed, ParseEachKind) {
    struct Case {
        std::string raw;
        std::string error;     // empty: valid
        std::string describe;  // of a valid one
        std::string payload;   // compact computedPayload of a valid one
    } cases[] = {
        {R"({"kind":"Rollup","aggregate":"COUNT","relation":" lines "})", "", "rollup count(lines)",
         R"({"kind":"rollup","aggregate":"count","relation":"lines"})"},
        {R"({"kind":"rollup","aggregate":"sum","relation":"lines","property":"total"})", "", "rollup sum(lines.total)",
         R"({"kind":"rollup","aggregate":"sum","relation":"lines","property":"total"})"},
        {R"({"kind":"rollup","aggregate":"sum","relation":"lines"})", "property is required for sum", "", ""},
        {R"({"kind":"rollup","aggregate":"median","relation":"lines"})", "aggregate must be count|sum|avg|min|max (got \"median\")", "", ""},
        {R"({"kind":"rollup","aggregate":"avg"})", "relation is required (the entity[] property to aggregate)", "", ""},
        {R"({"kind":"rollup","aggregate":"count","relation":"l","property":"x"})", "count takes no property \u2014 drop \"property\"", "", ""},
        {R"({"KIND":"lookup","Path":[" customer ","org"],"source":"name","extra":1})", "", "lookup customer \u2192 org \u2192 name",
         R"({"kind":"lookup","path":["customer","org"],"source":"name"})"},
        {R"({"kind":"lookup","path":["a","b","c","d"],"source":"x"})", "path must list 1..3 relation hops", "", ""},
        {R"({"kind":"lookup","path":[],"source":"x"})", "path must list 1..3 relation hops", "", ""},
        {R"({"kind":"lookup","path":["a"," "],"source":"x"})", "path contains an empty hop", "", ""},
        {R"({"kind":"lookup","path":["a"]})", "source is required (the field to read at the end of the chain)", "", ""},
        {R"({"kind":"formula","expression":"total / qty","type":"Number"})", "", "formula total / qty \u2192 number",
         R"({"kind":"formula","expression":"total / qty"})"},
        {R"({"kind":"formula","expression":"a","type":"date"})", "a formula needs \"type\": number|string|boolean (got \"date\")", "", ""},
        {R"({"kind":"formula","expression":"a","source":"x","type":"string"})",
         "a formula carries only expression (plus type) \u2014 drop path/source/aggregate/relation/property", "", ""},
        {R"({"kind":"formula","type":"string"})", "expression is required for a formula", "", ""},
        {R"({"kind":"formula","expression":")" + repeat("x", 500) + R"(","type":"string"})", "", "formula " + repeat("x", 500) + " \u2192 string",
         R"({"kind":"formula","expression":")" + repeat("x", 500) + "\"}"},
        {R"({"kind":"formula","expression":")" + repeat("x", 501) + R"(","type":"string"})", "expression is too long (501 > 500 characters)", "", ""},
        {R"({"kind":"formula","expression":")" + repeat("\u0436", 300) + R"(","type":"string"})", "", "formula " + repeat("\u0436", 300) + " \u2192 string",
         R"({"kind":"formula","expression":")" + repeat("\u0436", 300) + "\"}"},
        {R"({"path":["a"]})", "kind is required (lookup | rollup | formula)", "", ""},
        {R"({"kind":"sum"})", "kind must be lookup, rollup or formula (got \"sum\")", "", ""},
        {R"({"kind":"rollup",)", "not valid JSON (", "", ""},
        {R"({"kind":5})", "not valid JSON (", "", ""},
        {R"([1])", "not valid JSON (", "", ""},
    };
    // The length limit is 500 characters, not bytes: 500 x's pass and 501 fail, and 300 copies of
    // a character that takes two bytes in UTF-8 also pass.
    for (const Case& c : cases) {
        // The result is a failure, or a success holding an optional. An empty optional means no
        // computed spec was given.
        auto r = parseComputedFlag(c.raw);
        if (!c.error.empty()) {
            ASSERT_FALSE(r) << c.raw;
            // The match is on the prefix only, because JSON errors add parser details after the
            // open parenthesis. A non-string kind and a top-level array also fall under "not valid
            // JSON", so type mismatches count as decode failures.
            EXPECT_TRUE(r.error().message.starts_with(c.error)) << r.error().message;
            if (c.error.starts_with("not valid JSON")) {
                EXPECT_TRUE(r.error().message.ends_with(kExpected));
            }
            continue;
        }
        ASSERT_TRUE(r) << c.raw << ": " << r.error().message;
        // A valid case needs both the outer success and an inner value before it is dereferenced
        // twice below.
        ASSERT_TRUE(r->has_value()) << c.raw;
        EXPECT_EQ(describeComputed(**r), c.describe);
        // The compact encoding is compared as a string, so member order counts: kind comes first,
        // then the kind's own fields.
        EXPECT_EQ(base::json::encode(computedPayload(**r)), c.payload);
    }
    // Whitespace-only input means "no computed spec" rather than an error.
    auto blank = parseComputedFlag("  ");
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->has_value());
}

}  // namespace
}  // namespace zarnik::cli::entity::test
