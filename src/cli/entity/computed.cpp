/*
 * Checks a computed-field descriptor, works out the field type it yields, and turns it into the
 * input object and a one-line description. parseComputedFlag decodes the flag's JSON into a
 * ComputedSpec, trims every text member, lowercases kind, aggregate and type, and applies the
 * rules for each kind. deriveComputedType and describeComputed compare kind with exact lowercase
 * words, so they expect a descriptor that has already passed through parseComputedFlag.
 * computedPayload builds the same input shape from a new descriptor or from one the server has
 * stored.
 */
#include "cli/entity/computed.h"

#include <set>

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/text_format.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using base::quote;
using base::unicode::toLower;
using base::unicode::trimSpace;
using json::Value;

namespace {

// The scalar types a lookup may read at the end of its chain.
const std::set<std::string, std::less<>>& lookupSourceTypes() {
    // A static local, built on first use. "integer" is accepted here and then renamed to "int"
    // before it is returned.
    static const std::set<std::string, std::less<>> kTypes = {"string", "text",     "number", "int",      "integer",
                                                              "boolean", "bool",   "date",   "datetime", "select"};
    return kTypes;
}

// Trims first, then lowercases: " Rollup " becomes "rollup".
std::string lowered(std::string_view s) { return toLower(trimSpace(s)); }

// A linear scan that returns the first property whose name matches exactly, case included. The
// pointer lives only as long as the vector passed in.
const EntityProperty* findProperty(const std::vector<EntityProperty>& props, std::string_view name) {
    for (const EntityProperty& p : props)
        if (p.name == name) return &p;
    return nullptr;
}

// A non-object is refused with a type error. The text members are read one by one and the first
// failing read is returned. The "path" list is read last.
Status decodeSpec(const Value& v, ComputedSpec& s) {
    if (!v.is_object()) return std::unexpected(json::typeError("", v, "object"));
    for (auto [name, field] : {std::pair{"kind", &s.kind}, {"source", &s.source}, {"aggregate", &s.aggregate},
                               {"relation", &s.relation}, {"property", &s.property}, {"expression", &s.expression},
                               {"type", &s.type}})
        if (auto st = json::readText(v, name, "", *field); !st) return st;
    return json::readTextList(v, "path", "", s.path);
}

}  // namespace

Result<std::optional<ComputedSpec>> parseComputedFlag(std::string_view raw) {
    const std::string_view text = trimSpace(raw);
    // A blank flag is not an error. It yields an empty optional, so the field is added as a plain
    // one.
    if (text.empty()) return std::optional<ComputedSpec>{};
    ComputedSpec s;
    auto v = json::parse(text);
    // A JSON syntax error and a member decode error take the same failure path, and the message
    // shows one example for each kind.
    Status st = v ? decodeSpec(*v, s) : std::unexpected(v.error());
    if (!st)
        return failure("not valid JSON (" + st.error().message +
                    ") \u2014 expected {\"kind\":\"rollup\",\"aggregate\":\"sum\",\"relation\":\"lines\",\"property\":\"total\"} "
                    "or {\"kind\":\"lookup\",\"path\":[\"customer\"],\"source\":\"name\"}");
    // The descriptor is normalised before any check, so "Lookup" or " SUM " pass the comparisons
    // below.
    s.kind = lowered(s.kind);
    s.aggregate = lowered(s.aggregate);
    s.type = lowered(s.type);
    s.source = std::string(trimSpace(s.source));
    s.relation = std::string(trimSpace(s.relation));
    s.property = std::string(trimSpace(s.property));
    s.expression = std::string(trimSpace(s.expression));
    for (std::string& hop : s.path) hop = std::string(trimSpace(hop));

    if (s.kind.empty()) return failure("kind is required (lookup | rollup | formula)");
    if (s.kind == "lookup") {
        // One to three hops. ["customer","address"] is accepted, and four hops are refused.
        if (s.path.empty() || s.path.size() > 3) return failure("path must list 1..3 relation hops");
        for (const std::string& hop : s.path)
            if (hop.empty()) return failure("path contains an empty hop");
        if (s.source.empty()) return failure("source is required (the field to read at the end of the chain)");
    } else if (s.kind == "rollup") {
        // A count aggregates the relation alone, so it must have no property. sum, avg, min and
        // max each need a property to read.
        static const std::set<std::string, std::less<>> kAggregates = {"count", "sum", "avg", "min", "max"};
        if (!kAggregates.contains(s.aggregate))
            return failure(fmt::format("aggregate must be count|sum|avg|min|max (got {})", quote(s.aggregate)));
        if (s.relation.empty()) return failure("relation is required (the entity[] property to aggregate)");
        if (s.aggregate != "count" && s.property.empty()) return failure("property is required for " + s.aggregate);
        if (s.aggregate == "count" && !s.property.empty()) return failure("count takes no property \u2014 drop \"property\"");
    } else if (s.kind == "formula") {
        if (s.expression.empty()) return failure("expression is required for a formula");
        // The limit counts UTF-8 characters, not bytes: "é" counts as 1 toward the 500.
        const std::size_t n = base::utf8::count(s.expression);
        if (n > kMaxFormulaChars)
            return failure(fmt::format("expression is too long ({} > {} characters)", n, kMaxFormulaChars));
        // type is read only for a formula. The other kinds get their type from deriveComputedType,
        // which ignores spec.type for them.
        if (!s.path.empty() || !s.source.empty() || !s.aggregate.empty() || !s.relation.empty() || !s.property.empty())
            return failure("a formula carries only expression (plus type) \u2014 drop path/source/aggregate/relation/property");
        if (s.type != "number" && s.type != "string" && s.type != "boolean")
            return failure(fmt::format("a formula needs \"type\": number|string|boolean (got {})", quote(s.type)));
    } else {
        return failure(fmt::format("kind must be lookup, rollup or formula (got {})", quote(s.kind)));
    }
    return std::optional<ComputedSpec>{std::move(s)};
}

Result<std::string> deriveComputedType(PlatformClient& client, std::string_view ownerSlug, const EntityType& owner,
                                       const ComputedSpec& spec) {
    // Any kind that is neither formula nor rollup falls through to the lookup walk below.
    if (spec.kind == "formula") return spec.type;
    if (spec.kind == "rollup") return std::string(spec.aggregate == "count" ? "int" : "number");

    // This starts as a copy of the owner's properties and is replaced by the target type's
    // properties after each hop. currentType names that type in messages.
    std::vector<EntityProperty> current = owner.properties;
    std::string currentType(ownerSlug);
    for (std::size_t i = 0; i < spec.path.size(); ++i) {
        // Hop numbers in messages start at 1.
        const std::size_t n = i + 1;
        const std::string& hop = spec.path[i];
        const EntityProperty* p = findProperty(current, hop);
        if (!p) return failure(fmt::format("hop {}: {} is not a field of {}", n, quote(hop), currentType));
        const std::string target = std::string(trimSpace(p->entityRef));
        // A hop must be a single relation, not a list, and must name a target type.
        if (lowered(p->typeSlug) != "entity" || p->isArray || target.empty())
            return failure(fmt::format("hop {}: {} must be a single relation (type entity, not a list, with a target data type)",
                                    n, quote(hop)));
        // The check for a relation back to the owner runs only for a one-hop path. Path
        // ["parent"], where parent targets the owner, is refused.
        if (spec.path.size() == 1 && target == ownerSlug)
            return failure(fmt::format("hop {}: {} points back at {} \u2014 a lookup must not revisit a data type", n,
                                    quote(hop), ownerSlug));
        // One schema request for each hop. A failed request and an unknown target type each fail
        // with the hop number.
        auto schema = fetchEntitySchema(client, target);
        if (!schema) return failure(fmt::format("hop {}: {}", n, schema.error().message));
        if (!schema->entity) return failure(fmt::format("hop {}: data type {} not found", n, quote(target)));
        // p is not used after this point, so replacing the vector it points into is fine.
        current = std::move(schema->entity->properties);
        currentType = schema->entity->slug;
    }
    const EntityProperty* src = findProperty(current, spec.source);
    if (!src) return failure(fmt::format("source {} is not a field of {}", quote(spec.source), currentType));
    // The source must be a plain scalar on the last type reached, and its type must be in
    // lookupSourceTypes.
    if (src->isArray || src->localized || src->computed)
        return failure(fmt::format("source {} must be a plain scalar (not a list, not localized, not computed)", quote(spec.source)));
    std::string type = lowered(src->typeSlug);
    if (!lookupSourceTypes().contains(type))
        return failure(fmt::format("source {} has type {} \u2014 a lookup reads only scalars (string, text, number, int, "
                                "boolean, date, datetime, select)",
                                quote(spec.source), quote(type)));
    // "integer" becomes "int", so a lookup and a count rollup report whole numbers the same way.
    if (type == "integer") type = "int";
    return type;
}

namespace {

// kind is always written and path only when it has hops. Each other member is written as stored
// when it is non-blank after trimming. Trimming is used only for that blank test.
Value payloadOf(std::string_view kind, const std::vector<std::string>& path,
                std::initializer_list<std::pair<const char*, const std::string*>> members) {
    Value o = Value::object();
    o["kind"] = std::string(kind);
    if (!path.empty()) o["path"] = path;
    for (auto [name, value] : members)
        if (!trimSpace(*value).empty()) o[name] = *value;
    return o;
}

}  // namespace

Value computedPayload(const ComputedSpec& s) {
    // The formula's type is not passed, so it never appears in the payload.
    return payloadOf(s.kind, s.path,
                     {{"source", &s.source}, {"aggregate", &s.aggregate}, {"relation", &s.relation},
                      {"property", &s.property}, {"expression", &s.expression}});
}

Value computedPayload(const EntityComputed& c) {
    // Gives a descriptor the server already holds the same input form, so it can be sent back
    // unchanged in shape.
    return payloadOf(c.kind, c.path,
                     {{"source", &c.source}, {"aggregate", &c.aggregate}, {"relation", &c.relation},
                      {"property", &c.property}, {"expression", &c.expression}});
}

// Lookup is the final branch. Path ["customer"] with source "name" gives "lookup customer → name".
std::string describeComputed(const ComputedSpec& s) {
    if (s.kind == "formula") return fmt::format("formula {} \u2192 {}", s.expression, s.type);
    if (s.kind == "rollup") {
        if (!s.property.empty()) return fmt::format("rollup {}({}.{})", s.aggregate, s.relation, s.property);
        return fmt::format("rollup {}({})", s.aggregate, s.relation);
    }
    std::vector<std::string> parts = s.path;
    parts.push_back(s.source);
    return fmt::format("lookup {}", fmt::join(parts, " \u2192 "));
}

}  // namespace zarnik::cli::entity
