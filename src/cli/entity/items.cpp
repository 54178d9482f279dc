// entity items and entity count: the rows of one type, listed or counted.
#include <algorithm>
#include <optional>
#include <ostream>

#include <fmt/format.h>

#include "base/memory.h"
#include "base/text_format.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/unicode.h"
#include "cli/entity/fields.h"
#include "cli/entity/names.h"
#include "cli/entity/leaves.h"
#include "cli/entity/schema.h"
#include "cli/input.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using json::Value;

namespace {

// With --all-fields, each request asks for at most 100 rows. With --limit 0 the export stops at
// 20,000 rows and is marked truncated.
constexpr long long kExportPageSize = 100;
constexpr long long kExportCeiling = 20000;
// The paging counter reads at most 1000 pages of 100 rows, so it stops at 100,000 rows with a
// warning.
constexpr long long kCountPageSize = 100;
constexpr int kCountMaxPages = 1000;

// A page as fetchPage sends it. where points at the caller's optional so the filter text is not
// copied; a null pointer and an empty optional both send no filter.
struct PageRequest {
    long long limit = 0;
    long long offset = 0;
    std::string_view search;
    const std::optional<std::string>* where = nullptr;  // the filter as the user wrote it
};

// Always sends limit and offset, and sends search only when it is non-empty. The filter goes as a
// raw variable, its JSON text exactly as written. parseRows takes the rows from the listField
// member of the reply, and a failed post is returned unchanged.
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

// The rows of one listing. A --json listing holds each row as it will be printed (its keys
// sorted, indented where it stands in the document), the rows of a page in one text, so
// that an export of many rows costs about what it prints; the text listing keeps the
// values it reads fields from.
struct Export {
    // Set before the first add; it decides whether rows land in rows or in pages.
    bool encoded = false;
    std::vector<Value> rows;
    std::vector<std::string> pages;  // encoded: each page's rows, each begun by its separator
    // Rows added so far on either path; on the encoded path it is the only tally, since rows stays
    // empty.
    std::size_t count = 0;
    std::optional<Error> refused;    // encoded: the first row the writer refused
    // Set only by fetchAllFields, when --limit 0 reaches kExportCeiling.
    bool truncated = false;

    // The separator follows the running count, not the page. The first row of the whole export
    // gets a bare newline and indent, and every later row, on any page, gets a comma first. Each
    // row is reset to an empty Value once written, so its memory goes before the next page comes.
    // After a refusal, only the first error is kept and later rows are still appended.
    void add(std::vector<Value>&& page) {
        if (!encoded) {
            for (Value& r : page) rows.push_back(std::move(r));
            count = rows.size();
            return;
        }
        std::string text;
        for (Value& r : page) {
            text += count++ == 0 ? "\n    " : ",\n    ";
            if (auto written = json::appendSorted(text, r, 2, 2); !written && !refused) refused = written.error();
            r = Value();
        }
        pages.push_back(std::move(text));
    }
};

// Asks for no more than is still missing. For example, with limit 250 the pages ask for 100, 100
// and 50, and the offset moves by the rows actually received, starting from --offset. For the heap
// hint, a full first page of 100 rows taking 40,000 bytes with target 20,000 reserves 40,000 × 200
// bytes.
Result<Export> fetchAllFields(PlatformClient& client, std::string_view document, std::string_view listField,
                              long long limit, long long offset, std::string_view search,
                              const std::optional<std::string>& where, bool encoded) {
    // limit 0 means every row, bounded by the ceiling.
    const long long target = limit == 0 ? kExportCeiling : limit;
    Export out;
    out.encoded = encoded;
    long long pageOffset = offset;
    while (static_cast<long long>(out.count) < target) {
        const long long pageLimit = std::min(kExportPageSize, target - static_cast<long long>(out.count));
        auto page = fetchPage(client, document, listField, {pageLimit, pageOffset, search, &where});
        if (!page) return std::unexpected(page.error());
        const long long got = static_cast<long long>(page->size());
        out.add(std::move(*page));
        // A full first page tells about what the whole export will hold.
        if (encoded && out.pages.size() == 1 && got == pageLimit)
            base::memory::prepareHeap(out.pages.front().size() * static_cast<std::size_t>(target / got));
        // A short page means the server has no more rows. With a non-zero limit, reaching the
        // target ends the loop through the while condition instead.
        if (got < pageLimit) break;
        // Only --limit 0 is marked truncated: reaching the ceiling may leave rows unread, whereas
        // an explicit limit got what it asked for.
        if (limit == 0 && static_cast<long long>(out.count) >= target) {
            out.truncated = true;
            break;
        }
        pageOffset += got;
    }
    return out;
}

// The listing document: its members, then the rows as encoded, written piece by piece.
int printEncoded(Context& ctx, Value doc, const Export& rows) {
    // A refused row fails the command before anything is written, so no partial document reaches
    // stdout.
    if (rows.refused) return printFailure(ctx, wrap("encode json", *rows.refused));
    auto head = json::encodeChecked(doc, 2);
    if (!head) return printFailure(ctx, wrap("encode json", head.error()));
    // The head ends in the object's closing "\n}"; the items member goes in before it.
    head->resize(head->size() - 2);
    // items is always written as the last member of the document.
    ctx.out << *head << ",\n  \"items\": [";
    // With no rows the array closes on its own line as "items": [].
    if (rows.count == 0) {
        ctx.out << "]\n}\n";
        return 0;
    }
    // Each page already begins its rows with their separators, so pages are written back to back.
    for (const std::string& page : rows.pages) ctx.out << page;
    ctx.out << "\n  ]\n}\n";
    return 0;
}

// Sums the sizes of 100-row pages, using the running total as the next offset. It ends at the
// first short page or after 1000 pages; in the second case full stays true and a warning goes to
// stderr. Unlike fetchPage it always sends search, even when empty. A failed request names its
// offset, for example "page at offset 300".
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
        if (!data) return printFailure(ctx, wrap(fmt::format("page at offset {}", total), data.error()));
        auto rows = parseRows(*data, listField);
        if (!rows) return printFailure(ctx, rows.error());
        total += static_cast<long long>(rows->size());
        ++pages;
        if (static_cast<long long>(rows->size()) < kCountPageSize) {
            full = false;
            break;
        }
    }
    printLine(ctx.out, "{} item(s) (counted page by page \u2014 this type exposes no count field)", total);
    // The last page was full, so rows past the page limit were never looked at.
    if (full) printLine(ctx.err, "! counting stopped after {} pages \u2014 the real count may be higher", pages);
    return 0;
}

// The --where filter: none, or its JSON as written. The inline form is a word of the command
// line, which the frame has checked as text; a filter file that is not UTF-8 would reach the
// server changed, so it is refused as the payload readers refuse one (1). Other failures are
// the filter's own (2).
std::optional<int> loadFilter(Context& ctx, std::string_view raw, std::optional<std::string>& where) {
    auto loaded = loadWhereArg(raw);
    // Bad JSON or an unreadable file is a usage error, exit 2.
    if (!loaded) return printFailure(ctx, loaded.error(), 2);
    // When the loaded text fails the check, the file is read again and its raw bytes are checked,
    // so the error names the file path. The path is the argument trimmed, without its first
    // character, and trimmed again.
    if (*loaded && !checkPayloadUTF8(**loaded, "--where")) {
        const std::string path(base::unicode::trimSpace(base::unicode::trimSpace(raw).substr(1)));
        auto bytes = readFile(path);
        if (!bytes) return printFailure(ctx, wrap("--where", bytes.error()));
        if (auto st = checkPayloadUTF8(*bytes, path); !st) return printFailure(ctx, st.error());
    }
    where = std::move(*loaded);
    return std::nullopt;
}

// A row that is not an object, or has no id, prints the formatted null as its id. Fields a row
// lacks are left out rather than shown empty.
void printItems(Context& ctx, std::string_view slug, const std::vector<Value>& rows,
                const std::vector<std::string>& fields) {
    printLine(ctx.out, "{}: {} item(s)", slug, rows.size());
    static const Value kNull;
    for (const Value& row : rows) {
        // kNull is static so the pointer stays valid for the whole line.
        const Value* id = row.is_object() && row.contains("id") ? &row["id"] : &kNull;
        // The row's line is its id and a "name=value" pair per field it has, each a field.
        std::string line = fieldLine("  {}", formatId(*id));
        if (row.is_object())
            for (const std::string& f : fields)
                if (auto it = row.find(f); it != row.end()) line += fieldLine("  {}={}", f, formatValue(*it));
        ctx.out << line << "\n";
    }
}

void itemsFlags(LeafFlags& f, ItemsOptions& o) {
    f.text(o.fields, "fields",
           "comma-separated data fields to also print (default: id only; see: zarnik entity schema <slug>)");
    f.boolean(o.allFields, "all-fields",
              "select EVERY property of the type + each localized property's <name>_locales twin + "
              "created_at/updated_at (the row export an undo/delete-type backup needs)");
    f.text(o.relationFields, "relation-fields",
           "sub-fields to request on relation (entity) fields, comma list (default: id)");
    f.integer(o.limit, "limit", "page size (0 = every row: the command loops the server pages)", 20);
    f.integer(o.offset, "offset", "page offset", 0);
    f.text(o.search, "search", "server-side substring search");
    f.text(o.where, "where", "<Type>Where filter as a JSON object or @file, e.g. '{\"approved\":{\"eq\":false}}'");
    f.json(o.json);
}

// Checks flags before any request: --all-fields with a non-blank --fields, and a negative --limit,
// both exit 2.
int checkItems(LeafContext& ctx, ItemsOptions& o, std::span<const std::string>) {
    if (o.allFields && !base::unicode::trimSpace(o.fields).empty())
        return printFailure(ctx,
                            "--all-fields and --fields are mutually exclusive \u2014 --all-fields already selects every "
                            "property",
                            2);
    if (o.limit < 0) return printFailure(ctx, "--limit must be >= 0 (0 = every row)", 2);
    return 0;
}

// Loads the filter first, then checks that the names derived from the slug are valid, with the
// where type only when a filter is used. Only then does it build the selection and fetch. Only
// --all-fields pages through the server; otherwise one request carries --limit and --offset as
// given.
int listItems(LeafContext& ctx, const ItemsOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];
    std::optional<std::string> where;
    if (auto st = loadFilter(ctx, o.where, where)) return *st;
    std::vector<std::string> used{pluralQueryField(slug)};
    if (where) used.push_back(whereInputType(slug));
    if (!checkDerivedNames(ctx, slug, used)) return 2;

    const std::vector<std::string> fields = sanitizeFields(o.fields);
    const std::vector<std::string> relationFields = relationFieldsOf(o.relationFields);
    // id alone unless --all-fields or --fields replaces it.
    std::string selection = "id";
    if (o.allFields) {
        auto schema = fetchEntitySchema(client, slug);
        if (!schema) return printFailure(ctx, wrap("--all-fields needs the type schema", schema.error()));
        // A schema that loads but holds no entity means the slug names no type.
        if (!schema->entity) return printFailure(ctx, notFoundMessage(slug));
        AllFields all = allFieldsSelection(schema->entity->properties, relationFields);
        // Properties that could not be selected are reported, and the listing goes on without
        // them.
        warnLeftOut(ctx, all.leftOut);
        selection = std::move(all.selection);
    } else if (!fields.empty()) {
        selection = namedFieldsSelection(ctx, client, slug, fields, relationFields);
    }
    const std::string document = entityItemsQuery(slug, where.has_value(), selection);
    const std::string listField = pluralQueryField(slug);

    Export result;
    // Set before add so the single-page path also encodes rows for --json.
    result.encoded = o.json;
    if (o.allFields) {
        auto e = fetchAllFields(client, document, listField, o.limit, o.offset, o.search, where, o.json);
        if (!e) return printFailure(ctx, e.error());
        result = std::move(*e);
    } else {
        auto rows = fetchPage(client, document, listField, {o.limit, o.offset, o.search, &where});
        if (!rows) return printFailure(ctx, rows.error());
        result.add(std::move(*rows));
    }
    // The note goes to stderr so the JSON or text on stdout stays whole.
    if (result.truncated)
        printLine(ctx.err,
                  "! export truncated at the hard ceiling of {} row(s) \u2014 narrow with --where or raise the ceiling in "
                  "a fresh export",
                  kExportCeiling);
    if (o.json) {
        Value doc = Value::object();
        doc["slug"] = slug;
        // The rows returned, not the type's total.
        doc["count"] = result.count;
        doc["limit"] = o.limit;
        doc["offset"] = o.offset;
        if (!o.search.empty()) doc["search"] = o.search;
        if (o.allFields) doc["all_fields"] = true;
        if (result.truncated) doc["truncated"] = true;
        return printEncoded(ctx, std::move(doc), result);
    }
    // The text form prints only ids plus the --fields names, so the extra properties --all-fields
    // selects appear only with --json.
    printItems(ctx, slug, result.rows, fields);
    return 0;
}

}  // namespace

// Registers "entity items" for the family table: one slug argument, the read time-out, and its
// flags, check and run functions.
const LeafSpec<ItemsOptions> kEntityItems{
    .info = {.path = "entity items",
             .usageArgs = "<slug> [--fields a,b] [--all-fields] [--where <json|@file>] [--limit N] [--offset N] "
                          "[--search s] [--json] --url \u2026 --key \u2026",
             .arity = kOneArg,
             .timeout = {kReadTimeoutSeconds}},
    .help = {.synopsis =
                 "zarnik entity items <slug> [--fields a,b] [--all-fields] [--relation-fields a,b]\n"
                 "[--where <json|@file>] [--limit 20] [--offset N] [--search s] [--json]\n"
                 "--url … --key …"},
    .flags = itemsFlags,
    .check = checkItems,
    .run = listItems,
};

namespace {

// The count member: nothing when it holds no integer (a null count included).
Result<std::optional<std::int64_t>> parseCount(const Value& data) {
    // json::given yields null when data has no count member, and that maps to success with an
    // empty optional.
    const Value* count = json::given(data, "count");
    return count ? json::asInt64(*count) : std::nullopt;
}

int countItems(LeafContext& ctx, const CountOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];
    std::optional<std::string> where;
    if (auto st = loadFilter(ctx, o.where, where)) return *st;
    std::vector<std::string> used{countField(slug), pluralQueryField(slug)};
    if (where) used.push_back(whereInputType(slug));
    if (!checkDerivedNames(ctx, slug, used)) return 2;

    Value vars = Value::object();
    // With no filter the where variable is sent as JSON null; with one, it goes only as the raw
    // variable.
    if (!where) vars["where"] = nullptr;
    vars["search"] = o.search;
    std::vector<RawVariable> raw;
    if (where) raw.push_back({"where", *where});
    auto count = client.call(entityCountQuery(slug, where.has_value()), vars, parseCount, "decode", raw);
    if (!count) {
        // A server that rejects the count field by name has none for this type, so the count is
        // made by paging; the match is on the error's text.
        if (count.error().message.find("Cannot query field") != std::string::npos)
            return countByPaging(ctx, client, slug, where, o.search);
        return printFailure(ctx, count.error());
    }
    // A reply with no integer count is a failure, not a zero.
    if (!*count) return printFailure(ctx, "count field returned no number");
    printLine(ctx.out, "{} item(s)", **count);
    return 0;
}

}  // namespace

// Sets no check hook; countItems checks the filter and the derived names itself.
const LeafSpec<CountOptions> kEntityCount{
    .info = {.path = "entity count",
             .usageArgs = "<slug> [--where <json>] [--search s] --url \u2026 --key \u2026",
             .arity = kOneArg,
             .timeout = {kReadTimeoutSeconds}},
    .help = {.synopsis = "zarnik entity count <slug> [--where <json|@file>] [--search s] --url … --key …"},
    .flags =
        [](LeafFlags& f, CountOptions& o) {
            f.text(o.where, "where",
                   "<Type>Where filter as a JSON object, e.g. '{\"status\":{\"eq\":\"published\"}}'");
            f.text(o.search, "search", "server-side substring search");
        },
    .run = countItems,
};

}  // namespace zarnik::cli::entity
