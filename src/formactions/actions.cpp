/*
 * Checks the data of each flow node against the rules of its type, returning the first broken rule
 * as a failed Status. validateNodeData dispatches on the node type: action nodes go through
 * checkAction, which checks the action name and the inject keys before a per-action checker;
 * condition nodes go through checkCondition. Three public readers (httpRequestMethod,
 * graphqlCacheTTL, renderInjectValue) both validate a setting and return its normalized value. The
 * checks share only the configValue lookup, which treats a non-object config as having no keys.
 */
#include "formactions/actions.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json_value.h"
#include "base/text_format.h"
#include "base/unicode.h"

namespace zarnik::formactions {
namespace {

using base::json::Value;

// Config keys are the keys of a map: matched exactly, unlike record members.
const Value* configValue(const Value& config, std::string_view key) {
    // A non-object config reads as having no keys at all, so required keys then fail and optional
    // keys pass.
    if (!config.is_object()) return nullptr;
    auto it = config.find(key);
    return it == config.end() ? nullptr : &*it;
}

bool isNonEmptyString(const Value* v) { return v && v->is_string() && !v->str().empty(); }

// Unlike isNonEmptyString, whitespace alone fails here: "  " passes isNonEmptyString but not this
// check.
bool isNonBlankString(const Value* v) {
    return v && v->is_string() && !base::unicode::trimSpace(v->str()).empty();
}

// The name of a config value's type, for the messages that print it.
std::string_view typeName(const Value& v) {
    // Every kind not listed falls to "number".
    switch (v.kind()) {
        case Value::Kind::String: return "string";
        case Value::Kind::Boolean: return "bool";
        case Value::Kind::Array: return "array";
        case Value::Kind::Object: return "object";
        case Value::Kind::Null: return "null";
        default: return "number";
    }
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view s) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

// The expression is only required to be non-blank here; nothing in this function compiles it.
Status checkCompute(const Value& config) {
    if (!isNonBlankString(configValue(config, "expr")))
        return failure("compute node requires config.expr (a flow expression)");
    if (!isNonEmptyString(configValue(config, "result_key"))) return failure("compute node requires config.result_key");
    return {};
}

Status checkHttpRequest(const Value& config) {
    auto method = httpRequestMethod(config);
    if (!method) return std::unexpected(method.error());
    // Only GET restricts the config; POST, PUT and DELETE accept any body keys.
    if (*method != "GET") return {};
    for (std::string_view key : {"body", "body_expr", "body_template", "secret_params"}) {
        const Value* v = configValue(config, key);
        // A key set to null counts as absent, so {"method":"get","body":null} passes, while any
        // non-null body fails.
        if (v && !v->is_null())
            return failure(fmt::format(
                "http_request: method {} must not carry a body (body/body_expr/body_template/secret_params)", *method));
    }
    return {};
}

Status checkUploadFile(const Value& config) {
    if (!isNonBlankString(configValue(config, "field")))
        return failure("upload_file requires config.field (the form field holding the pending token)");
    if (!isNonEmptyString(configValue(config, "result_key"))) return failure("upload_file requires config.result_key");
    if (const Value* p = configValue(config, "private"); p && !p->is_boolean())
        return failure("upload_file: config.private must be a boolean");
    if (const Value* idx = configValue(config, "index")) {
        // The platform reads config numbers through a double.
        const auto n = base::json::asDouble(*idx);
        // Examples: 3 and 3.0 pass; 1.5, -1 and 1e19 fail; a value asDouble cannot read fails too.
        bool ok = n.has_value();
        if (ok) {
            double d = *n;
            // The range is checked before converting: casting a double outside int64 is
            // undefined. 2^63 itself is out of range; every double below it converts.
            ok = d >= 0 && d < 9223372036854775808.0 && static_cast<double>(static_cast<std::int64_t>(d)) == d;
        }
        if (!ok) return failure("upload_file: config.index must be a non-negative integer");
    }
    return {};
}

Status checkMediaLink(const Value& config) {
    if (!isNonBlankString(configValue(config, "media")))
        return failure("media_link requires config.media (the media id template)");
    if (!isNonEmptyString(configValue(config, "result_key"))) return failure("media_link requires config.result_key");
    for (std::string_view key : {"ttl_days", "ttl_seconds"}) {
        const Value* v = configValue(config, key);
        // Each ttl key is optional, but when present it must read as a number above zero: 0, -1
        // and null all fail.
        const auto n = v ? base::json::asDouble(*v) : std::nullopt;
        if (v && !(n && *n > 0))
            return failure(fmt::format("media_link: config.{} must be a positive number", key));
    }
    return {};
}

// The order is fixed: the name first, then the two inject keys, then the action's own rules, so an
// unknown action never reaches the inject checks.
Status checkAction(const NodeData& data) {
    const std::string_view action = data.actionType;
    if (action.empty()) return failure("missing action_type");
    if (!isKnownActionType(action)) return failure(fmt::format("unknown action_type {}", base::quote(action)));
    for (std::string_view key : {"inject_head", "inject_body"}) {
        if (action == "render") {
            if (auto v = renderInjectValue(data.config, key); !v)
                return std::unexpected(wrap(fmt::format("config {}", key), v.error()));
        } else if (configValue(data.config, key)) {
            return failure(fmt::format("config {}: only allowed on render actions", key));
        }
    }
    if (action == "compute") return checkCompute(data.config);
    if (action == "http_request") return checkHttpRequest(data.config);
    // A graphql action is checked only for cache_ttl.
    if (action == "graphql") {
        if (auto ttl = graphqlCacheTTL(data.config); !ttl) return std::unexpected(wrap("graphql", ttl.error()));
        return {};
    }
    if (action == "upload_file") return checkUploadFile(data.config);
    if (action == "media_link") return checkMediaLink(data.config);
    // Known actions without a checker (send_email, redirect and the others) have no config rules
    // here.
    return {};
}

Status checkCondition(const NodeData& data) {
    // Without structured clauses a predicate_expr is required; its text is not compiled here. When
    // clauses are present, predicate_expr is not looked at.
    if (!data.predicate) {
        if (data.predicateExpr.empty())
            return failure("condition requires predicate (clauses) or predicate_expr (a boolean flow expression)");
        return {};
    }
    const Predicate& p = *data.predicate;
    // The combinator is compared exactly, so "AND" fails. An empty clause list passes.
    if (std::string_view(p.combinator) != "and" && std::string_view(p.combinator) != "or")
        return failure(fmt::format("predicate combinator must be 'and' or 'or' (got {})", base::quote(p.combinator)));
    for (std::size_t i = 0; i < p.clauses.size(); ++i) {
        const Clause& c = p.clauses[i];
        // Clauses are numbered from 0 in the message, e.g. "clause[0] missing field".
        if (c.field.empty()) return failure(fmt::format("clause[{}] missing field", i));
        if (!contains(conditionOperators, c.op))
            return failure(fmt::format("clause[{}] unknown operator {}", i, base::quote(c.op)));
    }
    return {};
}

}  // namespace

bool isKnownActionType(std::string_view name) { return contains(knownActionTypes, name); }

Status validateNodeData(std::string_view /*id*/, std::string_view type, const NodeData& data) {
    // Entry and terminal nodes carry no rules; any type besides the four named ones fails.
    if (type == "entry" || type == "terminal") return {};
    if (type == "action") return checkAction(data);
    if (type == "condition") return checkCondition(data);
    return failure(fmt::format("unknown node type {}", base::quote(type)));
}

Result<std::string> httpRequestMethod(const Value& config) {
    const Value* v = configValue(config, "method");
    // Absent, null and blank methods all default to POST.
    if (!v || v->is_null()) return "POST";
    if (!v->is_string()) return failure("http_request.method: must be a string (GET, POST, PUT, DELETE)");
    const std::string& raw = v->str();
    // Trimmed and upper-cased, so " put " yields "PUT"; the error message quotes the raw text.
    std::string m = base::unicode::toUpper(base::unicode::trimSpace(raw));
    if (m.empty()) return "POST";
    if (m == "GET" || m == "POST" || m == "PUT" || m == "DELETE") return m;
    return failure(fmt::format("http_request.method: unsupported method {} (GET, POST, PUT, DELETE)", base::quote(raw)));
}

Result<std::int64_t> graphqlCacheTTL(const Value& config) {
    const Value* v = configValue(config, "cache_ttl");
    // Absent or null means no caching, 0.
    if (!v || v->is_null()) return 0;
    const auto n = base::json::asDouble(*v);
    if (!n) return failure(fmt::format("cache_ttl: must be a number of seconds, got {}", typeName(*v)));
    double d = *n;
    // -0.0 is not below zero, so it passes and converts to 0.
    if (d < 0) return failure(fmt::format("cache_ttl: must be non-negative, got {}", base::formatDouble(d)));
    if (d > static_cast<double>(kMaxCacheTTL))
        return failure(fmt::format("cache_ttl: {} exceeds the {}-second cap", base::formatDouble(d), kMaxCacheTTL));
    // Fractions are truncated: 3600.9 becomes 3600. 31536000 passes; 31536001 fails.
    return static_cast<std::int64_t>(d);  // within [0, one year]: the conversion is defined
}

Result<std::string> renderInjectValue(const Value& config, std::string_view key) {
    const Value* v = configValue(config, key);
    // An absent key yields "" rather than an error.
    if (!v) return std::string();
    if (!v->is_string()) return failure("must be a string");
    const std::string& s = v->str();
    // The size counts bytes: 16384 passes, 16385 fails.
    if (s.size() > kMaxInjectBytes) return failure(fmt::format("exceeds {} bytes (got {})", kMaxInjectBytes, s.size()));
    // Any occurrence counts, anywhere in the text.
    if (s.find("secret://") != std::string::npos)
        return failure("secret:// references are not allowed (secrets must never reach public HTML)");
    return s;
}

}  // namespace zarnik::formactions
