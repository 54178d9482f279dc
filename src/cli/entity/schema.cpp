/*
 * Reads a content type's definition from the platform's GraphQL reply into EntityType records, and
 * turns those records into query selections and documents. fetchEntitySchema and
 * fetchEntityDefinition send fixed documents through PlatformClient::call with the matching
 * parser. parseType reads one aliased type member and parseProperty reads each of its properties.
 * propertyMap indexes properties by name with pointers into their vector; buildEntitySelection
 * uses it to give relation properties a sub-selection, and namedFieldsSelection and
 * allFieldsSelection build on that. The Items, Count and Page builders paste the slug's derived
 * names into documents, and parseRows, formatValue and formatId read and render the rows those
 * documents return.
 */
#include "cli/entity/schema.h"

#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "cli/leaf.h"

#include <ostream>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/try.h"
#include "cli/entity/names.h"
#include "cli/input.h"
#include "cli/output.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using json::readBool;
using json::readText;
using json::readTextList;
using json::Value;

// The members asked for under properties are exactly the ones parseProperty reads, so a member
// added here is dropped unless parseProperty also reads it.
const std::string_view kEntitySchemaQuery =
    "query EntitySchema($slug: String!) {\n"
    "  entity(slug: $slug) {\n"
    "    name slug description extends implements displayField\n"
    "    permissions { role action user_id effect }\n"
    "    properties {\n"
    "      name type_slug required unique is_array localized entity_ref entity_ref_resolved config\n"
    "      options { label value }\n"
    "      computed { kind path source aggregate relation property expression }\n"
    "      conditions { field operator value }\n"
    "      validation { type value message expression }\n"
    "    }\n"
    "  }\n"
    "}";

// One field under two aliases. own excludes inherited properties and is read in full by parseType;
// all includes them, but only property names are asked for, and parseEntityDefinition keeps only
// those names.
const std::string_view kEntityDefinitionQuery =
    "query EntityDefinition($slug: String!) {\n"
    "  own: entity(slug: $slug, includeInherited: false) {\n"
    "    name slug description extends implements displayField\n"
    "    permissions { role action user_id effect }\n"
    "    properties {\n"
    "      name type_slug required unique is_array localized entity_ref entity_ref_resolved config\n"
    "      options { label value }\n"
    "      computed { kind path source aggregate relation property expression }\n"
    "      conditions { field operator value }\n"
    "      validation { type value message expression }\n"
    "    }\n"
    "  }\n"
    "  all: entity(slug: $slug, includeInherited: true) {\n"
    "    properties { name }\n"
    "  }\n"
    "}";

namespace {

// Fills p from one property element whose error path is `at`. Each read goes through ZARNIK_TRY,
// so the first member of the wrong kind ends the parse with that member's error and later members
// stay at their defaults.
Status parseProperty(const Value& v, const std::string& at, EntityProperty& p) {
    ZARNIK_TRY(readText(v, "name", at, p.name));
    ZARNIK_TRY(readText(v, "type_slug", at, p.typeSlug));
    ZARNIK_TRY(readBool(v, "required", at, p.required));
    ZARNIK_TRY(readBool(v, "unique", at, p.unique));
    ZARNIK_TRY(readBool(v, "is_array", at, p.isArray));
    ZARNIK_TRY(readBool(v, "localized", at, p.localized));
    ZARNIK_TRY(readText(v, "entity_ref", at, p.entityRef));
    // entity_ref_resolved is read by hand rather than with readBool so that, when given finds no
    // member, the optional stays empty, which isRelation counts as resolved. A member that is
    // there but not a boolean is refused under its own path.
    if (const Value* r = json::given(v, "entity_ref_resolved")) {
        if (!r->is_boolean()) return json::refuse(json::memberPath(at, "entity_ref_resolved"), *r, "boolean");
        p.entityRefResolved = r->get<bool>();
    }
    ZARNIK_TRY(readText(v, "config", at, p.config));
    ZARNIK_TRY(json::readObjectList(v, "options", at, p.options, [](const Value& e, const std::string& path, SelectOption& o) -> Status {
        ZARNIK_TRY(readText(e, "label", path, o.label));
        ZARNIK_TRY(readText(e, "value", path, o.value));
        return {};
    }));
    // readObject gives an error, an empty inner value when there is no object, or the object.
    // computed is set only in the last case, so a property without it keeps std::nullopt rather
    // than an empty record.
    auto computed = json::readObject(v, "computed", at);
    if (!computed) return std::unexpected(computed.error());
    if (*computed) {
        const Value& c = **computed;
        // The computed members report their errors under the computed member's path, not the
        // property's.
        const std::string path = json::memberPath(at, "computed");
        EntityComputed cd;
        ZARNIK_TRY(readText(c, "kind", path, cd.kind));
        ZARNIK_TRY(readTextList(c, "path", path, cd.path));
        ZARNIK_TRY(readText(c, "source", path, cd.source));
        ZARNIK_TRY(readText(c, "aggregate", path, cd.aggregate));
        ZARNIK_TRY(readText(c, "relation", path, cd.relation));
        ZARNIK_TRY(readText(c, "property", path, cd.property));
        ZARNIK_TRY(readText(c, "expression", path, cd.expression));
        p.computed = std::move(cd);
    }
    ZARNIK_TRY(json::readObjectList(v, "conditions", at, p.conditions,
                 [](const Value& e, const std::string& path, EntityCondition& c) -> Status {
                     ZARNIK_TRY(readText(e, "field", path, c.field));
                     ZARNIK_TRY(readText(e, "operator", path, c.op));
                     ZARNIK_TRY(readText(e, "value", path, c.value));
                     return {};
                 }));
    ZARNIK_TRY(json::readObjectList(v, "validation", at, p.validation,
                 [](const Value& e, const std::string& path, EntityValidation& c) -> Status {
                     ZARNIK_TRY(readText(e, "type", path, c.type));
                     ZARNIK_TRY(readText(e, "value", path, c.value));
                     ZARNIK_TRY(readText(e, "message", path, c.message));
                     ZARNIK_TRY(readText(e, "expression", path, c.expression));
                     return {};
                 }));
    return {};
}

// Reads the member `name` of the reply data as one type. When readObject finds no object, the
// result is an empty optional and not an error; this is how a slug that names no type comes back.
// Error paths start at the alias, for example "own" or "entity".
Result<std::optional<EntityType>> parseType(const Value& data, std::string_view name) {
    auto obj = json::readObject(data, name, "");
    if (!obj) return std::unexpected(obj.error());
    if (!*obj) return std::optional<EntityType>{};
    const Value& v = **obj;
    const std::string at(name);
    EntityType t;
    ZARNIK_TRY(readText(v, "name", at, t.name));
    ZARNIK_TRY(readText(v, "slug", at, t.slug));
    ZARNIK_TRY(readText(v, "description", at, t.description));
    ZARNIK_TRY(readText(v, "extends", at, t.extends));
    ZARNIK_TRY(readTextList(v, "implements", at, t.implements));
    ZARNIK_TRY(readText(v, "displayField", at, t.displayField));
    ZARNIK_TRY(json::readObjectList(v, "permissions", at, t.permissions,
                 [](const Value& e, const std::string& path, EntityPermission& p) -> Status {
                     ZARNIK_TRY(readText(e, "role", path, p.role));
                     ZARNIK_TRY(readText(e, "action", path, p.action));
                     ZARNIK_TRY(readText(e, "user_id", path, p.userId));
                     ZARNIK_TRY(readText(e, "effect", path, p.effect));
                     return {};
                 }));
    // parseProperty is passed directly as the element reader, so each property's errors carry its
    // element path under "properties".
    ZARNIK_TRY(json::readObjectList(v, "properties", at, t.properties, parseProperty));
    return std::optional<EntityType>(std::move(t));
}

}  // namespace

Result<EntitySchema> parseEntitySchema(const Value& data) {
    EntitySchema s;
    auto t = parseType(data, "entity");
    if (!t) return std::unexpected(t.error());
    s.entity = std::move(*t);
    return s;
}

// own goes through parseType like the schema reply. From all only the names are read, into
// temporary EntityProperty records whose other fields stay default. The names are then moved out
// in the server's order. When all is missing, allPropertyNames stays empty without an error.
Result<EntityDefinition> parseEntityDefinition(const Value& data) {
    EntityDefinition d;
    auto t = parseType(data, "own");
    if (!t) return std::unexpected(t.error());
    d.own = std::move(*t);
    auto all = json::readObject(data, "all", "");
    if (!all) return std::unexpected(all.error());
    if (*all) {
        std::vector<EntityProperty> props;
        ZARNIK_TRY(json::readObjectList(**all, "properties", "all", props, [](const Value& e, const std::string& path, EntityProperty& p) {
            return readText(e, "name", path, p.name);
        }));
        for (auto& p : props) d.allPropertyNames.push_back(std::move(p.name));
    }
    return d;
}

// The slug is sent as the $slug variable and is never pasted into the document text.
Result<EntitySchema> fetchEntitySchema(PlatformClient& client, std::string_view slug) {
    return client.call(kEntitySchemaQuery, Value{{"slug", std::string(slug)}}, parseEntitySchema, "decode schema");
}

Result<EntityDefinition> fetchEntityDefinition(PlatformClient& client, std::string_view slug) {
    return client.call(kEntityDefinitionQuery, Value{{"slug", std::string(slug)}}, parseEntityDefinition,
                       "decode definition");
}

// Writes the rule lists under the same member names the queries read them with. An empty list
// leaves its member out entirely rather than writing [].
void putPropertyRules(Value& o, const EntityProperty& p) {
    if (!p.conditions.empty()) {
        Value list = Value::array();
        for (const EntityCondition& c : p.conditions)
            list.push_back(Value{{"field", c.field}, {"operator", c.op}, {"value", c.value}});
        o["conditions"] = std::move(list);
    }
    if (!p.validation.empty()) {
        Value list = Value::array();
        for (const EntityValidation& v : p.validation)
            list.push_back(Value{{"type", v.type}, {"value", v.value}, {"message", v.message}, {"expression", v.expression}});
        o["validation"] = std::move(list);
    }
}

// The map holds pointers into `properties`, so that vector must outlive the map and must not be
// resized while the map is used. When a name repeats, operator[] overwrites, so the later property
// wins.
PropertyMap propertyMap(const std::vector<EntityProperty>& properties) {
    PropertyMap map;
    for (const EntityProperty& p : properties) map[p.name] = &p;
    return map;
}

// For names {"title","author"}, where author is a relation, and relationFields {"id","name"}, the
// result is {"title", "author { id name }"}. A name missing from the map, or any name when map is
// null, stays plain.
std::vector<std::string> buildEntitySelection(std::span<const std::string> names, const PropertyMap* map,
                                              std::span<const std::string> relationFields) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& n : names) {
        if (map) {
            auto it = map->find(n);
            if (it != map->end() && it->second->isRelation()) {
                // The doubled braces are fmt escapes for literal braces around the sub-fields.
                out.push_back(fmt::format("{} {{ {} }}", n, fmt::join(relationFields, " ")));
                continue;
            }
        }
        out.push_back(n);
    }
    return out;
}

// A failed schema fetch is only warned about on stderr and the command goes on with plain names. A
// slug that names no type gives no warning and also selects plain. The result always begins with
// "id".
std::string namedFieldsSelection(Context& ctx, PlatformClient& client, std::string_view slug,
                                 std::span<const std::string> names, std::span<const std::string> relationFields) {
    auto schema = fetchEntitySchema(client, slug);
    PropertyMap map;
    bool haveMap = false;
    if (!schema) {
        printLine(ctx.err, "! schema lookup failed ({}) \u2014 relation fields will be requested as plain scalars",
                  schema.error().message);
    } else if (schema->entity) {
        map = propertyMap(schema->entity->properties);
        haveMap = true;
    }
    // haveMap is false after a failed fetch or a missing entity; passing nullptr then keeps every
    // name plain.
    return fmt::format("id {}", fmt::join(buildEntitySelection(names, haveMap ? &map : nullptr, relationFields), " "));
}

// For properties title (localized) and rank, both selectable, the selection is "id title
// title_locales rank created_at updated_at". A refused name goes into leftOut in property order,
// and its _locales twin is skipped with it. A twin is looked up in the map like any name, so it
// stays plain unless some property has that name.
AllFields allFieldsSelection(const std::vector<EntityProperty>& properties, std::span<const std::string> relationFields,
                             bool (*selectable)(std::string_view name)) {
    AllFields all;
    std::vector<std::string> names{"id"};
    for (const EntityProperty& p : properties) {
        if (!selectable(p.name)) {
            all.leftOut.push_back(p.name);
            continue;
        }
        names.push_back(p.name);
        if (p.localized) names.push_back(p.name + "_locales");
    }
    names.push_back("created_at");
    names.push_back("updated_at");
    // The map points into the caller's `properties`, which lives for the whole call.
    const PropertyMap map = propertyMap(properties);
    all.selection = fmt::format("{}", fmt::join(buildEntitySelection(names, &map, relationFields), " "));
    return all;
}

void warnLeftOut(Context& ctx, std::span<const std::string> names) {
    for (const std::string& n : names)
        printLine(ctx.err, "! property {} cannot be selected (not a GraphQL name) \u2014 left out", base::quote(n));
}

// Declarations and arguments are built in pairs, so every declared variable is passed. With
// hasFilter, where comes first in both. With P being what pluralQueryField gives and no filter,
// the result is "query Items($limit: Int, $offset: Int, $search: String) { P(limit: $limit,
// offset: $offset, search: $search) { <selection> } }".
std::string entityItemsQuery(std::string_view slug, bool hasFilter, std::string_view selection) {
    std::string decls = "$limit: Int, $offset: Int, $search: String";
    std::string args = "limit: $limit, offset: $offset, search: $search";
    if (hasFilter) {
        decls = fmt::format("$where: {}, {}", whereInputType(slug), decls);
        args = "where: $where, " + args;
    }
    return fmt::format("query Items({}) {{ {}({}) {{ {} }} }}", decls, pluralQueryField(slug), args, selection);
}

// The field P + "Count" is aliased to count, so the reply member is "count" whatever the slug.
std::string entityCountQuery(std::string_view slug, bool hasFilter) {
    std::string decls = "$search: String";
    std::string args = "search: $search";
    if (hasFilter) {
        decls = fmt::format("$where: {}, {}", whereInputType(slug), decls);
        args = fmt::format("where: $where, {}", args);
    }
    return fmt::format("query Count({}) {{ count: {}Count({}) }}", decls, pluralQueryField(slug), args);
}

// Unlike Items and Count, where is placed after limit and offset here. $search is always declared
// and always passed last, and only id is selected.
std::string entityPageQuery(std::string_view slug, bool hasFilter) {
    std::string decls = "$limit: Int, $offset: Int";
    std::string args = "limit: $limit, offset: $offset";
    if (hasFilter) {
        decls = fmt::format("{}, $where: {}", decls, whereInputType(slug));
        args = fmt::format("{}, where: $where", args);
    }
    decls += ", $search: String";
    return fmt::format("query Page({}) {{ {}({}, search: $search) {{ id }} }}", decls, pluralQueryField(slug), args);
}

// An empty data text fails before parsing. The parsed document is local, and the rows are moved
// out of it.
Result<std::vector<Value>> parseRows(std::string_view data, std::string_view listField) {
    if (data.empty()) return failure("decode: the reply carried no data");
    // The data read in one pass, each row keeping any number a double would change as the
    // server wrote it. The text passed the reply's check, so only memory can fail here,
    // and nearly all of that memory is the rows.
    auto whole = json::parse(data);
    if (!whole) return std::unexpected(wrap("decode rows", whole.error()));
    // A null data value passes this check, finds no member, and then fails with the "no field"
    // message.
    if (!whole->is_null() && !whole->is_object())
        return std::unexpected(wrap("decode", json::typeError("", *whole, "object")));
    Value* found = nullptr;
    if (whole->is_object()) {
        // An exact key match is tried first, and the keyMatches pass runs only when that finds
        // nothing. In either pass a later matching key replaces an earlier one.
        for (auto&& [key, value] : whole->items())
            if (key == listField) found = &value;
        if (!found)
            for (auto&& [key, value] : whole->items())
                if (json::keyMatches(key, listField)) found = &value;
    }
    if (!found) return failure(fmt::format("no {} field in response \u2014 unknown entity slug?", base::quote(listField)));
    Value& v = *found;
    std::vector<Value> rows;
    // A null list member is a success with no rows.
    if (v.is_null()) return rows;
    if (!v.is_array()) return std::unexpected(wrap("decode rows", json::typeError("", v, "list of objects")));
    rows.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        Value& row = v[i];
        // Null elements pass and are kept as null rows, so callers may receive null values among
        // the objects.
        if (!row.is_null() && !row.is_object())
            return std::unexpected(wrap("decode rows", json::typeError(json::elementPath("", i), row, "object")));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Arrays and objects render recursively, and objects are sorted by key first so the text does not
// depend on member order. For example, {"b":1,"a":[true,null]} renders as "map[a:[true <nil>]
// b:1]". Integer kinds also go through double, so an integer beyond 2^53 can print rounded;
// formatId is used for ids.
std::string formatValue(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return "<nil>";
        case Value::Kind::String:
            return v.get<std::string>();
        case Value::Kind::Boolean:
            return v.get<bool>() ? "true" : "false";
        case Value::Kind::Integer:
        case Value::Kind::Unsigned:
        case Value::Kind::Double:
            return base::formatDouble(v.get<double>());
        case Value::Kind::Array: {
            std::string out = "[";
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (i) out += " ";
                out += formatValue(v[i]);
            }
            return out + "]";
        }
        case Value::Kind::Object: {
            const Value sorted = json::sortKeys(v);
            std::string out = "map[";
            bool first = true;
            for (auto it = sorted.begin(); it != sorted.end(); ++it) {
                if (!first) out += " ";
                first = false;
                out += it.key() + ":" + formatValue(it.value());
            }
            return out + "]";
        }
        default:
            // A number held as written prints its digits.
            return json::encode(v);
    }
}

// A double id such as 42.0 prints as "42". The ±9.2e18 bounds keep the cast inside long long's
// range, which reaches about 9.22e18. A non-integral double such as 1.5 falls through to
// formatValue.
std::string formatId(const Value& v) {
    if (json::isInteger(v)) return json::encode(v);
    if (json::isDouble(v)) {
        const double d = v.get<double>();
        if (d > -9.2e18 && d < 9.2e18 && d == static_cast<double>(static_cast<long long>(d)))
            return std::to_string(static_cast<long long>(d));
    }
    return formatValue(v);
}

// When sanitizeFields yields nothing, "id" is used, so a relation sub-selection is never the empty
// "name {  }".
std::vector<std::string> relationFieldsOf(std::string_view raw) {
    auto names = sanitizeFields(raw);
    if (names.empty()) names.push_back("id");
    return names;
}

// firstInvalidName gives the first offending name, or nothing when every name passes; only that
// first name is reported.
bool checkDerivedNames(Context& ctx, std::string_view slug, const std::vector<std::string>& names) {
    auto bad = firstInvalidName(names);
    if (!bad) return true;
    printFailure(ctx, fmt::format("type slug {} does not give a GraphQL name ({})", base::quote(slug), base::quote(*bad)));
    return false;
}

}  // namespace zarnik::cli::entity
