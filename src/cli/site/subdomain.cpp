/*
 * Fetches the site's public subdomain and base domain with one GraphQL query and decodes the reply
 * into a SiteSubdomainInfo.
 */
#include "cli/site/subdomain.h"

#include "base/json_records.h"
#include "base/json_value.h"

namespace zarnik::cli::site {

namespace json = base::json;

constexpr std::string_view kSubdomainQuery =
    "query Subdomain {\n"
    "  siteSubdomain { subdomain baseDomain }\n"
    "}";

// A null siteSubdomain gives an empty optional, not an error. Both text reads run before either
// status is checked, and the first failure is returned.
Result<std::optional<SiteSubdomainInfo>> parseSubdomain(const json::Value& data) {
    auto s = json::readObject(data, "siteSubdomain", "");
    if (!s) return std::unexpected(s.error());
    if (!*s) return std::optional<SiteSubdomainInfo>();
    SiteSubdomainInfo info;
    for (Status st : {json::readText(**s, "subdomain", "", info.subdomain),
                      json::readText(**s, "baseDomain", "", info.baseDomain)}) {
        if (!st) return std::unexpected(st.error());
    }
    return std::optional<SiteSubdomainInfo>(std::move(info));
}

Result<SiteSubdomainInfo> fetchSiteSubdomain(PlatformClient& client) {
    auto info = client.call(kSubdomainQuery, std::nullopt, parseSubdomain, "decode subdomain");
    if (!info) return std::unexpected(info.error());
    // The null record becomes a failure here, so callers always get a record.
    if (!*info) return zarnik::failure("siteSubdomain returned null");
    return std::move(**info);
}

}  // namespace zarnik::cli::site
