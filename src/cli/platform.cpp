/*
 * Every request of the run goes out through one base::http::Client built from clientOptions.
 * postRaw, send, stream and postBody each check the URL, send, and then pass the reply through the
 * same wrappers in a fixed order: judgeRedirect turns a redirect that was not followed into a
 * failure, noteBuiltIn adds the built-in-endpoint hint, and dropByteOrderMark strips a leading
 * mark (stream skips this last step). postData and postDataValue read a GraphQL reply on top of
 * postRaw. post and the header's typed call use those two, and mutation and write add
 * readWriteResult and writeRefused on top of call.
 */
#include "cli/platform.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "cli/env.h"
#include "cli/gql.h"

namespace zarnik::cli {

namespace http = base::http;

namespace {
// A request to the built-in endpoint that got no answer says which endpoint it tried and how
// to choose another: a build made elsewhere may not reach it, and the key alone selects it.
Result<http::Response> noteBuiltIn(const std::string& endpoint, Result<http::Response> sent) {
    // Success, any endpoint other than the built-in one, and a failure that came after an answer
    // arrived ("read response: ") all pass unchanged, so the hint is added only when no answer
    // came from the built-in endpoint.
    if (sent || endpoint != defaultEndpoint() || sent.error().message.starts_with("read response: ")) return sent;
    return failure(sent.error().message + " (the built-in endpoint; pass --url or set VELMORA_URL)");
}
}  // namespace

http::Options clientOptions(const Context& ctx, long long timeoutSeconds) {
    http::Options o = http::timeoutSeconds(timeoutSeconds);
    // Proxy and other environment lookups go through the Context's getenv rather than the process
    // environment.
    o.getenv = ctx.getenv;
    // The Context's beforeWait hook becomes the client's beforeSend, run before a request is sent.
    o.beforeSend = ctx.beforeWait;
    return o;
}

PlatformClient::PlatformClient(const Context& ctx, Endpoint endpoint, long long timeoutSeconds)
    : endpoint_(std::move(endpoint)),
      urlFromEnvironment_(!endpoint_.url.empty() && ctx.env("VELMORA_URL") == endpoint_.url),
      timeoutSeconds_(timeoutSeconds),
      http_(clientOptions(ctx, timeoutSeconds)) {}

namespace {

// The endpoint that matches where a request beside it was sent on: the request's part past
// what it shares with the endpoint, taken off the new URL, and the endpoint's put back
// ("http://cms/cms/wizards" sent on to "https://cms/cms/wizards" gives
// "https://cms/cms/graphql"); "" when the new URL does not end that way.
std::string movedEndpoint(std::string_view endpoint, std::string_view url, std::string_view to) {
    std::size_t common = 0;
    while (common < endpoint.size() && common < url.size() && endpoint[common] == url[common]) ++common;
    // A common length of 0 is checked first because common - 1 would wrap around.
    const std::size_t slash = common == 0 ? std::string_view::npos : endpoint.rfind('/', common - 1);
    if (slash == std::string_view::npos) return {};
    const std::string_view tail = url.substr(slash + 1);
    // The new URL must keep something in front of the tail; a target that is only the tail gives
    // "".
    if (tail.empty() || !to.ends_with(tail) || to.size() == tail.size()) return {};
    return std::string(to.substr(0, to.size() - tail.size())) + std::string(endpoint.substr(slash + 1));
}

// The path of a URL: past its authority, up to its query or fragment.
std::string_view urlPath(std::string_view url) {
    const std::size_t scheme = url.find("://");
    const std::size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t start = url.find_first_of("/?#", from);
    if (start == std::string_view::npos || url[start] != '/') return {};
    // With no query or fragment, find_first_of returns npos, and substr clamps the length to the
    // rest of the URL.
    return url.substr(start, url.find_first_of("?#", start) - start);
}

// Whether a redirect's target may be the endpoint moved: its path ends in the endpoint's
// last segment ("/graphql"), or both are the root.
bool endsLikeEndpoint(std::string_view endpoint, std::string_view to) {
    std::string_view want = urlPath(endpoint), got = urlPath(to);
    while (want.ends_with('/')) want.remove_suffix(1);
    while (got.ends_with('/')) got.remove_suffix(1);
    if (want.empty()) return got.empty();
    // After trimming, a non-empty want starts with '/', so rfind finds a slash. The target must
    // end with the last segment slash included: "/v1/graphql" wants "/graphql", which "/graphql2"
    // and "/xgraphql" do not match.
    return got.ends_with(want.substr(want.rfind('/')));
}

// A reply's JSON read past the byte order mark a server may put in front of it.
Result<http::Response> dropByteOrderMark(Result<http::Response> reply) {
    // A changed size means a mark was there; the three bytes of a UTF-8 mark are erased in place,
    // so the body is not copied.
    if (reply && withoutByteOrderMark(reply->body).size() != reply->body.size()) reply->body.erase(0, 3);
    return reply;
}

}  // namespace

Result<http::Response> PlatformClient::judgeRedirect(const http::Request& request, Result<http::Response> response) const {
    // An empty redirectTo means the client followed the redirect or there was none; only one it
    // left unfollowed becomes a failure.
    if (!response || response->redirectTo.empty()) return response;
    // A request that carries the key or a body goes nowhere the user did not name: the
    // redirect is the user's to follow, with --url.
    const std::string to = http::redactUrl(response->redirectTo);
    std::string what;
    // When the request went to the endpoint itself, the hint to use the target is given only if
    // its path ends as the endpoint's does.
    if (response->finalUrl == endpoint_.url) {
        what = fmt::format("the endpoint redirects to {} ({})", to, response->status);
        if (endsLikeEndpoint(endpoint_.url, response->redirectTo)) what += "; use that URL with --url";
    } else if (std::string moved = movedEndpoint(endpoint_.url, response->finalUrl, response->redirectTo); !moved.empty()) {
        what = fmt::format("the server redirects to {} ({}); use {} with --url", to, response->status,
                           http::redactUrl(moved));
    } else {
        what = fmt::format("the server redirects to {} ({})", to, response->status);
    }
    return std::unexpected(http::requestFailure(request.method, response->finalUrl, what));
}

Result<http::Response> PlatformClient::postRaw(std::string_view query, const std::optional<base::json::Value>& variables,
                                               std::size_t cap, std::span<const RawVariable> rawVariables) {
    // Encoding is checked before the URL, so an encoding failure is reported first.
    auto body = encodeGraphQLRequest(query, variables, rawVariables);
    if (!body) return std::unexpected(body.error());
    if (auto ok = http::checkUrl(endpoint_.url); !ok) return std::unexpected(wrap("build request", ok.error()));
    http::Request req = graphQLRequest(endpoint_.url, endpoint_.key, std::move(*body));
    return dropByteOrderMark(noteBuiltIn(endpoint_.url, judgeRedirect(req, http_.send(req, cap))));
}

namespace {
std::string capNote(std::size_t cap) {
    // Integer division: the 4 MiB GraphQL cap reads "4", and a cap under 1 MiB would read "0".
    return fmt::format(" (the reply exceeded the {} MiB limit for this request and was cut)", cap / (1024 * 1024));
}
}  // namespace

Result<PlatformClient::DataReply> PlatformClient::postData(std::string_view query,
                                                          const std::optional<base::json::Value>& variables,
                                                          std::span<const RawVariable> rawVariables) {
    auto resp = postRaw(query, variables, kGraphQLReplyCap, rawVariables);
    if (!resp) return std::unexpected(resp.error());
    // Any status other than 200 fails with the reply's text. The key is passed along with it.
    if (resp->status != 200) return failure(replyStatusText(*resp, resp->body, apiKey()));
    auto data = decodeGraphQLReplyBody(std::move(resp->body));
    if (!data) data = std::unexpected(explainUndecodedReply(*resp, data.error(), urlSetting()));
    if (!data) {
        // The cap note is added only to a failure; a reply that was cut but still decodes comes
        // back with truncated set.
        if (resp->truncated) return failure(data.error().message + capNote(kGraphQLReplyCap));
        return std::unexpected(data.error());
    }
    return DataReply{std::move(*data), resp->truncated, kGraphQLReplyCap};
}

Result<PlatformClient::DataValue> PlatformClient::postDataValue(std::string_view query,
                                                                const std::optional<base::json::Value>& variables,
                                                                std::span<const RawVariable> rawVariables,
                                                                std::string_view decodeLabel) {
    auto resp = postRaw(query, variables, kGraphQLReplyCap, rawVariables);
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200) return failure(replyStatusText(*resp, resp->body, apiKey()));
    DataValue out;
    // The truncated flag and the cap are recorded before decoding, so each later decodeError can
    // add the cap note.
    out.reply = DataReply{{}, resp->truncated, kGraphQLReplyCap};
    // The reply is read once, into the value whose data the caller decodes. One that does
    // not read as an object (not JSON, cut at the cap) takes post's way instead, which
    // checks it as text and words each failure.
    if (auto whole = base::json::parse(resp->body); whole && whole->is_object()) {
        // Once the tree is built, the body text is freed, so the reply is not held twice while the
        // caller decodes it.
        resp->body.clear();
        resp->body.shrink_to_fit();
        out.whole = std::move(*whole);
        auto data = graphQLReplyData(out.whole);
        if (!data) {
            if (resp->truncated) return failure(data.error().message + capNote(kGraphQLReplyCap));
            return std::unexpected(data.error());
        }
        // graphQLReplyData succeeded but found no data member. This is reported under the decode
        // label, not as a transport failure.
        if (!*data) return std::unexpected(decodeError(decodeLabel, Error("the reply carried no data"), out.reply));
        if (!(*data)->is_object())
            return std::unexpected(decodeError(decodeLabel, base::json::typeError("", **data, "object"), out.reply));
        out.data = *data;
        return out;
    }
    // This is the same text path as postData. Its result leaves data null, so value() returns
    // whole, which is the data object parsed from the extracted text.
    auto text = decodeGraphQLReply(resp->body);
    if (!text) text = std::unexpected(explainUndecodedReply(*resp, text.error(), urlSetting()));
    if (!text) {
        if (resp->truncated) return failure(text.error().message + capNote(kGraphQLReplyCap));
        return std::unexpected(text.error());
    }
    resp->body.clear();
    resp->body.shrink_to_fit();
    auto data = base::json::parseData(*text);
    if (!data) return std::unexpected(decodeError(decodeLabel, data.error(), out.reply));
    out.whole = std::move(*data);
    return out;
}

Error PlatformClient::decodeError(std::string_view label, const Error& cause, const DataReply& reply) {
    // With an empty label, the cause stands alone; otherwise the result reads, for example,
    // "decode: <cause>", followed by the cap note when the reply was cut.
    std::string message = label.empty() ? cause.message : fmt::format("{}: {}", label, cause.message);
    if (reply.truncated) message += capNote(reply.cap);
    return Error(std::move(message));
}

Result<std::string> PlatformClient::post(std::string_view query, const std::optional<base::json::Value>& variables,
                                         std::span<const RawVariable> rawVariables) {
    auto reply = postData(query, variables, rawVariables);
    if (!reply) return std::unexpected(reply.error());
    // Only the data text is kept; the truncated flag is dropped here.
    return std::move(reply->data);
}

Result<base::json::Value> PlatformClient::mutation(std::string_view document,
                                                   const std::optional<base::json::Value>& variables,
                                                   std::string_view result, std::string_view want,
                                                   std::string_view decodeLabel,
                                                   std::span<const RawVariable> rawVariables) {
    const auto read = [&](const base::json::Value& data) -> Result<base::json::Value> {
        auto member = readWriteResult(data, result, want);
        if (!member) return std::unexpected(member.error());
        // The member is copied out of the reply, because the reply the pointer points into does
        // not outlive call.
        return **member;
    };
    return call(document, variables, read, decodeLabel, rawVariables);
}

Status PlatformClient::write(std::string_view document, const std::optional<base::json::Value>& variables,
                             std::string_view result, std::string_view notDone,
                             std::span<const RawVariable> rawVariables, std::size_t items) {
    // want is "", so the result may be of any kind; writeRefused judges it afterwards.
    auto written = mutation(document, variables, result, "", "decode", rawVariables);
    if (!written) return std::unexpected(written.error());
    if (writeRefused(*written, items)) return failure(notDoneFor(std::string(notDone), *written));
    return {};
}

Result<const base::json::Value*> readWriteResult(const base::json::Value& data, std::string_view result,
                                                 std::string_view want) {
    // Only "object" is checked by readResult; "array" and "boolean" are checked below, and any
    // other want accepts every kind.
    auto member = base::json::readResult(data, result, want == "object" ? "object" : "");
    if (!member) return member;
    const base::json::Value& v = **member;
    if (want == "array" && !v.is_array()) return base::json::refuse(std::string(result), v, "array");
    if (want == "boolean" && !v.is_boolean()) return base::json::refuse(std::string(result), v, "boolean");
    if (v.is_array()) {
        // A null element of any list result fails, whatever want was.
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i].is_null()) return failure(base::json::elementPath(result, i) + ": the reply carried no result");
    }
    return &v;
}

bool writeRefused(const base::json::Value& result, std::size_t items) {
    if (result.is_array()) {
        // A row per item sent: a list short of that confirms only part of the write, if any.
        if (result.size() < items) return true;
        for (const base::json::Value& e : result)
            if (writeRefused(e)) return true;
        return false;
    }
    if (result.is_boolean()) return !result.get<bool>();
    // A number, a string or null is not taken as a refusal.
    if (!result.is_object()) return false;
    for (std::string_view name : {"deleted", "ok", "success"}) {
        const base::json::Value* m = base::json::member(result, name);
        // A member that is missing or not a boolean is ignored; any one of the three being false
        // refuses the write.
        if (m && m->is_boolean() && !m->get<bool>()) return true;
    }
    return false;
}

std::string notDoneText(std::string_view subject, std::string_view verbed, std::string_view answered) {
    return fmt::format("{} was not {} (server answered {})", subject, verbed, answered);
}

std::string notDoneFor(std::string notDone, const base::json::Value& result) {
    constexpr std::string_view kFalse = "(server answered false)";
    // The wording is changed only when the result is an empty list and the text ends with the
    // default answer.
    if (result.is_array() && result.empty() && notDone.ends_with(kFalse))
        notDone.replace(notDone.size() - kFalse.size(), kFalse.size(), "(server answered an empty list)");
    return notDone;
}

Result<http::Response> PlatformClient::send(http::Request request, std::size_t cap) {
    if (auto ok = http::checkUrl(request.url); !ok) return std::unexpected(wrap("build request", ok.error()));
    // The key is appended to the caller's own headers. The URL checked is the request's, but the
    // hint still depends on whether the run's endpoint is the built-in one.
    request.headers.push_back({"X-API-Key", endpoint_.key});
    return dropByteOrderMark(noteBuiltIn(endpoint_.url, judgeRedirect(request, http_.send(request, cap))));
}

Result<http::Response> PlatformClient::stream(http::Request request, const http::Client::OnData& onData) {
    if (auto ok = http::checkUrl(request.url); !ok) return std::unexpected(wrap("build request", ok.error()));
    request.headers.push_back({"X-API-Key", endpoint_.key});
    // A streamed body has already gone to onData, so there is no byte order mark to drop.
    return noteBuiltIn(endpoint_.url, judgeRedirect(request, http_.stream(request, onData)));
}

Result<http::Response> PlatformClient::postBody(std::string body, std::string contentType, std::size_t cap) {
    if (auto ok = http::checkUrl(endpoint_.url); !ok) return std::unexpected(wrap("build request", ok.error()));
    http::Request req;
    req.method = "POST";
    req.url = endpoint_.url;
    req.headers = {{"Content-Type", std::move(contentType)}, {"X-API-Key", endpoint_.key}};
    req.body = std::move(body);
    // As for postRaw, a redirect is followed only within the endpoint's origin, and judgeRedirect
    // reports any other.
    req.redirects = http::Redirects::WithinOrigin;
    req.acceptGzip = true;
    return dropByteOrderMark(noteBuiltIn(endpoint_.url, judgeRedirect(req, http_.send(req, cap))));
}

}  // namespace zarnik::cli
