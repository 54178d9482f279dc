/*
 * Helpers shared by the wizard requests: the address of the wizard API derived from the GraphQL
 * endpoint, one plain request, the error text of a refused answer, and small text and content-type
 * tests. wizardHTTP joins wizardsBase with a path and sends it through the run's client.
 * wizardStatusText reports a non-page body through snippet, which masks the API key. No function
 * keeps state.
 */
#include "cli/tenant/wizard_api.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "base/json_raw.h"
#include "base/unicode.h"
#include "cli/gql.h"
#include "cli/output.h"
#include "cli/platform.h"

namespace zarnik::cli::tenant {

namespace http = base::http;
using base::unicode::trimSpace;

std::string wizardsBase(std::string_view endpoint) {
    while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
    if (endpoint.ends_with("/graphql")) endpoint.remove_suffix(std::string_view("/graphql").size());
    return std::string(endpoint);
}

Result<http::Response> wizardHTTP(PlatformClient& client, std::string_view method, std::string_view path) {
    http::Request req;
    req.method = std::string(method);
    req.url = wizardsBase(client.endpoint()) + std::string(path);
    req.redirects = http::Redirects::WithinOrigin;
    req.acceptGzip = true;
    // The cap is passed to the client, so a longer decoded body comes back cut, not refused.
    return client.send(std::move(req), kWizardReplyCap);
}

std::string snippet(std::string_view body, std::string_view apiKey) {
    return displayCutBytes(trimSpace(body), 300, SecretMask(apiKey));
}

std::string wizardStatusText(const http::Response& reply, std::string_view apiKey) {
    // A page reads as on every other request; any other body is its first bytes.
    if (isHtmlPage(replyMediaType(reply), reply.body)) return replyStatusText(reply, reply.body, apiKey);
    return httpStatusText(reply, snippet(reply.body, apiKey));
}

std::optional<std::string> compactJSON(std::string_view raw) {
    std::string_view s = trimSpace(raw);
    // Example: "  null " gives nothing; "{ \"a\": 1 }" gives "{\"a\":1}"; "nope" fails to compact
    // and comes back as "nope".
    if (s.empty() || s == "null") return std::nullopt;
    auto c = base::json::compact(s);
    if (!c) return std::string(s);
    return *c;
}

std::vector<std::string> nonEmpty(std::span<const std::string> args) {
    std::vector<std::string> out;
    for (const std::string& a : args)
        if (!trimSpace(a).empty()) out.push_back(a);
    return out;
}

std::string escapePathSegment(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        // Bytes are tested as unsigned char, so std::isalnum never sees a negative value. A UTF-8
        // byte such as 0xC3 fails the test and becomes "%C3"; "a/b" becomes "a%2Fb".
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '$' || c == '&' || c == '+' ||
            c == ':' || c == '=' || c == '@') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

// isJSONContentType also accepts "application/x-ndjson", so a caller that needs to tell the two
// apart must try this test first.
bool isNDJSONContentType(std::string_view contentType) {
    std::string t = lower(contentType);
    return t.find("ndjson") != std::string::npos || t.find("json-seq") != std::string::npos ||
           t.find("jsonlines") != std::string::npos;
}

bool isJSONContentType(std::string_view contentType) { return lower(contentType).find("json") != std::string::npos; }

}  // namespace zarnik::cli::tenant
