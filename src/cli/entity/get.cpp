// entity get: one row by id or by its record slug, as JSON or as one raw text property.
#include <ostream>

#include <fmt/format.h>

#include "base/gofmt.h"
#include "base/json.h"
#include "cli/entity/names.h"
#include "cli/entity/runners.h"
#include "cli/entity/schema.h"
#include "cli/input.h"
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
    const Value* list = json::member(*v, listField);
    if (!list) return fail("decode lookup rows: no " + base::quote(listField) + " field in response");
    std::vector<std::string> ids;
    if (!list->is_null()) {
        if (!list->is_array()) return std::unexpected(wrap("decode lookup rows", json::typeError("", *list, "list")));
        for (std::size_t i = 0; i < list->size(); ++i) {
            const Value& row = (*list)[i];
            std::string id, slug;
            if (!row.is_null()) {
                if (!row.is_object())
                    return std::unexpected(wrap("decode lookup rows", json::typeError(json::elementPath("", i), row, "object")));
                if (auto st = json::readText(row, "id", json::elementPath("", i), id); !st)
                    return std::unexpected(wrap("decode lookup rows", st.error()));
                if (auto st = json::readText(row, "slug", json::elementPath("", i), slug); !st)
                    return std::unexpected(wrap("decode lookup rows", st.error()));
            }
            ids.push_back(std::move(id));
        }
    }
    if (ids.empty())
        return fail(fmt::format("no {} with slug {} (the type needs a top-level slug property for this lookup)", typeSlug,
                                base::quote(recordSlug)));
    if (ids.size() > 1)
        return fail(fmt::format("slug {} matches {} {} rows ({}) \u2014 the slug property is marked unique but the data is not",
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

}  // namespace

int runEntityGet(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "entity get");
    std::string& fieldsFlag = cmd.flags.stringFlag(
        "fields", "",
        "comma-separated data fields to print AS JSON (default: every property of the type, discovered from the schema)");
    bool& allFields = cmd.flags.boolFlag(
        "all-fields", false,
        "select every property (the default when neither --fields nor --field is given; mutually exclusive with both)");
    std::string& fieldFlag = cmd.flags.stringFlag(
        "field", "",
        "read ONE property as raw text instead of JSON; with --offset/--length this is how a large value (page body, "
        "CSS) is read in windows");
    long long& offset = cmd.flags.intFlag("offset", 0, "with --field: start at this character (rune) offset");
    long long& length =
        cmd.flags.intFlag("length", 0, "with --field: print at most this many characters (runes); 0 = to the end");
    std::string& relationFlag = cmd.flags.stringFlag(
        "relation-fields", "", "sub-fields to request on relation (entity) fields, comma list (default: id)");
    std::string& slugFlag = cmd.flags.stringFlag(
        "slug", "",
        "look the row up by its unique record slug (positional becomes the TYPE slug): zarnik entity get article --slug "
        "my-post");
    std::string& outFlag = cmd.flags.stringFlag("out", "", "write the item JSON to this file instead of stdout");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (!slugFlag.empty()) {
        if (pos->size() != 1)
            return cmd.usage(
                "entity get <type-slug> --slug <record-slug> [--fields a,b | --all-fields | --field <name> [--offset N] "
                "[--length N]] [--out file] --url \u2026 --key \u2026");
    } else if (pos->size() != 2) {
        ctx.err << "usage: zarnik entity get <slug> <id> [--fields a,b | --all-fields | --field <name> [--offset N] "
                   "[--length N]] [--out file] --url \u2026 --key \u2026\n"
                   "       zarnik entity get <type-slug> --slug <record-slug> [--fields a,b | --all-fields]\n";
        return 2;
    }
    if (!fieldsFlag.empty() && !fieldFlag.empty()) {
        ctx.err << "zarnik entity get: --fields and --field are mutually exclusive (--fields prints JSON, --field prints "
                   "one raw value)\n";
        return 2;
    }
    if (allFields && (!fieldsFlag.empty() || !fieldFlag.empty())) {
        ctx.err << "zarnik entity get: --all-fields already selects every property \u2014 drop --fields/--field\n";
        return 2;
    }
    if (offset < 0 || length < 0) {
        ctx.err << "zarnik entity get: --offset and --length must be >= 0\n";
        return 2;
    }
    if ((offset > 0 || length > 0) && fieldFlag.empty()) {
        ctx.err << "zarnik entity get: --offset/--length page ONE property \u2014 add --field <name>\n";
        return 2;
    }
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& slug = (*pos)[0];
    std::vector<std::string> used{toGraphQLFieldName(slug)};
    if (!slugFlag.empty()) used.push_back(pluralQueryField(slug));
    if (!checkDerivedNames(ctx, slug, used)) return 2;

    PlatformClient client(ctx, *ep, kReadTimeoutSeconds);
    std::string id;
    if (!slugFlag.empty()) {
        auto found = lookupEntityIDBySlug(client, slug, slugFlag);
        if (!found) {
            ctx.err << "✗ " << found.error().message << "\n";
            return 1;
        }
        id = std::move(*found);
    } else {
        id = (*pos)[1];
    }
    const std::vector<std::string> relationFields = relationFieldsOf(relationFlag);
    std::vector<std::string> names;
    if (!fieldFlag.empty()) {
        names = sanitizeFields(fieldFlag);
        if (names.size() != 1) {
            ctx.err << "zarnik entity get: --field " << base::quote(fieldFlag) << " must name exactly one property\n";
            return 2;
        }
    } else {
        names = sanitizeFields(fieldsFlag);
    }

    std::string selection;
    if (!names.empty()) {
        selection = namedFieldsSelection(ctx, client, slug, names, relationFields);
    } else {
        selection = "id created_at updated_at";
        auto schema = fetchEntitySchema(client, slug);
        if (!schema) {
            ctx.err << "! schema lookup failed (" << schema.error().message
                    << ") \u2014 returning id only; pass --fields for data\n";
        } else if (schema->entity) {
            // Only plain identifiers can be selected; a localized property brings its
            // <name>_locales twin so that the record read back restores every locale.
            std::vector<std::string> all, leftOut;
            for (const EntityProperty& p : schema->entity->properties) {
                auto kept = sanitizeFields(p.name);
                if (kept.size() != 1 || kept[0] != p.name) {
                    leftOut.push_back(p.name);
                    continue;
                }
                all.push_back(p.name);
                if (p.localized) all.push_back(p.name + "_locales");
            }
            warnLeftOut(ctx, leftOut);
            if (!all.empty()) {
                const PropertyMap map = propertyMap(schema->entity->properties);
                selection = fmt::format("id {} created_at updated_at",
                                        fmt::join(buildEntitySelection(all, &map, relationFields), " "));
            }
        }
    }

    const std::string rowField = toGraphQLFieldName(slug);
    auto data = client.post(fmt::format("query Get($id: ID!) {{ {}(id: $id) {{ {} }} }}", rowField, selection),
                            Value{{"id", id}});
    if (!data) {
        ctx.err << "✗ " << data.error().message << "\n";
        return 1;
    }
    auto members = data->empty() ? Result<std::vector<json::RawMember>>(fail("the reply carried no data"))
                                 : json::objectMembers(*data);
    if (!members) {
        ctx.err << "✗ decode: " << members.error().message << "\n";
        return 1;
    }
    const json::RawMember* rowMember = nullptr;
    for (const json::RawMember& m : *members)
        if (json::keyMatches(m.key, rowField)) rowMember = &m;
    if (!rowMember || rowMember->value == "null") {
        ctx.err << "✗ " << slug << " " << base::quote(id) << " not found\n";
        return 1;
    }
    auto row = json::parse(rowMember->value);
    if (!row || !row->is_object()) {
        ctx.err << "✗ decode item: "
                << (row ? json::typeError("", *row, "object").message : row.error().message) << "\n";
        return 1;
    }
    if (!fieldFlag.empty()) return printEntityFieldValue(ctx, slug, id, *row, names[0], offset, length, outFlag);

    auto text = json::encodeChecked(json::sortKeys(*row), 2);
    if (!text) {
        ctx.err << "✗ encode item: " << text.error().message << "\n";
        return 1;
    }
    *text += "\n";
    if (outFlag.empty()) {
        ctx.out << *text;
        return 0;
    }
    if (auto st = writeOutFile(outFlag, *text); !st) {
        ctx.err << "✗ write " << outFlag << ": " << st.error().message << "\n";
        return 1;
    }
    ctx.out << "✓ " << slug << " " << id << " \u2192 " << outFlag << " (" << text->size() << " bytes)\n";
    return 0;
}

}  // namespace zarnik::cli::entity
