#pragma once
// The inventory of templates and static files by path and state.
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

// The two inventory queries: aliases `live` and `draft`, each a list of paths.
extern const std::string_view kTemplateInventoryQuery;
extern const std::string_view kStaticInventoryQuery;

// One path of the inventory and its state: "live" (published, nothing pending), "draft"
// (never published) or "live+draft" (published, with an unpublished change).
struct SiteFileState {
    std::string path;
    std::string state;
};

struct SiteInventory {
    std::map<std::string, std::string> states;  // path -> state
    std::vector<std::string> paths;             // each path once, in byte order
    int live = 0;
    int draftOnly = 0;
    int both = 0;
};

// Live paths are "live"; a draft path raises a live one to "live+draft" and is "draft"
// otherwise, also when the draft list repeats it.
SiteInventory buildSiteInventory(std::span<const std::string> live, std::span<const std::string> draft);

// The inventory rows in path order.
std::vector<SiteFileState> siteInventoryRows(const SiteInventory& inv);

// Sends one of the inventory queries. A failed request gives the client's error unchanged;
// a reply that does not decode gives "decode: <cause>".
Result<SiteInventory> fetchSiteInventory(PlatformClient& client, std::string_view query);

}  // namespace zarnik::cli::site
