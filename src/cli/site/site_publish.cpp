/*
 * Runs the platform's publish mutation, with no variables, and prints its summary.
 * parsePublishResult decodes the reply into SitePublishResult, and a null publishSite counts as
 * all zero. A failure is reported as is when it is a decode failure and is otherwise wrapped as
 * "publish". visibleList keeps each server-supplied name printable on one line, and both this file
 * and the dry run use it.
 */
#include "cli/site/site_publish.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_records.h"
#include "base/json_value.h"
#include "cli/leaf.h"
#include "cli/output.h"

namespace zarnik::cli::site {

namespace json = base::json;

namespace {

constexpr std::string_view kSitePublishMutation =
    "mutation SitePublish {\n"
    "  publishSite {\n"
    "    templatesCopied staticsCopied routesPromoted queriesPromoted sitemapUrls publishedAt\n"
    "    routesConflicts queriesConflicts\n"
    "  }\n"
    "}";

// The members mirror the fields selected in kSitePublishMutation. Routes and queries report
// promotion as booleans, and templates and statics as counts.
struct SitePublishResult {
    std::int64_t templatesCopied = 0;
    std::int64_t staticsCopied = 0;
    bool routesPromoted = false;
    bool queriesPromoted = false;
    std::int64_t sitemapUrls = 0;
    std::string publishedAt;
    std::vector<std::string> routesConflicts;
    std::vector<std::string> queriesConflicts;
};

// This label is passed to client.call and matched again as a prefix in publishSiteAndPrint, so
// both uses must stay the same text.
constexpr std::string_view kDecodeLabel = "decode publish result";

// A null publishSite reads as all zero.
Result<SitePublishResult> parsePublishResult(const json::Value& data) {
    SitePublishResult r;
    auto p = json::readObject(data, "publishSite", "");
    if (!p) return std::unexpected(p.error());
    if (!*p) return r;
    const json::Value& v = **p;
    // Every reader in the braced list runs before the loop starts, and the loop then returns the
    // first failure in list order.
    for (Status st : {json::readInt(v, "templatesCopied", "", r.templatesCopied),
                      json::readInt(v, "staticsCopied", "", r.staticsCopied),
                      json::readBool(v, "routesPromoted", "", r.routesPromoted),
                      json::readBool(v, "queriesPromoted", "", r.queriesPromoted),
                      json::readInt(v, "sitemapUrls", "", r.sitemapUrls),
                      json::readText(v, "publishedAt", "", r.publishedAt),
                      json::readTextList(v, "routesConflicts", "", r.routesConflicts),
                      json::readTextList(v, "queriesConflicts", "", r.queriesConflicts)}) {
        if (!st) return std::unexpected(st.error());
    }
    return r;
}

}  // namespace

// Each name goes through visibleField and the results are joined with ", "; an empty list gives an
// empty string.
std::string visibleList(const std::vector<std::string>& names) {
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const std::string& n : names) shown.push_back(visibleField(n));
    return fmt::format("{}", fmt::join(shown, ", "));
}


int publishSiteAndPrint(Context& ctx, PlatformClient& client) {
    auto r = client.call(kSitePublishMutation, std::nullopt, parsePublishResult, kDecodeLabel);
    if (!r) {
        // A reply that does not decode is named by its label; any other failure is the
        // request's own.
        const bool decoding = r.error().message.starts_with(std::string(kDecodeLabel) + ": ");
        // A decode failure already begins with its label and is passed through unchanged; any
        // other failure is prefixed with "publish".
        return printFailure(ctx, decoding ? r.error() : wrap("publish", r.error()));
    }
    ctx.out << "✓ site published\n";
    printLine(ctx.out, "  templates promoted: {}", r->templatesCopied);
    printLine(ctx.out, "  statics promoted:   {}", r->staticsCopied);
    printLine(ctx.out, "  routes promoted:    {}", r->routesPromoted);
    printLine(ctx.out, "  queries promoted:   {}", r->queriesPromoted);
    printLine(ctx.out, "  sitemap urls:       {}", r->sitemapUrls);
    // The publish time is printed only when the reply carried a non-empty one.
    if (!r->publishedAt.empty()) printLine(ctx.out, "  published at:       {}", r->publishedAt);
    // The platform keeps a live row that is newer than its draft; the publish still counts.
    if (!r->routesConflicts.empty())
        printLine(ctx.out, "! newer live routes kept (not overwritten by older drafts): {}", visibleList(r->routesConflicts));
    if (!r->queriesConflicts.empty())
        printLine(ctx.out, "! newer live queries kept (not overwritten by older drafts): {}",
                  visibleList(r->queriesConflicts));
    return 0;
}

}  // namespace zarnik::cli::site
