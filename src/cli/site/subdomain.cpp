#include "cli/site/subdomain.h"

#include "base/json.h"

namespace zarnik::cli::site {

namespace json = base::json;

namespace {

constexpr std::string_view kSubdomainQuery =
    "query Subdomain {\n"
    "  siteSubdomain { subdomain baseDomain }\n"
    "}";

}  // namespace

Result<SiteSubdomainInfo> fetchSiteSubdomain(PlatformClient& client) {
    auto data = client.post(kSubdomainQuery, std::nullopt);
    if (!data) return std::unexpected(data.error());
    auto d = json::parseData(*data);
    if (!d) return std::unexpected(wrap("decode subdomain", d.error()));
    auto s = json::readObject(*d, "siteSubdomain", "");
    if (!s) return std::unexpected(wrap("decode subdomain", s.error()));
    if (!*s) return fail("siteSubdomain returned null");
    SiteSubdomainInfo info;
    for (Status st : {json::readText(**s, "subdomain", "", info.subdomain),
                      json::readText(**s, "baseDomain", "", info.baseDomain)}) {
        if (!st) return std::unexpected(wrap("decode subdomain", st.error()));
    }
    return info;
}

}  // namespace zarnik::cli::site
