#pragma once
// Computed (derived) field descriptors: lookup, rollup and formula. Checked and normalised
// before anything is sent; a lookup's type is derived by walking its relation chain through
// the server's schema.
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/json_value.h"
#include "cli/entity/schema.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

// The descriptor; `type` is a formula's declared result type.
struct ComputedSpec {
    std::string kind;
    std::vector<std::string> path;
    std::string source, aggregate, relation, property, expression, type;
};

inline constexpr std::size_t kMaxFormulaChars = 500;

// Blank text: no descriptor. Otherwise the normalised descriptor or the reason it is refused.
Result<std::optional<ComputedSpec>> parseComputedFlag(std::string_view raw);

// formula: its type; rollup: int for count, else number; lookup: the source field's type,
// found by one EntitySchema request per hop.
Result<std::string> deriveComputedType(PlatformClient& client, std::string_view ownerSlug, const EntityType& owner,
                                       const ComputedSpec& spec);

// The computed input object: kind, and the non-blank members but the type.
base::json::Value computedPayload(const ComputedSpec& spec);
// A stored descriptor as the server sent it, in the same input form.
base::json::Value computedPayload(const EntityComputed& c);

// One line for the picture: "formula e → t", "rollup sum(lines.total)", "lookup a → b → src".
std::string describeComputed(const ComputedSpec& spec);

}  // namespace zarnik::cli::entity
