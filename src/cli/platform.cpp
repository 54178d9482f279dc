#include "cli/platform.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "cli/gql.h"

namespace zarnik::cli {

namespace http = base::http;

http::Options clientOptions(const Context& ctx, long long timeoutSeconds) {
    http::Options o = http::timeoutSeconds(timeoutSeconds);
    o.getenv = ctx.getenv;
    return o;
}

PlatformClient::PlatformClient(const Context& ctx, Endpoint endpoint, long long timeoutSeconds)
    : endpoint_(std::move(endpoint)), timeoutSeconds_(timeoutSeconds), http_(clientOptions(ctx, timeoutSeconds)) {}

Result<http::Response> PlatformClient::postRaw(std::string_view query, const std::optional<base::json::Value>& variables,
                                               std::size_t cap, std::span<const RawVariable> rawVariables) {
    auto body = encodeGraphQLRequest(query, variables, rawVariables);
    if (!body) return std::unexpected(body.error());
    if (auto ok = http::checkUrl(endpoint_.url); !ok) return std::unexpected(wrap("build request", ok.error()));
    http::Request req = graphQLRequest(endpoint_.url, endpoint_.key, std::move(*body));
    return http_.send(req, cap);
}

namespace {
std::string capNote(std::size_t cap) {
    return fmt::format(" (the reply exceeded the {} MiB limit for this request and was cut)", cap / (1024 * 1024));
}
}  // namespace

Result<PlatformClient::DataReply> PlatformClient::postData(std::string_view query,
                                                          const std::optional<base::json::Value>& variables,
                                                          std::span<const RawVariable> rawVariables) {
    auto resp = postRaw(query, variables, kGraphQLReplyCap, rawVariables);
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200) return failure(fmt::format("HTTP {}: {}", resp->status, errBodyText(resp->body)));
    auto data = decodeGraphQLReply(resp->body);
    if (!data) {
        if (resp->truncated) return failure(data.error().message + capNote(kGraphQLReplyCap));
        return std::unexpected(data.error());
    }
    return DataReply{std::move(*data), resp->truncated, kGraphQLReplyCap};
}

Error PlatformClient::decodeError(std::string_view label, const Error& cause, const DataReply& reply) {
    std::string message = label.empty() ? cause.message : fmt::format("{}: {}", label, cause.message);
    if (reply.truncated) message += capNote(reply.cap);
    return Error(std::move(message));
}

Result<std::string> PlatformClient::post(std::string_view query, const std::optional<base::json::Value>& variables,
                                         std::span<const RawVariable> rawVariables) {
    auto reply = postData(query, variables, rawVariables);
    if (!reply) return std::unexpected(reply.error());
    return std::move(reply->data);
}

Result<http::Response> PlatformClient::send(http::Request request, std::size_t cap) {
    if (auto ok = http::checkUrl(request.url); !ok) return std::unexpected(wrap("build request", ok.error()));
    request.headers.push_back({"X-API-Key", endpoint_.key});
    return http_.send(request, cap);
}

Result<http::Response> PlatformClient::stream(http::Request request, const http::Client::OnData& onData) {
    if (auto ok = http::checkUrl(request.url); !ok) return std::unexpected(wrap("build request", ok.error()));
    request.headers.push_back({"X-API-Key", endpoint_.key});
    return http_.stream(request, onData);
}

Result<http::Response> PlatformClient::postBody(std::string body, std::string contentType, std::size_t cap) {
    if (auto ok = http::checkUrl(endpoint_.url); !ok) return std::unexpected(wrap("build request", ok.error()));
    http::Request req;
    req.method = "POST";
    req.url = endpoint_.url;
    req.headers = {{"Content-Type", std::move(contentType)}, {"X-API-Key", endpoint_.key}};
    req.body = std::move(body);
    return http_.send(req, cap);
}

}  // namespace zarnik::cli
