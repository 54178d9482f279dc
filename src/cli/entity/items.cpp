// entity items and entity count: the rows of one type, listed or counted.
#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "base/gofmt.h"
#include "base/json.h"
#include "base/unicode.h"
#include "cli/entity/names.h"
#include "cli/entity/runners.h"
#include "cli/entity/schema.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using json::Value;

namespace {

constexpr long long kExportPageSize = 100;
constexpr long long kExportCeiling = 20000;
constexpr long long kCountPageSize = 100;
constexpr int kCountMaxPages = 1000;

struct PageRequest {
    long long limit = 0;
    long long offset = 0;
    std::string_view search;
    const std::optional<std::string>* where = nullptr;  // the filter as the user wrote it
};

Result<std::vector<Value>> fetchPage(PlatformClient& client, std::string_view document, std::string_view listField,
                                     const PageRequest& page) {
    Value vars = Value::object();
    vars["limit"] = page.limit;
    vars["offset"] = page.offset;
    if (!page.search.empty()) vars["search"] = std::string(page.search);
    std::vector<RawVariable> raw;
    if (page.where && *page.where) raw.push_back({"where", **page.where});
    auto data = client.post(document, vars, raw);
    if (!data) return std::unexpected(data.error());
    return parseRows(*data, listField);
}

struct Export {
    std::vector<Value> rows;
    bool truncated = false;
};

Result<Export> fetchAllFields(PlatformClient& client, std::string_view document, std::string_view listField,
                              long long limit, long long offset, std::string_view search,
                              const std::optional<std::string>& where) {
    const long long target = limit == 0 ? kExportCeiling : limit;
    Export out;
    long long pageOffset = offset;
    while (static_cast<long long>(out.rows.size()) < target) {
        const long long pageLimit = std::min(kExportPageSize, target - static_cast<long long>(out.rows.size()));
        auto page = fetchPage(client, document, listField, {pageLimit, pageOffset, search, &where});
        if (!page) return std::unexpected(page.error());
        const long long got = static_cast<long long>(page->size());
        for (Value& r : *page) out.rows.push_back(std::move(r));
        if (got < pageLimit) break;
        if (limit == 0 && static_cast<long long>(out.rows.size()) >= target) {
            out.truncated = true;
            break;
        }
        pageOffset += got;
    }
    return out;
}

int countByPaging(Context& ctx, PlatformClient& client, std::string_view slug, const std::optional<std::string>& where,
                  const std::string& search) {
    const std::string document = entityPageQuery(slug, where.has_value());
    const std::string listField = pluralQueryField(slug);
    long long total = 0;
    int pages = 0;
    bool full = true;
    while (pages < kCountMaxPages) {
        Value vars = Value::object();
        vars["limit"] = kCountPageSize;
        vars["offset"] = total;
        vars["search"] = search;
        std::vector<RawVariable> raw;
        if (where) raw.push_back({"where", *where});
        auto data = client.post(document, vars, raw);
        if (!data) {
            ctx.err << "✗ page at offset " << total << ": " << data.error().message << "\n";
            return 1;
        }
        auto rows = parseRows(*data, listField);
        if (!rows) {
            ctx.err << "✗ " << rows.error().message << "\n";
            return 1;
        }
        total += static_cast<long long>(rows->size());
        ++pages;
        if (static_cast<long long>(rows->size()) < kCountPageSize) {
            full = false;
            break;
        }
    }
    ctx.out << total << " item(s) (counted page by page \u2014 this type exposes no count field)\n";
    // The last page was full, so rows past the page limit were never looked at.
    if (full) ctx.err << "! counting stopped after " << pages << " pages \u2014 the real count may be higher\n";
    return 0;
}

void printItems(Context& ctx, std::string_view slug, const std::vector<Value>& rows,
                const std::vector<std::string>& fields) {
    ctx.out << slug << ": " << rows.size() << " item(s)\n";
    static const Value kNull;
    for (const Value& row : rows) {
        const Value* id = row.is_object() && row.contains("id") ? &row["id"] : &kNull;
        std::vector<std::string> pairs;
        if (row.is_object())
            for (const std::string& f : fields)
                if (auto it = row.find(f); it != row.end()) pairs.push_back(f + "=" + formatValue(*it));
        ctx.out << "  " << formatId(*id);
        if (!pairs.empty()) ctx.out << "  " << fmt::format("{}", fmt::join(pairs, "  "));
        ctx.out << "\n";
    }
}

}  // namespace

int runEntityItems(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "entity items");
    std::string& fieldsFlag = cmd.flags.stringFlag(
        "fields", "", "comma-separated data fields to also print (default: id only; see: zarnik entity schema <slug>)");
    bool& allFields = cmd.flags.boolFlag(
        "all-fields", false,
        "select EVERY property of the type + each localized property's <name>_locales twin + created_at/updated_at "
        "(the row export an undo/delete-type backup needs)");
    std::string& relationFlag = cmd.flags.stringFlag(
        "relation-fields", "", "sub-fields to request on relation (entity) fields, comma list (default: id)");
    long long& limit =
        cmd.flags.intFlag("limit", 20, "page size (0 = every row: the command loops the server pages)");
    long long& offset = cmd.flags.intFlag("offset", 0, "page offset");
    std::string& search = cmd.flags.stringFlag("search", "", "server-side substring search");
    std::string& whereFlag = cmd.flags.stringFlag(
        "where", "", "<Type>Where filter as a JSON object or @file, e.g. '{\"approved\":{\"eq\":false}}'");
    bool& asJSON = jsonFlag(cmd.flags);
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1)
        return cmd.usage(
            "entity items <slug> [--fields a,b] [--all-fields] [--where <json|@file>] [--limit N] [--offset N] "
            "[--search s] [--json] --url \u2026 --key \u2026");
    const std::string& slug = (*pos)[0];
    if (allFields && !base::unicode::trimSpace(fieldsFlag).empty()) {
        ctx.err << "✗ --all-fields and --fields are mutually exclusive \u2014 --all-fields already selects every "
                   "property\n";
        return 2;
    }
    if (limit < 0) {
        ctx.err << "✗ --limit must be >= 0 (0 = every row)\n";
        return 2;
    }
    auto ep = cmd.resolve();
    if (!ep) return 2;
    auto where = loadWhereArg(whereFlag);
    if (!where) {
        ctx.err << "✗ " << where.error().message << "\n";
        return 2;
    }
    std::vector<std::string> used{pluralQueryField(slug)};
    if (*where) used.push_back(whereInputType(slug));
    if (!checkDerivedNames(ctx, slug, used)) return 2;

    PlatformClient client(ctx, *ep, kReadTimeoutSeconds);
    const std::vector<std::string> fields = sanitizeFields(fieldsFlag);
    const std::vector<std::string> relationFields = relationFieldsOf(relationFlag);
    std::string selection = "id";
    if (allFields) {
        auto schema = fetchEntitySchema(client, slug);
        if (!schema) {
            ctx.err << "✗ --all-fields needs the type schema: " << schema.error().message << "\n";
            return 1;
        }
        if (!schema->entity) {
            ctx.err << "✗ entity " << base::quote(slug) << " not found (zarnik entity types lists what exists)\n";
            return 1;
        }
        AllFields all = allFieldsSelection(schema->entity->properties, relationFields);
        warnLeftOut(ctx, all.leftOut);
        selection = std::move(all.selection);
    } else if (!fields.empty()) {
        selection = namedFieldsSelection(ctx, client, slug, fields, relationFields);
    }
    const std::string document = entityItemsQuery(slug, where->has_value(), selection);
    const std::string listField = pluralQueryField(slug);

    Export result;
    if (allFields) {
        auto e = fetchAllFields(client, document, listField, limit, offset, search, *where);
        if (!e) {
            ctx.err << "✗ " << e.error().message << "\n";
            return 1;
        }
        result = std::move(*e);
    } else {
        auto rows = fetchPage(client, document, listField, {limit, offset, search, &*where});
        if (!rows) {
            ctx.err << "✗ " << rows.error().message << "\n";
            return 1;
        }
        result.rows = std::move(*rows);
    }
    if (result.truncated)
        ctx.err << "! export truncated at the hard ceiling of " << kExportCeiling
                << " row(s) \u2014 narrow with --where or raise the ceiling in a fresh export\n";
    if (asJSON) {
        Value doc = Value::object();
        doc["slug"] = slug;
        doc["count"] = result.rows.size();
        doc["limit"] = limit;
        doc["offset"] = offset;
        if (!search.empty()) doc["search"] = search;
        if (allFields) doc["all_fields"] = true;
        if (result.truncated) doc["truncated"] = true;
        Value items = Value::array();
        for (Value& r : result.rows) items.push_back(json::sortKeys(r));
        doc["items"] = std::move(items);
        return printJSON(ctx, doc);
    }
    printItems(ctx, slug, result.rows, fields);
    return 0;
}

int runEntityCount(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "entity count");
    std::string& whereFlag =
        cmd.flags.stringFlag("where", "", "<Type>Where filter as a JSON object, e.g. '{\"status\":{\"eq\":\"published\"}}'");
    std::string& search = cmd.flags.stringFlag("search", "", "server-side substring search");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.usage("entity count <slug> [--where <json>] [--search s] --url \u2026 --key \u2026");
    const std::string& slug = (*pos)[0];
    auto ep = cmd.resolve();
    if (!ep) return 2;
    auto where = loadWhereArg(whereFlag);
    if (!where) {
        ctx.err << "✗ " << where.error().message << "\n";
        return 2;
    }
    std::vector<std::string> used{countField(slug), pluralQueryField(slug)};
    if (*where) used.push_back(whereInputType(slug));
    if (!checkDerivedNames(ctx, slug, used)) return 2;

    PlatformClient client(ctx, *ep, kReadTimeoutSeconds);
    Value vars = Value::object();
    if (!*where) vars["where"] = nullptr;
    vars["search"] = search;
    std::vector<RawVariable> raw;
    if (*where) raw.push_back({"where", **where});
    auto data = client.post(entityCountQuery(slug, where->has_value()), vars, raw);
    if (!data) {
        if (data.error().message.find("Cannot query field") != std::string::npos)
            return countByPaging(ctx, client, slug, *where, search);
        ctx.err << "✗ " << data.error().message << "\n";
        return 1;
    }
    auto v = json::parseData(*data);
    if (v) {
        const Value* count = json::given(*v, "count");
        if (count) {
            if (auto n = json::asInt64(*count)) {
                ctx.out << *n << " item(s)\n";
                return 0;
            }
        }
    }
    ctx.err << "✗ count field returned no number\n";
    return 1;
}

}  // namespace zarnik::cli::entity
