#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::operations;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::RunResult;
using zarnik::testing::runZarnik;
using zarnik::testing::withEndpoint;

RunResult list(const FakePlatform& api, std::vector<std::string> args) {
    args.insert(args.begin(), {"files", "list"});
    return runZarnik(withEndpoint(api, std::move(args)));
}

void serveSite(FakePlatform& api) {
    api.on("TemplateInventory", R"({"data":{"live":["page.liquid","Layout.liquid"],"draft":["page.liquid","new.liquid"]}})");
    api.on("StaticInventory", R"({"data":{"live":["site.css"],"draft":["app.js"]}})");
}

TEST(FilesList, BothKindsSortedByKindThenPath) {
    FakePlatform api;
    serveSite(api);
    auto r = list(api, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "site files: 5 (templates 3, statics 2; live 2, draft-only 2, live+draft 1) \u2014 sizes/updated are not "
              "exposed by the inventory API\n"
              "app.js\tdraft\tstatic\n"
              "site.css\tlive\tstatic\n"
              "Layout.liquid\tlive\ttemplate\n"
              "new.liquid\tdraft\ttemplate\n"
              "page.liquid\tlive+draft\ttemplate\n");
    EXPECT_EQ(operations(api), (std::vector<std::string>{"TemplateInventory", "StaticInventory"}));
    ASSERT_EQ(api.requests().size(), 2u);
    EXPECT_EQ(api.requests()[0].json["query"],
              "query TemplateInventory {\n  live: siteTemplates(draft: false)\n  draft: siteTemplates(draft: true)\n}");
    EXPECT_EQ(api.requests()[1].json["query"],
              "query StaticInventory {\n  live: siteStaticFiles(draft: false)\n  draft: siteStaticFiles(draft: true)\n}");

    auto j = list(api, {"--json"});
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(j.out, R"({
  "total": 5,
  "templates": 3,
  "statics": 2,
  "live": 2,
  "draft": 2,
  "live_draft": 1,
  "files": [
    {
      "path": "app.js",
      "kind": "static",
      "state": "draft"
    },
    {
      "path": "site.css",
      "kind": "static",
      "state": "live"
    },
    {
      "path": "Layout.liquid",
      "kind": "template",
      "state": "live"
    },
    {
      "path": "new.liquid",
      "kind": "template",
      "state": "draft"
    },
    {
      "path": "page.liquid",
      "kind": "template",
      "state": "live+draft"
    }
  ]
}
)");
}

TEST(FilesList, OneKindAndAnEmptySite) {
    FakePlatform api;
    serveSite(api);
    auto r = list(api, {"--kind", " STATIC "});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "site files: 2 (templates 0, statics 2; live 1, draft-only 1, live+draft 0) \u2014 sizes/updated are not "
              "exposed by the inventory API\napp.js\tdraft\tstatic\nsite.css\tlive\tstatic\n");
    EXPECT_EQ(operations(api), (std::vector<std::string>{"StaticInventory"}));

    FakePlatform empty;
    empty.on("TemplateInventory", R"({"data":{"live":[],"draft":null}})");
    auto e = list(empty, {"--kind", "template", "--json"});
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out, "{\n  \"total\": 0,\n  \"templates\": 0,\n  \"statics\": 0,\n  \"live\": 0,\n  \"draft\": 0,\n"
                     "  \"live_draft\": 0,\n  \"files\": []\n}\n");
}

TEST(FilesList, Failures) {
    FakePlatform api;
    api.on("TemplateInventory", R"({"data":{"live":[],"draft":[]}})");
    api.on("StaticInventory", Reply{.status = 500, .body = R"({"error":"down"})"});
    auto r = list(api, {"--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ HTTP 500: down\n");

    FakePlatform bad;
    bad.on("TemplateInventory", R"({"data":{"live":"page.liquid"}})");
    auto d = list(bad, {"--kind", "template"});
    EXPECT_EQ(d.status, 1);
    EXPECT_TRUE(d.err.starts_with("✗ decode: ")) << d.err;
}

TEST(FilesList, UsageErrorsSendNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        // Positionals are refused before the flags are parsed, so a bad flag beside one
        // still gets the positional message.
        {{"extra"}, "zarnik files list takes no positional arguments\n"},
        {{"extra", "--bogus"}, "zarnik files list takes no positional arguments\n"},
        {{"--kind", "css"}, "zarnik files list: --kind must be template or static, got \"css\"\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        auto r = list(api, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(api.requests().empty());
    }
    auto noKey = runZarnik({"files", "list"});
    EXPECT_EQ(noKey.status, 2);
    EXPECT_EQ(noKey.err, "zarnik files list: --key is required (or export VELMORA_APIKEY)\n");
}

// A path is one field of a tab-separated row: a tab or line feed in it cannot forge a row.
TEST(FilesList, PathsCannotForgeRows) {
    FakePlatform api;
    api.on("TemplateInventory", R"({"data":{"live":["a\tdraft\ttemplate\nx.liquid"],"draft":[]}})");
    auto r = list(api, {"--kind", "template"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\na\\tdraft\\ttemplate\\nx.liquid\tlive\ttemplate\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zarnik::cli::site
