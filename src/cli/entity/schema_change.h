#pragma once
// What the commands that change a type's definition share: the confirmation they ask for and
// the reading of the mutation's reply.
#include <optional>
#include <string_view>

#include "base/json.h"

namespace zarnik::cli::entity {

inline constexpr std::string_view kSchemaChangePrompt = "apply this schema change? type y to confirm: ";

// The object member `field` of reply data, when the data decodes and the member is an object.
std::optional<base::json::Value> replyObject(std::string_view data, std::string_view field);

// Whether an updateEntity reply names the updated type.
bool schemaChangeConfirmed(std::string_view data);

}  // namespace zarnik::cli::entity
