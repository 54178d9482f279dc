#pragma once
// `site sitemap`: the URLs of the published sitemap on the tenant's public host, or, when
// that cannot be read, the static URLs the live route table implies.
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/http.h"
#include "cli/leaf.h"
#include "cli/site/route_views.h"

namespace zarnik::cli::site {

// The `loc` texts of the `url` elements of a sitemap document, in document order, each
// trimmed, without empty ones and repeats. Elements are matched by local name (any
// prefix), the root's name is not tested. No DTD is processed: a DOCTYPE is skipped, no
// entity it declares is expanded and nothing external is read; the predefined entities and
// character references are decoded. A document that does not parse: "parse sitemap.xml:
// <cause>".
Result<std::vector<std::string>> parseSitemapLocs(std::string_view xml);

// GETs <base without trailing "/">/sitemap.xml: the client's transport error unchanged,
// "HTTP <status> from <base>/sitemap.xml" for a status other than 200, else parseSitemapLocs.
Result<std::vector<std::string>> fetchPublishedSitemap(base::http::Client& client, std::string_view base);

struct SitemapDynamicRoute {
    std::string path;
    std::string sitemapQuery;
};

struct StaticSitemap {
    std::vector<std::string> urls;
    std::vector<SitemapDynamicRoute> dynamic;
};

// Over the live rows in order, skipping tombstones and rows that do not serve GET: a path
// without ":" gives base + path once; a path with ":" is listed as dynamic (repeats kept).
StaticSitemap staticSitemapURLs(std::span<const RouteView> live, std::string_view base);

struct SiteSitemapOptions {
    base::http::Resolver resolve{};  // the dialler of the public host's name (empty: the system's)
    // The clock the public fetch's time-out is measured on between hops (empty: the steady clock).
    std::function<std::chrono::steady_clock::time_point()> now{};
    long long expect = -1;
    bool local = false;
    bool json = false;
    long long timeout = 20;
};

// The `site sitemap` leaf.
extern const LeafSpec<SiteSitemapOptions> kSiteSitemap;

}  // namespace zarnik::cli::site
