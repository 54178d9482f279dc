// files list: the inventory of both kinds, one row per (kind, path) with its state.
#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/text_format.h"
#include "base/json_value.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/site/files_kind.h"
#include "cli/site/files_leaves.h"
#include "cli/site/inventory.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::Value;

namespace {

// Passed below as the leaf's HTTP timeout.
constexpr long long kFilesListTimeoutSeconds = 30;

struct SlicedFileRow {
    std::string path;
    std::string kind;
    std::string state;
};

// templates and statics count paths per kind. live, draftOnly and both are summed from each kind's
// inventory counts.
struct FilesListing {
    std::vector<SlicedFileRow> rows;
    int templates = 0, statics = 0;
    int live = 0, draftOnly = 0, both = 0;
};

// A summary line comes first, then one tab-separated "path, state, kind" row per file, in sorted
// order.
void printFilesListing(Context& ctx, const FilesListing& l) {
    printLine(ctx.out,
              "site files: {} (templates {}, statics {}; live {}, draft-only {}, live+draft {}) \u2014 sizes/updated are "
              "not exposed by the inventory API",
              l.rows.size(), l.templates, l.statics, l.live, l.draftOnly, l.both);
    for (const SlicedFileRow& r : l.rows) printLine(ctx.out, "{}\t{}\t{}", r.path, r.state, r.kind);
}

// "draft" holds the draft-only count and "live_draft" the count with both copies; "total" is the
// number of rows.
Value filesListingJSON(const FilesListing& l) {
    Value files = Value::array();
    for (const SlicedFileRow& r : l.rows) files.push_back(Value{{"path", r.path}, {"kind", r.kind}, {"state", r.state}});
    Value doc = Value::object();
    doc["total"] = l.rows.size();
    doc["templates"] = l.templates;
    doc["statics"] = l.statics;
    doc["live"] = l.live;
    doc["draft"] = l.draftOnly;
    doc["live_draft"] = l.both;
    doc["files"] = std::move(files);
    return doc;
}

}  // namespace

namespace {

// Surrounding spaces are trimmed before parsing, while the refusal quotes the value as typed.
int checkFilesList(LeafContext& ctx, FilesListOptions& o, std::span<const std::string>) {
    auto kind = parseKindFlag(base::unicode::trimSpace(o.kindFlag));
    if (!kind) {
        return ctx.refuse("--kind must be template or static, got " + base::quote(o.kindFlag));
    }
    // Kept for run; "" means both kinds.
    o.kind = std::move(*kind);
    return 0;
}

Result<FilesListing> fetchFilesListing(PlatformClient& client, std::string_view kind) {
    FilesListing listing;
    // Each requested kind is one inventory query. A failure on the second drops the rows of the
    // first, and the whole listing fails.
    for (std::string_view k : {"template", "static"}) {
        if (!kind.empty() && kind != k) continue;
        auto inv = fetchSiteInventory(client, k == "template" ? kTemplateInventoryQuery : kStaticInventoryQuery);
        if (!inv) return std::unexpected(inv.error());
        for (const std::string& p : inv->paths) listing.rows.push_back({p, std::string(k), inv->states.at(p)});
        (k == "template" ? listing.templates : listing.statics) += static_cast<int>(inv->paths.size());
        listing.live += inv->live;
        listing.draftOnly += inv->draftOnly;
        listing.both += inv->both;
    }
    // Rows are ordered by kind, then path, so every "static" row precedes every "template" row.
    std::sort(listing.rows.begin(), listing.rows.end(), [](const SlicedFileRow& a, const SlicedFileRow& b) {
        return std::tie(a.kind, a.path) < std::tie(b.kind, b.path);
    });
    return listing;
}

int filesList(LeafContext& ctx, const FilesListOptions& o, std::span<const std::string>, PlatformClient& client) {
    auto listing = fetchFilesListing(client, o.kind);
    if (!listing) return printFailure(ctx, listing.error());
    // With --json the document replaces the summary and rows.
    if (o.json) return printJSON(ctx, filesListingJSON(*listing));
    printFilesListing(ctx, *listing);
    return 0;
}

}  // namespace

// Positionals are refused before the flags are parsed, so the frame's arity check never
// sees one.
const LeafSpec<FilesListOptions> kFilesList{
    .info = {.path = "files list",
             .usageArgs = "[--kind template|static] [--json] --url \u2026 --key \u2026",
             .arity = kAnyArgs,
             .timeout = {kFilesListTimeoutSeconds},
             .positionals = PositionalRefusal::earlyWithLine},
    .help = {.synopsis =
                 "zarnik files list [--kind template|static] [--json] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Lists the site's templates and static files with their state: live, draft (new, not yet\n"
                 "published) or live+draft (published, with a pending change). --kind shows one kind only."},
    .flags =
        [](LeafFlags& f, FilesListOptions& o) {
            f.text(o.kindFlag, "kind", "template|static (default: both)");
            f.json(o.json);
        },
    .check = checkFilesList,
    .run = filesList,
};

}  // namespace zarnik::cli::site
