#pragma once
// entity add-field: append or replace one property of a type, live or as a staged change.
// The run is the flag checks, the type's schema and the picture of the change, the
// confirmation, the property object, and the change staged or applied.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/entity/computed.h"
#include "cli/entity/fields.h"
#include "cli/entity/leaves.h"

namespace zarnik::cli::entity {

// What the flags ask for once checked: the new property's shape (a computed field's type is
// derived later), its descriptor when it is computed, and the select choices.
struct FieldRequest {
    TypeShape shape;
    std::optional<ComputedSpec> computed;
    std::vector<SelectOption> options;
};

// The checks of the flags that come before any request; none when one fails (its line has
// been printed on stderr; the status is 2). The bare-ID warning is printed here too.
std::optional<FieldRequest> checkAddField(Context& ctx, const AddFieldOptions& o);

// The property input object the change sends: the stored parts, the config built from
// --config/--label/--editor/--option against the type, and a computed descriptor.
Result<base::json::Value> fieldProperty(const AddFieldOptions& o, const FieldRequest& request);

}  // namespace zarnik::cli::entity
