#include "cli/flows/jobs.h"

#include <ostream>

#include <fmt/format.h>

#include "cli/env.h"
#include "cli/input.h"
#include "cli/jsonout.h"

namespace zarnik::cli::flows {

namespace json = base::json;
using json::Value;

namespace {

constexpr std::string_view kRunFlowMutation =
    "mutation ZarnikRunFlow($slug: String!, $args: String) {\n"
    "  runFlow(slug: $slug, args: $args) { id flow_id flow_slug trigger_kind status scheduled_for }\n"
    "}";
constexpr std::string_view kRunJobsQuery =
    "query ZarnikRunJobs($slug: String!, $limit: Int) {\n"
    "  flowRunJobs(flow_slug: $slug, limit: $limit) { id flow_id flow_slug trigger_kind trigger_id status attempt "
    "scheduled_for started_at finished_at duration_ms error error_code fence_active retry_after }\n"
    "}";
constexpr std::string_view kRunJobQuery =
    "query ZarnikRunJob($id: ID!) {\n"
    "  flowRunJob(id: $id) { id flow_id flow_slug trigger_kind trigger_id status attempt scheduled_for started_at "
    "finished_at duration_ms error error_code args journal_incomplete journal_evicted fence_active retry_after "
    "counts { success error skipped } total_duration_ms visits { node_id action_type status error_message "
    "duration_ms started_at loop_node_id loop_index loop_total loop_errors } loops { node_id processed total "
    "errors } }\n"
    "}";

constexpr std::size_t kJobErrorWidth = 80;

struct RunHint {
    std::string_view code;
    std::string_view line;
};
constexpr RunHint kRunHints[] = {
    {"FLOW_TRIGGER_UNSUPPORTED",
     "  this flow is origin=site (HTTP forms); manual runs exist only for origin=automation flows"},
    {"FLOW_FEATURE_DISABLED", "  the automations add-on is not active for this project \u2014 grant it in the vendor console"},
    {"FLOW_NOT_PUBLISHED", "  publish the flow first: zarnik publish <slug>"},
    {"FLOW_DAILY_CAP_REACHED", "  the daily run cap is exhausted; retry after the window resets"},
    {"FLOW_RUN_ALREADY_ACTIVE", "  another run of this flow is active; wait for it or cancel it in the vendor console"},
};

Status readOptInt(const Value& obj, std::string_view name, std::string_view parent, std::optional<std::int64_t>& out) {
    if (!json::given(obj, name)) return {};
    std::int64_t n = 0;
    if (auto st = json::readInt(obj, name, parent, n); !st) return st;
    out = n;
    return {};
}

Status readSummaryInto(const Value& v, std::string_view path, FlowRunJobSummary& j) {
    Status st;
    auto text = [&](std::string_view name, std::string& out) {
        if (st) st = json::readText(v, name, path, out);
    };
    text("id", j.id);
    text("flow_id", j.flowId);
    text("flow_slug", j.flowSlug);
    text("trigger_kind", j.triggerKind);
    text("trigger_id", j.triggerId);
    text("status", j.status);
    if (st) st = json::readInt(v, "attempt", path, j.attempt);
    text("scheduled_for", j.scheduledFor);
    text("started_at", j.startedAt);
    text("finished_at", j.finishedAt);
    if (st) st = json::readInt(v, "duration_ms", path, j.durationMs);
    text("error", j.error);
    text("error_code", j.errorCode);
    if (st) st = json::readBool(v, "fence_active", path, j.fenceActive);
    text("retry_after", j.retryAfter);
    return st;
}

Result<FlowRunVisit> parseVisit(const Value& v, const std::string& path) {
    FlowRunVisit x;
    if (v.is_null()) return x;
    if (!v.is_object()) return json::refuse(path, v, "object");
    Status st;
    auto text = [&](std::string_view name, std::string& out) {
        if (st) st = json::readText(v, name, path, out);
    };
    text("node_id", x.nodeId);
    text("action_type", x.actionType);
    text("status", x.status);
    text("error_message", x.errorMessage);
    if (st) st = json::readInt(v, "duration_ms", path, x.durationMs);
    text("started_at", x.startedAt);
    text("loop_node_id", x.loopNodeId);
    if (st) st = readOptInt(v, "loop_index", path, x.loopIndex);
    if (st) st = readOptInt(v, "loop_total", path, x.loopTotal);
    if (st) st = readOptInt(v, "loop_errors", path, x.loopErrors);
    if (!st) return std::unexpected(st.error());
    return x;
}

Result<FlowRunLoop> parseLoop(const Value& v, const std::string& path) {
    FlowRunLoop l;
    if (v.is_null()) return l;
    if (!v.is_object()) return json::refuse(path, v, "object");
    Status st = json::readText(v, "node_id", path, l.nodeId);
    if (st) st = json::readInt(v, "processed", path, l.processed);
    if (st) st = json::readInt(v, "total", path, l.total);
    if (st) st = json::readInt(v, "errors", path, l.errors);
    if (!st) return std::unexpected(st.error());
    return l;
}

template <class T, class Parse>
Status readList(const Value& obj, std::string_view name, std::string_view parent, Parse parse,
                std::optional<std::vector<T>>& out) {
    const std::string path = json::memberPath(parent, name);
    auto list = json::readArray(obj, name, parent);
    if (!list) return std::unexpected(list.error());
    if (!*list) return {};
    std::vector<T> items;
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        auto item = parse((**list)[i], json::elementPath(path, i));
        if (!item) return std::unexpected(item.error());
        items.push_back(std::move(*item));
    }
    out = std::move(items);
    return {};
}

Value optInt(const std::optional<std::int64_t>& n) { return n ? Value(*n) : Value(nullptr); }

std::string jobErrorText(const FlowRunJobSummary& j) {
    return truncate(j.error.empty() ? j.errorCode : j.error, kJobErrorWidth);
}

}  // namespace

bool isTerminalJobStatus(std::string_view status) {
    return !status.empty() && status != "pending" && status != "processing";
}

Result<FlowRunJobSummary> parseJobSummary(const Value& v, std::string_view path) {
    FlowRunJobSummary j;
    if (v.is_null()) return j;
    if (!v.is_object()) return json::refuse(path, v, "object");
    if (auto st = readSummaryInto(v, path, j); !st) return std::unexpected(st.error());
    return j;
}

Result<FlowRunDetail> parseJobDetail(const Value& v, std::string_view path) {
    FlowRunDetail d;
    if (v.is_null()) return d;
    if (!v.is_object()) return json::refuse(path, v, "object");
    Status st = readSummaryInto(v, path, d.job);
    if (st) st = json::readBool(v, "journal_incomplete", path, d.journalIncomplete);
    if (st) st = json::readBool(v, "journal_evicted", path, d.journalEvicted);
    if (st) {
        auto c = json::readObject(v, "counts", path);
        if (!c) {
            st = std::unexpected(c.error());
        } else if (*c) {
            const std::string at = json::memberPath(path, "counts");
            if (!(*c)->is_object()) return json::refuse(at, **c, "object");
            RunCounts counts;
            st = json::readInt(**c, "success", at, counts.success);
            if (st) st = json::readInt(**c, "error", at, counts.error);
            if (st) st = json::readInt(**c, "skipped", at, counts.skipped);
            d.counts = counts;
        }
    }
    if (st) st = json::readInt(v, "total_duration_ms", path, d.totalDurationMs);
    if (st) st = readList<FlowRunVisit>(v, "visits", path, parseVisit, d.visits);
    if (st) st = readList<FlowRunLoop>(v, "loops", path, parseLoop, d.loops);
    if (!st) return std::unexpected(st.error());
    return d;
}

Value jobSummaryJSON(const FlowRunJobSummary& j) {
    Value v = Value::object();
    v["id"] = j.id;
    v["flow_id"] = j.flowId;
    v["flow_slug"] = j.flowSlug;
    v["trigger_kind"] = j.triggerKind;
    v["trigger_id"] = j.triggerId;
    v["status"] = j.status;
    v["attempt"] = j.attempt;
    v["scheduled_for"] = j.scheduledFor;
    v["started_at"] = j.startedAt;
    v["finished_at"] = j.finishedAt;
    v["duration_ms"] = j.durationMs;
    v["error"] = j.error;
    v["error_code"] = j.errorCode;
    v["fence_active"] = j.fenceActive;
    v["retry_after"] = j.retryAfter;
    return v;
}

Value jobDetailJSON(const FlowRunDetail& d) {
    Value v = jobSummaryJSON(d.job);
    v["journal_incomplete"] = d.journalIncomplete;
    v["journal_evicted"] = d.journalEvicted;
    if (d.counts) {
        Value c = Value::object();
        c["success"] = d.counts->success;
        c["error"] = d.counts->error;
        c["skipped"] = d.counts->skipped;
        v["counts"] = std::move(c);
    } else {
        v["counts"] = nullptr;
    }
    v["total_duration_ms"] = d.totalDurationMs;
    if (d.visits) {
        Value list = Value::array();
        for (const FlowRunVisit& x : *d.visits) {
            Value e = Value::object();
            e["node_id"] = x.nodeId;
            e["action_type"] = x.actionType;
            e["status"] = x.status;
            e["error_message"] = x.errorMessage;
            e["duration_ms"] = x.durationMs;
            e["started_at"] = x.startedAt;
            e["loop_node_id"] = x.loopNodeId;
            e["loop_index"] = optInt(x.loopIndex);
            e["loop_total"] = optInt(x.loopTotal);
            e["loop_errors"] = optInt(x.loopErrors);
            list.push_back(std::move(e));
        }
        v["visits"] = std::move(list);
    } else {
        v["visits"] = nullptr;
    }
    if (d.loops) {
        Value list = Value::array();
        for (const FlowRunLoop& l : *d.loops) {
            Value e = Value::object();
            e["node_id"] = l.nodeId;
            e["processed"] = l.processed;
            e["total"] = l.total;
            e["errors"] = l.errors;
            list.push_back(std::move(e));
        }
        v["loops"] = std::move(list);
    } else {
        v["loops"] = nullptr;
    }
    return v;
}

Result<FlowRunDetail> fetchJobDetail(PlatformClient& client, const std::string& id) {
    Value vars = Value::object();
    vars["id"] = id;
    auto data = client.post(kRunJobQuery, vars);
    if (!data) return std::unexpected(data.error());
    auto obj = json::parseData(*data);
    if (!obj) return std::unexpected(wrap("decode job", obj.error()));
    const Value* job = json::given(*obj, "flowRunJob");
    if (!job) return fail("no job with id " + id);
    auto d = parseJobDetail(*job, "flowRunJob");
    if (!d) return std::unexpected(wrap("decode job", d.error()));
    return d;
}

std::string durationText(std::chrono::seconds d) {
    long long s = d.count();
    std::string sign;
    if (s < 0) {
        sign = "-";
        s = -s;
    }
    const long long h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    if (h > 0) return fmt::format("{}{}h{}m{}s", sign, h, m, sec);
    if (m > 0) return fmt::format("{}{}m{}s", sign, m, sec);
    return fmt::format("{}{}s", sign, sec);
}

Result<FlowRunDetail> waitForJob(Context& ctx, PlatformClient& client, const std::string& id,
                                 std::chrono::seconds timeout) {
    const auto deadline = ctx.now() + timeout;
    while (true) {
        auto d = fetchJobDetail(client, id);
        if (!d) return d;
        if (isTerminalJobStatus(d->job.status)) return d;
        if (ctx.now() > deadline)
            return fail(fmt::format("job {} still {} after {}", id, d->job.status, durationText(timeout)));
        ctx.sleep(kJobPollInterval);
    }
}

void printJobDetail(Context& ctx, const FlowRunDetail& d) {
    const FlowRunJobSummary& j = d.job;
    ctx.out << fmt::format("{}\t{}\t{}\t{}\n", j.id, j.status, j.triggerKind, j.scheduledFor);
    if (j.durationMs > 0 || d.totalDurationMs > 0)
        ctx.out << fmt::format("  duration: {} ms (journal {} ms)\n", j.durationMs, d.totalDurationMs);
    if (!j.startedAt.empty()) ctx.out << fmt::format("  started: {}  finished: {}\n", j.startedAt, j.finishedAt);
    if (!j.error.empty()) {
        ctx.out << "  ! " << j.error;
        if (!j.errorCode.empty()) ctx.out << " (" << j.errorCode << ")";
        ctx.out << "\n";
    }
    if (d.counts)
        ctx.out << fmt::format("  steps: {} ok, {} errors, {} skipped\n", d.counts->success, d.counts->error,
                               d.counts->skipped);
    if (d.journalIncomplete) ctx.out << "  ! journal incomplete (a visit failed to record)\n";
    if (d.journalEvicted) ctx.out << "  ! journal evicted by retention\n";
    if (d.visits) {
        for (const FlowRunVisit& x : *d.visits) {
            ctx.out << fmt::format("  {}\t{}\t{}\t{}ms", x.nodeId, x.actionType, x.status, x.durationMs);
            if (!x.loopNodeId.empty() && x.loopIndex) ctx.out << fmt::format("\tloop {}[{}]", x.loopNodeId, *x.loopIndex);
            if (!x.errorMessage.empty()) ctx.out << "\t! " << x.errorMessage;
            ctx.out << "\n";
        }
    }
    if (d.loops)
        for (const FlowRunLoop& l : *d.loops)
            ctx.out << fmt::format("  loop {}: {}/{} processed, {} errors\n", l.nodeId, l.processed, l.total, l.errors);
}

void printRunHint(Context& ctx, const Error& err) {
    for (const RunHint& h : kRunHints) {
        if (err.message.find(h.code) != std::string::npos) {
            ctx.err << h.line << "\n";
            return;
        }
    }
}

int runFlowRun(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "flow run");
    long long& timeout = cmd.flags.intFlag("timeout", 30, "HTTP timeout in seconds");
    bool& asJSON = jsonFlag(cmd.flags);
    std::string& runArgs =
        cmd.flags.stringFlag("args", "", "JSON object passed to the run, e.g. '{\"source\":\"manual\"}'");
    bool& wait = cmd.flags.boolFlag("wait", false, "wait for the job to reach a terminal status");
    long long& waitTimeout = cmd.flags.intFlag("wait-timeout", 120, "with --wait: seconds before giving up");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1)
        return cmd.usage("flow run <flow-slug> [--args '{\u2026}'] [--wait] [--json] --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& slug = (*pos)[0];
    if (!runArgs.empty()) {
        auto v = json::parse(runArgs);
        std::string why;
        if (!v)
            why = v.error().message;
        else if (!v->is_object() && !v->is_null())
            why = json::typeError("", *v, "object").message;
        if (!why.empty()) {
            ctx.err << "\u2717 --args must be a JSON object: " << why << "\n";
            return 2;
        }
    }

    PlatformClient client(ctx, *ep, timeout);
    Value vars = Value::object();
    vars["slug"] = slug;
    if (!runArgs.empty()) vars["args"] = runArgs;
    auto data = client.post(kRunFlowMutation, vars);
    if (!data) {
        ctx.err << "\u2717 run flow: " << data.error().message << "\n";
        printRunHint(ctx, data.error());
        return 1;
    }
    auto obj = json::parseData(*data);
    Result<FlowRunJobSummary> job = FlowRunJobSummary{};
    if (!obj)
        job = std::unexpected(obj.error());
    else if (const Value* v = json::given(*obj, "runFlow"))
        job = parseJobSummary(*v, "runFlow");
    if (!job) {
        ctx.err << "\u2717 decode job: " << job.error().message << "\n";
        return 1;
    }
    if (job->id.empty()) {
        ctx.err << "\u2717 runFlow returned no job\n";
        return 1;
    }
    if (!wait) {
        if (asJSON) return printJSON(ctx, jobSummaryJSON(*job));
        ctx.out << fmt::format("\u2713 run queued: {}\t{}\t{}\n", job->id, job->status, job->scheduledFor);
        ctx.out << fmt::format("  follow: zarnik flow job {}  (or re-run with --wait)\n", job->id);
        return 0;
    }
    auto done = waitForJob(ctx, client, job->id, std::chrono::seconds(waitTimeout));
    if (!done) {
        ctx.err << "\u2717 wait: " << done.error().message << "\n";
        return 1;
    }
    if (asJSON) {
        if (int st = printJSON(ctx, jobDetailJSON(*done)); st != 0) return st;
    } else {
        printJobDetail(ctx, *done);
    }
    return done->job.status == "success" || done->job.status == "partial" ? 0 : 1;
}

int runFlowJobs(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "flow jobs");
    long long& timeout = cmd.flags.intFlag("timeout", 30, "HTTP timeout in seconds");
    bool& asJSON = jsonFlag(cmd.flags);
    long long& limit = cmd.flags.intFlag("limit", 20, "how many jobs to fetch (server caps the page)");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.usage("flow jobs <flow-slug> [--limit 20] [--json] --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& slug = (*pos)[0];

    PlatformClient client(ctx, *ep, timeout);
    Value vars = Value::object();
    vars["slug"] = slug;
    vars["limit"] = limit;
    auto data = client.post(kRunJobsQuery, vars);
    if (!data) {
        ctx.err << "\u2717 list jobs: " << data.error().message << "\n";
        return 1;
    }
    std::vector<FlowRunJobSummary> jobs;
    auto decode = [&]() -> Status {
        auto obj = json::parseData(*data);
        if (!obj) return std::unexpected(obj.error());
        auto list = json::readArray(*obj, "flowRunJobs", "");
        if (!list) return std::unexpected(list.error());
        if (!*list) return {};
        for (std::size_t i = 0; i < (*list)->size(); ++i) {
            auto j = parseJobSummary((**list)[i], json::elementPath("flowRunJobs", i));
            if (!j) return std::unexpected(j.error());
            jobs.push_back(std::move(*j));
        }
        return {};
    };
    if (auto st = decode(); !st) {
        ctx.err << "\u2717 decode jobs: " << st.error().message << "\n";
        return 1;
    }
    if (asJSON) {
        Value list = Value::array();
        for (const FlowRunJobSummary& j : jobs) list.push_back(jobSummaryJSON(j));
        Value doc = Value::object();
        doc["flow"] = slug;
        doc["jobs"] = std::move(list);
        return printJSON(ctx, doc);
    }
    if (jobs.empty()) {
        ctx.out << "no runs for " << slug << "\n";
        return 0;
    }
    for (const FlowRunJobSummary& j : jobs)
        ctx.out << fmt::format("{}\t{}\t{}\t{}\t{}ms\t{}\n", j.id, j.triggerKind, j.status, j.scheduledFor, j.durationMs,
                               jobErrorText(j));
    ctx.out << jobs.size() << " job(s)\n";
    return 0;
}

int runFlowJob(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "flow job");
    long long& timeout = cmd.flags.intFlag("timeout", 30, "HTTP timeout in seconds");
    bool& asJSON = jsonFlag(cmd.flags);
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.usage("flow job <job-id> [--json] --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;

    PlatformClient client(ctx, *ep, timeout);
    auto d = fetchJobDetail(client, (*pos)[0]);
    if (!d) {
        ctx.err << "\u2717 job: " << d.error().message << "\n";
        return 1;
    }
    if (asJSON) return printJSON(ctx, jobDetailJSON(*d));
    printJobDetail(ctx, *d);
    return 0;
}

}  // namespace zarnik::cli::flows
