/*
 * Tests the site-level commands and their helpers against a FakePlatform. They cover the inventory
 * merge, which turns live and draft path lists into sorted rows with states and counters, and the
 * template and static list commands built on it. They also cover site status with its route counts
 * and subdomain lookup, fetchSiteSubdomain called directly, site publish and its summary, and
 * dispatch of the site group. Command tests register canned replies by operation name, run the
 * program and compare exit status, stdout, stderr and the recorded requests. CommandCase tables
 * check refusals that end with status 2 before any request is sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/http.h"
#include "cli/platform.h"
#include "cli/registry/registry.h"
#include "cli/site/inventory.h"
#include "cli/site/subdomain.h"
#include "lang/graphql/graphql.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::FakePlatform;
using zarnik::testing::operations;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::runCommandCases;
using zarnik::testing::runZarnik;
using zarnik::testing::withEndpoint;
namespace json = base::json;

// ---- inventory ----

TEST(SiteInventory, StatesAndCounters) {
    // rows holds the expected (path, state) pairs in order; live_, draftOnly and both are the
    // counters the merge is expected to report.
    struct Case {
        const char* name;
        std::vector<std::string> live, draft;
        std::vector<std::pair<std::string, std::string>> rows;
        int live_, draftOnly, both;
    };
    // In the byte order case, rows sort by byte value, as in ASCII: uppercase "Z.liquid" comes
    // before "_p.liquid", which comes before the lowercase names, and "a/x.liquid" comes before
    // "b.liquid". Two paths are live only, one is draft only and one is in both.
    const Case cases[] = {
        {"empty", {}, {}, {}, 0, 0, 0},
        {"live only", {"a"}, {}, {{"a", "live"}}, 1, 0, 0},
        {"draft only", {}, {"a"}, {{"a", "draft"}}, 0, 1, 0},
        {"both", {"a"}, {"a"}, {{"a", "live+draft"}}, 0, 0, 1},
        // A repeated draft path is still a path that was never published.
        {"draft repeated", {}, {"a", "a"}, {{"a", "draft"}}, 0, 1, 0},
        {"both, draft repeated", {"a"}, {"a", "a"}, {{"a", "live+draft"}}, 0, 0, 1},
        {"live repeated", {"a", "a"}, {}, {{"a", "live"}}, 1, 0, 0},
        {"byte order",
         {"b.liquid", "Z.liquid", "a/x.liquid"},
         {"b.liquid", "_p.liquid"},
         {{"Z.liquid", "live"}, {"_p.liquid", "draft"}, {"a/x.liquid", "live"}, {"b.liquid", "live+draft"}},
         2,
         1,
         1},
    };
    for (const Case& c : cases) {
        SiteInventory inv = buildSiteInventory(c.live, c.draft);
        std::vector<std::pair<std::string, std::string>> rows;
        // The rows from siteInventoryRows must match in order, and inv.paths must list the same
        // paths in the same order.
        for (const SiteFileState& f : siteInventoryRows(inv)) rows.emplace_back(f.path, f.state);
        EXPECT_EQ(rows, c.rows) << c.name;
        std::vector<std::string> paths;
        for (const auto& [p, s] : c.rows) paths.push_back(p);
        EXPECT_EQ(inv.paths, paths) << c.name;
        EXPECT_EQ(inv.live, c.live_) << c.name;
        EXPECT_EQ(inv.draftOnly, c.draftOnly) << c.name;
        EXPECT_EQ(inv.both, c.both) << c.name;
    }
}

// The draft list names new.liquid twice and shares a.liquid and b.liquid with live. The merge
// therefore yields 4 paths: live 1 (Z.liquid), draft-only 1 and live+draft 2.
const char kTemplates[] =
    R"({"data":{"live":["b.liquid","Z.liquid","a.liquid"],"draft":["a.liquid","new.liquid","new.liquid","b.liquid"]}})";

TEST(TemplateList, TextListsPathsInByteOrder) {
    FakePlatform api;
    api.on("TemplateInventory", kTemplates);
    auto r = runZarnik(withEndpoint(api, {"template", "list"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "templates: 4 (live 1, draft-only 1, live+draft 2) — sizes/updated are not exposed by the inventory API\n"
              "Z.liquid\tlive\n"
              "a.liquid\tlive+draft\n"
              "b.liquid\tlive+draft\n"
              "new.liquid\tdraft\n");
    // A single request fetches both copies through two aliases of one field and sends no
    // variables.
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].json["query"],
              "query TemplateInventory {\n  live: siteTemplates(draft: false)\n  draft: siteTemplates(draft: true)\n}");
    EXPECT_TRUE(reqs[0].variables.is_null());
}

// In the JSON document, "draft" holds the draft-only count and "live_draft" the count present in
// both. total is 3 because css/site.css is counted once.
TEST(StaticList, JsonDocument) {
    FakePlatform api;
    api.on("StaticInventory", R"({"data":{"live":["css/site.css","img/logo.png"],"draft":["css/site.css","js/app.js"]}})");
    auto r = runZarnik(withEndpoint(api, {"static", "list", "--json"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, R"({
  "kind": "statics",
  "total": 3,
  "live": 1,
  "draft": 1,
  "live_draft": 1,
  "files": [
    {
      "path": "css/site.css",
      "state": "live+draft"
    },
    {
      "path": "img/logo.png",
      "state": "live"
    },
    {
      "path": "js/app.js",
      "state": "draft"
    }
  ]
}
)");
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].json["query"],
              "query StaticInventory {\n  live: siteStaticFiles(draft: false)\n  draft: siteStaticFiles(draft: true)\n}");
}

TEST(SiteInventoryList, NoFiles) {
    FakePlatform api;
    // A null draft list reads as empty; the text header is still printed, with every count zero.
    api.on("StaticInventory", R"({"data":{"live":[],"draft":null}})");
    auto r = runZarnik(withEndpoint(api, {"static", "list"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "static files: 0 (live 0, draft-only 0, live+draft 0) — sizes/updated are not exposed by the inventory "
              "API\n");
    r = runZarnik(withEndpoint(api, {"static", "list", "--json"}));
    EXPECT_EQ(r.out,
              "{\n  \"kind\": \"statics\",\n  \"total\": 0,\n  \"live\": 0,\n  \"draft\": 0,\n  \"live_draft\": 0,\n"
              "  \"files\": []\n}\n");
}

TEST(SiteInventoryList, Failures) {
    struct Case {
        const char* name;
        Reply reply;
        std::string err;
    };
    // Each kind of failure prints one line on stderr, nothing on stdout, and exits 1. A decode
    // error names the member path, here live[0].
    const Case cases[] = {
        {"http", Reply{.status = 500, .body = "oops"}, "✗ HTTP 500: oops\n"},
        {"graphql", Reply{.body = R"({"errors":[{"message":"denied"}]})"}, "✗ GraphQL error: denied\n"},
        {"no data", Reply{.body = R"({"data":null})"}, "✗ decode: the reply carried no data\n"},
        {"wrong kind", Reply{.body = R"({"data":{"live":[1],"draft":[]}})"},
         "✗ decode: live[0]: cannot decode number 1 as string\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("TemplateInventory", c.reply);
        auto r = runZarnik(withEndpoint(api, {"template", "list", "--json"}));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

TEST(SiteInventoryList, RefusalsSendNothing) {
    // The messages name the commands "templates list" and "static files list", not the words
    // typed. Appended::Url has the harness add only --url, so the key check is what refuses those
    // runs.
    const CommandCase cases[] = {
        // A group word alone answers with the group's usage line, whose text
        // Registry.GroupLinesComeFromTheLeaves checks; an unknown word answers with the same line.
        {.args = {"template"}, .status = 2, .errStart = "usage: zarnik template "},
        {.args = {"template", "ls"}, .status = 2, .err = "usage: zarnik template list [--json] --url … --key …\n"},
        {.args = {"static"}, .status = 2, .errStart = "usage: zarnik static "},
        {.args = {"static", "push"}, .status = 2, .err = "usage: zarnik static list [--json] --url … --key …\n"},
        {.args = {"template", "list", "x"}, .status = 2, .err = "zarnik templates list takes no positional arguments\n"},
        {.args = {"static", "list", "x", "--nope"}, .status = 2,
         .err = "zarnik static files list takes no positional arguments\n"},
        {.args = {"template", "list"}, .status = 2,
         .err = "zarnik templates list: --key is required (or export VELMORA_APIKEY)\n", .appended = Appended::Url},
        {.args = {"static", "list"}, .status = 2,
         .err = "zarnik static files list: --key is required (or export VELMORA_APIKEY)\n", .appended = Appended::Url},
    };
    runCommandCases(cases);
}

// ---- site status ----

const char kStatusRoutes[] =
    R"({"data":{"live":[{"path":"/","methods":["GET"]},{"path":"/old","deleted":true},{"path":"/about"}],)"
    R"("draft":[{"path":"/new-a"},{"path":"/new-b"},{"path":"/","methods":["GET"],"updatedAt":"2025-01-01T00:00:00Z"}]}})";

TEST(SiteStatus, CountsNewDraftRowsAsPending) {
    FakePlatform api;
    api.on("RouteList", kStatusRoutes);
    api.on("Subdomain", R"({"data":{"siteSubdomain":{"subdomain":"acme","baseDomain":"velmora.site"}}})");
    auto r = runZarnik(withEndpoint(api, {"site", "status"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "domain: acme.velmora.site\n"
              "live routes: 2\n"
              "deleted (awaiting publish): 1\n"
              "draft changes awaiting publish: 2\n");
    // Routes are read before the subdomain, and the subdomain query sends no variables.
    EXPECT_EQ(operations(api), (std::vector<std::string>{"RouteList", "Subdomain"}));
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_TRUE(reqs[1].variables.is_null());
    // One client for the run: both requests travel on the same connection.
    EXPECT_EQ(reqs[0].remotePort, reqs[1].remotePort);
}

TEST(SiteStatus, JsonKeysInSortedOrder) {
    FakePlatform api;
    api.on("RouteList", kStatusRoutes);
    api.on("Subdomain", R"({"data":{"siteSubdomain":{"subdomain":"acme","baseDomain":"velmora.site"}}})");
    auto r = runZarnik(withEndpoint(api, {"site", "status", "--json"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Keys come out sorted by name, not in the order of the text lines.
    EXPECT_EQ(r.out,
              "{\n  \"deleted_routes\": 1,\n  \"domain\": \"acme.velmora.site\",\n  \"live_routes\": 2,\n"
              "  \"pending_drafts\": 2\n}\n");
}

TEST(SiteStatus, UnknownDomainAndNothingPending) {
    const char routes[] =
        R"({"data":{"live":[{"path":"/"}],"draft":[{"path":"/","updatedAt":"2025-01-01T00:00:00Z"}]}})";
    struct Case {
        const char* name;
        Reply subdomain;
    };
    // None of these subdomain outcomes fails the run. An empty subdomain, a null record, an HTTP
    // error and an undecodable reply all print the domain as "—" in text and "" in JSON, with exit
    // 0 and empty stderr.
    const Case cases[] = {
        {"none claimed", Reply{.body = R"({"data":{"siteSubdomain":{"subdomain":"","baseDomain":"velmora.site"}}})"}},
        {"null record", Reply{.body = R"({"data":{"siteSubdomain":null}})"}},
        {"lookup fails", Reply{.status = 500, .body = "down"}},
        {"lookup undecodable", Reply{.body = R"({"data":{"siteSubdomain":{"subdomain":7}}})"}},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("RouteList", routes);
        api.on("Subdomain", c.subdomain);
        auto r = runZarnik(withEndpoint(api, {"site", "status"}));
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.out, "domain: —\nlive routes: 1\nno pending draft changes\n") << c.name;

        r = runZarnik(withEndpoint(api, {"site", "status", "--json"}));
        EXPECT_EQ(r.out,
                  "{\n  \"deleted_routes\": 0,\n  \"domain\": \"\",\n  \"live_routes\": 1,\n  \"pending_drafts\": 0\n}\n")
            << c.name;
    }
}

TEST(SiteStatus, PendingCountsChangedRowsAndDraftedDeletions) {
    FakePlatform api;
    // Pending counts the changed /a, the deletion of /b and the deletion of /never-live, a path
    // that was never live: 3. Live has no deleted row, so the deleted line is left out.
    api.on("RouteList", R"({"data":{"live":[{"path":"/a","methods":["GET"]},{"path":"/b"}],)"
                        R"("draft":[{"path":"/a","methods":["POST"]},{"path":"/b","deleted":true},)"
                        R"({"path":"/never-live","deleted":true}]}})");
    api.on("Subdomain", R"({"data":{"siteSubdomain":{"subdomain":"x","baseDomain":"y"}}})");
    auto r = runZarnik(withEndpoint(api, {"site", "status"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "domain: x.y\nlive routes: 2\ndraft changes awaiting publish: 3\n");
}

// The help entry says what the pending figure counts: every pending draft row.
TEST(SiteStatus, HelpSaysWhatThePendingFigureCounts) {
    const std::string_view help = usageText();
    const std::size_t at = help.find("zarnik site status");
    ASSERT_NE(at, std::string_view::npos);
    // The entry runs from its command line up to the next blank line. It must name what is counted
    // and must not use the word "deletions".
    const std::string_view entry = help.substr(at, help.find("\n\n", at) - at);
    EXPECT_NE(entry.find("pending draft rows, new, changed and deleted alike"), std::string_view::npos) << entry;
    EXPECT_EQ(entry.find("deletions"), std::string_view::npos) << entry;
}

TEST(SiteStatus, FailedRouteFetchStops) {
    struct Case {
        Reply reply;
        std::string err;
    };
    const Case cases[] = {
        {Reply{.status = 401, .body = R"({"message":"bad key"})"}, "✗ HTTP 401: bad key\n"},
        {Reply{.body = R"({"data":{"live":"x"}})"}, "✗ decode: live: cannot decode string as array\n"},
    };
    // A failed or undecodable route read ends the run with exit 1 before the subdomain is asked
    // for. For the 401, the message member of the body is what gets quoted.
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("RouteList", c.reply);
        api.on("Subdomain", R"({"data":{"siteSubdomain":{"subdomain":"x","baseDomain":"y"}}})");
        auto r = runZarnik(withEndpoint(api, {"site", "status"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(operations(api), std::vector<std::string>{"RouteList"});
    }
}

TEST(FetchSiteSubdomain, Errors) {
    struct Case {
        Reply reply;
        std::string err;
    };
    // A missing siteSubdomain is reported like a null one. These are the bare messages of the
    // error value, without the mark the commands print.
    const Case cases[] = {
        {Reply{.body = R"({"data":{"siteSubdomain":null}})"}, "siteSubdomain returned null"},
        {Reply{.body = R"({"data":{}})"}, "siteSubdomain returned null"},
        {Reply{.body = R"({"data":null})"}, "decode subdomain: the reply carried no data"},
        {Reply{.body = R"({"data":{"siteSubdomain":[]}})"},
         "decode subdomain: siteSubdomain: cannot decode array as object"},
        {Reply{.status = 503, .body = "later"}, "HTTP 503: later"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("Subdomain", c.reply);
        zarnik::testing::TestContext t;
        // The client is built by hand from a test context and an endpoint, so the helper runs
        // without the command around it.
        PlatformClient client(t.ctx(), Endpoint{api.url(), "k"}, 30);
        auto sub = fetchSiteSubdomain(client);
        ASSERT_FALSE(sub) << c.err;
        EXPECT_EQ(sub.error().message, c.err);
    }

    FakePlatform api;
    // Member names match regardless of case: SITESUBDOMAIN, Subdomain and basedomain still fill
    // the record.
    api.on("Subdomain", R"({"data":{"SITESUBDOMAIN":{"Subdomain":"acme","basedomain":"velmora.site"}}})");
    zarnik::testing::TestContext t;
    PlatformClient client(t.ctx(), Endpoint{api.url(), "k"}, 30);
    auto sub = fetchSiteSubdomain(client);
    ASSERT_TRUE(sub) << sub.error().message;
    EXPECT_EQ(sub->subdomain, "acme");
    EXPECT_EQ(sub->baseDomain, "velmora.site");
    ASSERT_EQ(api.requests().size(), 1u);
    // The query that was sent must parse as GraphQL and name its operation Subdomain.
    auto doc = lang::graphql::parse(api.requests()[0].json["query"].get<std::string>());
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->operations[0].name, "Subdomain");
}

TEST(SiteStatus, RefusalsSendNothing) {
    // With --bogus present the positional message is still the one reported. --json without a key
    // is refused for the key.
    const CommandCase cases[] = {
        {.args = {"site", "status", "now"}, .status = 2, .err = "zarnik site status takes no positional arguments\n"},
        {.args = {"site", "status", "now", "--bogus"}, .status = 2,
         .err = "zarnik site status takes no positional arguments\n"},
        {.args = {"site", "status", "--json"}, .status = 2,
         .err = "zarnik site status: --key is required (or export VELMORA_APIKEY)\n", .appended = Appended::Url},
    };
    runCommandCases(cases);
}

// ---- site publish ----

TEST(SitePublish, ConflictsAreReportedAndTheRunSucceeds) {
    FakePlatform api;
    // The summary lists the promoted figures, then one "!" line for each non-empty conflict list,
    // with its items joined by ", ". Conflicts leave the exit status at 0.
    api.on("SitePublish", R"({"data":{"publishSite":{"templatesCopied":3,"staticsCopied":12,"routesPromoted":true,)"
                          R"("queriesPromoted":true,"sitemapUrls":1500000,"publishedAt":"2025-03-01T10:00:00Z",)"
                          R"("routesConflicts":["/a","/b/:id"],"queriesConflicts":["posts"]}}})");
    auto r = runZarnik(withEndpoint(api, {"site", "publish"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "✓ site published\n"
              "  templates promoted: 3\n"
              "  statics promoted:   12\n"
              "  routes promoted:    true\n"
              "  queries promoted:   true\n"
              "  sitemap urls:       1500000\n"
              "  published at:       2025-03-01T10:00:00Z\n"
              "! newer live routes kept (not overwritten by older drafts): /a, /b/:id\n"
              "! newer live queries kept (not overwritten by older drafts): posts\n");
    // Publish is one mutation named SitePublish, sent with no variables.
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_TRUE(reqs[0].variables.is_null());
    auto doc = lang::graphql::parse(reqs[0].json["query"].get<std::string>());
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->operations[0].kind, lang::graphql::OperationKind::Mutation);
    EXPECT_EQ(doc->operations[0].name, "SitePublish");
}

TEST(SitePublish, OnlyTheConflictsThatApply) {
    FakePlatform api;
    // Absent members print as 0 or false, the published-at line is left out, and only the query
    // conflict line appears.
    api.on("SitePublish", R"({"data":{"publishSite":{"queriesConflicts":["q1","q2"]}}})");
    auto r = runZarnik(withEndpoint(api, {"site", "publish"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "✓ site published\n"
              "  templates promoted: 0\n"
              "  statics promoted:   0\n"
              "  routes promoted:    false\n"
              "  queries promoted:   false\n"
              "  sitemap urls:       0\n"
              "! newer live queries kept (not overwritten by older drafts): q1, q2\n");
}

TEST(SitePublish, NullResultReadsAsZero) {
    FakePlatform api;
    // A null result prints the same defaults, and --timeout 0 is accepted.
    api.on("SitePublish", R"({"data":{"publishSite":null}})");
    auto r = runZarnik(withEndpoint(api, {"site", "publish", "--timeout", "0"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "✓ site published\n"
              "  templates promoted: 0\n"
              "  statics promoted:   0\n"
              "  routes promoted:    false\n"
              "  queries promoted:   false\n"
              "  sitemap urls:       0\n");
}

TEST(SitePublish, Failures) {
    struct Case {
        const char* name;
        Reply reply;
        std::string err;
    };
    // HTTP errors join the body's error and detail with " — " under the publish: prefix. Decode
    // errors use their own prefix and name the member. Every case sends exactly one request.
    const Case cases[] = {
        {"http", Reply{.status = 500, .body = R"({"error":"publish failed","detail":"lock held"})"},
         "✗ publish: HTTP 500: publish failed — lock held\n"},
        {"graphql", Reply{.body = R"({"errors":[{"message":"nope"}],"data":null})"}, "✗ publish: GraphQL error: nope\n"},
        {"no data", Reply{.body = R"({})"}, "✗ decode publish result: the reply carried no data\n"},
        {"wrong kind", Reply{.body = R"({"data":{"publishSite":{"sitemapUrls":"many"}}})"},
         "✗ decode publish result: sitemapUrls: cannot decode string as integer\n"},
        {"conflicts not a list", Reply{.body = R"({"data":{"publishSite":{"routesConflicts":"/a"}}})"},
         "✗ decode publish result: routesConflicts: cannot decode string as array\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("SitePublish", c.reply);
        auto r = runZarnik(withEndpoint(api, {"site", "publish"}));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(api.requests().size(), 1u) << c.name;
    }
}

TEST(SitePublish, RefusalsSendNothing) {
    // --json is refused unless --dry-run is given. --dry-run itself still needs a key and takes no
    // positional arguments.
    const CommandCase cases[] = {
        {.args = {"site", "publish", "now"}, .status = 2, .err = "zarnik site publish takes no positional arguments\n"},
        {.args = {"site", "publish", "--json"}, .status = 2,
         .err = "zarnik site publish: --json applies to --dry-run; the real publish prints its summary as text\n"},
        // The key is checked before the --json rule.
        {.args = {"site", "publish", "--json"}, .status = 2,
         .err = "zarnik site publish: --key is required (or export VELMORA_APIKEY)\n", .appended = Appended::Url},
        {.args = {"site", "publish", "--dry-run", "x"}, .status = 2,
         .err = "zarnik site publish takes no positional arguments\n"},
        {.args = {"site", "publish", "--dry-run"}, .status = 2,
         .err = "zarnik site publish: --key is required (or export VELMORA_APIKEY)\n", .appended = Appended::Url},
    };
    runCommandCases(cases);

    // Positionals are checked after the flags: a flag error comes first.
    FakePlatform api;
    auto r = runZarnik({"site", "publish", "now", "--bogus", "--url", api.url(), "--key", "k"});
    EXPECT_EQ(r.status, 2);
    // The run must fail with some message other than the positional one, and send nothing.
    EXPECT_EQ(r.err.find("takes no positional arguments"), std::string::npos) << r.err;
    EXPECT_TRUE(api.requests().empty());
}

// ---- dispatch ----

TEST(SiteGroup, DispatchAndUnknownWords) {
    // The group word alone prints the group usage with status 2.
    auto r = runZarnik({"site"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "usage: zarnik site <status|snapshot|publish|sitemap|page> …\n");

    // An unknown word prints the valid words, and some words add a hint naming the command to use
    // instead. The message ends with a blank line.
    r = runZarnik({"site", "deploy"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "zarnik: unknown site subcommand \"deploy\"\n"
              "valid site subcommands: status | snapshot | publish | sitemap | page\n"
              "to ship the site use: zarnik site publish\n"
              "\n");

    // "check" points to the page subcommand and its path argument.
    r = runZarnik({"site", "check"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "zarnik: unknown site subcommand \"check\"\n"
              "valid site subcommands: status | snapshot | publish | sitemap | page\n"
              "to check that a published page actually rendered use: zarnik site page <path>\n"
              "\n");
}

}  // namespace
}  // namespace zarnik::cli::site
