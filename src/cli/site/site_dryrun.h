#pragma once
// The publish preview: merges the drafts into the live copies on the client by the rules
// the platform's publish applies, and checks the route table that would result.
#include <chrono>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "cli/platform.h"
#include "cli/site/query_library.h"
#include "cli/site/route_views.h"

namespace zarnik::cli::site {

// An RFC 3339 time (a fraction of a second allowed) as an instant; nothing for an empty
// or unparsable text, and for the zero instant 0001-01-01T00:00:00Z itself.
// An instant as whole seconds and the nanoseconds past them: years 1 to 9999 do not fit a
// single 64-bit count of nanoseconds.
using SiteTime = std::optional<std::pair<std::chrono::sys_seconds, long long>>;
SiteTime parseSiteTime(std::string_view text);

// A draft wins unless both times are known and the live one is strictly later; instants
// compare across offsets.
bool draftWins(std::string_view liveUpdatedAt, std::string_view draftUpdatedAt);

struct MergeCounts {
    int added = 0;
    int updated = 0;
    int unchanged = 0;
    int deleted = 0;
    std::vector<std::string> conflicts;  // keys where the live row is newer, in byte order
};

struct RouteMergePreview {
    MergeCounts counts;
    // Live order, replaced rows in place, added rows at the end, deleted rows removed.
    std::vector<RouteView> effective;
};

// Rows matched by path; equal rows (routesEqualView) are left alone, a differing draft
// replaces its row when it wins the time rule, and tombstones delete under the same rule.
RouteMergePreview previewRouteMerge(std::span<const RouteView> live, std::span<const RouteView> draft);

// The same over library entries matched by name; equal when name, query and memberOnly
// are all the same.
MergeCounts previewQueryMerge(std::span<const QueryEntryDetail> live, std::span<const QueryEntryDetail> draft);

struct RouteValidation {
    std::vector<std::string> errors;    // the platform would reject the publish
    std::vector<std::string> warnings;  // rows that would stay out of the sitemap
};

RouteValidation validateEffectiveRoutes(std::span<const RouteView> routes);

// Reads the four tables, merges, validates and prints the report (text or one JSON
// document): 0 when the publish would pass, 1 when it would be rejected or a read failed.
int runSitePublishDryRun(Context& ctx, PlatformClient& client, bool asJSON);

}  // namespace zarnik::cli::site
