/*
 * Exercises the site snapshot command end to end against a FakePlatform. serveSite registers
 * canned replies for the template and static inventories, the per-file content reads, the route
 * list and the live and draft query library reads, and can swap one operation for a failing reply;
 * contentReply answers content reads from maps keyed by (path, draft). Each test runs the command,
 * then compares exit status, stdout and stderr, and reads() turns the recorded requests into one
 * string each so the order of fetches can be checked. Cases cover the full document and its text
 * summary, an empty site, the stage each failure names, decode errors, ignored members and
 * argument refusals.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_value.h"
#include "cli/site/site_snapshot.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::runZarnik;
using zarnik::testing::withEndpoint;
using Json = zarnik::base::json::Value;

// "SiteTemplateContent home.liquid draft", "QueryLibraryDetail live": one per request in order.
std::vector<std::string> reads(const FakePlatform& api) {
    std::vector<std::string> ops;
    for (const RecordedRequest& r : api.requests()) {
        std::string op = r.operationName;
        // Content reads carry both a path and a draft variable, so the label gains both, e.g.
        // "SiteStaticContent logo.png live".
        if (r.variables.contains("path"))
            op += " " + r.variables["path"].get<std::string>() + (r.variables["draft"].get<bool>() ? " draft" : " live");
        // The library read has no path, so only its copy is appended; this is what keeps its live
        // and draft reads apart in the list.
        if (op == "QueryLibraryDetail") op += r.variables["draft"].get<bool>() ? " draft" : " live";
        ops.push_back(op);
    }
    return ops;
}

// Copies of site files by (path, draft): a text, or nullopt for a null content.
using Copies = std::map<std::pair<std::string, bool>, std::optional<std::string>>;

// Answers one content read from copies, keyed by the request's path and draft flag. A template
// missing from the map, or mapped to nullopt, answers siteTemplate null. A static missing from the
// map answers siteStaticFile null, while one present answers a full record whose content is the
// text or null. A null content is what makes the snapshot skip a static as binary: logo.png maps
// to nullopt in both copies and so ends up under skipped.
Reply contentReply(const Copies& copies, const RecordedRequest& req, bool isTemplate) {
    const auto key = std::make_pair(req.variables["path"].get<std::string>(), req.variables["draft"].get<bool>());
    auto it = copies.find(key);
    Json data = Json::object();
    if (isTemplate) {
        data["siteTemplate"] = (it != copies.end() && it->second) ? Json(*it->second) : Json(nullptr);
    } else if (it == copies.end()) {
        data["siteStaticFile"] = nullptr;
    } else {
        data["siteStaticFile"] = {{"path", key.first}, {"size", 3}, {"contentType", "x"},
                                  {"content", it->second ? Json(*it->second) : Json(nullptr)}, {"publicUrl", ""}};
    }
    return Reply{.body = Json{{"data", data}}.dump()};
}

// Templates: layout only live, new only draft, page in both. Statics: site.css live, app.js
// draft, logo.png binary in both copies, mixed.txt text live and binary in its draft.
// Routes: "/" with no cache and no bindings, "/blog" with both; drafts change "/" and
// tombstone "/old" and "/gone". Queries: posts (changed), gone (tombstoned), fresh (draft
// only), ghost (a tombstone for a name never live).
const Reply kDown{.status = 500, .body = R"({"error":"down"})"};

// `failing` names an operation that answers with an HTTP 500 ("QueryLibraryDetail draft":
// only the draft library read fails).
void serveSite(FakePlatform& api, const std::string& failing = "", const Reply& failure = kDown) {
    // Registers the failure in place of the normal reply when op equals failing. The value
    // "QueryLibraryDetail draft" matches no operation name, so it falls through here and is
    // handled inside the library handler instead.
    auto serve = [&](std::string_view op, auto reply) {
        if (op == failing)
            api.on(op, failure);
        else
            api.on(op, reply);
    };
    serve("TemplateInventory",
           R"({"data":{"live":["page.liquid","layout.liquid"],"draft":["page.liquid","new.liquid"]}})");
    serve("StaticInventory",
           R"({"data":{"live":["site.css","logo.png","mixed.txt"],"draft":["logo.png","app.js","mixed.txt"]}})");
    // Only the pairs listed here are answered with content; the inventories above decide which
    // pairs the snapshot asks for.
    const Copies templates = {{{"layout.liquid", false}, "<html>{{ content }}</html>"},
                              {{"page.liquid", false}, "old page"},
                              {{"page.liquid", true}, "new page"},
                              {{"new.liquid", true}, "brand new"}};
    // nullopt entries answer a null content: logo.png in both copies and the draft of mixed.txt.
    // mixed.txt is skipped as a whole, although its live copy is text.
    const Copies statics = {{{"site.css", false}, "body{}"},        {{"app.js", true}, "run()"},
                            {{"logo.png", false}, std::nullopt},    {{"logo.png", true}, std::nullopt},
                            {{"mixed.txt", false}, "plain"},        {{"mixed.txt", true}, std::nullopt}};
    serve("SiteTemplateContent", [templates](const RecordedRequest& r) { return contentReply(templates, r, true); });
    serve("SiteStaticContent", [statics](const RecordedRequest& r) { return contentReply(statics, r, false); });
    // Live carries "/dead" as deleted, and the snapshot leaves it out of the live list. The zero
    // TTL, empty flows, empty flow methods, empty header value and updatedAt are dropped from the
    // document as well, as the expected output shows.
    serve("RouteList",
           R"({"data":{"live":[{"path":"/","methods":["GET"],"cache":{"defaultTtl":0},"flows":[]},)"
           R"({"path":"/blog","methods":["GET"],"sitemapQuery":"posts","cache":{"defaultTtl":300},"membersOnly":true,)"
           R"("flows":[{"handle":"blog","methods":[],"headerName":"X-A","headerValue":""}],"updatedAt":"2024-01-01T00:00:00Z"},)"
           R"({"path":"/old","methods":["GET"]},{"path":"/dead","deleted":true}],)"
           R"("draft":[{"path":"/","methods":["GET","HEAD"]},{"path":"/old","deleted":true},{"path":"/gone","deleted":true}]}})");
    // Captures failing by copy so that only the draft read fails for "QueryLibraryDetail draft".
    // Plain "QueryLibraryDetail" has already been registered as a failure by serve, which fails
    // both reads.
    serve("QueryLibraryDetail", [failing](const RecordedRequest& r) {
        if (failing == "QueryLibraryDetail draft" && r.variables["draft"].get<bool>()) return kDown;
        if (r.variables["draft"].get<bool>())
            return Reply{.body = R"({"data":{"siteQueryLibrary":[{"name":"fresh","query":"{ f }"},)"
                                 R"({"name":"gone","query":"","deleted":true},{"name":"posts","query":"{ p2 }","memberOnly":true},)"
                                 R"({"name":"ghost","deleted":true}]}})"};
        // The live library. "ghost" in the draft names no live query, so it appears neither among
        // queries nor among tombstoned_queries. "gone" appears in both, with a null draft.
        return Reply{.body = R"({"data":{"siteQueryLibrary":[{"name":"posts","query":"{ p }","updatedAt":"x"},)"
                             R"({"name":"gone","query":"{ g }"}]}})"};
    });
}

TEST(SiteSnapshot, WholeSiteAsOneDocument) {
    FakePlatform api;
    serveSite(api);
    auto r = runZarnik(withEndpoint(api, {"site", "snapshot", "--json"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, R"json({
  "files": [
    {
      "path": "layout.liquid",
      "kind": "template",
      "live": "\u003chtml\u003e{{ content }}\u003c/html\u003e",
      "draft": null
    },
    {
      "path": "new.liquid",
      "kind": "template",
      "live": null,
      "draft": "brand new"
    },
    {
      "path": "page.liquid",
      "kind": "template",
      "live": "old page",
      "draft": "new page"
    },
    {
      "path": "app.js",
      "kind": "static",
      "live": null,
      "draft": "run()"
    },
    {
      "path": "site.css",
      "kind": "static",
      "live": "body{}",
      "draft": null
    }
  ],
  "skipped": [
    {
      "path": "logo.png",
      "reason": "binary"
    },
    {
      "path": "mixed.txt",
      "reason": "binary"
    }
  ],
  "routes": {
    "live": [
      {
        "path": "/",
        "methods": [
          "GET"
        ]
      },
      {
        "path": "/blog",
        "methods": [
          "GET"
        ],
        "cache": {
          "defaultTtl": 300
        },
        "sitemapQuery": "posts",
        "flows": [
          {
            "handle": "blog",
            "headerName": "X-A"
          }
        ],
        "membersOnly": true
      },
      {
        "path": "/old",
        "methods": [
          "GET"
        ]
      }
    ],
    "draft": [
      {
        "path": "/",
        "methods": [
          "GET",
          "HEAD"
        ]
      }
    ],
    "tombstoned_in_draft": [
      "/old",
      "/gone"
    ]
  },
  "queries": [
    {
      "name": "posts",
      "live": {
        "name": "posts",
        "query": "{ p }",
        "memberOnly": false
      },
      "draft": {
        "name": "posts",
        "query": "{ p2 }",
        "memberOnly": true
      }
    },
    {
      "name": "gone",
      "live": {
        "name": "gone",
        "query": "{ g }",
        "memberOnly": false
      },
      "draft": null
    },
    {
      "name": "fresh",
      "live": null,
      "draft": {
        "name": "fresh",
        "query": "{ f }",
        "memberOnly": false
      }
    }
  ],
  "tombstoned_queries": [
    "gone"
  ]
}
)json");
    // Template reads follow the inventory in byte order, live before draft, and only for copies
    // the inventory lists. Statics follow the same way, then routes, then the live and draft
    // library reads: 15 requests in all.
    EXPECT_EQ(reads(api), (std::vector<std::string>{
                                   "TemplateInventory",
                                   "SiteTemplateContent layout.liquid live",
                                   "SiteTemplateContent new.liquid draft",
                                   "SiteTemplateContent page.liquid live",
                                   "SiteTemplateContent page.liquid draft",
                                   "StaticInventory",
                                   "SiteStaticContent app.js draft",
                                   "SiteStaticContent logo.png live",
                                   "SiteStaticContent logo.png draft",
                                   "SiteStaticContent mixed.txt live",
                                   "SiteStaticContent mixed.txt draft",
                                   "SiteStaticContent site.css live",
                                   "RouteList",
                                   "QueryLibraryDetail live",
                                   "QueryLibraryDetail draft",
                               }));

    // A second run on the same fake prints the text summary. Its 5 text files are the 3 templates
    // plus the 2 statics, and each skipped file gets a line of its own.
    auto text = runZarnik(withEndpoint(api, {"site", "snapshot"}));
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out,
              "site snapshot — 5 text file(s) (templates 3, statics 2), 2 skipped\n"
              "  skipped logo.png (binary)\n"
              "  skipped mixed.txt (binary)\n"
              "routes: live 3, draft 1, tombstoned in draft 2\n"
              "queries: 3, tombstoned in draft 1\n"
              "read-only snapshot — nothing was written or published\n");
}

TEST(SiteSnapshot, EmptySite) {
    FakePlatform api;
    // A null draft inventory, like the null query library below, reads as an empty list.
    api.on("TemplateInventory", R"({"data":{"live":[],"draft":null}})");
    api.on("StaticInventory", R"({"data":{"live":[],"draft":[]}})");
    api.on("RouteList", R"({"data":{"live":[],"draft":[]}})");
    api.on("QueryLibraryDetail", R"({"data":{"siteQueryLibrary":null}})");
    auto r = runZarnik(withEndpoint(api, {"site", "snapshot", "--json"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // With no tombstones, the tombstoned_in_draft and tombstoned_queries keys are omitted, and the
    // text lines drop their tombstone counts.
    EXPECT_EQ(r.out,
              "{\n  \"files\": [],\n  \"skipped\": [],\n  \"routes\": {\n    \"live\": [],\n    \"draft\": []\n  },\n"
              "  \"queries\": []\n}\n");
    auto text = runZarnik(withEndpoint(api, {"site", "snapshot"}));
    EXPECT_EQ(text.out,
              "site snapshot — 0 text file(s) (templates 0, statics 0), 0 skipped\n"
              "routes: live 0, draft 0\n"
              "queries: 0\n"
              "read-only snapshot — nothing was written or published\n");
}

TEST(SiteSnapshot, FirstFailureNamesItsStage) {
    struct Case {
        std::string failing;
        std::string err;
        std::size_t requests;
    };
    // The expected request count is the position of the failing read. The template inventory is
    // request 1 and layout.liquid live is 2. The four template reads end at 5, so the static
    // inventory is 6 and app.js draft is 7. Six static reads end at 12, so routes are 13, the live
    // library 14 and the draft library 15. Each run stops there with exit 1 and nothing on stdout.
    const Case cases[] = {
        {"TemplateInventory", "✗ template inventory: HTTP 500: down\n", 1},
        {"SiteTemplateContent", "✗ template layout.liquid (live): HTTP 500: down\n", 2},
        {"StaticInventory", "✗ static inventory: HTTP 500: down\n", 6},
        {"SiteStaticContent", "✗ static app.js (draft): HTTP 500: down\n", 7},
        {"RouteList", "✗ route inventory: HTTP 500: down\n", 13},
        {"QueryLibraryDetail", "✗ query library (live): HTTP 500: down\n", 14},
        {"QueryLibraryDetail draft", "✗ query library (draft): HTTP 500: down\n", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        FakePlatform api;
        serveSite(api, c.failing);
        auto r = runZarnik(withEndpoint(api, {"site", "snapshot", "--json"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(api.requests().size(), c.requests);
    }
}

TEST(SiteSnapshot, FileReadsDecode) {
    struct Case {
        std::string op, body, err;
    };
    const Case cases[] = {
        {"SiteTemplateContent", R"({"data":{"siteTemplate":5}})",
         "✗ template layout.liquid (live): decode: siteTemplate: cannot decode number 5 as string\n"},
        {"SiteTemplateContent", R"({"data":null})", "✗ template layout.liquid (live): decode: the reply carried no data\n"},
        {"SiteStaticContent", R"({"data":{"siteStaticFile":[]}})",
         "✗ static app.js (draft): decode: siteStaticFile: cannot decode array as object\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        FakePlatform api;
        // Every read of c.op gets this body, so the first such read (layout.liquid live, or app.js
        // draft) is the one that fails, with "decode:" and the member path.
        serveSite(api, c.op, Reply{.body = c.body});
        auto r = runZarnik(withEndpoint(api, {"site", "snapshot"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

// The snapshot reads a static file's content and nothing else of it: a size no integer
// holds, or members of kinds the platform would never send, fail nothing. Its content is
// still read as it must be.
TEST(SiteSnapshot, MembersItDoesNotReadFailNothing) {
    FakePlatform api;
    // Every static read gets this reply with content "t". Both copies of logo.png and mixed.txt
    // therefore become text, and nothing is skipped.
    serveSite(api, "SiteStaticContent",
              Reply{.body = R"({"data":{"siteStaticFile":{"path":[1],"size":1e400,"contentType":5,)"
                            R"("content":"t","publicUrl":{"a":-1e999}}}})"});
    auto r = runZarnik(withEndpoint(api, {"site", "snapshot", "--json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Json doc = zarnik::testing::parseJson(r.out);
    const auto copy = [](const Json& v) { return v.is_null() ? std::string("none") : v.get<std::string>(); };
    std::vector<std::string> statics;
    for (const Json& f : doc["files"])
        if (f["kind"] == "static")
            statics.push_back(f["path"].get<std::string>() + " " + copy(f["live"]) + "/" + copy(f["draft"]));
    // app.js is only in the draft inventory and site.css only in the live one, so their other copy
    // is never read and stays null.
    EXPECT_EQ(statics, (std::vector<std::string>{"app.js none/t", "logo.png t/t", "mixed.txt t/t", "site.css t/none"}));

    FakePlatform wrong;
    // content is the one member that still has to decode; a number there fails the static stage.
    serveSite(wrong, "SiteStaticContent", Reply{.body = R"({"data":{"siteStaticFile":{"size":1e400,"content":5}}})"});
    auto bad = runZarnik(withEndpoint(wrong, {"site", "snapshot"}));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "✗ static app.js (draft): decode: siteStaticFile.content: cannot decode number 5 as string\n");
}

// Route and query inputs do not carry the time of the last change, so it is not read.
TEST(SiteSnapshot, ChangeTimesAreNotRead) {
    FakePlatform routes;
    // A numeric updatedAt on a live route leaves the run and its count of 1 live route untouched.
    serveSite(routes, "RouteList", Reply{.body = R"({"data":{"live":[{"path":"/a","updatedAt":5}],"draft":[]}})"});
    auto r = runZarnik(withEndpoint(routes, {"site", "snapshot"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nroutes: live 1, draft 0\n"), std::string::npos) << r.out;

    FakePlatform queries;
    // An updatedAt beyond the range of a double does not fail the library decode either.
    serveSite(queries, "QueryLibraryDetail",
              Reply{.body = R"({"data":{"siteQueryLibrary":[{"name":"q","query":"{ q }","updatedAt":1e400}]}})"});
    auto q = runZarnik(withEndpoint(queries, {"site", "snapshot"}));
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_NE(q.out.find("\nqueries: 1\n"), std::string::npos) << q.out;
}

TEST(SiteSnapshot, RefusedBeforeAnyRequest) {
    FakePlatform api;
    // A positional argument is refused with status 2.
    auto pos = runZarnik(withEndpoint(api, {"site", "snapshot", "extra", "--json"}));
    EXPECT_EQ(pos.status, 2);
    EXPECT_EQ(pos.err, "zarnik site snapshot takes no positional arguments\n");
    // Only --url is given, so the missing key is refused with status 2. Neither run reaches the
    // fake with a request.
    auto key = runZarnik({"site", "snapshot", "--url", api.url()});
    EXPECT_EQ(key.status, 2);
    EXPECT_EQ(key.err, "zarnik site snapshot: --key is required (or export VELMORA_APIKEY)\n");
    EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace zarnik::cli::site
