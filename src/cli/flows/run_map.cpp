/*
 * Builds the per-node health map of a flow for the top-level `runs` command. fetchRuns posts one
 * GraphQL query for the flow's recent node executions, and aggregateRunsByNode folds those records
 * into one NodeRunStats per node id. printRunsMap or printRunsJSON then renders the result. Error
 * totals come from countRunErrors over the raw records, not from the aggregated nodes. The request
 * goes through postRaw with its own status and decode handling.
 */
#include "cli/flows/run_map.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <ostream>
#include <unordered_map>

#include <fmt/format.h>

#include "base/build.h"
#include "base/text_format.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/timestamp.h"
#include "cli/gql.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"

namespace zarnik::cli::flows {

namespace json = base::json;
using json::Value;

namespace {

// readRunRecord reads each selected field. response_snippet carries the branch and guest markers
// that the aggregation counts.
constexpr std::string_view kRunsQuery =
    "query ZarnikRuns($slug: String!, $limit: Int) {\n"
    "  flowRunsForFlow(slug: $slug, limit: $limit) { node_id action_type status error_message response_snippet "
    "duration_ms started_at }\n"
    "}";

constexpr long long kRunsTimeoutSeconds = 30;
// Limit on the reply body passed to postRaw: 4 * 1024 * 1024 = 4 194 304 bytes.
constexpr std::size_t kRunsReplyCap = 4 * 1024 * 1024;
// aggregateRunsByNode counts a snippet that starts with this prefix as a guard rejection.
constexpr std::string_view kGuestPrefix = "guest\u2192";

Status readRunRecord(const Value& v, const std::string& path, FlowRunRecord& r) {
    Status st;
    auto text = [&](std::string_view name, std::string& out) {
        if (st) st = json::readText(v, name, path, out);
    };
    text("node_id", r.nodeId);
    text("action_type", r.actionType);
    text("status", r.status);
    text("error_message", r.errorMessage);
    text("response_snippet", r.responseSnippet);
    if (st) st = json::readInt(v, "duration_ms", path, r.durationMs);
    text("started_at", r.startedAt);
    return st;
}

// Joins the non-zero counts with a middle dot, in then, else, guard order. For example, then 3,
// else 0 and guard 2 give "then 3·guard 2"; all zero gives a dash.
std::string branchText(const NodeRunStats& n) {
    std::vector<std::string> parts;
    if (n.thenCount > 0) parts.push_back(fmt::format("then {}", n.thenCount));
    if (n.elseCount > 0) parts.push_back(fmt::format("else {}", n.elseCount));
    if (n.guarded > 0) parts.push_back(fmt::format("guard {}", n.guarded));
    if (parts.empty()) return "\u2014";
    return fmt::format("{}", fmt::join(parts, "\u00b7"));
}

// Records without a node id are grouped under the empty name and shown as "(no node)".
std::string nodeLabel(const std::string& node) { return node.empty() ? "(no node)" : node; }

struct RunsOptions {
    long long limit = 100;
    bool json = false;
};

int runsMap(LeafContext& ctx, const RunsOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];
    auto records = fetchRuns(client, slug, o.limit);
    if (!records) return printFailure(ctx, records.error());
    if (o.json) return printRunsJSON(ctx, slug, *records);
    printRunsMap(ctx, slug, *records);
    return 0;
}

// Built during static initialisation from the build's key prefix, so the help names the expected
// form of the key.
const std::string kRunsKeyHelp = "API key " + std::string(base::build::keyPrefix()) + "… (required)";

// No --timeout flag: the one request has a fixed time-out.
const LeafSpec<RunsOptions> kRuns{
    .info = {.path = "runs",
             .usageArgs = "<slug> --url <graphql> --key <" + std::string(base::build::keyPrefix()) +
                          "…> [--limit <n>] [--json]",
             .arity = kOneArg,
             .timeout = {kRunsTimeoutSeconds},
             .keyHelp = kRunsKeyHelp},
    .help = {.synopsis =
                 "zarnik runs <slug> [--limit 100] [--json] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "The per-NODE health map of a live flow, from its recent node executions (--limit, default\n"
                 "100): runs, errors, average duration, then/else branches, members-only guard rejections,\n"
                 "last run and last error per node, and a closing DEGRADED line when any run erred. The job\n"
                 "history of whole runs is flow jobs."},
    .flags =
        [](LeafFlags& f, RunsOptions& o) {
            f.integer(o.limit, "limit", "how many recent runs to fetch (server caps at its own defaults)", 100);
            f.json(o.json);
        },
    .run = runsMap,
};

}  // namespace


// Exposes the `runs` leaf as a command of its own.
const Command kRunsCommand = leafCommand<kRuns>();

Result<std::vector<FlowRunRecord>> fetchRuns(PlatformClient& client, const std::string& slug, long long limit) {
    Value vars = Value::object();
    vars["limit"] = limit;
    vars["slug"] = slug;
    // The body is read with kRunsReplyCap as its limit.
    auto resp = client.postRaw(kRunsQuery, vars, kRunsReplyCap);
    if (!resp) return std::unexpected(resp.error());
    // Any HTTP status other than 200 fails with replyStatusText, which receives the API key along
    // with the body.
    if (resp->status != 200)
        return zarnik::failure(replyStatusText(*resp, resp->body, client.apiKey()));
    auto reply = parseGraphQLReply(resp->body);
    if (!reply) return std::unexpected(explainUndecodedReply(*resp, wrap("decode response", reply.error()), client.urlSetting()));
    // GraphQL errors take precedence over data, so a reply that carries both is reported as a
    // failure.
    if (!reply->errors.empty()) return zarnik::failure("GraphQL: " + formatGQLErrors(reply->errors));
    const std::string notFound = "flow " + base::quote(slug) + " not found";
    // Both an empty data part and a missing flowRunsForFlow list are reported as the flow not
    // being found, not as decode errors.
    if (reply->data.empty()) return zarnik::failure(notFound);
    Result<Value> data;
    auto decode = [&]() -> Result<std::vector<FlowRunRecord>> {
        data = json::parse(reply->data);
        if (!data) return std::unexpected(wrap("decode response", data.error()));
        if (!data->is_object()) return std::unexpected(wrap("decode response", json::typeError("data", *data, "object")));
        // readArray is used first only to tell an absent list from a present one; readObjectList
        // then decodes its rows.
        auto list = json::readArray(*data, "flowRunsForFlow", "data");
        if (!list) return std::unexpected(wrap("decode response", list.error()));
        if (!*list) return zarnik::failure(notFound);
        std::vector<FlowRunRecord> records;
        if (auto st = json::readObjectList(*data, "flowRunsForFlow", "data", records, readRunRecord); !st)
            return std::unexpected(wrap("decode response", st.error()));
        return records;
    };
    return decode();
}

// Keeps nodes in first-seen order while counting. index maps a node id to its slot, and the
// parallel totals vector holds each node's duration sum.
std::vector<NodeRunStats> aggregateRunsByNode(const std::vector<FlowRunRecord>& records) {
    std::vector<NodeRunStats> nodes;
    std::vector<std::int64_t> totals;
    std::unordered_map<std::string, std::size_t> index;
    for (const FlowRunRecord& r : records) {
        // try_emplace adds a slot only for a new node id, so each node's action type comes from
        // its first record.
        auto [it, fresh] = index.try_emplace(r.nodeId, nodes.size());
        if (fresh) {
            NodeRunStats n;
            n.node = r.nodeId;
            n.actionType = r.actionType;
            nodes.push_back(std::move(n));
            totals.push_back(0);
        }
        NodeRunStats& n = nodes[it->second];
        ++n.runs;
        if (r.status == "error") {
            ++n.errors;
            // lastError holds the message of the last error record in list order.
            n.lastError = r.errorMessage;
        }
        if (r.responseSnippet == "branch=else") ++n.elseCount;
        if (r.responseSnippet == "branch=then") ++n.thenCount;
        if (r.responseSnippet.starts_with(kGuestPrefix)) ++n.guarded;
        totals[it->second] += r.durationMs;
        // lastAt keeps the greatest start stamp by plain string comparison.
        if (r.startedAt > n.lastAt) n.lastAt = r.startedAt;
    }
    // Every node has at least one run, so the divisor is never zero. The division truncates:
    // durations 10 and 15 give an average of 12.
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].avgMs = totals[i] / nodes[i].runs;
    // Nodes with an id come before the unnamed one. After that, nodes with more runs come first,
    // with ties broken by name in ascending order.
    std::stable_sort(nodes.begin(), nodes.end(), [](const NodeRunStats& a, const NodeRunStats& b) {
        if (a.node.empty() != b.node.empty()) return b.node.empty();
        if (a.runs != b.runs) return a.runs > b.runs;
        return a.node < b.node;
    });
    return nodes;
}

std::int64_t countRunErrors(const std::vector<FlowRunRecord>& records) {
    return std::count_if(records.begin(), records.end(), [](const FlowRunRecord& r) { return r.status == "error"; });
}

// Returns "?" for a stamp that parseTimestamp rejects; otherwise the age in minutes, hours or
// days, rounded down.
std::string relTime(std::chrono::system_clock::time_point now, std::string_view stamp) {
    auto t = base::parseTimestamp(stamp);
    if (!t) return "?";
    // The age in whole seconds, rounded down: every threshold below is a whole number of
    // seconds, and seconds hold any year a stamp can name.
    const auto nowSeconds = std::chrono::floor<std::chrono::seconds>(now);
    std::int64_t age = (nowSeconds - t->utcSeconds).count();
    // Subtracts one second when the stamp's fraction exceeds now's. For example, now 100.3 s and
    // stamp 40.5 s give 60, then 59, so the result is "now". A stamp in the future also gives
    // "now". An age of 90 000 s is 25 hours and is shown as "1d".
    if (std::chrono::duration_cast<std::chrono::nanoseconds>(now - nowSeconds).count() < t->nanos) --age;
    if (age < 60) return "now";
    if (age < 3600) return fmt::format("{}m", age / 60);
    const std::int64_t hours = age / 3600;
    if (hours < 24) return fmt::format("{}h", hours);
    return fmt::format("{}d", hours / 24);
}

std::string_view runErrorWord(std::int64_t n) {
    // Picks one of three word forms from the last two digits. A value ending in 11 to 14 takes the
    // first form; otherwise a last digit of 1 takes the second, 2 to 4 the third, and all else the
    // first. For example, 21 gives the second form and 12 the first.
    const std::int64_t mod100 = n % 100, mod10 = n % 10;
    if (mod100 >= 11 && mod100 <= 14) return "\u043e\u0448\u0438\u0431\u043e\u043a";
    if (mod10 == 1) return "\u043e\u0448\u0438\u0431\u043a\u0430";
    if (mod10 >= 2 && mod10 <= 4) return "\u043e\u0448\u0438\u0431\u043a\u0438";
    return "\u043e\u0448\u0438\u0431\u043e\u043a";
}

void printRunsMap(Context& ctx, const std::string& slug, const std::vector<FlowRunRecord>& records) {
    using base::padLeft;
    using base::padRight;
    const std::int64_t errors = countRunErrors(records);
    const std::vector<NodeRunStats> nodes = aggregateRunsByNode(records);
    printLine(ctx.out, "run map: flow {} \u2014 {} node executions ({} error), {} nodes\n", base::quote(slug),
              records.size(), errors, nodes.size());
    ctx.out << fmt::format("{} {} {} {} {}  {} {}\n", padRight("node", 22), padRight("type", 16), padLeft("runs", 5),
                           padLeft("errors", 7), padLeft("avg", 8), padRight("branches", 24), "last");
    // now is read once, so every row's age is measured against the same instant.
    const auto now = ctx.now();
    std::int64_t guarded = 0;
    for (const NodeRunStats& n : nodes) {
        guarded += n.guarded;
        // A row for a node with errors ends with kReportMark.
        ctx.out << fmt::format("{} {} {} {} {}ms  {} {}{}\n", padRight(visibleField(nodeLabel(n.node)), 22),
                               padRight(visibleField(n.actionType), 16),
                               padLeft(std::to_string(n.runs), 5), padLeft(std::to_string(n.errors), 7),
                               padLeft(std::to_string(n.avgMs), 7), padRight(branchText(n), 24), relTime(now, n.lastAt),
                               n.errors > 0 ? fmt::format("  {}", kReportMark) : std::string());
    }
    // The heading is printed once, before the first node that has both errors and a recorded
    // message.
    bool headed = false;
    for (const NodeRunStats& n : nodes) {
        if (n.errors == 0 || n.lastError.empty()) continue;
        if (!headed) ctx.out << "\nlast error per failing node:\n";
        headed = true;
        printLine(ctx.out, "  {}: {}", nodeLabel(n.node), n.lastError);
    }
    // The note appears only when at least one node counted guard rejections.
    if (guarded > 0)
        ctx.out << "\nnote: guard = members-only rejections (guests bounced before the flow); sampled after ~20/min "
                   "per route \u2014 the real count is higher. A storm can fill the recent window; raise --limit to "
                   "see older node runs.\n";
    // Depends on the raw error count, the same number that printRunsJSON uses for degraded.
    if (errors >= 1)
        ctx.out << fmt::format("\nDEGRADED: {} {} \u0432 \u043f\u043e\u0441\u043b\u0435\u0434\u043d\u0438\u0445 "
                               "\u043f\u0440\u043e\u0433\u043e\u043d\u0430\u0445\n",
                               errors, runErrorWord(errors));
}

// Emits the same aggregation as printRunsMap. total_runs is the number of node execution records,
// and degraded is true when any record has status error.
int printRunsJSON(Context& ctx, const std::string& slug, const std::vector<FlowRunRecord>& records) {
    const std::int64_t errors = countRunErrors(records);
    Value list = Value::array();
    for (const NodeRunStats& n : aggregateRunsByNode(records)) {
        Value v = Value::object();
        v["node"] = n.node;
        v["action_type"] = n.actionType;
        v["runs"] = n.runs;
        v["errors"] = n.errors;
        v["avg_ms"] = n.avgMs;
        v["last_at"] = n.lastAt;
        v["last_error"] = n.lastError;
        v["then"] = n.thenCount;
        v["else"] = n.elseCount;
        v["guarded"] = n.guarded;
        list.push_back(std::move(v));
    }
    Value doc = Value::object();
    doc["slug"] = slug;
    doc["total_runs"] = records.size();
    doc["errors"] = errors;
    doc["degraded"] = errors > 0;
    doc["nodes"] = std::move(list);
    return printJSON(ctx, doc);
}

}  // namespace zarnik::cli::flows
