#pragma once
// The per-node rules of a flow document: which settings each node type needs and, for
// action nodes, the known actions and the configuration rules of each. The graph
// validator applies them to every node and wraps their error as "node <id>: <error>".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/json_value.h"
#include "formactions/flow_doc.h"

namespace zarnik::formactions {

// Compared exactly. "condition" is also a node type; as an action it has no rules.
inline constexpr std::array<std::string_view, 13> knownActionTypes = {
    "send_email", "http_post", "http_request", "notify_telegram", "graphql", "condition", "set_cookie",
    "redirect",   "respond_json", "render",    "compute",         "upload_file", "media_link"};

// The operators of a condition clause, compared exactly.
inline constexpr std::array<std::string_view, 11> conditionOperators = {
    "eq", "ne", "gt", "gte", "lt", "lte", "contains", "matches", "token_valid", "bcrypt_matches", "digest_matches"};

bool isKnownActionType(std::string_view name);

// The largest graphql cache time-to-live: one year of seconds.
inline constexpr std::int64_t kMaxCacheTTL = 31536000;
// The largest inject_head or inject_body of a render action, in bytes.
inline constexpr std::size_t kMaxInjectBytes = 16384;

// The first rule that the node's data breaks, or nothing. The id is not checked here, nor
// the gate (the graph validator checks it), nor on_error and async.
Status validateNodeData(std::string_view id, std::string_view type, const NodeData& data);

// The effective method of an http_request action: GET, POST, PUT or DELETE.
Result<std::string> httpRequestMethod(const base::json::Value& config);

// The cache time-to-live of a graphql action in whole seconds (0 when not set).
Result<std::int64_t> graphqlCacheTTL(const base::json::Value& config);

// The value of inject_head or inject_body of a render action ("" when absent).
Result<std::string> renderInjectValue(const base::json::Value& config, std::string_view key);

}  // namespace zarnik::formactions
