#include "cli/site/routes.h"

#include <ostream>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/gql.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/platform.h"
#include "cli/site/route_publish.h"
#include "cli/site/route_views.h"
#include "cli/site/site_publish.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::Value;

namespace {

constexpr std::string_view kSaveRouteMutation =
    "mutation SaveSiteRoute($originalPath: String, $route: SiteRouteInput!, $draft: Boolean) {\n"
    "  saveSiteRoute(originalPath: $originalPath, route: $route, draft: $draft) { status }\n"
    "}";
constexpr std::string_view kSaveRoutesMutation =
    "mutation SaveSiteRoutes($routes: [SiteRouteInput!]!, $draft: Boolean) {\n"
    "  saveSiteRoutes(routes: $routes, draft: $draft) { status }\n"
    "}";
constexpr std::string_view kDeleteRouteMutation =
    "mutation DeleteSiteRoute($path: String!, $draft: Boolean) {\n"
    "  deleteSiteRoute(path: $path, draft: $draft) { status }\n"
    "}";

constexpr long long kListTimeoutSeconds = 30;
constexpr long long kWriteTimeoutSeconds = 60;

// The rows `route list` shows, worked out from the raw tables one decoded row at a time.
// Live view: every live row, marked hasDraft when the draft table changes or deletes its
// path, then each draft row whose path is not live and that is no tombstone, as "new".
// Draft view: every draft row with its state against the live table. Where a table
// repeats a path, its last row counts.
class RouteListing {
public:
    RouteListing(const RawRouteTables& tables, bool draftView) : t_(tables), draftView_(draftView) {
        // Each side is looked up by path only when the other side has rows to look up.
        if (draftView_ || !t_.draft.empty()) live_ = indexByPath(t_.live, "live");
        if (!draftView_ && !t_.live.empty()) draft_ = indexByPath(t_.draft, "draft");
        (void)forEach([&](const RouteView& r) -> Status {
            ++rows_;
            if (draftView_ ? isPendingDraftState(r.state) : r.hasDraft) ++pending_;
            return {};
        });
    }

    std::size_t rows() const { return rows_; }
    int pending() const { return pending_; }

    // Calls f with each row in order; stops at the first failure and returns it.
    template <class F>
    Status forEach(F&& f) const {
        if (draftView_) {
            for (std::size_t i = 0; i < t_.draft.size(); ++i) {
                RouteView d = row(t_.draft, "draft", i);
                const auto live = find(live_, d.path);
                if (d.deleted)
                    d.state = "deleted";
                else if (!live)
                    d.state = "new";
                else
                    d.state = routesEqualView(row(t_.live, "live", *live), d) ? "unchanged" : "changed";
                if (auto st = f(d); !st) return st;
            }
            return {};
        }
        for (std::size_t i = 0; i < t_.live.size(); ++i) {
            RouteView r = row(t_.live, "live", i);
            if (const auto d = find(draft_, r.path)) {
                const RouteView drafted = row(t_.draft, "draft", *d);
                r.hasDraft = drafted.deleted || !routesEqualView(r, drafted);
            }
            if (auto st = f(r); !st) return st;
        }
        // A tombstone for a path that is not live has nothing to show here.
        for (std::size_t i = 0; i < t_.draft.size(); ++i) {
            RouteView d = row(t_.draft, "draft", i);
            if (d.deleted || find(live_, d.path)) continue;
            d.hasDraft = true;
            d.state = "new";
            if (auto st = f(d); !st) return st;
        }
        return {};
    }

private:
    using Index = std::unordered_map<std::string, std::size_t>;

    // The rows decoded once already when the tables were split.
    static RouteView row(const std::vector<std::string_view>& rows, std::string_view table, std::size_t i) {
        auto r = parseRouteRow(rows[i], table, i);
        return r ? std::move(*r) : RouteView{};
    }

    static Index indexByPath(const std::vector<std::string_view>& rows, std::string_view table) {
        Index index;
        index.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) index[row(rows, table, i).path] = i;
        return index;
    }

    static std::optional<std::size_t> find(const Index& index, const std::string& path) {
        auto it = index.find(path);
        if (it == index.end()) return std::nullopt;
        return it->second;
    }

    const RawRouteTables& t_;
    bool draftView_;
    Index live_, draft_;
    std::size_t rows_ = 0;
    int pending_ = 0;
};

// ---- route list ----

void printRouteLine(Context& ctx, const RouteView& r, bool draftTable) {
    std::string line = base::padRight(r.path, 28) + " [" + fmt::format("{}", fmt::join(r.methods.value_or(std::vector<std::string>{}), ",")) + "]";
    if (r.membersOnly) {
        line += "  members-only";
        if (!r.loginPath.empty()) line += "\u2192" + r.loginPath;
    }
    if (r.cache.defaultTtl > 0) line += "  cache=" + std::to_string(r.cache.defaultTtl) + "s";
    if (!r.sitemapQuery.empty()) line += "  sitemap=" + r.sitemapQuery;
    if (draftTable && !r.state.empty())
        line += "  [" + r.state + "]";
    else if (r.hasDraft)
        line += "  [draft pending]";
    if (r.deleted) line += "  [deleted in draft]";
    ctx.out << line << "\n";
    if (!r.flows) return;
    for (const RouteFlowBindingView& b : *r.flows) {
        std::string bl = "  \u2192 " + base::padRight(b.handle, 24) + " [" + fmt::format("{}", fmt::join(b.methods.value_or(std::vector<std::string>{}), ",")) + "]";
        if (!b.headerName.empty()) {
            bl += "  header " + b.headerName;
            if (!b.headerValue.empty()) bl += "=" + b.headerValue;
        }
        ctx.out << bl << "\n";
    }
}

int runRouteList(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "route list");
    bool& draft = cmd.flags.boolFlag(
        "draft", false, "show the pending DRAFT route table (new/changed/deleted paths) instead of the live one");
    bool& asJSON = jsonFlag(cmd.flags);
    // Positionals are refused before the flags are looked at.
    const std::vector<std::string> bools = cmd.flags.boolNames();
    base::SplitArgs split = base::reorderFlagsForParse(args, bools);
    if (!split.positionals.empty()) {
        ctx.err << "zarnik route list takes no positional arguments\n";
        return 2;
    }
    if (!cmd.flags.parse(split.flags)) return 2;
    auto ep = cmd.resolve();
    if (!ep) return 2;

    PlatformClient client(ctx, std::move(*ep), kListTimeoutSeconds);
    auto data = client.post(kRouteListQuery, std::nullopt);
    if (!data) {
        ctx.err << "\u2717 " << data.error().message << "\n";
        return 1;
    }
    auto tables = splitRouteTables(*data);
    if (!tables) {
        ctx.err << "\u2717 decode: " << tables.error().message << "\n";
        return 1;
    }
    const RouteListing listing(*tables, draft);

    if (asJSON) {
        // Written row by row: the document of a large table is never held whole.
        std::size_t written = 0;
        ctx.out << "{\n  \"routes\": [";
        Status st = listing.forEach([&](const RouteView& r) -> Status {
            auto text = json::encodeChecked(routeViewJSON(r), -1);
            if (!text) return std::unexpected(text.error());
            auto indented = json::indent(*text, "    ", "  ");
            if (!indented) return std::unexpected(indented.error());
            ctx.out << (written++ ? ",\n    " : "\n    ") << *indented;
            return {};
        });
        if (!st) {
            ctx.err << "\u2717 encode json: " << st.error().message << "\n";
            return 1;
        }
        ctx.out << (written ? "\n  ]" : "]") << ",\n  \"pending\": " << listing.pending() << "\n}\n";
        return 0;
    }

    if (draft)
        ctx.out << "routes (DRAFT): " << listing.rows() << ", " << listing.pending() << " pending change(s)\n\n";
    else
        ctx.out << "routes: " << listing.rows() << " (" << listing.pending() << " pending draft change(s))\n\n";
    (void)listing.forEach([&](const RouteView& r) -> Status {
        printRouteLine(ctx, r, draft);
        return {};
    });
    if (!draft && listing.pending() > 0)
        ctx.out << "\ndrafts are pending \u2014 `zarnik route list --draft` shows them, `zarnik site publish` "
                   "promotes them\n";
    return 0;
}

// ---- route save ----

constexpr std::string_view kDraftedOnly = "drafted only \u2014 publish with: zarnik route publish <path>\n";

int runRouteSave(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "route save");
    std::string& original = cmd.flags.stringFlag(
        "original", "", "the route's CURRENT path when renaming (default: the path inside the file)");
    bool& publish = cmd.flags.boolFlag("publish", false, "publish the route(s) right after drafting");
    long long& timeout = cmd.flags.intFlag("timeout", 60, "HTTP timeout per request in seconds");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) {
        cmd.usage("route save <route.json|-> [--original <path>] [--publish] --url \u2026 --key \u2026");
        ctx.err << "       route.json = one SiteRouteInput object, or an ARRAY of them; \"-\" reads stdin\n";
        return 2;
    }
    auto ep = cmd.resolve();
    if (!ep) return 2;

    auto payload = readEntityPayload(ctx, (*pos)[0]);
    if (!payload) {
        ctx.err << "\u2717 " << payload.error().message << "\n";
        return 1;
    }
    const bool isArray = base::unicode::trimSpace(*payload).starts_with("[");
    auto value = json::parse(*payload);
    // The user's value is sent as written (insignificant white space aside): re-encoding
    // it would re-sort keys and change how numbers are spelled.
    std::string raw;
    if (value) {
        auto compacted = json::compact(*payload);
        if (!compacted) value = std::unexpected(compacted.error());
        else raw = std::move(*compacted);
    }

    PlatformClient client(ctx, std::move(*ep), timeout);
    std::vector<std::string> paths;
    if (isArray) {
        if (!value) {
            ctx.err << "\u2717 route array: " << value.error().message << "\n";
            return 1;
        }
        Value vars = Value::object();
        vars["draft"] = true;
        const RawVariable routes[] = {{"routes", raw}};
        if (auto sent = client.post(kSaveRoutesMutation, vars, routes); !sent) {
            ctx.err << "\u2717 " << sent.error().message << "\n";
            return 1;
        }
        // An element that does not decode still counts, with no path to publish by.
        for (const Value& e : *value) {
            auto r = parseRouteView(e);
            paths.push_back(r ? r->path : std::string());
        }
        ctx.out << "\u2713 drafted " << paths.size() << " route(s)\n";
    } else {
        Result<RouteView> route = std::unexpected(Error());
        if (value)
            route = parseRouteView(*value);
        else
            route = std::unexpected(value.error());
        if (!route) {
            ctx.err << "\u2717 route object: " << route.error().message << "\n";
            return 1;
        }
        Value vars = Value::object();
        vars["originalPath"] = original.empty() ? route->path : original;
        vars["draft"] = true;
        const RawVariable routeVar[] = {{"route", raw}};
        if (auto sent = client.post(kSaveRouteMutation, vars, routeVar); !sent) {
            ctx.err << "\u2717 " << sent.error().message << "\n";
            return 1;
        }
        paths.push_back(route->path);
        ctx.out << "\u2713 drafted route " << route->path << "\n";
    }

    if (!publish) {
        ctx.out << kDraftedOnly;
        return 0;
    }
    for (const std::string& path : paths) {
        Status st = publishRouteWithRetry(ctx, client, path);
        if (!st) {
            ctx.err << "\u2717 publish " << path << ": " << st.error().message << "\n";
            printPublishHint(ctx, st);
            return 1;
        }
        ctx.out << "\u2713 published " << path << "\n";
    }
    return 0;
}

// ---- route publish ----

int runRoutePublish(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "route publish");
    bool& fallback = cmd.flags.boolFlag(
        "fallback-site-publish", false,
        "on a persistent SITE_ROUTE_NOT_IN_DRAFT, run a full `site publish` instead of failing");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.usage("route publish <path> [--fallback-site-publish] --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;

    const std::string& path = (*pos)[0];
    PlatformClient client(ctx, std::move(*ep), kWriteTimeoutSeconds);
    Status st = publishRouteWithRetry(ctx, client, path);
    if (st) {
        ctx.out << "\u2713 published route " << path << "\n";
        return 0;
    }
    if (fallback && isRouteNotInDraft(st)) {
        ctx.err << "! per-path publish cannot see a draft for this path \u2014 running a full site publish "
                   "(--fallback-site-publish)\n";
        return publishSiteAndPrint(ctx, client);
    }
    ctx.err << "\u2717 " << st.error().message << "\n";
    printPublishHint(ctx, st);
    return 1;
}

// ---- route delete ----

int runRouteDelete(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "route delete");
    bool& publish = cmd.flags.boolFlag("publish", false, "also publish the deletion (tombstone) live right away");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.usage("route delete <path> [--publish] --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;

    const std::string& path = (*pos)[0];
    PlatformClient client(ctx, std::move(*ep), kWriteTimeoutSeconds);
    Value vars = Value::object();
    vars["path"] = path;
    vars["draft"] = true;
    if (auto sent = client.post(kDeleteRouteMutation, vars); !sent) {
        ctx.err << "\u2717 " << sent.error().message << "\n";
        return 1;
    }
    ctx.out << "\u2713 drafted deletion of " << path << "\n";
    if (!publish) {
        ctx.out << kDraftedOnly;
        return 0;
    }
    Status st = publishRouteWithRetry(ctx, client, path);
    if (!st) {
        ctx.err << "\u2717 publish: " << st.error().message << "\n";
        printPublishHint(ctx, st);
        return 1;
    }
    ctx.out << "\u2713 deletion live\n";
    return 0;
}

constexpr Leaf kRouteLeaves[] = {
    {.word = "list", .run = runRouteList},
    {.word = "save", .run = runRouteSave},
    {.word = "publish", .run = runRoutePublish},
    {.word = "delete", .run = runRouteDelete},
};

constexpr Hint kRouteHints[] = {
    {"get show read", "to read the route table use: zarnik route list"},
};

}  // namespace

const Family kRouteFamily{
    .word = "route",
    .usage = "route <list|save|publish|delete> \u2026",
    .leaves = kRouteLeaves,
    .hints = kRouteHints,
};

int runRoute(Context& ctx, std::span<const std::string> args) { return runFamily(ctx, kRouteFamily, args); }

}  // namespace zarnik::cli::site
