/*
 * Implements the `site`, `template` and `static` command groups: a one-screen status, the full
 * publish or its dry-run preview, and the inventory listers for templates and static files. Each
 * leaf is a LeafSpec that pairs usage, help and flags with a run function, which receives the
 * context, the parsed options, the positional words and a platform client. leafCommand turns each
 * spec into a Command, and the Commands are collected into the per-group arrays. The `template`
 * and `static` groups each hold a single leaf and are dispatched through runSingleLeaf. The
 * read-only leaves share a 30-second HTTP timeout; the publish uses 120 seconds.
 */
#include "cli/site/site.h"

#include <ostream>
#include <vector>

#include "base/flags.h"
#include "base/json_value.h"
#include "cli/env.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/jsonout.h"
#include "cli/platform.h"
#include "cli/site/inventory.h"
#include "cli/site/page.h"
#include "cli/site/route_views.h"
#include "cli/site/site_dryrun.h"
#include "cli/site/site_publish.h"
#include "cli/site/site_snapshot.h"
#include "cli/site/sitemap.h"
#include "cli/site/subdomain.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::Value;

namespace {

// The timeout for the read-only leaves (status, template list, static list). They only query, so
// they get a shorter limit than the publish's 120.
constexpr long long kReadTimeoutSeconds = 30;

// "—" for an empty text.
std::string orDash(std::string_view s) { return s.empty() ? std::string("—") : std::string(s); }

// ---- site status ----

int siteStatus(LeafContext& ctx, const JsonOnly& o, std::span<const std::string>, PlatformClient& client) {
    // The route tables are read once. The live table is tallied first, and then the same tables
    // are moved into routeListing for the pending count, so the tally must stay ahead of that
    // move.
    auto tables = fetchRouteTables(client);
    if (!tables) return printFailure(ctx, tables.error());
    int liveRoutes = 0, deletedRoutes = 0;
    // Each live row counts once, on one side or the other. For example, 5 live rows of which 2 are
    // marked deleted give liveRoutes 3 and deletedRoutes 2.
    for (std::size_t i = 0; i < tables->live.size(); ++i) (tables->live.deleted(i) ? deletedRoutes : liveRoutes)++;
    // Counted as `route list --draft` counts: new and changed rows wait for a publish as
    // much as drafted deletions do.
    const int pending = routeListing(std::move(*tables), true).pending;

    // An unknown subdomain is shown as such, not as a failure.
    std::string domain;
    // A failed lookup and an empty subdomain both leave domain empty. That prints as "—" in text
    // and as an empty string in JSON, and the command still exits 0.
    if (auto sub = fetchSiteSubdomain(client); sub && !sub->subdomain.empty())
        domain = sub->subdomain + "." + sub->baseDomain;

    // The JSON document carries the same four figures as the text, with no other fields; its exit
    // status is whatever printJSON returns.
    if (o.json) {
        Value doc = Value::object();
        doc["deleted_routes"] = deletedRoutes;
        doc["domain"] = domain;
        doc["live_routes"] = liveRoutes;
        doc["pending_drafts"] = pending;
        return printJSON(ctx, doc);
    }
    printLine(ctx.out, "domain: {}", orDash(domain));
    printLine(ctx.out, "live routes: {}", liveRoutes);
    // The deleted line is printed only when there is at least one deletion, whereas the pending
    // line is always printed in one of its two forms.
    if (deletedRoutes > 0) printLine(ctx.out, "deleted (awaiting publish): {}", deletedRoutes);
    if (pending == 0)
        ctx.out << "no pending draft changes\n";
    else
        printLine(ctx.out, "draft changes awaiting publish: {}", pending);
    return 0;
}

const LeafSpec<JsonOnly> kSiteStatus{
    .info = {.path = "site status", .usageArgs = "[--json] --url … --key …", .arity = kAnyArgs,
             .timeout = {kReadTimeoutSeconds},
             .positionals = PositionalRefusal::earlyWithLine},
    .help = {.synopsis =
                 "zarnik site status [--json] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "One screen: the public domain, the live routes, the deleted routes awaiting publish and the\n"
                 "pending draft rows, new, changed and deleted alike (route list --draft lists them)."},
    .flags = jsonOnly,
    .run = siteStatus,
};


// ---- site publish ----

struct SitePublishOptions {
    bool dryRun = false;
    bool json = false;
};

// --json without --dry-run is refused before any request is made, so a refused call never
// publishes.
int sitePublish(LeafContext& ctx, const SitePublishOptions& o, std::span<const std::string>, PlatformClient& client) {
    if (o.json && !o.dryRun) return ctx.refuse("--json applies to --dry-run; the real publish prints its summary as text");
    if (o.dryRun) return runSitePublishDryRun(ctx, client, o.json);
    return publishSiteAndPrint(ctx, client);
}

const LeafSpec<SitePublishOptions> kSitePublish{
    .info = {.path = "site publish",
             .usageArgs = "[--dry-run] [--json] --url … --key …",
             .timeout = {120, "HTTP timeout in seconds"},
             .positionals = PositionalRefusal::lateWithLine},
    .help = {.synopsis =
                 "zarnik site publish [--dry-run] [--json] [--timeout 120]\n"
                 "--url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Publishes the whole site: every draft template and static file, the draft route and query\n"
                 "tables (a newer live row is kept and reported as a conflict) and the rebuilt sitemap.\n"
                 "--dry-run previews it without publishing: what would be copied, the merge counts and\n"
                 "conflicts, and the errors the platform would reject the publish for (exit 1 then). --json\n"
                 "applies to --dry-run only."},
    .flags =
        [](LeafFlags& f, SitePublishOptions& o) {
            // Registers the two booleans that sitePublish branches on; --dry-run alone gives the
            // text preview, and adding --json gives the JSON one.
            f.boolean(o.dryRun, "dry-run",
                      "preview what would be promoted (conflicts + validation) without publishing");
            f.json(o.json);
        },
    .run = sitePublish,
};


// ---- template list, static list ----

// What one inventory lister reads and how it names it.
struct InventoryKind {
    std::string_view label;  // "templates" or "static files"
    std::string_view kind;   // "templates" or "statics"
    // The inventory query handed to fetchSiteInventory; it decides which of the two file stores is
    // read.
    std::string_view query;
};

// The live, draft and live_draft figures are copied from the inventory's own counters rather than
// recounted from rows. total is the row count, and files lists each path with its state in row
// order.
Value inventoryJSON(std::string_view kind, const SiteInventory& inv, const std::vector<SiteFileState>& rows) {
    Value doc = Value::object();
    doc["kind"] = std::string(kind);
    doc["total"] = rows.size();
    doc["live"] = inv.live;
    doc["draft"] = inv.draftOnly;
    doc["live_draft"] = inv.both;
    Value files = Value::array();
    for (const SiteFileState& f : rows) files.push_back(Value{{"path", f.path}, {"state", f.state}});
    doc["files"] = std::move(files);
    return doc;
}

// A fetch failure is printed through printFailure and its status returned. Otherwise the rows are
// derived once and feed both outputs: in text, a header line and then one tab-separated path/state
// line per file.
int inventoryList(Context& ctx, const JsonOnly& o, PlatformClient& client, const InventoryKind& k) {
    auto inv = fetchSiteInventory(client, k.query);
    if (!inv) return printFailure(ctx, inv.error());
    const std::vector<SiteFileState> rows = siteInventoryRows(*inv);
    if (o.json) return printJSON(ctx, inventoryJSON(k.kind, *inv, rows));
    printLine(ctx.out, "{}: {} (live {}, draft-only {}, live+draft {}) — sizes/updated are not exposed by the inventory API",
              k.label, rows.size(), inv->live, inv->draftOnly, inv->both);
    for (const SiteFileState& f : rows) printLine(ctx.out, "{}\t{}", f.path, f.state);
    return 0;
}

int templateList(LeafContext& ctx, const JsonOnly& o, std::span<const std::string>, PlatformClient& client) {
    return inventoryList(ctx, o, client, {.label = "templates", .kind = "templates", .query = kTemplateInventoryQuery});
}

int staticList(LeafContext& ctx, const JsonOnly& o, std::span<const std::string>, PlatformClient& client) {
    // Only this lister uses a label and a kind that differ: "static files" in the text header and
    // "statics" in the JSON kind field.
    return inventoryList(ctx, o, client, {.label = "static files", .kind = "statics", .query = kStaticInventoryQuery});
}


// The flag sets are named by the label, not by the command's path; positional words are
// refused before the flags are looked at.
const LeafSpec<JsonOnly> kTemplateList{
    .info = {.path = "template list",
             .usageArgs = "[--json] --url … --key …",
             .arity = kAnyArgs,
             .timeout = {kReadTimeoutSeconds},
             .positionals = PositionalRefusal::earlyWithLine,
             .name = "templates list"},
    .help = {.synopsis = "zarnik template list [--json] --url <graphql-endpoint> --key <vmr-api-key>"},
    .flags = jsonOnly,
    .run = templateList,
};

const LeafSpec<JsonOnly> kStaticList{
    .info = {.path = "static list",
             .usageArgs = "[--json] --url … --key …",
             .arity = kAnyArgs,
             .timeout = {kReadTimeoutSeconds},
             .positionals = PositionalRefusal::earlyWithLine,
             .name = "static files list"},
    .help = {.synopsis =
                 "zarnik static list [--json] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "The inventory of the templates or of the static files: every path with its state (live,\n"
                 "draft or live+draft)."},
    .flags = jsonOnly,
    .run = staticList,
};

// These leaves come from several files. The help lists them in the group's helpOrder, not in this
// array order.
const Command kSiteLeaves[] = {
    leafCommand<kSiteStatus>(),
    leafCommand<kSiteSnapshot>(),
    leafCommand<kSitePublish>(),
    leafCommand<kSiteSitemap>(),
    leafCommand<kSitePage>(),
};

constexpr Hint kSiteHints[] = {
    {"push ship deploy", "to ship the site use: zarnik site publish"},
    {"check render verify health inspect",
     "to check that a published page actually rendered use: zarnik site page <path>"},
};

constexpr Command kTemplateLeaves[] = {leafCommand<kTemplateList>()};
constexpr Command kStaticLeaves[] = {leafCommand<kStaticList>()};

}  // namespace

// helpOrder puts publish before snapshot, unlike kSiteLeaves, so help follows this string rather
// than the array.
const Group kSiteGroup{
    .scope = "site",
    .usageArgs = "…",
    .commands = kSiteLeaves,
    .hints = kSiteHints,
    .helpOrder = "status publish snapshot sitemap page",
};
const Command kSiteCommand{.word = "site", .group = &kSiteGroup};

// A single-leaf group: any other word (or none) answers with the leaf's usage line.
const Group kTemplateGroup{
    .scope = "template",
    .commands = kTemplateLeaves,
};
// This command carries both a run function and a group. runTemplate routes every invocation
// through runSingleLeaf with this group.
const Command kTemplateCommand{.word = "template", .run = runTemplate, .group = &kTemplateGroup};

const Group kStaticGroup{
    .scope = "static",
    .commands = kStaticLeaves,
};
const Command kStaticCommand{.word = "static", .run = runStatic, .group = &kStaticGroup};

namespace {

// The first word must equal the single leaf's name, and the remaining words go to that leaf. For
// example, `template list --json` runs the leaf with ["--json"], while `template` alone or
// `template ls` writes the usage line to err and returns 2.
int runSingleLeaf(Context& ctx, const Group& group, std::span<const std::string> args) {
    if (args.empty() || args[0] != group.commands.front().name()) {
        ctx.err << "usage: zarnik " << usageLine(group) << "\n";
        return 2;
    }
    return runCommand(ctx, group.commands.front(), args.subspan(1));
}

}  // namespace

int runTemplate(Context& ctx, std::span<const std::string> args) { return runSingleLeaf(ctx, kTemplateGroup, args); }

int runStatic(Context& ctx, std::span<const std::string> args) { return runSingleLeaf(ctx, kStaticGroup, args); }

}  // namespace zarnik::cli::site
