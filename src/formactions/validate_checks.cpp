/*
 * Runs the offline checks of one flow document and gathers their findings into a ValidateReport.
 * validateFlowBytes decodes the text, and validateFlowDoc applies the graph rules before calling
 * checkFlowDoc. checkFlowDoc walks each action node's config and each condition node's predicate,
 * collecting Liquid and GraphQL errors, expression sources and secret references. Only after every
 * node is visited are the collected expressions compiled, through one ExprChecks that builds its
 * two environments lazily and shares them across the document. Running out of memory while
 * decoding or checking becomes an error result rather than an escaping exception.
 */
#include "formactions/validate_checks.h"

#include <re2/re2.h>

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/json_records.h"
#include "base/json_value.h"
#include "formactions/expr_eval.h"
#include "formactions/flow_doc.h"
#include "formactions/flow_validator.h"
#include "lang/graphql/graphql.h"
#include "lang/liquid/liquid.h"
#include "liquidguard/guard.h"

namespace zarnik::formactions {
namespace {

namespace json = base::json;

// Built on the first call and kept for the life of the program.
const re2::RE2& secretRefRe() {
    static const re2::RE2* re = new re2::RE2("^secret://([a-zA-Z0-9_-]+)$");
    return *re;
}

// Every string leaf counts toward leavesChecked. A whole-text secret reference is recorded and not
// handed to the Liquid engine; any other text has the engine's first syntax error, with its line,
// recorded under the leaf's key path.
void checkLeaf(const lang::liquid::Engine& engine, const std::string& id, const std::string& path,
               const std::string& text, ValidateReport& report) {
    report.leavesChecked++;
    if (std::string name = secretRefName(text); !name.empty()) {
        report.secretRefs.push_back({id, path, std::move(name)});
        return;
    }
    if (auto err = engine.check(text)) report.liquidErrs.push_back({id, path, err->line, std::move(err->message)});
}

// Returns the string only for a non-empty JSON string. An empty string, null, number or object
// under an expr or query key is skipped without an issue.
const std::string* nonEmptyText(const json::Value& v) {
    if (!v.is_string()) return nullptr;
    const std::string& s = v.str();
    return s.empty() ? nullptr : &s;
}

// The expression checks of one document share their two environments, built on first use:
// every check compiles against the same client environment (no context, no secrets), so
// one build per document gives what a fresh build per expression gives.
class ExprChecks {
public:
    // predicate_expr sources compile in the predicate environment; every other key compiles in the
    // plain one. Each environment is made on the first source that needs it, so a document with no
    // predicate expression never builds the predicate environment.
    Status check(const ExprSource& src) {
        if (std::string_view(src.key) == "predicate_expr") {
            if (!predicate_) predicate_ = exprPredicateCheckEnv();
            return checkExprIn(src.src, *predicate_);
        }
        if (!plain_) plain_ = exprCheckEnv();
        return checkExprIn(src.src, *plain_);
    }

private:
    std::optional<ExprEnvironment> plain_;
    std::optional<ExprEnvironment> predicate_;
};

}  // namespace

std::string secretRefName(std::string_view text) {
    // Only a text that begins with the scheme can match; most leaves are ruled out here.
    if (!text.starts_with("secret://")) return {};
    std::string name;
    if (re2::RE2::FullMatch(text, secretRefRe(), &name)) return name;
    return {};
}

std::string conditionSecretName(std::string_view value) {
    if (std::string name = secretRefName(value); !name.empty()) return name;
    std::size_t bar = value.find('|');
    if (bar == std::string_view::npos) return {};
    std::string_view digest = value.substr(0, bar);
    std::string_view rest = value.substr(bar + 1);
    if (std::find(kHmacDigestNames.begin(), kHmacDigestNames.end(), digest) == kHmacDigestNames.end()) return {};
    std::size_t second = rest.find('|');
    if (second == std::string_view::npos) return {};
    return secretRefName(rest.substr(0, second));
}

Status graphqlQueryParse(std::string_view text) {
    // The query is parsed as written, with no Liquid pass first; a parse error becomes the
    // failure's message.
    auto doc = lang::graphql::parse(text);
    if (!doc)
        return failure("invalid GraphQL syntax (query is static \u2014 Liquid was removed): " + doc.error().message);
    return {};
}

// Follows the config's nesting by recursion. Each level sorts its own members, so findings at each
// level come out in byte order of the keys whatever order the object keeps them in.
void walkConfig(const lang::liquid::Engine& engine, const std::string& id, std::string_view actionType,
                const json::Value& config, const std::string& path, ValidateReport& report) {
    // A non-object gives nothing; scalars are reached through the leaf branches of the enclosing
    // level.
    if (!config.is_object()) return;
    // The members themselves are sorted (by pointer), so each value is at hand without a
    // second lookup by key.
    using json::Member;
    std::vector<const Member*> members;
    members.reserve(config.size());
    for (const Member& m : config.items()) members.push_back(&m);
    // Keys compare as std::string, byte by byte, so "B" sorts before "a".
    std::sort(members.begin(), members.end(), [](const Member* a, const Member* b) { return a->first < b->first; });

    // The special keys below apply only at the top of the config. An expr nested under another key
    // is an ordinary leaf checked as Liquid.
    const bool top = path.empty();
    // Only the object at key path exactly smtp of a send_email node gets the literal rule. Its
    // direct string members are judged, and nested objects or arrays under it are skipped.
    const bool smtp = std::string_view(path) == "smtp" && actionType == "send_email";
    for (const Member* m : members) {
        const std::string& key = m->first;
        const std::string_view k = key;
        const json::Value& v = m->second;
        const std::string keyPath = json::memberPath(path, k);

        if (top) {
            // Expression keys are collected for later compiling and are kept out of the Liquid
            // check. A whole-text secret reference among them is also recorded, and it is still
            // compiled later.
            if (k == "expr" || k == "body_expr" || k == "variables_expr") {
                if (const std::string* text = nonEmptyText(v)) {
                    report.exprSources.push_back({id, key, *text});
                    if (std::string name = secretRefName(*text); !name.empty())
                        report.secretRefs.push_back({id, key, std::move(name)});
                }
                continue;
            }
            if (k == "query" && actionType == "graphql") {
                if (const std::string* text = nonEmptyText(v)) {
                    report.queryChecked++;
                    if (auto ok = graphqlQueryParse(*text); !ok) {
                        report.queryFailed++;
                        report.liquidErrs.push_back({id, "query", 0, ok.error().message});
                    }
                }
                continue;
            }
            // Render's inject_head and inject_body are skipped entirely: they are not counted as
            // leaves and not parsed as Liquid.
            if ((k == "inject_head" || k == "inject_body") && actionType == "render") continue;
        }

        if (smtp) {
            if (!v.is_string()) continue;
            const std::string& text = v.str();
            if (std::string name = secretRefName(text); !name.empty()) {
                report.secretRefs.push_back({id, keyPath, std::move(name)});
            } else if (text.find("{{") != std::string::npos || text.find("{%") != std::string::npos) {
                report.liquidErrs.push_back({id, keyPath, 0, std::string(kSmtpLiteralMessage)});
            }
            continue;
        }

        // Arrays are walked one level deep. Object elements recurse with an [i] path and string
        // elements are leaves; nested arrays, numbers, booleans and nulls are passed over.
        if (v.is_object()) {
            walkConfig(engine, id, actionType, v, keyPath, report);
        } else if (v.is_array()) {
            const auto& elements = v.elements();
            for (std::size_t i = 0; i < elements.size(); ++i) {
                const json::Value& e = elements[i];
                if (e.is_object())
                    walkConfig(engine, id, actionType, e, json::elementPath(keyPath, i), report);
                else if (e.is_string())
                    checkLeaf(engine, id, json::elementPath(keyPath, i), e.str(), report);
            }
        } else if (v.is_string()) {
            checkLeaf(engine, id, keyPath, v.str(), report);
        }
    }
}

namespace {

Result<ValidateReport> checkFlowDoc(const FlowDoc& doc, std::string_view label);

}  // namespace

// Memory that runs out while the document is decoded or checked ends that document's checks
// with an error, as a failed read does.
Result<ValidateReport> validateFlowBytes(std::string_view raw, std::string_view label) {
    // Starts as a failure only because Result needs a value before the try. The assignment
    // replaces it, or the catch returns.
    Result<FlowDoc> doc = failure("");
    try {
        doc = parseFlowDoc(raw);
    } catch (const std::bad_alloc&) {
        return failure("decode flow document: out of memory");
    }
    // The decoder's error is wrapped with "invalid flow JSON" as context.
    if (!doc) return std::unexpected(wrap("invalid flow JSON", doc.error()));
    return validateFlowDoc(*doc, label);
}

Result<ValidateReport> validateFlowDoc(FlowDoc& doc, std::string_view label) {
    // The graph rules come first, so a report is built only for a document the validator accepts.
    // A validator error is wrapped and returned with no Liquid or expression findings.
    Result<ValidateReport> report = failure("");
    try {
        if (auto ok = validateFlow(doc); !ok)
            report = std::unexpected(wrap("flow validator", ok.error()));
        else
            report = checkFlowDoc(doc, label);
    } catch (const std::bad_alloc&) {
        report = failure("check flow document: out of memory");
    }
    // Runs on every outcome (success, failure or out of memory) and replaces each node's config
    // with a default Value, releasing the configs. The caller must not read configs from doc
    // afterwards.
    for (auto& node : doc.nodes) node.data.config = json::Value();
    return report;
}

namespace {

// Works in two passes. The node loop only collects config issues, expression sources and secret
// references. The expressions are then compiled in the order collected, so exprErrs follow node
// order and, within an action, sorted top-level key order.
Result<ValidateReport> checkFlowDoc(const FlowDoc& doc, std::string_view label) {
    ValidateReport report;
    report.flowPath = std::string(label);
    report.nodes = static_cast<int>(doc.nodes.size());
    report.edges = static_cast<int>(doc.edges.size());
    // One check engine serves every leaf of the document.
    auto engine = liquidguard::newCheckEngine();

    for (const auto& node : doc.nodes) {
        const auto& data = node.data;
        const std::string_view type = node.type;
        // Configs are walked only for action nodes; an entry or condition node's config is never
        // looked at.
        if (type == "action" && !data.config.is_null()) {
            walkConfig(engine, node.id, data.actionType, data.config, "", report);
        }
        if (type == "condition") {
            if (!data.predicateExpr.empty()) {
                report.exprSources.push_back({node.id, "predicate_expr", data.predicateExpr});
                if (std::string name = secretRefName(data.predicateExpr); !name.empty())
                    report.secretRefs.push_back({node.id, "predicate_expr", std::move(name)});
            }
            if (data.predicate) {
                const auto& clauses = data.predicate->clauses;
                for (std::size_t i = 0; i < clauses.size(); ++i) {
                    // Clause values contribute only secret references; they are not checked as
                    // Liquid or as expressions. The key carries the clause position, as in
                    // predicate.clauses[1].value.
                    std::string name = conditionSecretName(clauses[i].value);
                    if (!name.empty())
                        report.secretRefs.push_back(
                            {node.id, fmt::format("predicate.clauses[{}].value", i), std::move(name)});
                }
            }
        }
    }

    ExprChecks checks;
    for (const auto& src : report.exprSources) {
        report.exprChecked++;
        if (Status ok = checks.check(src); !ok) report.exprErrs.push_back({src.nodeId, src.key, 0, ok.error().message});
        for (std::string& name : exprSecretNames(src.src)) report.secretRefs.push_back({src.nodeId, src.key, std::move(name)});
    }
    return report;
}

}  // namespace

}  // namespace zarnik::formactions
