/*
 * Resolves a run's endpoint and API key. Explicit values win, then VELMORA_URL and VELMORA_APIKEY,
 * then a built-in URL. commandLineKey scans raw words for a key before dispatch and drops a key of
 * blanks.
 */
#include "cli/env.h"

#include <ostream>

#include "base/build.h"
#include "base/unicode.h"

namespace zarnik::cli {

std::string defaultEndpoint() { return "https://" + std::string(base::build::defaultHost()) + "/cms/graphql"; }

Endpoint envFallback(const Context& ctx, std::string endpoint, std::string apiKey) {
    if (endpoint.empty()) endpoint = ctx.env("VELMORA_URL");
    if (endpoint.empty()) endpoint = defaultEndpoint();
    if (apiKey.empty()) apiKey = ctx.env("VELMORA_APIKEY");
    return {std::move(endpoint), std::move(apiKey)};
}

bool hasKey(std::string_view key) { return !base::unicode::trimSpace(key).empty(); }

std::string commandLineKey(const Context& ctx, std::span<const std::string> args) {
    std::string key;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a == "--") break;
        if (a.starts_with("--")) a.remove_prefix(2);
        else if (a.starts_with("-")) a.remove_prefix(1);
        else continue;
        // A later key overrides an earlier one, and a --key with no word after it is ignored.
        if (a == "key" && i + 1 < args.size()) key = args[++i];
        else if (a.starts_with("key=")) key = a.substr(4);
    }
    std::string resolved = envFallback(ctx, {}, std::move(key)).key;
    return hasKey(resolved) ? resolved : std::string();
}

}  // namespace zarnik::cli
