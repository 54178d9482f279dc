/*
 * Builds GraphQL requests and reads their replies for the platform client, and words the failures
 * of both. A request body is encoded strictly from the query and key-sorted variables, with raw
 * variables spliced in as written, and graphQLRequest wraps it for HTTP. Replies are split as raw
 * text by parseGraphQLReplyView, which turns only the errors member into values; the decode
 * functions built on it turn a non-empty error list into one "GraphQL error: …" failure through
 * formatGQLErrors. A reply that is not the expected JSON is described instead: an HTML page by its
 * title or first heading and its size, a JSON error body by its error, message, detail and details
 * members, with proxy, retry and redirect notes added by httpStatusText.
 */
#include "cli/gql.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/html_entities.h"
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
    // Variables go out with sorted keys; absent variables are written as null.
    req["variables"] = variables ? json::sortKeys(*variables) : json::Value(nullptr);
    // A request never goes out with a byte changed: text that is not UTF-8 is refused.
    auto body = json::encodeStrict(req, -1);
    if (!body) return std::unexpected(wrap("encode request", body.error()));
    // Without raw variables the strict encoding is the whole body.
    if (rawVariables.empty()) return body;

    // The variables object is written again with the raw members spliced in by key. The
    // members are views of their encoding and of the raw texts, and the body is sized once:
    // a raw variable of megabytes (a batch of rows) is copied only into the body itself.
    std::string encoded;
    std::vector<std::pair<std::string, std::string_view>> members;
    // With raw variables but absent or null variables, the variables object holds the raw members
    // alone.
    if (variables && !variables->is_null()) {
        auto text = json::encodeStrict(req["variables"], -1);
        if (!text) return std::unexpected(wrap("encode request", text.error()));
        encoded = std::move(*text);
        // objectMembers gives views into encoded, which is why encoded is declared outside this
        // block: it must outlive members.
        auto parts = json::objectMembers(encoded);
        if (!parts) return std::unexpected(wrap("encode request", parts.error()));
        for (const json::RawMember& m : *parts) members.emplace_back(m.key, m.value);
    }
    for (const RawVariable& r : rawVariables) {
        // Each raw text must be a single JSON value; that is checked before its bytes are walked.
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
    // Encoded and raw members are merged in byte order of their names; the stable sort keeps equal
    // names in the order they were added, encoded ones first.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::string head = "{\"query\":" + json::encode(req["query"]) + ",\"variables\":{";
    std::vector<std::string> keys;
    keys.reserve(members.size());
    // The 2 is the closing "}}"; each member counts its quoted key, the colon and a comma, one
    // comma more than is written, so the reserve is never short.
    std::size_t size = head.size() + 2;
    for (const auto& [name, value] : members) {
        // Names are encoded as JSON strings, so a raw variable's name is escaped like any other
        // key.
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
    // Redirects are limited by Redirects::WithinOrigin; one that is followed is reported later by
    // httpStatusText through response.redirects.
    r.redirects = base::http::Redirects::WithinOrigin;
    r.acceptGzip = true;
    return r;
}

namespace {

// " (the server asks to retry after 30 s)" of a 429 or 503 that says when.
std::string retryNote(const base::http::Response& reply) {
    // Only 429 and 503 carry the note. A delay in digits, "120", gives " (the server asks to retry
    // after 120 s)"; any other value of printable ASCII up to 64 bytes is quoted as written; an
    // empty, longer or non-printable value adds nothing.
    if (reply.status != 429 && reply.status != 503) return {};
    auto after = reply.header("Retry-After");
    if (!after) return {};
    const std::string_view v = base::unicode::trimSpace(*after);
    if (v.empty() || v.size() > 64) return {};
    if (std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fmt::format(" (the server asks to retry after {} s)", v);
    // An HTTP date, as written.
    if (!std::all_of(v.begin(), v.end(), [](char c) { return c >= ' ' && c < 0x7f; })) return {};
    return fmt::format(" (the server asks to retry after {})", v);
}

}  // namespace

std::optional<std::string> proxyOwnAnswer(const base::http::Response& reply) {
    // Only a reply that went through a proxy and that proxyErrorName gives a name for is worded as
    // the proxy's own answer; an empty name leaves out the parenthesis.
    if (reply.proxy.empty()) return std::nullopt;
    auto own = base::http::proxyErrorName(reply);
    if (!own) return std::nullopt;
    std::string out = fmt::format("the proxy {} answered {}", reply.proxy, reply.status);
    if (!own->empty()) out += fmt::format(" ({})", *own);
    return out;
}

std::string httpStatusText(const base::http::Response& response, std::string_view text) {
    // The proxy's answer replaces the whole text, with no body, retry or redirect note.
    if (auto own = proxyOwnAnswer(response)) return std::move(*own);
    std::string out = fmt::format("HTTP {}: {}", response.status, text);
    out += retryNote(response);
    // The final URL passes through redactUrl before it is shown. A full example: "HTTP 503: down
    // (the server asks to retry after 30 s) via proxy p".
    if (response.redirects > 0)
        out += fmt::format(" (from {} after a redirect)", base::http::redactUrl(response.finalUrl));
    if (!response.proxy.empty()) out += " via proxy " + response.proxy;
    return out;
}

std::string replyStatusText(const base::http::Response& reply, std::string_view body, std::string_view apiKey) {
    // The page test uses the reply's media type and the body without its byte order mark; a
    // truncated reply sizes the page as "at least N bytes".
    if (isHtmlPage(replyMediaType(reply), withoutByteOrderMark(body)))
        return httpStatusText(reply, htmlPageText(withoutByteOrderMark(body), apiKey, reply.truncated));
    return httpStatusText(reply, errBodyText(body, apiKey));
}

std::string_view withoutByteOrderMark(std::string_view body) {
    // The UTF-8 byte order mark is the three bytes EF BB BF.
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    return body;
}

namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && base::unicode::equalFold(s.substr(0, prefix.size()), prefix);
}

// Where the next tag of that name opens ("<title", then a blank or ">"), case aside.
std::size_t findTag(std::string_view page, std::string_view name, std::size_t from = 0) {
    // Every '<' is tried in turn; the name must be followed by '>', white space or '/', so
    // "<titles>" does not match "title", and a name that ends the text does not match either.
    for (std::size_t at = page.find('<', from); at != std::string_view::npos; at = page.find('<', at + 1)) {
        const std::string_view rest = page.substr(at + 1);
        if (!startsWithNoCase(rest, name) || rest.size() == name.size()) continue;
        const char next = rest[name.size()];
        if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/') return at;
    }
    return std::string_view::npos;
}

// The text inside the element whose tag opens at `open`, up to its closing tag "</<close>".
std::string_view elementText(std::string_view page, std::size_t open, std::string_view close) {
    // The text starts after the first '>' of the opening tag; without one the element is empty,
    // and without a closing tag it runs to the end of the page.
    const std::size_t start = page.find('>', open);
    if (start == std::string_view::npos) return {};
    for (std::size_t at = page.find("</", start); at != std::string_view::npos; at = page.find("</", at + 1))
        if (startsWithNoCase(page.substr(at + 2), close)) return page.substr(start + 1, at - start - 1);
    return page.substr(start + 1);
}

// Markup dropped, references decoded, every run of white space (a no-break space too) one blank.
std::string plainLine(std::string_view markup) {
    std::string text;
    bool inTag = false;
    // Tags are dropped before references are decoded, so "&lt;b&gt;" stays in the text as "<b>"
    // while a real "<b>" is removed.
    for (char c : markup) {
        if (c == '<') inTag = true;
        else if (c == '>' && inTag) inTag = false;
        else if (!inTag) text += c;
    }
    const std::string decoded = base::decodeHtmlEntities(text);
    std::string out;
    bool blank = false;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const char c = decoded[i];
        bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
        // U+00A0 is the two bytes C2 A0 in UTF-8, so both are consumed as one space.
        if (!space && c == '\xC2' && i + 1 < decoded.size() && decoded[i + 1] == '\xA0') {
            space = true;
            ++i;
        }
        if (space) {
            // A blank is written only between two visible characters, so leading and trailing
            // white space disappear: "  Not   Found " gives "Not Found".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

}  // namespace

bool isHtmlPage(std::string_view mediaType, std::string_view body) {
    // The media types are compared case aside, and a match is enough without looking at the body.
    if (base::unicode::equalFold(mediaType, "text/html") || base::unicode::equalFold(mediaType, "application/xhtml+xml"))
        return true;
    // Otherwise only the first 256 bytes, trimmed, are looked at: a doctype or an html tag at the
    // very start. The six-byte cut keeps findTag from matching later, and means "<html" with
    // nothing after it is not a page.
    const std::string_view start = base::unicode::trimSpace(body.substr(0, 256));
    return startsWithNoCase(start, "<!doctype") || findTag(start.substr(0, 6), "html") == 0;
}

std::string htmlPageTitle(std::string_view body) {
    std::string title;
    if (std::size_t at = findTag(body, "title"); at != std::string_view::npos)
        title = plainLine(elementText(body, at, "title"));
    // A title that is missing or blank after cleaning falls back to the first heading.
    if (title.empty()) {
        // The first heading of the page, whatever its level.
        std::size_t first = std::string_view::npos;
        char level = '1';
        // The heading that opens first in the page wins, whatever its level: an h2 before an h1 is
        // taken.
        for (char l = '1'; l <= '6'; ++l) {
            const char name[] = {'h', l, '\0'};
            if (std::size_t at = findTag(body, name); at < first) {
                first = at;
                level = l;
            }
        }
        const char name[] = {'h', level, '\0'};
        if (first != std::string_view::npos) title = plainLine(elementText(body, first, name));
    }
    return title;
}

std::string htmlPageText(std::string_view body, std::string_view apiKey, bool truncated) {
    const std::string title = htmlPageTitle(body);
    // Example: a 1-byte body reads "1 byte", the same body truncated "at least 1 bytes", and 4096
    // bytes "4096 bytes".
    const std::string size = fmt::format("{}{} byte{}", truncated ? "at least " : "", body.size(),
                                         body.size() == 1 && !truncated ? "" : "s");
    if (title.empty()) return fmt::format("an HTML page of {}, without a title", size);
    // The title is cut to 200 through displayCut with a SecretMask of the API key.
    return fmt::format("{} (an HTML page, {})", displayCut(title, 200, SecretMask(apiKey)), size);
}

namespace {

Result<std::vector<GqlErrorItem>> readReplyErrors(const json::Value& errs) {
    std::vector<GqlErrorItem> out;
    // A null errors member means no errors; a null element keeps its place as an empty item. A
    // null message, path or extensions counts as absent, while any other wrong type fails the
    // whole list.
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

// Both helpers build the message prefixes that explainUndecodedReply and isDecodeFailure
// recognize, so their wording changes together with them.
Error replyDecodeFailure(const Error& cause) { return wrap("decode response", cause); }

Error replyErrorsFailure(const std::vector<GqlErrorItem>& errors) {
    return Error("GraphQL error: " + formatGQLErrors(errors));
}

}  // namespace

Result<GraphQLReplyView> parseGraphQLReplyView(std::string_view body) {
    // The reply is checked and split as raw text, in one walk that lists its members: only
    // its errors become values, so a large data member is never held as a value tree.
    const std::string_view kind = json::rawKind(body);
    // A non-object body is checked first, so malformed text reports its parse error and not its
    // kind; a JSON null gives an empty reply, other kinds are named, as in "cannot decode array
    // into the reply object".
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
        // When a key matches twice, the later member wins, as each match overwrites the view.
        if (json::keyMatches(m.key, "errors")) errorsSpan = m.value;
        if (json::keyMatches(m.key, "data")) dataSpan = m.value;
    }
    GraphQLReplyView reply;
    if (errorsSpan) {
        // Only the errors member is parsed into values; data stays raw text.
        auto errs = json::parse(*errorsSpan);
        if (!errs) return std::unexpected(errs.error());
        auto items = readReplyErrors(*errs);
        if (!items) return std::unexpected(items.error());
        reply.errors = std::move(*items);
    }
    // data is a view into body, valid only while the body lives; a JSON null data is left empty,
    // like an absent one.
    if (dataSpan && *dataSpan != "null") reply.data = *dataSpan;
    return reply;
}

Result<GraphQLReply> parseGraphQLReply(std::string_view body) {
    auto view = parseGraphQLReplyView(body);
    if (!view) return std::unexpected(view.error());
    // The data is copied into an owned string, so the result outlives the body.
    return GraphQLReply{std::move(view->errors), std::string(view->data)};
}

Result<std::string> decodeGraphQLReplyBody(std::string body) {
    auto reply = parseGraphQLReplyView(body);
    if (!reply) return std::unexpected(replyDecodeFailure(reply.error()));
    if (!reply->errors.empty()) return std::unexpected(replyErrorsFailure(reply->errors));
    // Errors fail the call even when data came with them; absent or null data gives an empty
    // string.
    if (reply->data.empty()) return std::string();
    // The data is cut out of the body where it stands: a large reply is not copied.
    const std::size_t start = static_cast<std::size_t>(reply->data.data() - body.data());
    const std::size_t size = reply->data.size();
    // The tail goes first so start still points at the data: with body {"data":{"a":1}}, start is
    // 8 and size 7; erase(15) drops the final brace and erase(0, 8) leaves {"a":1}.
    body.erase(start + size);
    body.erase(0, start);
    return body;
}

Result<std::string> decodeGraphQLReply(std::string_view body) {
    auto reply = parseGraphQLReplyView(body);
    if (!reply) return std::unexpected(replyDecodeFailure(reply.error()));
    if (!reply->errors.empty()) return std::unexpected(replyErrorsFailure(reply->errors));
    // Unlike decodeGraphQLReplyBody, the data is copied out of a body the caller keeps.
    return std::string(reply->data);
}

Result<const json::Value*> graphQLReplyData(const json::Value& reply) {
    const json::Value* errs = nullptr;
    const json::Value* data = nullptr;
    // For a reply already held as a value: errors are read the same way, an unreadable list
    // failing as a decode failure, and the pointer returned points into reply, or is null when
    // data is absent or null.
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
    // Parameters after ';' are dropped and the rest trimmed, case kept: "text/html; charset=utf-8"
    // gives "text/html"; no header gives "".
    return std::string(base::unicode::trimSpace(std::string_view(contentType).substr(0, contentType.find(';'))));
}

Error explainUndecodedReply(const base::http::Response& reply, Error failure, std::string_view setting) {
    constexpr std::string_view kDecode = "decode response: ";
    constexpr std::string_view kPage = "the reply is an HTML page (";
    // Only decode failures are rewritten, and not one already worded as an HTML page, so applying
    // this twice leaves the message as it is.
    if (!failure.message.starts_with(kDecode) || failure.message.substr(kDecode.size()).starts_with(kPage))
        return failure;
    const std::string type = replyMediaType(reply);
    // A reply not typed as HTML keeps its own decode message.
    if (!base::unicode::equalFold(type, "text/html") && !base::unicode::equalFold(type, "application/xhtml+xml"))
        return failure;
    // With type text/html this reads "decode response: the reply is an HTML page (text/html), not
    // the GraphQL endpoint's JSON: " followed by the setting and its hint.
    return Error(fmt::format("{}{}{}), not the GraphQL endpoint's JSON: {} takes …/cms/graphql", kDecode, kPage, type,
                             setting));
}

std::string errBodyText(std::string_view body, std::string_view apiKey) {
    const SecretMask mask(apiKey);
    body = withoutByteOrderMark(body);
    // The page is recognized from the body alone, since no media type is passed.
    if (isHtmlPage("", body)) return htmlPageText(body, apiKey);
    const std::string raw(base::unicode::trimSpace(body));
    auto v = json::parse(body);
    // A body that is not a JSON object is shown as its trimmed text, cut to 2000 through the key
    // mask.
    if (!v || !v->is_object()) return displayCut(raw, 2000, mask);
    // A GraphQL reply sent with an error status reads as the same reply sent with 200.
    if (const json::Value* errs = json::member(*v, "errors"); errs && errs->is_array() && !errs->empty()) {
        // If the list cannot be read or yields no items, the other members are tried.
        if (auto items = readReplyErrors(*errs); items && !items->empty())
            return displayCut(replyErrorsFailure(*items).message, 2000, mask);
    }
    auto nonEmptyText = [&](std::string_view name) -> std::optional<std::string> {
        const json::Value* m = json::member(*v, name);
        if (m && m->is_string() && !m->get<std::string>().empty()) return m->get<std::string>();
        return std::nullopt;
    };
    std::vector<std::string> parts;
    // error is preferred to message; detail is added when not blank, and details always when
    // present, as JSON with sorted keys or "null" when it cannot be encoded. Example:
    // {"error":"bad key","detail":"expired"} gives "bad key — expired".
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
    // Without any usable member the raw text is shown instead.
    if (parts.empty()) return displayCut(raw, 2000, mask);
    return displayCut(fmt::format("{}", fmt::join(parts, " \u2014 ")), 2000, mask);
}

std::string formatGQLErrors(const std::vector<GqlErrorItem>& errors) {
    std::string out;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (i) out += "; ";
        const GqlErrorItem& e = errors[i];
        out += e.message;
        // Missing extensions, or extensions that are not an object, add nothing to that error's
        // text.
        if (!e.extensions || !e.extensions->is_object()) continue;
        json::Value sorted = json::sortKeys(*e.extensions);
        for (const auto& [name, value] : sorted.items()) {
            // A server's stack and exception are its internals, not the user's error.
            if (name == "stacktrace" || name == "exception") continue;
            std::string text;
            if (value.is_string()) {
                text = value.get<std::string>();
            } else {
                auto enc = json::encodeChecked(value, -1);
                text = enc ? *enc : "";
            }
            // Blank texts and a JSON null are skipped, and detail is added without its name.
            // Example: message "denied" with extensions {"code":"FORBIDDEN"} gives "denied — code:
            // FORBIDDEN"; several errors are joined by "; ".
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
    // message is always written, even when empty; path and extensions only when non-empty of their
    // kind, extensions with sorted keys.
    if (e.path && e.path->is_array() && !e.path->empty()) v["path"] = *e.path;
    if (e.extensions && e.extensions->is_object() && !e.extensions->empty())
        v["extensions"] = json::sortKeys(*e.extensions);
    return v;
}

}  // namespace zarnik::cli
