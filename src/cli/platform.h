#pragma once
// The one way a command talks to the platform: a PlatformClient built once per run holds
// the endpoint, the API key, the run's time-out and the HTTP client (with its open
// connections), and every GraphQL request of the run goes through it.
#include <cstddef>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "base/http.h"
#include "base/json_value.h"
#include "cli/env.h"
#include "cli/gql.h"

namespace zarnik::cli {

// Client options for a command's total time-out in seconds (0 or less: none; a value
// beyond a century is held there), with the proxy settings of the Context. Every HTTP
// client of the program is built from these, the plain GET clients included.
base::http::Options clientOptions(const Context& ctx, long long timeoutSeconds);

// Whether a write's result says that the write did not happen: false, an object whose
// "deleted", "ok" or "success" member is false, a list holding such an element, or a list
// of fewer rows than the `items` the write sent (so an empty list, for a write of one).
bool writeRefused(const base::json::Value& result, std::size_t items = 1);

// The result member `result` of a write's reply data: there and not null ("<result>: the
// reply carried no result"), of the kind `want` ("object", "array", "boolean" or "" for
// any), and, when it is a list, holding no null element ("<result>[i]: …"). The one rule
// of what a write's reply must carry, for the typed call and for replies read otherwise.
Result<const base::json::Value*> readWriteResult(const base::json::Value& data, std::string_view result,
                                                 std::string_view want = "");

// The failure text of a write that the server answered as not done:
// "<subject> was not <verbed> (server answered <answered>)". A result that says so other than
// by false names what it said: "an empty id", "an empty secret", "enabled false".
std::string notDoneText(std::string_view subject, std::string_view verbed, std::string_view answered = "false");

// A notDoneText of the default answer worded after the result that refused the write: an
// empty list reads "(server answered an empty list)", not "(server answered false)". Any
// other text, and any other result, comes back as it is.
std::string notDoneFor(std::string notDone, const base::json::Value& result);

// A request that fails before an answer while the endpoint is the built-in one (only the key
// was given) ends with " (the built-in endpoint; pass --url or set VELMORA_URL)".
class PlatformClient {
public:
    PlatformClient(const Context& ctx, Endpoint endpoint, long long timeoutSeconds);

    const std::string& endpoint() const { return endpoint_.url; }
    const std::string& apiKey() const { return endpoint_.key; }
    long long timeoutSeconds() const { return timeoutSeconds_; }
    // Where the user sets the endpoint, for a hint that names it: "--url", or "--url or
    // VELMORA_URL" when the run's endpoint came from the environment.
    std::string_view urlSetting() const { return urlFromEnvironment_ ? "--url or VELMORA_URL" : "--url"; }

    // One GraphQL request, read through the 4 MiB cap: the raw "data" text on success, ""
    // when the reply carried none. Failures: "encode request: ", "build request: ", the
    // transport's own message, "read response: ", "HTTP <status>: <body text>", "decode
    // response: ", "GraphQL error: <message>".
    // Every request of the run shares the client's connection; a request whose body was
    // sent is never sent again (see base/http).
    // Raw variables (see RawVariable) travel byte for byte beside the others.
    Result<std::string> post(std::string_view query, const std::optional<base::json::Value>& variables,
                             std::span<const RawVariable> rawVariables = {});

    // The typed call: the request, its data as an object, and parse(data) -> Result<X>. A
    // failure's message is the command's "✗ " line without the mark: what post gives, or
    // "<decodeLabel>: <cause>" when the data does not decode, with a note when the reply
    // was cut at its cap (so a huge reply does not look like a broken server).
    template <class Parse>
    auto call(std::string_view query, const std::optional<base::json::Value>& variables, Parse&& parse,
              std::string_view decodeLabel = "decode", std::span<const RawVariable> rawVariables = {})
        -> std::invoke_result_t<Parse&, const base::json::Value&> {
        // Memory that runs out while the reply is read or decoded is a failure of the call.
        Result<DataValue> reply;
        auto decode = [&]() -> std::invoke_result_t<Parse&, const base::json::Value&> {
            try {
                reply = postDataValue(query, variables, rawVariables, decodeLabel);
                if (!reply) return std::unexpected(reply.error());
                auto decoded = parse(reply->value());
                if (!decoded) return std::unexpected(decodeError(decodeLabel, decoded.error(), reply->reply));
                return decoded;
            } catch (const std::bad_alloc&) {
                return failure(std::string(decodeLabel) + ": out of memory");
            }
        };
        return decode();
    }

    // A write: the typed call, reading the result member `result` of the data, which must be
    // there and not null: an absent or null result, or a reply without data, fails as the
    // typed call words it ("<decodeLabel>: <result>: the reply carried no result"), so a write
    // the server did not report is never printed as done. `want` is "object", "array",
    // "boolean" or "" (any kind); a list result holding a null element fails as well
    // (readWriteResult). The result comes back as a copy; writeRefused tells whether it says
    // the write did not happen.
    Result<base::json::Value> mutation(std::string_view document, const std::optional<base::json::Value>& variables,
                                       std::string_view result, std::string_view want = "",
                                       std::string_view decodeLabel = "decode",
                                       std::span<const RawVariable> rawVariables = {});

    // mutation, for a write whose result says no more than whether it happened: one that
    // says it did not (writeRefused, with the `items` the write sent) fails with `notDone`.
    Status write(std::string_view document, const std::optional<base::json::Value>& variables,
                 std::string_view result, std::string_view notDone, std::span<const RawVariable> rawVariables = {},
                 std::size_t items = 1);

    // A request of the caller's own to a URL beside the endpoint (the wizard API, the
    // backup download), sent with the API key through the run's client: the reply read
    // through `cap`, or streamed to onData. The request's own redirect rule and encoding
    // hold; a redirect it does not follow is a failure as for post.
    Result<base::http::Response> send(base::http::Request request, std::size_t cap);
    Result<base::http::Response> stream(base::http::Request request, const base::http::Client::OnData& onData);

    // The same envelope and headers with the caller's reply cap, the reply handed back
    // unjudged, for the commands that read it their own way. Fails only before or while
    // sending (encode, build, transport, read), or on a redirect it does not follow.
    // The requests to the endpoint ask for a gzip reply (the caps count decoded bytes) and
    // follow a redirect only when it is a 307 or 308 within the endpoint's origin; any other
    // one fails as `<Method> "<url>": the endpoint redirects to <where> (<status>)`, so that
    // neither the key nor a body goes anywhere the user did not name; "; use that URL with
    // --url" follows when <where> ends as the endpoint does (a sign-in page is no endpoint).
    // A reply body with a byte order mark in front (of its JSON) comes back without it.
    Result<base::http::Response> postRaw(std::string_view query, const std::optional<base::json::Value>& variables,
                                         std::size_t cap, std::span<const RawVariable> rawVariables = {});

    // A request body of the caller's own (a multipart form) posted to the endpoint with the
    // API key; contentType is the body's Content-Type.
    Result<base::http::Response> postBody(std::string body, std::string contentType, std::size_t cap);

private:
    struct DataReply {
        std::string data;  // raw JSON text, "" when the reply carried none
        bool truncated = false;
        std::size_t cap = 0;
    };
    Result<DataReply> postData(std::string_view query, const std::optional<base::json::Value>& variables,
                               std::span<const RawVariable> rawVariables);
    // The reply of a typed call, read once: `whole` is the reply as read, `data` its data
    // object within it; when the reply took post's way, `whole` is the data object itself
    // and `data` is null.
    struct DataValue {
        base::json::Value whole;
        const base::json::Value* data = nullptr;
        DataReply reply;
        const base::json::Value& value() const { return data ? *data : whole; }
    };
    Result<DataValue> postDataValue(std::string_view query, const std::optional<base::json::Value>& variables,
                                    std::span<const RawVariable> rawVariables, std::string_view decodeLabel);
    static Error decodeError(std::string_view label, const Error& cause, const DataReply& reply);
    // A redirect that the request did not follow, as the failure the user reads.
    Result<base::http::Response> judgeRedirect(const base::http::Request& request,
                                               Result<base::http::Response> response) const;

    Endpoint endpoint_;
    bool urlFromEnvironment_ = false;
    long long timeoutSeconds_;
    base::http::Client http_;
};

}  // namespace zarnik::cli
