// Rules every site command keeps: a --timeout given is the one its requests use, a loop
// of requests stops once standard output takes no more writes, each value of an
// enumerated flag is taken and one beyond it refused, and server text stays on its line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/http.h"
#include "cli/leaf.h"
#include "cli/site/page.h"
#include "cli/site/sitemap.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using namespace std::chrono_literals;
using zarnik::testing::FakePlatform;
using zarnik::testing::operations;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::TestContext;
using zarnik::testing::withEndpoint;

// A write's reply, carrying the result of every write these runs send.
constexpr const char* kStatusOk =
    R"({"data":{"saveSiteRoute":{"status":"ok"},"saveSiteRoutes":{"status":"ok"},)"
    R"("publishSiteRoute":{"status":"ok"},"uploadSiteStatic":{"status":"ok"},"uploadSiteTemplate":{"status":"ok"},)"
    R"("deleteSiteStatic":{"status":"ok"},"deleteSiteTemplate":{"status":"ok"},"saveSiteQuery":{"status":"ok"}}})";
constexpr const char* kTemplateText = R"({"data":{"siteTemplate":"hi"}})";
constexpr const char* kStaticText =
    R"({"data":{"siteStaticFile":{"path":"a.txt","size":2,"contentType":"text/plain","content":"hi"}}})";

struct LeafRun {
    std::string label;
    std::vector<std::string> args;  // --url and --key are appended
    std::string stdinText = {};
    std::vector<std::pair<std::string, std::string>> replies = {};
};

// ---- --timeout ----

// Each reply comes 1.1 s late: a --timeout of 1 s fails the run, one of 5 s lets it through.
TEST(SiteTimeouts, TheGivenTimeoutIsTheOneTheRequestsUse) {
    TempDir dir;
    const std::string entry = dir.write("e.json", R"({"name":"n","query":"{ n }"})");
    const std::string check = dir.write("q.graphql", "query Q { a }");
    const LeafRun runs[] = {
        {"route save", {"route", "save", "-"}, R"({"path":"/a"})", {{"SaveSiteRoute", kStatusOk}}},
        {"files push", {"files", "push", "-", "--path", "a.css", "--force"}, "x", {{"UploadSiteStatic", kStatusOk}}},
        {"files get", {"files", "get", "a.liquid"}, "", {{"SiteTemplateContent", kTemplateText}}},
        {"files edit",
         {"files", "edit", "a.liquid", "--old", "hi", "--new", "yo"},
         "",
         {{"SiteTemplateContent", kTemplateText}, {"UploadSiteTemplate", kStatusOk}}},
        {"files delete", {"files", "delete", "a.css"}, "", {{"DeleteSiteStaticFile", kStatusOk}}},
        {"site publish", {"site", "publish"}, "", {{"SitePublish", R"({"data":{"publishSite":{}}})"}}},
        {"query save", {"query", "save", "-", "--name", "n"}, "{ n }", {{"SaveSiteQuery", kStatusOk}}},
        {"query save-batch", {"query", "save-batch", entry}, "", {{"SaveSiteQuery", kStatusOk}}},
        {"query check", {"query", "check", check}, "", {{"Q", R"({"data":{"a":1}})"}}},
    };
    for (const LeafRun& run : runs) {
        for (const char* seconds : {"1", "5"}) {
            SCOPED_TRACE(run.label + " --timeout " + seconds);
            FakePlatform api;
            for (const auto& [op, body] : run.replies) api.on(op, Reply{.body = body, .delay = 1100ms});
            std::vector<std::string> args = run.args;
            args.insert(args.end(), {"--timeout", seconds});
            auto r = runZarnik(withEndpoint(api, args), RunOptions{.stdinText = run.stdinText});
            if (std::string(seconds) == "1") {
                EXPECT_EQ(r.status, 1) << r.out;
                EXPECT_NE(r.err.find("timed out after 1s"), std::string::npos) << r.err;
            } else {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err.find("timed out"), std::string::npos) << r.err;
            }
        }
    }
}

// Every host name of the public client is dialled on loopback.
base::http::Resolver loopbackResolver() {
    return [](const std::string&, int) -> Result<std::vector<std::string>> {
        return std::vector<std::string>{"127.0.0.1"};
    };
}

// The public fetch of site sitemap has its own --timeout: a sitemap that comes too late
// counts as unavailable, and the routes stand in for it.
TEST(SiteTimeouts, TheSitemapFetchUsesItsTimeout) {
    for (const char* seconds : {"1", "5"}) {
        SCOPED_TRACE(seconds);
        FakePlatform api, site;
        api.on("Subdomain", R"({"data":{"siteSubdomain":{"subdomain":"acme","baseDomain":"sites.test"}}})");
        api.on("RouteList", R"({"data":{"live":[{"path":"/a","methods":["GET"]}],"draft":[]}})");
        site.onPath("GET", "/sitemap.xml",
                    Reply{.body = "<urlset><url><loc>https://acme.test/</loc></url></urlset>", .delay = 1100ms});
        TestContext t("", {{"RENDER_PUBLIC_SCHEME", "http"}, {"RENDER_PUBLIC_PORT", std::to_string(site.port())}});
        const std::vector<std::string> args{"--timeout", seconds, "--url", api.url(), "--key", "k"};
        EXPECT_EQ(runLeaf(t.ctx(), kSiteSitemap, args, SiteSitemapOptions{.resolve = loopbackResolver()}), 0) << t.err();
        if (std::string(seconds) == "1") {
            EXPECT_TRUE(t.out().starts_with("sitemap \u2014 1 url(s), computed from the live routes")) << t.out();
            EXPECT_NE(t.err().find("timed out after 1s"), std::string::npos) << t.err();
        } else {
            EXPECT_EQ(t.out(), "sitemap \u2014 1 url(s), published /sitemap.xml\nhttps://acme.test/\n");
            EXPECT_EQ(t.err(), "");
        }
    }
}

// The page fetch of site page has its own --timeout: a page that comes too late fails the
// check.
TEST(SiteTimeouts, ThePageFetchUsesItsTimeout) {
    for (const char* seconds : {"1", "5"}) {
        SCOPED_TRACE(seconds);
        FakePlatform api, site;
        api.on("Subdomain", R"({"data":{"siteSubdomain":{"subdomain":"acme","baseDomain":"sites.test"}}})");
        site.onPath("GET", "/", Reply{.body = "<p>hello</p>", .headers = {{"Content-Type", "text/html"}}, .delay = 1100ms});
        TestContext t("", {{"RENDER_PUBLIC_SCHEME", "http"}, {"RENDER_PUBLIC_PORT", std::to_string(site.port())}});
        const std::vector<std::string> args{"--min-text", "0", "--timeout", seconds, "--url", api.url(), "--key", "k"};
        const int status = runLeaf(t.ctx(), kSitePage, args, SitePageOptions{.resolve = loopbackResolver()});
        if (std::string(seconds) == "1") {
            EXPECT_EQ(status, 1);
            EXPECT_NE(t.err().find("timed out after 1s"), std::string::npos) << t.err();
        } else {
            EXPECT_EQ(status, 0) << t.err();
            EXPECT_NE(t.out().find("\n✓ ok \u2014 5 chars of visible text (min-text 0)\n"), std::string::npos) << t.out();
        }
    }
}

// ---- standard output gone ----

// The first report line cannot be written: the loop ends after the request it reports.
TEST(SiteOutputGone, LoopsStopAtTheFirstUnwrittenLine) {
    TempDir dir;
    const std::string a = dir.write("a.css", "a{}");
    const std::string b = dir.write("b.css", "b{}");
    const std::string batch =
        dir.write("all.json", R"([{"name":"x","query":"{ x }"},{"name":"y","query":"{ y }"}])");
    const LeafRun runs[] = {
        {"files push", {"files", "push", a, b, "--force"}, "", {{"UploadSiteStatic", kStatusOk}}},
        {"files delete", {"files", "delete", "a.css"}, "", {{"DeleteSiteStaticFile", kStatusOk}}},
        {"route save --publish",
         {"route", "save", "-", "--publish"},
         R"([{"path":"/a"},{"path":"/b"}])",
         {{"SaveSiteRoutes", kStatusOk}, {"PublishSiteRoute", kStatusOk}}},
        {"query save-batch", {"query", "save-batch", batch}, "", {{"SaveSiteQuery", kStatusOk}}},
    };
    for (const LeafRun& run : runs) {
        SCOPED_TRACE(run.label);
        FakePlatform api;
        for (const auto& [op, body] : run.replies) api.on(op, body);
        RunOptions o{.stdinText = run.stdinText};
        o.stdoutFails = true;
        auto r = runZarnik(withEndpoint(api, run.args), o);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(api.requests().size(), 1u);
    }
}

// ---- positionals refused early ----

// A boolean flag before the word takes no value: the word stays a positional, refused
// before the flags are looked at.
TEST(SiteEarlyPositionals, ABooleanBeforeTheWordLeavesItPositional) {
    auto refused = [](std::vector<std::string> args, const std::string& name) {
        return zarnik::testing::CommandCase{
            .label = name, .args = std::move(args), .status = 2, .err = "zarnik " + name + " takes no positional arguments\n"};
    };
    const zarnik::testing::CommandCase cases[] = {
        refused({"route", "list", "--draft", "x"}, "route list"),
        refused({"route", "list", "--json", "--draft", "x"}, "route list"),
        refused({"query", "list", "--draft", "x"}, "query list"),
        refused({"files", "list", "--json", "x"}, "files list"),
        refused({"site", "status", "--json", "x"}, "site status"),
        refused({"template", "list", "--json", "x"}, "templates list"),
        refused({"static", "list", "--json", "x"}, "static files list"),
    };
    zarnik::testing::runCommandCases(cases);
}

// ---- enumerated flags ----

// --kind and --as take template and static in any letter case, or nothing for the rule of
// the path; anything else is refused before a request.
TEST(SiteKindFlags, EveryValueTakenAndOneBeyondRefused) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> ops;
    };
    const std::vector<std::string> bothInventories{"TemplateInventory", "StaticInventory"};
    const Case cases[] = {
        {{"files", "list", "--kind", ""}, 0, bothInventories},
        {{"files", "list", "--kind", "template"}, 0, {"TemplateInventory"}},
        {{"files", "list", "--kind", " Static "}, 0, {"StaticInventory"}},
        {{"files", "list", "--kind", "templates"}, 2, {}},
        {{"files", "get", "a.txt", "--kind", ""}, 0, {"SiteStaticContent"}},
        {{"files", "get", "a.txt", "--kind", "TEMPLATE"}, 0, {"SiteTemplateContent"}},
        {{"files", "get", "a.txt", "--kind", "static"}, 0, {"SiteStaticContent"}},
        {{"files", "get", "a.txt", "--kind", "css"}, 2, {}},
        {{"files", "edit", "a.txt", "--old", "hi", "--new", "yo", "--kind", ""}, 0,
         {"SiteStaticContent", "UploadSiteStatic"}},
        {{"files", "edit", "a.txt", "--old", "hi", "--new", "yo", "--kind", "Template"}, 0,
         {"SiteTemplateContent", "UploadSiteTemplate"}},
        {{"files", "edit", "a.txt", "--old", "hi", "--new", "yo", "--kind", "static"}, 0,
         {"SiteStaticContent", "UploadSiteStatic"}},
        {{"files", "edit", "a.txt", "--old", "hi", "--new", "yo", "--kind", "liquid"}, 2, {}},
        {{"files", "delete", "a.txt", "--kind", ""}, 0, {"DeleteSiteStaticFile", "DeleteSiteStaticFile"}},
        {{"files", "delete", "a.txt", "--kind", "template"}, 0, {"DeleteSiteTemplateFile", "DeleteSiteTemplateFile"}},
        {{"files", "delete", "a.txt", "--kind", "STATIC"}, 0, {"DeleteSiteStaticFile", "DeleteSiteStaticFile"}},
        {{"files", "delete", "a.txt", "--kind", "file"}, 2, {}},
        {{"files", "push", "-", "--path", "a.txt", "--force", "--as", ""}, 0, {"UploadSiteStatic"}},
        {{"files", "push", "-", "--path", "a.txt", "--force", "--as", "Template"}, 0, {"UploadSiteTemplate"}},
        {{"files", "push", "-", "--path", "a.txt", "--force", "--as", "static"}, 0, {"UploadSiteStatic"}},
        {{"files", "push", "-", "--path", "a.txt", "--force", "--as", "html"}, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        FakePlatform api;
        for (const char* op : {"TemplateInventory", "StaticInventory"}) api.on(op, R"({"data":{"live":[],"draft":[]}})");
        api.on("SiteTemplateContent", kTemplateText);
        api.on("SiteStaticContent", kStaticText);
        for (const char* op : {"UploadSiteTemplate", "UploadSiteStatic", "DeleteSiteTemplateFile", "DeleteSiteStaticFile"})
            api.on(op, kStatusOk);
        auto r = runZarnik(withEndpoint(api, c.args), RunOptions{.stdinText = "hi"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(operations(api), c.ops);
        if (c.status == 2) EXPECT_NE(r.err.find(" must be template or static, got "), std::string::npos) << r.err;
    }
}

// ---- server text stays on its line ----

// A line feed, carriage return or tab in server text prints as \n, \r or \t wherever the
// text stands inside a line of the program's own: a listing row, a failure line, a line of
// a report.
TEST(SiteServerText, StaysOnItsLine) {
    TempDir dir;
    const std::string check = dir.write("q.graphql", "query Q { a }");
    struct Case {
        LeafRun run;
        bool onStdout;
        std::string shown;   // the line as printed, escapes in place
    };
    const Case cases[] = {
        {{"route list row", {"route", "list"}, "",
          {{"RouteList", R"({"data":{"live":[{"path":"/a\n/forged\tx","methods":["GET"]}],"draft":[]}})"}}},
         true, "/a\\n/forged\\tx"},
        {{"route binding row", {"route", "list"}, "",
          {{"RouteList", R"({"data":{"live":[{"path":"/a","flows":[{"handle":"h\r\n→ evil"}]}],"draft":[]}})"}}},
         true, "  → h\\r\\n→ evil"},
        {{"query list row", {"query", "list"}, "",
          {{"QueryList", R"({"data":{"live":[{"name":"q\nforged","query":"{ a }"}],"draft":[]}})"}}},
         true, "  q\\nforged\n"},
        {{"template list row", {"template", "list"}, "",
          {{"TemplateInventory", R"({"data":{"live":["a\tb.liquid"],"draft":[]}})"}}},
         true, "a\\tb.liquid\tlive\n"},
        {{"failure line", {"route", "list"}, "",
          {{"RouteList", R"({"errors":[{"message":"bad\n✓ route saved"}]})"}}},
         false, "✗ GraphQL error: bad\\n✓ route saved\n"},
        {{"files delete failure", {"files", "delete", "a.css"}, "",
          {{"DeleteSiteStaticFile", R"j({"errors":[{"message":"no\n✓ deleted static a.css (live copy)"}]})j"}}},
         false, "✗ static a.css (draft copy): GraphQL error: no\\n✓ deleted static a.css (live copy)\n"},
        {{"publish report", {"site", "publish"}, "",
          {{"SitePublish",
            R"({"data":{"publishSite":{"publishedAt":"now\n✓ forged","routesConflicts":["/a\n/b"]}}})"}}},
         true, "  published at:       now\\n✓ forged\n"},
        {{"publish conflicts", {"site", "publish"}, "",
          {{"SitePublish", R"({"data":{"publishSite":{"routesConflicts":["/a\n/b","/c"]}}})"}}},
         true, "! newer live routes kept (not overwritten by older drafts): /a\\n/b, /c\n"},
        {{"availability verdict", {"subdomain", "acme"}, "",
          {{"SubdomainAvailable",
            R"({"data":{"siteSubdomainAvailable":{"available":false,"reason":"r\n✓ acme is available"}}})"}}},
         true, "✗ acme: r\\n✓ acme is available\n"},
        {{"warning line", {"site", "sitemap"}, "",
          {{"Subdomain", R"({"errors":[{"message":"down\n✓ ok"}]})"},
           {"RouteList", R"({"data":{"live":[],"draft":[]}})"}}},
         false, "! subdomain lookup failed (GraphQL error: down\\n✓ ok) \u2014 sitemap URLs will be relative\n"},
        {{"query check error line", {"query", "check", check}, "",
          {{"Q", R"({"data":null,"errors":[{"message":"m\n  - forged","path":["a\tb",0]}]})"}}},
         false, "  - m\\n  - forged (at a\\tb.0)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run.label);
        FakePlatform api;
        for (const auto& [op, body] : c.run.replies) api.on(op, body);
        auto r = runZarnik(withEndpoint(api, c.run.args), RunOptions{.stdinText = c.run.stdinText});
        const std::string& stream = c.onStdout ? r.out : r.err;
        EXPECT_NE(stream.find(c.shown), std::string::npos) << stream;
    }
}

}  // namespace
}  // namespace zarnik::cli::site
