/*
 * Asks the platform for the live and draft path lists of templates or of static files and merges
 * them into one state per path. fetchSiteInventory sends one of the two queries, and
 * parseSiteInventory reads the reply's `live` and `draft` lists. buildSiteInventory merges them
 * into a path-to-state map, a sorted path list and per-state counts, which siteInventoryRows turns
 * into rows.
 */
#include "cli/site/inventory.h"

#include "base/json_records.h"
#include "base/json_value.h"

namespace zarnik::cli::site {

namespace json = base::json;

const std::string_view kTemplateInventoryQuery =
    "query TemplateInventory {\n"
    "  live: siteTemplates(draft: false)\n"
    "  draft: siteTemplates(draft: true)\n"
    "}";
const std::string_view kStaticInventoryQuery =
    "query StaticInventory {\n"
    "  live: siteStaticFiles(draft: false)\n"
    "  draft: siteStaticFiles(draft: true)\n"
    "}";

SiteInventory buildSiteInventory(std::span<const std::string> live, std::span<const std::string> draft) {
    SiteInventory inv;
    for (const std::string& p : live) inv.states[p] = "live";
    for (const std::string& p : draft) {
        // try_emplace leaves an existing path alone unless it is "live": a draft path repeated in
        // the list stays "draft", and a live path that is also a draft becomes "live+draft".
        auto [it, added] = inv.states.try_emplace(p, "draft");
        if (!added && it->second == "live") it->second = "live+draft";
    }
    inv.paths.reserve(inv.states.size());
    // The map iterates in key order, so paths come out sorted and each path adds to exactly one
    // count.
    for (const auto& [path, state] : inv.states) {
        inv.paths.push_back(path);
        if (state == "live")
            ++inv.live;
        else if (state == "draft")
            ++inv.draftOnly;
        else
            ++inv.both;
    }
    return inv;
}

std::vector<SiteFileState> siteInventoryRows(const SiteInventory& inv) {
    std::vector<SiteFileState> rows;
    rows.reserve(inv.paths.size());
    for (const std::string& p : inv.paths) rows.push_back({p, inv.states.at(p)});
    return rows;
}

namespace {

// The two path lists of an inventory reply; absent or null lists are empty.
Result<SiteInventory> parseSiteInventory(const json::Value& data) {
    std::vector<std::string> live, draft;
    if (auto st = json::readTextList(data, "live", "", live); !st) return std::unexpected(st.error());
    if (auto st = json::readTextList(data, "draft", "", draft); !st) return std::unexpected(st.error());
    return buildSiteInventory(live, draft);
}

}  // namespace

Result<SiteInventory> fetchSiteInventory(PlatformClient& client, std::string_view query) {
    return client.call(query, std::nullopt, parseSiteInventory);
}

}  // namespace zarnik::cli::site
