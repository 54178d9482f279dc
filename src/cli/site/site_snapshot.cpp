/*
 * Builds a read-only picture of the whole site and prints it as text or as one JSON document.
 * buildSiteSnapshot fills a SiteSnapshotDocument in a fixed order: template files, static files,
 * the route tables, then both query libraries. It stops at the first failure, wrapped with the
 * name of its stage. siteSnapshotJSON and printSiteSnapshot only read that document, and
 * siteSnapshot, the leaf's run function, picks one of them by --json. No call here writes or
 * publishes.
 */
#include "cli/site/site_snapshot.h"

#include <ostream>
#include <set>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/json_value.h"
#include "cli/env.h"
#include "cli/output.h"
#include "cli/jsonout.h"
#include "cli/site/inventory.h"
#include "cli/site/route_views.h"
#include "cli/site/site_file_text.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::Value;

namespace {

// A missing copy becomes JSON null, so every file object always carries both "live" and "draft"
// keys.
Value optionalText(const std::optional<std::string>& s) { return s ? Value(*s) : Value(nullptr); }

Value optionalEntry(const std::optional<QueryEntryInput>& e) {
    return e ? queryEntryInputJSON(*e) : Value(nullptr);
}

// Routes keep the order of the table they came from.
Value routeInputs(const std::vector<SiteRouteInput>& routes) {
    Value v = Value::array();
    for (const SiteRouteInput& r : routes) v.push_back(siteRouteInputJSON(r));
    return v;
}

// Both copies of every file of one kind, in inventory (path) order.
Status addSiteFiles(PlatformClient& client, std::string_view kind, std::string_view inventoryQuery,
                    SiteSnapshotDocument& doc) {
    // An inventory failure is wrapped as "<kind> inventory"; a read failure names kind, path and
    // copy, e.g. "template index.html (draft)".
    auto inv = fetchSiteInventory(client, inventoryQuery);
    if (!inv) return std::unexpected(wrap(fmt::format("{} inventory", kind), inv.error()));
    for (const std::string& path : inv->paths) {
        const std::string& state = inv->states.at(path);
        SiteSnapshotFile file{.path = path, .kind = std::string(kind)};
        bool binary = false;
        // A state other than the three tested here reads neither copy, and the file is still
        // listed with both copies null.
        if (state == "live" || state == "live+draft") {
            auto text = readSiteFileText(client, kind, path, false);
            if (!text) return std::unexpected(wrap(fmt::format("{} {} (live)", kind, path), text.error()));
            file.live = std::move(text->content);
            binary = binary || text->binary;
        }
        if (state == "draft" || state == "live+draft") {
            auto text = readSiteFileText(client, kind, path, true);
            if (!text) return std::unexpected(wrap(fmt::format("{} {} (draft)", kind, path), text.error()));
            file.draft = std::move(text->content);
            binary = binary || text->binary;
        }
        // One binary copy is enough to skip the file, so its other, text copy is not shown either.
        if (binary)
            doc.skipped.push_back({path, "binary"});
        else
            doc.files.push_back(std::move(file));
    }
    return {};
}

// Live names come first in library order, then names only in draft, each once: live [a, b] and
// draft [b, c] give a, b, c. The views point into the entries' names, so live and draft must
// outlive the loop.
void addQueries(const std::vector<QueryEntryDetail>& live, const std::vector<QueryEntryDetail>& draft,
                SiteSnapshotDocument& doc) {
    std::vector<std::string_view> names;
    std::set<std::string_view> seen;
    for (const QueryEntryDetail& e : live)
        if (seen.insert(e.name).second) names.push_back(e.name);
    for (const QueryEntryDetail& e : draft)
        if (seen.insert(e.name).second) names.push_back(e.name);
    for (std::string_view name : names) {
        SiteSnapshotQuery q{.name = std::string(name)};
        const QueryEntryDetail* l = findQueryEntry(live, name);
        const QueryEntryDetail* d = findQueryEntry(draft, name);
        if (l) q.live = queryEntryInput(*l);
        // A draft tombstone drops the draft copy but keeps the live one, and the name is listed as
        // tombstoned only when a live copy exists.
        if (d && d->deleted) {
            if (l) doc.tombstonedQueries.push_back(q.name);
        } else if (d) {
            q.draft = queryEntryInput(*d);
        }
        // A tombstone for a name that was never live leaves nothing to show.
        if (q.live || q.draft) doc.queries.push_back(std::move(q));
    }
}

}  // namespace

// All keys are always present except the two tombstone lists, which appear only when not empty.
Value siteSnapshotJSON(const SiteSnapshotDocument& doc) {
    Value v = Value::object();
    Value files = Value::array();
    for (const SiteSnapshotFile& f : doc.files) {
        Value o = Value::object();
        o["path"] = f.path;
        o["kind"] = f.kind;
        o["live"] = optionalText(f.live);
        o["draft"] = optionalText(f.draft);
        files.push_back(std::move(o));
    }
    v["files"] = std::move(files);
    Value skipped = Value::array();
    for (const SiteSnapshotSkip& s : doc.skipped) {
        Value o = Value::object();
        o["path"] = s.path;
        o["reason"] = s.reason;
        skipped.push_back(std::move(o));
    }
    v["skipped"] = std::move(skipped);
    Value routes = Value::object();
    routes["live"] = routeInputs(doc.routes.live);
    routes["draft"] = routeInputs(doc.routes.draft);
    if (!doc.routes.tombstonedInDraft.empty()) routes["tombstoned_in_draft"] = textList(doc.routes.tombstonedInDraft);
    v["routes"] = std::move(routes);
    Value queries = Value::array();
    for (const SiteSnapshotQuery& q : doc.queries) {
        Value o = Value::object();
        o["name"] = q.name;
        o["live"] = optionalEntry(q.live);
        o["draft"] = optionalEntry(q.draft);
        queries.push_back(std::move(o));
    }
    v["queries"] = std::move(queries);
    if (!doc.tombstonedQueries.empty()) v["tombstoned_queries"] = textList(doc.tombstonedQueries);
    return v;
}

// The first failing stage ends the build, and nothing read so far is returned.
Result<SiteSnapshotDocument> buildSiteSnapshot(PlatformClient& client) {
    SiteSnapshotDocument doc;
    if (auto st = addSiteFiles(client, "template", kTemplateInventoryQuery, doc); !st)
        return std::unexpected(st.error());
    if (auto st = addSiteFiles(client, "static", kStaticInventoryQuery, doc); !st) return std::unexpected(st.error());

    // A route input does not carry the time of the last change.
    auto tables = fetchRouteViews(client, {.updatedAt = false});
    if (!tables) return std::unexpected(wrap("route inventory", tables.error()));
    // Live tombstones are dropped silently, while draft tombstones are kept by path in
    // tombstonedInDraft.
    for (const RouteView& r : tables->live)
        if (!r.deleted) doc.routes.live.push_back(projectRouteInput(r));
    for (const RouteView& r : tables->draft) {
        if (r.deleted)
            doc.routes.tombstonedInDraft.push_back(r.path);
        else
            doc.routes.draft.push_back(projectRouteInput(r));
    }

    // The query input shape does not carry the time of the last change.
    const QueryRead read{.updatedAt = false};
    // The boolean picks the library: false reads the live one, true the draft.
    auto live = fetchQueryLibrary(client, false, read);
    if (!live) return std::unexpected(wrap("query library (live)", live.error()));
    auto draft = fetchQueryLibrary(client, true, read);
    if (!draft) return std::unexpected(wrap("query library (draft)", draft.error()));
    addQueries(*live, *draft, doc);
    return doc;
}

namespace {

// Statics are counted as files minus templates, so any kind other than "template" counts as
// static: 5 files with 3 templates print statics 2.
void printSiteSnapshot(Context& ctx, const SiteSnapshotDocument& doc) {
    std::size_t templates = 0;
    for (const SiteSnapshotFile& f : doc.files)
        if (f.kind == "template") ++templates;
    printLine(ctx.out, "site snapshot — {} text file(s) (templates {}, statics {}), {} skipped", doc.files.size(),
              templates, doc.files.size() - templates, doc.skipped.size());
    for (const SiteSnapshotSkip& s : doc.skipped) printLine(ctx.out, "  skipped {} ({})", s.path, s.reason);
    ctx.out << "routes: live " << doc.routes.live.size() << ", draft " << doc.routes.draft.size();
    if (!doc.routes.tombstonedInDraft.empty())
        ctx.out << ", tombstoned in draft " << doc.routes.tombstonedInDraft.size();
    ctx.out << "\n";
    ctx.out << "queries: " << doc.queries.size();
    if (!doc.tombstonedQueries.empty()) ctx.out << ", tombstoned in draft " << doc.tombstonedQueries.size();
    ctx.out << "\n";
    ctx.out << "read-only snapshot — nothing was written or published\n";
}

// Returns printFailure's code when the build fails, printJSON's code with --json, and otherwise 0;
// positional arguments are never read.
int siteSnapshot(LeafContext& ctx, const JsonOnly& o, std::span<const std::string>, PlatformClient& client) {
    auto doc = buildSiteSnapshot(client);
    if (!doc) return printFailure(ctx, doc.error());
    if (o.json) return printJSON(ctx, siteSnapshotJSON(*doc));
    printSiteSnapshot(ctx, *doc);
    return 0;
}

}  // namespace

// The 120-second timeout applies to each request, not to the whole snapshot.
const LeafSpec<JsonOnly> kSiteSnapshot{
    .info = {.path = "site snapshot",
             .usageArgs = "[--json] --url … --key …",
             .arity = kAnyArgs,
             .timeout = {120, "HTTP timeout per request in seconds"},
             .positionals = PositionalRefusal::earlyWithLine},
    .help = {.synopsis =
                 "zarnik site snapshot [--json] [--timeout 120] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Reads the whole site, both copies of everything: every template and static text file with\n"
                 "its live and draft content, both route tables and both query libraries (binary files are\n"
                 "listed as skipped). --json prints it as one document. Writes and publishes nothing."},
    .flags = jsonOnly,
    .run = siteSnapshot,
};


}  // namespace zarnik::cli::site
