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

std::string joinComma(const std::optional<std::vector<std::string>>& list) {
    return list ? fmt::format("{}", fmt::join(*list, ",")) : std::string();
}

using RouteIndex = std::unordered_map<std::string_view, const RouteView*>;

// A later row with the same path replaces an earlier one.
RouteIndex indexByPath(std::span<const RouteView> rows) {
    RouteIndex index;
    index.reserve(rows.size());
    for (const RouteView& r : rows) index[r.path] = &r;
    return index;
}

const RouteView* lookup(const RouteIndex& index, std::string_view path) {
    auto it = index.find(path);
    return it == index.end() ? nullptr : it->second;
}

// ---- route list ----

void printRouteLine(Context& ctx, const RouteView& r, bool draftTable) {
    std::string line = base::padRight(r.path, 28) + " [" + joinComma(r.methods) + "]";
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
        std::string bl = "  \u2192 " + base::padRight(b.handle, 24) + " [" + joinComma(b.methods) + "]";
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
    auto tables = fetchRouteViews(client);
    if (!tables) {
        ctx.err << "\u2717 " << tables.error().message << "\n";
        return 1;
    }

    std::vector<RouteView> rows;
    int pending = 0;
    if (draft) {
        const std::vector<std::string> states = draftRouteStates(tables->live, tables->draft);
        rows = tables->draft;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].state = states[i];
            if (isPendingDraftState(states[i])) ++pending;
        }
    } else {
        const RouteIndex liveIndex = indexByPath(tables->live);
        const RouteIndex draftIndex = indexByPath(tables->draft);
        rows.reserve(tables->live.size());
        for (const RouteView& live : tables->live) {
            RouteView r = live;
            const RouteView* d = lookup(draftIndex, r.path);
            if (d && (d->deleted || !routesEqualView(r, *d))) {
                r.hasDraft = true;
                ++pending;
            }
            rows.push_back(std::move(r));
        }
        // A tombstone for a path that is not live has nothing to show here.
        for (const RouteView& d : tables->draft) {
            if (d.deleted || lookup(liveIndex, d.path)) continue;
            RouteView r = d;
            r.hasDraft = true;
            r.state = "new";
            rows.push_back(std::move(r));
            ++pending;
        }
    }

    if (asJSON) {
        Value doc = Value::object();
        Value list = Value::array();
        for (const RouteView& r : rows) list.push_back(routeViewJSON(r));
        doc["routes"] = std::move(list);
        doc["pending"] = pending;
        return printJSON(ctx, doc);
    }

    if (draft)
        ctx.out << "routes (DRAFT): " << rows.size() << ", " << pending << " pending change(s)\n\n";
    else
        ctx.out << "routes: " << rows.size() << " (" << pending << " pending draft change(s))\n\n";
    for (const RouteView& r : rows) printRouteLine(ctx, r, draft);
    if (!draft && pending > 0)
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
