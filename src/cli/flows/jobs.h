#pragma once
// Jobs of automation flows (one job is one run of a flow, whatever started it): a manual
// run with an optional wait for its outcome, the recent jobs of a flow, and one job in
// detail with its per-node visit journal.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/leaf.h"
#include "cli/platform.h"

namespace zarnik::cli::flows {

struct FlowRunJobSummary {
    std::string id;
    std::string flowId;
    std::string flowSlug;
    std::string triggerKind;
    std::string triggerId;
    std::string status;  // pending and processing are not terminal
    std::int64_t attempt = 0;
    std::string scheduledFor;
    std::string startedAt;
    std::string finishedAt;
    std::int64_t durationMs = 0;
    std::string error;
    std::string errorCode;
    bool fenceActive = false;
    std::string retryAfter;
};

struct RunCounts {
    std::int64_t success = 0;
    std::int64_t error = 0;
    std::int64_t skipped = 0;
};

struct FlowRunVisit {
    std::string nodeId;
    std::string actionType;
    std::string status;
    std::string errorMessage;
    std::int64_t durationMs = 0;
    std::string startedAt;
    std::string loopNodeId;  // the loop node this visit belongs to
    std::optional<std::int64_t> loopIndex;
    std::optional<std::int64_t> loopTotal;
    std::optional<std::int64_t> loopErrors;
};

struct FlowRunLoop {
    std::string nodeId;
    std::int64_t processed = 0;
    std::int64_t total = 0;
    std::int64_t errors = 0;
};

struct FlowRunDetail {
    FlowRunJobSummary job;
    bool journalIncomplete = false;
    bool journalEvicted = false;
    std::optional<RunCounts> counts;
    std::int64_t totalDurationMs = 0;
    std::optional<std::vector<FlowRunVisit>> visits;
    std::optional<std::vector<FlowRunLoop>> loops;
};

inline constexpr std::chrono::milliseconds kJobPollInterval{2000};

Result<FlowRunJobSummary> parseJobSummary(const base::json::Value& v, std::string_view path);
Result<FlowRunDetail> parseJobDetail(const base::json::Value& v, std::string_view path);
base::json::Value jobSummaryJSON(const FlowRunJobSummary& j);
base::json::Value jobDetailJSON(const FlowRunDetail& d);

// True for every status but "", "pending" and "processing".
bool isTerminalJobStatus(std::string_view status);

// "no job with id <id>" for a null reply; "decode job: <cause>" for one that does not decode.
Result<FlowRunDetail> fetchJobDetail(PlatformClient& client, const std::string& id);

// Reads the job at once, then every kJobPollInterval (through the Context's sleep) until it
// is terminal. The deadline is tested only after a read that found the job still running,
// so a time-out of zero or less still reads once.
Result<FlowRunDetail> waitForJob(Context& ctx, PlatformClient& client, const std::string& id,
                                 std::chrono::seconds timeout);

// The duration as hours, minutes and seconds with leading zero units left out: 2m0s, 45s.
std::string durationText(std::chrono::seconds d);

void printJobDetail(Context& ctx, const FlowRunDetail& d);
// One explanation line on stderr for the known platform codes in the error's text.
void printRunHint(Context& ctx, const Error& err);

// The declarations of the three leaves, for the `flow` group's table; the group's row
// instantiates each leaf's run, so their options are complete here.
struct FlowRunOptions {
    bool json = false;
    std::string args;
    bool wait = false;
    long long waitTimeout = 120;
};

struct FlowJobsOptions {
    bool json = false;
    long long limit = 20;
};

extern const LeafSpec<FlowRunOptions> kFlowRun;
extern const LeafSpec<FlowJobsOptions> kFlowJobs;
extern const LeafSpec<JsonOnly> kFlowJob;


}  // namespace zarnik::cli::flows
