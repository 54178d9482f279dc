#pragma once
// The site's public subdomain under the platform's domain.
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/json_value.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

// query Subdomain: the siteSubdomain record.
extern const std::string_view kSubdomainQuery;

struct SiteSubdomainInfo {
    std::string subdomain;   // empty: none claimed
    std::string baseDomain;  // the platform's domain the subdomains live under
};

// The reply data of kSubdomainQuery: the record, or nothing when siteSubdomain is null.
Result<std::optional<SiteSubdomainInfo>> parseSubdomain(const base::json::Value& data);

// A failed request gives the client's error unchanged; an undecodable reply "decode
// subdomain: <cause>"; a null record "siteSubdomain returned null".
Result<SiteSubdomainInfo> fetchSiteSubdomain(PlatformClient& client);

}  // namespace zarnik::cli::site
