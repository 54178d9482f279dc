#include "cli/gql.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "cli/output.h"

namespace zarnik::cli {

namespace json = base::json;

Result<std::string> encodeGraphQLRequest(std::string_view query,
                                         const std::optional<json::Value>& variables,
                                         std::span<const RawVariable> rawVariables) {
    json::Value req = json::Value::object();
    req["query"] = std::string(query);
    req["variables"] = variables ? json::sortKeys(*variables) : json::Value(nullptr);
    // A request never goes out with a byte changed: text that is not UTF-8 is refused.
    auto body = json::encodeStrict(req, -1);
    if (!body) return std::unexpected(wrap("encode request", body.error()));
    if (rawVariables.empty()) return body;

    // The variables object is written again with the raw members spliced in by key. The
    // members are views of their encoding and of the raw texts, and the body is sized once:
    // a raw variable of megabytes (a batch of rows) is copied only into the body itself.
    std::string encoded;
    std::vector<std::pair<std::string, std::string_view>> members;
    if (variables && !variables->is_null()) {
        auto text = json::encodeStrict(req["variables"], -1);
        if (!text) return std::unexpected(wrap("encode request", text.error()));
        encoded = std::move(*text);
        auto parts = json::objectMembers(encoded);
        if (!parts) return std::unexpected(wrap("encode request", parts.error()));
        for (const json::RawMember& m : *parts) members.emplace_back(m.key, m.value);
    }
    for (const RawVariable& r : rawVariables) {
        if (!json::valid(r.json)) return failure("encode request: variable " + r.name + " is not one JSON value");
        // Passed on as written, so its bytes are checked here: the platform would replace a bad one.
        for (std::size_t i = 0; i < r.json.size();) {
            const base::utf8::Decoded d = base::utf8::decode(r.json, i);
            if (!d.valid)
                return failure(fmt::format("encode request: variable {} is not valid UTF-8 (byte offset {})", r.name, i));
            i += d.len;
        }
        members.emplace_back(r.name, r.json);
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::string head = "{\"query\":" + json::encode(req["query"]) + ",\"variables\":{";
    std::vector<std::string> keys;
    keys.reserve(members.size());
    std::size_t size = head.size() + 2;
    for (const auto& [name, value] : members) {
        keys.push_back(json::encode(json::Value(name)));
        size += keys.back().size() + 1 + value.size() + 1;
    }
    std::string out;
    out.reserve(size);
    out += head;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out += ',';
        out += keys[i];
        out += ':';
        out += members[i].second;
    }
    out += "}}";
    return out;
}

base::http::Request graphQLRequest(const std::string& endpoint, const std::string& apiKey,
                                   std::string body) {
    base::http::Request r;
    r.method = "POST";
    r.url = endpoint;
    r.headers = {{"Content-Type", "application/json"}, {"X-API-Key", apiKey}};
    r.body = std::move(body);
    r.redirects = base::http::Redirects::WithinOrigin;
    r.acceptGzip = true;
    return r;
}

std::string httpStatusText(const base::http::Response& response, std::string_view text) {
    std::string out = fmt::format("HTTP {}: {}", response.status, text);
    if (response.redirects > 0)
        out += fmt::format(" (from {} after a redirect)", base::http::redactUrl(response.finalUrl));
    return out;
}

namespace {

Result<std::vector<GqlErrorItem>> readReplyErrors(const json::Value& errs) {
    std::vector<GqlErrorItem> out;
    if (errs.is_null()) return out;
    if (!errs.is_array()) return failure("errors: not a list");
    for (const auto& e : errs) {
        if (e.is_null()) {
            out.push_back({});
            continue;
        }
        if (!e.is_object()) return failure("errors: an element is not an object");
        GqlErrorItem item;
        if (const json::Value* m = json::member(e, "message"); m && !m->is_null()) {
            if (!m->is_string()) return failure("errors: message is not a string");
            item.message = m->get<std::string>();
        }
        if (const json::Value* p = json::member(e, "path"); p && !p->is_null()) {
            if (!p->is_array()) return failure("errors: path is not a list");
            item.path = *p;
        }
        if (const json::Value* x = json::member(e, "extensions"); x && !x->is_null()) {
            if (!x->is_object()) return failure("errors: extensions is not an object");
            item.extensions = *x;
        }
        out.push_back(std::move(item));
    }
    return out;
}

Error replyDecodeFailure(const Error& cause) { return wrap("decode response", cause); }

Error replyErrorsFailure(const std::vector<GqlErrorItem>& errors) {
    return Error("GraphQL error: " + formatGQLErrors(errors));
}

}  // namespace

Result<GraphQLReplyView> parseGraphQLReplyView(std::string_view body) {
    // The reply is checked and split as raw text, in one walk that lists its members: only
    // its errors become values, so a large data member is never held as a value tree.
    const std::string_view kind = json::rawKind(body);
    if (kind != "object") {
        if (auto ok = json::check(body); !ok) return std::unexpected(ok.error());
        if (kind == "null") return GraphQLReplyView{};
        return failure("cannot decode " + std::string(kind == "array" ? "array" : kind == "string" ? "string"
                                                       : kind == "boolean"                  ? "bool"
                                                                                            : "number") +
                    " into the reply object");
    }
    auto members = json::objectMembers(body);
    if (!members) return std::unexpected(members.error());
    std::optional<std::string_view> errorsSpan, dataSpan;
    for (const json::RawMember& m : *members) {
        if (json::keyMatches(m.key, "errors")) errorsSpan = m.value;
        if (json::keyMatches(m.key, "data")) dataSpan = m.value;
    }
    GraphQLReplyView reply;
    if (errorsSpan) {
        auto errs = json::parse(*errorsSpan);
        if (!errs) return std::unexpected(errs.error());
        auto items = readReplyErrors(*errs);
        if (!items) return std::unexpected(items.error());
        reply.errors = std::move(*items);
    }
    if (dataSpan && *dataSpan != "null") reply.data = *dataSpan;
    return reply;
}

Result<GraphQLReply> parseGraphQLReply(std::string_view body) {
    auto view = parseGraphQLReplyView(body);
    if (!view) return std::unexpected(view.error());
    return GraphQLReply{std::move(view->errors), std::string(view->data)};
}

Result<std::string> decodeGraphQLReplyBody(std::string body) {
    auto reply = parseGraphQLReplyView(body);
    if (!reply) return std::unexpected(replyDecodeFailure(reply.error()));
    if (!reply->errors.empty()) return std::unexpected(replyErrorsFailure(reply->errors));
    if (reply->data.empty()) return std::string();
    // The data is cut out of the body where it stands: a large reply is not copied.
    const std::size_t start = static_cast<std::size_t>(reply->data.data() - body.data());
    const std::size_t size = reply->data.size();
    body.erase(start + size);
    body.erase(0, start);
    return body;
}

Result<std::string> decodeGraphQLReply(std::string_view body) {
    auto reply = parseGraphQLReplyView(body);
    if (!reply) return std::unexpected(replyDecodeFailure(reply.error()));
    if (!reply->errors.empty()) return std::unexpected(replyErrorsFailure(reply->errors));
    return std::string(reply->data);
}

Result<const json::Value*> graphQLReplyData(const json::Value& reply) {
    const json::Value* errs = nullptr;
    const json::Value* data = nullptr;
    for (const auto& [key, value] : reply.items()) {
        if (json::keyMatches(key, "errors")) errs = &value;
        if (json::keyMatches(key, "data")) data = &value;
    }
    if (errs) {
        auto items = readReplyErrors(*errs);
        if (!items) return std::unexpected(replyDecodeFailure(items.error()));
        if (!items->empty()) return std::unexpected(replyErrorsFailure(*items));
    }
    return data && !data->is_null() ? data : nullptr;
}

std::string replyMediaType(const base::http::Response& reply) {
    const std::string contentType = reply.header("Content-Type").value_or("");
    return std::string(base::unicode::trimSpace(std::string_view(contentType).substr(0, contentType.find(';'))));
}

Error explainUndecodedReply(const base::http::Response& reply, Error failure) {
    constexpr std::string_view kDecode = "decode response: ";
    if (!failure.message.starts_with(kDecode)) return failure;
    const std::string type = replyMediaType(reply);
    if (!base::unicode::equalFold(type, "text/html") && !base::unicode::equalFold(type, "application/xhtml+xml"))
        return failure;
    return Error(fmt::format("{}the reply is an HTML page ({}), not the GraphQL endpoint's JSON: --url takes …/cms/graphql",
                             kDecode, type));
}

std::string errBodyText(std::string_view body, std::string_view apiKey) {
    const SecretMask mask(apiKey);
    const std::string raw(base::unicode::trimSpace(body));
    auto v = json::parse(body);
    if (!v || !v->is_object()) return displayCut(raw, 2000, mask);
    auto nonEmptyText = [&](std::string_view name) -> std::optional<std::string> {
        const json::Value* m = json::member(*v, name);
        if (m && m->is_string() && !m->get<std::string>().empty()) return m->get<std::string>();
        return std::nullopt;
    };
    std::vector<std::string> parts;
    if (auto e = nonEmptyText("error")) parts.push_back(*e);
    else if (auto m = nonEmptyText("message")) parts.push_back(*m);
    if (const json::Value* d = json::member(*v, "detail"); d && d->is_string()) {
        std::string detail = d->get<std::string>();
        if (!base::unicode::trimSpace(detail).empty()) parts.push_back(detail);
    }
    if (const json::Value* details = json::member(*v, "details")) {
        auto text = json::encodeChecked(json::sortKeys(*details), -1);
        parts.push_back(text ? *text : "null");
    }
    if (parts.empty()) return displayCut(raw, 2000, mask);
    return displayCut(fmt::format("{}", fmt::join(parts, " \u2014 ")), 2000, mask);
}

std::string formatGQLErrors(const std::vector<GqlErrorItem>& errors) {
    std::string out;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (i) out += "; ";
        const GqlErrorItem& e = errors[i];
        out += e.message;
        if (!e.extensions || !e.extensions->is_object()) continue;
        json::Value sorted = json::sortKeys(*e.extensions);
        for (const auto& [name, value] : sorted.items()) {
            std::string text;
            if (value.is_string()) {
                text = value.get<std::string>();
            } else {
                auto enc = json::encodeChecked(value, -1);
                text = enc ? *enc : "";
            }
            if (base::unicode::trimSpace(text).empty() || text == "null") continue;
            if (name == "detail")
                out += " \u2014 " + text;
            else
                out += " \u2014 " + name + ": " + text;
        }
    }
    return out;
}

json::Value gqlErrorJSON(const GqlErrorItem& e) {
    json::Value v = json::Value::object();
    v["message"] = e.message;
    if (e.path && e.path->is_array() && !e.path->empty()) v["path"] = *e.path;
    if (e.extensions && e.extensions->is_object() && !e.extensions->empty())
        v["extensions"] = json::sortKeys(*e.extensions);
    return v;
}

}  // namespace zarnik::cli
