/*
 * Checks the validation of node data in flow documents. Each case wraps a data JSON text in a
 * one-node document, parses it with parseFlowDoc, and passes the node's data and a node type to
 * validateNodeData, expecting either success or an exact error message. The dataOf, actionData and
 * runCases helpers build the text and drive tables of Case rows. Other tests call graphqlCacheTTL,
 * httpRequestMethod and renderInjectValue directly on parsed config objects to check the values
 * they return.
 */
#include "base/json_reader.h"
#include "base/json_value.h"
#include "formactions/actions.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace zarnik::formactions {
namespace {

using base::json::Value;

// Wraps the text as the data of the only node, so "{}" becomes {"nodes":[{"data":{}}]}; doubled
// braces in the format string are literal braces. If parsing fails, the expectation records the
// error and an empty NodeData is returned, so the calling row still runs.
NodeData dataOf(std::string_view dataJSON) {
    auto doc = parseFlowDoc(fmt::format(R"({{"nodes":[{{"data":{}}}]}})", dataJSON));
    // gtest evaluates the streamed message only when the expectation fails, so doc.error() is read
    // only after a failed parse.
    EXPECT_TRUE(doc) << dataJSON << ": " << doc.error().message;
    // Index 0 always exists on success because the wrapper holds exactly one node.
    return doc ? doc->nodes[0].data : NodeData{};
}

// The config text is inserted as raw JSON, so it can be an object, null or any other value.
// actionType is placed between quotes without escaping, so the C++ text send\\temail becomes the
// JSON escape \t and parses to a tab.
std::string actionData(std::string_view actionType, std::string_view config) {
    return fmt::format(R"({{"action_type":"{}","config":{}}})", actionType, config);
}

// One table row holds the node type for validateNodeData, the node's data JSON, and the exact
// error message expected.
struct Case {
    std::string type;
    std::string data;  // the node's "data" as JSON
    std::string err;   // empty: passes
};

// Every row is validated under the node id "n". An error row that unexpectedly passes hits
// ASSERT_FALSE, which returns from runCases. The remaining rows are then skipped, and st.error()
// is never read on a success.
void runCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto st = validateNodeData("n", c.type, dataOf(c.data));
        if (c.err.empty()) {
            // The message is built only on failure, so st.error() is read only when validation
            // failed.
            EXPECT_TRUE(st) << c.type << " " << c.data << ": " << st.error().message;
        } else {
            ASSERT_FALSE(st) << c.type << " " << c.data;
            EXPECT_EQ(st.error().message, c.err) << c.type << " " << c.data;
        }
    }
}

const std::string k16384(16384, 'x');

// Entry and terminal nodes pass even with an unknown action_type, a non-render inject key and an
// odd combinator, so their data is not held to these rules. Node types match case-sensitively, so
// "Action" is refused like "start" and the empty string.
TEST(ValidateNodeData, NodeTypes) {
    runCases({
        {"entry", R"({"action_type":"bogus","config":{"inject_head":1},"predicate":{"combinator":"x"}})", ""},
        {"terminal", R"({"action_type":"Render","predicate":{}})", ""},
        {"start", "{}", "unknown node type \"start\""},
        {"", "{}", "unknown node type \"\""},
        {"Action", actionData("compute", "{}"), "unknown node type \"Action\""},
    });
}

TEST(ValidateNodeData, ActionNamesAndInjectKeys) {
    runCases({
        {"action", "{}", "missing action_type"},
        {"action", R"({"config":{"expr":"x"}})", "missing action_type"},
        {"action", actionData("Render", "{}"), "unknown action_type \"Render\""},
        {"action", actionData("send\\temail", "{}"), "unknown action_type \"send\\temail\""},
        {"action", actionData("condition", R"({"anything":[1]})"), ""},
        {"action", actionData("send_email", R"({"inject_head":null})"), "config inject_head: only allowed on render actions"},
        {"action", actionData("http_post", R"({"inject_body":"<b>"})"), "config inject_body: only allowed on render actions"},
        {"action", actionData("send_email", R"({"inject_body":1,"inject_head":1})"), "config inject_head: only allowed on render actions"},
        {"action", actionData("send_email", R"({"Inject_Head":1})"), ""},  // config keys match exactly
        {"action", actionData("render", "{}"), ""},
        {"action", actionData("render", fmt::format(R"({{"inject_body":"{}"}})", k16384)), ""},
        {"action", actionData("render", fmt::format(R"({{"inject_body":"{}y"}})", k16384)),
         "config inject_body: exceeds 16384 bytes (got 16385)"},
        {"action", actionData("render", fmt::format(R"({{"inject_head":"{}secret://k"}})", k16384)),
         "config inject_head: exceeds 16384 bytes (got 16394)"},
        {"action", actionData("render", R"({"inject_head":null})"), "config inject_head: must be a string"},
        {"action", actionData("render", R"({"inject_body":["<b>"]})"), "config inject_body: must be a string"},
        {"action", actionData("render", R"({"inject_head":"<link>","inject_body":"<script>{{ secret://key }}</script>"})"),
         "config inject_body: secret:// references are not allowed (secrets must never reach public HTML)"},
        {"action", actionData("render", R"({"inject_head":1,"inject_body":2})"), "config inject_head: must be a string"},
    });
}

// expr must be a string with some non-whitespace. Unicode spaces such as U+00A0 and U+3000 count
// as blank. result_key must be a non-empty string, though a single space passes. A null config is
// reported as a missing expr, so expr is checked first.
TEST(ValidateNodeData, ComputeRules) {
    runCases({
        {"action", actionData("compute", R"({"expr":"a + 1","result_key":"r"})"), ""},
        {"action", actionData("compute", R"({"expr":"x","result_key":" "})"), ""},
        {"action", actionData("compute", R"({"result_key":"r"})"), "compute node requires config.expr (a flow expression)"},
        {"action", actionData("compute", R"({"expr":"  \t\n","result_key":"r"})"), "compute node requires config.expr (a flow expression)"},
        {"action", actionData("compute", R"({"expr":"\u00a0\u3000","result_key":"r"})"), "compute node requires config.expr (a flow expression)"},
        {"action", actionData("compute", R"({"expr":1,"result_key":"r"})"), "compute node requires config.expr (a flow expression)"},
        {"action", actionData("compute", R"({"expr":"x"})"), "compute node requires config.result_key"},
        {"action", actionData("compute", R"({"expr":"x","result_key":""})"), "compute node requires config.result_key"},
        {"action", actionData("compute", R"({"expr":"x","result_key":7})"), "compute node requires config.result_key"},
        {"action", R"({"action_type":"compute","config":null})", "compute node requires config.expr (a flow expression)"},
    });
}

// The method is trimmed and upper-cased before the GET rule, so " Get " with an empty body fails.
// Any body, body_expr, body_template or secret_params key counts as a body unless its value is
// null. A null or blank method never triggers the body rule. Unsupported methods are echoed as
// written, with escapes, and non-string methods get their own message.
TEST(ValidateNodeData, HttpRequestRules) {
    // Every GET-with-body row expects this same message.
    const std::string bodyMsg = "http_request: method GET must not carry a body (body/body_expr/body_template/secret_params)";
    runCases({
        {"action", actionData("http_request", R"({"method":"get","body_template":"x"})"), bodyMsg},
        {"action", actionData("http_request", R"({"method":" Get ","body":""})"), bodyMsg},
        {"action", actionData("http_request", R"({"method":"GET","body_expr":0})"), bodyMsg},
        {"action", actionData("http_request", R"({"method":"GET","secret_params":{}})"), bodyMsg},
        {"action", actionData("http_request", R"({"method":"GET","body":null,"body_expr":null})"), ""},
        {"action", actionData("http_request", R"({"method":"GET","Body":"x"})"), ""},
        {"action", actionData("http_request", R"({"method":null,"body":"x"})"), ""},
        {"action", actionData("http_request", R"({"method":"   ","body":"x"})"), ""},
        {"action", actionData("http_request", R"({"method":"delete","body":"x"})"), ""},
        {"action", actionData("http_request", R"({"method":"PATCH"})"),
         "http_request.method: unsupported method \"PATCH\" (GET, POST, PUT, DELETE)"},
        {"action", actionData("http_request", R"({"method":" patch\t"})"),
         "http_request.method: unsupported method \" patch\\t\" (GET, POST, PUT, DELETE)"},
        {"action", actionData("http_request", R"({"method":5})"), "http_request.method: must be a string (GET, POST, PUT, DELETE)"},
        {"action", actionData("http_request", R"({"method":["GET"]})"), "http_request.method: must be a string (GET, POST, PUT, DELETE)"},
    });
}

// cache_ttl is accepted from 0 to 31536000 inclusive, and null counts as absent. Refused numbers
// are printed in shortest form with an exponent, for example 31536001 as 3.1536001e+07 and
// -0.00001 as -1e-05. -0 passes. Values that are not numbers report their JSON type name.
TEST(ValidateNodeData, GraphqlCacheTTL) {
    runCases({
        {"action", actionData("graphql", R"({"cache_ttl":31536000})"), ""},
        {"action", actionData("graphql", R"({"cache_ttl":0})"), ""},
        {"action", actionData("graphql", R"({"cache_ttl":null})"), ""},
        {"action", actionData("graphql", R"({"cache_ttl":31536001})"), "graphql: cache_ttl: 3.1536001e+07 exceeds the 31536000-second cap"},
        {"action", actionData("graphql", R"({"cache_ttl":31536000.5})"), "graphql: cache_ttl: 3.15360005e+07 exceeds the 31536000-second cap"},
        {"action", actionData("graphql", R"({"cache_ttl":-0})"), ""},
        {"action", actionData("graphql", R"({"cache_ttl":1e300})"), "graphql: cache_ttl: 1e+300 exceeds the 31536000-second cap"},
        {"action", actionData("graphql", R"({"cache_ttl":-1})"), "graphql: cache_ttl: must be non-negative, got -1"},
        {"action", actionData("graphql", R"({"cache_ttl":-0.00001})"), "graphql: cache_ttl: must be non-negative, got -1e-05"},
        {"action", actionData("graphql", R"({"cache_ttl":"60"})"), "graphql: cache_ttl: must be a number of seconds, got string"},
        {"action", actionData("graphql", R"({"cache_ttl":true})"), "graphql: cache_ttl: must be a number of seconds, got bool"},
        {"action", actionData("graphql", R"({"cache_ttl":{}})"), "graphql: cache_ttl: must be a number of seconds, got object"},
        {"action", actionData("graphql", R"({"cache_ttl":[60]})"), "graphql: cache_ttl: must be a number of seconds, got array"},
        // Numbers a double cannot hold as written are read as the platform reads them,
        // through a double: rounded, or zero below the smallest one.
        {"action", actionData("graphql", R"({"cache_ttl":123456789012345678901234567890})"),
         "graphql: cache_ttl: 1.2345678901234568e+29 exceeds the 31536000-second cap"},
        {"action", actionData("graphql", R"({"cache_ttl":1e-400})"), ""},
        {"action", actionData("graphql", R"({"cache_ttl":-1e-400})"), ""},
        {"action", actionData("graphql", R"({"cache_ttl":60.0000000000000000001})"), ""},
    });
    // graphqlCacheTTL truncates to whole seconds: 59.9 gives 59 and 1e3 gives 1000. A missing or
    // null key gives 0, and 1e-400 underflows to 0.
    struct Ttl { const char* config; std::int64_t want; };
    const Ttl ttls[] = {{"{}", 0}, {R"({"cache_ttl":null})", 0}, {R"({"cache_ttl":59.9})", 59},
                        {R"({"cache_ttl":31536000})", 31536000}, {R"({"cache_ttl":1e3})", 1000},
                        {R"({"cache_ttl":60.0000000000000000001})", 60}, {R"({"cache_ttl":1e-400})", 0}};
    for (const auto& t : ttls) {
        // The parse result is dereferenced unchecked, so every config in the table must be valid
        // JSON.
        auto r = graphqlCacheTTL(*base::json::parse(t.config));
        ASSERT_TRUE(r) << t.config;
        EXPECT_EQ(*r, t.want) << t.config;
    }
}

// field must be non-blank and result_key a non-empty string. The last row shows the check order:
// field, result_key, private, then index. index must be a whole, non-negative number that fits in
// int64 once read as a double, so 2.0 passes and 2.5 fails. When private is present it must be a
// bool, and null is refused.
TEST(ValidateNodeData, UploadFileRules) {
    const std::string ok = R"("field":"file","result_key":"r")";
    const std::string idxMsg = "upload_file: config.index must be a non-negative integer";
    // Splices extra members after the required field and result_key inside one object, so more
    // must be empty or start with a comma.
    auto cfg = [&](std::string_view more) { return actionData("upload_file", fmt::format("{{{}{}}}", ok, more)); };
    runCases({
        {"action", cfg(""), ""},
        {"action", cfg(R"(,"private":true,"index":2)"), ""},
        {"action", cfg(R"(,"index":0)"), ""},
        {"action", cfg(R"(,"index":2.0)"), ""},
        {"action", cfg(R"(,"index":9007199254740992)"), ""},
        {"action", cfg(R"(,"index":2.5)"), idxMsg},
        {"action", cfg(R"(,"index":-1)"), idxMsg},
        {"action", cfg(R"(,"index":"2")"), idxMsg},
        {"action", cfg(R"(,"index":null)"), idxMsg},
        {"action", cfg(R"(,"index":1e300)"), idxMsg},              // beyond int64: refused, never converted
        {"action", cfg(R"(,"index":9223372036854774784)"), ""},      // the largest double below 2^63
        {"action", cfg(R"(,"index":9223372036854775807)"), idxMsg},  // reads as 2^63, one past int64
        {"action", cfg(R"(,"index":1e-400)"), ""},                  // zero through a double
        {"action", cfg(R"(,"index":123456789012345678901234567890)"), idxMsg},
        {"action", cfg(R"(,"index":2.00000000000000000001)"), ""},
        {"action", cfg(R"(,"private":"yes")"), "upload_file: config.private must be a boolean"},
        {"action", cfg(R"(,"private":null)"), "upload_file: config.private must be a boolean"},
        {"action", actionData("upload_file", R"({"result_key":"r"})"), "upload_file requires config.field (the form field holding the pending token)"},
        {"action", actionData("upload_file", R"({"field":" ","result_key":"r"})"), "upload_file requires config.field (the form field holding the pending token)"},
        {"action", actionData("upload_file", R"({"field":"f"})"), "upload_file requires config.result_key"},
        {"action", actionData("upload_file", R"({"field":"f","result_key":"","private":1})"), "upload_file requires config.result_key"},
        {"action", actionData("upload_file", R"({"field":"f","result_key":"r","private":1,"index":-1})"),
         "upload_file: config.private must be a boolean"},
    });
}

// ttl_days and ttl_seconds must be numbers strictly above zero once read as a double. So 1e-400
// underflows to zero and fails, while 5e-324 passes, and null, strings, 0 and -0.0 fail. ttl_days
// is checked before ttl_seconds. media must be non-blank ("\n" fails), and result_key must be a
// string.
TEST(ValidateNodeData, MediaLinkRules) {
    // The doubled braces are a literal template in the media value; the test only needs a
    // non-blank string.
    const std::string ok = R"("media":"{{ form.id }}","result_key":"r")";
    auto cfg = [&](std::string_view more) { return actionData("media_link", fmt::format("{{{}{}}}", ok, more)); };
    runCases({
        {"action", cfg(""), ""},
        {"action", cfg(R"(,"ttl_days":1,"ttl_seconds":0.5)"), ""},
        {"action", cfg(R"(,"ttl_days":5e-324,"ttl_seconds":5e-324)"), ""},  // the smallest double above 0
        {"action", cfg(R"(,"ttl_days":0.1000000000000000055,"ttl_seconds":123456789012345678901234567890)"), ""},
        {"action", cfg(R"(,"ttl_days":1e-400)"), "media_link: config.ttl_days must be a positive number"},
        {"action", cfg(R"(,"ttl_days":-0.0)"), "media_link: config.ttl_days must be a positive number"},
        {"action", cfg(R"(,"ttl_days":0)"), "media_link: config.ttl_days must be a positive number"},
        {"action", cfg(R"(,"ttl_days":1,"ttl_seconds":0)"), "media_link: config.ttl_seconds must be a positive number"},
        {"action", cfg(R"(,"ttl_seconds":-5,"ttl_days":-1)"), "media_link: config.ttl_days must be a positive number"},
        {"action", cfg(R"(,"ttl_days":null)"), "media_link: config.ttl_days must be a positive number"},
        {"action", cfg(R"(,"ttl_seconds":"60")"), "media_link: config.ttl_seconds must be a positive number"},
        {"action", actionData("media_link", R"({"result_key":"r"})"), "media_link requires config.media (the media id template)"},
        {"action", actionData("media_link", R"({"media":"\n","result_key":"r"})"), "media_link requires config.media (the media id template)"},
        {"action", actionData("media_link", R"({"media":"m","result_key":false})"), "media_link requires config.result_key"},
    });
}

// A condition needs a predicate or a non-empty predicate_expr; a null predicate counts as absent.
// predicate_expr is not compiled here, so "  " and "(((" both pass. A present predicate needs the
// lower-case combinator and or or. Clauses are numbered from 0 and each needs a field and a
// case-sensitive known operator. The first bad clause is the one reported.
TEST(ValidateNodeData, ConditionRules) {
    const std::string missing = "condition requires predicate (clauses) or predicate_expr (a boolean flow expression)";
    runCases({
        {"condition", "{}", missing},
        {"condition", R"({"predicate":null,"predicate_expr":""})", missing},
        {"condition", R"({"predicate":null,"predicate_expr":"form.a == 1"})", ""},
        {"condition", R"({"predicate_expr":"  "})", ""},  // compiled later, not judged here
        {"condition", R"({"predicate":{}})", "predicate combinator must be 'and' or 'or' (got \"\")"},
        {"condition", R"({"predicate":{"combinator":"AND"}})", "predicate combinator must be 'and' or 'or' (got \"AND\")"},
        {"condition", R"({"predicate":{"combinator":"and"}})", ""},
        {"condition", R"({"predicate":{"combinator":"or","clauses":[{"operator":"eq"}]}})", "clause[0] missing field"},
        {"condition", R"({"predicate":{"combinator":"or","clauses":[{"field":"a","operator":"eq"},{"field":"b","operator":"=="}]}})",
         "clause[1] unknown operator \"==\""},
        {"condition", R"({"predicate":{"combinator":"or","clauses":[{"field":"a","operator":"EQ"}]}})", "clause[0] unknown operator \"EQ\""},
        {"condition", R"({"predicate":{"combinator":"or","clauses":[{"field":"a"}]}})", "clause[0] unknown operator \"\""},
        {"condition", R"({"predicate":{"combinator":"and","clauses":[{"field":"a","operator":"eq"}]},"predicate_expr":"((("})", ""},
    });
    // Every entry in conditionOperators must be accepted in a one-clause predicate, so operators
    // added to that set are covered without new rows.
    for (std::string_view op : conditionOperators) {
        auto data = fmt::format(R"({{"predicate":{{"combinator":"and","clauses":[{{"field":"a","operator":"{}","value":""}}]}}}})", op);
        EXPECT_TRUE(validateNodeData("n", "condition", dataOf(data))) << op;
    }
}

// Every known action type except the three skipped ones must accept a config holding only an
// unrelated key. Those three have required config fields, so this config would fail them.
TEST(ValidateNodeData, ActionsWithoutRulesPass) {
    for (std::string_view a : knownActionTypes) {
        if (a == "compute" || a == "upload_file" || a == "media_link") continue;
        EXPECT_TRUE(validateNodeData("n", "action", dataOf(actionData(a, R"({"x":1})")))) << a;
    }
}

// httpRequestMethod gives POST when method is missing, null or empty; otherwise it trims and
// upper-cases, so " put " gives PUT. renderInjectValue returns the string for a present key and an
// empty string for a missing one.
TEST(ActionHelpers, HttpRequestMethodAndRenderInjectValue) {
    struct M { const char* config; const char* want; };
    const M methods[] = {{"{}", "POST"}, {R"({"method":null})", "POST"}, {R"({"method":""})", "POST"},
                         {R"({"method":" put "})", "PUT"}, {R"({"method":"Delete"})", "DELETE"}, {R"({"method":"get"})", "GET"}};
    for (const auto& m : methods) {
        auto r = httpRequestMethod(*base::json::parse(m.config));
        ASSERT_TRUE(r) << m.config;
        EXPECT_EQ(*r, m.want) << m.config;
    }
    // The config is parsed once and reused for both the present-key and missing-key lookups.
    auto cfg = *base::json::parse(R"({"inject_head":"<meta name=x>"})");
    EXPECT_EQ(*renderInjectValue(cfg, "inject_head"), "<meta name=x>");
    EXPECT_EQ(*renderInjectValue(cfg, "inject_body"), "");
}

}  // namespace
}  // namespace zarnik::formactions
