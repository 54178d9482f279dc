/*
 * Implements the three job leaves of the flow group: `flow run` queues a manual run through a
 * GraphQL mutation and can poll it until it ends, `flow jobs` lists a flow's recent jobs, and
 * `flow job` shows one job in detail. Replies are decoded by the shared readers into the summary
 * and detail records, which are either turned back into JSON for --json or printed as
 * tab-separated text. `flow job` and the --wait poll both use fetchJobDetail, so they see the same
 * fields. The same summary reader serves the run reply and each row of the job list.
 */
#include "cli/flows/jobs.h"

#include <ostream>

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "cli/env.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/flows/step_call.h"

namespace zarnik::cli::flows {

namespace json = base::json;
using json::Value;

namespace {

// The mutation selects only summary fields. $args is declared as a String, so the run's arguments
// travel as JSON text rather than as an object.
constexpr std::string_view kRunFlowMutation =
    "mutation ZarnikRunFlow($slug: String!, $args: String) {\n"
    "  runFlow(slug: $slug, args: $args) { id flow_id flow_slug trigger_kind status scheduled_for }\n"
    "}";
// Selects the fields that readSummaryInto reads, so each list row decodes into a
// FlowRunJobSummary.
constexpr std::string_view kRunJobsQuery =
    "query ZarnikRunJobs($slug: String!, $limit: Int) {\n"
    "  flowRunJobs(flow_slug: $slug, limit: $limit) { id flow_id flow_slug trigger_kind trigger_id status attempt "
    "scheduled_for started_at finished_at duration_ms error error_code fence_active retry_after }\n"
    "}";
// Adds to the summary fields the journal flags, counts, total duration, visits and loops that
// parseJobDetail reads.
constexpr std::string_view kRunJobQuery =
    "query ZarnikRunJob($id: ID!) {\n"
    "  flowRunJob(id: $id) { id flow_id flow_slug trigger_kind trigger_id status attempt scheduled_for started_at "
    "finished_at duration_ms error error_code args journal_incomplete journal_evicted fence_active retry_after "
    "counts { success error skipped } total_duration_ms visits { node_id action_type status error_message "
    "duration_ms started_at loop_node_id loop_index loop_total loop_errors } loops { node_id processed total "
    "errors } }\n"
    "}";

// Display width of the error column in the job list; displayCut shortens longer text to it.
constexpr std::size_t kJobErrorWidth = 80;

// Pairs a platform error code with the hint line printed when an error's message contains that
// code.
struct RunHint {
    std::string_view code;
    std::string_view line;
};
// printRunHint searches these entries in order and the first match wins, so a message naming two
// codes gets only the earlier entry's hint. Each line starts with two blanks so it sits under the
// failure line.
constexpr RunHint kRunHints[] = {
    {"FLOW_TRIGGER_UNSUPPORTED",
     "  this flow is origin=site (HTTP forms); manual runs exist only for origin=automation flows"},
    {"FLOW_FEATURE_DISABLED", "  the automations add-on is not active for this project — grant it in the vendor console"},
    {"FLOW_NOT_PUBLISHED", "  publish the flow first: zarnik publish <slug>"},
    {"FLOW_DAILY_CAP_REACHED", "  the daily run cap is exhausted; retry after the window resets"},
    {"FLOW_RUN_ALREADY_ACTIVE", "  another run of this flow is active; wait for it or cancel it in the vendor console"},
};

// An absent member leaves out untouched, so an empty optional stays empty instead of becoming 0. A
// present member that does not read as an integer returns readInt's error.
Status readOptInt(const Value& obj, std::string_view name, std::string_view parent, std::optional<std::int64_t>& out) {
    if (!json::given(obj, name)) return {};
    std::int64_t n = 0;
    if (auto st = json::readInt(obj, name, parent, n); !st) return st;
    out = n;
    return {};
}

// Reads the summary fields in a fixed order and stops at the first failure. Once st holds an
// error, every later call is skipped, so j keeps the fields read so far and the error names the
// first bad member.
Status readSummaryInto(const Value& v, std::string_view path, FlowRunJobSummary& j) {
    Status st;
    // Each call does nothing after a failure, which keeps the chain of reads flat.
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

// Uses the same short-circuit chain as readSummaryInto. The three loop numbers go through
// readOptInt, so a visit that carries none of them keeps them empty and jobDetailJSON writes them
// as null.
Status readVisit(const Value& v, const std::string& path, FlowRunVisit& x) {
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
    return st;
}

// Reads the four loop members in order and stops at the first error.
Status readLoop(const Value& v, const std::string& path, FlowRunLoop& l) {
    Status st = json::readText(v, "node_id", path, l.nodeId);
    if (st) st = json::readInt(v, "processed", path, l.processed);
    if (st) st = json::readInt(v, "total", path, l.total);
    if (st) st = json::readInt(v, "errors", path, l.errors);
    return st;
}

// A list member kept absent (not empty) when the reply did not carry it.
template <class T, class Parse>
Status readOptList(const Value& obj, std::string_view name, std::string_view parent, Parse parse,
                   std::optional<std::vector<T>>& out) {
    // A present member is parsed in full before out is replaced, so a failed parse never leaves a
    // partial list in out.
    if (!json::given(obj, name)) return {};
    std::vector<T> items;
    if (auto st = json::readObjectList(obj, name, parent, items, parse); !st) return st;
    out = std::move(items);
    return {};
}

// An empty optional becomes JSON null, so --json output keeps the key rather than dropping it or
// writing 0.
Value optInt(const std::optional<std::int64_t>& n) { return n ? Value(*n) : Value(nullptr); }

// Falls back to the error code when the error text is empty. For example, an empty error with code
// X shows X in the column.
std::string jobErrorText(const Context& ctx, const FlowRunJobSummary& j) {
    return displayCut(ctx, j.error.empty() ? j.errorCode : j.error, kJobErrorWidth);
}

}  // namespace

// An empty status counts as not terminal, so a job whose status was never filled keeps waitForJob
// polling.
bool isTerminalJobStatus(std::string_view status) {
    return !status.empty() && status != "pending" && status != "processing";
}

// A JSON null gives a default summary with an empty id, which flowRun reports as no job. Any other
// non-object is refused, with the path in the message.
Result<FlowRunJobSummary> parseJobSummary(const Value& v, std::string_view path) {
    FlowRunJobSummary j;
    if (v.is_null()) return j;
    if (!v.is_object()) return json::refuse(path, v, "object");
    if (auto st = readSummaryInto(v, path, j); !st) return std::unexpected(st.error());
    return j;
}

// Reads the summary first and then the detail members, all through one st chain so the first
// failure wins.
Result<FlowRunDetail> parseJobDetail(const Value& v, std::string_view path) {
    FlowRunDetail d;
    if (v.is_null()) return d;
    if (!v.is_object()) return json::refuse(path, v, "object");
    Status st = readSummaryInto(v, path, d.job);
    if (st) st = json::readBool(v, "journal_incomplete", path, d.journalIncomplete);
    if (st) st = json::readBool(v, "journal_evicted", path, d.journalEvicted);
    if (st) {
        // counts is optional. When the member yields no value, d.counts stays empty and
        // jobDetailJSON writes null. A counts value that is present but not an object is refused
        // at once, under the path built by memberPath.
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
            // d.counts is set even when one of the counts failed to read; the error still held in
            // st makes the function return the failure below.
            d.counts = counts;
        }
    }
    if (st) st = json::readInt(v, "total_duration_ms", path, d.totalDurationMs);
    // visits and loops stay absent, not empty, when the reply omits them. printJobDetail then
    // prints no journal lines, and --json writes null.
    if (st) st = readOptList<FlowRunVisit>(v, "visits", path, readVisit, d.visits);
    if (st) st = readOptList<FlowRunLoop>(v, "loops", path, readLoop, d.loops);
    if (!st) return std::unexpected(st.error());
    return d;
}

// Writes every summary field under its reply name, so --json output mirrors the query's field
// names.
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

// Extends the summary object. counts, visits and loops are written as null when absent, so these
// keys appear in every detail document.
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

// The parser returns an empty optional when given finds no flowRunJob member. That case is
// reported below as "no job with id <id>", separately from decode errors, which carry the "decode
// job" label.
Result<FlowRunDetail> fetchJobDetail(PlatformClient& client, const std::string& id) {
    Value vars = Value::object();
    vars["id"] = id;
    auto d = client.call(
        kRunJobQuery, vars,
        [](const Value& data) -> Result<std::optional<FlowRunDetail>> {
            const Value* job = json::given(data, "flowRunJob");
            if (!job) return std::optional<FlowRunDetail>();
            auto detail = parseJobDetail(*job, "flowRunJob");
            if (!detail) return std::unexpected(detail.error());
            return std::optional<FlowRunDetail>(std::move(*detail));
        },
        "decode job");
    if (!d) return std::unexpected(d.error());
    if (!*d) return zarnik::failure("no job with id " + id);
    return std::move(**d);
}

// Works in whole seconds and puts the sign in front. For example, -3725 s gives "-1h2m5s", 120 s
// gives "2m0s" and 0 gives "0s"; inner zero units are kept once a larger unit is shown.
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
    // The deadline is fixed before the first read, so time spent in requests counts against the
    // timeout.
    const auto deadline = ctx.now() + timeout;
    while (true) {
        auto d = fetchJobDetail(client, id);
        // A request or decode failure ends the wait at once, without a retry.
        if (!d) return d;
        if (isTerminalJobStatus(d->job.status)) return d;
        // The test is strictly greater than, and it runs only after a non-terminal read. The real
        // wait can therefore exceed the timeout by up to one interval plus one request. The
        // message names the last status seen, for example "job 42 still pending after 2m0s".
        if (ctx.now() > deadline)
            return zarnik::failure(fmt::format("job {} still {} after {}", id, d->job.status, durationText(timeout)));
        ctx.sleep(kJobPollInterval);
    }
}

// The first line always gives id, status, trigger kind and scheduled time. Each later line appears
// only when its data is present, non-empty or above zero.
void printJobDetail(Context& ctx, const FlowRunDetail& d) {
    const FlowRunJobSummary& j = d.job;
    ctx.out << fmt::format("{}\t{}\t{}\t{}\n", visibleField(j.id), visibleField(j.status), visibleField(j.triggerKind),
                           visibleField(j.scheduledFor));
    // Shown when either duration is positive, so a job with journal time but no job time still
    // gets the line.
    if (j.durationMs > 0 || d.totalDurationMs > 0)
        ctx.out << fmt::format("  duration: {} ms (journal {} ms)\n", j.durationMs, d.totalDurationMs);
    if (!j.startedAt.empty())
        ctx.out << fmt::format("  started: {}  finished: {}\n", visibleField(j.startedAt), visibleField(j.finishedAt));
    if (!j.error.empty()) {
        ctx.out << "  ! " << visibleField(j.error);
        if (!j.errorCode.empty()) ctx.out << " (" << visibleField(j.errorCode) << ")";
        ctx.out << "\n";
    }
    if (d.counts)
        ctx.out << fmt::format("  steps: {} ok, {} errors, {} skipped\n", d.counts->success, d.counts->error,
                               d.counts->skipped);
    if (d.journalIncomplete) ctx.out << "  ! journal incomplete (a visit failed to record)\n";
    if (d.journalEvicted) ctx.out << "  ! journal evicted by retention\n";
    if (d.visits) {
        for (const FlowRunVisit& x : *d.visits) {
            ctx.out << fmt::format("  {}\t{}\t{}\t{}ms", visibleField(x.nodeId), visibleField(x.actionType),
                                   visibleField(x.status), x.durationMs);
            // The loop position is shown only when the visit names a loop node and also carries a
            // loop index; loop_total and loop_errors are not printed here.
            if (!x.loopNodeId.empty() && x.loopIndex)
                ctx.out << fmt::format("\tloop {}[{}]", visibleField(x.loopNodeId), *x.loopIndex);
            if (!x.errorMessage.empty()) ctx.out << "\t! " << visibleField(x.errorMessage);
            ctx.out << "\n";
        }
    }
    if (d.loops)
        for (const FlowRunLoop& l : *d.loops)
            ctx.out << fmt::format("  loop {}: {}/{} processed, {} errors\n", visibleField(l.nodeId), l.processed,
                                   l.total, l.errors);
}

// Looks for each code as a substring of the message. A message with no known code prints nothing,
// and at most one hint is printed.
void printRunHint(Context& ctx, const Error& err) {
    for (const RunHint& h : kRunHints) {
        if (err.message.find(h.code) != std::string::npos) {
            ctx.err << h.line << "\n";
            return;
        }
    }
}

namespace {

// The --args text must be a JSON object (null passes too); "" when it is, else the reason.
std::string runArgsProblem(const std::string& text) {
    // Empty text means --args was not given and is accepted. For example, "null" parses and is
    // accepted, while "[1]" parses but fails because it is not an object.
    if (text.empty()) return "";
    auto v = json::parse(text);
    if (!v) return v.error().message;
    if (!v->is_object() && !v->is_null()) return json::typeError("", *v, "object").message;
    return "";
}

// A reply without runFlow yields a default summary with an empty id, which flowRun turns into
// "runFlow returned no job".
Result<FlowRunJobSummary> parseRunReply(const Value& data) {
    const Value* v = json::given(data, "runFlow");
    if (!v) return FlowRunJobSummary{};
    return parseJobSummary(*v, "runFlow");
}

// The report of a finished wait; the status is the job's: 0 for success and partial.
int printWaited(Context& ctx, const FlowRunDetail& done, bool asJSON) {
    if (asJSON) {
        if (int st = printJSON(ctx, jobDetailJSON(done)); st != 0) return st;
    } else {
        printJobDetail(ctx, done);
    }
    // Any other status, or a failure while printing the JSON above, gives a non-zero exit.
    return done.job.status == "success" || done.job.status == "partial" ? 0 : 1;
}

// The --args check comes after the key check: a missing key is reported first.
int flowRun(LeafContext& ctx, const FlowRunOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];
    // A bad --args value exits with status 2 before any request is sent.
    if (std::string why = runArgsProblem(o.args); !why.empty())
        return printFailure(ctx, "--args must be a JSON object: " + why, 2);

    Value vars = Value::object();
    vars["slug"] = slug;
    // args is sent as the raw text and only when given; an empty --args leaves the variable out.
    if (!o.args.empty()) vars["args"] = o.args;
    auto job = client.call(kRunFlowMutation, vars, parseRunReply, "decode job");
    if (!job) {
        // A reply that does not decode carries the label; a failed request gets the hint.
        if (isDecodeFailure(job.error(), "decode job")) return printFailure(ctx, job.error());
        printFailure(ctx, "run flow: " + job.error().message);
        printRunHint(ctx, job.error());
        return 1;
    }
    // A reply that decoded but carries no id, for example a null runFlow, is reported as a failure
    // rather than as a queued job.
    if (job->id.empty()) return printFailure(ctx, "runFlow returned no job");
    if (!o.wait) {
        if (o.json) return printJSON(ctx, jobSummaryJSON(*job));
        printLine(ctx.out, "✓ run queued: {}\t{}\t{}", job->id, job->status, job->scheduledFor);
        printLine(ctx.out, "  follow: zarnik flow job {}  (or re-run with --wait)", job->id);
        return 0;
    }
    // waitTimeout is taken as whole seconds. Zero or a negative value still reads the job once,
    // because waitForJob tests the deadline only after a read.
    auto done = waitForJob(ctx, client, job->id, std::chrono::seconds(o.waitTimeout));
    if (!done) return printFailure(ctx, "wait: " + done.error().message);
    return printWaited(ctx, *done, o.json);
}

}  // namespace

const LeafSpec<FlowRunOptions> kFlowRun{
    .info = {.path = "flow run",
             .usageArgs = "<flow-slug> [--args '{…}'] [--wait] [--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {30, "HTTP timeout in seconds"}},
    .help = {.synopsis =
                 "zarnik flow run <flow-slug> [--args '{…}'] [--wait] [--wait-timeout 120] [--json]\n"
                 "[--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Queues one manual run of a published automation flow and prints its job id; --args is the\n"
                 "JSON object passed to the run. --wait polls the job every 2 s until it ends (at most\n"
                 "--wait-timeout seconds) and prints it; the exit status is then 0 only for success or\n"
                 "partial."},
    .flags =
        [](LeafFlags& f, FlowRunOptions& o) {
            f.json(o.json);
            f.text(o.args, "args", "JSON object passed to the run, e.g. '{\"source\":\"manual\"}'");
            f.boolean(o.wait, "wait", "wait for the job to reach a terminal status");
            // The default of 120 matches FlowRunOptions::waitTimeout.
            f.integer(o.waitTimeout, "wait-timeout", "with --wait: seconds before giving up", 120);
        },
    .run = flowRun,
};

namespace {

// The list sits directly in data, so the path prefix is empty. If any row fails to decode, the
// whole list fails.
Result<std::vector<FlowRunJobSummary>> parseJobList(const Value& data) {
    std::vector<FlowRunJobSummary> jobs;
    auto read = [](const Value& v, const std::string& path, FlowRunJobSummary& j) { return readSummaryInto(v, path, j); };
    if (auto st = json::readObjectList(data, "flowRunJobs", "", jobs, read); !st) return std::unexpected(st.error());
    return jobs;
}

// Prints one tab-separated row per job, in server order, followed by a count. An empty list prints
// only the "no runs" line and no count.
void printJobList(Context& ctx, const std::string& slug, const std::vector<FlowRunJobSummary>& jobs) {
    if (jobs.empty()) {
        printLine(ctx.out, "no runs for {}", slug);
        return;
    }
    for (const FlowRunJobSummary& j : jobs)
        ctx.out << fmt::format("{}\t{}\t{}\t{}\t{}ms\t{}\n", visibleField(j.id), visibleField(j.triggerKind),
                               visibleField(j.status), visibleField(j.scheduledFor), j.durationMs,
                               visibleField(jobErrorText(ctx, j)));
    ctx.out << jobs.size() << " job(s)\n";
}

int flowJobs(LeafContext& ctx, const FlowJobsOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];
    Value vars = Value::object();
    vars["slug"] = slug;
    // The limit is sent as given; the server may return fewer jobs.
    vars["limit"] = o.limit;
    auto jobs = callStep(client, "list jobs", kRunJobsQuery, vars, parseJobList, "decode jobs");
    if (!jobs) return printFailure(ctx, jobs.error());
    // The JSON document wraps the list together with the slug, so an empty list still names its
    // flow.
    if (o.json) {
        Value list = Value::array();
        for (const FlowRunJobSummary& j : *jobs) list.push_back(jobSummaryJSON(j));
        Value doc = Value::object();
        doc["flow"] = slug;
        doc["jobs"] = std::move(list);
        return printJSON(ctx, doc);
    }
    printJobList(ctx, slug, *jobs);
    return 0;
}

}  // namespace

const LeafSpec<FlowJobsOptions> kFlowJobs{
    .info = {.path = "flow jobs",
             .usageArgs = "<flow-slug> [--limit 20] [--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {30, "HTTP timeout in seconds"}},
    .help = {.synopsis = "zarnik flow jobs <flow-slug> [--limit 20] [--json] [--timeout 30] --url … --key …"},
    .flags =
        [](LeafFlags& f, FlowJobsOptions& o) {
            f.json(o.json);
            f.integer(o.limit, "limit", "how many jobs to fetch (server caps the page)", 20);
        },
    .run = flowJobs,
};

namespace {

int flowJob(LeafContext& ctx, const JsonOnly& o, std::span<const std::string> args, PlatformClient& client) {
    auto d = fetchJobDetail(client, args[0]);
    // Both the "no job with id" case and decode failures get the "job: " prefix.
    if (!d) return printFailure(ctx, "job: " + d.error().message);
    if (o.json) return printJSON(ctx, jobDetailJSON(*d));
    printJobDetail(ctx, *d);
    return 0;
}

}  // namespace

const LeafSpec<JsonOnly> kFlowJob{
    .info = {.path = "flow job",
             .usageArgs = "<job-id> [--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {30, "HTTP timeout in seconds"}},
    .help = {.synopsis =
                 "zarnik flow job <job-id> [--json] [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "jobs: the recent jobs (runs) of a flow as the server orders them, newest first: id,\n"
                 "trigger, status, scheduled time, duration, error. job: one job in detail, with its step\n"
                 "counts, the per-node visit journal and the loop summaries."},
    .flags = jsonOnly,
    .run = flowJob,
};

}  // namespace zarnik::cli::flows
