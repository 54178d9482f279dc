#pragma once
// `site snapshot`: the whole text of the site in both copies, read without writing anything
// and printed as one document.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/leaf.h"
#include "cli/platform.h"
#include "cli/site/route_views.h"
#include "cli/site/query_library.h"

namespace zarnik::cli::site {

struct SiteSnapshotFile {
    std::string path;
    std::string kind;  // "template" or "static"
    std::optional<std::string> live{};
    std::optional<std::string> draft{};
};

struct SiteSnapshotSkip {
    std::string path;
    std::string reason;  // "binary"
};

struct SiteSnapshotRoutes {
    std::vector<SiteRouteInput> live;
    std::vector<SiteRouteInput> draft;
    std::vector<std::string> tombstonedInDraft;
};

struct SiteSnapshotQuery {
    std::string name;
    std::optional<QueryEntryInput> live{};
    std::optional<QueryEntryInput> draft{};
};

struct SiteSnapshotDocument {
    std::vector<SiteSnapshotFile> files;  // templates, then statics, each in path order
    std::vector<SiteSnapshotSkip> skipped;
    SiteSnapshotRoutes routes;
    std::vector<SiteSnapshotQuery> queries;
    std::vector<std::string> tombstonedQueries;
};

// Keys files, skipped, routes {live, draft, tombstoned_in_draft}, queries,
// tombstoned_queries; the two tombstone lists only when not empty.
base::json::Value siteSnapshotJSON(const SiteSnapshotDocument& doc);

// Reads both inventories and every existing copy of every file, the route tables and both
// query libraries, in that order; the first failure ends the build, named by its stage.
Result<SiteSnapshotDocument> buildSiteSnapshot(PlatformClient& client);

// The `site snapshot` leaf.
extern const LeafSpec<JsonOnly> kSiteSnapshot;


}  // namespace zarnik::cli::site
