// entity get: one row by id or by its record slug, as JSON or as one raw text property.
#include <optional>
#include <ostream>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/try.h"
#include "cli/entity/names.h"
#include "cli/entity/leaves.h"
#include "cli/entity/schema.h"
#include "cli/input.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/text_window.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using json::Value;

namespace {

// The two members read from each lookup row; only id is used afterwards.
struct LookupMatch {
    std::string id, slug;
};

// The rows of a slug lookup; a list member that is missing or does not decode is kept as
// the rows' own failure, which the lookup words apart from a reply that does not decode.
struct LookupRows {
    std::vector<LookupMatch> matches;
    // Holds a failure to decode the list separately from the call's own result, so a missing or
    // malformed list member is reported as "decode lookup rows".
    Status rows;
};

// The returned lambda captures listField by reference, so the string passed in must outlive the
// call; lookupEntityIDBySlug keeps it in a local for that.
auto parseLookup(const std::string& listField) {
    return [&listField](const Value& data) -> Result<LookupRows> {
        LookupRows out;
        // A missing list member is stored in rows instead of being returned, so the outer Result
        // stays a success.
        if (!json::member(data, listField)) {
            out.rows = zarnik::failure("no " + base::quote(listField) + " field in response");
            return out;
        }
        out.rows = json::readObjectList(data, listField, "", out.matches,
                                        [](const Value& row, const std::string& at, LookupMatch& m) -> Status {
                                            ZARNIK_TRY(json::readText(row, "id", at, m.id));
                                            return json::readText(row, "slug", at, m.slug);
                                        });
        return out;
    };
}

Result<std::string> lookupEntityIDBySlug(PlatformClient& client, std::string_view typeSlug,
                                         std::string_view recordSlug) {
    // The list query field is derived from the type slug and checked by getRow before this runs.
    const std::string listField = pluralQueryField(typeSlug);
    // A limit of 2 is enough to tell one match from several without reading every duplicate.
    const std::string document = fmt::format(
        "query GetBySlug($value: String!) {{\n  {}(where: {{slug: {{eq: $value}}}}, limit: 2) {{ id slug }}\n}}",
        listField);
    auto lookup = client.call(document, Value{{"value", std::string(recordSlug)}}, parseLookup(listField), "decode lookup");
    if (!lookup) return std::unexpected(lookup.error());
    if (!lookup->rows) return std::unexpected(wrap("decode lookup rows", lookup->rows.error()));
    std::vector<std::string> ids;
    for (LookupMatch& m : lookup->matches) ids.push_back(std::move(m.id));
    // No match is also what a type without a top-level slug property yields.
    if (ids.empty())
        return zarnik::failure(fmt::format("no {} with slug {} (the type needs a top-level slug property for this lookup)", typeSlug,
                                base::quote(recordSlug)));
    // With limit 2 this message lists at most two ids.
    if (ids.size() > 1)
        return zarnik::failure(fmt::format("slug {} matches {} {} rows ({}) \u2014 the slug property is marked unique but the data is not",
                                base::quote(recordSlug), ids.size(), typeSlug, fmt::join(ids, ", ")));
    return ids[0];
}

// The kind names shown in the not-a-text-property message; every number kind, NumberText included,
// shows as float64.
std::string_view valueTypeName(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: return "<nil>";
        case Value::Kind::Boolean: return "bool";
        case Value::Kind::Integer:
        case Value::Kind::Unsigned:
        case Value::Kind::Double:
        case Value::Kind::NumberText: return "float64";
        case Value::Kind::Array: return "[]interface {}";
        case Value::Kind::Object: return "map[string]interface {}";
        default: return "unknown";
    }
}

// Only string values are printed raw; a missing key or any other kind returns the printFailure
// code and writes nothing.
int printEntityFieldValue(Context& ctx, std::string_view slug, std::string_view id, const Value& row,
                          const std::string& field, long long offset, long long length, const std::string& out) {
    auto it = row.find(field);
    if (it == row.end())
        return printFailure(ctx, fmt::format("{} {} has no property {} in the response", slug, id, base::quote(field)));
    if (!it->is_string())
        return printFailure(ctx, fmt::format("{}.{} is not a text property (JSON {}) \u2014 read it with --fields {}", slug,
                                             field, valueTypeName(*it), field));
    std::string text = it->get<std::string>();
    std::string note;
    // Windowing happens only when --offset or --length is positive; charWindow counts characters,
    // not bytes, and the note records the window bounds and whether more follows.
    if (offset > 0 || length > 0) {
        CharWindow w = charWindow(text, offset, length);
        note = windowNote(w.start, w.end, w.total, w.more);
        text = std::move(w.text);
    }
    if (out.empty()) {
        // The value is printed whole, byte for byte as stored.
        writeStored(ctx, text);
        if (!note.empty()) {
            // The note goes on a line of its own, so a newline is added when the text does not
            // already end with one.
            if (!text.empty() && !text.ends_with('\n')) ctx.out << "\n";
            printLine(ctx.out, "{}", note);
        }
        return 0;
    }
    // With --out the text goes to the file, and the report names either the window note or the
    // byte count.
    if (auto st = writeOutFile(ctx, out, text); !st) return printFailure(ctx, wrap("write " + out, st.error()));
    if (!note.empty())
        printLine(outReport(ctx, out), "✓ {} {}.{} \u2192 {} ({})", slug, id, field, out, note);
    else
        printLine(outReport(ctx, out), "✓ {} {}.{} \u2192 {} ({} bytes)", slug, id, field, out, text.size());
    return 0;
}

constexpr std::string_view kGetBySlugUsage =
    "usage: zarnik entity get <type-slug> --slug <record-slug> [--fields a,b | --all-fields | --field <name> [--offset N] "
    "[--length N]] [--out file] --url \u2026 --key \u2026";

void getFlags(LeafFlags& f, GetOptions& o) {
    f.text(o.fields, "fields",
           "comma-separated data fields to print AS JSON (default: every property of the type, discovered from the "
           "schema)");
    f.boolean(o.allFields, "all-fields",
              "select every property (the default when neither --fields nor --field is given; mutually exclusive "
              "with both)");
    f.text(o.field, "field",
           "read ONE property as raw text instead of JSON; with --offset/--length this is how a large value (page "
           "body, CSS) is read in windows");
    f.integer(o.offset, "offset", "with --field: start at this character (rune) offset", 0);
    f.integer(o.length, "length", "with --field: print at most this many characters (runes); 0 = to the end", 0);
    f.text(o.relationFields, "relation-fields",
           "sub-fields to request on relation (entity) fields, comma list (default: id)");
    f.text(o.slug, "slug",
           "look the row up by its unique record slug (positional becomes the TYPE slug): zarnik entity get article "
           "--slug my-post");
    f.text(o.out, "out", "write the item JSON to this file instead of stdout");
}

// The positionals (two, or the type slug alone with --slug) and the flags that exclude each other.
int checkGet(LeafContext& ctx, GetOptions& o, std::span<const std::string> args) {
    // With --slug the only positional is the type slug; without it the type slug and id are both
    // needed; e.g. "get article --slug my-post" passes with one argument and "get article 42" with
    // two.
    if (!o.slug.empty()) {
        if (args.size() != 1) return ctx.refuseLine(kGetBySlugUsage);
    } else if (args.size() != 2) {
        return ctx.usage();
    }
    if (!o.fields.empty() && !o.field.empty())
        return ctx.refuse("--fields and --field are mutually exclusive (--fields prints JSON, --field prints one raw value)");
    if (o.allFields && (!o.fields.empty() || !o.field.empty()))
        return ctx.refuse("--all-fields already selects every property \u2014 drop --fields/--field");
    // Negative values are refused here, so charWindow only ever sees non-negative numbers.
    if (o.offset < 0 || o.length < 0) return ctx.refuse("--offset and --length must be >= 0");
    // Offset and length window a single property; e.g. --fields a --offset 3 is refused here.
    if ((o.offset > 0 || o.length > 0) && o.field.empty())
        return ctx.refuse("--offset/--length page ONE property \u2014 add --field <name>");
    return 0;
}

// Every property of the type the schema lists, or the bare row fields when it cannot be read.
std::string everyPropertySelection(Context& ctx, PlatformClient& client, std::string_view slug,
                                   const std::vector<std::string>& relationFields) {
    // These three fields are selected even when the schema cannot be read.
    std::string selection = "id created_at updated_at";
    auto schema = fetchEntitySchema(client, slug);
    if (!schema) {
        printLine(ctx.err, "! schema lookup failed ({}) \u2014 returning id only; pass --fields for data",
                  schema.error().message);
        return selection;
    }
    // A reply without the entity returns just the bare row fields.
    if (!schema->entity) return selection;
    // Only plain identifiers can be selected; a localized property brings its <name>_locales
    // twin so that the record read back restores every locale.
    AllFields all = allFieldsSelection(schema->entity->properties, relationFields, [](std::string_view name) {
        const std::vector<std::string> kept = sanitizeFields(name);
        return kept.size() == 1 && kept[0] == name;
    });
    warnLeftOut(ctx, all.leftOut);
    return std::move(all.selection);
}

// The row of `rowField` in a reply's data; none when the reply holds no row (the failure
// has been printed).
std::optional<Value> rowOfReply(Context& ctx, std::string_view data, std::string_view rowField, std::string_view slug,
                                std::string_view id) {
    // objectMembers keeps each member's value as raw JSON text, so only the chosen row is parsed.
    auto members =
        data.empty() ? Result<std::vector<json::RawMember>>(zarnik::failure("the reply carried no data")) : json::objectMembers(data);
    if (!members) {
        printFailure(ctx, wrap("decode", members.error()));
        return std::nullopt;
    }
    const json::RawMember* rowMember = nullptr;
    // When several keys match the row field, the last one wins.
    for (const json::RawMember& m : *members)
        if (json::keyMatches(m.key, rowField)) rowMember = &m;
    // A JSON null row means the id matched nothing.
    if (!rowMember || rowMember->value == "null") {
        printFailure(ctx, fmt::format("{} {} not found", slug, base::quote(id)));
        return std::nullopt;
    }
    // The row keeps each number as the server wrote it when a double would change it.
    auto row = json::parse(rowMember->value);
    // A row that is not an object is reported as a type error against "object".
    if (!row || !row->is_object()) {
        printFailure(ctx, wrap("decode item", row ? json::typeError("", *row, "object") : row.error()));
        return std::nullopt;
    }
    return std::move(*row);
}

// The row as indented JSON with sorted keys, on stdout or into --out.
int printRow(Context& ctx, std::string_view slug, std::string_view id, const Value& row, const std::string& out) {
    // Keys are sorted before encoding, so the same row always prints in the same order; a failed
    // encode is reported as "encode item".
    auto text = json::encodeChecked(json::sortKeys(row), 2);
    if (!text) return printFailure(ctx, wrap("encode item", text.error()));
    *text += "\n";
    if (out.empty()) {
        ctx.out << *text;
        return 0;
    }
    if (auto st = writeOutFile(ctx, out, *text); !st) return printFailure(ctx, wrap("write " + out, st.error()));
    // The byte count includes the trailing newline.
    printLine(outReport(ctx, out), "✓ {} {} \u2192 {} ({} bytes)", slug, id, out, text->size());
    return 0;
}

int getRow(LeafContext& ctx, const GetOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];
    // The row query field, and with --slug the list field as well, pass checkDerivedNames before
    // any request; a failing check returns 2.
    std::vector<std::string> used{toGraphQLFieldName(slug)};
    if (!o.slug.empty()) used.push_back(pluralQueryField(slug));
    if (!checkDerivedNames(ctx, slug, used)) return 2;

    std::string id;
    if (!o.slug.empty()) {
        auto found = lookupEntityIDBySlug(client, slug, o.slug);
        if (!found) return printFailure(ctx, found.error());
        id = std::move(*found);
    } else {
        // checkGet has ensured two positionals when --slug is not given.
        id = args[1];
    }
    const std::vector<std::string> relationFields = relationFieldsOf(o.relationFields);
    std::vector<std::string> names;
    if (!o.field.empty()) {
        // The cleaned name, not the raw flag text, is what gets selected and then read from the
        // row.
        names = sanitizeFields(o.field);
        if (names.size() != 1) return ctx.refuse("--field " + base::quote(o.field) + " must name exactly one property");
    } else {
        // An empty --fields leaves names empty, which selects every property the schema lists.
        names = sanitizeFields(o.fields);
    }
    const std::string selection = names.empty() ? everyPropertySelection(ctx, client, slug, relationFields)
                                                : namedFieldsSelection(ctx, client, slug, names, relationFields);

    const std::string rowField = toGraphQLFieldName(slug);
    // The id travels as a variable; only the row field and selection are formatted into the query
    // text.
    auto data = client.post(fmt::format("query Get($id: ID!) {{ {}(id: $id) {{ {} }} }}", rowField, selection),
                            Value{{"id", id}});
    if (!data) return printFailure(ctx, data.error());
    auto row = rowOfReply(ctx, *data, rowField, slug, id);
    if (!row) return 1;
    // With --field only names[0] is printed raw; otherwise the whole row is printed as JSON.
    if (!o.field.empty()) return printEntityFieldValue(ctx, slug, id, *row, names[0], o.offset, o.length, o.out);
    return printRow(ctx, slug, id, *row, o.out);
}

}  // namespace

// The arity is kAnyArgs because the count depends on --slug, and checkGet enforces it; --out is
// declared as a local path flag.
const LeafSpec<GetOptions> kEntityGet{
    .info = {.path = "entity get",
             .usageArgs = "<slug> <id> [--fields a,b | --all-fields | --field <name> [--offset N] "
                          "[--length N]] [--out file] --url \u2026 --key \u2026\n"
                          "       zarnik entity get <type-slug> --slug <record-slug> [--fields a,b | --all-fields]",
             .arity = kAnyArgs,
             .timeout = {kReadTimeoutSeconds},
             .localPathFlags = "out"},
    .help = {.synopsis =
                 "zarnik entity get <slug> <id> [--fields a,b | --all-fields | --field <name> [--offset N]\n"
                 "[--length N]] [--relation-fields a,b] [--out file] --url … --key …\n"
                 "zarnik entity get <type-slug> --slug <record-slug> [the same flags] --url … --key …"},
    .flags = getFlags,
    .check = checkGet,
    .run = getRow,
};

}  // namespace zarnik::cli::entity
