#pragma once
// The `flow` group: the flow containers of the tenant (list, document read-back, delete)
// and the words that lead to schedules, manual runs and jobs.
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/command.h"
#include "cli/platform.h"

namespace zarnik::cli::flows {

// One row of the flow list, printed unchanged with --json.
struct FlowSummary {
    std::string id;
    std::string slug;
    std::string name;
    bool flowLive = false;      // the flow has a live document
    bool flowHasDraft = false;  // an unpublished draft edit is pending
};

Result<std::vector<FlowSummary>> parseFlowList(const base::json::Value& data);
base::json::Value flowSummaryJSON(const FlowSummary& f);

// Every flow handle of the tenant, in server order. Request errors come back unchanged; a
// reply that does not decode gives "decode flows list: <cause>".
Result<std::vector<FlowSummary>> listFlows(PlatformClient& client);

// Paths of the live, then the draft, route rows that still bind the handle, each path once.
// Any failure reading the routes gives an empty list.
std::vector<std::string> routesBindingSlug(PlatformClient& client, const std::string& slug);

// The stored document text as get-doc prints it: decoded and written again with two-blank
// indentation and sorted member names (integers exactly as stored); text that does not
// decode is kept unchanged. No trailing line feed.
std::string prettyFlowDoc(const std::string& stored);

extern const Command kFlowCommand;

}  // namespace zarnik::cli::flows
