/*
 * Converts content type definitions in both directions between the server's replies and one JSON
 * document shape. Writing: entityDefinitionPayload turns an EntityDefinition into the document,
 * using writtenProperty for each own property and listing inherited names apart. Reading:
 * loadTypeSpecs picks stdin, inline text or a file, checks UTF-8, then parseTypeSpecs,
 * readTypeSpec and readProperty decode one object or an array of them into TypeSpec values.
 * typeSpecInput, typeSpecUpdateInput and typeSpecPropertyInput check and trim those values into
 * the platform's create and update inputs. The `entity schema` leaf prints either the document or
 * a plain table.
 */
#include "cli/entity/definition.h"

#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/text_format.h"
#include "base/try.h"
#include "base/unicode.h"
#include "cli/entity/fields.h"
#include "cli/entity/names.h"
#include "cli/entity/rawjson.h"
#include "cli/entity/leaves.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using base::quote;
using base::unicode::trimSpace;
using json::Value;

namespace {

// ---- writing ----

// The config is the decoded value: its object members in key order at every depth. With a
// raw document it is printed from the stored text, so that its numbers keep their spelling.
Value writtenProperty(const EntityProperty& p, RawDocument* raw) {
    // Config text that is not JSON is kept as a string. A null config is left out. From an object
    // config, a string "label" member is also copied to the top-level label.
    std::optional<Value> config;
    std::string label;
    if (!p.config.empty()) {
        auto v = json::parse(p.config);
        if (!v) {
            config = Value(p.config);
        } else if (!v->is_null()) {
            if (v->is_object())
                if (const Value* l = json::member(*v, "label"); l && l->is_string()) label = l->get<std::string>();
            // sortedRaw runs only when a raw document is given. Its text is registered there and a
            // placeholder goes into the document. Without raw, or if sortedRaw fails, the decoded
            // value with sorted keys is used.
            auto sorted = raw ? sortedRaw(p.config) : Result<std::string>(zarnik::failure("no raw document"));
            config = sorted ? raw->add(std::move(*sorted)) : json::sortKeys(*v);
        }
    }
    Value o = Value::object();
    o["name"] = p.name;
    o["type"] = p.typeSlug;
    if (!label.empty()) o["label"] = label;
    // required is always written. unique, is_array and localized appear only when true.
    o["required"] = p.required;
    if (p.unique) o["unique"] = true;
    if (p.isArray) o["is_array"] = true;
    if (p.localized) o["localized"] = true;
    if (!p.entityRef.empty()) o["entity_ref"] = p.entityRef;
    if (p.entityRefResolved) o["entity_ref_resolved"] = *p.entityRefResolved;
    if (!p.options.empty()) {
        Value list = Value::array();
        for (const SelectOption& s : p.options) list.push_back(Value{{"label", s.label}, {"value", s.value}});
        o["options"] = std::move(list);
    }
    if (config) o["config"] = std::move(*config);
    // Blank members are tested with empty(), without trimming, and kind is left out when empty.
    if (p.computed) {
        const EntityComputed& c = *p.computed;
        Value cj = Value::object();
        if (!c.kind.empty()) cj["kind"] = c.kind;
        if (!c.path.empty()) cj["path"] = c.path;
        for (auto [name, value] : {std::pair{"source", &c.source}, {"aggregate", &c.aggregate}, {"relation", &c.relation},
                                   {"property", &c.property}, {"expression", &c.expression}})
            if (!value->empty()) cj[name] = *value;
        o["computed"] = std::move(cj);
    }
    putPropertyRules(o, p);
    return o;
}

// ---- reading ----

Value anyValue(const Value& obj, std::string_view name) {
    const Value* v = json::member(obj, name);
    return v ? *v : Value();
}

// Both "type" and "type_slug" are read. typeSpecPropertyInput prefers type and falls back to
// type_slug. Every read goes through ZARNIK_TRY, so the first error ends the property.
Status readProperty(const Value& v, const std::string& at, TypeSpecProperty& p) {
    for (auto [name, field] : {std::pair{"name", &p.name}, {"type", &p.type}, {"type_slug", &p.typeSlug},
                               {"entity_ref", &p.entityRef}, {"label", &p.label}, {"editor", &p.editor}})
        ZARNIK_TRY(json::readText(v, name, at, *field));
    for (auto [name, field] : {std::pair{"required", &p.required}, {"unique", &p.unique}, {"is_array", &p.isArray},
                               {"localized", &p.localized}})
        ZARNIK_TRY(json::readBool(v, name, at, *field));
    ZARNIK_TRY(json::readObjectList(v, "options", at, p.options, [](const Value& e, const std::string& path, SelectOption& o) -> Status {
        ZARNIK_TRY(json::readText(e, "label", path, o.label));
        return json::readText(e, "value", path, o.value);
    }));
    // A config key that is present is kept as it is, even null. typeSpecPropertyInput later treats
    // a null config as absent.
    if (const Value* c = json::member(v, "config")) p.config = *c;
    auto computed = json::readObject(v, "computed", at);
    if (!computed) return std::unexpected(computed.error());
    // The descriptor is copied without the trimming, lowercasing and kind checks of
    // parseComputedFlag. Trimming happens only in typeSpecPropertyInput.
    if (*computed) {
        const Value& c = **computed;
        const std::string path = json::memberPath(at, "computed");
        ComputedSpec s;
        for (auto [name, field] : {std::pair{"kind", &s.kind}, {"source", &s.source}, {"aggregate", &s.aggregate},
                                   {"relation", &s.relation}, {"property", &s.property}, {"expression", &s.expression},
                                   {"type", &s.type}})
            ZARNIK_TRY(json::readText(c, name, path, *field));
        ZARNIK_TRY(json::readTextList(c, "path", path, s.path));
        p.computed = std::move(s);
    }
    ZARNIK_TRY(json::readObjectList(v, "conditions", at, p.conditions, [](const Value& e, const std::string& path, TypeSpecCondition& c) -> Status {
        ZARNIK_TRY(json::readText(e, "field", path, c.field));
        ZARNIK_TRY(json::readText(e, "operator", path, c.op));
        c.value = anyValue(e, "value");
        return {};
    }));
    ZARNIK_TRY(json::readObjectList(v, "validation", at, p.validation, [](const Value& e, const std::string& path, TypeSpecValidation& r) -> Status {
        ZARNIK_TRY(json::readText(e, "type", path, r.type));
        r.value = anyValue(e, "value");
        ZARNIK_TRY(json::readText(e, "message", path, r.message));
        return json::readText(e, "expression", path, r.expression);
    }));
    return {};
}

Status readTypeSpec(const Value& v, const std::string& at, TypeSpec& t) {
    // Each property is read with readProperty under its element path, so errors name the failing
    // position.
    if (!v.is_object()) return json::refuse(at, v, "object");
    for (auto [name, field] : {std::pair{"slug", &t.slug}, {"name", &t.name}, {"description", &t.description},
                               {"extends", &t.extends}, {"display_field", &t.displayField}})
        ZARNIK_TRY(json::readText(v, name, at, *field));
    ZARNIK_TRY(json::readTextList(v, "implements", at, t.implements));
    ZARNIK_TRY(json::readObjectList(v, "permissions", at, t.permissions, [](const Value& e, const std::string& path, TypeSpecPermission& p) -> Status {
        for (auto [name, field] : {std::pair{"role", &p.role}, {"action", &p.action}, {"user_id", &p.userId}, {"effect", &p.effect}})
            ZARNIK_TRY(json::readText(e, name, path, *field));
        return {};
    }));
    return json::readObjectList(v, "properties", at, t.properties, readProperty);
}

// Converts the properties in order and stops at the first failure, numbered from 1. For example:
// property #2 "qty": type is required.
Result<Value> propertyList(const std::vector<TypeSpecProperty>& props) {
    Value list = Value::array();
    for (std::size_t i = 0; i < props.size(); ++i) {
        auto p = typeSpecPropertyInput(props[i]);
        if (!p) return failure(fmt::format("property #{} {}: {}", i + 1, quote(props[i].name), p.error().message));
        list.push_back(std::move(*p));
    }
    return list;
}

}  // namespace

Value entityDefinitionPayload(const EntityDefinition& def, RawDocument* raw) {
    // Precondition: def.own is set, since it is dereferenced without a check.
    const EntityType& own = *def.own;
    Value doc = Value::object();
    doc["name"] = own.name;
    doc["slug"] = own.slug;
    if (!own.description.empty()) doc["description"] = own.description;
    doc["plural"] = pluralQueryField(own.slug);
    if (!own.extends.empty()) doc["extends"] = own.extends;
    doc["implements"] = Value(own.implements);
    // Forces an empty array, so "implements" is always [] rather than whatever an empty vector
    // converts to.
    if (own.implements.empty()) doc["implements"] = Value::array();
    if (!own.displayField.empty()) doc["display_field"] = own.displayField;
    Value perms = Value::array();
    // action is always written. role, user_id and effect are written only when non-empty.
    for (const EntityPermission& p : own.permissions) {
        Value o = Value::object();
        if (!p.role.empty()) o["role"] = p.role;
        o["action"] = p.action;
        if (!p.userId.empty()) o["user_id"] = p.userId;
        if (!p.effect.empty()) o["effect"] = p.effect;
        perms.push_back(std::move(o));
    }
    doc["permissions"] = std::move(perms);
    Value props = Value::array();
    std::vector<std::string> ownNames;
    for (const EntityProperty& p : own.properties) {
        props.push_back(writtenProperty(p, raw));
        ownNames.push_back(p.name);
    }
    doc["properties"] = std::move(props);
    Value inherited = Value::array();
    // Lists names from allPropertyNames, in that order, that are not own properties.
    for (const std::string& n : def.allPropertyNames)
        if (std::find(ownNames.begin(), ownNames.end(), n) == ownNames.end()) inherited.push_back(n);
    doc["inherited_properties"] = std::move(inherited);
    return doc;
}

Result<std::vector<TypeSpec>> parseTypeSpecs(std::string_view text, std::string_view label) {
    const std::string_view body = trimSpace(text);
    // Blank text after trimming is refused before parsing. The message names the source by its
    // label.
    if (body.empty()) return failure(fmt::format("{} is empty", label));
    // Numbers stay as written (1e400 included): a config goes back to the server unchanged.
    auto v = json::parse(body);
    std::vector<TypeSpec> specs;
    Status st = v ? Status{} : std::unexpected(v.error());
    if (st) {
        // The first character decides the form. A leading '[' needs an array, and anything else
        // goes to readTypeSpec, which refuses a non-object.
        if (body.front() == '[') {
            if (!v->is_array()) {
                st = json::refuse("", *v, "array");
            } else {
                // The loop stops at the first failing element. That half-read spec is pushed, but
                // the whole result is dropped at the failure return below.
                for (std::size_t i = 0; i < v->size() && st; ++i) {
                    TypeSpec t;
                    st = readTypeSpec((*v)[i], json::elementPath("", i), t);
                    specs.push_back(std::move(t));
                }
            }
        } else {
            TypeSpec t;
            st = readTypeSpec(*v, "", t);
            specs.push_back(std::move(t));
        }
    }
    if (!st) return failure(fmt::format("parse {}: {}", label, st.error().message));
    return specs;
}

Result<std::vector<TypeSpec>> loadTypeSpecs(Context& ctx, const std::string& arg) {
    const std::string_view t = trimSpace(arg);
    Result<std::string> text;
    std::string_view label = arg;
    // Inline JSON is detected on the trimmed argument, but a file path is opened with the argument
    // untrimmed. The label is "-", "--from" or the path.
    if (t == "-") {
        text = readAllStdin(ctx);
        label = "-";
    } else if (!t.empty() && (t.front() == '{' || t.front() == '[')) {
        text = std::string(t);
        label = "--from";
    } else {
        text = readFile(arg);
    }
    if (!text) return std::unexpected(text.error());
    // What is not UTF-8 would reach the server changed (each bad byte as U+FFFD): refused.
    if (auto st = checkPayloadText(*text, label == "-" ? "stdin" : label); !st) return std::unexpected(st.error());
    return parseTypeSpecs(*text, label);
}

// Integers and number text are tested before doubles, so an integer keeps every digit as written.
// A double is printed from its shortest digits.
std::string definitionScalar(const Value& v) {
    if (v.is_null()) return "";
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (json::isInteger(v) || json::isNumberText(v)) return json::encode(v);
    if (json::isDouble(v)) {
        const auto d = base::shortestDigits(v.get<double>());
        return base::fixedNotation(d);
    }
    if (v.is_string()) return v.get<std::string>();
    return json::encode(v);
}

// A permission whose action is blank after trimming is dropped entirely. The other members are
// trimmed and left out when blank.
Value typeSpecPermissionsInput(const std::vector<TypeSpecPermission>& perms) {
    Value list = Value::array();
    for (const TypeSpecPermission& p : perms) {
        const std::string action = std::string(trimSpace(p.action));
        if (action.empty()) continue;
        Value o = Value::object();
        o["action"] = action;
        for (auto [name, value] : {std::pair{"role", &p.role}, {"user_id", &p.userId}, {"effect", &p.effect}})
            if (const std::string t = std::string(trimSpace(*value)); !t.empty()) o[name] = t;
        list.push_back(std::move(o));
    }
    return list;
}

Result<Value> typeSpecPropertyInput(const TypeSpecProperty& p) {
    const std::string name = std::string(trimSpace(p.name));
    // The name is trimmed before the identifier check, and the trimmed name is what gets sent.
    if (!isSafeIdent(name)) return failure("name must be a plain identifier (letters/digits/underscore, not starting with a digit)");
    std::string typeText = std::string(trimSpace(p.type));
    if (typeText.empty()) typeText = std::string(trimSpace(p.typeSlug));
    if (typeText.empty()) return failure("type is required");
    const NormalizedType nt = normalizeTypeSlug(typeText);
    if (!nt.error.empty()) return failure(nt.error);
    const std::string ref = std::string(trimSpace(p.entityRef));
    // A ref embedded in the type and an entity_ref that both appear must match. When only one is
    // given, it fills the relation target.
    if (!nt.embeddedRef.empty() && !ref.empty() && nt.embeddedRef != ref)
        return failure(fmt::format("type embeds ref {} but entity_ref says {} \u2014 pick one", quote(nt.embeddedRef), quote(ref)));
    const TypeShape shape{.type = nt.type,
                          .isArray = p.isArray || nt.isList,
                          .localized = p.localized,
                          .required = p.required,
                          .entityRef = ref.empty() ? nt.embeddedRef : ref};
    Value o = propertyInput(name, shape, p.unique);

    // The config travels as the document holds it; integers keep every digit.
    std::optional<Value> config;
    // A null config counts as absent, the same as a missing key.
    if (p.config && !p.config->is_null()) config = *p.config;
    // label, editor or options make buildFieldConfig rebuild the config from the encoded existing
    // one, or from "" when there is none. When new options are given, the old "options" member is
    // erased first so the rebuilt list replaces it.
    if (!p.label.empty() || !p.editor.empty() || !p.options.empty()) {
        std::string raw;
        if (config) {
            Value c = *config;
            if (!p.options.empty() && c.is_object()) c.erase("options");
            raw = json::encode(c);
        }
        auto built = buildFieldConfig(raw, p.label, p.editor, p.options, nt.type);
        if (!built) return std::unexpected(built.error());
        config = *built;
    }
    if (config) o["config"] = std::move(*config);

    // The members are trimmed and blank ones dropped. kind is not lowercased and type is not sent.
    // A descriptor that is all blank is left out.
    if (p.computed) {
        const ComputedSpec& c = *p.computed;
        Value cj = Value::object();
        if (const std::string k = std::string(trimSpace(c.kind)); !k.empty()) cj["kind"] = k;
        if (!c.path.empty()) cj["path"] = c.path;
        for (auto [key, value] : {std::pair{"source", &c.source}, {"aggregate", &c.aggregate}, {"relation", &c.relation},
                                  {"property", &c.property}, {"expression", &c.expression}})
            if (const std::string t = std::string(trimSpace(*value)); !t.empty()) cj[key] = t;
        if (!cj.empty()) o["computed"] = std::move(cj);
    }
    // Each value is flattened to text by definitionScalar: true becomes "true", and an absent
    // value becomes "".
    if (!p.conditions.empty()) {
        Value list = Value::array();
        for (const TypeSpecCondition& c : p.conditions)
            list.push_back(Value{{"field", c.field}, {"operator", c.op}, {"value", definitionScalar(c.value)}});
        o["conditions"] = std::move(list);
    }
    if (!p.validation.empty()) {
        Value list = Value::array();
        for (const TypeSpecValidation& r : p.validation)
            list.push_back(Value{{"type", r.type}, {"value", definitionScalar(r.value)}, {"message", r.message}, {"expression", r.expression}});
        o["validation"] = std::move(list);
    }
    return o;
}

Result<CreateInput> typeSpecInput(const TypeSpec& spec) {
    const std::string slug = std::string(trimSpace(spec.slug));
    if (slug.empty()) return failure("slug is required");
    // Dashes are treated as underscores only for the check. "order-line" is checked as
    // "order_line" but sent as "order-line".
    std::string ident = slug;
    std::replace(ident.begin(), ident.end(), '-', '_');
    if (!isSafeIdent(ident)) return failure(fmt::format("slug {} is not kebab-case/identifier-safe", quote(slug)));
    // The name must be non-blank, yet it is sent untrimmed.
    if (trimSpace(spec.name).empty()) return failure("name is required");
    auto props = propertyList(spec.properties);
    if (!props) return std::unexpected(props.error());
    Value o = Value::object();
    o["slug"] = slug;
    o["name"] = spec.name;
    if (!spec.description.empty()) o["description"] = spec.description;
    if (!spec.extends.empty()) o["extends"] = spec.extends;
    if (const std::string d = std::string(trimSpace(spec.displayField)); !d.empty()) o["display_field"] = d;
    if (!spec.implements.empty()) o["implements"] = spec.implements;
    if (Value perms = typeSpecPermissionsInput(spec.permissions); !perms.empty()) o["permissions"] = std::move(perms);
    // The count goes back with the input even when it is zero, and then the properties key is
    // omitted.
    const std::size_t n = props->size();
    if (n > 0) o["properties"] = std::move(*props);
    return CreateInput{std::move(o), n};
}

Result<Value> typeSpecUpdateInput(const TypeSpec& spec) {
    auto props = propertyList(spec.properties);
    if (!props) return std::unexpected(props.error());
    Value o = Value::object();
    // name, description, display_field, implements and properties are always present, empty when
    // the document has none. permissions appear only when at least one has an action. The slug is
    // not part of this input.
    o["name"] = std::string(trimSpace(spec.name));
    o["description"] = spec.description;
    o["display_field"] = std::string(trimSpace(spec.displayField));
    o["implements"] = Value::array();
    for (const std::string& i : spec.implements) o["implements"].push_back(i);
    o["properties"] = std::move(*props);
    if (Value perms = typeSpecPermissionsInput(spec.permissions); !perms.empty()) o["permissions"] = std::move(perms);
    return o;
}

namespace {

// The definition document with --json (the shape `entity restore-type` takes back), else
// the plain view of the properties.
int entitySchema(LeafContext& ctx, const JsonOnly& o, std::span<const std::string> args, PlatformClient& client) {
    // The leaf's arity is kOneArg, so args[0] is the slug.
    const std::string& slug = args[0];
    if (o.json) {
        auto def = fetchEntityDefinition(client, slug);
        if (!def) return printFailure(ctx, def.error());
        if (!def->own) {
            return printFailure(ctx, notFoundMessage(slug));
        }
        // The raw document must outlive the payload, because raw.print replaces each config
        // placeholder with its stored text.
        RawDocument raw;
        const Value doc = entityDefinitionPayload(*def, &raw);
        return raw.print(ctx, doc);
    }
    auto schema = fetchEntitySchema(client, slug);
    if (!schema) return printFailure(ctx, schema.error());
    if (!schema->entity) {
        return printFailure(ctx, notFoundMessage(slug));
    }
    const EntityType& t = *schema->entity;
    printLine(ctx.out, "{} ({}) \u2014 {} properties; plural query field: {}", t.name, t.slug, t.properties.size(),
              pluralQueryField(slug));
    for (const EntityProperty& p : t.properties) {
        // The type column reads, for example, "[]entity →customer (unique)". A trailing "*" marks
        // a required property.
        std::string type = p.isArray ? "[]" : "";
        type += visibleField(p.typeSlug);
        if (!p.entityRef.empty()) type += " \u2192" + visibleField(p.entityRef);
        if (p.localized) type += " (localized)";
        if (p.unique) type += " (unique)";
        ctx.out << "  " << base::padRight(visibleField(p.name), 24) << " " << base::padRight(type, 14) << (p.required ? " *" : "") << "\n";
    }
    return 0;
}

}  // namespace

// A read-only command, so it uses the read timeout.
const LeafSpec<JsonOnly> kEntitySchema{
    .info = {.path = "entity schema",
             .usageArgs = "<slug> [--json] --url \u2026 --key \u2026",
             .arity = kOneArg,
             .timeout = {kReadTimeoutSeconds},
             .missingKeyLine = kEntityMissingKeyLine},
    .flags = jsonOnly,
    .run = entitySchema,
};

}  // namespace zarnik::cli::entity
