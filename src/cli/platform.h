#pragma once
// The one way a command talks to the platform: a PlatformClient built once per run holds
// the endpoint, the API key, the run's time-out and the HTTP client (with its open
// connections), and every GraphQL request of the run goes through it.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "base/http.h"
#include "base/json.h"
#include "cli/env.h"
#include "cli/gql.h"

namespace zarnik::cli {

// Client options for a command's total time-out in seconds (0 or less: none; a value
// beyond a century is held there), with the proxy settings of the Context. Every HTTP
// client of the program is built from these, the plain GET clients included.
base::http::Options clientOptions(const Context& ctx, long long timeoutSeconds);

class PlatformClient {
public:
    PlatformClient(const Context& ctx, Endpoint endpoint, long long timeoutSeconds);

    const std::string& endpoint() const { return endpoint_.url; }
    const std::string& apiKey() const { return endpoint_.key; }
    long long timeoutSeconds() const { return timeoutSeconds_; }
    base::http::Client& http() { return http_; }

    // One GraphQL request, read through the 4 MiB cap: the raw "data" text on success, ""
    // when the reply carried none. Failures: "encode request: ", "build request: ", the
    // transport's own message, "read response: ", "HTTP %d: %s", "decode response: ",
    // "GraphQL error: %s". Mutations go out on a fresh connection.
    // Raw variables (see RawVariable) travel byte for byte beside the others.
    Result<std::string> post(std::string_view query, const std::optional<base::json::Value>& variables,
                             std::span<const RawVariable> rawVariables = {});

    // The same envelope and headers with the caller's reply cap, the reply handed back
    // unjudged, for the commands that read it their own way. Fails only before or while
    // sending (encode, build, transport, read).
    Result<base::http::Response> postRaw(std::string_view query, const std::optional<base::json::Value>& variables,
                                         std::size_t cap, std::span<const RawVariable> rawVariables = {});

    // A request body of the caller's own (a multipart form) posted to the endpoint with the
    // API key; contentType is the body's Content-Type. Always a fresh connection.
    Result<base::http::Response> postBody(std::string body, std::string contentType, std::size_t cap);

private:
    Endpoint endpoint_;
    long long timeoutSeconds_;
    base::http::Client http_;
};

// Whether a GraphQL document's first operation is a mutation.
bool isMutation(std::string_view query);

}  // namespace zarnik::cli
