/*
 * Implements the "flow" command group: the list, get-doc and delete leaves, plus the schedule
 * group and the run, jobs and job leaves that kFlowLeaves registers. It also holds hints for words
 * the group has no command for. Each leaf receives a PlatformClient and the arguments allowed by
 * its arity. It makes one or two GraphQL calls and writes text or JSON to ctx.out, with notices on
 * ctx.err. Several helpers are public and shared beyond this file: listFlows with parseFlowList
 * and flowSummaryJSON, routesBindingSlug, and prettyFlowDoc.
 */
#include "cli/flows/flow_family.h"

#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/text_format.h"
#include "cli/env.h"
#include "cli/flows/jobs.h"
#include "cli/flows/schedule.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/site/route_views.h"

namespace zarnik::cli::flows {

namespace json = base::json;
using json::Value;

namespace {

// The selection set here must keep the five members that readFlowSummary reads.
constexpr std::string_view kFlowsQuery = "query ZarnikFlows {\n  flows { id slug name flow_live flow_has_draft }\n}";
constexpr std::string_view kGetDocQuery =
    "query ZarnikGetDoc($slug: String!, $draft: Boolean) {\n  flowDoc(slug: $slug, draft: $draft) { slug flow has_draft }\n}";
constexpr std::string_view kDeleteFlowMutation =
    "mutation ZarnikDeleteFlow($id: ID!) {\n  deleteFlow(id: $id) { id deleted }\n}";

// The stored document of one handle; absent when the slug names no flow.
struct FlowDocReply {
    bool found = false;
    std::string slug;
    std::string flow;
    bool hasDraft = false;
};

// The reads are chained, so the first failure stops the rest. Members after the failing one keep
// their defaults, and the failing read's status is returned. path names the location in error
// messages.
Status readFlowSummary(const Value& v, const std::string& path, FlowSummary& f) {
    Status st = json::readText(v, "id", path, f.id);
    if (st) st = json::readText(v, "slug", path, f.slug);
    if (st) st = json::readText(v, "name", path, f.name);
    if (st) st = json::readBool(v, "flow_live", path, f.flowLive);
    if (st) st = json::readBool(v, "flow_has_draft", path, f.flowHasDraft);
    return st;
}

// An absent or null flowDoc comes back as found = false. A flowDoc of another kind is refused
// explicitly before any member is read.
Result<FlowDocReply> parseFlowDoc(const Value& data) {
    FlowDocReply d;
    auto doc = json::readObject(data, "flowDoc", "");
    if (!doc) return std::unexpected(doc.error());
    if (!*doc) return d;
    if (!(*doc)->is_object()) return json::refuse("flowDoc", **doc, "object");
    d.found = true;
    Status st;
    if (st = json::readText(**doc, "slug", "flowDoc", d.slug); !st) return std::unexpected(st.error());
    if (st = json::readText(**doc, "flow", "flowDoc", d.flow); !st) return std::unexpected(st.error());
    if (st = json::readBool(**doc, "has_draft", "flowDoc", d.hasDraft); !st) return std::unexpected(st.error());
    return d;
}

// One tab-separated line per row: slug, name (or "-" when empty), id, and a draft mark. A closing
// line follows. An empty list gets a "no flows" message. With --draft the footer gives the shown
// count. Without it, a footer appears only when pending is above zero.
void printFlowList(Context& ctx, const std::vector<FlowSummary>& rows, bool draftOnly, int pending) {
    for (const FlowSummary& f : rows)
        printLine(ctx.out, "{}\t{}\t{}{}", f.slug, f.name.empty() ? std::string("-") : f.name, f.id,
                  verbatim(f.flowHasDraft ? "\t[draft pending]" : ""));
    if (rows.empty()) {
        ctx.out << (draftOnly ? "no flows with pending drafts\n" : "no flows\n");
        return;
    }
    if (draftOnly)
        ctx.out << fmt::format("{} flow(s) with pending drafts\n", rows.size());
    else if (pending > 0)
        ctx.out << fmt::format("{} flow(s) with pending drafts — `zarnik flow list --draft` shows only them\n",
                               pending);
}

struct FlowListOptions {
    bool draftOnly = false;
    bool json = false;
};

// pending is counted over every flow before the --draft filter is applied. For example, with 5
// flows of which 2 have drafts, --draft shows 2 and pending is 2. Without the flag, 5 are shown
// and pending is still 2. The JSON "pending" member behaves the same way. Rows are moved into
// shown, so *rows is not read afterwards.
int flowList(LeafContext& ctx, const FlowListOptions& o, std::span<const std::string>, PlatformClient& client) {
    auto rows = listFlows(client);
    if (!rows) return printFailure(ctx, rows.error());
    int pending = 0;
    for (const FlowSummary& f : *rows)
        if (f.flowHasDraft) ++pending;
    std::vector<FlowSummary> shown;
    for (FlowSummary& f : *rows)
        if (!o.draftOnly || f.flowHasDraft) shown.push_back(std::move(f));

    if (o.json) {
        Value list = Value::array();
        for (const FlowSummary& f : shown) list.push_back(flowSummaryJSON(f));
        Value doc = Value::object();
        doc["flows"] = std::move(list);
        doc["pending"] = pending;
        return printJSON(ctx, doc);
    }
    printFlowList(ctx, shown, o.draftOnly, pending);
    return 0;
}

// The arity is kAnyArgs, and flowList leaves its argument span unnamed, so extra positional
// arguments are ignored.
const LeafSpec<FlowListOptions> kFlowList{
    .info = {.path = "flow list",
             .usageArgs = "[--draft] [--json] --url … --key …",
             .arity = kAnyArgs,
             .timeout = {30, "HTTP timeout in seconds"}},
    .help = {.synopsis =
                 "zarnik flow list [--draft] [--json] [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>"},
    .flags =
        [](LeafFlags& f, FlowListOptions& o) {
            f.boolean(o.draftOnly, "draft", "list only flows with an unpublished DRAFT edit (flow_has_draft)");
            f.json(o.json);
        },
    .run = flowList,
};

struct FlowGetDocOptions {
    std::string out;
    bool draft = false;
};

// The line on stderr that says which of the handle's documents is shown.
void printDocNotice(Context& ctx, bool draft, bool hasDraft) {
    if (draft && hasDraft)
        ctx.err << "! reading the DRAFT document — `zarnik publish` promotes it, `flow get-doc` (no flag) shows "
                   "the live one\n";
    else if (draft)
        ctx.err << "! this handle has NO unpublished draft — showing the live document\n";
    else if (hasDraft)
        ctx.err << "! this handle has an unpublished draft — this is the LIVE document (--draft shows the pending "
                   "one)\n";
}

int flowGetDoc(LeafContext& ctx, const FlowGetDocOptions& o, std::span<const std::string> args, PlatformClient& client) {
    // args[0] relies on the kOneArg arity declared in kFlowGetDoc.
    const std::string& slug = args[0];
    Value vars = Value::object();
    vars["slug"] = slug;
    vars["draft"] = o.draft;
    auto doc = client.call(kGetDocQuery, vars, parseFlowDoc, "decode flow doc");
    if (!doc) return printFailure(ctx, doc.error());
    // An empty stored flow is treated the same as a missing handle, and the command fails.
    if (!doc->found || doc->flow.empty())
        return printFailure(ctx, "no flow document for slug " + base::quote(slug) + " (zarnik flow list shows every flow)");
    printDocNotice(ctx, o.draft, doc->hasDraft);

    // The document is the command's output: its bytes go out as stored, past the escapes.
    std::string text = prettyFlowDoc(doc->flow) + "\n";
    if (o.out.empty()) {
        writeStored(ctx, text);
        return 0;
    }
    if (auto st = writeOutFile(ctx, o.out, text); !st)
        return printFailure(ctx, "write " + o.out + ": " + st.error().message);
    printLine(outReport(ctx, o.out), "✓ flow doc written to {} ({} bytes)", o.out, text.size());
    return 0;
}

const LeafSpec<FlowGetDocOptions> kFlowGetDoc{
    .info = {.path = "flow get-doc",
             .usageArgs = "<slug> [--draft] [--out <file>] --url … --key …",
             .arity = kOneArg,
             .timeout = {30, "HTTP timeout in seconds"},
             .localPathFlags = "out"},
    .help = {.synopsis = "zarnik flow get-doc <slug> [--draft] [--out <file>] [--timeout 30] --url … --key …"},
    .flags =
        [](LeafFlags& f, FlowGetDocOptions& o) {
            f.text(o.out, "out", "write the document to this file instead of stdout");
            f.boolean(o.draft, "draft", "read the pending DRAFT document instead of the live one");
        },
    .run = flowGetDoc,
};

int flowDelete(LeafContext& ctx, const NoOptions&, std::span<const std::string> args, PlatformClient& client) {
    // args[0] relies on the kOneArg arity in kFlowDelete.
    const std::string& slug = args[0];
    auto rows = listFlows(client);
    if (!rows) return printFailure(ctx, "list flows: " + rows.error().message);
    std::string id;
    // The id is taken from the first listed flow whose slug matches exactly. The delete mutation
    // needs the id, not the slug.
    for (const FlowSummary& f : *rows) {
        if (f.slug == slug) {
            id = f.id;
            break;
        }
    }
    if (id.empty()) return printFailure(ctx, "no flow with slug " + base::quote(slug) + " (zarnik flow list shows every flow)");
    Value vars = Value::object();
    vars["id"] = id;
    // Only a result that is there and does not say "deleted": false is a deletion.
    auto deleted = client.mutation(kDeleteFlowMutation, vars, "deleteFlow", "object");
    if (!deleted) return printFailure(ctx, "delete " + slug + ": " + deleted.error().message);
    if (writeRefused(*deleted)) return printFailure(ctx, "delete " + slug + ": " + notDoneText("flow " + slug, "deleted"));
    printLine(ctx.out, "✓ flow deleted: {}", slug);
    ctx.out << "  its actions are gone; submissions age out in 30 days and run history follows the 30-day / "
               "20000-row retention policy\n";
    // This runs only after a confirmed deletion. routesBindingSlug returns an empty list when the
    // route fetch fails, so no warning is printed in that case. The command still exits 0 when
    // routes remain bound.
    const std::vector<std::string> still = routesBindingSlug(client, slug);
    if (!still.empty()) {
        printLine(ctx.out, "! routes still bind this handle (the route reconcile did not run?): {}",
                  fmt::format("{}", fmt::join(still, ", ")));
        ctx.out << "  detach or delete them (zarnik route save/delete), then publish each path\n";
    }
    return 0;
}

const LeafSpec<NoOptions> kFlowDelete{
    .info = {.path = "flow delete",
             .usageArgs = "<slug> --url … --key …",
             .arity = kOneArg,
             .timeout = {30, "HTTP timeout in seconds"}},
    .help = {.synopsis =
                 "zarnik flow delete <slug> [--timeout 30] --url … --key …",
             .description =
                 "list: every flow handle (slug, name, id), marking pending drafts; --draft lists only those.\n"
                 "get-doc: the stored flow document, live or with --draft the pending one, pretty-printed or\n"
                 "written to --out. delete: removes the handle and its actions without asking, then names\n"
                 "the routes that still bind it."},
    .run = flowDelete,
};

// Each entry pairs space-separated words with a message. Many of them point to top-level commands,
// because kFlowLeaves has no save, apply, validate, dryrun, publish or unpublish leaf.
constexpr Hint kFlowHints[] = {
    {"doc get dump read show export", "to read a flow document use: zarnik flow get-doc <slug> [--draft]"},
    {"save draft create update",
     "a flow document is saved with the TOP-LEVEL command: zarnik save - --slug <slug> (flow save does not exist; "
     "publishing is zarnik publish <slug>)"},
    {"start invoke trigger execute", "to run an automation flow now use: zarnik flow run <slug> [--wait]"},
    {"cron triggers schedules", "to list an automation flow's schedules use: zarnik flow schedule list <slug>"},
    {"runs history",
     "job history is: zarnik flow jobs <slug> (the per-NODE health map is top-level `zarnik runs <slug>`)"},
    {"apply", "a flow bundle is applied with the TOP-LEVEL command: zarnik apply - (flow apply does not exist)"},
    {"check validate",
     "a flow document is validated with the TOP-LEVEL command: zarnik validate - (flow validate does not exist)"},
    {"dryrun dry-run",
     "a flow document is dry-run with the TOP-LEVEL command: zarnik dryrun - (flow dryrun does not exist)"},
    {"publish", "to ship a flow use the TOP-LEVEL command: zarnik publish <slug> (flow publish does not exist)"},
    {"unpublish",
     "to take a flow offline use the TOP-LEVEL command: zarnik unpublish <slug> (flow unpublish does not exist)"},
};

// schedule is a nested group rather than a leaf. The run, jobs and job leaves are declared outside
// this file.
constexpr Command kFlowLeaves[] = {
    leafCommand<kFlowList>(),
    leafCommand<kFlowGetDoc>(),
    leafCommand<kFlowDelete>(),
    Command{.word = "schedule", .group = &kFlowScheduleGroup},
    leafCommand<kFlowRun>(),
    leafCommand<kFlowJobs>(),
    leafCommand<kFlowJob>(),
};

}  // namespace

const Group kFlowGroup{
    .scope = "flow",
    .usageArgs = "…",
    .commands = kFlowLeaves,
    .hints = kFlowHints,
};
const Command kFlowCommand{.word = "flow", .group = &kFlowGroup};

// readObjectList applies readFlowSummary to each element of the flows list, using the same path
// rules as the other readers.
Result<std::vector<FlowSummary>> parseFlowList(const Value& data) {
    std::vector<FlowSummary> rows;
    if (auto st = json::readObjectList(data, "flows", "", rows, readFlowSummary); !st) return std::unexpected(st.error());
    return rows;
}

// The member names repeat the query's spelling, so `flow list --json` rows match the server's
// reply fields.
Value flowSummaryJSON(const FlowSummary& f) {
    Value v = Value::object();
    v["id"] = f.id;
    v["slug"] = f.slug;
    v["name"] = f.name;
    v["flow_live"] = f.flowLive;
    v["flow_has_draft"] = f.flowHasDraft;
    return v;
}

Result<std::vector<FlowSummary>> listFlows(PlatformClient& client) {
    return client.call(kFlowsQuery, std::nullopt, parseFlowList, "decode flows list");
}

// Scans live rows, then draft rows. Each path is listed at most once, because a path already
// collected is skipped before its bindings are checked. A failed fetch yields an empty list, the
// same as no bound routes.
std::vector<std::string> routesBindingSlug(PlatformClient& client, const std::string& slug) {
    std::vector<std::string> paths;
    // Only a row's path, bindings and tombstone are looked at.
    auto tables = site::fetchRouteViews(client, {.methods = false, .cache = false, .access = false, .updatedAt = false});
    if (!tables) return paths;
    auto scan = [&](const std::vector<site::RouteView>& rows) {
        for (const site::RouteView& r : rows) {
            if (std::find(paths.begin(), paths.end(), r.path) != paths.end()) continue;
            // A route without a flows list binds no handle and is passed over.
            if (!r.flows) continue;
            for (const site::RouteFlowBindingView& b : *r.flows) {
                if (b.handle == slug) {
                    paths.push_back(r.path);
                    break;
                }
            }
        }
    };
    scan(tables->live);
    scan(tables->draft);
    return paths;
}

// Re-encodes the stored text with sorted keys and a two-space indent. If parsing or encoding
// fails, the stored text is returned as it was.
std::string prettyFlowDoc(const std::string& stored) {
    auto v = json::parse(stored);
    if (!v) return stored;
    auto text = json::encodeChecked(json::sortKeys(*v), 2);
    if (!text) return stored;
    return std::move(*text);
}


}  // namespace zarnik::cli::flows
