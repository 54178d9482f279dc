#pragma once
// The route table: URL paths of the public site bound to flows. The platform keeps a live
// table and a draft table; the commands write only the draft one, and a publish (one path,
// or the whole site) promotes drafts to live. This unit reads both tables and compares
// their rows; `route` and `site` build on it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

// Both tables in one request: aliases `live` and `draft` of siteRoutes.
extern const std::string_view kRouteListQuery;

// One element of a route's `flows`. Absent lists stay absent and are written as null:
// a row with null methods is not the same row as one with [].
struct RouteFlowBindingView {
    std::string handle;
    std::optional<std::vector<std::string>> methods;
    std::string headerName;  // empty: no header condition
    std::string headerValue;
};

struct RouteCacheView {
    std::int64_t defaultTtl = 0;  // seconds; 0 means no render cache
};

// One row of the live or the draft table. hasDraft and state are never read from the
// platform: `route list` fills them.
struct RouteView {
    std::string path;  // contains ":" for a dynamic route
    std::optional<std::vector<std::string>> methods;
    std::string sitemapQuery;
    RouteCacheView cache;
    std::optional<std::vector<RouteFlowBindingView>> flows;
    bool membersOnly = false;
    std::string loginPath;
    std::string memberCookie;
    std::string updatedAt;  // RFC 3339, kept as text
    bool deleted = false;   // a tombstone
    bool hasDraft = false;
    std::string state;  // "new", "changed", "deleted", "unchanged" or ""
};

// Decodes one row: keys matched without regard to case, unknown keys ignored, absent and
// null members left at their zero value, a member of the wrong kind an error.
Result<RouteView> parseRouteView(const base::json::Value& v);

// The row as `route list --json` prints it: updatedAt, deleted, hasDraft and state only
// when set; cache always.
base::json::Value routeViewJSON(const RouteView& r);

// Whether the route's own methods include GET, in any letter case.
bool routeServesGet(const RouteView& r);

// Rows compared as the platform compares them: path, methods, sitemapQuery, the cache
// lifetime, flows, membersOnly, loginPath and memberCookie. Order within lists matters,
// and null differs from [].
bool routesEqualView(const RouteView& a, const RouteView& b);

// One table's rows packed into one buffer, for a table of any length held whole (route
// list): a row costs what it holds plus a few bytes, not a record with room for every
// member, so a million empty rows cost a few megabytes. Each row is written as the members
// that routesEqualView compares, then the others; a member at its zero value takes no
// byte, and the compared part is canonical, so two rows compare equal exactly when those
// bytes are equal.
class PackedRouteTable {
public:
    // Appends a row; hasDraft and state are not kept.
    void add(const RouteView& r);
    std::size_t size() const { return starts_.size(); }
    // The row as decoded: equal to the record that was added.
    RouteView at(std::size_t i) const;
    std::string_view path(std::size_t i) const;
    bool deleted(std::size_t i) const;
    // The packed bytes of the compared members of row i.
    std::string_view compared(std::size_t i) const;

private:
    std::string bytes_;
    // Per row: where it begins, and where its members that are not compared begin. The
    // bytes of a table stay far below 4 GiB: they are never longer than the reply's text.
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> rests_;
};

struct PackedRouteTables {
    PackedRouteTable live;
    PackedRouteTable draft;
};

// The members of a route row that a reader decodes: the path and the deleted flag always,
// the others as a command uses them. A member left out stays at its zero value, whatever
// the reply holds there.
struct RouteRead {
    bool methods = true;  // methods and sitemapQuery
    bool cache = true;
    bool flows = true;
    bool access = true;  // membersOnly, loginPath, memberCookie
    bool updatedAt = true;
};

// The decoder of the reply data of kRouteListQuery. Absent or null tables are empty, a
// table of another kind fails, named by the table; each row's text is parsed once,
// straight into its table, and the first row that does not decode fails, named by its
// table and index (`draft[2].path: ...`).
Result<PackedRouteTables> parseRouteTables(std::string_view data, const RouteRead& read = {});

// Sends kRouteListQuery. A failed request gives the client's error unchanged; a reply that
// does not decode (one without data included) gives "decode: <cause>".
Result<PackedRouteTables> fetchRouteTables(PlatformClient& client, const RouteRead& read = {});

// Both tables as records, for the readers that hold them whole.
struct RouteTables {
    std::vector<RouteView> live;
    std::vector<RouteView> draft;
};
RouteTables unpackRouteTables(const PackedRouteTables& packed);

// fetchRouteTables as records.
Result<RouteTables> fetchRouteViews(PlatformClient& client, const RouteRead& read = {});

// The rows `route list` shows, and the number of pending draft changes (what `site status`
// counts too). The state of a draft row against the live table: "deleted" for a tombstone,
// "new" when no live row has the path, else "changed" or "unchanged" by routesEqualView;
// every state but "unchanged" waits for a publish. Live view: every live row, marked
// hasDraft when its path's draft row is pending against it, then each draft row in the
// state "new". Draft view: every draft row with its state. Where a table repeats a path,
// its last row counts. `pending` counts the rows marked hasDraft (live view) or in a
// pending state.
//
// The rows stay packed; each is decoded as it is read, so a range-for over `rows` sees one
// RouteView at a time.
class RouteListingRows {
public:
    class Iterator {
    public:
        using value_type = RouteView;
        using difference_type = std::ptrdiff_t;
        Iterator(const RouteListingRows* rows, std::size_t i) : rows_(rows), i_(i) {}
        RouteView operator*() const { return rows_->at(i_); }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const Iterator& o) const { return i_ == o.i_; }

    private:
        const RouteListingRows* rows_;
        std::size_t i_;
    };

    RouteListingRows() = default;
    // The draft view shows every draft row, with marks[i] its state; the live view every
    // live row, with marks[i] set when it has a pending draft, then the draft rows newDrafts
    // names, as "new".
    RouteListingRows(PackedRouteTables tables, bool draftView, std::vector<std::uint8_t> marks,
                     std::vector<std::uint32_t> newDrafts)
        : tables_(std::move(tables)), draftView_(draftView), marks_(std::move(marks)), newDrafts_(std::move(newDrafts)) {}
    std::size_t size() const;
    RouteView at(std::size_t i) const;
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

private:
    PackedRouteTables tables_;
    bool draftView_ = false;
    std::vector<std::uint8_t> marks_;
    std::vector<std::uint32_t> newDrafts_;
};

struct RouteListing {
    RouteListingRows rows;
    int pending = 0;
};
RouteListing routeListing(PackedRouteTables tables, bool draftView);

// The input object of the platform's SiteRouteInput, as the client builds it. Empty texts
// and lists, a false membersOnly and an absent cache are left out when written.
struct SiteRouteFlowInput {
    std::string handle;
    std::vector<std::string> methods;
    std::string headerName;
    std::string headerValue;
};

struct SiteRouteCacheInput {
    std::int64_t defaultTtl = 0;
};

struct SiteRouteInput {
    std::string path;
    std::vector<std::string> methods;
    std::optional<SiteRouteCacheInput> cache;
    std::string sitemapQuery;
    std::vector<SiteRouteFlowInput> flows;
    bool membersOnly = false;
    std::string loginPath;
    std::string memberCookie;
};

// The input that would save the row again: the cache only when its lifetime is not 0;
// updatedAt and deleted are not carried.
SiteRouteInput projectRouteInput(const RouteView& r);

// Keys in the order path, methods, cache, sitemapQuery, flows, membersOnly, loginPath,
// memberCookie; path and each binding's handle are always written.
base::json::Value siteRouteInputJSON(const SiteRouteInput& in);

}  // namespace zarnik::cli::site
