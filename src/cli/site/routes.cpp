/*
 * Implements the `route` command group: list, save, publish and delete, each declared as a leaf
 * with its flags and run function and gathered into the exported "route" group. List fetches the
 * live and draft tables, builds a listing from them, and prints it as text or JSON, decoding one
 * row at a time. Save and delete only ever write the draft table (every mutation is sent with
 * draft set to true). With --publish they then promote each touched path through
 * publishRouteWithRetry. Publish does that promotion on its own and, with --fallback-site-publish,
 * can switch to a full site publish.
 */
#include "cli/site/routes.h"

#include <ostream>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text_format.h"
#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/gql.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/site/route_publish.h"
#include "cli/site/route_views.h"
#include "cli/site/site.h"
#include "cli/site/site_publish.h"
#include "cli/site/site_write.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::Value;

namespace {

// originalPath names the row being replaced, so a save whose route carries a different path
// renames that row; routeSave always fills it, from --original or from the file.
constexpr std::string_view kSaveRouteMutation =
    "mutation SaveSiteRoute($originalPath: String, $route: SiteRouteInput!, $draft: Boolean) {\n"
    "  saveSiteRoute(originalPath: $originalPath, route: $route, draft: $draft) { status }\n"
    "}";
// The routes variable is passed as the user's raw array text rather than as a re-encoded value, so
// every element reaches the server as written.
constexpr std::string_view kSaveRoutesMutation =
    "mutation SaveSiteRoutes($routes: [SiteRouteInput!]!, $draft: Boolean) {\n"
    "  saveSiteRoutes(routes: $routes, draft: $draft) { status }\n"
    "}";
// Deleting with draft true writes a tombstone into the draft table; the live row stays until that
// path is published.
constexpr std::string_view kDeleteRouteMutation =
    "mutation DeleteSiteRoute($path: String!, $draft: Boolean) {\n"
    "  deleteSiteRoute(path: $path, draft: $draft) { status }\n"
    "}";

// Default HTTP timeouts in seconds: 30 for the one list request, 60 per request for the writes and
// publishes.
constexpr long long kRouteListTimeoutSeconds = 30;
constexpr long long kWriteTimeoutSeconds = 60;

// ---- route list ----

// The methods of a row or binding as "[GET,POST]", each as a field.
std::string methodList(const std::optional<std::vector<std::string>>& methods) {
    // An absent list and an empty list both print as "[]", so text output cannot tell null from
    // []; {"GET","post"} prints as "[GET,post]".
    std::vector<std::string> shown;
    if (methods)
        for (const std::string& m : *methods) shown.push_back(visibleField(m));
    return fmt::format("[{}]", fmt::join(shown, ","));
}

// Every text of a row comes from the server and is printed as a field, so a path or a
// handle cannot forge a row of its own.
void printRouteLine(Context& ctx, const RouteView& r, bool draftTable) {
    // The path is padded to 28 columns so the method lists line up for paths shorter than that.
    std::string line = base::padRight(visibleField(r.path), 28) + " " + methodList(r.methods);
    if (r.membersOnly) {
        line += "  members-only";
        // The login path is shown only on members-only rows, after an arrow.
        if (!r.loginPath.empty()) line += "→" + visibleField(r.loginPath);
    }
    // A lifetime of 0 means no render cache and adds nothing; 300 adds "  cache=300s".
    if (r.cache.defaultTtl > 0) line += "  cache=" + std::to_string(r.cache.defaultTtl) + "s";
    if (!r.sitemapQuery.empty()) line += "  sitemap=" + visibleField(r.sitemapQuery);
    // In the draft view a row's state is printed; in the live view only the hasDraft mark is. A
    // draft row with an empty state falls through to the hasDraft test.
    if (draftTable && !r.state.empty())
        line += "  [" + r.state + "]";
    else if (r.hasDraft)
        line += "  [draft pending]";
    // Printed independently of the marks above, so a tombstone in the draft view shows both its
    // state and this mark.
    if (r.deleted) line += "  [deleted in draft]";
    ctx.out << line << "\n";
    // Null flows print no binding lines, the same as an empty list.
    if (!r.flows) return;
    for (const RouteFlowBindingView& b : *r.flows) {
        std::string bl = "  → " + base::padRight(visibleField(b.handle), 24) + " " + methodList(b.methods);
        if (!b.headerName.empty()) {
            bl += "  header " + visibleField(b.headerName);
            if (!b.headerValue.empty()) bl += "=" + visibleField(b.headerValue);
        }
        ctx.out << bl << "\n";
    }
}

struct RouteListOptions {
    bool draft = false;
    bool json = false;
};

// The count is the number of listed rows; in the live view it includes the draft-only rows
// appended as "new".
void printRouteListing(Context& ctx, const RouteListing& listing, bool draft) {
    if (draft)
        printLine(ctx.out, "routes (DRAFT): {}, {} pending change(s)\n", listing.rows.size(), listing.pending);
    else
        printLine(ctx.out, "routes: {} ({} pending draft change(s))\n", listing.rows.size(), listing.pending);
    for (const RouteView& r : listing.rows) printRouteLine(ctx, r, draft);
    // The hint appears only in the live view, and only when at least one draft change is pending.
    if (!draft && listing.pending > 0)
        ctx.out << "\ndrafts are pending — `zarnik route list --draft` shows them, `zarnik site publish` "
                   "promotes them\n";
}

// Written row by row: the text of a large table is never held whole. A row is encoded
// with its own indentation and moved in by the two levels it stands at; a line break of
// the encoded text only ever stands between lines (one inside a string is escaped).
int printRouteListingJSON(Context& ctx, const RouteListing& listing) {
    // Counts the rows already written, so every row but the first is preceded by a comma.
    std::size_t written = 0;
    ctx.out << "{\n  \"routes\": [";
    std::string row;
    for (const RouteView& r : listing.rows) {
        // Each row is encoded with 2-space indentation, then every inner line gets 4 more spaces.
        // "{\n  \"path\": \"/a\"\n}" becomes "{\n      \"path\": \"/a\"\n    }", which sits at the
        // array's depth.
        auto text = json::encodeChecked(routeViewJSON(r), 2);
        if (!text) return printFailure(ctx, "encode json: " + text.error().message);
        row.clear();
        for (char c : *text) {
            row += c;
            if (c == '\n') row += "    ";
        }
        ctx.out << (written++ ? ",\n    " : "\n    ") << row;
    }
    // An empty listing closes the array on the same line ("[]"); otherwise "]" goes on its own
    // line at depth 1.
    ctx.out << (written ? "\n  ]" : "]") << ",\n  \"pending\": " << listing.pending << "\n}\n";
    return 0;
}

// Positionals are ignored here because the spec refuses them before run. The default RouteRead
// decodes every member, since text and JSON output both show them all.
int routeList(LeafContext& ctx, const RouteListOptions& o, std::span<const std::string>, PlatformClient& client) {
    auto tables = fetchRouteTables(client);
    if (!tables) return printFailure(ctx, tables.error());
    // The listing takes ownership of the packed tables; rows are decoded only as the loops below
    // read them.
    const RouteListing listing = routeListing(std::move(*tables), o.draft);
    if (o.json) return printRouteListingJSON(ctx, listing);
    printRouteListing(ctx, listing, o.draft);
    return 0;
}

const LeafSpec<RouteListOptions> kRouteList{
    .info = {.path = "route list", .usageArgs = "[--draft] [--json] --url … --key …", .arity = kAnyArgs,
             .timeout = {kRouteListTimeoutSeconds},
             .positionals = PositionalRefusal::earlyWithLine},
    .help = {.synopsis = "zarnik route list [--draft] [--json] --url <graphql-endpoint> --key <vmr-api-key>"},
    .flags =
        [](LeafFlags& f, RouteListOptions& o) {
            f.boolean(o.draft, "draft",
                      "show the pending DRAFT route table (new/changed/deleted paths) instead of the live one");
            f.json(o.json);
        },
    .run = routeList,
};


// ---- route save ----

constexpr std::string_view kRouteDraftedOnly = "drafted only — publish with: zarnik route publish <path>\n";

struct RouteSaveOptions {
    std::string original;
    bool publish = false;
};

// Publishes each saved path after its draft; stops at the first failure.
int publishSaved(Context& ctx, PlatformClient& client, const std::vector<std::string>& paths) {
    // Paths are published in the order they were saved. An array element that did not decode
    // contributes an empty path, which is passed on as it is.
    for (const std::string& path : paths) {
        // Nobody reads the report any more (from the drafted line on): nothing more goes live.
        if (!outputOk(ctx)) return 1;
        Status st = publishRouteWithRetry(ctx, client, path);
        if (!st) {
            printFailure(ctx, "publish " + path + ": " + st.error().message);
            printPublishHint(ctx, st);
            return 1;
        }
        printLine(ctx.out, "✓ published {}", path);
    }
    // Catches a failed write of the last "published" line before success is reported.
    if (!outputOk(ctx)) return 1;
    return 0;
}

int routeSave(LeafContext& ctx, const RouteSaveOptions& o, std::span<const std::string> args, PlatformClient& client) {
    // Arity kOneArg guarantees args[0] exists; it names a file or "-".
    auto payload = readEntityPayload(ctx, args[0]);
    if (!payload) return printFailure(ctx, payload.error());
    // Whether the payload is an array is decided from its first non-space character, before
    // parsing. A malformed payload is therefore reported as "route array" or "route object" by how
    // it begins.
    const bool isArray = base::unicode::trimSpace(*payload).starts_with("[");
    auto value = json::parse(*payload);
    // The user's value is sent as written (insignificant white space aside): re-encoding
    // it would re-sort keys and change how numbers are spelled.
    std::string raw;
    if (value) {
        // A compaction failure replaces the parse result with its error, so both branches report
        // it as a bad value.
        auto compacted = json::compact(*payload);
        if (!compacted) value = std::unexpected(compacted.error());
        else raw = std::move(*compacted);
    }

    std::vector<std::string> paths;
    if (isArray) {
        if (!value) return printFailure(ctx, "route array: " + value.error().message);
        Value vars = Value::object();
        vars["draft"] = true;
        const RawVariable routes[] = {{"routes", raw}};
        // The element count is passed along with the raw array text.
        if (auto sent = siteWrite(client, kSaveRoutesMutation, vars, "saveSiteRoutes", "the route array", "drafted", routes,
                                  value->size());
            !sent)
            return printFailure(ctx, sent.error());
        // An element that does not decode still counts, with no path to publish by.
        for (const Value& e : *value) {
            // Decoding happens only after a successful send and keeps array order, so paths[i]
            // belongs to element i.
            auto r = parseRouteView(e);
            paths.push_back(r ? r->path : std::string());
        }
        printLine(ctx.out, "✓ drafted {} route(s)", paths.size());
    } else {
        // A placeholder error, overwritten on both branches below.
        Result<RouteView> route = std::unexpected(Error());
        if (value)
            route = parseRouteView(*value);
        else
            route = std::unexpected(value.error());
        if (!route) return printFailure(ctx, "route object: " + route.error().message);
        Value vars = Value::object();
        vars["draft"] = true;
        std::vector<RawVariable> routeVars = {{"route", raw}};
        // Without --original the route keeps its path: originalPath is the path member as
        // written, so that the server reads the same text twice whatever the reader here
        // made of it (a lone surrogate escape read as U+FFFD would otherwise rename it).
        if (!o.original.empty()) {
            // With --original the row at that path is replaced by the file's route, which renames
            // it when the file's path differs.
            vars["originalPath"] = o.original;
        } else {
            // Reads the path member's raw text from the compacted payload. If the member is
            // missing or not a string, the decoded path is sent instead.
            auto written = json::memberSpan(raw, "path");
            if (!written) return printFailure(ctx, "route object: " + written.error().message);
            if (*written && json::rawKind(**written) == "string")
                routeVars.push_back({"originalPath", std::string(**written)});
            else
                vars["originalPath"] = route->path;
        }
        // The decoded path is used only for messages and for the publish step, never as the
        // originalPath text.
        if (auto sent = siteWrite(client, kSaveRouteMutation, vars, "saveSiteRoute", "route " + route->path, "drafted",
                                  routeVars);
            !sent)
            return printFailure(ctx, sent.error());
        paths.push_back(route->path);
        printLine(ctx.out, "✓ drafted route {}", route->path);
    }

    // Without --publish the draft stays pending; the command still succeeds and prints how to
    // publish.
    if (!o.publish) {
        ctx.out << kRouteDraftedOnly;
        return 0;
    }
    return publishSaved(ctx, client, paths);
}

const LeafSpec<RouteSaveOptions> kRouteSave{
    .info = {.path = "route save",
             .usageArgs = "<route.json|-> [--original <path>] [--publish] --url … --key …\n"
                          "       route.json = one SiteRouteInput object, or an ARRAY of them; \"-\" reads stdin",
             .arity = kOneArg,
             .timeout = {kWriteTimeoutSeconds, "HTTP timeout per request in seconds"},
             .localPathArgs = pathArg(0)},
    .help = {.synopsis =
                 "zarnik route save <route.json|-> [--original <path>] [--publish] [--timeout 60]\n"
                 "--url … --key …"},
    .flags =
        [](LeafFlags& f, RouteSaveOptions& o) {
            f.text(o.original, "original", "the route's CURRENT path when renaming (default: the path inside the file)");
            f.boolean(o.publish, "publish", "publish the route(s) right after drafting");
        },
    .run = routeSave,
};

// ---- route publish ----

struct RoutePublishOptions {
    bool fallback = false;
};

int routePublish(LeafContext& ctx, const RoutePublishOptions& o, std::span<const std::string> args,
                 PlatformClient& client) {
    // The path is published exactly as typed, with no normalisation.
    const std::string& path = args[0];
    Status st = publishRouteWithRetry(ctx, client, path);
    if (st) {
        printLine(ctx.out, "✓ published route {}", path);
        return 0;
    }
    // The fallback runs only when the flag is set and the failure is the "not in draft" kind; any
    // other failure is reported below.
    if (o.fallback && isRouteNotInDraft(st)) {
        ctx.err << "! per-path publish cannot see a draft for this path — running a full site publish "
                   "(--fallback-site-publish)\n";
        // The exit code comes from the full site publish.
        return publishSiteAndPrint(ctx, client);
    }
    printFailure(ctx, st.error());
    printPublishHint(ctx, st);
    return 1;
}

const LeafSpec<RoutePublishOptions> kRoutePublish{
    .info = {.path = "route publish",
             .usageArgs = "<path> [--fallback-site-publish] --url … --key …",
             .arity = kOneArg,
             .timeout = {kWriteTimeoutSeconds}},
    .flags =
        [](LeafFlags& f, RoutePublishOptions& o) {
            f.boolean(o.fallback, "fallback-site-publish",
                      "on a persistent SITE_ROUTE_NOT_IN_DRAFT, run a full `site publish` instead of failing");
        },
    .run = routePublish,
};

// ---- route delete ----

struct RouteDeleteOptions {
    bool publish = false;
};

int routeDelete(LeafContext& ctx, const RouteDeleteOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& path = args[0];
    Value vars = Value::object();
    vars["path"] = path;
    vars["draft"] = true;
    // The tombstone must be drafted successfully before any publish is attempted.
    if (auto sent = siteWrite(client, kDeleteRouteMutation, vars, "deleteSiteRoute", "the deletion of " + path, "drafted");
        !sent)
        return printFailure(ctx, sent.error());
    printLine(ctx.out, "✓ drafted deletion of {}", path);
    if (!o.publish) {
        ctx.out << kRouteDraftedOnly;
        return 0;
    }
    // Deletions publish through the same per-path call as saves, with no site-publish fallback.
    Status st = publishRouteWithRetry(ctx, client, path);
    if (!st) {
        printFailure(ctx, "publish: " + st.error().message);
        printPublishHint(ctx, st);
        return 1;
    }
    ctx.out << "✓ deletion live\n";
    return 0;
}

const LeafSpec<RouteDeleteOptions> kRouteDelete{
    .info = {.path = "route delete",
             .usageArgs = "<path> [--publish] --url … --key …",
             .arity = kOneArg,
             .timeout = {kWriteTimeoutSeconds}},
    .help = {.description =
                 "The route table, which binds URL paths to flows. list: the live table with its pending\n"
                 "draft changes marked, or with --draft the draft table (new, changed, deleted, unchanged).\n"
                 "save drafts one SiteRouteInput object or an ARRAY of them ('-' reads stdin); --original is\n"
                 "the current path when renaming. delete drafts a tombstone. publish, and --publish of save\n"
                 "and delete, promote one path live, retrying once; --fallback-site-publish runs a full site\n"
                 "publish when the path has no visible draft."},
    .flags =
        [](LeafFlags& f, RouteDeleteOptions& o) {
            f.boolean(o.publish, "publish", "also publish the deletion (tombstone) live right away");
        },
    .run = routeDelete,
};


constexpr Command kRouteLeaves[] = {
    leafCommand<kRouteList>(),
    leafCommand<kRouteSave>(),
    leafCommand<kRoutePublish>(),
    leafCommand<kRouteDelete>(),
};

// Typing get, show or read under `route` points the user to `route list`.
constexpr Hint kRouteHints[] = {
    {"get show read", "to read the route table use: zarnik route list"},
};

}  // namespace

const Group kRouteGroup{
    .scope = "route",
    .usageArgs = "…",
    .commands = kRouteLeaves,
    .hints = kRouteHints,
};
// Binds the word "route" to the group, whose leaves are matched by the path texts in their specs.
const Command kRouteCommand{.word = "route", .group = &kRouteGroup};

}  // namespace zarnik::cli::site
