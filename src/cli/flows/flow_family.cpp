#include "cli/flows/flow_family.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include <fmt/format.h>

#include "base/gofmt.h"
#include "cli/env.h"
#include "cli/flows/jobs.h"
#include "cli/flows/schedule.h"
#include "cli/jsonout.h"
#include "cli/site/route_views.h"

namespace zarnik::cli::flows {

namespace json = base::json;
using json::Value;

namespace {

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

Result<FlowSummary> parseFlowSummary(const Value& v, const std::string& path) {
    FlowSummary f;
    if (v.is_null()) return f;
    if (!v.is_object()) return json::refuse(path, v, "object");
    Status st;
    if (st = json::readText(v, "id", path, f.id); !st) return std::unexpected(st.error());
    if (st = json::readText(v, "slug", path, f.slug); !st) return std::unexpected(st.error());
    if (st = json::readText(v, "name", path, f.name); !st) return std::unexpected(st.error());
    if (st = json::readBool(v, "flow_live", path, f.flowLive); !st) return std::unexpected(st.error());
    if (st = json::readBool(v, "flow_has_draft", path, f.flowHasDraft); !st) return std::unexpected(st.error());
    return f;
}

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

void printFlowList(Context& ctx, const std::vector<FlowSummary>& rows, bool draftOnly, int pending) {
    for (const FlowSummary& f : rows)
        ctx.out << fmt::format("{}\t{}\t{}{}\n", f.slug, f.name.empty() ? "-" : f.name, f.id,
                               f.flowHasDraft ? "\t[draft pending]" : "");
    if (rows.empty()) {
        ctx.out << (draftOnly ? "no flows with pending drafts\n" : "no flows\n");
        return;
    }
    if (draftOnly)
        ctx.out << fmt::format("{} flow(s) with pending drafts\n", rows.size());
    else if (pending > 0)
        ctx.out << fmt::format("{} flow(s) with pending drafts \u2014 `zarnik flow list --draft` shows only them\n",
                               pending);
}

// Created or truncated with permissions 0644 (before the umask).
Status writeDocFile(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("open " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string msg = "write " + path + ": " + std::strerror(errno);
            ::close(fd);
            return fail(msg);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail("close " + path + ": " + std::strerror(errno));
    return {};
}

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

constexpr Leaf kFlowLeaves[] = {
    {.word = "list", .run = runFlowList},
    {.word = "get-doc", .run = runFlowGetDoc},
    {.word = "delete", .run = runFlowDelete},
    {.word = "schedule", .group = &kFlowScheduleFamily},
    {.word = "run", .run = runFlowRun},
    {.word = "jobs", .run = runFlowJobs},
    {.word = "job", .run = runFlowJob},
};

}  // namespace

const Family kFlowFamily = {
    .word = "flow",
    .usage = "flow <list|get-doc|delete|schedule|run|jobs|job> \u2026",
    .leaves = kFlowLeaves,
    .hints = kFlowHints,
};

int runFlow(Context& ctx, std::span<const std::string> args) { return runFamily(ctx, kFlowFamily, args); }

Result<std::vector<FlowSummary>> parseFlowList(const Value& data) {
    std::vector<FlowSummary> rows;
    auto list = json::readArray(data, "flows", "");
    if (!list) return std::unexpected(list.error());
    if (!*list) return rows;
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        auto f = parseFlowSummary((**list)[i], json::elementPath("flows", i));
        if (!f) return std::unexpected(f.error());
        rows.push_back(std::move(*f));
    }
    return rows;
}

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
    auto data = client.post(kFlowsQuery, std::nullopt);
    if (!data) return std::unexpected(data.error());
    auto obj = json::parseData(*data);
    if (!obj) return std::unexpected(wrap("decode flows list", obj.error()));
    auto rows = parseFlowList(*obj);
    if (!rows) return std::unexpected(wrap("decode flows list", rows.error()));
    return rows;
}

std::vector<std::string> routesBindingSlug(PlatformClient& client, const std::string& slug) {
    std::vector<std::string> paths;
    auto tables = site::fetchRouteViews(client);
    if (!tables) return paths;
    auto scan = [&](const std::vector<site::RouteView>& rows) {
        for (const site::RouteView& r : rows) {
            if (std::find(paths.begin(), paths.end(), r.path) != paths.end()) continue;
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

std::string prettyFlowDoc(const std::string& stored) {
    auto v = json::parse(stored);
    if (!v) return stored;
    auto text = json::encodeChecked(json::sortKeys(*v), 2);
    if (!text) return stored;
    return std::move(*text);
}

int runFlowList(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "flow list");
    long long& timeout = cmd.flags.intFlag("timeout", 30, "HTTP timeout in seconds");
    bool& draftOnly = cmd.flags.boolFlag("draft", false, "list only flows with an unpublished DRAFT edit (flow_has_draft)");
    bool& asJSON = jsonFlag(cmd.flags);
    if (!cmd.parse(args)) return 2;
    auto ep = cmd.resolve();
    if (!ep) return 2;

    PlatformClient client(ctx, *ep, timeout);
    auto rows = listFlows(client);
    if (!rows) {
        ctx.err << "\u2717 " << rows.error().message << "\n";
        return 1;
    }
    int pending = 0;
    for (const FlowSummary& f : *rows)
        if (f.flowHasDraft) ++pending;
    std::vector<FlowSummary> shown;
    for (FlowSummary& f : *rows)
        if (!draftOnly || f.flowHasDraft) shown.push_back(std::move(f));

    if (asJSON) {
        Value list = Value::array();
        for (const FlowSummary& f : shown) list.push_back(flowSummaryJSON(f));
        Value doc = Value::object();
        doc["flows"] = std::move(list);
        doc["pending"] = pending;
        return printJSON(ctx, doc);
    }
    printFlowList(ctx, shown, draftOnly, pending);
    return 0;
}

int runFlowGetDoc(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "flow get-doc");
    std::string& out = cmd.flags.stringFlag("out", "", "write the document to this file instead of stdout");
    bool& draft = cmd.flags.boolFlag("draft", false, "read the pending DRAFT document instead of the live one");
    long long& timeout = cmd.flags.intFlag("timeout", 30, "HTTP timeout in seconds");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.usage("flow get-doc <slug> [--draft] [--out <file>] --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& slug = (*pos)[0];

    PlatformClient client(ctx, *ep, timeout);
    Value vars = Value::object();
    vars["slug"] = slug;
    vars["draft"] = draft;
    auto data = client.post(kGetDocQuery, vars);
    if (!data) {
        ctx.err << "\u2717 " << data.error().message << "\n";
        return 1;
    }
    auto obj = json::parseData(*data);
    Result<FlowDocReply> doc = obj ? parseFlowDoc(*obj) : std::unexpected(obj.error());
    if (!doc) {
        ctx.err << "\u2717 decode flow doc: " << doc.error().message << "\n";
        return 1;
    }
    if (!doc->found || doc->flow.empty()) {
        ctx.err << "\u2717 no flow document for slug " << base::quote(slug) << " (zarnik flow list shows every flow)\n";
        return 1;
    }
    if (draft && doc->hasDraft)
        ctx.err << "! reading the DRAFT document \u2014 `zarnik publish` promotes it, `flow get-doc` (no flag) shows "
                   "the live one\n";
    else if (draft)
        ctx.err << "! this handle has NO unpublished draft \u2014 showing the live document\n";
    else if (doc->hasDraft)
        ctx.err << "! this handle has an unpublished draft \u2014 this is the LIVE document (--draft shows the pending "
                   "one)\n";

    std::string text = prettyFlowDoc(doc->flow) + "\n";
    if (out.empty()) {
        ctx.out << text;
        return 0;
    }
    if (auto st = writeDocFile(out, text); !st) {
        ctx.err << "\u2717 write " << out << ": " << st.error().message << "\n";
        return 1;
    }
    ctx.out << fmt::format("\u2713 flow doc written to {} ({} bytes)\n", out, text.size());
    return 0;
}

int runFlowDelete(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "flow delete");
    long long& timeout = cmd.flags.intFlag("timeout", 30, "HTTP timeout in seconds");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.usage("flow delete <slug> --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& slug = (*pos)[0];

    PlatformClient client(ctx, *ep, timeout);
    auto rows = listFlows(client);
    if (!rows) {
        ctx.err << "\u2717 list flows: " << rows.error().message << "\n";
        return 1;
    }
    std::string id;
    for (const FlowSummary& f : *rows) {
        if (f.slug == slug) {
            id = f.id;
            break;
        }
    }
    if (id.empty()) {
        ctx.err << "\u2717 no flow with slug " << base::quote(slug) << " (zarnik flow list shows every flow)\n";
        return 1;
    }
    Value vars = Value::object();
    vars["id"] = id;
    if (auto r = client.post(kDeleteFlowMutation, vars); !r) {
        ctx.err << "\u2717 delete " << slug << ": " << r.error().message << "\n";
        return 1;
    }
    ctx.out << "\u2713 flow deleted: " << slug << "\n";
    ctx.out << "  its actions are gone; submissions age out in 30 days and run history follows the 30-day / "
               "20000-row retention policy\n";
    std::vector<std::string> still = routesBindingSlug(client, slug);
    if (!still.empty()) {
        ctx.out << fmt::format("! routes still bind this handle (the route reconcile did not run?): {}\n",
                               fmt::join(still, ", "));
        ctx.out << "  detach or delete them (zarnik route save/delete), then publish each path\n";
    }
    return 0;
}

}  // namespace zarnik::cli::flows
