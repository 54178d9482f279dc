// files list: the inventory of both kinds, one row per (kind, path) with its state.
#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/jsonout.h"
#include "cli/platform.h"
#include "cli/site/files.h"
#include "cli/site/files_kind.h"
#include "cli/site/inventory.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::Value;

namespace {

constexpr long long kListTimeoutSeconds = 30;

struct SlicedFileRow {
    std::string path;
    std::string kind;
    std::string state;
};

struct FilesListing {
    std::vector<SlicedFileRow> rows;
    int templates = 0, statics = 0;
    int live = 0, draftOnly = 0, both = 0;
};

void printFilesListing(Context& ctx, const FilesListing& l) {
    ctx.out << fmt::format(
        "site files: {} (templates {}, statics {}; live {}, draft-only {}, live+draft {}) \u2014 sizes/updated are "
        "not exposed by the inventory API\n",
        l.rows.size(), l.templates, l.statics, l.live, l.draftOnly, l.both);
    for (const SlicedFileRow& r : l.rows) ctx.out << r.path << "\t" << r.state << "\t" << r.kind << "\n";
}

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

int runFilesList(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "files list");
    std::string& kindFlag = cmd.flags.stringFlag("kind", "", "template|static (default: both)");
    bool& asJSON = jsonFlag(cmd.flags);
    // Positionals are refused before the flags are looked at.
    const std::vector<std::string> bools = cmd.flags.boolNames();
    base::SplitArgs split = base::reorderFlagsForParse(args, bools);
    if (!split.positionals.empty()) {
        ctx.err << "zarnik files list takes no positional arguments\n";
        return 2;
    }
    if (!cmd.flags.parse(split.flags)) return 2;
    auto kind = parseKindFlag(base::unicode::trimSpace(kindFlag));
    if (!kind) {
        ctx.err << "zarnik files list: --kind must be template or static, got " << base::quote(kindFlag) << "\n";
        return 2;
    }
    auto ep = cmd.resolve();
    if (!ep) return 2;

    PlatformClient client(ctx, std::move(*ep), kListTimeoutSeconds);
    FilesListing listing;
    for (std::string_view k : {"template", "static"}) {
        if (!kind->empty() && *kind != k) continue;
        auto inv = fetchSiteInventory(client, k == "template" ? kTemplateInventoryQuery : kStaticInventoryQuery);
        if (!inv) {
            ctx.err << "\u2717 " << inv.error().message << "\n";
            return 1;
        }
        for (const std::string& p : inv->paths) listing.rows.push_back({p, std::string(k), inv->states.at(p)});
        (k == "template" ? listing.templates : listing.statics) += static_cast<int>(inv->paths.size());
        listing.live += inv->live;
        listing.draftOnly += inv->draftOnly;
        listing.both += inv->both;
    }
    std::sort(listing.rows.begin(), listing.rows.end(), [](const SlicedFileRow& a, const SlicedFileRow& b) {
        return std::tie(a.kind, a.path) < std::tie(b.kind, b.path);
    });
    if (asJSON) return printJSON(ctx, filesListingJSON(listing));
    printFilesListing(ctx, listing);
    return 0;
}

}  // namespace zarnik::cli::site
