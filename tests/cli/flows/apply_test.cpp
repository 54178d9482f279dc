/*
 * Drives the apply command end to end against a fake platform: each test serves canned GraphQL
 * replies, runs the command on a written file or on stdin, then compares exit status, stdout,
 * stderr, recorded sleeps and the exact requests sent. A run drafts each flow entry in order
 * (handle lookup, flow save, its templates, its routes, its queries) and, with --publish, then
 * publishes flows, templates, queries and routes, routes last. serve plants at most one failure,
 * whose shared counter lets it fail a set number of times, and expectSent checks requests one by
 * one against Sent records built from the kDrafts and kPublishes tables. Status 2 marks usage and
 * input refusals that send nothing; status 1 marks an unreadable or unparsable input or a failure
 * met while talking to the platform. The last test checks routeToInput, the renaming of a parsed
 * route's snake_case names into camelCase request names.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_value.h"
#include "base/json_writer.h"
#include "cli/bundle.h"
#include "cli/flows/apply.h"
#include "cli/flows/flows_support.h"
#include "support/json_text.h"

namespace zarnik::cli::flowstest {
namespace {

using namespace std::chrono_literals;
using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;

// Mutation documents the run must send word for word, because expectSent compares each request's
// document against these. A change in whitespace or in an argument breaks every test that sends
// them. Template and route saves fix draft: true inside the document, while the query save passes
// draft as a variable.
const std::string kSaveTemplateDoc =
    "mutation ZarnikSaveTemplate($path: String!, $content: String!) {\n"
    "  saveSiteTemplate(path: $path, content: $content, draft: true) { status }\n}";
const std::string kSaveRouteDoc =
    "mutation ZarnikSaveRoute($originalPath: String, $route: SiteRouteInput!) {\n"
    "  saveSiteRoute(originalPath: $originalPath, route: $route, draft: true) { status }\n}";
const std::string kSaveQueryDoc =
    "mutation SaveSiteQuery($entry: SiteQueryInput!, $draft: Boolean) {\n"
    "  saveSiteQuery(entry: $entry, draft: $draft) { status }\n}";
// Publish documents take only the key of the drafted item: a query's name, or a template's or
// route's path.
const std::string kPublishQueryDoc =
    "mutation PublishSiteQuery($name: String!) {\n  publishSiteQuery(name: $name) { status }\n}";
const std::string kPublishTemplateDoc =
    "mutation PublishSiteTemplate($path: String!) {\n  publishSiteTemplate(path: $path) { status }\n}";
const std::string kPublishRouteDoc =
    "mutation PublishSiteRoute($path: String!) {\n  publishSiteRoute(path: $path) { status }\n}";

// The error line the run prints for the planted kBoom reply; each failure case expects it after
// its own label.
const std::string kBoomLine = "GraphQL error: boom \u2014 code: E1";
// An error reply carrying the code SITE_ROUTE_NOT_IN_DRAFT; after a failed route publish, this
// code is the one that adds kHint to stderr.
const std::string kNotInDraft =
    R"({"errors":[{"message":"no draft","extensions":{"code":"SITE_ROUTE_NOT_IN_DRAFT"}}]})";

// Three flows: the first with a template, a route and a query; the second with the same
// template path, a single "route" object, the first's query name again and a body-only
// query; the third without routes.
const std::string kBundle = R"({"format":"velmora-flows","flows":[
  {"handle":{"slug":"a"},"flow":{"nodes":[1]},
   "templates":[{"path":"t/page.liquid","content":"A"}],
   "routes":[{"path":"/a","members_only":true,"flows":[{"handle":"a","header_name":"X-A"}]}],
   "queries":[{"name":"hero","query":"{ a }","memberOnly":true}]},
  {"handle":{"slug":"b"},"flow":{"nodes":[2]},
   "templates":[{"path":"t/page.liquid","content":"B"}],
   "route":{"path":"/b","sitemap_query":"q"},
   "queries":[{"name":"hero","query":"{ again }"},{"NAME":"side","Body":"{ s }","extra":1}]},
  {"handle":{"slug":"c"},"flow":{"nodes":[3]}}
]})";

// One request as the test expects it: the operation, its document and its variables.
struct Sent {
    std::string operation;
    std::string document;
    // Variables as JSON text, handed to expectVariables for each request.
    std::string variables;
    // Text the request body holds exactly as written (member order included), when given.
    std::string verbatim = {};
};

// The twelve requests of a draft run over kBundle: per flow, a handle lookup and a flow save, then
// that flow's templates, routes and queries. Route members come out camelCase and sorted (flows,
// membersOnly, path). A query entry gets body "" and memberOnly false when the export omits them.
// The body-only entry side, written with NAME and Body, sends its body as the query text too. The
// second hero has no request because it is the duplicate the run skips. The flow itself goes as a
// JSON string.
const std::vector<Sent> kDrafts = {
    {"ZarnikFlowDoc", kLookupDoc, R"({"slug":"a"})"},
    {"ZarnikSaveFlowDoc", kSaveDoc, R"({"slug":"a","flow":"{\"nodes\":[1]}"})"},
    {"ZarnikSaveTemplate", kSaveTemplateDoc, R"({"path":"t/page.liquid","content":"A"})"},
    {"ZarnikSaveRoute", kSaveRouteDoc,
     R"({"originalPath":null,"route":{"flows":[{"handle":"a","headerName":"X-A"}],"membersOnly":true,"path":"/a"}})"},
    {"SaveSiteQuery", kSaveQueryDoc,
     R"({"entry":{"name":"hero","query":"{ a }","body":"","memberOnly":true},"draft":true})",
     R"("entry":{"name":"hero","query":"{ a }","body":"","memberOnly":true})"},
    {"ZarnikFlowDoc", kLookupDoc, R"({"slug":"b"})"},
    {"ZarnikSaveFlowDoc", kSaveDoc, R"({"slug":"b","flow":"{\"nodes\":[2]}"})"},
    {"ZarnikSaveTemplate", kSaveTemplateDoc, R"({"path":"t/page.liquid","content":"B"})"},
    {"ZarnikSaveRoute", kSaveRouteDoc, R"({"originalPath":null,"route":{"path":"/b","sitemapQuery":"q"}})"},
    {"SaveSiteQuery", kSaveQueryDoc,
     R"({"entry":{"name":"side","query":"{ s }","body":"{ s }","memberOnly":false},"draft":true})",
     R"("entry":{"name":"side","query":"{ s }","body":"{ s }","memberOnly":false})"},
    {"ZarnikFlowDoc", kLookupDoc, R"({"slug":"c"})"},
    {"ZarnikSaveFlowDoc", kSaveDoc, R"({"slug":"c","flow":"{\"nodes\":[3]}"})"},
};

// Publish phase of kBundle: flows a, b, c; then both template saves, so the shared path
// t/page.liquid is published twice; then the queries hero and side; then routes /a and /b last.
const std::vector<Sent> kPublishes = {
    {"ZarnikPublishFlowDoc", kPublishDoc, R"({"slug":"a"})"},
    {"ZarnikPublishFlowDoc", kPublishDoc, R"({"slug":"b"})"},
    {"ZarnikPublishFlowDoc", kPublishDoc, R"({"slug":"c"})"},
    {"PublishSiteTemplate", kPublishTemplateDoc, R"({"path":"t/page.liquid"})"},
    {"PublishSiteTemplate", kPublishTemplateDoc, R"({"path":"t/page.liquid"})"},
    {"PublishSiteQuery", kPublishQueryDoc, R"({"name":"hero"})"},
    {"PublishSiteQuery", kPublishQueryDoc, R"({"name":"side"})"},
    {"PublishSiteRoute", kPublishRouteDoc, R"({"path":"/a"})"},
    {"PublishSiteRoute", kPublishRouteDoc, R"({"path":"/b"})"},
};

// The summary counts what was sent. That gives 2 templates, because both t/page.liquid saves
// count, and 2 queries, because three were read and the second hero was skipped. Flow c, which has
// no routes, gets only a warning line and is still saved.
const std::string kDraftOut =
    "✓ flow saved (DRAFT): a\n"
    "✓ template saved (draft): t/page.liquid\n"
    "✓ route saved (draft): /a\n"
    "✓ query saved (draft): hero\n"
    "✓ flow saved (DRAFT): b\n"
    "✓ template saved (draft): t/page.liquid\n"
    "✓ route saved (draft): /b\n"
    "\u2022 query hero already imported in this run \u2014 duplicate skipped (first wins)\n"
    "✓ query saved (draft): side\n"
    "! flow c carries no routes \u2014 saved without route bindings (site-wide bundles may hold unbound flows)\n"
    "✓ flow saved (DRAFT): c\n"
    "saved 3 flows, 2 routes, 2 templates, 2 queries\n";

// Printed after the summary whenever the run has no --publish, even when --publish-queries has
// already published the queries.
const std::string kDraftsReady =
    "\ndrafts ready \u2014 add --publish to publish flows, templates, queries and routes now (routes last; makes "
    "the page reachable without a separate site publish)\n";

// Takes the place of kDraftsReady under --publish; its totals match the nine publish requests of
// kPublishes.
const std::string kPublishOut =
    "✓ flow published: a\n"
    "✓ flow published: b\n"
    "✓ flow published: c\n"
    "✓ template published: t/page.liquid\n"
    "✓ template published: t/page.liquid\n"
    "✓ query published: hero\n"
    "✓ query published: side\n"
    "✓ route published: /a\n"
    "✓ route published: /b\n"
    "\n✓ published 3 flows, 2 templates, 2 queries and 2 routes \u2014 the page is reachable now (no separate "
    "site publish needed)\n";

// Added to stderr only after a route publish still fails with SITE_ROUTE_NOT_IN_DRAFT on its
// retry; other error codes leave it out.
const std::string kHint =
    "  (no draft changes visible for this path \u2014 publish only takes drafted saves/deletions live)\n"
    "  next: `zarnik route list --draft` to see the pending table, then `zarnik site publish` to promote every "
    "draft\n"
    "  shortcut: `zarnik route publish <path> --fallback-site-publish` runs the full publish on this error\n";

// Takes the first list by value, so the shared tables stay untouched; concat(kDrafts, kPublishes)
// yields the 21 requests of a full --publish run.
std::vector<Sent> concat(std::vector<Sent> a, const std::vector<Sent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Returns a prefix of a request list, with n clamped to its size so that n past the end gives the
// whole list; firstN(kPublishes, 8) stops after the /a route publish.
std::vector<Sent> firstN(const std::vector<Sent>& all, std::size_t n) {
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size()))};
}

// Compares the recorded requests to want, in order. The count check is an ASSERT, so a length
// mismatch returns before reqs[i] can be read out of range. Each request must then match the
// operation name, document and variables and, when verbatim is set, contain that text in its raw
// body.
void expectSent(const FakePlatform& api, const std::vector<Sent>& want) {
    auto reqs = api.requests();
    ASSERT_EQ(operations(api).size(), want.size()) << ::testing::PrintToString(operations(api));
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1));
        EXPECT_EQ(reqs[i].operationName, want[i].operation);
        EXPECT_EQ(documentOf(reqs[i]), want[i].document);
        expectVariables(reqs[i], want[i].variables);
        if (!want[i].verbatim.empty()) {
            EXPECT_NE(reqs[i].body.find(want[i].verbatim), std::string::npos) << reqs[i].body;
        }
        // Every request, lookups included, must carry the key vmr_k, also in runs that take it
        // from VELMORA_APIKEY.
        EXPECT_EQ(reqs[i].header("X-API-Key"), "vmr_k");
    }
}

// A failure planted on one request: the operation and, when given, the variable value that
// picks it out; it fails the first `times` times it is asked (every time when negative).
struct Failure {
    std::string operation;
    // Name of the variable that singles out the failing request; left empty, every request of the
    // operation matches.
    std::string variable;
    // Value that variable must hold; a request lacking the variable is compared as an empty
    // string.
    std::string value;
    // Reply body sent in place of the success body.
    std::string body = kBoom;
    // A negative value fails every match; 1 fails only the first match, so a retry then succeeds.
    int times = -1;
};

// Every operation answers with success, except the planted failure.
void serve(FakePlatform& api, const std::optional<Failure>& failure = std::nullopt) {
    // Success reply for each operation an apply run sends.
    const std::vector<std::pair<std::string, std::string>> ok = {
        {"ZarnikFlowDoc", handleFound("x")},
        {"ZarnikSaveFlowDoc", kSaved},
        {"ZarnikSaveTemplate", R"({"data":{"saveSiteTemplate":{"status":"ok"}}})"},
        {"ZarnikSaveRoute", R"({"data":{"saveSiteRoute":{"status":"ok"}}})"},
        {"SaveSiteQuery", R"({"data":{"saveSiteQuery":{"status":"ok"}}})"},
        {"ZarnikPublishFlowDoc", R"({"data":{"publishFlowDoc":{"slug":"x","published":true}}})"},
        {"PublishSiteTemplate", R"({"data":{"publishSiteTemplate":{"status":"ok"}}})"},
        {"PublishSiteQuery", R"({"data":{"publishSiteQuery":{"status":"ok"}}})"},
        {"PublishSiteRoute", R"({"data":{"publishSiteRoute":{"status":"ok"}}})"},
    };
    // One counter shared by every handler through the shared_ptr, since each lambda holds its own
    // copy of the captures; it counts the failures handed out so far.
    auto failed = std::make_shared<int>(0);
    for (const auto& [op, body] : ok) {
        api.on(op, [op, body, failure, failed](const RecordedRequest& r) {
            // The conditions short-circuit, so the counter moves only on a request that matches
            // the operation and the variable while times is non-negative. With times 1, the first
            // match sees 0 < 1 and fails, leaving the counter at 1; the second sees 1 < 1 and gets
            // the success body.
            if (failure && failure->operation == op &&
                (failure->variable.empty() || r.variables.value(failure->variable, "") == failure->value) &&
                (failure->times < 0 || (*failed)++ < failure->times))
                return Reply{.body = failure->body};
            return Reply{.body = body};
        });
    }
}

// Builds `apply <path> <flags...>` and runs it through withEndpoint(api, ...); opts supplies stdin
// or environment when the path is "-" or the key comes from the environment.
RunResult applyRun(const FakePlatform& api, const std::string& path, std::vector<std::string> flags = {},
                RunOptions opts = {}) {
    std::vector<std::string> args = {"apply", path};
    args.insert(args.end(), flags.begin(), flags.end());
    return runZarnik(withEndpoint(api, args), opts);
}

// A plain draft run gives exit 0, an empty stderr, exactly the kDrafts requests in order and no
// retry sleeps.
TEST(Apply, BundleDraftsEverythingInOrder) {
    FakePlatform api;
    serve(api);
    TempDir dir;
    auto r = applyRun(api, dir.write("site.json", kBundle));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kDraftOut + kDraftsReady);
    expectSent(api, kDrafts);
    EXPECT_TRUE(r.sleeps.empty());
}

TEST(Apply, PublishPublishesEverythingImportedRoutesLastWithOneRetry) {
    FakePlatform api;
    // The second route's publish fails once and then goes through.
    serve(api, Failure{"PublishSiteRoute", "path", "/b", kNotInDraft, 1});
    TempDir dir;
    // --publish-queries beside --publish drafts the queries first and publishes them in the
    // publish phase, after the templates and before the routes.
    auto r = applyRun(api, dir.write("site.json", kBundle), {"--publish", "--publish-queries"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kDraftOut + kPublishOut);
    // The repeat of /b lands at the very end because /b is the last publish request, which makes
    // 22 requests in all.
    auto want = concat(kDrafts, kPublishes);
    want.push_back({"PublishSiteRoute", kPublishRouteDoc, R"({"path":"/b"})"});
    expectSent(api, want);
    // Exactly one sleep of 1500 ms, taken before the single retry.
    EXPECT_EQ(r.sleeps, (std::vector<std::chrono::milliseconds>{1500ms}));
}

// Without --publish, --publish-queries publishes each query right after its draft, so
// PublishSiteQuery interleaves with SaveSiteQuery while flows and routes stay drafts; kDraftsReady
// is still printed.
TEST(Apply, PublishQueriesAloneDraftsThenPublishesEachQueryAtOnce) {
    FakePlatform api;
    serve(api);
    TempDir dir;
    const std::string path = dir.write("one.velflow.json", R"({"format":"velmora-flow","handle":{"slug":"s"},
      "flow":{},"route":{"path":"/p"},
      "queries":[{"name":"q1","query":"{ one }"},{"name":"q2","body":"{ two }"}]})");
    auto r = applyRun(api, path, {"--publish-queries"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "✓ flow saved (DRAFT): s\n✓ route saved (draft): /p\n✓ query published: q1\n"
              "✓ query published: q2\nsaved 1 flows, 1 routes, 0 templates, 2 queries\n" +
                  kDraftsReady);
    // q1 gives only query, so its body goes empty; q2 gives only body, so its body text is also
    // sent as the query.
    expectSent(api,
               {
                   {"ZarnikFlowDoc", kLookupDoc, R"({"slug":"s"})"},
                   {"ZarnikSaveFlowDoc", kSaveDoc, R"({"slug":"s","flow":"{}"})"},
                   {"ZarnikSaveRoute", kSaveRouteDoc, R"({"originalPath":null,"route":{"path":"/p"}})"},
                   {"SaveSiteQuery", kSaveQueryDoc,
                    R"({"entry":{"name":"q1","query":"{ one }","body":"","memberOnly":false},"draft":true})"},
                   {"PublishSiteQuery", kPublishQueryDoc, R"({"name":"q1"})"},
                   {"SaveSiteQuery", kSaveQueryDoc,
                    R"({"entry":{"name":"q2","query":"{ two }","body":"{ two }","memberOnly":false},"draft":true})"},
                   {"PublishSiteQuery", kPublishQueryDoc, R"({"name":"q2"})"},
               });
}

// The skip count covers every list entry, the non-object 7 included. With --publish, the publish
// phase then sends no query publish, and the summary counts 0 queries.
TEST(Apply, SkipQueriesSendsNoQueryAndCountsTheSkipped) {
    FakePlatform api;
    serve(api);
    auto r = applyRun(api, "-", {"--skip-queries", "--publish"},
                   withStdin(R"({"format":"velmora-flow","handle":{"slug":"s"},"flow":{},"routes":[{"path":"/p"}],
      "queries":[{"name":"q1","query":"x"},{"name":"q2","query":"y"},7]})"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "✓ flow saved (DRAFT): s\n✓ route saved (draft): /p\n"
              "! 3 query-library entries skipped (--skip-queries)\n"
              "saved 1 flows, 1 routes, 0 templates, 0 queries\n"
              "✓ flow published: s\n✓ route published: /p\n"
              "\n✓ published 1 flows, 0 templates, 0 queries and 1 routes \u2014 the page is reachable now (no "
              "separate site publish needed)\n");
    EXPECT_EQ(operations(api), (std::vector<std::string>{"ZarnikFlowDoc", "ZarnikSaveFlowDoc", "ZarnikSaveRoute",
                                                         "ZarnikPublishFlowDoc", "PublishSiteRoute"}));
}

// A failure at each stage of a --publish run: what was sent up to it, and the line.
TEST(Apply, StopsAtTheFirstFailure) {
    // The full --publish run of kBundle; each case expects the first `sent` requests of it.
    const auto all = concat(kDrafts, kPublishes);
    struct Case {
        std::string name;
        Failure failure;
        std::size_t sent;  // requests of the full run sent, the failing one included
        std::string err;
        bool drafted;  // the summary line was printed
    };
    // Counts follow the full run's order: lookup b is request 6, flow c's save 12, template B's
    // save 8, the first route 4, the first query 5, flow b's publish 14, the first template
    // publish 16 and side's publish 19. Draft-phase failures end before the summary line;
    // publish-phase failures come after it.
    const std::vector<Case> cases = {
        {"handle lookup", {"ZarnikFlowDoc", "slug", "b"}, 6, "✗ look up handle b: " + kBoomLine, false},
        {"flow draft", {"ZarnikSaveFlowDoc", "slug", "c"}, 12, "✗ save flow c: " + kBoomLine, false},
        {"template draft", {"ZarnikSaveTemplate", "content", "B"}, 8, "✗ template t/page.liquid: " + kBoomLine,
         false},
        {"route draft", {"ZarnikSaveRoute", "", ""}, 4, "✗ route /a: " + kBoomLine, false},
        {"query draft", {"SaveSiteQuery", "", ""}, 5, "✗ query hero: " + kBoomLine, false},
        {"flow publish", {"ZarnikPublishFlowDoc", "slug", "b"}, 14, "✗ flow b publish: " + kBoomLine, true},
        {"template publish", {"PublishSiteTemplate", "", ""}, 16, "✗ template t/page.liquid publish: " + kBoomLine,
         true},
        {"query publish", {"PublishSiteQuery", "name", "side"}, 19, "✗ query side publish: " + kBoomLine, true},
        // A write whose reply does not confirm it stops the run like a failed one.
        {"template draft null", {"ZarnikSaveTemplate", "content", "B", R"({"data":{"saveSiteTemplate":null}})"}, 8,
         "✗ template t/page.liquid: decode: saveSiteTemplate: the reply carried no result", false},
        {"route draft without data", {"ZarnikSaveRoute", "", "", R"({"data":null})"}, 4,
         "✗ route /a: decode: the reply carried no data", false},
        {"route draft false", {"ZarnikSaveRoute", "", "", R"({"data":{"saveSiteRoute":false}})"}, 4,
         "✗ route /a: the draft was not saved (server answered false)", false},
        {"query draft absent", {"SaveSiteQuery", "", "", R"({"data":{}})"}, 5,
         "✗ query hero: decode: saveSiteQuery: the reply carried no result", false},
        {"query draft not ok", {"SaveSiteQuery", "", "", R"({"data":{"saveSiteQuery":{"status":"x","ok":false}}})"},
         5, "✗ query hero: the draft was not saved (server answered false)", false},
        {"template publish null", {"PublishSiteTemplate", "", "", R"({"data":{"publishSiteTemplate":null}})"}, 16,
         "✗ template t/page.liquid publish: decode: publishSiteTemplate: the reply carried no result", true},
        {"template publish false",
         {"PublishSiteTemplate", "", "", R"({"data":{"publishSiteTemplate":{"status":"x","success":false}}})"}, 16,
         "✗ template t/page.liquid publish: the template was not published (server answered false)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        serve(api, c.failure);
        TempDir dir;
        auto r = applyRun(api, dir.write("site.json", kBundle), {"--publish"});
        // Any platform failure, an unconfirmed write included, ends with status 1.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err + "\n");
        EXPECT_EQ(r.out.find("saved 3 flows") != std::string::npos, c.drafted) << r.out;
        EXPECT_EQ(r.out.find("published 3 flows"), std::string::npos);
        // Nothing is sent after the failing request, so firstN(all, sent) is the whole record.
        expectSent(api, firstN(all, c.sent));
    }
}

// With /a's publish failing every time, the run retries once after 1500 ms, then stops with the
// error and kHint; /b is never attempted.
TEST(Apply, FailedRoutePublishIsRetriedOnceThenHinted) {
    FakePlatform api;
    serve(api, Failure{"PublishSiteRoute", "path", "/a", kNotInDraft});
    TempDir dir;
    auto r = applyRun(api, dir.write("site.json", kBundle), {"--publish"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ route /a publish: GraphQL error: no draft \u2014 code: SITE_ROUTE_NOT_IN_DRAFT\n" + kHint);
    auto want = concat(kDrafts, firstN(kPublishes, 8));
    // The repeated last request is /a's retry.
    want.push_back(want.back());
    expectSent(api, want);
    EXPECT_EQ(r.sleeps, (std::vector<std::chrono::milliseconds>{1500ms}));
    // Everything before the routes was published and stays so.
    EXPECT_NE(r.out.find("✓ query published: side\n"), std::string::npos);
    EXPECT_EQ(r.out.find("route published"), std::string::npos);
}

// A different error on /b is still retried once (12 drafts + 9 publishes + 1 = 22 requests) but
// gets no hint; /a was published before it.
TEST(Apply, OtherRoutePublishFailureHasNoHint) {
    FakePlatform api;
    serve(api, Failure{"PublishSiteRoute", "path", "/b"});
    TempDir dir;
    auto r = applyRun(api, dir.write("site.json", kBundle), {"--publish"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ route /b publish: " + kBoomLine + "\n");
    EXPECT_NE(r.out.find("✓ route published: /a\n"), std::string::npos);
    EXPECT_EQ(api.requests().size(), kDrafts.size() + kPublishes.size() + 1);
}

// Without --publish, a failed query publish stops the run at hero. Only the first five drafts and
// that one publish are sent, with no retry, and flow b is never looked up.
TEST(Apply, PublishQueriesAloneStopsAtAFailedQueryPublish) {
    FakePlatform api;
    serve(api, Failure{"PublishSiteQuery", "", ""});
    TempDir dir;
    auto r = applyRun(api, dir.write("site.json", kBundle), {"--publish-queries"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ query hero publish: " + kBoomLine + "\n");
    auto want = firstN(kDrafts, 5);
    want.push_back({"PublishSiteQuery", kPublishQueryDoc, R"({"name":"hero"})"});
    expectSent(api, want);
}

// A route or query entry that the document shows to be unusable stops the run before the
// first request, wherever it stands: a later entry of a bundle included, so that nothing of
// the earlier entries is half written.
TEST(Apply, BadRoutesAndQueriesAreRefusedBeforeAnyRequest) {
    struct Case {
        std::string name;
        std::string input;
        std::string err;
    };
    // Wraps the given members into a single-flow export with slug s.
    const auto single = [](std::string members) {
        return R"({"format":"velmora-flow","handle":{"slug":"s"},"flow":{},)" + members + "}";
    };
    // The first entry is sound and carries a template, a route and a query: the fault is in
    // the second.
    const auto second = [](std::string members) {
        return R"({"format":"velmora-flows","flows":[
          {"handle":{"slug":"a"},"flow":{},"templates":[{"path":"t.liquid","content":"A"}],
           "routes":[{"path":"/a"}],"queries":[{"name":"q","query":"{ a }"}]},
          {"handle":{"slug":"b"},"flow":{},)" + members + "}]}";
    };
    // Queries are numbered from 1 within their own entry, so the second entry's second query is
    // query #2. A path that is not a string counts as no path. A null entry, or an empty body with
    // no query, counts as missing name and query rather than as a type error.
    const std::vector<Case> cases = {
        {"route path not a text", single(R"("routes":[{"path":"/ok"},{"path":5}])"),
         "✗ a route in the export has no path"},
        {"route without path", single(R"("route":{"methods":["GET"]})"), "✗ a route in the export has no path"},
        {"second entry's second route without path", second(R"("routes":[{"path":"/b"},{"methods":["GET"]}])"),
         "✗ a route in the export has no path"},
        {"second entry's second query a number", second(R"("route":{"path":"/b"},"queries":[{"name":"r","query":"x"},5])"),
         "✗ query #2: cannot decode number 5 as object"},
        {"query not an object", single(R"("route":{"path":"/p"},"queries":[{"name":"a","query":"x"},[1]])"),
         "✗ query #2: cannot decode array as object"},
        {"query member of the wrong type", single(R"("route":{"path":"/p"},"queries":[{"name":5,"query":"x"}])"),
         "✗ query #1: name: cannot decode number 5 as string"},
        {"query without a name", single(R"("route":{"path":"/p"},"queries":[{"query":"x"}])"),
         "✗ query #1 needs both name and query"},
        {"query without a text", single(R"("route":{"path":"/p"},"queries":[{"name":"a","body":""}])"),
         "✗ query #1 needs both name and query"},
        {"null query", single(R"("route":{"path":"/p"},"queries":[null])"), "✗ query #1 needs both name and query"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        serve(api);
        auto r = applyRun(api, "-", {"--publish"}, withStdin(c.input));
        // Status 2 with empty stdout and no request at all, although the sound first bundle entry
        // would otherwise have been sent.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err + "\n");
        EXPECT_EQ(api.requests().size(), 0u);
    }
}

// --skip-queries sends no query, so their entries are not read: a bad one stops nothing.
TEST(Apply, SkippedQueriesAreNotRead) {
    FakePlatform api;
    serve(api);
    // Both entries would be refused if read: 5 is not an object, and {"name":"a"} has no query.
    auto r = applyRun(api, "-", {"--skip-queries"},
                      withStdin(R"({"format":"velmora-flow","handle":{"slug":"s"},"flow":{},"route":{"path":"/p"},)"
                                R"("queries":[5,{"name":"a"}]})"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(operations(api), (std::vector<std::string>{"ZarnikFlowDoc", "ZarnikSaveFlowDoc", "ZarnikSaveRoute"}));
    EXPECT_NE(r.out.find("! 2 query-library entries skipped (--skip-queries)\n"), std::string::npos) << r.out;
}

// Usage and input errors: no request at all.
TEST(Apply, RefusalsBeforeAnyRequest) {
    TempDir dir;
    // Without a format member, the input is read as a bare flow document, which apply refuses with
    // noRoutesLine.
    const std::string bare = dir.write("bare.json", R"({"nodes":[]})");
    const std::string noRoutes = dir.write("x.velflow.json", R"({"format":"velmora-flow","handle":{"slug":"s"},"flow":{}})");
    const std::string oneBundle =
        dir.write("one.json", R"({"format":"velmora-flows","flows":[{"handle":{"slug":"s"},"flow":{}}]})");
    const std::string anonymous =
        dir.write("anon.velflow.json", R"({"format":"velmora-flow","flow":{},"route":{"path":"/p"}})");
    // Entry #2 has a handle without a slug and entry #3 has no handle; the error names #2, the
    // first one met.
    const std::string anonymousSecond = dir.write(
        "two.json", R"({"format":"velmora-flows","flows":[{"handle":{"slug":"s"},"flow":{},"route":{"path":"/p"}},
          {"handle":{"name":"n"},"flow":{}},{"flow":{}}]})");
    const std::string usage =
        "usage: zarnik apply <flow.velflow.json | bundle.json | -> --url <graphql> --key <vmr_\u2026> [--publish] "
        "[--publish-queries] [--skip-queries]  ('-' reads the document from stdin)\n";
    const std::string noRoutesLine =
        "✗ the export carries no routes \u2014 use `zarnik save` for a bare flow document\n";
    // Each run is "apply <args> --url <fake> --key vmr_k", or without the key where it says.
    const auto refused = [](std::string label, std::vector<std::string> args, int status, std::string err,
                            Appended appended = Appended::UrlAndKey) {
        args.insert(args.begin(), "apply");
        return CommandCase{.label = std::move(label), .args = std::move(args), .status = status,
                           .err = std::move(err), .appended = appended};
    };
    // Like refused, but checks only that stderr starts with start, for messages whose tail is not
    // pinned here.
    const auto refusedStart = [](std::string label, std::vector<std::string> args, int status, std::string start) {
        args.insert(args.begin(), "apply");
        return CommandCase{.label = std::move(label), .args = std::move(args), .status = status,
                           .errStart = std::move(start)};
    };
    // Usage and validation refusals exit 2; a file that cannot be read or parsed as flow input
    // exits 1.
    const CommandCase cases[] = {
        refused("no argument", {}, 2, usage),
        // The usage line's text is checked once above; FrameRules.EveryDeclaredLeaf checks it for every count.
        refusedStart("two arguments", {bare, bare, "--publish"}, 2, "usage: zarnik apply "),
        refused("missing key", {bare}, 2, "zarnik apply: --key is required (or export VELMORA_APIKEY)\n", Appended::Url),
        refusedStart("unknown flag", {bare, "--publish=maybe"}, 2,
                     "invalid boolean value \"maybe\" for -publish: parse error\nUsage of apply:\n"),
        refusedStart("unreadable file", {dir.path() + "/missing.json"}, 1, "✗ "),
        refusedStart("not a flow input", {dir.write("junk.json", "[1]")}, 1, "✗ parse "),
        refused("bare document", {bare, "--publish"}, 2, noRoutesLine),
        refused("export without routes", {noRoutes}, 2, noRoutesLine),
        refused("one-flow bundle without routes", {oneBundle}, 2, noRoutesLine),
        refused("single export without a slug", {anonymous}, 2,
                "✗ flow #1 carries no handle.slug \u2014 every entry needs its own identity\n"),
        refused("bundle entry without a slug", {anonymousSecond}, 2,
                "✗ flow #2 carries no handle.slug \u2014 every bundle entry needs its own identity\n"),
    };
    runCommandCases(cases);
}

// Numbers a double cannot hold go out with the digits the export wrote, in every member of
// a route (a binding's included) and in the flow document; a query entry's member that
// the import does not send may hold one too.
TEST(Apply, NumbersAreSentWithTheirWrittenDigits) {
    FakePlatform api;
    serve(api);
    // 1e400 overflows a double, and the 30-digit integer is beyond a double's exact range; the
    // flow is sent as the JSON string of this very text.
    const std::string flow = R"({"nodes":[],"n":1e400,"big":123456789012345678901234567890})";
    const std::string route =
        R"({"path":"/n","n":123456789012345678901234567890,"x":1e400,"d":12345678901234567890.123,"f":1.50,)"
        R"("cache":{"d":1e400},"flows":[{"handle":"h","x":1e400,"header_name":"H"}]})";
    auto r = applyRun(api, "-", {},
                      withStdin(R"({"format":"velmora-flow","handle":{"slug":"s"},"flow":)" + flow + R"(,"route":)" + route +
                                R"(,"queries":[{"name":"q","query":"{ a }","extra":1e400}]})"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "✓ flow saved (DRAFT): s\n✓ route saved (draft): /n\n✓ query saved (draft): q\n"
                     "saved 1 flows, 1 routes, 0 templates, 1 queries\n" + kDraftsReady);
    // Expected route: members sorted and header_name renamed inside the binding. 1.50 is rewritten
    // as 1.5 because a double holds it, while 1e400, the 30-digit integer and
    // 12345678901234567890.123 keep their written digits.
    const std::string input =
        R"({"cache":{"d":1e400},"d":12345678901234567890.123,"f":1.5,"flows":[{"handle":"h","headerName":"H","x":1e400}],)"
        R"("n":123456789012345678901234567890,"path":"/n","x":1e400})";
    // The verbatim check searches the raw body, so the digits are matched as text. The query's
    // extra 1e400 is not sent, and the run still exits 0.
    expectSent(api, {
                        {"ZarnikFlowDoc", kLookupDoc, R"({"slug":"s"})"},
                        {"ZarnikSaveFlowDoc", kSaveDoc, R"({"slug":"s","flow":)" + base::json::encode(base::json::Value(flow)) + "}"},
                        {"ZarnikSaveRoute", kSaveRouteDoc, R"({"originalPath":null,"route":)" + input + "}",
                         R"("route":)" + input},
                        {"SaveSiteQuery", kSaveQueryDoc,
                         R"({"entry":{"name":"q","query":"{ a }","body":"","memberOnly":false},"draft":true})"},
                    });
}

TEST(Apply, KeyFromTheEnvironment) {
    FakePlatform api;
    serve(api);
    // Calls runZarnik directly so that only --url is passed; the lambda builds options holding
    // both the environment key and the stdin document.
    auto r = runZarnik({"apply", "-", "--url", api.url()},
                       [] {
                           RunOptions o = withEnv({{"VELMORA_APIKEY", "vmr_k"}});
                           o.stdinText = R"({"format":"velmora-flow","handle":{"slug":"s"},"flow":{},"route":{"path":"/p"}})";
                           return o;
                       }());
    EXPECT_EQ(r.status, 0) << r.err;
    expectSent(api, {
                        {"ZarnikFlowDoc", kLookupDoc, R"({"slug":"s"})"},
                        {"ZarnikSaveFlowDoc", kSaveDoc, R"({"slug":"s","flow":"{}"})"},
                        {"ZarnikSaveRoute", kSaveRouteDoc, R"({"originalPath":null,"route":{"path":"/p"}})"},
                    });
}

// Parses a single export whose route is json and returns its first route. If parsing fails, it
// records a test failure and returns an empty route, so the loop can go on.
velflowRoute routeOf(const std::string& json) {
    auto in = parseFlowInput(R"({"format":"velmora-flow","flow":{},"route":)" + json + "}", "t");
    EXPECT_TRUE(in) << json;
    return in ? in->entries[0].file.routes.at(0) : velflowRoute{};
}

// Only top-level names and each binding's names become camelCase; nested objects such as cache
// keep theirs. Values are left alone, so members_only 1 stays 1.
TEST(RouteToInput, TranslatesTopLevelAndBindingNamesOnly) {
    struct Case {
        std::string route;
        std::string input;
        std::string path;
    };
    // An empty or null flows list becomes null. A flows value that is not a list of objects, even
    // one with a single stray number, passes whole with no renaming inside. A path that is not a
    // string gives got.path "" but stays in the input as written.
    const std::vector<Case> cases = {
        {R"({"path":"/promo","sitemap_query":"q","cache":{"default_ttl":60},"flows":[{"handle":"h","header_name":"X-A"}]})",
         R"({"cache":{"default_ttl":60},"flows":[{"handle":"h","headerName":"X-A"}],"path":"/promo","sitemapQuery":"q"})",
         "/promo"},
        {R"({"path":"/m","members_only":true,"login_path":"/in","member_cookie":"c","methods":["GET","POST"]})",
         R"({"loginPath":"/in","memberCookie":"c","membersOnly":true,"methods":["GET","POST"],"path":"/m"})", "/m"},
        {R"({"path":"/h","flows":[{"handle":"a","header_name":"H","header_value":"V","methods":["GET"],"members_only":1}]})",
         R"({"flows":[{"handle":"a","headerName":"H","headerValue":"V","membersOnly":1,"methods":["GET"]}],"path":"/h"})",
         "/h"},
        // Names are matched exactly.
        {R"({"path":"/c","Sitemap_Query":"q","sitemapQuery":"z"})", R"({"Sitemap_Query":"q","path":"/c","sitemapQuery":"z"})",
         "/c"},
        {R"({"path":"/e","flows":[]})", R"({"flows":null,"path":"/e"})", "/e"},
        {R"({"path":"/n","flows":null})", R"({"flows":null,"path":"/n"})", "/n"},
        // Not a list of objects: passed as written, names untouched.
        {R"({"path":"/s","flows":"h"})", R"({"flows":"h","path":"/s"})", "/s"},
        {R"({"path":"/l","flows":[{"header_name":"a"},2]})", R"({"flows":[{"header_name":"a"},2],"path":"/l"})", "/l"},
        {R"({"path":5})", R"({"path":5})", ""},
        {R"({"path":null,"big":12345678901234567890})", R"({"big":12345678901234567890,"path":null})", ""},
        // Numbers a double cannot hold keep their digits, and a binding holding one is
        // still a binding.
        {R"({"path":"/x","n":123456789012345678901234567890,"x":1e400,"cache":{"d":1e400},)"
         R"("flows":[{"handle":"h","x":1e-400,"header_name":"H"}]})",
         R"({"cache":{"d":1e400},"flows":[{"handle":"h","headerName":"H","x":1e-400}],"n":123456789012345678901234567890,)"
         R"("path":"/x","x":1e400})",
         "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        auto got = flows::routeToInput(routeOf(c.route));
        EXPECT_EQ(got.path, c.path);
        // Expected inputs are written with their members in sorted order, the order in which the
        // encoded result comes out.
        EXPECT_EQ(base::json::encode(got.input), c.input);
    }
}

}  // namespace
}  // namespace zarnik::cli::flowstest
