#include "cli/site/subdomain.h"

#include "base/json.h"

namespace zarnik::cli::site {

namespace json = base::json;

constexpr std::string_view kSubdomainQuery =
    "query Subdomain {\n"
    "  siteSubdomain { subdomain baseDomain }\n"
    "}";

Result<std::optional<SiteSubdomainInfo>> parseSubdomainData(std::string_view data) {
    auto d = json::parseData(data);
    if (!d) return std::unexpected(d.error());
    auto s = json::readObject(*d, "siteSubdomain", "");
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
    auto data = client.post(kSubdomainQuery, std::nullopt);
    if (!data) return std::unexpected(data.error());
    auto info = parseSubdomainData(*data);
    if (!info) return std::unexpected(wrap("decode subdomain", info.error()));
    if (!*info) return fail("siteSubdomain returned null");
    return std::move(**info);
}

}  // namespace zarnik::cli::site
