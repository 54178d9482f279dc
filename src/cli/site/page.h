#pragma once
// `site page`: fetches one published page from the tenant's public host and measures its
// visible text, to catch a page that rendered empty while answering 200.
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "base/http.h"
#include "cli/leaf.h"

namespace zarnik::cli::site {

// Trimmed; empty gives "/"; a path without a leading "/" gets one.
std::string normalizePagePath(std::string_view path);

// "no response" for 0, "404 Not Found" for a code with a standard reason phrase, else the
// bare number.
std::string httpStatusLabel(int code);

// The visible text of an HTML body: comments, script, style and head elements (and an
// unclosed script or style with everything after it) and every tag become one blank each,
// character references are decoded, no-break spaces become blanks, and runs of ASCII white
// space one blank, trimmed at both ends.
std::string htmlVisibleText(std::string_view body);

struct SitePageFetch {
    std::string requestedUrl;
    std::string finalUrl;  // after redirects
    int status = 0;
    std::string body;  // at most kPublicBodyCap bytes
    std::string contentType;
    bool truncated = false;  // the body filled the cap
};

// GETs <base without trailing "/"> + normalizePagePath(path): the client's transport
// error unchanged, "read body: <cause>" when the body breaks off; the status is not judged.
Result<SitePageFetch> fetchRenderedPage(base::http::Client& client, std::string_view base, std::string_view path);

struct SitePageOptions {
    base::http::Resolver resolve{};  // the dialler of the public host's name (empty: the system's)
    // The clock the public fetch's time-out is measured on between hops (empty: the steady clock).
    std::function<std::chrono::steady_clock::time_point()> now{};
    std::string path{};
    long long minText = 200;
    long long timeout = 20;
    bool json = false;
};

// The `site page` leaf.
extern const LeafSpec<SitePageOptions> kSitePage;

}  // namespace zarnik::cli::site
