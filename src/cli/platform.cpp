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

bool isMutation(std::string_view query) {
    // Skip white space, commas and comments, as the GraphQL lexer ignores them.
    std::size_t i = 0;
    while (i < query.size()) {
        char c = query[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
            ++i;
        } else if (c == '#') {
            while (i < query.size() && query[i] != '\n' && query[i] != '\r') ++i;
        } else if (query.substr(i).starts_with("\xEF\xBB\xBF")) {
            i += 3;
        } else {
            break;
        }
    }
    std::string_view rest = query.substr(i);
    if (!rest.starts_with("mutation")) return false;
    if (rest.size() == 8) return true;
    char next = rest[8];
    return !(std::isalnum(static_cast<unsigned char>(next)) || next == '_');
}

Result<http::Response> PlatformClient::postRaw(std::string_view query, const std::optional<base::json::Value>& variables,
                                               std::size_t cap, std::span<const RawVariable> rawVariables) {
    auto body = encodeGraphQLRequest(query, variables, rawVariables);
    if (!body) return std::unexpected(body.error());
    if (auto ok = http::checkUrl(endpoint_.url); !ok) return std::unexpected(wrap("build request", ok.error()));
    http::Request req = graphQLRequest(endpoint_.url, endpoint_.key, std::move(*body));
    return http_.send(req, cap);
}

Result<std::string> PlatformClient::post(std::string_view query, const std::optional<base::json::Value>& variables,
                                         std::span<const RawVariable> rawVariables) {
    auto resp = postRaw(query, variables, kGraphQLReplyCap, rawVariables);
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200) return fail(fmt::format("HTTP {}: {}", resp->status, errBodyText(resp->body)));
    return decodeGraphQLReply(resp->body);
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
