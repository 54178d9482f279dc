#include "cli/tenant/media.h"

#include <optional>
#include <ostream>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "cli/env.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"

namespace zarnik::cli::tenant {

namespace json = base::json;
using json::Value;

namespace {

constexpr std::string_view kMediaListQuery =
    "query MediaList($limit: Int, $offset: Int, $search: String) {\n"
    "  medias(limit: $limit, offset: $offset, search: $search) { id name url type file_size created_at }\n"
    "}";
constexpr std::string_view kDeleteMediaMutation = "mutation DeleteMedia($id: ID!) { deleteMedia(id: $id) }";
constexpr std::string_view kMediaRefsQuery =
    "query MediaRefs($id: ID!) { mediaReferences(mediaId: $id) { id entityType property required } }";

constexpr long long kListTimeoutSeconds = 30;
constexpr long long kDeleteTimeoutSeconds = 60;
constexpr long long kRefsTimeoutSeconds = 30;

// The platform serves at most this many rows per page, and a walk stops after this
// many pages.
constexpr long long kPageCap = 100;
constexpr long long kMaxPages = 500;

constexpr std::string_view kListSynopsis =
    "[--limit N] [--offset N] [--search s] [--all] [--json] --url \u2026 --key \u2026";
constexpr std::string_view kDeleteSynopsis = "<id>... --url \u2026 --key \u2026";
constexpr std::string_view kRefsSynopsis = "<media-id> [--json] --url \u2026 --key \u2026";

// A list member of the reply decoded row by row: absent or null is an empty list, a null
// row keeps its zero value, a row of another kind than an object is refused.
template <class T, class Fill>
Result<std::vector<T>> readRows(const Value& data, std::string_view name, Fill fill) {
    std::vector<T> rows;
    if (auto st = json::readObjectList(data, name, "", rows, fill); !st) return std::unexpected(st.error());
    return rows;
}

Status firstFailure(std::initializer_list<Status> all) {
    for (const Status& s : all)
        if (!s) return s;
    return {};
}

}  // namespace

// ---- decoding ----

Value mediaItemJSON(const MediaItem& item) {
    Value v = Value::object();
    v["id"] = item.id;
    v["name"] = item.name;
    v["url"] = item.url;
    v["type"] = item.type;
    v["file_size"] = item.fileSize;
    v["created_at"] = item.createdAt;
    return v;
}

Result<std::vector<MediaItem>> parseMediaPage(const Value& data) {
    return readRows<MediaItem>(data, "medias", [](const Value& e, const std::string& at, MediaItem& r) {
        return firstFailure({json::readText(e, "id", at, r.id), json::readText(e, "name", at, r.name),
                             json::readText(e, "url", at, r.url), json::readText(e, "type", at, r.type),
                             json::readInt(e, "file_size", at, r.fileSize),
                             json::readText(e, "created_at", at, r.createdAt)});
    });
}

Result<std::vector<MediaReference>> parseMediaReferences(const Value& data) {
    return readRows<MediaReference>(
        data, "mediaReferences", [](const Value& e, const std::string& at, MediaReference& r) {
            return firstFailure({json::readText(e, "id", at, r.id), json::readText(e, "entityType", at, r.entityType),
                                 json::readText(e, "property", at, r.property),
                                 json::readBool(e, "required", at, r.required)});
        });
}

Result<std::vector<MediaUploadResult>> parseMediaUploads(const Value& data) {
    return readRows<MediaUploadResult>(
        data, "uploadMediaBatch", [](const Value& e, const std::string& at, MediaUploadResult& r) {
            // The members media push prints: the others of the selection are not decoded.
            return firstFailure({json::readText(e, "id", at, r.id), json::readText(e, "name", at, r.name),
                                 json::readText(e, "url", at, r.url)});
        });
}

Result<std::vector<MediaItem>> fetchMediaPage(PlatformClient& client, long long limit, long long offset,
                                              std::string_view search) {
    Value vars = Value::object();
    vars["limit"] = limit;
    vars["offset"] = offset;
    if (!search.empty()) vars["search"] = std::string(search);
    return client.call(kMediaListQuery, vars, parseMediaPage);
}

// ---- media list ----

namespace {

// What a list run fetched, with the flags its output repeats.
struct MediaListing {
    std::vector<MediaItem> rows;
    long long limit = 0;     // --limit as given
    long long offset = 0;    // --offset as given
    long long pageSize = 0;  // --limit held to the page cap
    long long pages = 0;
    long long lastPage = 0;  // rows of the last page fetched
    bool all = false;
    bool abandoned = false;  // standard output stopped taking writes: the walk was given up
};

int printMediaListing(Context& ctx, const MediaListing& l, bool asJSON) {
    if (asJSON) {
        Value list = Value::array();
        for (const MediaItem& r : l.rows) list.push_back(mediaItemJSON(r));
        Value doc = Value::object();
        doc["media"] = std::move(list);
        doc["count"] = l.rows.size();
        doc["limit"] = l.limit;
        doc["offset"] = l.offset;
        doc["pages"] = l.pages;
        return printJSON(ctx, doc);
    }
    if (l.all) {
        printLine(ctx.out, "✓ {} media item(s) total across {} page(s) \u2014 id  size  type  created_at  name  url",
                  l.rows.size(), l.pages);
    } else {
        printLine(ctx.out, "✓ {} media item(s) \u2014 id  size  type  created_at  name  url", l.rows.size());
        if (l.lastPage == l.pageSize) {
            printLine(ctx.err,
                      "\u26a0 page full at limit {} \u2014 the library likely holds more; re-run with --offset {} or "
                      "--all",
                      l.pageSize, l.offset + l.lastPage);
        }
    }
    for (const MediaItem& r : l.rows)
        printLine(ctx.out, "{}  {}  {}  {}  {}  {}", r.id, r.fileSize, r.type, r.createdAt, r.name, r.url);
    return 0;
}

}  // namespace


namespace {

struct MediaListOptions {
    long long limit = 100;
    long long offset = 0;
    std::string search;
    bool all = false;
    bool json = false;
};

// The page size: --limit held to the platform's page cap (with the warning), or nothing
// after the refusal of a limit that is not positive.
std::optional<long long> mediaPageSize(LeafContext& ctx, long long limit) {
    if (limit <= 0) {
        ctx.refuse("--limit must be positive");
        return std::nullopt;
    }
    if (limit <= kPageCap) return limit;
    ctx.err << "\u26a0 backend page cap is 100 \u2014 paging at 100\n";
    return kPageCap;
}

// The pages from --offset on: one page, or with --all every page until one comes back
// short or the page count reaches its bound. A failed page drops what came before.
Result<MediaListing> walkMediaPages(Context& ctx, PlatformClient& client, const MediaListOptions& o, long long pageSize) {
    MediaListing l{.rows = {}, .limit = o.limit, .offset = o.offset, .pageSize = pageSize, .all = o.all};
    long long at = o.offset;
    while (true) {
        // Nobody reads the listing any more: no further page is asked for.
        if (!outputOk(ctx)) {
            l.abandoned = true;
            return l;
        }
        auto page = fetchMediaPage(client, pageSize, at, o.search);
        if (!page) return std::unexpected(page.error());
        l.lastPage = static_cast<long long>(page->size());
        l.rows.insert(l.rows.end(), std::make_move_iterator(page->begin()), std::make_move_iterator(page->end()));
        ++l.pages;
        if (!o.all || l.lastPage < pageSize) break;
        at += l.lastPage;
        if (l.pages >= kMaxPages) {
            printLine(ctx.err, "\u26a0 stopped after {} pages ({} items) \u2014 refine --search or --offset", kMaxPages,
                      l.rows.size());
            break;
        }
    }
    return l;
}

// The --limit check comes after the key: a run without a key reports the key first.
int mediaList(LeafContext& ctx, const MediaListOptions& o, std::span<const std::string>, PlatformClient& client) {
    auto pageSize = mediaPageSize(ctx, o.limit);
    if (!pageSize) return 2;
    auto listing = walkMediaPages(ctx, client, o, *pageSize);
    if (!listing) return printFailure(ctx, listing.error());
    if (listing->abandoned) return 1;
    return printMediaListing(ctx, *listing, o.json);
}

// Positionals are refused with the usage line before the flags are looked at.
const LeafSpec<MediaListOptions> kMediaList{
    .info = {.path = "media list",
             .usageArgs = std::string(kListSynopsis),
             .arity = kAnyArgs,
             .timeout = {kListTimeoutSeconds},
             .positionals = PositionalRefusal::earlyWithUsage},
    .help = {.synopsis = "zarnik media list [--limit 100] [--offset N] [--search s] [--all] [--json] --url … --key …"},
    .flags =
        [](LeafFlags& f, MediaListOptions& o) {
            f.integer(o.limit, "limit", "page size", 100);
            f.integer(o.offset, "offset", "page offset", 0);
            f.text(o.search, "search", "server-side substring search on the media name");
            f.boolean(o.all, "all", "fetch every page (loops offset) and print the exact total");
            f.json(o.json);
        },
    .run = mediaList,
};

}  // namespace


// ---- media delete ----

namespace {

// One client for every id: its time-out bounds each delete on its own.
int mediaDelete(LeafContext& ctx, const NoOptions&, std::span<const std::string> ids, PlatformClient& client) {
    std::size_t failed = 0;
    for (const std::string& id : ids) {
        // Nobody reads what the next deletes would report: stop here.
        if (!outputOk(ctx)) return 1;
        // The reply's value is not examined: any answer without errors, false or null
        // included, counts as done.
        auto sent = client.post(kDeleteMediaMutation, Value{{"id", id}});
        if (!sent) {
            printFailure(ctx, fmt::format("{}: {}", id, sent.error().message));
            ++failed;
            continue;
        }
        printLine(ctx.out, "✓ deleted media {}", id);
    }
    if (failed > 0) {
        printLine(ctx.err, "{} of {} delete(s) failed", failed, ids.size());
        return 1;
    }
    return 0;
}

const LeafSpec<NoOptions> kMediaDelete{
    .info = {.path = "media delete",
             .usageArgs = std::string(kDeleteSynopsis),
             .arity = atLeast(1),
             .timeout = {kDeleteTimeoutSeconds}},
    .run = mediaDelete,
};

}  // namespace


// ---- media refs ----

namespace {

int printMediaReferences(Context& ctx, std::string_view id, const std::vector<MediaReference>& refs, bool asJSON) {
    if (asJSON) {
        Value list = Value::array();
        for (const MediaReference& r : refs) {
            Value v = Value::object();
            v["id"] = r.id;
            v["entityType"] = r.entityType;
            v["property"] = r.property;
            v["required"] = r.required;
            list.push_back(std::move(v));
        }
        Value doc = Value::object();
        doc["mediaId"] = std::string(id);
        doc["count"] = refs.size();
        doc["references"] = std::move(list);
        return printJSON(ctx, doc);
    }
    printLine(ctx.out, "references: {}", refs.size());
    for (const MediaReference& r : refs)
        printLine(ctx.out, "  {}.{} \u2192 item {}{}", r.entityType, r.property, r.id, r.required ? " (required)" : "");
    if (!refs.empty()) ctx.out << "deleting the media nullifies every reference above\n";
    return 0;
}

}  // namespace


namespace {

int mediaRefs(LeafContext& ctx, const JsonOnly& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& id = args[0];
    auto refs = client.call(kMediaRefsQuery, Value{{"id", id}}, parseMediaReferences);
    if (!refs) return printFailure(ctx, refs.error());
    return printMediaReferences(ctx, id, *refs, o.json);
}

const LeafSpec<JsonOnly> kMediaRefs{
    .info = {.path = "media refs",
             .usageArgs = std::string(kRefsSynopsis),
             .arity = kOneArg,
             .timeout = {kRefsTimeoutSeconds}},
    .help = {.description =
                 "push uploads files to the media library in one request: local files, stdin ('-') under the\n"
                 "--name it needs, or a file the client downloads from a public URL (up to 25 MiB); the name\n"
                 "becomes the media row's name. list pages the library (at most 100 a page; --all walks every\n"
                 "page and prints the exact total). delete removes items one by one and clears every entity\n"
                 "reference to them; refs shows where an item is referenced, the check before a delete."},
    .flags = jsonOnly,
    .run = mediaRefs,
};

}  // namespace


// ---- the group ----

namespace {

constexpr Command kMediaLeaves[] = {
    leafCommand<kMediaPush>(),
    leafCommand<kMediaList>(),
    leafCommand<kMediaDelete>(),
    leafCommand<kMediaRefs>(),
};

}  // namespace

const Group kMediaGroup{
    .scope = "media",
    .usage = "media <push <file>...|list|delete <id>...|refs <id>> --url <graphql-endpoint> --key <vmr-api-key>",
    .commands = kMediaLeaves,
};
const Command kMediaCommand{.word = "media", .group = &kMediaGroup};

}  // namespace zarnik::cli::tenant
