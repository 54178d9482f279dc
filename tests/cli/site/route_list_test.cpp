/*
 * Tests the `zarnik route list` command and the route row model beneath it. A FakePlatform answers
 * the RouteList operation with JSON that tables() builds from live and draft row literals.
 * runZarnik runs the CLI against that platform, and the tests compare stdout, stderr, the exit
 * status and the one request sent. The later tests call the model directly: decoding through
 * row(), routesEqualView, PackedRouteTable, routeListing through draftView, routeServesGet,
 * projectRouteInput and the query text. The fixture rows are shared by several table tests, so
 * editing one changes the expected output of each test that uses it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "cli/platform.h"
#include "cli/site/route_publish.h"
#include "cli/site/route_views.h"
#include "lang/graphql/graphql.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using zarnik::testing::documentOf;
using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::FakePlatform;
using zarnik::testing::Reply;
using zarnik::testing::runCommandCases;
using zarnik::testing::runZarnik;
using zarnik::testing::withEndpoint;
namespace json = base::json;

// Joins JSON row texts with commas and no trailing separator, so {"a","b"} gives "a,b" and an
// empty vector gives "", which makes an empty JSON array.
std::string join(const std::vector<std::string>& rows) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? "," : "") + rows[i];
    return out;
}

// Wraps the rows in the reply envelope under the aliases live and draft that the RouteList query
// declares; tables({}, {}) gives {"data":{"live":[],"draft":[]}}.
std::string tables(const std::vector<std::string>& live, const std::vector<std::string>& draft) {
    return R"({"data":{"live":[)" + join(live) + R"(],"draft":[)" + join(draft) + "]}}";
}

// Live rows and their drafts: "/" changes only its time stamp, "/blog/:slug" swaps its
// bindings, "/members" has no draft, "/api" goes from null methods to [], "/old" is
// drafted for deletion; "/new" exists only as a draft and "/gone" is a tombstone for a
// path that was never live.
const std::string kHome =
    R"({"path":"/","methods":["GET"],"flows":[{"handle":"home","methods":["GET"],"headerName":"","headerValue":""}],)"
    R"("cache":{"defaultTtl":0},"updatedAt":"2024-01-01T00:00:00Z"})";
// Differs from kHome only in updatedAt, which equality ignores, so "/" is unchanged and its draft
// is not pending.
const std::string kHomeDraft =
    R"({"path":"/","methods":["GET"],"flows":[{"handle":"home","methods":["GET"],"headerName":"","headerValue":""}],)"
    R"("cache":{"defaultTtl":0},"updatedAt":"2024-06-01T00:00:00Z"})";
const std::string kBlog =
    R"({"path":"/blog/:slug","methods":["GET"],"sitemapQuery":"posts","cache":{"defaultTtl":300},)"
    R"("flows":[{"handle":"post","methods":["GET"]},{"handle":"post-beta","methods":["GET"],"headerName":"X-Beta","headerValue":"1"}]})";
// Holds the same two bindings as kBlog in swapped order; binding order counts in equality, so
// "/blog/:slug" is changed.
const std::string kBlogDraft =
    R"({"path":"/blog/:slug","methods":["GET"],"sitemapQuery":"posts","cache":{"defaultTtl":300},)"
    R"("flows":[{"handle":"post-beta","methods":["GET"],"headerName":"X-Beta","headerValue":"1"},{"handle":"post","methods":["GET"]}]})";
// The binding has a headerName but no headerValue, so the text view prints "header X-Flag" without
// "=", and this row has no draft at all.
const std::string kMembers =
    R"({"path":"/members","methods":["GET","POST"],"membersOnly":true,"loginPath":"/login","memberCookie":"m",)"
    R"("flows":[{"handle":"members","methods":["GET","POST"],"headerName":"X-Flag"}]})";
// Null methods and an empty methods list are distinct values, so the kApiDraft row on the next
// line makes "/api" changed.
const std::string kApi = R"({"path":"/api","methods":null,"flows":[]})";
const std::string kApiDraft = R"({"path":"/api","methods":[],"flows":[]})";
const std::string kOld = R"({"path":"/old","methods":["GET"]})";
// Carries only path and deleted, so the draft view prints "/old" with [] for its methods.
const std::string kOldTombstone = R"({"path":"/old","deleted":true})";
// The lowercase "get" is printed exactly as sent, in both the text and JSON outputs.
const std::string kNew = R"({"path":"/new","methods":["get"],"flows":[{"handle":"fresh","methods":["GET"]}]})";
const std::string kGoneTombstone = R"({"path":"/gone","deleted":true})";

// Holds five live rows and six draft rows; later tests use smaller subsets of the same rows.
const std::string kFullTables = tables({kHome, kBlog, kMembers, kApi, kOld},
                                       {kHomeDraft, kBlogDraft, kApiDraft, kOldTombstone, kNew, kGoneTombstone});

// Live view: the five live rows come in live order, then "/new" is appended, giving 6; "/gone" is
// left out. Of these, 4 are pending: blog, api, old and new. Home's draft differs only in its time
// stamp and members has no draft.
TEST(RouteList, LiveTableMarksPendingDraftsAndAppendsNewPaths) {
    FakePlatform api;
    api.on("RouteList", kFullTables);
    auto r = runZarnik(withEndpoint(api, {"route", "list"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, R"(routes: 6 (4 pending draft change(s))

/                            [GET]
  → home                     [GET]
/blog/:slug                  [GET]  cache=300s  sitemap=posts  [draft pending]
  → post                     [GET]
  → post-beta                [GET]  header X-Beta=1
/members                     [GET,POST]  members-only→/login
  → members                  [GET,POST]  header X-Flag
/api                         []  [draft pending]
/old                         [GET]  [draft pending]
/new                         [get]  [draft pending]
  → fresh                    [GET]

drafts are pending — `zarnik route list --draft` shows them, `zarnik site publish` promotes them
)");

    // Both tables arrive in one request: one operation with no variables, so each view costs a
    // single round trip.
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].operationName, "RouteList");
    EXPECT_TRUE(reqs[0].variables.is_null());
    // Both aliases select the same members, so the live and draft rows decode into the same
    // RouteView shape.
    const std::string tableSelection =
        "    path methods sitemapQuery membersOnly loginPath memberCookie\n"
        "    cache { defaultTtl }\n"
        "    flows { handle methods headerName headerValue }\n"
        "    updatedAt deleted\n";
    EXPECT_EQ(documentOf(reqs[0]), "query RouteList {\n  live: siteRoutes(draft: false) {\n" + tableSelection +
                                       "  }\n  draft: siteRoutes(draft: true) {\n" + tableSelection + "  }\n}");
    // The API key travels in the X-API-Key header of the request.
    EXPECT_EQ(reqs[0].header("X-API-Key"), "vmr_k");
}

// Draft view: rows follow draft order, so blog's bindings show as post-beta then post, and
// "/members" is absent because it has no draft row. Pending is 5, one more than the live view,
// because the "/gone" tombstone counts here. Tombstones print [] since they carry no methods.
TEST(RouteList, DraftTableShowsEachRowsState) {
    FakePlatform api;
    api.on("RouteList", kFullTables);
    auto r = runZarnik(withEndpoint(api, {"route", "list", "--draft"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, R"(routes (DRAFT): 6, 5 pending change(s)

/                            [GET]  [unchanged]
  → home                     [GET]
/blog/:slug                  [GET]  cache=300s  sitemap=posts  [changed]
  → post-beta                [GET]  header X-Beta=1
  → post                     [GET]
/api                         []  [changed]
/old                         []  [deleted]  [deleted in draft]
/new                         [get]  [new]
  → fresh                    [GET]
/gone                        []  [deleted]  [deleted in draft]
)");
}

// In JSON, zero values such as "" and false are written out, but updatedAt appears only when the
// row has one, and hasDraft appears only when true. "/old" keeps "flows": null because kOld has no
// flows key, and the appended "/new" carries "state": "new". Pending is 3: api, old and new.
TEST(RouteList, JsonDocumentOfTheLiveTable) {
    FakePlatform api;
    api.on("RouteList", tables({kHome, kApi, kOld}, {kHomeDraft, kApiDraft, kOldTombstone, kNew, kGoneTombstone}));
    auto r = runZarnik(withEndpoint(api, {"route", "list", "--json"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, R"({
  "routes": [
    {
      "path": "/",
      "methods": [
        "GET"
      ],
      "sitemapQuery": "",
      "cache": {
        "defaultTtl": 0
      },
      "flows": [
        {
          "handle": "home",
          "methods": [
            "GET"
          ],
          "headerName": "",
          "headerValue": ""
        }
      ],
      "membersOnly": false,
      "loginPath": "",
      "memberCookie": "",
      "updatedAt": "2024-01-01T00:00:00Z"
    },
    {
      "path": "/api",
      "methods": null,
      "sitemapQuery": "",
      "cache": {
        "defaultTtl": 0
      },
      "flows": [],
      "membersOnly": false,
      "loginPath": "",
      "memberCookie": "",
      "hasDraft": true
    },
    {
      "path": "/old",
      "methods": [
        "GET"
      ],
      "sitemapQuery": "",
      "cache": {
        "defaultTtl": 0
      },
      "flows": null,
      "membersOnly": false,
      "loginPath": "",
      "memberCookie": "",
      "hasDraft": true
    },
    {
      "path": "/new",
      "methods": [
        "get"
      ],
      "sitemapQuery": "",
      "cache": {
        "defaultTtl": 0
      },
      "flows": [
        {
          "handle": "fresh",
          "methods": [
            "GET"
          ],
          "headerName": "",
          "headerValue": ""
        }
      ],
      "membersOnly": false,
      "loginPath": "",
      "memberCookie": "",
      "hasDraft": true,
      "state": "new"
    }
  ],
  "pending": 3
}
)");
}

// Draft JSON has no hasDraft member on any row; a state is set on each row, and "deleted" appears
// only on tombstones. Pending 2 counts the two deletions; "/" is unchanged.
TEST(RouteList, JsonDocumentOfTheDraftTableCarriesStatesAndTombstones) {
    FakePlatform api;
    api.on("RouteList", tables({kHome, kOld}, {kHomeDraft, kOldTombstone, kGoneTombstone}));
    auto r = runZarnik(withEndpoint(api, {"route", "list", "--draft", "--json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = json::parse(r.out);
    ASSERT_TRUE(doc) << r.out;
    // Counts are compared as JSON numbers on the parsed document, so spacing in the output does
    // not affect this test.
    EXPECT_EQ((*doc)["pending"], 2);
    const auto& routes = (*doc)["routes"];
    ASSERT_EQ(routes.size(), 3u);
    struct Want {
        const char* path;
        const char* state;
        bool deleted;
    };
    // Expected rows in draft order; "/gone" is listed here even though the live view would drop
    // it.
    const Want want[] = {{"/", "unchanged", false}, {"/old", "deleted", true}, {"/gone", "deleted", true}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(routes[i]["path"], want[i].path);
        EXPECT_EQ(routes[i]["state"], want[i].state);
        EXPECT_EQ(routes[i].contains("deleted"), want[i].deleted) << want[i].path;
        EXPECT_FALSE(routes[i].contains("hasDraft")) << want[i].path;
    }
}

// A null draft table is read like an empty one; the text views still print the summary line and
// the blank line after it.
TEST(RouteList, NoRoutesAtAll) {
    FakePlatform api;
    api.on("RouteList", R"({"data":{"live":[],"draft":null}})");
    auto r = runZarnik(withEndpoint(api, {"route", "list", "--json"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"routes\": [],\n  \"pending\": 0\n}\n");

    r = runZarnik(withEndpoint(api, {"route", "list"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "routes: 0 (0 pending draft change(s))\n\n");

    r = runZarnik(withEndpoint(api, {"route", "list", "--draft"}));
    EXPECT_EQ(r.out, "routes (DRAFT): 0, 0 pending change(s)\n\n");
}

// "/gone" has no live row, so the live view neither lists it nor adds it to the pending count; the
// draft view would count it.
TEST(RouteList, TombstoneOfAPathThatIsNotLiveIsNeitherListedNorCounted) {
    FakePlatform api;
    api.on("RouteList", tables({kHome}, {kGoneTombstone}));
    auto r = runZarnik(withEndpoint(api, {"route", "list"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "routes: 1 (0 pending draft change(s))\n\n"
                     "/                            [GET]\n"
                     "  → home                     [GET]\n");
}

// The POST row for "/" would differ from kHome, but the later kHomeDraft wins and equals kHome
// apart from its time stamp, so pending is 0. If the first row decided, pending would be 1.
TEST(RouteList, RepeatedPathsCompareAgainstTheLastRowOfTheOtherTable) {
    // The draft table names "/" twice; the later row is the one that decides.
    FakePlatform api;
    api.on("RouteList", tables({kHome}, {R"({"path":"/","methods":["POST"]})", kHomeDraft}));
    auto r = runZarnik(withEndpoint(api, {"route", "list", "--json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = json::parse(r.out);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["pending"], 0);
    EXPECT_FALSE((*doc)["routes"][0].contains("hasDraft"));
}

TEST(RouteList, ADraftDeletionOfAnOtherwiseEqualRowIsPending) {
    // Every member equals kHome except deleted, which equality ignores.
    const std::string tombstone =
        R"({"path":"/","methods":["GET"],"flows":[{"handle":"home","methods":["GET"],"headerName":"","headerValue":""}],)"
        R"("cache":{"defaultTtl":0},"updatedAt":"2024-01-01T00:00:00Z","deleted":true})";
    // Both views must treat the deletion as pending: the draft view through the "deleted" state,
    // the live view through hasDraft.
    for (bool draft : {false, true}) {
        FakePlatform api;
        api.on("RouteList", tables({kHome}, {tombstone}));
        std::vector<std::string> args{"route", "list", "--json"};
        if (draft) args.push_back("--draft");
        auto r = runZarnik(withEndpoint(api, args));
        ASSERT_EQ(r.status, 0) << r.err;
        auto doc = json::parse(r.out);
        ASSERT_TRUE(doc);
        EXPECT_EQ((*doc)["pending"], 1) << draft;
        if (draft)
            EXPECT_EQ((*doc)["routes"][0]["state"], "deleted");
        else
            EXPECT_EQ((*doc)["routes"][0]["hasDraft"], true);
    }
}

// Each text is escaped before printing. The escaped path "/a\n/b\tc" is 10 characters wide, and
// the padding that follows is sized from those 10, not from the raw 8.
TEST(RouteList, ServerTextInARowCannotForgeARow) {
    // Every text of a row is a field: tab, line feed and carriage return show as escapes,
    // and the columns are padded by what is shown.
    FakePlatform api;
    api.on("RouteList",
           tables({R"({"path":"/a\n/b\tc","methods":["GET\r"],"membersOnly":true,"loginPath":"/l\n","sitemapQuery":"q\t1",)"
                   R"("flows":[{"handle":"h\nx","methods":["G\tT"],"headerName":"X\n","headerValue":"v\r"}]})"},
                  {}));
    auto r = runZarnik(withEndpoint(api, {"route", "list"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Member-only and sitemap notes follow the methods in that order, each separated by two
    // spaces.
    EXPECT_EQ(r.out, "routes: 1 (0 pending draft change(s))\n\n"
                     "/a\\n/b\\tc                    [GET\\r]  members-only→/l\\n  sitemap=q\\t1\n"
                     "  → h\\nx                     [G\\tT]  header X\\n=v\\r\n");
}

// Each failure exits with status 1, prints nothing on stdout and writes exactly one ✗ line to
// stderr.
TEST(RouteList, FailuresOfTheFetch) {
    struct Case {
        const char* name;
        Reply reply;
        std::string err;
    };
    // Decode errors name the table, the row index and the member path, for example
    // live[1].flows[0].handle, so one bad row is easy to find in a long table.
    const Case cases[] = {
        {"http status", Reply{.status = 502, .body = R"({"error":"bad gateway"})"}, "✗ HTTP 502: bad gateway\n"},
        {"graphql error", Reply{.body = R"({"errors":[{"message":"forbidden"}]})"}, "✗ GraphQL error: forbidden\n"},
        {"no data", Reply{.body = R"({"data":null})"}, "✗ decode: the reply carried no data\n"},
        {"wrong kind deep inside",
         Reply{.body = R"({"data":{"live":[{"path":"/"},{"path":"/x","flows":[{"handle":3}]}],"draft":[]}})"},
         "✗ decode: live[1].flows[0].handle: cannot decode number 3 as string\n"},
        {"fractional cache lifetime",
         Reply{.body = R"({"data":{"live":[],"draft":[{"path":"/","cache":{"defaultTtl":2.5}}]}})"},
         "✗ decode: draft[0].cache.defaultTtl: cannot decode number 2.5 as integer\n"},
        {"table not a list", Reply{.body = R"({"data":{"live":{},"draft":[]}})"},
         "✗ decode: live: cannot decode object as array\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("RouteList", c.reply);
        auto r = runZarnik(withEndpoint(api, {"route", "list"}));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

// Each refusal exits with status 2 before any request is made; runCommandCases checks the outcome
// of each case.
TEST(RouteList, RefusalsSendNothing) {
    // With only the URL appended, the missing key is reported and the error names the
    // VELMORA_APIKEY fallback.
    const CommandCase cases[] = {
        {.args = {"route", "list", "extra"}, .status = 2, .err = "zarnik route list takes no positional arguments\n"},
        // Positionals are refused before the flags are parsed.
        {.args = {"route", "list", "extra", "--bogus"}, .status = 2,
         .err = "zarnik route list takes no positional arguments\n"},
        {.args = {"route", "list", "--json"}, .status = 2,
         .err = "zarnik route list: --key is required (or export VELMORA_APIKEY)\n", .appended = Appended::Url},
        {.args = {"route", "list", "--bogus"}, .status = 2,
         .errStart = "flag provided but not defined: -bogus\nUsage of route list:\n"},
    };
    runCommandCases(cases);
}

// Here both the endpoint and the key come from the environment, so the header carries the value of
// VELMORA_APIKEY.
TEST(RouteList, KeyFromTheEnvironment) {
    FakePlatform api;
    api.on("RouteList", tables({}, {}));
    zarnik::testing::RunOptions opts;
    opts.env = {{"VELMORA_URL", api.url()}, {"VELMORA_APIKEY", "vmr_env"}};
    auto r = runZarnik({"route", "list"}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].header("X-API-Key"), "vmr_env");
}

// The bare group word prints usage and exits with status 2, with nothing on stdout.
TEST(RouteGroup, DispatchAndUnknownWords) {
    auto r = runZarnik({"route"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "usage: zarnik route <list|save|publish|delete> …\n");

    // An unknown word lists the valid subcommands; "show" also gets a hint pointing to route list.
    r = runZarnik({"route", "show", "/x"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "zarnik: unknown route subcommand \"show\"\n"
              "valid route subcommands: list | save | publish | delete\n"
              "to read the route table use: zarnik route list\n"
              "\n");

    // Subcommand words match case-sensitively: "List" is refused, and it gets no hint line.
    r = runZarnik({"route", "List"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "zarnik: unknown route subcommand \"List\"\n"
              "valid route subcommands: list | save | publish | delete\n"
              "\n");
}

// ---- the row model ----

RouteView row(std::string_view text) {
    // Parses and decodes one row; a failure is recorded but a default RouteView is returned, so
    // the calling test keeps running and shows every mismatch.
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    auto r = parseRouteView(*v);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : RouteView{};
}

// Keys match without regard to case and unknown keys are skipped, even ones holding out-of-range
// numbers. Null reads as absent, and a missing list stays unset rather than empty. hasDraft and
// state sent by the platform are discarded.
TEST(RouteView, DecodingMatchesKeysWithoutCaseAndKeepsZeroValues) {
    RouteView r = row(R"({"PATH":"/p","Methods":["GET"],"CACHE":{"DefaultTTL":60},"membersonly":true,)"
                      R"("Flows":[{"HANDLE":"h","headername":"X","n":1e400}],"loginPath":null,"unknown":{"a":1e400},)"
                      R"("deleted":null,"hasDraft":true,"state":"changed"})");
    EXPECT_EQ(r.path, "/p");
    ASSERT_TRUE(r.methods);
    EXPECT_EQ(*r.methods, std::vector<std::string>{"GET"});
    EXPECT_EQ(r.cache.defaultTtl, 60);
    EXPECT_TRUE(r.membersOnly);
    ASSERT_TRUE(r.flows);
    ASSERT_EQ(r.flows->size(), 1u);
    EXPECT_EQ((*r.flows)[0].handle, "h");
    EXPECT_EQ((*r.flows)[0].headerName, "X");
    EXPECT_FALSE((*r.flows)[0].methods);
    EXPECT_EQ(r.loginPath, "");
    EXPECT_FALSE(r.deleted);
    // The client's own members are never taken from the platform.
    EXPECT_FALSE(r.hasDraft);
    EXPECT_EQ(r.state, "");

    // A null document decodes to an empty row with unset methods and flows, not to an error.
    RouteView empty = row("null");
    EXPECT_EQ(empty.path, "");
    EXPECT_FALSE(empty.methods);
    EXPECT_FALSE(empty.flows);
}

// Each refusal reports the member path, built from names and [index] steps, and the kind that did
// not fit. An integer field takes only numbers written as integers that fit: 1e3 and 1.0 are
// refused even though they hold whole values.
TEST(RouteView, DecodingRefusesWrongKinds) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("x")", "cannot decode string as object"},
        {R"({"path":1})", "path: cannot decode number 1 as string"},
        {R"({"methods":"GET"})", "methods: cannot decode string as array"},
        {R"({"methods":["GET",2]})", "methods[1]: cannot decode number 2 as string"},
        {R"({"cache":{"defaultTtl":"60"}})", "cache.defaultTtl: cannot decode string as integer"},
        // A refused number is quoted as it is written.
        {R"({"cache":{"defaultTtl":1e3}})", "cache.defaultTtl: cannot decode number 1e3 as integer"},
        {R"({"cache":{"defaultTtl":1.0}})", "cache.defaultTtl: cannot decode number 1.0 as integer"},
        {R"({"cache":{"defaultTtl":2.5E+1}})", "cache.defaultTtl: cannot decode number 2.5E+1 as integer"},
        {R"({"cache":{"defaultTtl":0.5}})", "cache.defaultTtl: cannot decode number 0.5 as integer"},
        {R"({"cache":{"defaultTtl":1e400}})", "cache.defaultTtl: cannot decode number 1e400 as integer"},
        {R"({"cache":{"defaultTtl":123456789012345678901234567890}})",
         "cache.defaultTtl: cannot decode number 123456789012345678901234567890 as integer"},
        {R"({"path":-1E-400})", "path: cannot decode number -1E-400 as string"},
        {R"({"cache":true})", "cache: cannot decode boolean as object"},
        {R"({"membersOnly":"yes"})", "membersOnly: cannot decode string as boolean"},
        {R"({"flows":[null,{"methods":[true]}]})", "flows[1].methods[0]: cannot decode boolean as string"},
    };
    for (const auto& [text, msg] : cases) {
        auto v = json::parse(text);
        ASSERT_TRUE(v) << text;
        auto r = parseRouteView(*v);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message, msg) << text;
    }
}

// Equality ignores updatedAt, deleted, hasDraft and state. Every other member counts, including
// order, letter case, and null versus an empty list.
TEST(RouteView, EqualityIgnoresOnlyTheBookkeepingMembers) {
    const std::string base =
        R"({"path":"/p","methods":["GET","POST"],"sitemapQuery":"q","cache":{"defaultTtl":5},)"
        R"("flows":[{"handle":"a","methods":["GET"],"headerName":"H","headerValue":"v"},{"handle":"b"}],)"
        R"("membersOnly":true,"loginPath":"/l","memberCookie":"c","updatedAt":"2024-01-01T00:00:00Z"})";
    const RouteView a = row(base);
    RouteView bookkeeping = a;
    bookkeeping.updatedAt = "2025-01-01T00:00:00Z";
    bookkeeping.deleted = true;
    bookkeeping.hasDraft = true;
    bookkeeping.state = "changed";
    // A copy that changes only the bookkeeping members still compares equal.
    EXPECT_TRUE(routesEqualView(a, bookkeeping));

    struct Case {
        const char* what;
        void (*change)(RouteView&);
    };
    const Case differ[] = {
        {"path", [](RouteView& r) { r.path = "/P"; }},
        {"methods order", [](RouteView& r) { r.methods = std::vector<std::string>{"POST", "GET"}; }},
        {"methods case", [](RouteView& r) { r.methods = std::vector<std::string>{"get", "POST"}; }},
        {"methods null", [](RouteView& r) { r.methods.reset(); }},
        {"sitemap query", [](RouteView& r) { r.sitemapQuery = ""; }},
        {"cache", [](RouteView& r) { r.cache.defaultTtl = 6; }},
        {"binding order", [](RouteView& r) { std::swap((*r.flows)[0], (*r.flows)[1]); }},
        {"binding header value", [](RouteView& r) { (*r.flows)[0].headerValue = "w"; }},
        {"binding methods null vs []", [](RouteView& r) { (*r.flows)[1].methods = std::vector<std::string>{}; }},
        {"flows null vs []", [](RouteView& r) { r.flows = std::vector<RouteFlowBindingView>{}; }},
        {"members only", [](RouteView& r) { r.membersOnly = false; }},
        {"login path", [](RouteView& r) { r.loginPath = "/m"; }},
        {"member cookie", [](RouteView& r) { r.memberCookie = ""; }},
    };
    // Each change is checked in both argument orders, so the comparison must be symmetric.
    for (const Case& c : differ) {
        RouteView b = a;
        c.change(b);
        EXPECT_FALSE(routesEqualView(a, b)) << c.what;
        EXPECT_FALSE(routesEqualView(b, a)) << c.what;
    }

    EXPECT_FALSE(routesEqualView(row(R"({"path":"/","methods":null})"), row(R"({"path":"/","methods":[]})")));
    // A missing member and an explicit null decode alike, so these two rows compare equal.
    EXPECT_TRUE(routesEqualView(row(R"({"path":"/"})"), row(R"({"path":"/","methods":null,"cache":null})")));
}

// A packed row decodes to the record it was made from, and two packed rows compare equal
// exactly when routesEqualView says so: rows that differ in one member each, in the
// bookkeeping members only, and rows at the edges of the packing (zero values, lifetimes
// at both ends of their range, a text longer than a one-byte length).
TEST(PackedRouteTable, RowsComeBackWholeAndCompareAsRecordsDo) {
    // Shared members; each text below varies one member from this base or sits at an edge of the
    // packing.
    const std::string base =
        R"("methods":["GET","POST"],"sitemapQuery":"q","cache":{"defaultTtl":5},)"
        R"("flows":[{"handle":"a","methods":["GET"],"headerName":"H","headerValue":"v"},{"handle":"b"}],)"
        R"("membersOnly":true,"loginPath":"/l","memberCookie":"c")";
    // Texts 1 and 3 differ only in bookkeeping, as do "deleted", "updatedAt" and the bare "/p"
    // row, so their compared keys must match. Lifetimes cover both ends of the 64-bit range, and
    // the last text is longer than 255 bytes.
    const std::vector<std::string> texts = {
        "{\"path\":\"/p\"," + base + "}",
        "{\"path\":\"/P\"," + base + "}",
        "{\"path\":\"/p\"," + base + R"(,"updatedAt":"2024-01-01T00:00:00Z","deleted":true})",
        R"({"path":"/p","methods":["GET","POST"]})",
        R"({"path":"/p","methods":["POST","GET"]})",
        R"({"path":"/p","methods":[]})",
        R"({"path":"/p","sitemapQuery":"q"})",
        R"({"path":"/p","cache":{"defaultTtl":-1}})",
        R"({"path":"/p","cache":{"defaultTtl":1}})",
        R"({"path":"/p","cache":{"defaultTtl":9223372036854775807}})",
        R"({"path":"/p","cache":{"defaultTtl":-9223372036854775808}})",
        R"({"path":"/p","flows":[]})",
        R"({"path":"/p","flows":[null]})",
        R"({"path":"/p","flows":[{"handle":"a"}]})",
        R"({"path":"/p","flows":[{"handle":"a","methods":[]}]})",
        R"({"path":"/p","flows":[{"handle":"a","headerName":"H"}]})",
        R"({"path":"/p","flows":[{"handle":"a","headerValue":"H"}]})",
        R"({"path":"/p","membersOnly":true})",
        R"({"path":"/p","loginPath":"/l"})",
        R"({"path":"/p","memberCookie":"/l"})",
        R"({"path":"/p","updatedAt":"t"})",
        R"({"path":"/p","deleted":true})",
        R"({"path":"/p"})",
        "null",
        R"({"path":"/é\u2028\u0000"})",
        "{\"path\":\"/" + std::string(300, 'x') + "\",\"methods\":[\"" + std::string(200, 'M') + "\"]}",
    };
    // The decoded rows are kept beside the packed table, so each packed row can be checked against
    // the record it came from.
    std::vector<RouteView> rows;
    PackedRouteTable table;
    for (const std::string& t : texts) {
        rows.push_back(row(t));
        table.add(rows.back());
    }
    ASSERT_EQ(table.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        // Round trips are compared through the JSON encoding, which covers every member,
        // bookkeeping included.
        EXPECT_EQ(routeViewJSON(table.at(i)), routeViewJSON(rows[i]));
        EXPECT_EQ(table.path(i), rows[i].path);
        EXPECT_EQ(table.deleted(i), rows[i].deleted);
        for (std::size_t j = 0; j < rows.size(); ++j)
            EXPECT_EQ(table.compared(i) == table.compared(j), routesEqualView(rows[i], rows[j])) << texts[j];
    }
}

// The states and the pending count of the draft view, as route list --draft and site
// status read them.
struct DraftView {
    // Draft state of each listed row, in listing order.
    std::vector<std::string> states;
    // Number of rows whose state is not "unchanged".
    int pending = 0;
};

// Packs both tables and asks routeListing for the draft view; the tables are moved into the call,
// and only each row's state and the pending count are read back.
DraftView draftView(const std::vector<RouteView>& live, const std::vector<RouteView>& draft) {
    PackedRouteTables tables;
    for (const RouteView& r : live) tables.live.add(r);
    for (const RouteView& r : draft) tables.draft.add(r);
    const RouteListing listing = routeListing(std::move(tables), true);
    DraftView v{.pending = listing.pending};
    for (const RouteView& r : listing.rows) v.states.push_back(r.state);
    return v;
}

TEST(RouteView, DraftStatesAndPendingCount) {
    const std::vector<RouteView> live = {row(kHome), row(kBlog), row(kOld)};
    const std::vector<RouteView> draft = {row(kHomeDraft), row(kBlogDraft), row(kOldTombstone), row(kNew),
                                          row(kGoneTombstone)};
    const DraftView all = draftView(live, draft);
    // Home differs only in updatedAt and is unchanged, blog's bindings are reordered, and both
    // tombstones read as deleted.
    EXPECT_EQ(all.states, (std::vector<std::string>{"unchanged", "changed", "deleted", "new", "deleted"}));
    // Every state but "unchanged" waits for a publish.
    EXPECT_EQ(all.pending, 4);
    // An empty draft table gives no states to count, so pending is 0.
    EXPECT_EQ(draftView(live, {}).pending, 0);
    // A drafted deletion is pending even when every other member equals the live row.
    RouteView tombstone = row(kHome);
    tombstone.deleted = true;
    ASSERT_TRUE(routesEqualView(row(kHome), tombstone));
    const DraftView deleted = draftView({row(kHome)}, {tombstone});
    EXPECT_EQ(deleted.states, std::vector<std::string>{"deleted"});
    EXPECT_EQ(deleted.pending, 1);
    // An identical draft row gives "unchanged" and no pending change.
    EXPECT_EQ(draftView({row(kHome)}, {row(kHome)}).pending, 0);
}

// Only the route-level methods decide: a GET on a binding does not count. The method name matches
// without regard to case, and null or [] gives false.
TEST(RouteView, ServesGet) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"methods":["POST","get"]})", true},
        {R"({"methods":["GET"]})", true},
        {R"({"methods":["POST"]})", false},
        {R"({"methods":[]})", false},
        {R"({"methods":null,"flows":[{"methods":["GET"]}]})", false},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(routeServesGet(row(text)), want) << text;
}

// Projection drops updatedAt and deleted, and it drops zero or empty values, including a binding's
// empty methods list. Path is always written, even when empty. Keys come out in a fixed order:
// path, methods, cache, sitemapQuery, flows, then the member settings.
TEST(RouteInput, ProjectionKeepsOnlyWhatIsSet) {
    const RouteView full = row(
        R"({"path":"/p","methods":["GET"],"sitemapQuery":"q","cache":{"defaultTtl":5},)"
        R"("flows":[{"handle":"a","methods":["GET"],"headerName":"H","headerValue":"v"},{"handle":"b","methods":[]}],)"
        R"("membersOnly":true,"loginPath":"/l","memberCookie":"c","updatedAt":"2024-01-01T00:00:00Z","deleted":true})");
    EXPECT_EQ(json::encode(siteRouteInputJSON(projectRouteInput(full))),
              R"({"path":"/p","methods":["GET"],"cache":{"defaultTtl":5},"sitemapQuery":"q",)"
              R"("flows":[{"handle":"a","methods":["GET"],"headerName":"H","headerValue":"v"},{"handle":"b"}],)"
              R"("membersOnly":true,"loginPath":"/l","memberCookie":"c"})");

    const RouteView bare = row(R"({"path":"/x","methods":[],"cache":{"defaultTtl":0},"flows":[],"membersOnly":false})");
    EXPECT_EQ(json::encode(siteRouteInputJSON(projectRouteInput(bare))), R"({"path":"/x"})");
    EXPECT_EQ(json::encode(siteRouteInputJSON(projectRouteInput(row("{}")))), R"({"path":""})");
}

TEST(RouteDocuments, ListQueryDeclaresBothTables) {
    // Parses the query text itself, so a typo in the query fails here as well as in the request
    // checks of the table tests.
    auto doc = lang::graphql::parse(kRouteListQuery);
    ASSERT_TRUE(doc) << doc.error().message;
    ASSERT_EQ(doc->operations.size(), 1u);
    EXPECT_EQ(doc->operations[0].name, "RouteList");
    EXPECT_TRUE(doc->operations[0].variables.empty());
    const std::string text(kRouteListQuery);
    // Checks the aliases that tables() and the live and draft decode paths depend on.
    EXPECT_NE(text.find("live: siteRoutes(draft: false)"), std::string::npos);
    EXPECT_NE(text.find("draft: siteRoutes(draft: true)"), std::string::npos);
}

}  // namespace
}  // namespace zarnik::cli::site
