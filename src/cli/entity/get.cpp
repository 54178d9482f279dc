// entity get: one row by id or by its record slug, as JSON or as one raw text property.
#include <optional>
#include <ostream>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/json.h"
#include "base/try.h"
#include "cli/entity/names.h"
#include "cli/entity/runners.h"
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

Result<std::string> lookupEntityIDBySlug(PlatformClient& client, std::string_view typeSlug,
                                         std::string_view recordSlug) {
    const std::string listField = pluralQueryField(typeSlug);
    const std::string document = fmt::format(
        "query GetBySlug($value: String!) {{\n  {}(where: {{slug: {{eq: $value}}}}, limit: 2) {{ id slug }}\n}}",
        listField);
    auto data = client.post(document, Value{{"value", std::string(recordSlug)}});
    if (!data) return std::unexpected(data.error());
    auto v = json::parseData(*data);
    if (!v) return std::unexpected(wrap("decode lookup", v.error()));
    if (!json::member(*v, listField))
        return zarnik::failure("decode lookup rows: no " + base::quote(listField) + " field in response");
    struct Match {
        std::string id, slug;
    };
    std::vector<Match> rows;
    auto st = json::readObjectList(*v, listField, "", rows, [](const Value& row, const std::string& at, Match& m) -> Status {
        ZARNIK_TRY(json::readText(row, "id", at, m.id));
        return json::readText(row, "slug", at, m.slug);
    });
    if (!st) return std::unexpected(wrap("decode lookup rows", st.error()));
    std::vector<std::string> ids;
    for (Match& m : rows) ids.push_back(std::move(m.id));
    if (ids.empty())
        return zarnik::failure(fmt::format("no {} with slug {} (the type needs a top-level slug property for this lookup)", typeSlug,
                                base::quote(recordSlug)));
    if (ids.size() > 1)
        return zarnik::failure(fmt::format("slug {} matches {} {} rows ({}) \u2014 the slug property is marked unique but the data is not",
                                base::quote(recordSlug), ids.size(), typeSlug, fmt::join(ids, ", ")));
    return ids[0];
}

std::string_view valueTypeName(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return "<nil>";
        case Value::value_t::boolean: return "bool";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float: return "float64";
        case Value::value_t::array: return "[]interface {}";
        case Value::value_t::object: return "map[string]interface {}";
        default: return "unknown";
    }
}

int printEntityFieldValue(Context& ctx, std::string_view slug, std::string_view id, const Value& row,
                          const std::string& field, long long offset, long long length, const std::string& out) {
    auto it = row.find(field);
    if (it == row.end()) {
        ctx.err << "✗ " << slug << " " << id << " has no property " << base::quote(field) << " in the response\n";
        return 1;
    }
    if (!it->is_string()) {
        ctx.err << "✗ " << slug << "." << field << " is not a text property (JSON " << valueTypeName(*it)
                << ") \u2014 read it with --fields " << field << "\n";
        return 1;
    }
    std::string text = it->get<std::string>();
    std::string note;
    if (offset > 0 || length > 0) {
        CharWindow w = charWindow(text, offset, length);
        note = windowNote(w.start, w.end, w.total, w.more);
        text = std::move(w.text);
    }
    if (out.empty()) {
        // The value is printed whole, byte for byte as stored.
        writeStored(ctx, text);
        if (!note.empty()) {
            if (!text.empty() && !text.ends_with('\n')) ctx.out << "\n";
            ctx.out << note << "\n";
        }
        return 0;
    }
    if (auto st = writeOutFile(out, text); !st) {
        ctx.err << "✗ write " << out << ": " << st.error().message << "\n";
        return 1;
    }
    if (!note.empty())
        ctx.out << "✓ " << slug << " " << id << "." << field << " \u2192 " << out << " (" << note << ")\n";
    else
        ctx.out << "✓ " << slug << " " << id << "." << field << " \u2192 " << out << " (" << text.size()
                << " bytes)\n";
    return 0;
}

constexpr std::string_view kGetBySlugUsage =
    "entity get <type-slug> --slug <record-slug> [--fields a,b | --all-fields | --field <name> [--offset N] "
    "[--length N]] [--out file] --url \u2026 --key \u2026";

}  // namespace

const LeafInfo kEntityGetInfo{
    .path = "entity get",
    .usage = "entity get <slug> <id> [--fields a,b | --all-fields | --field <name> [--offset N] "
             "[--length N]] [--out file] --url \u2026 --key \u2026\n"
             "       zarnik entity get <type-slug> --slug <record-slug> [--fields a,b | --all-fields]",
    .arity = kAnyArgs,
    .timeout = {kReadTimeoutSeconds}};

namespace {

struct GetOptions {
    std::string fields;
    bool allFields = false;
    std::string field;
    long long offset = 0;
    long long length = 0;
    std::string relationFields;
    std::string slug;
    std::string out;
};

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
    if (!o.slug.empty()) {
        if (args.size() != 1) {
            ctx.err << "usage: zarnik " << kGetBySlugUsage << "\n";
            return 2;
        }
    } else if (args.size() != 2) {
        ctx.err << "usage: zarnik " << kEntityGetInfo.usage << "\n";
        return 2;
    }
    if (!o.fields.empty() && !o.field.empty()) {
        ctx.err << "zarnik entity get: --fields and --field are mutually exclusive (--fields prints JSON, --field prints "
                   "one raw value)\n";
        return 2;
    }
    if (o.allFields && (!o.fields.empty() || !o.field.empty())) {
        ctx.err << "zarnik entity get: --all-fields already selects every property \u2014 drop --fields/--field\n";
        return 2;
    }
    if (o.offset < 0 || o.length < 0) {
        ctx.err << "zarnik entity get: --offset and --length must be >= 0\n";
        return 2;
    }
    if ((o.offset > 0 || o.length > 0) && o.field.empty()) {
        ctx.err << "zarnik entity get: --offset/--length page ONE property \u2014 add --field <name>\n";
        return 2;
    }
    return 0;
}

// Every property of the type the schema lists, or the bare row fields when it cannot be read.
std::string everyPropertySelection(Context& ctx, PlatformClient& client, std::string_view slug,
                                   const std::vector<std::string>& relationFields) {
    std::string selection = "id created_at updated_at";
    auto schema = fetchEntitySchema(client, slug);
    if (!schema) {
        ctx.err << "! schema lookup failed (" << schema.error().message
                << ") \u2014 returning id only; pass --fields for data\n";
        return selection;
    }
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
    auto members =
        data.empty() ? Result<std::vector<json::RawMember>>(zarnik::failure("the reply carried no data")) : json::objectMembers(data);
    if (!members) {
        ctx.err << "✗ decode: " << members.error().message << "\n";
        return std::nullopt;
    }
    const json::RawMember* rowMember = nullptr;
    for (const json::RawMember& m : *members)
        if (json::keyMatches(m.key, rowField)) rowMember = &m;
    if (!rowMember || rowMember->value == "null") {
        ctx.err << "✗ " << slug << " " << base::quote(id) << " not found\n";
        return std::nullopt;
    }
    auto row = json::parse(rowMember->value);
    if (!row || !row->is_object()) {
        ctx.err << "✗ decode item: "
                << (row ? json::typeError("", *row, "object").message : row.error().message) << "\n";
        return std::nullopt;
    }
    return std::move(*row);
}

// The row as indented JSON with sorted keys, on stdout or into --out.
int printRow(Context& ctx, std::string_view slug, std::string_view id, const Value& row, const std::string& out) {
    auto text = json::encodeChecked(json::sortKeys(row), 2);
    if (!text) {
        ctx.err << "✗ encode item: " << text.error().message << "\n";
        return 1;
    }
    *text += "\n";
    if (out.empty()) {
        ctx.out << *text;
        return 0;
    }
    if (auto st = writeOutFile(out, *text); !st) {
        ctx.err << "✗ write " << out << ": " << st.error().message << "\n";
        return 1;
    }
    ctx.out << "✓ " << slug << " " << id << " \u2192 " << out << " (" << text->size() << " bytes)\n";
    return 0;
}

int getRow(LeafContext& ctx, const GetOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];
    std::vector<std::string> used{toGraphQLFieldName(slug)};
    if (!o.slug.empty()) used.push_back(pluralQueryField(slug));
    if (!checkDerivedNames(ctx, slug, used)) return 2;

    std::string id;
    if (!o.slug.empty()) {
        auto found = lookupEntityIDBySlug(client, slug, o.slug);
        if (!found) return printFailure(ctx, found.error());
        id = std::move(*found);
    } else {
        id = args[1];
    }
    const std::vector<std::string> relationFields = relationFieldsOf(o.relationFields);
    std::vector<std::string> names;
    if (!o.field.empty()) {
        names = sanitizeFields(o.field);
        if (names.size() != 1) {
            ctx.err << "zarnik entity get: --field " << base::quote(o.field) << " must name exactly one property\n";
            return 2;
        }
    } else {
        names = sanitizeFields(o.fields);
    }
    const std::string selection = names.empty() ? everyPropertySelection(ctx, client, slug, relationFields)
                                                : namedFieldsSelection(ctx, client, slug, names, relationFields);

    const std::string rowField = toGraphQLFieldName(slug);
    auto data = client.post(fmt::format("query Get($id: ID!) {{ {}(id: $id) {{ {} }} }}", rowField, selection),
                            Value{{"id", id}});
    if (!data) return printFailure(ctx, data.error());
    auto row = rowOfReply(ctx, *data, rowField, slug, id);
    if (!row) return 1;
    if (!o.field.empty()) return printEntityFieldValue(ctx, slug, id, *row, names[0], o.offset, o.length, o.out);
    return printRow(ctx, slug, id, *row, o.out);
}

const LeafSpec<GetOptions> kGet{
    .info = kEntityGetInfo,
    .flags = getFlags,
    .check = checkGet,
    .run = getRow,
};

}  // namespace

int runEntityGet(Context& ctx, std::span<const std::string> args) { return runLeaf(ctx, kGet, args); }

}  // namespace zarnik::cli::entity
