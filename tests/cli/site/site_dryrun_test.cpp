/*
 * Tests the dry run of site publish: the site time parser and the rule for whether a draft beats a
 * live row, the route merge preview, and the command's text and JSON reports. The command reads
 * four inventories in a fixed order with no variables, merges draft rows into live ones, and
 * counts added, updated, unchanged and deleted rows. It lists stale drafts that newer live rows
 * keep out, then validates the merged routes; rejections make the exit status 1. onSite and the
 * two table constants supply one row for each merge case, so a single run covers them all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/site/site_dryrun.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::operations;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::runZarnik;

TEST(SiteTime, ParseAndDraftWins) {
    // Refused inputs include empty text, words, an impossible day of the month, a space instead of
    // "T", a missing zone, a dot with no fraction digits, and the zero instant.
    EXPECT_FALSE(parseSiteTime(""));
    EXPECT_FALSE(parseSiteTime("yesterday"));
    EXPECT_FALSE(parseSiteTime("2026-02-30T10:00:00Z"));
    EXPECT_FALSE(parseSiteTime("2026-01-01 10:00:00Z"));
    EXPECT_FALSE(parseSiteTime("2026-01-01T10:00:00"));
    EXPECT_FALSE(parseSiteTime("2026-01-01T10:00:00.Z"));
    EXPECT_FALSE(parseSiteTime("0001-01-01T00:00:00Z"));  // the zero instant
    // Offsets are folded into UTC: 10:00 at +02:00 is the same instant as 08:00Z. Fractions
    // compare by value, so ".5" equals ".500000000".
    EXPECT_EQ(parseSiteTime("2026-01-01T10:00:00+02:00"), parseSiteTime("2026-01-01T08:00:00Z"));
    EXPECT_EQ(parseSiteTime("2026-01-01T10:00:00.5Z"), parseSiteTime("2026-01-01T10:00:00.500000000Z"));

    // Each field at its last value and at the first one past it; a refused text is no time.
    const struct {
        const char* text;
        bool parses;
    } fields[] = {
        {"2026-12-31T23:59:59Z", true},       {"2026-13-01T00:00:00Z", false},
        {"2026-00-01T00:00:00Z", false},      {"2026-01-00T00:00:00Z", false},
        {"2026-01-01T00:00:00Z", true},       {"2026-01-31T00:00:00Z", true},
        {"2026-01-32T00:00:00Z", false},      {"2026-04-31T00:00:00Z", false},
        {"2024-02-29T00:00:00Z", true},       {"2026-02-29T00:00:00Z", false},
        {"2026-01-01T24:00:00Z", false},      {"2026-01-01T10:60:00Z", false},
        {"2026-01-01T10:00:60Z", false},      {"2026-01-01T10:00:00+23:59", true},
        {"2026-01-01T10:00:00-23:59", true},  {"2026-01-01T10:00:00+24:00", false},
        {"2026-01-01T10:00:00+01:60", false}, {"2026-01-01T10:00:00-24:00", false},
    };
    for (const auto& f : fields) EXPECT_EQ(parseSiteTime(f.text).has_value(), f.parses) << f.text;
    // The offsets at their ends are taken as written: 23:59 east is 23:59 before UTC.
    EXPECT_EQ(parseSiteTime("2026-01-02T00:00:00+23:59"), parseSiteTime("2026-01-01T00:01:00Z"));
    EXPECT_EQ(parseSiteTime("2026-01-01T00:00:00-23:59"), parseSiteTime("2026-01-01T23:59:00Z"));

    struct Case {
        const char *live, *draft;
        bool wins;
    };
    // draftWins(live, draft) is true when the draft is at least as new, so ties go to the draft.
    // An empty or unparsable time on either side also lets the draft win, even when the live time
    // is a year later.
    const Case cases[] = {
        {"2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z", true},   // equal: the draft
        {"2026-01-01T10:00:01Z", "2026-01-01T10:00:00Z", false},  // live one second newer
        {"2026-01-01T10:00:00.2Z", "2026-01-01T10:00:00.1Z", false},
        {"2026-01-01T10:00:00Z", "2026-01-01T10:00:01Z", true},
        {"2026-01-01T10:00:00+02:00", "2026-01-01T08:30:00Z", true},  // live is 08:00 UTC
        // Offsets with minutes: +05:30 and -09:30 move the instant by their minutes too.
        {"2026-01-01T15:30:00+05:30", "2026-01-01T10:00:00Z", true},      // live is 10:00 UTC, equal
        {"2026-01-01T15:30:01+05:30", "2026-01-01T10:00:00Z", false},     // live one second newer
        {"2026-01-01T00:30:00-09:30", "2026-01-01T09:59:59Z", false},     // live is 10:00 UTC
        {"2026-01-01T00:30:00-09:30", "2026-01-01T15:30:00+05:30", true},  // both 10:00 UTC
        {"", "2026-01-01T10:00:00Z", true},
        {"2026-01-01T10:00:00Z", "", true},
        {"2027-01-01T10:00:00Z", "junk", true},
    };
    for (const Case& c : cases) EXPECT_EQ(draftWins(c.live, c.draft), c.wins) << c.live << " vs " << c.draft;
}

// Each row exercises one merge case. /same has identical content and counts as unchanged. /changed
// differs and carries no draft time, so it is updated. /stale and /del-old are newer live rows
// that are kept as conflicts. At /tz the live row is 08:00 UTC against a draft at 08:30, so the
// draft wins and it is updated. /del-new is a newer tombstone and is deleted. /ghost is a
// tombstone with no live row and counts nowhere. The last five draft rows are additions.
constexpr const char* kRouteTables = R"({"data":{
 "live":[
  {"path":"/same","methods":["GET"],"flows":[{"handle":"home","methods":["GET"]}],"updatedAt":"2026-01-01T10:00:00Z"},
  {"path":"/changed","methods":["GET"],"flows":[{"handle":"a","methods":["GET"]}],"updatedAt":"2026-01-01T10:00:00Z"},
  {"path":"/stale","methods":["GET"],"flows":[{"handle":"s","methods":["GET"]}],"updatedAt":"2026-01-01T10:00:01Z"},
  {"path":"/tz","methods":["GET"],"flows":[{"handle":"t","methods":["GET"]}],"updatedAt":"2026-01-01T10:00:00+02:00"},
  {"path":"/del-new","methods":["GET"],"flows":[{"handle":"d","methods":["GET"]}],"updatedAt":"2026-01-01T10:00:00Z"},
  {"path":"/del-old","methods":["GET"],"flows":[{"handle":"d","methods":["GET"]}],"updatedAt":"2026-01-01T10:00:00Z"},
  {"path":"/form","methods":["GET","POST"],"flows":[{"handle":"f","methods":["POST"]}],"updatedAt":"2026-01-01T10:00:00Z"}
 ],
 "draft":[
  {"path":"/stale","methods":["GET"],"flows":[{"handle":"s2","methods":["GET"]}],"updatedAt":"2026-01-01T10:00:00Z"},
  {"path":"/same","methods":["GET"],"flows":[{"handle":"home","methods":["GET"]}],"updatedAt":"2026-03-01T00:00:00Z"},
  {"path":"/changed","methods":["GET"],"flows":[{"handle":"b","methods":["GET"]}]},
  {"path":"/tz","methods":["GET"],"flows":[{"handle":"t2","methods":["GET"]}],"updatedAt":"2026-01-01T08:30:00Z"},
  {"path":"/del-new","deleted":true,"updatedAt":"2026-01-01T11:00:00Z"},
  {"path":"/del-old","deleted":true,"updatedAt":"2026-01-01T09:00:00Z"},
  {"path":"/ghost","deleted":true,"updatedAt":"2026-01-01T11:00:00Z"},
  {"path":"/form","methods":["GET","POST"],"flows":[{"handle":"a","methods":["POST"]},{"handle":"b","methods":["get","post"]},{"handle":"a","methods":["POST"]}],"updatedAt":"2026-01-02T00:00:00Z"},
  {"path":"/blog/:slug","methods":["get"],"flows":[{"handle":"post","methods":["GET"]}]},
  {"path":"/tag/:t","methods":["GET"],"sitemapQuery":"tags","flows":[{"handle":"tag","methods":["GET"]}]},
  {"path":"/p/:id","methods":["GET"],"flows":[{"handle":"x","methods":[]},{"handle":"y","methods":["GET"]}]},
  {"path":"/nobind","methods":["GET"],"flows":[]},
  {"path":"/api/:v","flows":[{"handle":"api","methods":["POST"]}]}
 ]}})";

// q-same is identical and counts as unchanged. q-changed ties on time but adds memberOnly, so it
// is updated. q-stale has an older draft and becomes a conflict. q-new is added, and q-del is a
// newer tombstone that is deleted.
constexpr const char* kQueryTables = R"({"data":{
 "live":[
  {"name":"q-same","query":"{a}","updatedAt":"2026-01-01T10:00:00Z"},
  {"name":"q-changed","query":"{a}","updatedAt":"2026-01-01T10:00:00Z"},
  {"name":"q-stale","query":"{a}","updatedAt":"2026-01-01T10:00:00Z"},
  {"name":"q-del","query":"{a}","updatedAt":"2026-01-01T10:00:00Z"}
 ],
 "draft":[
  {"name":"q-same","query":"{a}","updatedAt":"2026-06-01T10:00:00Z"},
  {"name":"q-changed","query":"{a}","memberOnly":true,"updatedAt":"2026-01-01T10:00:00Z"},
  {"name":"q-stale","query":"{b}","updatedAt":"2025-12-31T10:00:00Z"},
  {"name":"q-new","query":"{n}"},
  {"name":"q-del","deleted":true,"updatedAt":"2026-01-02T10:00:00Z"}
 ]}})";

void onSite(FakePlatform& api, const std::string& routes, const std::string& queries) {
    // The draft template list names b.liquid twice, yet the report counts 2 templates to copy, so
    // the duplicate is counted once.
    api.on("TemplateInventory", R"({"data":{"live":["a.liquid"],"draft":["a.liquid","b.liquid","b.liquid"]}})");
    api.on("StaticInventory", R"({"data":{"live":[],"draft":["s.css"]}})");
    api.on("RouteList", routes);
    api.on("QueryList", queries);
}

TEST(SitePublishDryRun, EveryMergeCase) {
    FakePlatform api;
    onSite(api, kRouteTables, kQueryTables);
    // The exit status is 1 because validation rejects three routes, even though the reads all
    // succeed.
    auto r = runZarnik({"site", "publish", "--dry-run", "--url", api.url(), "--key", "k"});
    EXPECT_EQ(r.status, 1);
    // /form is rejected because handles a, b and a again all bind POST, with "post" in lower case
    // counting too, and the message names a and b once each. /blog/:slug, with a lowercase "get",
    // draws the sitemap warning, while /tag/:t has a sitemapQuery and draws none.
    EXPECT_EQ(r.out,
              "dry run \u2014 nothing is published\n"
              "  draft templates to copy: 2\n"
              "  draft statics to copy:   1\n"
              "  routes:  +5 added  ~3 updated  =1 unchanged  -1 deleted\n"
              "  queries: +1 added  ~1 updated  =1 unchanged  -1 deleted\n"
              "  ! newer live routes kept (stale drafts not promoted): /del-old, /stale\n"
              "  ! newer live queries kept (stale drafts not promoted): q-stale\n"
              "  \u26a0 route /blog/:slug: dynamic GET route has no sitemapQuery \u2014 its URLs stay out of "
              "sitemap.xml\n"
              "  ✗ publish would be REJECTED:\n"
              "    - route /form: POST is bound to more than one flow (handles: a, b) \u2014 submissions would be "
              "silently stolen; split the paths\n"
              "    - route /p/:id: flow binding x has no methods\n"
              "    - route /nobind: no flow bindings\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(operations(api),
              (std::vector<std::string>{"TemplateInventory", "StaticInventory", "RouteList", "QueryList"}));
    // All four reads are sent with no variables.
    for (const RecordedRequest& req : api.requests()) EXPECT_TRUE(req.variables.is_null());

    auto j = runZarnik({"site", "publish", "--dry-run", "--json", "--url", api.url(), "--key", "k"});
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(j.err, "");
    // Both sides go through parse and dump, so the comparison ignores layout; conflicts are listed
    // in sorted order.
    auto doc = zarnik::testing::parseJson(j.out);
    EXPECT_EQ(doc.dump(), zarnik::testing::parseJson(R"({
      "dryRun": true, "templatesCopied": 2, "staticsCopied": 1,
      "routes": {"added": 5, "updated": 3, "unchanged": 1, "deleted": 1, "conflicts": ["/del-old", "/stale"]},
      "queries": {"added": 1, "updated": 1, "unchanged": 1, "deleted": 1, "conflicts": ["q-stale"]},
      "validation": [
        "route /form: POST is bound to more than one flow (handles: a, b) \u2014 submissions would be silently stolen; split the paths",
        "route /p/:id: flow binding x has no methods",
        "route /nobind: no flow bindings"],
      "warnings": ["route /blog/:slug: dynamic GET route has no sitemapQuery \u2014 its URLs stay out of sitemap.xml"]
    })").dump());
}

TEST(RouteMerge, EffectiveTable) {
    // parseRouteTables takes the text of the data member, and unpackRouteTables splits the result
    // into the live and draft lists that the preview merges.
    auto packed = parseRouteTables(zarnik::testing::parseJson(kRouteTables)["data"].dump());
    ASSERT_TRUE(packed) << packed.error().message;
    const RouteTables tables = unpackRouteTables(*packed);
    RouteMergePreview p = previewRouteMerge(tables.live, tables.draft);
    std::vector<std::string> paths, handles;
    for (const RouteView& r : p.effective) {
        paths.push_back(r.path);
        handles.push_back(r.flows && !r.flows->empty() ? r.flows->front().handle : "");
    }
    // Live order with replacements in place, the newer live rows kept, added rows last.
    EXPECT_EQ(paths, (std::vector<std::string>{"/same", "/changed", "/stale", "/tz", "/del-old", "/form", "/blog/:slug",
                                               "/tag/:t", "/p/:id", "/nobind", "/api/:v"}));
    // /stale and /del-old keep their live handles s and d, /nobind shows "" because its flow list
    // is empty, and /form takes its draft's first handle.
    EXPECT_EQ(handles, (std::vector<std::string>{"home", "b", "s", "t2", "d", "a", "post", "tag", "x", "", "api"}));
    // A draft added and then tombstoned in the same table is not live after the publish.
    std::vector<RouteView> draft(2);
    draft[0].path = "/n";
    draft[0].methods = std::vector<std::string>{"GET"};
    draft[1].path = "/n";
    draft[1].deleted = true;
    // With an empty live table, the add and the later tombstone count once each, yet the path is
    // absent from the effective table.
    RouteMergePreview added = previewRouteMerge({}, draft);
    EXPECT_EQ(added.counts.added, 1);
    EXPECT_EQ(added.counts.deleted, 1);
    EXPECT_TRUE(added.effective.empty());
}

TEST(SitePublishDryRun, EmptySitePasses) {
    FakePlatform api;
    api.on("TemplateInventory", R"({"data":{"live":[],"draft":[]}})");
    // A data member with no lists, or a null list, reads as empty, so this site still passes with
    // all counts at zero.
    api.on("StaticInventory", R"({"data":{}})");
    api.on("RouteList", R"({"data":{"live":[],"draft":[]}})");
    api.on("QueryList", R"({"data":{"live":null,"draft":[]}})");
    auto r = runZarnik({"site", "publish", "--dry-run", "--url", api.url(), "--key", "k"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "dry run \u2014 nothing is published\n"
              "  draft templates to copy: 0\n"
              "  draft statics to copy:   0\n"
              "  routes:  +0 added  ~0 updated  =0 unchanged  -0 deleted\n"
              "  queries: +0 added  ~0 updated  =0 unchanged  -0 deleted\n"
              "✓ the publication would pass validation\n");
    auto j = runZarnik({"site", "publish", "--dry-run", "--json", "--url", api.url(), "--key", "k"});
    EXPECT_EQ(j.status, 0);
    // The JSON report uses two-space indentation and writes empty arrays as [], checked here byte
    // for byte.
    EXPECT_EQ(j.out,
              "{\n  \"dryRun\": true,\n  \"templatesCopied\": 0,\n  \"staticsCopied\": 0,\n"
              "  \"routes\": {\n    \"added\": 0,\n    \"updated\": 0,\n    \"unchanged\": 0,\n    \"deleted\": 0,\n"
              "    \"conflicts\": []\n  },\n"
              "  \"queries\": {\n    \"added\": 0,\n    \"updated\": 0,\n    \"unchanged\": 0,\n    \"deleted\": 0,\n"
              "    \"conflicts\": []\n  },\n"
              "  \"validation\": [],\n  \"warnings\": []\n}\n");
}

TEST(SitePublishDryRun, FirstFailedReadEndsIt) {
    struct Case {
        const char* failing;
        std::string err;
        std::size_t sent;
    };
    // The reads stop at the first failure, so the number of requests sent equals the failing
    // read's position, and its label prefixes the error.
    const Case cases[] = {
        {"TemplateInventory", "✗ templates: GraphQL error: boom\n", 1},
        {"StaticInventory", "✗ statics: GraphQL error: boom\n", 2},
        {"RouteList", "✗ routes: GraphQL error: boom\n", 3},
        {"QueryList", "✗ queries: GraphQL error: boom\n", 4},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        const std::string empty = R"({"data":{"live":[],"draft":[]}})";
        for (const char* op : {"TemplateInventory", "StaticInventory", "RouteList", "QueryList"})
            api.on(op, std::string(op) == c.failing ? std::string(R"({"errors":[{"message":"boom"}]})") : empty);
        auto r = runZarnik({"site", "publish", "--dry-run", "--json", "--url", api.url(), "--key", "k"});
        EXPECT_EQ(r.status, 1) << c.failing;
        EXPECT_EQ(r.out, "") << c.failing;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(api.requests().size(), c.sent);
    }
    FakePlatform api;
    // A RouteList whose live member is an object rather than an array fails while decoding, under
    // the "routes: decode: " prefix.
    onSite(api, R"({"data":{"live":{}}})", R"({"data":{"live":[],"draft":[]}})");
    auto r = runZarnik({"site", "publish", "--dry-run", "--url", api.url(), "--key", "k"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("✗ routes: decode: ")) << r.err;
}

}  // namespace
}  // namespace zarnik::cli::site
