/*
 * Previews the site publish on the client: it reads timestamps, decides by time whether a draft or
 * a live row wins, and merges draft rows into live rows for routes and queries. One generic
 * routine, mergeRows, does the merging for both row types through key, equality, time and
 * tombstone callbacks. The merged route table is then checked for errors that would reject the
 * publish and for sitemap warnings. runSitePublishDryRun drives the steps in order (read four
 * tables, merge, validate, report) and exits 1 when validation finds errors.
 */
#include "cli/site/site_dryrun.h"

#include <algorithm>
#include <map>
#include <ostream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_value.h"
#include "base/timestamp.h"
#include "base/unicode.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/site/inventory.h"
#include "cli/site/site_publish.h"

namespace zarnik::cli::site {

namespace json = base::json;
namespace chrono = std::chrono;

// Unparsable text yields nothing. The zero instant yields nothing only with zero nanoseconds, so
// "0001-01-01T00:00:00Z" is unknown while "0001-01-01T00:00:00.5Z" is kept.
SiteTime parseSiteTime(std::string_view s) {
    auto t = base::parseTimestamp(s);
    if (!t) return std::nullopt;
    // The zero instant is what the platform writes for "never": no time at all.
    const chrono::sys_seconds zero =
        chrono::sys_days(chrono::year_month_day{chrono::year(1), chrono::January, chrono::day(1)});
    if (t->utcSeconds == zero && t->nanos == 0) return std::nullopt;
    return std::pair{t->utcSeconds, static_cast<long long>(t->nanos)};
}

bool draftWins(std::string_view liveUpdatedAt, std::string_view draftUpdatedAt) {
    const SiteTime live = parseSiteTime(liveUpdatedAt);
    const SiteTime draft = parseSiteTime(draftUpdatedAt);
    // An unknown time on either side lets the draft win. Known times compare as (seconds, nanos)
    // pairs, and equal times also favour the draft. For example, live 10:00:00.5 against draft
    // 10:00:00.2 returns false.
    if (!live || !draft) return true;
    return !(*live > *draft);
}

namespace {

// The five merge steps over rows of either table: Key gives a row's key, Equal compares
// two rows, Updated reads a row's time, Deleted tells a tombstone.
template <class Row, class Key, class Equal, class Updated, class Deleted>
MergeCounts mergeRows(std::vector<Row>& effective, std::span<const Row> draft, Key key, Equal equal,
                      Updated updated, Deleted deleted) {
    // The index maps each key to its position in effective; when keys repeat, the last position
    // wins. When one key has several tombstones, the last one is the one applied.
    MergeCounts c;
    std::map<std::string, std::size_t, std::less<>> index;
    for (std::size_t i = 0; i < effective.size(); ++i) index[std::string(key(effective[i]))] = i;
    std::map<std::string, const Row*, std::less<>> tombstones;
    for (const Row& d : draft)
        if (deleted(d)) tombstones[std::string(key(d))] = &d;
    // A non-deleted draft row with a new key is appended and indexed. A later draft row with the
    // same key is therefore compared against that appended row, not against live.
    for (const Row& d : draft) {
        if (deleted(d)) continue;
        auto it = index.find(key(d));
        if (it == index.end()) {
            effective.push_back(d);
            index[std::string(key(d))] = effective.size() - 1;
            ++c.added;
            continue;
        }
        Row& e = effective[it->second];
        if (equal(e, d)) {
            ++c.unchanged;
        } else if (draftWins(updated(e), updated(d))) {
            e = d;
            ++c.updated;
        } else {
            c.conflicts.emplace_back(key(d));
        }
    }
    // Each surviving row whose key has a tombstone is dropped when the draft wins the time rule.
    // Otherwise it is kept and its key is reported as a conflict. Rows added above are filtered
    // the same way.
    if (!tombstones.empty()) {
        std::vector<Row> kept;
        kept.reserve(effective.size());
        for (Row& e : effective) {
            auto t = tombstones.find(key(e));
            if (t == tombstones.end()) {
                kept.push_back(std::move(e));
            } else if (draftWins(updated(e), updated(*t->second))) {
                ++c.deleted;
            } else {
                c.conflicts.emplace_back(key(e));
                kept.push_back(std::move(e));
            }
        }
        effective = std::move(kept);
    }
    // Sorting std::string gives byte order, so the conflict list does not depend on table order.
    std::sort(c.conflicts.begin(), c.conflicts.end());
    return c;
}

}  // namespace

RouteMergePreview previewRouteMerge(std::span<const RouteView> live, std::span<const RouteView> draft) {
    RouteMergePreview p;
    p.effective.assign(live.begin(), live.end());
    p.counts = mergeRows(
        p.effective, draft, [](const RouteView& r) -> std::string_view { return r.path; },
        [](const RouteView& a, const RouteView& b) { return routesEqualView(a, b); },
        [](const RouteView& r) -> std::string_view { return r.updatedAt; },
        [](const RouteView& r) { return r.deleted; });
    return p;
}

MergeCounts previewQueryMerge(std::span<const QueryEntryDetail> live, std::span<const QueryEntryDetail> draft) {
    std::vector<QueryEntryDetail> effective(live.begin(), live.end());
    return mergeRows(
        effective, draft, [](const QueryEntryDetail& q) -> std::string_view { return q.name; },
        [](const QueryEntryDetail& a, const QueryEntryDetail& b) {
            return a.name == b.name && a.query == b.query && a.memberOnly == b.memberOnly;
        },
        [](const QueryEntryDetail& q) -> std::string_view { return q.updatedAt; },
        [](const QueryEntryDetail& q) { return q.deleted; });
}

// A route with no flows records one error and skips every other check. For example, "/blog/:slug"
// bound to handle A with ["get","POST"] and to B with ["post"] collects postHandles [A, B],
// because the match ignores case, and so fails.
RouteValidation validateEffectiveRoutes(std::span<const RouteView> routes) {
    RouteValidation v;
    for (const RouteView& r : routes) {
        if (!r.flows || r.flows->empty()) {
            v.errors.push_back(fmt::format("route {}: no flow bindings", r.path));
            continue;
        }
        bool bindingWithoutMethods = false;
        // A handle bound twice with POST is still one flow: kept once, in binding order.
        std::vector<std::string> postHandles;
        for (const RouteFlowBindingView& b : *r.flows) {
            if (!b.methods || b.methods->empty()) {
                bindingWithoutMethods = true;
                v.errors.push_back(fmt::format("route {}: flow binding {} has no methods", r.path, b.handle));
                continue;
            }
            const bool post = std::any_of(b.methods->begin(), b.methods->end(),
                                          [](const std::string& m) { return base::unicode::equalFold(m, "POST"); });
            if (post && std::find(postHandles.begin(), postHandles.end(), b.handle) == postHandles.end())
                postHandles.push_back(b.handle);
        }
        if (postHandles.size() > 1)
            v.errors.push_back(fmt::format(
                "route {}: POST is bound to more than one flow (handles: {}) — submissions would be silently "
                "stolen; split the paths",
                r.path, fmt::join(postHandles, ", ")));
        // The sitemap warning is raised only when every binding has methods, the route serves GET
        // and its path holds a ':'.
        if (!bindingWithoutMethods && routeServesGet(r) && r.path.find(':') != std::string::npos &&
            r.sitemapQuery.empty())
            v.warnings.push_back(fmt::format(
                "route {}: dynamic GET route has no sitemapQuery — its URLs stay out of sitemap.xml", r.path));
    }
    return v;
}

namespace {

// When there are no conflicts, the field is set explicitly to an empty array, so "conflicts" is
// always written as an array.
json::Value mergeCountsJSON(const MergeCounts& c) {
    json::Value v = json::Value::object();
    v["added"] = c.added;
    v["updated"] = c.updated;
    v["unchanged"] = c.unchanged;
    v["deleted"] = c.deleted;
    v["conflicts"] = c.conflicts;
    if (c.conflicts.empty()) v["conflicts"] = json::Value::array();
    return v;
}

// For example, "+2 added  ~1 updated  =5 unchanged  -0 deleted".
std::string countsLine(const MergeCounts& c) {
    return fmt::format("+{} added  ~{} updated  ={} unchanged  -{} deleted", c.added, c.updated, c.unchanged,
                       c.deleted);
}

}  // namespace

// The four reads run in a fixed order. The first failure is printed, wrapped with its table's
// name, and returned, and nothing after it is read.
int runSitePublishDryRun(Context& ctx, PlatformClient& client, bool asJSON) {
    auto templates = fetchSiteInventory(client, kTemplateInventoryQuery);
    if (!templates) return printFailure(ctx, wrap("templates", templates.error()));
    auto statics = fetchSiteInventory(client, kStaticInventoryQuery);
    if (!statics) return printFailure(ctx, wrap("statics", statics.error()));
    auto routes = fetchRouteViews(client);
    if (!routes) return printFailure(ctx, wrap("routes", routes.error()));
    auto queries = fetchQueryViews(client);
    if (!queries) return printFailure(ctx, wrap("queries", queries.error()));
    // Each draft path is copied once, however often the list names it.
    const int templatesCopied = templates->draftOnly + templates->both;
    const int staticsCopied = statics->draftOnly + statics->both;
    const RouteMergePreview routeMerge = previewRouteMerge(routes->live, routes->draft);
    const MergeCounts queryMerge = previewQueryMerge(queries->live, queries->draft);
    const RouteValidation check = validateEffectiveRoutes(routeMerge.effective);

    if (asJSON) {
        json::Value doc = json::Value::object();
        doc["dryRun"] = true;
        doc["templatesCopied"] = templatesCopied;
        doc["staticsCopied"] = staticsCopied;
        doc["routes"] = mergeCountsJSON(routeMerge.counts);
        doc["queries"] = mergeCountsJSON(queryMerge);
        doc["validation"] = textList(check.errors);
        doc["warnings"] = textList(check.warnings);
        const int st = printJSON(ctx, doc);
        // When validation has errors, the exit is 1 whatever printJSON returned; otherwise it is
        // printJSON's own status.
        return check.errors.empty() ? st : 1;
    }
    ctx.out << "dry run — nothing is published\n";
    printLine(ctx.out, "  draft templates to copy: {}", templatesCopied);
    printLine(ctx.out, "  draft statics to copy:   {}", staticsCopied);
    printLine(ctx.out, "  routes:  {}", countsLine(routeMerge.counts));
    printLine(ctx.out, "  queries: {}", countsLine(queryMerge));
    // Paths, names and handles are the server's: each report line stays one line.
    if (!routeMerge.counts.conflicts.empty())
        printLine(ctx.out, "  ! newer live routes kept (stale drafts not promoted): {}",
                  visibleList(routeMerge.counts.conflicts));
    if (!queryMerge.conflicts.empty())
        printLine(ctx.out, "  ! newer live queries kept (stale drafts not promoted): {}", visibleList(queryMerge.conflicts));
    // Warnings are printed but never change the exit status; only errors lead to the rejected
    // branch.
    for (const std::string& w : check.warnings) printLine(ctx.out, "  ⚠ {}", w);
    if (check.errors.empty()) {
        ctx.out << "✓ the publication would pass validation\n";
        return 0;
    }
    ctx.out << "  " << kReportMark << " publish would be REJECTED:\n";
    for (const std::string& e : check.errors) printLine(ctx.out, "    - {}", e);
    return 1;
}

}  // namespace zarnik::cli::site
