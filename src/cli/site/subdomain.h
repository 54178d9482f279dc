#pragma once
// The site's public subdomain under the platform's domain.
#include <string>

#include "base/errors.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

struct SiteSubdomainInfo {
    std::string subdomain;   // empty: none claimed
    std::string baseDomain;  // the platform's domain the subdomains live under
};

// A failed request gives the client's error unchanged; an undecodable reply "decode
// subdomain: <cause>"; a null record "siteSubdomain returned null".
Result<SiteSubdomainInfo> fetchSiteSubdomain(PlatformClient& client);

}  // namespace zarnik::cli::site
