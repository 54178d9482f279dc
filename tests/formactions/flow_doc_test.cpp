/*
 * Tests parseFlowDoc, which decodes a flow document of nodes, node data and edges from JSON.
 * Member names match in any case, a repeated member keeps its last value, and null gives the zero
 * value. Unknown members are skipped but still syntax-checked. A decode error names a path such as
 * nodes[1].data.predicate.clauses[1].value and quotes numbers as they were written. The config
 * member is kept as raw JSON with its number texts. The whole text is read in one pass with a
 * nesting limit of 1000, and an optional output lists the top-level members as views into the
 * text.
 */
#include "base/json_raw.h"
#include "base/json_writer.h"
#include "formactions/flow_doc.h"

#include <gtest/gtest.h>

#include <string>

namespace zarnik::formactions {
namespace {

TEST(FlowDocDecode, ReadsEveryFieldWithMemberNamesInAnyCase) {
    // "Big" holds 9007199254740993, which a double cannot hold exactly, so the encoded config
    // shows that the number was kept as written.
    auto doc = parseFlowDoc(R"({
        "VERSION": 2, "extra": {"ignored": [1]},
        "Nodes": [
            {"ID": "e", "Type": "entry", "DATA": {"gate": {"Cookie": "sid", "redirect": "/login"}}},
            {"id": "c", "type": "condition", "data": {
                "predicate": {"combinator": "and", "Clauses": [{"field": "f", "Operator": "eq", "value": "v"}]},
                "Predicate_Expr": "form.x == 1", "on_error": "skip", "async": true}},
            {"id": "a", "type": "action", "data": {"action_type": "compute", "config": {"expr": "1", "n": 5, "Big": 9007199254740993}}}
        ],
        "EDGES": [{"FROM": "e", "To": "c", "Branch": "then"}, {"from": "c", "to": "a"}]
    })");
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->version, 2);
    ASSERT_EQ(doc->nodes.size(), 3u);
    const FlowNode& e = doc->nodes[0];
    EXPECT_EQ(e.id, "e");
    EXPECT_EQ(e.type, "entry");
    ASSERT_TRUE(e.data.gate);
    EXPECT_EQ(e.data.gate->cookie, "sid");
    EXPECT_EQ(e.data.gate->redirect, "/login");
    EXPECT_FALSE(e.data.predicate);
    const NodeData& c = doc->nodes[1].data;
    ASSERT_TRUE(c.predicate);
    EXPECT_EQ(c.predicate->combinator, "and");
    ASSERT_EQ(c.predicate->clauses.size(), 1u);
    EXPECT_EQ(c.predicate->clauses[0].field, "f");
    EXPECT_EQ(c.predicate->clauses[0].op, "eq");
    EXPECT_EQ(c.predicate->clauses[0].value, "v");
    EXPECT_EQ(c.predicateExpr, "form.x == 1");
    EXPECT_EQ(c.onError, "skip");
    EXPECT_TRUE(c.async);
    const NodeData& a = doc->nodes[2].data;
    EXPECT_EQ(a.actionType, "compute");
    // Encoding keeps the config's member order as well as the exact number text.
    EXPECT_EQ(base::json::encode(a.config), R"({"expr":"1","n":5,"Big":9007199254740993})");
    ASSERT_EQ(doc->edges.size(), 2u);
    EXPECT_EQ(doc->edges[0].from, "e");
    EXPECT_EQ(doc->edges[0].to, "c");
    EXPECT_EQ(doc->edges[0].branch, "then");
    // An edge without a branch gets empty text.
    EXPECT_EQ(doc->edges[1].branch, "");
}

// A null node becomes a default node. An empty object still counts as a gate or predicate, but
// null leaves them absent. A null config, or null data, gives an empty config object, and a null
// document gives an empty document.
TEST(FlowDocDecode, NullIsTheZeroValueAndPresenceIsKept) {
    auto doc = parseFlowDoc(R"({"version": null, "edges": null, "nodes": [
        null,
        {"id": null, "type": "entry", "data": {"gate": {}, "predicate": {}, "config": null}},
        {"id": "x", "data": {"gate": null, "predicate": null, "config": {}}},
        {"id": "y", "data": null}
    ]})");
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->version, 0);
    EXPECT_TRUE(doc->edges.empty());
    ASSERT_EQ(doc->nodes.size(), 4u);
    EXPECT_EQ(doc->nodes[0].id, "");
    const NodeData& d1 = doc->nodes[1].data;
    ASSERT_TRUE(d1.gate);  // an empty object is a gate
    EXPECT_EQ(d1.gate->cookie, "");
    ASSERT_TRUE(d1.predicate);
    EXPECT_TRUE(d1.predicate->clauses.empty());
    EXPECT_TRUE(d1.config.is_object());
    EXPECT_TRUE(d1.config.empty());
    EXPECT_FALSE(doc->nodes[2].data.gate);
    EXPECT_FALSE(doc->nodes[2].data.predicate);
    EXPECT_TRUE(doc->nodes[3].data.config.is_object());

    auto null = parseFlowDoc("null");
    ASSERT_TRUE(null);
    EXPECT_EQ(null->version, 0);
    EXPECT_TRUE(null->nodes.empty());
}

// Repeats in any case count as the same member, and "Version" after the nodes still overrides the
// first version.
TEST(FlowDocDecode, RepeatedMembersLetTheLastWin) {
    auto doc = parseFlowDoc(R"({"version": 1, "nodes": [{"id": "a", "ID": "b", "id": "c"}], "Version": 2})");
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->version, 2);
    EXPECT_EQ(doc->nodes[0].id, "c");
}

TEST(FlowDocDecode, WrongKindsFailTheWholeDocument) {
    struct Case { std::string in, err; };
    // Type errors name the path and the JSON kind, and quote numbers as written, such as 2.0 or
    // 2e0. Numbers out of range in the config become syntax errors with a byte offset, because the
    // config is read whole. The final case shows members are decoded in order, so a wrong first
    // repeat fails even though a valid one follows.
    const Case cases[] = {
        {R"({"version": 2.5})", "version: cannot decode number 2.5 as integer"},
        // Numbers are named as they were written.
        {R"({"version": 2.0})", "version: cannot decode number 2.0 as integer"},
        {R"({"version": 60.0})", "version: cannot decode number 60.0 as integer"},
        {R"({"version": 2e0})", "version: cannot decode number 2e0 as integer"},
        {R"({"version": -1.50E+1})", "version: cannot decode number -1.50E+1 as integer"},
        {R"({"version": "2"})", "version: cannot decode string as integer"},
        {R"({"version": 1e300})", "version: cannot decode number 1e300 as integer"},
        {R"({"version": 1e999})", "version: cannot decode number 1e999 as integer"},
        {R"({"version": 9223372036854775808})", "version: cannot decode number 9223372036854775808 as integer"},
        {R"({"version": true})", "version: cannot decode boolean as integer"},
        {R"([])", "cannot decode array as flow document"},
        {R"("flow")", "cannot decode string as flow document"},
        {R"({"nodes": {}})", "nodes: cannot decode object as array"},
        {R"({"nodes": [1]})", "nodes[0]: cannot decode number 1 as node"},
        {R"({"nodes": [{"id": {}}]})", "nodes[0].id: cannot decode object as string"},
        {R"({"nodes": [{"id": "a"}, {"type": 3}]})", "nodes[1].type: cannot decode number 3 as string"},
        {R"({"nodes": [{"id": 1.0e2}]})", "nodes[0].id: cannot decode number 1.0e2 as string"},
        {R"({"nodes": [{"data": []}]})", "nodes[0].data: cannot decode array as node data"},
        {R"({"nodes": [{"data": {"config": []}}]})", "nodes[0].data.config: cannot decode array as object"},
        {R"({"nodes": [{"data": {"config": "x"}}]})", "nodes[0].data.config: cannot decode string as object"},
        {R"({"nodes": [{"data": {"async": "yes"}}]})", "nodes[0].data.async: cannot decode string as boolean"},
        {R"({"nodes": [{"data": {"gate": {"cookie": 1}}}]})", "nodes[0].data.gate.cookie: cannot decode number 1 as string"},
        {R"({"nodes": [{"data": {"gate": true}}]})", "nodes[0].data.gate: cannot decode boolean as gate"},
        {R"({"nodes": [{}, {"data": {"predicate": {"clauses": [{"field": "f"}, {"value": 5}]}}}]})",
         "nodes[1].data.predicate.clauses[1].value: cannot decode number 5 as string"},
        {R"({"nodes": [{"data": {"predicate": {"clauses": {}}}}]})",
         "nodes[0].data.predicate.clauses: cannot decode object as array"},
        {R"({"nodes": [{"data": {"predicate": []}}]})", "nodes[0].data.predicate: cannot decode array as predicate"},
        {R"({"nodes": [{"data": {"predicate_expr": 1}}]})", "nodes[0].data.predicate_expr: cannot decode number 1 as string"},
        {R"({"edges": [{"from": "a", "to": "b", "branch": false}]})", "edges[0].branch: cannot decode boolean as string"},
        {R"({"edges": ["a"]})", "edges[0]: cannot decode string as edge"},
        // A number beyond a double's range in the config, which is read whole, at any depth,
        // named as written.
        {R"({"nodes": [{"data": {"config": {"n": 1e999}}}]})", "syntax error at offset 37: number 1e999 is out of range"},
        {R"({"nodes": [{"data": {"config": {"a": [1e-400, 123456789012345678901234567890, {"b": -1E+400}]}}}]})",
         "syntax error at offset 84: number -1E+400 is out of range"},
        // Every member is decoded in order, so an earlier repeat of the wrong kind fails too.
        {R"({"version": "x", "version": 2})", "version: cannot decode string as integer"},
    };
    for (const auto& c : cases) {
        auto doc = parseFlowDoc(c.in);
        ASSERT_FALSE(doc) << c.in;
        EXPECT_EQ(doc.error().message, c.err) << c.in;
    }
}

// Unknown members may hold numbers that config would refuse. They are skipped here, yet still
// syntax-checked, as shown below.
TEST(FlowDocDecode, UnknownMembersAreSkippedWhateverTheyHold) {
    // Numbers beyond the range of a double, at any depth of members that no field reads.
    auto doc = parseFlowDoc(R"({"version": 2, "extra": 1e999, "meta": {"n": [-1e999, 1e-999]},
        "nodes": [{"id": "e", "type": "entry", "x": 1e999, "data": {"ui": {"x": 1e999}, "async": true}}],
        "edges": [{"from": "e", "to": "e", "weight": 1e999}]})");
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->version, 2);
    ASSERT_EQ(doc->nodes.size(), 1u);
    EXPECT_EQ(doc->nodes[0].id, "e");
    EXPECT_TRUE(doc->nodes[0].data.async);
    ASSERT_EQ(doc->edges.size(), 1u);
    EXPECT_EQ(doc->edges[0].to, "e");
}

// What a double holds only rounded, or as zero, is no fault of the config; the config keeps
// each such number as written.
TEST(FlowDocDecode, ConfigNumbersThatADoubleChangesAreKeptAsWritten) {
    auto doc = parseFlowDoc(
        R"({"nodes": [{"data": {"config": {"a": 123456789012345678901234567890, "b": 1e-400, "c": 0.1000000000000000055, "d": 1.50}}}]})");
    ASSERT_TRUE(doc) << doc.error().message;
    // 1.50 comes back as 1.5, while the long 0.1 and 1e-400 keep their written text.
    EXPECT_EQ(base::json::encode(doc->nodes[0].data.config),
              R"({"a":123456789012345678901234567890,"b":1e-400,"c":0.1000000000000000055,"d":1.5})");
}

TEST(FlowDocDecode, MalformedOrTooDeepTextFailsWithoutCrashing) {
    // The input is 14 bytes long, so offset 14 is the end of the input.
    EXPECT_EQ(parseFlowDoc(R"({"version": 2,)").error().message, "syntax error at offset 14: unexpected end of input");
    // A syntax error after a refused value still comes first.
    EXPECT_EQ(parseFlowDoc(R"({"version": "x", "nodes": [})").error().message,
              "syntax error at offset 27: unexpected character '}'");
    // A hundred thousand open arrays inside the config must give the nesting error rather than a
    // crash.
    std::string deep = R"({"version":2,"nodes":[{"data":{"config":{"a":)" + std::string(100000, '[');
    auto doc = parseFlowDoc(deep);
    ASSERT_FALSE(doc);
    EXPECT_NE(doc.error().message.find("nested deeper than"), std::string::npos) << doc.error().message;
}

// The document is read in one pass: what no field reads is still checked, to the last byte
// and to the nesting limit, and a syntax error wins over a refused value before it.
TEST(FlowDocDecode, OnePassChecksTheWholeText) {
    // In the depth cases, the outer object is level 1 and each '[' adds one. With 17 prefix bytes,
    // the 1000th '[' sits at offset 1016 as level 1001. The config prefix is 33 bytes and already
    // five levels deep, so the 996th '[' sits at offset 1028.
    struct Case {
        std::string in;
        std::string err;  // empty: decodes
    } cases[] = {
        {R"({"version":2,"nodes":[],"x":[1,]})", "syntax error at offset 31: unexpected character ']'"},
        {R"({"version":2,"nodes":[{"id":"a","ui":{"k" 1}}]})", "syntax error at offset 42: expected ':' after object key, found character '1'"},
        {R"({"version":2,"edges":[]} [])", "syntax error at offset 25: unexpected character '[' after the value"},
        {R"({"version":2,"edges":[{"from":"a" "to":"b"}]})", "syntax error at offset 34: expected ',' or '}', found character '\"'"},
        {R"({"version":2.5,"extra":[tru]})", "syntax error at offset 27: unexpected character ']'"},
        {R"({"nodes":[{"id":5}],"edges":{"a":"\x"}})", "syntax error at offset 34: invalid escape in string: \\x"},
        {R"({"nodes":[{"id":5}],"edges":[]})", "nodes[0].id: cannot decode number 5 as string"},
        {"{\"version\":2,\"x\":" + std::string(999, '[') + std::string(999, ']') + "}", ""},
        {"{\"version\":2,\"x\":" + std::string(1000, '[') + std::string(1000, ']') + "}",
         "nested deeper than 1000 levels at offset 1016"},
        {R"({"nodes":[{"data":{"config":{"a":)" + std::string(995, '[') + std::string(995, ']') + "}}}]}", ""},
        {R"({"nodes":[{"data":{"config":{"a":)" + std::string(996, '[') + std::string(996, ']') + "}}}]}",
         "nested deeper than 1000 levels at offset 1028"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 60));
        auto doc = parseFlowDoc(c.in);
        if (c.err.empty()) {
            EXPECT_TRUE(doc) << doc.error().message;
            continue;
        }
        ASSERT_FALSE(doc);
        // When check refuses the text, its message must equal the decode error. Type errors pass
        // check, so they skip this comparison.
        EXPECT_EQ(doc.error().message, c.err);
        // The same failure as a check of the text before a decode of it would give.
        if (auto ok = base::json::check(c.in); !ok) {
            EXPECT_EQ(ok.error().message, c.err);
        }
    }
}

TEST(FlowDocDecode, ListsTheTopLevelMembersAsObjectMembersDoes) {
    const std::string text = R"( {"format": "other", "Nodes": [{"id": "e", "type": "entry"}],
        "flows": null, "nodes": [], "x\u0041": {"deep": [1e999]}, "version": 2 } )";
    std::vector<base::json::RawMember> top;
    auto doc = parseFlowDoc(text, &top);
    ASSERT_TRUE(doc) << doc.error().message;
    // "Nodes" holds one node but the later "nodes" is empty, and because case is ignored the last
    // one wins.
    EXPECT_TRUE(doc->nodes.empty());  // the last "nodes" wins
    EXPECT_EQ(doc->version, 2);
    auto expected = base::json::objectMembers(text);
    ASSERT_TRUE(expected);
    ASSERT_EQ(top.size(), expected->size());
    for (std::size_t i = 0; i < top.size(); ++i) {
        EXPECT_EQ(top[i].key, (*expected)[i].key) << i;
        EXPECT_EQ(top[i].value, (*expected)[i].value) << i;
        // Views into the text itself, so that the exact bytes can travel on.
        EXPECT_GE(top[i].value.data(), text.data()) << i;
        EXPECT_LE(top[i].value.data() + top[i].value.size(), text.data() + text.size()) << i;
    }
    // Index 4 is the fifth member, whose raw value keeps 1e999 as written.
    EXPECT_EQ(top[4].key, "xA");
    EXPECT_EQ(top[4].value, R"({"deep": [1e999]})");
}

}  // namespace
}  // namespace zarnik::formactions
