#pragma once
// The field-level vocabulary of content type definitions: the identifier rule, type texts,
// the short field spec of create-type, the config object of a property, the repeatable
// option and field flag values, and the two display forms of a property type.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/json_value.h"
#include "cli/entity/schema.h"

namespace zarnik::cli::entity {

// Non-empty; an ASCII letter or "_" first, then ASCII letters, digits or "_" only.
bool isSafeIdent(std::string_view s);

// The canonical names joined by single blanks, for "(canonical: ...)" messages.
std::string canonicalList();

struct NormalizedType {
    std::string type;     // canonical type (or what was left when it is not one)
    bool isList = false;  // the text had the [type] form
    std::string embeddedRef;
    std::string error;    // empty when the type is canonical
};
// Trimmed and lower-cased; "[t]" is a list of t; "entity:<ref>" embeds a reference.
NormalizedType normalizeTypeSlug(std::string_view text);

// name:type, name:[type] or name:entity:ref -> the property input object.
Result<base::json::Value> parseFieldSpec(std::string_view spec);

// One select choice of a flag value: "Label:value", or the text alone for both.
Result<SelectOption> parseOption(std::string_view text);
// The repeatable --option flag's values; the first bad one is the error.
Result<std::vector<SelectOption>> optionList(const std::vector<std::string>& texts);
// The text forms of the two list flags.
std::string optionListText(const std::vector<SelectOption>& options);
std::string fieldListText(const std::vector<std::string>& fields);

// The config object from --config text, label, editor and options, checked against the
// canonical type; nothing when it has no member.
Result<std::optional<base::json::Value>> buildFieldConfig(std::string_view raw, std::string_view label,
                                                          std::string_view editor,
                                                          const std::vector<SelectOption>& options,
                                                          std::string_view type);

// The parts of a property that its display forms show.
struct TypeShape {
    std::string type = {};
    bool isArray = false, localized = false, required = false;
    std::string entityRef = {};
};
TypeShape shapeOf(const EntityProperty& p);
// "[]"type" →"ref" (localized)"" *".
std::string propType(const TypeShape& t);
// "[]"type" (localized)": what decides the shape of the stored values.
std::string storedTypeIdentity(const TypeShape& t);

// The stored part of a property's input object: name, type, and is_array, required, unique,
// localized (each only when true) and entity_ref (only when given).
base::json::Value propertyInput(std::string_view name, const TypeShape& shape, bool unique);

// "entity "<slug>" not found (zarnik entity types lists what exists)", the slug quoted, for
// printFailure.
std::string notFoundMessage(std::string_view slug);

}  // namespace zarnik::cli::entity
