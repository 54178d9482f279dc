#pragma once
// A content type's definition as the platform sends it, the two queries that fetch it, the
// selections built from it, and the pieces every row command shares: the row page fetch and
// the text rendering of row values.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/errors.h"
#include "base/json_value.h"
#include "cli/entity/names.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

struct EntityPermission {
    std::string role, action, userId, effect;
};

struct SelectOption {
    std::string label, value;
};

struct EntityComputed {
    std::string kind;
    std::vector<std::string> path;
    std::string source, aggregate, relation, property, expression;
};

struct EntityCondition {
    std::string field, op, value;
};

struct EntityValidation {
    std::string type, value, message, expression;
};

struct EntityProperty {
    std::string name;
    std::string typeSlug;
    bool required = false;
    bool unique = false;
    bool isArray = false;
    bool localized = false;
    std::string entityRef;
    std::optional<bool> entityRefResolved;  // absent: unknown
    std::string config;                     // JSON text as stored
    std::vector<SelectOption> options;
    std::optional<EntityComputed> computed;
    std::vector<EntityCondition> conditions;
    std::vector<EntityValidation> validation;

    // A reference whose target exists or is not known not to: its value is an object (or a
    // list of them) and must be requested with a sub-selection.
    bool isRelation() const { return !entityRef.empty() && entityRefResolved.value_or(true); }
};

struct EntityType {
    std::string name, slug, description, extends;
    std::vector<std::string> implements;
    std::string displayField;
    std::vector<EntityPermission> permissions;
    std::vector<EntityProperty> properties;  // in the server's order
};

// The EntitySchema reply: no entity when the slug names no type.
struct EntitySchema {
    std::optional<EntityType> entity;
};

// The EntityDefinition reply: the type without inherited properties, and the names of all
// its properties, inherited ones included.
struct EntityDefinition {
    std::optional<EntityType> own;
    std::vector<std::string> allPropertyNames;
};

extern const std::string_view kEntitySchemaQuery;
extern const std::string_view kEntityDefinitionQuery;

Result<EntitySchema> parseEntitySchema(const base::json::Value& data);
Result<EntityDefinition> parseEntityDefinition(const base::json::Value& data);

// Query EntitySchema with {"slug": slug}. A failed request is returned unchanged; a reply
// that does not decode gives "decode schema: ...". An unknown slug is no error.
Result<EntitySchema> fetchEntitySchema(PlatformClient& client, std::string_view slug);
// Query EntityDefinition; "decode definition: ..." for a reply that does not decode.
Result<EntityDefinition> fetchEntityDefinition(PlatformClient& client, std::string_view slug);

// The "conditions" and "validation" members of a property's written form, each when the
// property has any.
void putPropertyRules(base::json::Value& o, const EntityProperty& p);

// Properties by name; a later property of a name replaces an earlier one.
using PropertyMap = std::unordered_map<std::string, const EntityProperty*>;
PropertyMap propertyMap(const std::vector<EntityProperty>& properties);

// One text per name: the name, or for a relation property "name { sub fields }".
// Without a map every name stays plain.
std::vector<std::string> buildEntitySelection(std::span<const std::string> names, const PropertyMap* map,
                                              std::span<const std::string> relationFields);

// "id" and the named fields, relation properties with their sub-fields as the type's schema
// tells them; when the schema cannot be read, says so on stderr and selects every name plain.
std::string namedFieldsSelection(Context& ctx, PlatformClient& client, std::string_view slug,
                                 std::span<const std::string> names, std::span<const std::string> relationFields);

// Every property of a type: id, each property with its <name>_locales twin when localized,
// created_at and updated_at. Names that `selectable` refuses (by default those that cannot
// stand in a document) are left out and listed.
struct AllFields {
    std::string selection;
    std::vector<std::string> leftOut;
};
AllFields allFieldsSelection(const std::vector<EntityProperty>& properties, std::span<const std::string> relationFields,
                             bool (*selectable)(std::string_view name) = isGraphQLName);

// "! property "<name>" cannot be selected (not a GraphQL name) — left out" for each, the
// name quoted, on stderr.
void warnLeftOut(Context& ctx, std::span<const std::string> names);

// The Items document over the list field, with a where argument when hasFilter.
std::string entityItemsQuery(std::string_view slug, bool hasFilter, std::string_view selection);
// The Count document over the count field.
std::string entityCountQuery(std::string_view slug, bool hasFilter);
// The Page document that counts by listing ids.
std::string entityPageQuery(std::string_view slug, bool hasFilter);

// Reply data -> the rows of the list field: "decode: ..." when the data is no object,
// "no "<field>" field in response — unknown entity slug?" when the member is missing, "decode rows:
// ..." when it is not a list of objects; a null member gives no rows.
Result<std::vector<base::json::Value>> parseRows(std::string_view data, std::string_view listField);

// The text rendering of a row value: texts as they are, numbers as doubles in their shortest
// form (exponent form from 1e+06 and below 1e-04), true/false, null as "<nil>", a list as
// "[a b]", an object as "map[k:v]".
std::string formatValue(const base::json::Value& v);
// An id: as formatValue, but an integral number keeps all its digits.
std::string formatId(const base::json::Value& v);

// The sub-fields of relation properties: the identifiers of the comma list, or "id".
std::vector<std::string> relationFieldsOf(std::string_view raw);

// Checks the derived names a command pastes into its documents before any request: on the
// first that is no GraphQL name prints "✗ type slug "<slug>" does not give a GraphQL name
// ("<name>")" on stderr, both quoted, and returns false.
bool checkDerivedNames(Context& ctx, std::string_view slug, const std::vector<std::string>& names);

}  // namespace zarnik::cli::entity
