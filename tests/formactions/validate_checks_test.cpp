#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "formactions/validate_checks.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "formactions/expr_eval.h"
#include "liquidguard/guard.h"
#include "support/json_text.h"

namespace zarnik::formactions {
namespace {

using base::json::Value;

// One finding as "key: message", or "key=name" for a secret reference, to compare whole
// lists at once.
std::vector<std::string> issues(const std::vector<CheckIssue>& list) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i.key + ": " + i.err.substr(0, i.err.find(' ', 20)));
    return out;
}
std::vector<std::string> refs(const std::vector<SecretRef>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.key + "=" + r.name);
    return out;
}
std::vector<std::string> sources(const std::vector<ExprSource>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.key + "=" + s.src);
    return out;
}

ValidateReport walk(std::string_view actionType, std::string_view config) {
    ValidateReport report;
    auto engine = liquidguard::newCheckEngine();
    walkConfig(engine, "n1", actionType, *base::json::parse(config), "", report);
    return report;
}

TEST(WalkConfig, KeysByKindAndPlace) {
    struct Case {
        std::string action, config;
        int leaves = 0;
        int queries = 0;
        std::vector<std::string> errs, exprs, secrets;
    };
    const std::string smtpMsg = std::string(kSmtpLiteralMessage).substr(0, std::string(kSmtpLiteralMessage).find(' ', 20));
    const Case cases[] = {
        // The three expression keys on any action, also a graphql node's variables_expr.
        {"graphql", R"({"variables_expr":"{first: 3}","query":"query Q { a }"})", 0, 1, {}, {"variables_expr={first: 3}"}, {}},
        {"compute", R"({"expr":"secret://k","body_expr":"1 + 1","variables_expr":""})", 0, 0, {},
         {"body_expr=1 + 1", "expr=secret://k"}, {"expr=k"}},
        // Not at the top: an expression key is a Liquid leaf.
        {"compute", R"({"deep":{"expr":"{{ x }}"},"expr":42})", 1, 0, {}, {}, {}},
        // query is a GraphQL document on graphql nodes only.
        {"http_post", R"({"query":"{{ q }}"})", 1, 0, {}, {}, {}},
        // Mail-server fields: either markup opener is refused, a plain text passes uncounted.
        {"send_email", R"({"smtp":{"host":"{{ h }}","user":"{% if x %}u{% endif %}","port":25,"from":"a{b}%c"}})", 0, 0,
         {"smtp.host: " + smtpMsg, "smtp.user: " + smtpMsg}, {}, {}},
        {"send_email", R"({"smtp":{"password":"secret://smtp_pass","nested":{"x":"{{ y }}"}}})", 0, 0, {}, {},
         {"smtp.password=smtp_pass"}},
        // smtp of another action is an ordinary object.
        {"http_post", R"({"smtp":{"host":"{{ h }}"}})", 1, 0, {}, {}, {}},
        // Lists: objects walked, strings are leaves, other kinds skipped.
        {"http_post", R"({"items":[{"name":"{{ 1 + }}"},"secret://s",3,null,["x"]]})", 2, 0,
         {"items[0].name: Liquid error: syntax"}, {}, {"items[1]=s"}},
        {"render", R"({"inject_head":"{% if %}","inject_body":"{{","t":"x"})", 1, 0, {}, {}, {}},
        // Keys in byte order: upper case before lower case, whatever the document order.
        {"http_post", R"({"b":"secret://b","a":"secret://a","B":"secret://B"})", 3, 0, {}, {}, {"B=B", "a=a", "b=b"}},
    };
    for (const auto& c : cases) {
        ValidateReport r = walk(c.action, c.config);
        EXPECT_EQ(r.leavesChecked, c.leaves) << c.config;
        EXPECT_EQ(r.queryChecked, c.queries) << c.config;
        EXPECT_EQ(issues(r.liquidErrs), c.errs) << c.config;
        EXPECT_EQ(sources(r.exprSources), c.exprs) << c.config;
        EXPECT_EQ(refs(r.secretRefs), c.secrets) << c.config;
    }
}

TEST(WalkConfig, WideObjectsKeepEveryKeyInByteOrder) {
    // Written in descending order; walked in ascending byte order, each key once.
    std::string config = "{";
    for (int i = 4999; i >= 0; --i) config += fmt::format("{}\"k{:04}\":\"secret://s{}\"", i == 4999 ? "" : ",", i, i);
    config += "}";
    ValidateReport r = walk("http_post", config);
    ASSERT_EQ(r.secretRefs.size(), 5000u);
    EXPECT_EQ(r.leavesChecked, 5000);
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(r.secretRefs[i].key, fmt::format("k{:04}", i));
        EXPECT_EQ(r.secretRefs[i].name, fmt::format("s{}", i));
    }
}

// A reference names a secret of letters, digits, '_' and '-' (any length): every byte is
// tried inside the name.
TEST(SecretRefName, NameClassByteByByte) {
    auto nameByte = [](int b) {
        return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '-';
    };
    for (int b = 0; b < 256; ++b) {
        const std::string name = std::string("a") + static_cast<char>(b) + "z";
        EXPECT_EQ(secretRefName("secret://" + name), nameByte(b) ? name : "") << b;
    }
    EXPECT_EQ(secretRefName("secret://" + std::string(129, 'n')), std::string(129, 'n'));
    EXPECT_EQ(secretRefName("secret://"), "");
}

TEST(ConditionSecretName, WholeReferenceOrKeyedDigestSpec) {
    struct Case {
        std::string value, want;
    };
    const Case cases[] = {
        {"secret://webhook_key", "webhook_key"},
        {"hmac-sha256|secret://webhook_key|X-Signature", "webhook_key"},
        {"hmac-md5|secret://a|x", "a"},
        {"hmac-sha1|secret://a|x", "a"},
        {"hmac-sha512|secret://k|", "k"},
        {"hmac-sha384|secret://k|x", ""},
        {"HMAC-SHA256|secret://k|x", ""},
        {"sha256|secret://webhook_key|X", ""},
        {"hmac-sha256|secret://webhook_key", ""},  // needs a second bar
        {"hmac-sha256|literal|X", ""},
        {"secret://a b", ""},
        {"x secret://a", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(conditionSecretName(c.value), c.want) << c.value;
}

// A document with expressions of both kinds, some failing: the report's outcomes are those
// of compiling each source on its own.
TEST(ValidateFlowBytes, ExpressionOutcomesMatchOneCompilePerSource) {
    const std::vector<std::pair<std::string, std::string>> nodes = {
        {"predicate_expr", "bcrypt_matches(form.pw, member.hash)"},
        {"expr", "bcrypt_matches(form.pw, 'x')"},
        {"predicate_expr", "session.user"},
        {"body_expr", "sha256_hex(form.a) + secret('b') + secret('a')"},
        {"predicate_expr", "now() > 1"},
        {"expr", "1 +"},
    };
    // Each condition node needs its one then edge; pointing it back at the entry, which
    // has no way out, keeps the graph free of cycles.
    std::string nodeList = R"({"id":"s","type":"entry"})";
    std::string edgeList;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& [key, src] = nodes[i];
        const std::string text = *base::json::encodeChecked(Value(src));
        if (key == "predicate_expr") {
            nodeList += fmt::format(R"(,{{"id":"n{}","type":"condition","data":{{"predicate_expr":{}}}}})", i, text);
            edgeList += fmt::format(R"({}{{"from":"n{}","to":"s","branch":"then"}})", edgeList.empty() ? "" : ",", i);
        } else {
            nodeList += fmt::format(
                R"(,{{"id":"n{}","type":"action","data":{{"action_type":"respond_json","config":{{"{}":{}}}}}}})", i, key,
                text);
        }
    }
    const std::string doc = fmt::format(R"({{"version":2,"nodes":[{}],"edges":[{}]}})", nodeList, edgeList);

    auto report = validateFlowBytes(doc, "doc");
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->exprChecked, 6);
    std::vector<std::string> want;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& [key, src] = nodes[i];
        Status ok = key == "predicate_expr" ? checkPredicateExpr(src) : checkExprSource(src);
        if (!ok) want.push_back(fmt::format("n{} {}: {}", i, key, ok.error().message));
    }
    std::vector<std::string> got;
    for (const auto& e : report->exprErrs) got.push_back(fmt::format("{} {}: {}", e.nodeId, e.key, e.err));
    EXPECT_EQ(got, want);
    EXPECT_EQ(want.size(), 3u);
    EXPECT_EQ(refs(report->secretRefs), (std::vector<std::string>{"body_expr=a", "body_expr=b"}));
}

}  // namespace
}  // namespace zarnik::formactions
