/*
 * Checks and converts the field-level text given for content type definitions: identifiers, type
 * texts, create-type field specs, select options and the config object. It also turns a read
 * property back into display text or into property input. Every type check and its error message
 * use the canonical names from canonical() and names(). Failures come back as Result errors whose
 * text repeats the canonical list where a type is wrong. Nothing here prints output or calls the
 * server.
 */
#include "cli/entity/fields.h"

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/text_format.h"
#include "base/unicode.h"
#include "cli/entity/names.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using base::quote;
using base::unicode::toLower;
using base::unicode::trimSpace;
using json::Value;

namespace {

// ASCII only, so every byte of a multibyte UTF-8 letter is refused by isSafeIdent.
bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Every colon splits and empty parts are kept: "a::b" gives "a", "", "b", and text without a colon
// gives one part, so the result is never empty.
std::vector<std::string_view> splitColons(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t c = s.find(':', start);
        if (c == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, c - start));
        start = c + 1;
    }
}

}  // namespace

// Digits are allowed only after index 0; e.g. "_1a" passes, while "1a" and "a-b" fail.
bool isSafeIdent(std::string_view s) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (asciiLetter(c) || c == '_') continue;
        if (i > 0 && c >= '0' && c <= '9') continue;
        return false;
    }
    return true;
}

std::string canonicalList() { return fmt::format("{}", fmt::join(names(), " ")); }

// The list brackets come off before the entity prefix is read, so "[entity:author]" becomes a list
// whose embedded reference is author; "entity:" alone gives type entity with an empty reference.
NormalizedType normalizeTypeSlug(std::string_view text) {
    NormalizedType r;
    std::string t = toLower(trimSpace(text));
    if (t.empty()) {
        r.error = "is required (canonical: " + canonicalList() + ")";
        return r;
    }
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
        r.isList = true;
        t = t.substr(1, t.size() - 2);
    }
    if (t.size() >= 7 && t.starts_with("entity:")) {
        r.embeddedRef = std::string(trimSpace(std::string_view(t).substr(7)));
        t = "entity";
    }
    r.type = t;
    // The type is kept even when it is not canonical, so callers can show what was left.
    if (!canonical().contains(t)) r.error = fmt::format("{} is not a canonical type (canonical: {})", quote(t), canonicalList());
    return r;
}

// E.g. " tags : [text] " gives name tags, type text and is_array true, while
// "author:entity:people:x" joins the parts after the type back into the reference "people:x".
Result<Value> parseFieldSpec(std::string_view spec) {
    const std::vector<std::string_view> parts = splitColons(spec);
    // parts[0] always exists because splitColons never returns an empty list.
    const std::string name(trimSpace(parts[0]));
    if (!isSafeIdent(name))
        return failure("field name must be a plain identifier (letters/digits/underscore, not starting with a digit)");
    if (parts.size() < 2 || trimSpace(parts[1]).empty()) return failure("missing :type (canonical: " + canonicalList() + ")");
    std::string type = toLower(trimSpace(parts[1]));
    std::string ref;
    if (parts.size() > 2) {
        std::string rest(parts[2]);
        for (std::size_t i = 3; i < parts.size(); ++i) rest += ":" + std::string(parts[i]);
        ref = std::string(trimSpace(rest));
    }
    // The reference check runs before the brackets come off, so a reference list written as
    // "a:[entity]:x" is refused.
    if (!ref.empty() && type != "entity") return failure("only the entity type takes a ref (name:entity:<slug>)");
    bool isArray = false;
    if (type.size() >= 2 && type.front() == '[' && type.back() == ']') {
        type = type.substr(1, type.size() - 2);
        isArray = true;
    }
    if (!canonical().contains(type)) return failure(fmt::format("unknown type {} (canonical: {})", quote(type), canonicalList()));
    Value p = Value::object();
    p["name"] = name;
    p["type"] = type;
    if (isArray) p["is_array"] = true;
    if (!ref.empty()) p["entity_ref"] = ref;
    return p;
}

// Only the first colon splits, so "A:b:c" gives label A and value "b:c"; an empty value falls back
// to the whole text, so "Draft:" becomes both label and value "Draft:", and ":x" uses x for both.
Result<SelectOption> parseOption(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        const std::string label(trimSpace(text.substr(0, colon)));
        const std::string value(trimSpace(text.substr(colon + 1)));
        if (!value.empty()) return SelectOption{label.empty() ? value : label, value};
    }
    const std::string whole(trimSpace(text));
    if (whole.empty()) return failure("option must not be empty");
    return SelectOption{whole, whole};
}

// Stops at the first bad text; the options read before it are dropped.
Result<std::vector<SelectOption>> optionList(const std::vector<std::string>& texts) {
    std::vector<SelectOption> out;
    for (const std::string& t : texts) {
        auto o = parseOption(t);
        if (!o) return std::unexpected(o.error());
        out.push_back(std::move(*o));
    }
    return out;
}

std::string optionListText(const std::vector<SelectOption>& options) {
    std::vector<std::string> items;
    for (const SelectOption& o : options) items.push_back(o.label + ":" + o.value);
    return fmt::format("{}", fmt::join(items, ", "));
}

std::string fieldListText(const std::vector<std::string>& fields) { return fmt::format("{}", fmt::join(fields, ", ")); }

// Order of steps: the --config object is read first, then a non-empty label overrides any label in
// it, then editor and options are checked against the type; an empty object at the end yields no
// config, so --config {} alone adds nothing.
Result<std::optional<Value>> buildFieldConfig(std::string_view raw, std::string_view label, std::string_view editor,
                                              const std::vector<SelectOption>& options, std::string_view type) {
    Value cfg = Value::object();
    const std::string_view trimmed = trimSpace(raw);
    if (!trimmed.empty() && trimmed != "null") {
        // Numbers stay as written: a double would round or refuse some of them.
        auto v = json::parse(raw);
        if (!v) return failure("--config must be a JSON object: " + v.error().message);
        if (!v->is_object()) return failure(fmt::format("--config must be a JSON object: cannot read {} into an object", json::kindName(*v)));
        cfg = std::move(*v);
    }
    if (!label.empty()) cfg["label"] = std::string(label);
    if (!editor.empty()) {
        if (type != "text") return failure(fmt::format("--editor applies only to --type text (got {})", quote(type)));
        if (editor != "markdown" && editor != "plain" && editor != "html")
            return failure(fmt::format("--editor must be \"markdown\", \"plain\" or \"html\", got {}", quote(editor)));
        cfg["editor"] = std::string(editor);
    }
    if (!options.empty()) {
        if (type != "select") return failure(fmt::format("--option applies only to --type select (got {})", quote(type)));
        // Options from the flag and options inside --config are never merged.
        if (cfg.contains("options")) return failure("--option conflicts with config.options inside --config \u2014 keep one");
        Value list = Value::array();
        for (const SelectOption& o : options) list.push_back(Value{{"label", o.label}, {"value", o.value}});
        cfg["options"] = std::move(list);
    }
    if (cfg.empty()) return std::optional<Value>{};
    return std::optional<Value>{std::move(cfg)};
}

TypeShape shapeOf(const EntityProperty& p) {
    return TypeShape{.type = p.typeSlug, .isArray = p.isArray, .localized = p.localized, .required = p.required, .entityRef = p.entityRef};
}

// E.g. a required list of references to author shows "[]entity →author *".
std::string propType(const TypeShape& t) {
    std::string s = t.isArray ? "[]" : "";
    s += t.type;
    if (!t.entityRef.empty()) s += " \u2192" + t.entityRef;
    if (t.localized) s += " (localized)";
    if (t.required) s += " *";
    return s;
}

// Leaves out the reference and required, which propType shows.
std::string storedTypeIdentity(const TypeShape& t) {
    std::string s = t.isArray ? "[]" : "";
    s += t.type;
    if (t.localized) s += " (localized)";
    return s;
}

base::json::Value propertyInput(std::string_view name, const TypeShape& shape, bool unique) {
    base::json::Value o = base::json::Value::object();
    o["name"] = std::string(name);
    o["type"] = shape.type;
    if (shape.isArray) o["is_array"] = true;
    if (shape.required) o["required"] = true;
    if (unique) o["unique"] = true;
    if (shape.localized) o["localized"] = true;
    if (!shape.entityRef.empty()) o["entity_ref"] = shape.entityRef;
    return o;
}

std::string notFoundMessage(std::string_view slug) {
    return fmt::format("entity {} not found (zarnik entity types lists what exists)", quote(slug));
}

}  // namespace zarnik::cli::entity
