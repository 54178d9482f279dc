#include "cli/env.h"

#include <ostream>

namespace zarnik::cli {

std::string defaultEndpoint() { return "https://" ZARNIK_DEFAULT_HOST "/cms/graphql"; }

Endpoint envFallback(const Context& ctx, std::string endpoint, std::string apiKey) {
    if (endpoint.empty()) endpoint = ctx.env("VELMORA_URL");
    if (endpoint.empty()) endpoint = defaultEndpoint();
    if (apiKey.empty()) apiKey = ctx.env("VELMORA_APIKEY");
    return {std::move(endpoint), std::move(apiKey)};
}

}  // namespace zarnik::cli
