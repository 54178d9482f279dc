// entity restore and entity restore-batch: the read-to-stored shape conversion and the
// one mutation that writes the rows back in a single transaction.
#include "cli/entity/restore.h"

#include <ostream>
#include <set>

#include <fmt/format.h>

#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/unicode.h"
#include "cli/entity/leaves.h"
#include "cli/env.h"
#include "cli/input.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using json::Value;

namespace {

// The rows are not a variable of `vars`; postRestoreRows hands them over as a raw variable, so
// each row's text reaches the server byte for byte. Of the selection, only `restored` is read
// back.
constexpr std::string_view kRestoreEntityRecordsMutation =
    "mutation RestoreEntityRecords($slug: String!, $rows: [RestoreEntityRowInput!]!) "
    "{ restoreEntityRecords(slug: $slug, rows: $rows) { restored ids } }";

// The timeouts the two leaf specs at the end of the file declare. The batch command allows twice
// the time of the single record.
constexpr long long kRestoreTimeoutSeconds = 60;
constexpr long long kRestoreBatchTimeoutSeconds = 120;
// What a row's wire form adds to the row as written: `"data":{…}` around its properties.
constexpr std::size_t kWireBytesPerRow = 12;

// The key suffix of a localized property's twin: "title_locales" is the twin of "title".
constexpr std::string_view kLocalesSuffix = "_locales";
// The one wording for a record without a usable id, shared by both commands and by the conversion,
// so every path refuses it alike.
constexpr std::string_view kNoIdMessage = "record has no id \u2014 a before-image must carry the original primary key";

// The base of a "<base>_locales" key, or nothing.
std::optional<std::string> localesBase(std::string_view key) {
    // "title_locales" gives "title". A key that is exactly "_locales" gives an empty base. Any
    // other key gives nothing.
    if (!key.ends_with(kLocalesSuffix)) return std::nullopt;
    return std::string(key.substr(0, key.size() - kLocalesSuffix.size()));
}

// A non-empty text `id` member, or nothing.
std::optional<std::string> textId(const Value& v) {
    // Used to collapse an embedded relation object into its id: {"id":"u1","name":"x"} gives "u1".
    // A numeric or empty id gives nothing, so such an object is left whole.
    if (!v.is_object()) return std::nullopt;
    auto it = v.find("id");
    if (it == v.end() || !it->is_string() || it->str().empty()) return std::nullopt;
    return it->get<std::string>();
}

// The name with its first letter lower-cased.
std::string lowerFirst(std::string_view name) {
    if (name.empty()) return {};
    // Counts the first character's UTF-8 continuation bytes so the whole character is lower-cased,
    // not just its first byte: "HeroBlock" gives "heroBlock".
    std::size_t n = 1;
    while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) ++n;
    return base::unicode::toLower(name.substr(0, n)) + std::string(name.substr(n));
}

bool hasMember(const Value& obj, std::string_view key) { return obj.is_object() && obj.contains(key); }

// An empty string when `id` is missing or not a string. Callers test it with isBlank, so "  " is
// refused too.
std::string recordId(const Value& record) {
    auto it = record.find("id");
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// fetchEntitySchema as the property map of the run; a failed lookup prints its line and
// gives nothing (the caller stops: rows in the read shape must never be written).
struct RestoreProps {
    // `found` stays false when the lookup succeeds but the type has no entity. The conversion then
    // runs with no property map (nullptr).
    EntitySchema schema;
    PropertyMap map;
    bool found = false;
};

// A failed lookup has already printed its line when nothing comes back, so callers return 1
// without printing again.
std::optional<RestoreProps> fetchRestoreProps(Context& ctx, PlatformClient& client, std::string_view slug) {
    auto schema = fetchEntitySchema(client, slug);
    if (!schema) {
        printFailure(ctx, fmt::format("schema lookup failed ({}) \u2014 nothing restored", schema.error().message));
        return std::nullopt;
    }
    RestoreProps props;
    props.schema = std::move(*schema);
    if (props.schema.entity) {
        props.map = propertyMap(props.schema.entity->properties);
        props.found = true;
    }
    return props;
}

// Sends the rows (a JSON array as text, each row in its wire form) in one mutation; `count`
// rows must come back restored.
int postRestoreRows(Context& ctx, PlatformClient& client, std::string_view slug, std::string rowsJSON,
                    std::size_t count) {
    // Only the slug goes through the decoded variables; the rows text is moved into the raw
    // variable list, not parsed.
    Value vars = Value::object();
    vars["slug"] = std::string(slug);
    const RawVariable raw[] = {{"rows", std::move(rowsJSON)}};
    // A null result restored nothing, which the count check below reports.
    auto restored = client.call(
        kRestoreEntityRecordsMutation, vars,
        [](const Value& data) -> Result<std::int64_t> {
            auto result = json::readObject(data, "restoreEntityRecords", "");
            if (!result) return std::unexpected(result.error());
            std::int64_t n = 0;
            if (!*result) return n;
            // The count is what the command checks; the ids it is sent with are not read.
            if (auto st = json::readInt(**result, "restored", "restoreEntityRecords", n); !st)
                return std::unexpected(st.error());
            return n;
        },
        "decode restore result", raw);
    // Transport or decode failure is reported first. A short count is reported on its own line:
    // for 5 rows sent and 4 restored, "server restored 4 of 5 row(s)".
    if (!restored) return printFailure(ctx, restored.error());
    if (*restored != static_cast<std::int64_t>(count))
        return printFailure(
            ctx, fmt::format("server restored {} of {} row(s) \u2014 the batch was NOT fully applied", *restored, count));
    return 0;
}

}  // namespace

// Data that is not an object is sent as {}. The keys are sorted so the wire form does not depend
// on the order of the input.
Value restoreRowJSON(const RestoreRow& row) {
    Value v = Value::object();
    v["id"] = row.id;
    v["data"] = json::sortKeys(row.data.is_object() ? row.data : Value::object());
    if (!row.createdAt.empty()) v["created_at"] = row.createdAt;
    if (!row.updatedAt.empty()) v["updated_at"] = row.updatedAt;
    return v;
}

Result<std::string> readJSONArg(Context& ctx, std::string_view arg) {
    // Only the trimmed text decides the source. A file is opened under the argument as given,
    // blanks and all, while inline JSON is taken trimmed.
    const std::string t(base::unicode::trimSpace(arg));
    Result<std::string> bytes;
    std::string source;
    if (t == "-") {
        bytes = readAllStdin(ctx);
        source = "stdin";
    } else if (t.starts_with('{') || t.starts_with('[')) {
        bytes = t;
        source = "the JSON argument";
    } else {
        bytes = readFile(std::string(arg));
        source = arg;
    }
    // A read failure passes through unchanged. `source` only names the input in the UTF-8 refusal.
    if (!bytes) return bytes;
    // What is not UTF-8 would reach the server changed (each bad byte as U+FFFD): refused.
    if (auto st = checkPayloadText(*bytes, source); !st) return std::unexpected(st.error());
    return bytes;
}

Result<std::vector<std::string_view>> restoreRecordTexts(std::string_view text) {
    // The elements are kept as spans of the text and decoded one at a time, so that a large
    // export is never held as values all at once.
    auto take = [](std::string_view list, std::string_view at) -> Result<std::vector<std::string_view>> {
        auto elements = json::arrayElements(list);
        if (!elements) return std::unexpected(elements.error());
        for (std::size_t i = 0; i < elements->size(); ++i) {
            const std::string_view kind = json::rawKind((*elements)[i]);
            if (kind == "object" || kind == "null") continue;
            auto e = json::parse((*elements)[i]);
            if (!e) return std::unexpected(e.error());
            return json::refuse(json::elementPath(at, i), *e, "object");
        }
        return elements;
    };
    // A leading "{" selects the envelope form: the text is checked as a whole first, then only the
    // `items` member is taken as a span.
    if (base::unicode::trimSpace(text).starts_with('{')) {
        constexpr std::string_view kEnvelope = "rows must be a JSON array or an {items:[\u2026]} envelope: ";
        if (auto st = json::check(text); !st) return zarnik::failure(std::string(kEnvelope) + st.error().message);
        auto items = json::memberSpan(text, "items");
        if (!items) return zarnik::failure(std::string(kEnvelope) + items.error().message);
        // An envelope without `items`, or with items null, is refused with a hint. A single record
        // belongs to `entity restore`, not to this command.
        if (!*items || **items == "null")
            return zarnik::failure("rows must be a JSON array or the {items:[\u2026]} envelope `entity items --json` prints \u2014 "
                        "one record goes to `entity restore`");
        if (json::rawKind(**items) != "array") {
            auto v = json::parse(**items);
            if (!v) return zarnik::failure(std::string(kEnvelope) + v.error().message);
            return zarnik::failure(std::string(kEnvelope) + json::typeError("items", *v, "array").message);
        }
        auto texts = take(**items, "items");
        if (!texts) return zarnik::failure(std::string(kEnvelope) + texts.error().message);
        return texts;
    }
    constexpr std::string_view kArray = "rows must be a JSON array: ";
    if (auto st = json::check(text); !st) return zarnik::failure(std::string(kArray) + st.error().message);
    const std::string_view kind = json::rawKind(text);
    // A bare top-level null is an empty list, which restore-batch reports as nothing to restore.
    // This is unlike `{"items":null}`, which is refused.
    if (kind == "null") return std::vector<std::string_view>{};
    if (kind != "array") {
        auto v = json::parse(text);
        if (!v) return zarnik::failure(std::string(kArray) + v.error().message);
        return zarnik::failure(std::string(kArray) + json::typeError("", *v, "array").message);
    }
    auto texts = take(text, "");
    if (!texts) return zarnik::failure(std::string(kArray) + texts.error().message);
    return texts;
}

// Null becomes {}. The caller's id check then refuses it as a record without an id.
Result<Value> decodeRestoreRecord(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::unexpected(v.error());
    if (v->is_null()) return Value::object();
    return v;
}

// Holds every record as a value at once, unlike restoreRows, which decodes one span at a time. A
// decode failure carries the array wording.
Result<std::vector<Value>> decodeRestoreRecords(std::string_view text) {
    auto texts = restoreRecordTexts(text);
    if (!texts) return std::unexpected(texts.error());
    std::vector<Value> records;
    records.reserve(texts->size());
    for (std::string_view t : *texts) {
        auto v = decodeRestoreRecord(t);
        if (!v) return zarnik::failure("rows must be a JSON array: " + v.error().message);
        records.push_back(std::move(*v));
    }
    return records;
}

// A string that parses replaces itself: "{\"a\":1}" becomes the object and "5" becomes the number
// 5. Empty or unparseable strings, and non-strings, stay as they are.
Value parseJSONString(const Value& v) {
    if (!v.is_string() || v.str().empty()) return v;
    auto parsed = json::parse(v.str());
    return parsed ? *parsed : v;
}

// For a single relation, an object with a text id becomes that id. For a list, each element is
// collapsed the same way and the others are kept. A list that is not an array is kept whole.
Value flattenRelationValue(const Value& v, bool isList) {
    if (!isList) {
        if (auto id = textId(v)) return *id;
        return v;
    }
    if (!v.is_array()) return v;
    Value out = Value::array();
    for (const Value& e : v) {
        if (auto id = textId(e))
            out.push_back(*id);
        else
            out.push_back(e);
    }
    return out;
}

// Every element goes through normalizeBlockMember. A value that is not an array passes unchanged.
Value normalizeBlockArray(const Value& v) {
    if (!v.is_array()) return v;
    Value out = Value::array();
    for (const Value& e : v) out.push_back(normalizeBlockMember(e));
    return out;
}

// An object is taken as it is. A string counts only when it parses to an object, so blank,
// unparseable or non-object text gives nothing.
std::optional<Value> localizedMapValue(const Value& v) {
    if (v.is_object()) return v;
    if (!v.is_string() || base::unicode::isBlank(v.str())) return std::nullopt;
    auto parsed = json::parse(v.str());
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return *parsed;
}

// Block keys may carry the block's type as a prefix. For __typename "HeroBlock", both "HeroBlock_"
// and "heroBlock_" are stripped, so "heroBlock_title_locales" reads as "title_locales" with base
// "title".
Value normalizeBlockMember(const Value& item) {
    if (!item.is_object()) return normalizeNestedStoredValue(item);
    std::string typeName;
    if (auto it = item.find("__typename"); it != item.end() && it->is_string()) typeName = it->get<std::string>();
    std::vector<std::string> prefixes;
    if (!typeName.empty()) prefixes = {typeName + "_", lowerFirst(typeName) + "_"};
    auto strip = [&](const std::string& key) {
        for (const std::string& p : prefixes)
            if (key.starts_with(p)) return key.substr(p.size());
        return key;
    };

    Value out = Value::object();
    // `plain` also holds the stripped twin keys themselves, but the second pass only looks up
    // bases in it.
    std::set<std::string> mapped;  // bases that took a locale map
    std::set<std::string> plain;   // every key once its prefix is removed
    // First pass: every twin whose value is a locale map takes its base's place, so in the second
    // pass a map always wins over a plain member of the same base.
    for (auto it = item.begin(); it != item.end(); ++it) {
        if (it.key() == "__typename") continue;
        const std::string key = strip(it.key());
        plain.insert(key);
        auto base = localesBase(key);
        if (!base) continue;
        if (auto m = localizedMapValue(it.value())) {
            out[*base] = std::move(*m);
            mapped.insert(*base);
        }
    }
    for (auto it = item.begin(); it != item.end(); ++it) {
        if (it.key() == "__typename") {
            // The stored type is the kebab form of __typename: "HeroBlock" gives "hero-block".
            if (!typeName.empty()) out["type"] = pascalToKebab(typeName);
            continue;
        }
        const std::string key = strip(it.key());
        if (auto base = localesBase(key)) {
            if (mapped.contains(*base)) continue;
            // A twin without a locale map beside its plain member adds nothing: the plain
            // member holds the value.
            if (!plain.contains(*base)) out[key] = it.value();
            continue;
        }
        // `!out.contains` keeps a base already filled by a locale map. When two keys strip to the
        // same name, the first one met is kept.
        if (!out.contains(key)) out[key] = normalizeNestedStoredValue(it.value());
    }
    return out;
}

// Arrays recurse, and any object with a text id collapses to that id. Other objects swap locale
// twins for their maps like block members do, but without prefix stripping and with __typename
// kept as an ordinary key.
Value normalizeNestedStoredValue(const Value& v) {
    if (v.is_array()) {
        Value out = Value::array();
        for (const Value& e : v) out.push_back(normalizeNestedStoredValue(e));
        return out;
    }
    if (!v.is_object()) return v;
    if (auto id = textId(v)) return *id;
    Value out = Value::object();
    std::set<std::string> mapped;
    for (auto it = v.begin(); it != v.end(); ++it) {
        auto base = localesBase(it.key());
        if (!base) continue;
        if (auto m = localizedMapValue(it.value())) {
            out[*base] = std::move(*m);
            mapped.insert(*base);
        }
    }
    for (auto it = v.begin(); it != v.end(); ++it) {
        // A plain member whose base took a locale map is dropped, as is that map's twin. A twin
        // without a map is kept here even beside its plain member.
        if (mapped.contains(it.key())) continue;
        if (auto base = localesBase(it.key()); base && mapped.contains(*base)) continue;
        out[it.key()] = normalizeNestedStoredValue(it.value());
    }
    return out;
}

// ASCII capitals only: "HeroBlock" gives "hero-block", and "URLBlock" gives "u-r-l-block". Other
// bytes, including non-ASCII letters, are copied as they are.
std::string pascalToKebab(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            if (i > 0) out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

Result<RestoreRow> entityRecordToRestoreRow(const Value& record, const PropertyMap* props) {
    RestoreRow row;
    row.data = Value::object();
    if (!record.is_object()) return zarnik::failure(std::string(kNoIdMessage));
    row.id = recordId(record);
    // The id is only tested for blankness; it is stored untrimmed. Timestamps are trimmed, and
    // non-string ones are ignored.
    if (base::unicode::isBlank(row.id)) return zarnik::failure(std::string(kNoIdMessage));
    for (auto [name, field] : {std::pair{"created_at", &row.createdAt}, {"updated_at", &row.updatedAt}})
        if (auto it = record.find(name); it != record.end() && it->is_string()) *field = std::string(base::unicode::trimSpace(it->get<std::string>()));

    // Without a map, every lookup gives nullptr. With a map, a name that is not a property also
    // gives nullptr.
    auto property = [&](const std::string& name) -> const EntityProperty* {
        if (!props) return nullptr;
        auto it = props->find(name);
        return it == props->end() ? nullptr : it->second;
    };

    std::set<std::string> handled;
    for (auto it = record.begin(); it != record.end(); ++it) {
        auto base = localesBase(it.key());
        if (!base) continue;
        const EntityProperty* p = property(*base);
        // A twin is taken when the schema marks its base localized. When the base is not a known
        // property, it is taken only if the record also has the plain member. A null twin is never
        // taken.
        const bool taken = p ? p->localized : hasMember(record, *base);
        if (!taken || it.value().is_null()) continue;
        const Value& twin = it.value();
        Value stored = twin;
        // A twin holding JSON text is stored decoded: "{\"en\":\"Hi\"}" becomes {"en":"Hi"}. Text
        // that does not parse is stored as the string.
        if (twin.is_string() && !twin.str().empty())
            if (auto parsed = json::parse(twin.str())) stored = std::move(*parsed);
        row.data[*base] = std::move(stored);
        handled.insert(*base);
    }

    for (auto it = record.begin(); it != record.end(); ++it) {
        const std::string& key = it.key();
        if (key == "id" || key == "__typename" || key == "created_at" || key == "updated_at") continue;
        if (handled.contains(key)) continue;
        // A twin that was not taken reaches the switch below under its own key, and is usually
        // copied as it is.
        if (auto base = localesBase(key); base && handled.contains(*base)) continue;
        const Value& value = it.value();
        const EntityProperty* p = property(key);
        // Unknown and localized properties are copied as read. json strings are decoded, relations
        // are collapsed to ids, and entity lists are normalized as blocks.
        if (!p || p->localized)
            row.data[key] = value;
        else if (p->typeSlug == "json")
            row.data[key] = parseJSONString(value);
        else if (p->isRelation())
            row.data[key] = flattenRelationValue(value, p->isArray);
        else if (p->typeSlug == "entity" && p->isArray)
            row.data[key] = normalizeBlockArray(value);
        else
            row.data[key] = value;
    }
    return row;
}

namespace {

int restoreRecord(LeafContext& ctx, const NoOptions&, std::span<const std::string> args, PlatformClient& client) {
    // args[0] and args[1] rely on the exactly(2) arity of the spec.
    const std::string& slug = args[0];

    auto bytes = readJSONArg(ctx, args[1]);
    if (!bytes) return printFailure(ctx, bytes.error());
    // Each number stays as written where a double would change it: the row goes back as it was.
    auto record = json::parse(*bytes);
    // A null record becomes {}, so it fails the id check below, not the object check. Input errors
    // give status 2, and the schema lookup gives 1.
    if (record && record->is_null()) *record = Value::object();
    if (!record || !record->is_object())
        return printFailure(ctx, wrap("record must be a JSON object", record ? json::typeError("", *record, "object") : record.error()), 2);
    // The id is checked before any request: a record without one cannot be restored.
    if (base::unicode::isBlank(recordId(*record))) return printFailure(ctx, kNoIdMessage, 2);

    auto props = fetchRestoreProps(ctx, client, slug);
    if (!props) return 1;
    auto row = entityRecordToRestoreRow(*record, props->found ? &props->map : nullptr);
    if (!row) return printFailure(ctx, row.error(), 2);
    auto text = json::encodeStrict(restoreRowJSON(*row));
    if (!text) return printFailure(ctx, wrap("encode request", text.error()));
    // The single row is sent as a one-element array, and the server must report 1 restored.
    if (int st = postRestoreRows(ctx, client, slug, "[" + *text + "]", 1); st != 0) return st;
    printLine(ctx.out, "✓ restored {} {}", slug, row->id);
    return 0;
}

int restoreRows(LeafContext& ctx, const NoOptions&, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];

    auto bytes = readJSONArg(ctx, args[1]);
    if (!bytes) return printFailure(ctx, bytes.error());
    auto records = restoreRecordTexts(*bytes);
    if (!records) return printFailure(ctx, records.error(), 2);
    if (records->empty()) {
        printLine(ctx.out, "✓ nothing to restore (0 rows)");
        return 0;
    }
    // Every row is checked before any request; each is decoded once here and once more
    // below, so that only one row is held as a value at a time.
    for (std::size_t i = 0; i < records->size(); ++i) {
        auto record = decodeRestoreRecord((*records)[i]);
        if (!record) return printFailure(ctx, wrap("rows must be a JSON array", record.error()), 2);
        if (base::unicode::isBlank(recordId(*record))) return printFailure(ctx, fmt::format("row {}: {}", i, kNoIdMessage), 2);
    }

    auto props = fetchRestoreProps(ctx, client, slug);
    if (!props) return 1;
    // Room for about what the rows take in their wire form (each as written plus its "data"
    // wrapper), so that the text is not copied as it grows while the input is still held;
    // pages of it that are never written cost nothing.
    std::string rows;
    rows.reserve(bytes->size() + records->size() * kWireBytesPerRow);
    rows += '[';
    for (std::size_t i = 0; i < records->size(); ++i) {
        auto record = decodeRestoreRecord((*records)[i]);
        if (!record) return printFailure(ctx, wrap("rows must be a JSON array", record.error()), 2);
        auto row = entityRecordToRestoreRow(*record, props->found ? &props->map : nullptr);
        if (!row) return printFailure(ctx, fmt::format("row {}: {}", i, row.error().message), 2);
        auto text = json::encodeStrict(restoreRowJSON(*row));
        if (!text) return printFailure(ctx, wrap("encode request", text.error()));
        if (i > 0) rows += ',';
        rows += *text;
    }
    rows += ']';
    const std::size_t count = records->size();
    // The spans in `records` point into `bytes`, so they are released first. Then both the parsed
    // input and the original text are freed before the request, and only the rows text stays held.
    records->clear();
    records->shrink_to_fit();
    bytes->clear();
    bytes->shrink_to_fit();
    if (int st = postRestoreRows(ctx, client, slug, std::move(rows), count); st != 0) return st;
    printLine(ctx.out, "✓ restored {} {} row(s)", count, slug);
    return 0;
}

}  // namespace

// restore uses kRestoreTimeoutSeconds and has a help synopsis that shows the record shape.
const LeafSpec<NoOptions> kEntityRestore{
    .info = {.path = "entity restore",
             .usageArgs = "<type-slug> <record.json|-> --url \u2026 --key \u2026\n"
                          "       record = one item as `entity get` prints it (id + properties + created_at/updated_at + "
                          "<prop>_locales)",
             .arity = exactly(2),
             .timeout = {kRestoreTimeoutSeconds}},
    .help = {.synopsis = "zarnik entity restore <type-slug> <record.json|-> --url … --key …"},
    .run = restoreRecord,
};
// restore-batch gets the longer batch timeout and has no help synopsis of its own.
const LeafSpec<NoOptions> kEntityRestoreBatch{
    .info = {.path = "entity restore-batch",
             .usageArgs = "<type-slug> <rows.json|-> --url \u2026 --key \u2026",
             .arity = exactly(2),
             .timeout = {kRestoreBatchTimeoutSeconds}},
    .run = restoreRows,
};

}  // namespace zarnik::cli::entity
