/*
 * Exercises the route write commands (save, publish and delete) end to end against a fake platform
 * that records every GraphQL request and answers it with scripted replies. Each test runs the
 * command through runZarnik with endpoint flags and optional stdin, then checks the exit status,
 * the stdout and stderr text, the order of the operations sent, the request variables or raw body,
 * and the pauses the harness recorded between retries. Replies registered for one operation are
 * served in turn, and the last one keeps answering further calls. A few tests call
 * publishRouteWithRetry, isRouteNotInDraft and printPublishHint directly. The last test parses
 * each mutation document that was sent to check the variables it declares.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/http.h"
#include "base/json_reader.h"
#include "base/json_value.h"
#include "cli/platform.h"
#include "cli/site/route_publish.h"
#include "cli/site/route_views.h"
#include "lang/graphql/graphql.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using namespace std::chrono_literals;
using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::FakePlatform;
using zarnik::testing::operations;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::runCommandCases;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::TestContext;
using zarnik::testing::withEndpoint;
using zarnik::testing::withStdin;
namespace json = base::json;

// Builds the expected value for comparisons with recorded variables. A parse failure is reported
// with the offending text and yields a default Value, so the comparison that follows fails instead
// of dereferencing an empty result.
json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

// The replies of the four writes, each carrying its result.
const char kSaved[] = R"({"data":{"saveSiteRoute":{"status":"ok"}}})";
const char kSavedAll[] = R"({"data":{"saveSiteRoutes":{"status":"ok"}}})";
const char kPublished[] = R"({"data":{"publishSiteRoute":{"status":"ok"}}})";
const char kDeleted[] = R"({"data":{"deleteSiteRoute":{"status":"ok"}}})";
// A GraphQL error whose extensions code marks a path with no draft row. kNotInDraftText is how the
// client renders it (message, then " — code: " and the code), and kHint is the extra stderr block
// printed only for that code.
const char kNotInDraft[] =
    R"({"errors":[{"message":"no draft row","extensions":{"code":"SITE_ROUTE_NOT_IN_DRAFT"}}]})";
const char kNotInDraftText[] = "GraphQL error: no draft row — code: SITE_ROUTE_NOT_IN_DRAFT";
const char kHint[] =
    "  (no draft changes visible for this path — publish only takes drafted saves/deletions live)\n"
    "  next: `zarnik route list --draft` to see the pending table, then `zarnik site publish` to promote every "
    "draft\n"
    "  shortcut: `zarnik route publish <path> --fallback-site-publish` runs the full publish on this error\n";
// The trailer printed after every save or delete run without --publish.
const char kDraftedOnly[] = "drafted only — publish with: zarnik route publish <path>\n";

// ---- route save ----

// The user's value reaches the server as written: key order, the spelling of numbers and
// digits beyond 64 bits are kept; only insignificant white space goes.
TEST(RouteSave, TheUsersValueReachesTheServerByteForByte) {
    // payload goes on stdin, operation and reply script the fake, and member is a fragment that
    // must appear verbatim in the raw request body.
    struct Case {
        std::string payload, operation, reply, member;
    };
    const Case cases[] = {
        {"{ \"path\": \"/a\",\n  \"z\": 1.50, \"n\": [1e3, -0, 123456789012345678901234567890], \"a\": \"\\u00e9 x\" }\n",
         "SaveSiteRoute", kSaved,
         R"("route":{"path":"/a","z":1.50,"n":[1e3,-0,123456789012345678901234567890],"a":"\u00e9 x"})"},
        {" [ {\"path\": \"/b\", \"cache\": {\"defaultTtl\": 6e1}}, {\"path\":\"/c\",\"b\":1,\"a\":2} ] ",
         "SaveSiteRoutes", kSavedAll, R"("routes":[{"path":"/b","cache":{"defaultTtl":6e1}},{"path":"/c","b":1,"a":2}])"},
        // Numbers beyond a double are no reason to refuse the value: it goes as written.
        {R"({"path":"/d","x":1e400,"cache":{"d":-1E400},"s":1e-400,"n":12345678901234567890.123})", "SaveSiteRoute",
         kSaved, R"("route":{"path":"/d","x":1e400,"cache":{"d":-1E400},"s":1e-400,"n":12345678901234567890.123})"},
        {R"([{"path":"/e","x":1e400},{"path":"/f","n":[123456789012345678901234567890]}])", "SaveSiteRoutes",
         kSavedAll, R"("routes":[{"path":"/e","x":1e400},{"path":"/f","n":[123456789012345678901234567890]}])"},
    };
    // Each case gets a fresh fake, so requests()[0] is always that case's only request.
    for (const Case& c : cases) {
        FakePlatform api;
        api.on(c.operation, c.reply);
        auto r = runZarnik(withEndpoint(api, {"route", "save", "-"}), withStdin(c.payload));
        EXPECT_EQ(r.status, 0) << r.err;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        // The search runs on the raw body rather than on parsed variables, because parsing would
        // normalise exactly what is under test: "1.50" must not come out as 1.5, and the 30-digit
        // integer must not be rounded.
        EXPECT_NE(reqs[0].body.find(c.member), std::string::npos) << reqs[0].body;
    }
}

TEST(RouteSave, ObjectFromStdinTravelsAsRead) {
    FakePlatform api;
    api.on("SaveSiteRoute", kSaved);
    // The leading spaces are not part of the sent value, and the unknown member "Extra" passes
    // through untouched along with its nested key order.
    const std::string payload =
        R"(  {"path":"/a","methods":["GET"],"flows":[{"handle":"h"}],"Extra":{"z":1,"a":[2.5,null]}})";
    auto r = runZarnik(withEndpoint(api, {"route", "save", "-"}), withStdin(payload));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string("✓ drafted route /a\n") + kDraftedOnly);
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].operationName, "SaveSiteRoute");
    // With no --original, originalPath repeats the object's own path, and draft is always true for
    // a plain save.
    EXPECT_EQ(reqs[0].variables, parsed(R"({"draft":true,"originalPath":"/a",)"
                                        R"("route":{"path":"/a","methods":["GET"],"flows":[{"handle":"h"}],)"
                                        R"("Extra":{"z":1,"a":[2.5,null]}}})"));
}

// Without --original the route keeps its path: originalPath carries the path member as
// written, so that the server reads the same text in both, whatever this program's reader
// made of an escape (a lone surrogate, read here as U+FFFD).
TEST(RouteSave, OriginalPathIsThePathAsWritten) {
    struct Case {
        std::string payload;
        std::string original;  // the originalPath member as the body carries it
    };
    // A capitalised "Path" member still supplies originalPath. A missing path or a null path sends
    // an empty originalPath rather than leaving the member out.
    const Case cases[] = {
        {R"({"path":"/a\ud800"})", R"("originalPath":"/a\ud800")"},
        {R"({"path":"/caf\u00e9\/x"})", R"("originalPath":"/caf\u00e9\/x")"},
        {R"({"Path":"/b"})", R"("originalPath":"/b")"},
        {R"({"methods":["GET"]})", R"("originalPath":"")"},
        {R"({"path":null})", R"("originalPath":"")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        FakePlatform api;
        api.on("SaveSiteRoute", kSaved);
        auto r = runZarnik(withEndpoint(api, {"route", "save", "-"}), withStdin(c.payload));
        EXPECT_EQ(r.status, 0) << r.err;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_NE(reqs[0].body.find(c.original), std::string::npos) << reqs[0].body;
        // These payloads carry no insignificant white space, so the route member must equal the
        // payload text exactly.
        EXPECT_NE(reqs[0].body.find(R"("route":)" + c.payload), std::string::npos) << reqs[0].body;
    }
}

TEST(RouteSave, RenameSendsTheOriginalPath) {
    FakePlatform api;
    api.on("SaveSiteRoute", kSaved);
    TempDir dir;
    const std::string file = dir.write("route.json", R"({"path":"/new-name"})");
    // Flags may follow the payload argument.
    auto r = runZarnik(withEndpoint(api, {"route", "save", file, "--original", "/old-name"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("✓ drafted route /new-name\n") + kDraftedOnly);
    ASSERT_EQ(api.requests().size(), 1u);
    // The rename shows up only in the variables: originalPath names the old row, and route carries
    // the new path.
    EXPECT_EQ(api.requests()[0].variables,
              parsed(R"({"draft":true,"originalPath":"/old-name","route":{"path":"/new-name"}})"));

    // An empty --original falls back to the object's own path.
    auto again = runZarnik(withEndpoint(api, {"route", "save", file, "--original="}));
    EXPECT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(api.requests().size(), 2u);
    // The same fake records both runs, so the second run's request sits at index 1.
    EXPECT_EQ(api.requests()[1].variables["originalPath"], "/new-name");
}

TEST(RouteSave, ArrayIsOneRequestAndCountsEveryElement) {
    FakePlatform api;
    api.on("SaveSiteRoutes", kSavedAll);
    TempDir dir;
    // The leading newline and tab do not stop the payload from being read as an array. Elements
    // with no path or a numeric path are still accepted, so each element is counted without any
    // per-element path check.
    const std::string payload = "\n\t [{\"path\":\"/a\"}, {\"methods\":[\"GET\"]}, {\"path\":5}]";
    const std::string file = dir.write("routes.json", payload);
    auto r = runZarnik(withEndpoint(api, {"route", "save", file, "--original", "/ignored"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The 3 comes from the array length, so every element is reported, whatever its path.
    EXPECT_EQ(r.out, std::string("✓ drafted 3 route(s)\n") + kDraftedOnly);
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].operationName, "SaveSiteRoutes");
    // --original has no place in the batch mutation.
    EXPECT_EQ(reqs[0].variables, parsed(R"({"draft":true,"routes":[{"path":"/a"},{"methods":["GET"]},{"path":5}]})"));
}

TEST(RouteSave, PublishStopsAtTheFirstPathThatFailsTwice) {
    FakePlatform api;
    api.on("SaveSiteRoutes", kSavedAll);
    // The handler answers by path, so /b fails on every attempt while /a and /c would succeed.
    api.on("PublishSiteRoute", [](const RecordedRequest& req) {
        if (req.variables["path"] == "/b") return Reply{.body = kNotInDraft};
        return Reply{.body = kPublished};
    });
    // --publish before the payload leaves the payload positional.
    auto r = runZarnik(withEndpoint(api, {"route", "save", "--publish", "-"}),
                       withStdin(R"([{"path":"/a"},{"path":"/b"},{"path":"/c"}])"));
    // The run goes: batch save, publish /a (succeeds), publish /b (fails), a 1500 ms pause,
    // publish /b again (fails), then exit 1. /c is never attempted, which gives four operations in
    // all.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "✓ drafted 3 route(s)\n✓ published /a\n");
    // When publishing from save, each failure is prefixed with its path, and the hint follows
    // because the final error carries the missing-draft code.
    EXPECT_EQ(r.err, std::string("✗ publish /b: ") + kNotInDraftText + "\n" + kHint);
    EXPECT_EQ(operations(api),
              (std::vector<std::string>{"SaveSiteRoutes", "PublishSiteRoute", "PublishSiteRoute", "PublishSiteRoute"}));
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[1].variables, parsed(R"({"path":"/a"})"));
    EXPECT_EQ(reqs[2].variables, parsed(R"({"path":"/b"})"));
    // The retry resends the identical body.
    EXPECT_EQ(reqs[3].body, reqs[2].body);
    // Only one pause is recorded, because /a succeeded on its first attempt.
    EXPECT_EQ(r.sleeps, (std::vector<std::chrono::milliseconds>{1500ms}));
}

TEST(RouteSave, PublishOfAnObjectAfterOneRetry) {
    FakePlatform api;
    api.on("SaveSiteRoute", kSaved);
    // An HTTP 503 is retried like a GraphQL error, and the second registered reply answers the
    // retry.
    api.on("PublishSiteRoute", Reply{.status = 503, .body = "busy"});
    api.on("PublishSiteRoute", kPublished);
    auto r = runZarnik(withEndpoint(api, {"route", "save", "-", "--publish"}), withStdin(R"({"path":"/a"})"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // After save the publish line reads "published /a", without the word "route" that the publish
    // command prints.
    EXPECT_EQ(r.out, "✓ drafted route /a\n✓ published /a\n");
    EXPECT_EQ(operations(api), (std::vector<std::string>{"SaveSiteRoute", "PublishSiteRoute", "PublishSiteRoute"}));
    EXPECT_EQ(r.sleeps, (std::vector<std::chrono::milliseconds>{1500ms}));
}

TEST(RouteSave, BadPayloadsSendNothing) {
    TempDir dir;
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string stdinText;
        std::string err;
    };
    const std::string missing = dir.path() + "/missing.json";
    // An err ending in a newline must match stderr exactly. One without a newline is only a
    // prefix: the rest is the reader's own message, which is checked just for being non-empty and
    // newline-terminated.
    const Case cases[] = {
        {"not json", {"-"}, "{\"path\":", "✗ route object: "},
        {"empty", {"-"}, "", "✗ route object: "},
        {"a string", {"-"}, R"("x")", "✗ route object: cannot decode string as object\n"},
        {"wrong kind", {"-"}, R"({"path":["/a"]})", "✗ route object: path: cannot decode array as string\n"},
        {"fractional cache lifetime", {"-"}, R"({"path":"/a","cache":{"defaultTtl":2.5}})",
         "✗ route object: cache.defaultTtl: cannot decode number 2.5 as integer\n"},
        {"cache lifetime beyond a double", {"-"}, R"({"path":"/a","cache":{"defaultTtl":1e400}})",
         "✗ route object: cache.defaultTtl: cannot decode number 1e400 as integer\n"},
        {"broken array", {"-"}, "  [1,", "✗ route array: "},
        {"unreadable file", {missing}, "", "✗ open " + missing + ": No such file or directory\n"},
        {"a directory", {dir.path()}, "", "✗ read " + dir.path() + ": is a directory\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        std::vector<std::string> args = {"route", "save"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // stdin is supplied even for the file cases, where it goes unread.
        auto r = runZarnik(withEndpoint(api, args), withStdin(c.stdinText));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        if (c.err.ends_with("\n"))
            EXPECT_EQ(r.err, c.err) << c.name;
        else
            EXPECT_TRUE(r.err.starts_with(c.err) && r.err.ends_with("\n") && r.err.size() > c.err.size() + 1)
                << c.name << ": " << r.err;
        // Every bad payload must be refused locally, before any request.
        EXPECT_TRUE(api.requests().empty()) << c.name;
    }
}

TEST(RouteSave, ServerFailureStopsBeforeAnyPublish) {
    FakePlatform api;
    // The "error" member of the non-GraphQL body becomes the message "HTTP 500: store down". A
    // failed save ends the run, so --publish never fires.
    api.on("SaveSiteRoute", Reply{.status = 500, .body = R"({"error":"store down"})"});
    auto r = runZarnik(withEndpoint(api, {"route", "save", "-", "--publish"}), withStdin(R"({"path":"/a"})"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ HTTP 500: store down\n");
    EXPECT_EQ(operations(api), std::vector<std::string>{"SaveSiteRoute"});
}

// ---- route publish ----

TEST(RoutePublish, FirstAttemptSucceedsWithoutPause) {
    FakePlatform api;
    api.on("PublishSiteRoute", kPublished);
    // A path with a ":" parameter is passed through unchanged as the publish variable.
    auto r = runZarnik(withEndpoint(api, {"route", "publish", "/blog/:slug"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ published route /blog/:slug\n");
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(api.requests().size(), 1u);
    // Publish sends only the path, with no draft flag.
    EXPECT_EQ(api.requests()[0].variables, parsed(R"({"path":"/blog/:slug"})"));
    // Success on the first try must not sleep.
    EXPECT_TRUE(r.sleeps.empty());
}

TEST(RoutePublish, FailsOnceThenSucceeds) {
    FakePlatform api;
    api.on("PublishSiteRoute", kNotInDraft);
    api.on("PublishSiteRoute", kPublished);
    auto r = runZarnik(withEndpoint(api, {"route", "publish", "/a"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ published route /a\n");
    EXPECT_EQ(r.err, "");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The retry after a GraphQL error resends the exact same body.
    EXPECT_EQ(reqs[0].body, reqs[1].body);
    EXPECT_EQ(r.sleeps, (std::vector<std::chrono::milliseconds>{1500ms}));
}

// The first failure's text is dropped. Only the final attempt's error is printed, and the hint
// appears because that error carries the missing-draft code.
TEST(RoutePublish, FailsTwiceAndReportsOnlyTheSecondError) {
    FakePlatform api;
    api.on("PublishSiteRoute", Reply{.status = 502, .body = "first failure"});
    api.on("PublishSiteRoute", kNotInDraft);
    auto r = runZarnik(withEndpoint(api, {"route", "publish", "/a"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The publish command prints the error with no "publish:" prefix, unlike save and delete.
    EXPECT_EQ(r.err, std::string("✗ ") + kNotInDraftText + "\n" + kHint);
    EXPECT_EQ(api.requests().size(), 2u);
    EXPECT_EQ(r.sleeps, (std::vector<std::chrono::milliseconds>{1500ms}));
}

TEST(RoutePublish, OtherErrorsGetNoHint) {
    FakePlatform api;
    api.on("PublishSiteRoute", kNotInDraft);
    // The fallback and the hint are both decided on the final error alone. A missing draft on the
    // first attempt followed by "forbidden" on the retry therefore runs no site publish, even with
    // the flag.
    api.on("PublishSiteRoute", R"({"errors":[{"message":"forbidden"}]})");
    auto r = runZarnik(withEndpoint(api, {"route", "publish", "/a", "--fallback-site-publish"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ GraphQL error: forbidden\n");
    // No full publish for an error other than the missing draft.
    EXPECT_EQ(operations(api), (std::vector<std::string>{"PublishSiteRoute", "PublishSiteRoute"}));
}

TEST(RoutePublish, FallbackRunsTheFullSitePublish) {
    FakePlatform api;
    // This single reply answers both per-path attempts before the fallback runs.
    api.on("PublishSiteRoute", kNotInDraft);
    api.on("SitePublish", R"({"data":{"publishSite":{"templatesCopied":1,"staticsCopied":0,"routesPromoted":true,)"
                          R"("queriesPromoted":false,"sitemapUrls":4,"publishedAt":"","routesConflicts":[],)"
                          R"("queriesConflicts":null}}})");
    auto r = runZarnik(withEndpoint(api, {"route", "publish", "--fallback-site-publish", "/a"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "! per-path publish cannot see a draft for this path — running a full site publish "
              "(--fallback-site-publish)\n");
    // The summary maps reply fields to lines, for example templatesCopied 1 to "templates
    // promoted: 1", with booleans printed as words.
    EXPECT_EQ(r.out,
              "✓ site published\n"
              "  templates promoted: 1\n"
              "  statics promoted:   0\n"
              "  routes promoted:    true\n"
              "  queries promoted:   false\n"
              "  sitemap urls:       4\n");
    EXPECT_EQ(operations(api), (std::vector<std::string>{"PublishSiteRoute", "PublishSiteRoute", "SitePublish"}));
    ASSERT_EQ(api.requests().size(), 3u);
    // The full site publish mutation takes no variables.
    EXPECT_TRUE(api.requests()[2].variables.is_null());
}

TEST(RoutePublish, FallbackReportsAFailedSitePublish) {
    FakePlatform api;
    api.on("PublishSiteRoute", kNotInDraft);
    api.on("SitePublish", Reply{.status = 500, .body = "down"});
    auto r = runZarnik(withEndpoint(api, {"route", "publish", "/a", "--fallback-site-publish"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "! per-path publish cannot see a draft for this path — running a full site publish "
              "(--fallback-site-publish)\n"
              "✗ publish: HTTP 500: down\n");
}

TEST(PublishRouteWithRetry, Contract) {
    FakePlatform api;
    api.on("PublishSiteRoute", Reply{.status = 500, .body = "one"});
    api.on("PublishSiteRoute", Reply{.status = 500, .body = "two"});
    TestContext t;
    PlatformClient client(t.ctx(), Endpoint{api.url(), "k"}, 30);
    // The helper pauses once between its two attempts and returns the second error. It writes
    // nothing to stdout or stderr, so printing the outcome is left to the caller.
    Status st = publishRouteWithRetry(t.ctx(), client, "/p");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "HTTP 500: two");
    EXPECT_EQ(t.sleeps(), (std::vector<std::chrono::milliseconds>{1500ms}));
    EXPECT_EQ(api.requests().size(), 2u);
    EXPECT_EQ(t.out(), "");
    EXPECT_EQ(t.err(), "");
}

TEST(PublishHint, OnlyForTheMissingDraftCode) {
    // Only the uppercase code is recognised. The lowercase spelling in a message does not count,
    // and a successful Status is never a missing draft.
    EXPECT_TRUE(isRouteNotInDraft(Error("GraphQL error: x — code: SITE_ROUTE_NOT_IN_DRAFT")));
    EXPECT_FALSE(isRouteNotInDraft(Error("GraphQL error: site_route_not_in_draft")));
    EXPECT_FALSE(isRouteNotInDraft(Status{}));

    TestContext t;
    // Neither success nor an unrelated HTTP error prints anything.
    printPublishHint(t.ctx(), Status{});
    printPublishHint(t.ctx(), Status(std::unexpected(Error("HTTP 500: down"))));
    EXPECT_EQ(t.err(), "");
    // A message that is just the code is enough to print the full hint, and the hint goes only to
    // stderr.
    printPublishHint(t.ctx(), Status(std::unexpected(Error("SITE_ROUTE_NOT_IN_DRAFT"))));
    EXPECT_EQ(t.err(), kHint);
    EXPECT_EQ(t.out(), "");
}

// ---- route delete ----

TEST(RouteDelete, DraftsATombstone) {
    FakePlatform api;
    api.on("DeleteSiteRoute", kDeleted);
    auto r = runZarnik(withEndpoint(api, {"route", "delete", "/old"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("✓ drafted deletion of /old\n") + kDraftedOnly);
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].operationName, "DeleteSiteRoute");
    // Deletion is drafted as a tombstone: the request carries draft true and the path, just as a
    // save does.
    EXPECT_EQ(api.requests()[0].variables, parsed(R"({"draft":true,"path":"/old"})"));
}

TEST(RouteDelete, PublishTheDeletion) {
    FakePlatform api;
    api.on("DeleteSiteRoute", kDeleted);
    api.on("PublishSiteRoute", kPublished);
    auto r = runZarnik(withEndpoint(api, {"route", "delete", "--publish", "/old"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // With --publish the drafted line is followed by "deletion live" rather than the kDraftedOnly
    // trailer.
    EXPECT_EQ(r.out, "✓ drafted deletion of /old\n✓ deletion live\n");
    EXPECT_EQ(operations(api), (std::vector<std::string>{"DeleteSiteRoute", "PublishSiteRoute"}));
    ASSERT_EQ(api.requests().size(), 2u);
    EXPECT_EQ(api.requests()[1].variables, parsed(R"({"path":"/old"})"));

    // A second fake isolates the failing case. Its one publish reply answers both attempts, which
    // makes three requests: the delete plus two publishes.
    FakePlatform failing;
    failing.on("DeleteSiteRoute", kDeleted);
    failing.on("PublishSiteRoute", kNotInDraft);
    r = runZarnik(withEndpoint(failing, {"route", "delete", "/old", "--publish"}));
    EXPECT_EQ(r.status, 1);
    // The drafted line still reaches stdout, because the deletion itself succeeded before the
    // publish failed.
    EXPECT_EQ(r.out, "✓ drafted deletion of /old\n");
    EXPECT_EQ(r.err, std::string("✗ publish: ") + kNotInDraftText + "\n" + kHint);
    EXPECT_EQ(r.sleeps, (std::vector<std::chrono::milliseconds>{1500ms}));
    EXPECT_EQ(failing.requests().size(), 3u);
}

TEST(RouteDelete, FailedDeleteStops) {
    FakePlatform api;
    api.on("DeleteSiteRoute", R"({"errors":[{"message":"no such route"}]})");
    // A failed delete ends the run, and --publish is never acted on.
    auto r = runZarnik(withEndpoint(api, {"route", "delete", "/x", "--publish"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ GraphQL error: no such route\n");
    EXPECT_EQ(operations(api), std::vector<std::string>{"DeleteSiteRoute"});
}

// ---- refusals and documents ----

TEST(RouteWrites, ArgumentRefusalsSendNothing) {
    const std::string saveUsage =
        "usage: zarnik route save <route.json|-> [--original <path>] [--publish] --url … --key …\n"
        "       route.json = one SiteRouteInput object, or an ARRAY of them; \"-\" reads stdin\n";
    const std::string publishUsage = "usage: zarnik route publish <path> [--fallback-site-publish] --url … --key …\n";
    const std::string deleteUsage = "usage: zarnik route delete <path> [--publish] --url … --key …\n";
    // A route on stdin, for the runs that would read one.
    const auto refused = [](std::vector<std::string> args, std::string err, Appended appended = Appended::UrlAndKey) {
        return CommandCase{.args = std::move(args), .status = 2, .err = std::move(err),
                           .options = withStdin(R"({"path":"/a"})"), .appended = appended};
    };
    // Each usage line's text is checked once; FrameRules.EveryDeclaredLeaf checks it for every count.
    const auto usageStart = [](CommandCase c, std::string start) {
        c.errStart = std::move(start);
        return c;
    };
    // Both missing and surplus positionals are refused for each command, and a missing key is
    // refused even when the arguments are otherwise complete.
    const CommandCase cases[] = {
        refused({"route", "save"}, saveUsage),
        usageStart(refused({"route", "save", "a.json", "b.json"}, ""), "usage: zarnik route save "),
        refused({"route", "publish"}, publishUsage),
        usageStart(refused({"route", "publish", "/a", "/b"}, ""), "usage: zarnik route publish "),
        refused({"route", "delete"}, deleteUsage),
        usageStart(refused({"route", "delete", "/a", "/b", "--publish"}, ""), "usage: zarnik route delete "),
        refused({"route", "save", "-"}, "zarnik route save: --key is required (or export VELMORA_APIKEY)\n", Appended::Url),
        refused({"route", "publish", "/a"}, "zarnik route publish: --key is required (or export VELMORA_APIKEY)\n",
                Appended::Url),
        refused({"route", "delete", "/a"}, "zarnik route delete: --key is required (or export VELMORA_APIKEY)\n",
                Appended::Url),
    };
    runCommandCases(cases);

    // A flag error is reported by the parser before the positional count is looked at.
    FakePlatform api;
    // "soon" is not a valid --timeout, and the run also lacks the payload argument. The flag error
    // alone is reported, so no usage line appears.
    auto r = runZarnik({"route", "save", "--timeout", "soon", "--url", api.url(), "--key", "k"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("usage: zarnik route save"), std::string::npos) << r.err;
    EXPECT_TRUE(api.requests().empty());
}

TEST(RouteWrites, DocumentsParseAndDeclareTheirVariables) {
    FakePlatform api;
    api.on("SaveSiteRoute", kSaved);
    api.on("SaveSiteRoutes", kSavedAll);
    api.on("PublishSiteRoute", kPublished);
    api.on("DeleteSiteRoute", kDeleted);
    // "{}" selects the single-object mutation and "[]" the batch one. An empty array still sends
    // one request, which is what makes four requests in all.
    runZarnik(withEndpoint(api, {"route", "save", "-"}), withStdin("{}"));
    runZarnik(withEndpoint(api, {"route", "save", "-"}), withStdin("[]"));
    runZarnik(withEndpoint(api, {"route", "publish", "/a"}));
    runZarnik(withEndpoint(api, {"route", "delete", "/a"}));
    const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
        {"SaveSiteRoute", {"originalPath: String", "route: SiteRouteInput!", "draft: Boolean"}},
        {"SaveSiteRoutes", {"routes: [SiteRouteInput!]!", "draft: Boolean"}},
        {"PublishSiteRoute", {"path: String!"}},
        {"DeleteSiteRoute", {"path: String!", "draft: Boolean"}},
    };
    auto reqs = api.requests();
    // The requests arrive in the order of the runs above, which is the order of want.
    ASSERT_EQ(reqs.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Each body's query text must parse as exactly one named mutation.
        auto doc = lang::graphql::parse(reqs[i].json["query"].get<std::string>());
        ASSERT_TRUE(doc) << doc.error().message;
        ASSERT_EQ(doc->operations.size(), 1u);
        const auto& op = doc->operations[0];
        EXPECT_EQ(op.kind, lang::graphql::OperationKind::Mutation);
        EXPECT_EQ(op.name, want[i].first);
        std::vector<std::string> vars;
        // type.text() renders the declared type as written in the document, for example
        // "[SiteRouteInput!]!", so nullability is checked too.
        for (const auto& v : op.variables) vars.push_back(v.name + ": " + v.type.text());
        EXPECT_EQ(vars, want[i].second) << op.name;
    }
}

}  // namespace
}  // namespace zarnik::cli::site
