#include "cli/site/route_publish.h"

#include <chrono>
#include <ostream>

#include "base/json_value.h"
#include "cli/site/site_write.h"

namespace zarnik::cli::site {

namespace {

constexpr std::string_view kPublishRouteMutation =
    "mutation PublishSiteRoute($path: String!) {\n"
    "  publishSiteRoute(path: $path) { status }\n"
    "}";

constexpr std::string_view kNotInDraftCode = "SITE_ROUTE_NOT_IN_DRAFT";
constexpr std::chrono::milliseconds kPublishRetryPause{1500};

}  // namespace

// One late retry rides out a passing failure; only the last attempt's error is kept,
// because it is the one that says where the path stands now. A reply that does not say the
// path was published is such a failure too.
Status publishRouteWithRetry(Context& ctx, PlatformClient& client, const std::string& path) {
    base::json::Value vars = base::json::Value::object();
    vars["path"] = path;
    const std::string subject = "route " + path;
    auto publish = [&] { return siteWrite(client, kPublishRouteMutation, vars, "publishSiteRoute", subject, "published"); };
    if (publish()) return {};
    if (ctx.sleep) ctx.sleep(kPublishRetryPause);
    return publish();
}

bool isRouteNotInDraft(const Error& err) { return err.message.find(kNotInDraftCode) != std::string::npos; }

bool isRouteNotInDraft(const Status& result) { return !result && isRouteNotInDraft(result.error()); }

void printPublishHint(Context& ctx, const Error& err) {
    if (!isRouteNotInDraft(err)) return;
    ctx.err << "  (no draft changes visible for this path — publish only takes drafted saves/deletions live)\n"
               "  next: `zarnik route list --draft` to see the pending table, then `zarnik site publish` to "
               "promote every draft\n"
               "  shortcut: `zarnik route publish <path> --fallback-site-publish` runs the full publish on this "
               "error\n";
}

void printPublishHint(Context& ctx, const Status& result) {
    if (!result) printPublishHint(ctx, result.error());
}

}  // namespace zarnik::cli::site
