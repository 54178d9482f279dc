/*
 * Tests parseFlowDoc, validateFlow and detectCycle by building version-2 flow JSON from small
 * string helpers and comparing the exact first error message. Table cases go through
 * runValidatorCases, which parses each document, validates it, and treats an empty expected error
 * as "must pass". The cases also fix the order in which rules fire. Version comes before the entry
 * count. Node ids and node data are checked in document order, then edges, then per-node out-edge
 * rules. After that come cycles reachable from the entry, then the session-cookie rule and finally
 * the upload rule.
 */
#include "formactions/flow_validator.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace zarnik::formactions {
namespace {

// A version-2 document from the JSON text of its node and edge lists.
std::string flow(std::string_view nodes, std::string_view edges = "") {
    // The doubled braces are fmt escapes for literal braces, and nodes and edges are pasted in
    // raw, so they must already be JSON text. For example, flow(kEntry) gives
    // {"version":2,"nodes":[{"id":"e","type":"entry","data":{}}],"edges":[]}.
    return fmt::format(R"({{"version":2,"nodes":[{}],"edges":[{}]}})", nodes, edges);
}

std::string node(std::string_view id, std::string_view type, std::string_view data = "{}") {
    // id and type are inserted without JSON escaping, so they must hold no quotes or backslashes.
    // data is raw JSON and defaults to an empty object.
    return fmt::format(R"({{"id":"{}","type":"{}","data":{}}})", id, type, data);
}

std::string action(std::string_view id, std::string_view actionType, std::string_view config = "{}") {
    // Nests the action type and its raw config under an action node's data, as action_type and
    // config.
    return node(id, "action", fmt::format(R"({{"action_type":"{}","config":{}}})", actionType, config));
}

std::string edge(std::string_view from, std::string_view to, std::string_view branch = "") {
    // An empty branch leaves the branch key out entirely, which is how the cases write an
    // unbranched edge.
    if (branch.empty()) return fmt::format(R"({{"from":"{}","to":"{}"}})", from, to);
    // The branch is inserted raw, so a label with quotes or newlines must be passed already
    // escaped, as the escapes case does.
    return fmt::format(R"({{"from":"{}","to":"{}","branch":"{}"}})", from, to, branch);
}

template <class... S>
std::string list(const S&... items) {
    // Adds a comma before each item unless out is still empty, so list(a, b) gives "a,b".
    std::string out;
    ((out += (out.empty() ? "" : ","), out += items), ...);
    return out;
}

// Shared fixtures with ids e, c and t. kGated reuses id e, so a case uses either kEntry or kGated,
// never both.
const std::string kEntry = node("e", "entry");
const std::string kGated = node("e", "entry", R"({"gate":{"cookie":"sid"}})");
// A condition node whose predicate is the literal true, enough to satisfy node-data checks so the
// cases can focus on edges.
const std::string kCond = node("c", "condition", R"({"predicate_expr":"true"})");
const std::string kEnd = node("t", "terminal");

struct ValidatorCase {
    const char* name;
    std::string doc;
    // The whole expected message, compared exactly.
    std::string err;  // empty: the document is valid
};

void runValidatorCases(const std::vector<ValidatorCase>& cases) {
    for (const auto& c : cases) {
        // Every document must parse, because ASSERT stops the whole test otherwise, so each case
        // exercises the validator rather than the parser.
        auto doc = parseFlowDoc(c.doc);
        // The streamed message is only evaluated when the assertion fails, so doc.error() is read
        // only on a parse failure.
        ASSERT_TRUE(doc) << c.name << ": " << doc.error().message;
        auto st = validateFlow(*doc);
        if (c.err.empty()) {
            // As above, st.error() is only touched when a case expected to pass fails.
            EXPECT_TRUE(st) << c.name << ": " << st.error().message;
        } else {
            // ASSERT rather than EXPECT, so a wrongly passing document never reaches st.error() on
            // the next line.
            ASSERT_FALSE(st) << c.name;
            EXPECT_EQ(st.error().message, c.err) << c.name;
        }
    }
}

// A missing version reads as 0. Type names are case-sensitive. With no real entry the entry-count
// error wins, but beside one entry the unknown type is reported. The first bad node or edge in
// document order is the one named.
TEST(ValidateFlow, DocumentAndNodeRules) {
    runValidatorCases({
        {"version 1 whatever else", R"({"version":1,"nodes":[]})", "unsupported flow version 1 (want 2)"},
        {"no version", R"({"nodes":[{"id":"e","type":"entry"}]})", "unsupported flow version 0 (want 2)"},
        {"no nodes", flow(""), "flow must have exactly one entry node (got 0)"},
        {"two entries", flow(list(kEntry, node("f", "entry"))), "flow must have exactly one entry node (got 2)"},
        {"capital Entry is not an entry", flow(node("E", "Entry")), "flow must have exactly one entry node (got 0)"},
        {"capital Entry beside an entry", flow(list(kEntry, node("E", "Entry"))), "node E: unknown node type \"Entry\""},
        {"empty id", flow(list(kEntry, node("", "terminal"))), "node with empty id"},
        {"duplicate id", flow(list(kEntry, kEnd, node("t", "terminal"))), "duplicate node id: t"},
        {"node data rule, wrapped", flow(list(kEntry, action("a", "graphql", R"({"cache_ttl":-1})"))),
         "node a: graphql: cache_ttl: must be non-negative, got -1"},
        {"node rule before a dangling edge", flow(list(kEntry, action("a", "nope")), edge("e", "missing")),
         "node a: unknown action_type \"nope\""},
        {"nodes in document order", flow(list(action("a", "nope"), node("", "terminal"), kEntry)),
         "node a: unknown action_type \"nope\""},
        {"edge from a missing node, to missing too", flow(kEntry, list(edge("x", "y"))), "edge from missing node: x"},
        {"edge to a missing node", flow(kEntry, edge("e", "y")), "edge references missing node: y"},
        {"edges in document order", flow(kEntry, list(edge("e", "y"), edge("x", "e"))), "edge references missing node: y"},
        {"valid", flow(list(kEntry, kCond, action("a", "compute", R"({"expr":"1","result_key":"r"})"), kEnd),
                       list(edge("e", "c"), edge("c", "a", "then"), edge("c", "t", "else"), edge("a", "t"))),
         ""},
    });
}

// A gate object needs a cookie, while a null gate counts as no gate. Gated entries and conditions
// check every edge's label before counting then and else edges. Other node types allow at most one
// outgoing edge, and that count is checked before any branch check. Out-edge rules also fire
// before cycle detection.
TEST(ValidateFlow, OutEdgeRules) {
    runValidatorCases({
        {"gate {} needs a cookie", flow(node("e", "entry", R"({"gate":{}})")), "entry node e: gate requires a cookie name"},
        {"gate null is no gate", flow(list(node("e", "entry", R"({"gate":null})"), kEnd), edge("e", "t", "then")),
         "entry node e has a branched edge without a gate"},
        {"gated, unbranched", flow(list(kGated, kEnd), edge("e", "t")), "gated entry node e has an unbranched outgoing edge"},
        {"gated, Then in capitals", flow(list(kGated, kEnd), edge("e", "t", "Then")),
         "gated entry node e has an unknown branch label \"Then\""},
        {"gated, label needing escapes", flow(list(kGated, kEnd), edge("e", "t", R"(th\"en\n)")),
         R"(gated entry node e has an unknown branch label "th\"en\n")"},
        {"gated, only else", flow(list(kGated, kEnd), edge("e", "t", "else")),
         "gated entry node e must have exactly one 'then' edge (got 0)"},
        {"gated, no edges", flow(kGated), "gated entry node e must have exactly one 'then' edge (got 0)"},
        {"gated, two thens", flow(list(kGated, kEnd), list(edge("e", "t", "then"), edge("e", "t", "then"))),
         "gated entry node e must have exactly one 'then' edge (got 2)"},
        {"gated, two elses", flow(list(kGated, kEnd), list(edge("e", "t", "else"), edge("e", "t", "then"), edge("e", "t", "else"))),
         "gated entry node e must have at most one 'else' edge (got 2)"},
        {"gated, label checked before counts", flow(list(kGated, kEnd), list(edge("e", "t", "then"), edge("e", "t", "then"), edge("e", "t"))),
         "gated entry node e has an unbranched outgoing edge"},
        {"gated, then and else", flow(list(kGated, kEnd), list(edge("e", "t", "else"), edge("e", "t", "then"))), ""},
        {"ungated, two edges", flow(list(kEntry, kEnd), list(edge("e", "t"), edge("e", "t"))),
         "node e of type entry must have at most one outgoing edge (got 2)"},
        {"ungated, count before branch", flow(list(kEntry, kEnd), list(edge("e", "t", "then"), edge("e", "t", "else"))),
         "node e of type entry must have at most one outgoing edge (got 2)"},
        {"ungated, one branched edge", flow(list(kEntry, kEnd), edge("e", "t", "else")),
         "entry node e has a branched edge without a gate"},
        {"condition, no edges", flow(list(kEntry, kCond), edge("e", "c")),
         "condition node c must have exactly one 'then' edge (got 0)"},
        {"condition, unbranched", flow(list(kEntry, kCond, kEnd), list(edge("e", "c"), edge("c", "t"))),
         "condition node c has an unbranched outgoing edge"},
        {"condition, unknown label", flow(list(kEntry, kCond, kEnd), list(edge("e", "c"), edge("c", "t", "maybe"))),
         "condition node c has an unknown branch label \"maybe\""},
        {"condition, two elses", flow(list(kEntry, kCond, kEnd), list(edge("e", "c"), edge("c", "t", "then"), edge("c", "t", "else"), edge("c", "t", "else"))),
         "condition node c must have at most one 'else' edge (got 2)"},
        {"condition, two thens", flow(list(kEntry, kCond, kEnd), list(edge("e", "c"), edge("c", "t", "then"), edge("c", "t", "then"))),
         "condition node c must have exactly one 'then' edge (got 2)"},
        {"condition, only then", flow(list(kEntry, kCond, kEnd), list(edge("e", "c"), edge("c", "t", "then"))), ""},
        {"action with a then edge", flow(list(kEntry, action("a", "send_email"), kEnd), list(edge("e", "a"), edge("a", "t", "then"))), ""},
        {"action with two edges", flow(list(kEntry, action("a", "send_email"), kEnd), list(edge("e", "a"), edge("a", "t"), edge("a", "t"))),
         "node a of type action must have at most one outgoing edge (got 2)"},
        {"terminal with one edge", flow(list(kEntry, kEnd, node("u", "terminal")), list(edge("e", "t"), edge("t", "u"))), ""},
        {"terminal with two edges", flow(list(kEntry, kEnd, node("u", "terminal")), list(edge("t", "u"), edge("t", "u"))),
         "node t of type terminal must have at most one outgoing edge (got 2)"},
        {"out-edges checked in node order", flow(list(kEnd, kEntry, node("u", "terminal")), list(edge("e", "u"), edge("e", "u"), edge("t", "u"), edge("t", "u"))),
         "node t of type terminal must have at most one outgoing edge (got 2)"},
        {"out-edge rule before a cycle", flow(list(kEntry, kCond), list(edge("e", "c"), edge("c", "e"))),
         "condition node c has an unbranched outgoing edge"},
    });
}

// Only nodes reachable from the entry are walked. A node whose walk has already finished, reached
// again as in the diamond, is not a cycle. The name reported is the target of the first back edge
// the depth-first walk meets.
TEST(ValidateFlow, CyclesNameTheNodeReachedAgain) {
    // Terminals accept one outgoing unbranched edge, so plain chains and loops can be built
    // without branch rules.
    const std::string a = node("a", "terminal"), b = node("b", "terminal"), c = node("c", "terminal");
    runValidatorCases({
        {"entry to itself", flow(kEntry, edge("e", "e")), "cycle detected at node e"},
        {"a to b to a", flow(list(kEntry, a, b), list(edge("e", "a"), edge("a", "b"), edge("b", "a"))), "cycle detected at node a"},
        {"unreachable cycle", flow(list(kEntry, a, b), list(edge("a", "b"), edge("b", "a"))), ""},
        {"diamond", flow(list(kEntry, node("d", "condition", R"({"predicate_expr":"x"})"), a, b, c),
                         list(edge("e", "d"), edge("d", "a", "then"), edge("d", "b", "else"), edge("a", "c"), edge("b", "c"))),
         ""},
        // The walk follows out-edges in document order, so the first back edge it meets is
        // the one reported.
        {"back edge b->a met first",
         flow(list(kEntry, node("d", "condition", R"({"predicate_expr":"x"})"), a, b),
              list(edge("e", "d"), edge("d", "a", "then"), edge("d", "b", "else"), edge("a", "b"), edge("b", "a"))),
         "cycle detected at node a"},
        {"same graph, else edge listed first",
         flow(list(kEntry, node("d", "condition", R"({"predicate_expr":"x"})"), a, b),
              list(edge("e", "d"), edge("d", "b", "else"), edge("d", "a", "then"), edge("a", "b"), edge("b", "a"))),
         "cycle detected at node b"},
        {"finished node reached again is no cycle",
         flow(list(kEntry, node("d", "condition", R"({"predicate_expr":"x"})"), a, b),
              list(edge("e", "d"), edge("d", "a", "then"), edge("d", "b", "else"), edge("a", "b"))),
         ""},
        {"cycle before session rule",
         flow(list(kEntry, action("s1", "set_cookie", R"({"session":true})"), action("s2", "set_cookie", R"({"session":true})")),
              list(edge("e", "s1"), edge("s1", "s2"), edge("s2", "s1"))),
         "cycle detected at node s1"},
    });
}

// Calls detectCycle directly, so no out-edge or node rule can report first. In the walk e, a, b,
// c, the edge c to b points back to b.
TEST(ValidateFlow, DetectCycleReportsTheDeepestBackEdgeTarget) {
    // e -> a -> b -> c -> b: the walk is on e, a, b, c when it meets b again.
    auto doc = parseFlowDoc(flow(list(kEntry, node("a", "terminal"), node("b", "terminal"), node("c", "terminal")),
                                 list(edge("e", "a"), edge("a", "b"), edge("b", "c"), edge("c", "b"))));
    ASSERT_TRUE(doc);
    // A failing status carries the message of the first back edge found.
    auto st = detectCycle(*doc);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "cycle detected at node b");
    // Without an entry there is nothing to walk.
    doc->nodes[0].type = "terminal";
    EXPECT_TRUE(detectCycle(*doc));
}

// Builds the FlowDoc in memory, skipping parseFlowDoc, as a chain n0 to n99999 that the walk must
// follow end to end.
TEST(ValidateFlow, LongChainsAreWalkedWithoutDeepRecursion) {
    FlowDoc doc;
    doc.version = 2;
    const int n = 100000;
    // Nodes are {id, type, data} and edges are {from, to, branch}, with an empty branch as in the
    // edge helper.
    doc.nodes.reserve(n);
    doc.nodes.push_back({"n0", "entry", {}});
    for (int i = 1; i < n; ++i) {
        doc.nodes.push_back({"n" + std::to_string(i), "terminal", {}});
        doc.edges.push_back({"n" + std::to_string(i - 1), "n" + std::to_string(i), ""});
    }
    // The bare chain is valid. A single entry feeds terminals that each have one unbranched edge,
    // and the chain has no cycle.
    EXPECT_TRUE(validateFlow(doc));
    // The edge n99999 to n1 closes a loop 99999 nodes deep, and n1 is the node reached again.
    doc.edges.push_back({"n" + std::to_string(n - 1), "n1", ""});
    auto st = validateFlow(doc);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "cycle detected at node n1");
}

// Session counts only when the exact key session holds the JSON boolean true. The second such node
// is the one named. upload_file needs a respond_json, render, redirect or set_cookie node anywhere
// in the flow, even an unreachable one. These documents have no edges, which the cases show is
// allowed.
TEST(ValidateFlow, SessionCookieAndUploadRules) {
    const std::string s1 = action("s1", "set_cookie", R"({"session":true})");
    const std::string s2 = action("s2", "set_cookie", R"({"session":true})");
    // The string "true" rather than the boolean, so it does not count as a session cookie.
    const std::string quoted = action("s2", "set_cookie", R"({"session":"true"})");
    // An upload node whose field and result_key satisfy its own config check, so only the
    // flow-level upload rule can fail.
    const std::string up = action("u", "upload_file", R"({"field":"f","result_key":"r"})");
    runValidatorCases({
        {"two session cookies", flow(list(kEntry, s1, action("x", "send_email"), s2)),
         "node s2: at most one set_cookie with session:true per flow"},
        {"true and the text true", flow(list(kEntry, s1, quoted)), ""},
        {"session key matched exactly", flow(list(kEntry, s1, action("s2", "set_cookie", R"({"Session":true})"))), ""},
        {"session false", flow(list(kEntry, s1, action("s2", "set_cookie", R"({"session":false})"))), ""},
        {"upload with only send_email", flow(list(kEntry, up, action("m", "send_email"))),
         "upload_file requires a synchronous flow: add a respond_json, render, redirect or set_cookie node "
         "(staged files only live for the request)"},
        {"upload with an unreachable redirect", flow(list(kEntry, up, action("r", "redirect")), edge("e", "u")), ""},
        {"upload with render", flow(list(kEntry, up, action("r", "render"))), ""},
        {"upload with set_cookie", flow(list(kEntry, up, action("r", "set_cookie"))), ""},
        {"upload with respond_json", flow(list(kEntry, up, action("r", "respond_json"))), ""},
        {"session rule before upload rule", flow(list(kEntry, up, s1, s2)),
         "node s2: at most one set_cookie with session:true per flow"},
    });
}

}  // namespace
}  // namespace zarnik::formactions
