#pragma once
// The per-node health map of one live flow (`zarnik runs <slug>`): from the flow's recent
// node execution records, per node, how often it ran and erred, its mean duration, the
// branches a condition took, the guests a members-only guard turned away, and the last
// error. A different question from the job history of `flow jobs`.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "cli/env.h"
#include "cli/command.h"
#include "cli/platform.h"

namespace zarnik::cli::flows {

struct FlowRunRecord {
    std::string nodeId;  // "" when the record names no node
    std::string actionType;
    std::string status;  // "error" marks a failed execution
    std::string errorMessage;
    std::string responseSnippet;  // "branch=then", "branch=else", or "guest→..." for a guard refusal
    std::int64_t durationMs = 0;
    std::string startedAt;  // RFC 3339
};

struct NodeRunStats {
    std::string node;
    std::string actionType;
    std::int64_t runs = 0;
    std::int64_t errors = 0;
    std::int64_t avgMs = 0;
    std::string lastAt;
    std::string lastError;
    std::int64_t thenCount = 0;
    std::int64_t elseCount = 0;
    std::int64_t guarded = 0;
};

// One request with its own envelope (the run's client has a fixed 30-second time-out), the reply read through a
// 4 MiB cap (the rest dropped), "GraphQL: " before the server's errors, and "flow <slug
// quoted> not found" when the reply carries no list.
Result<std::vector<FlowRunRecord>> fetchRuns(PlatformClient& client, const std::string& slug, long long limit);

// One entry per node id in order of first appearance, then sorted: more runs first, equal
// runs by node id, the node without an id last.
std::vector<NodeRunStats> aggregateRunsByNode(const std::vector<FlowRunRecord>& records);

std::int64_t countRunErrors(const std::vector<FlowRunRecord>& records);

// The age of an RFC 3339 time stamp: "now" under a minute (the future included), then
// whole minutes, hours or days ("5m", "3h", "2d"); "?" when it does not parse.
std::string relTime(std::chrono::system_clock::time_point now, std::string_view stamp);

// The Russian noun for n errors: ошибка, ошибки or ошибок.
std::string_view runErrorWord(std::int64_t n);

void printRunsMap(Context& ctx, const std::string& slug, const std::vector<FlowRunRecord>& records);
int printRunsJSON(Context& ctx, const std::string& slug, const std::vector<FlowRunRecord>& records);

extern const Command kRunsCommand;


}  // namespace zarnik::cli::flows
