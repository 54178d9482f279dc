#pragma once
// `zarnik dryrun`: sends an unsaved flow to the platform, which runs it against a simulated
// request without side effects, and prints the steps it took, the directives it would have
// produced, the side effects it held back, and the result keys the context did not mock.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/command.h"
#include "cli/platform.h"

namespace zarnik::cli {

inline constexpr std::string_view kDryRunFlowMutation =
    "mutation DryRunFlow($flow: String!, $context: String!) {\n"
    "  dryRunFlow(flow: $flow, context: $context) {\n"
    "    error\n"
    "    directives\n"
    "    suppressed\n"
    "    steps {\n"
    "      node\n"
    "      type\n"
    "      status\n"
    "      branch\n"
    "      mocked\n"
    "      unmocked\n"
    "      suppressed\n"
    "      detail\n"
    "    }\n"
    "  }\n"
    "}";

// Every member has an initializer, so designated initializers may leave any out.

struct DryRunStep {
    std::string node{};
    std::string type{};  // the node's type or action type, as the server names it
    std::string status{};
    std::optional<std::string> branch{};
    bool mocked = false;      // a mocked result was used
    bool unmocked = false;    // a placeholder stood in for a missing mock
    bool suppressed = false;  // the side effect was recorded, not executed
    std::optional<std::string> detail{};
};

struct DryRunResult {
    std::vector<DryRunStep> steps{};
    std::vector<std::string> directives{};  // each normally a JSON text
    std::vector<std::string> suppressed{};
    std::optional<std::string> error{};
};

Result<DryRunResult> parseDryRunResult(const base::json::Value& v);

// One DryRunFlow request. The reply is read whole (GraphQL errors beside data included)
// by decodeDryRunReply.
Result<DryRunResult> postDryRun(PlatformClient& client, std::string_view flowJSON, std::string_view contextJSON);

// Decodes a status-200 reply body.
Result<DryRunResult> decodeDryRunReply(std::string_view body);

void printDryRunResult(Context& ctx, const DryRunResult& r);

// The graphql and http result keys of the flow that the context does not mock, with a
// skeleton to fill in; nothing when every key is mocked or the flow cannot be read.
void printMockSkeleton(Context& ctx, std::string_view flowJSON, std::string_view contextJSON);

// A JSON text re-indented so that, after "  - ", its continuation lines stand under its
// first character; any other text unchanged.
std::string indentJSON(std::string_view text);


extern const Command kDryRunCommand;

}  // namespace zarnik::cli
