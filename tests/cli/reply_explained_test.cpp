// What a failure says about what the user pointed at: a --url that names the site instead
// of its GraphQL endpoint, and the built-in endpoint when only the key was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/http.h"
#include "cli/env.h"
#include "cli/site/sitemap.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::RefusingPort;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;

const std::string kPageCause =
    "decode response: the reply is an HTML page (text/html), not the GraphQL endpoint's JSON: --url takes "
    "…/cms/graphql";

const Reply kSitePage{.body = "<!doctype html><html><body>Welcome</body></html>",
                      .headers = {{"Content-Type", "text/html; charset=utf-8"}}};

// Every way a request reads its reply gives the same cause when the site answered with its
// page: the typed call, the raw data, the run map, the dry run, the query check and the
// uploads of media and backup archives.
TEST(SitePageAsEndpoint, EveryReaderSaysWhatCameBack) {
    TempDir dir;
    const std::string image = dir.write("a.png", "\x89PNG");
    const std::string archive = dir.write("b.tar.gz", "\x1f\x8b archive");
    const std::string query = dir.write("q.graphql", "query Q { a }");
    const std::string flow = dir.write("flow.json", R"({"version":2,"nodes":[],"edges":[]})");
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"the typed call", {"secret", "list"}, "✗ " + kPageCause + "\n"},
        {"the raw data", {"route", "list"}, "✗ " + kPageCause + "\n"},
        {"the run map", {"runs", "shop"}, "✗ " + kPageCause + "\n"},
        {"the dry run", {"dryrun", flow}, "✗ dryRunFlow request failed: " + kPageCause + "\n"},
        {"the query check", {"query", "check", query}, "✗ " + kPageCause + "\n"},
        {"a media upload", {"media", "push", image}, "✗ " + kPageCause + "\n"},
        {"a backup archive upload", {"backup", "inspect", "--file", archive}, "✗ " + kPageCause + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform site;
        site.onPath("POST", "/", kSitePage);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--url", site.base() + "/", "--key", "vmr_k"});
        auto r = runZarnik(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(site.requests().size(), 1u);
    }
}

// Only a page is explained: JSON sent as text/html is read as JSON, and a reply of another
// kind keeps the decoder's own cause.
TEST(SitePageAsEndpoint, OnlyAPageThatDoesNotDecode) {
    struct Case {
        const char* label;
        Reply reply;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"JSON labelled as a page",
         Reply{.body = R"({"data":{"secrets":[]}})", .headers = {{"Content-Type", "text/html"}}}, 0, ""},
        {"GraphQL errors on a page", Reply{.body = R"({"errors":[{"message":"no"}]})", .headers = {{"Content-Type", "text/html"}}},
         1, "✗ GraphQL error: no\n"},
        {"XHTML", Reply{.body = "<html/>", .headers = {{"Content-Type", "Application/XHTML+XML"}}}, 1,
         "✗ decode response: the reply is an HTML page (Application/XHTML+XML), not the GraphQL endpoint's JSON: "
         "--url takes …/cms/graphql\n"},
        {"plain text", Reply{.body = "<nope>", .headers = {{"Content-Type", "text/plain"}}}, 1,
         "✗ decode response: syntax error at offset 0: unexpected character '<'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        api.on("Secrets", c.reply);
        auto r = runZarnik(zarnik::testing::withEndpoint(api, {"secret", "list", "--json"}));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
    }
}

constexpr std::string_view kBuiltInNote = " (the built-in endpoint; pass --url or set VELMORA_URL)\n";

// With only the key set, a request that cannot reach the built-in endpoint names it as the
// built-in one and the way to choose another. The run's proxy refuses every connection, so
// nothing leaves the machine.
TEST(BuiltInEndpoint, AFailureToReachItSaysSo) {
    TempDir dir;
    RefusingPort refusing;
    const std::string image = dir.write("a.png", "\x89PNG");
    const std::string base = defaultEndpoint().substr(0, defaultEndpoint().size() - std::string_view("/graphql").size());
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string start;  // the failure line up to the URL the request went to
    };
    const std::vector<Case> cases = {
        {"a GraphQL request", {"secret", "list"}, "✗ Post \"" + defaultEndpoint() + "\""},
        {"an upload", {"media", "push", image}, "✗ Post \"" + defaultEndpoint() + "\""},
        {"the wizard API", {"wizard", "list"}, "✗ request: Get \"" + base + "/wizards\""},
        {"the backup download",
         {"backup", "download", "b7", "-o", dir.path() + "/b.tar.gz"},
         "✗ Get \"" + base + "/backups/download?id=b7\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = runZarnik(c.args, RunOptions{.env = {{"VELMORA_APIKEY", "vmr_k"}, {"https_proxy", refusing.url()}}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(c.start)) << r.err;
        EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.ends_with(kBuiltInNote)) << r.err;
    }
    EXPECT_EQ(std::vector<std::string>{}, [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        std::erase(names, "a.png");
        return names;
    }());
}

// An endpoint the user chose, refused or answering with an error, carries no note; nor does
// a reply of the built-in endpoint's own.
TEST(BuiltInEndpoint, NoNoteForAChosenEndpoint) {
    RefusingPort refusing;
    const std::string chosen = refusing.url() + "/cms/graphql";
    const std::string refused = "✗ Post \"" + chosen + "\": ";
    for (const RunOptions& opts : {RunOptions{.env = {{"VELMORA_APIKEY", "vmr_k"}, {"VELMORA_URL", chosen}}},
                                   RunOptions{.env = {{"VELMORA_APIKEY", "vmr_k"}}}}) {
        std::vector<std::string> args = {"secret", "list"};
        if (!opts.env.contains("VELMORA_URL")) args.insert(args.end(), {"--url", chosen});
        auto r = runZarnik(args, opts);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with(refused)) << r.err;
        EXPECT_EQ(r.err.find("built-in"), std::string::npos) << r.err;
    }
}

// A gateway's page in place of any reply (a 502 of nginx in front of the platform) reads as
// the page's title with its type and size, whichever request met it: the GraphQL requests,
// the uploads, the wizard API, the backup download and the public host's sitemap.
TEST(GatewayPage, EveryRequestShowsItsTitle) {
    const std::string nginx =
        "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n"
        "<hr><center>nginx/1.22.1</center>\r\n</body>\r\n</html>\r\n";
    const Reply page{.status = 502, .body = nginx, .headers = {{"Content-Type", "text/html"}}};
    const std::string shown = "HTTP 502: 502 Bad Gateway (an HTML page, 157 bytes)";
    TempDir dir;
    const std::string image = dir.write("a.png", "\x89PNG");
    const std::string archive = dir.write("b.tar.gz", "\x1f\x8b archive");
    const std::string query = dir.write("q.graphql", "query Q { a }");
    const std::string flow = dir.write("flow.json", R"({"version":2,"nodes":[],"edges":[]})");
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string method, path;  // what answers with the page
        std::string err;
    };
    const std::vector<Case> cases = {
        {"the typed call", {"secret", "list"}, "POST", "/cms/graphql", "✗ " + shown + "\n"},
        {"the raw data", {"route", "list"}, "POST", "/cms/graphql", "✗ " + shown + "\n"},
        {"the run map", {"runs", "shop"}, "POST", "/cms/graphql", "✗ " + shown + "\n"},
        {"the dry run", {"dryrun", flow}, "POST", "/cms/graphql", "✗ dryRunFlow request failed: " + shown + "\n"},
        {"the query check", {"query", "check", query}, "POST", "/cms/graphql", "✗ " + shown + "\n"},
        {"a media upload", {"media", "push", image}, "POST", "/cms/graphql", "✗ " + shown + "\n"},
        {"a backup archive upload", {"backup", "inspect", "--file", archive}, "POST", "/cms/graphql", "✗ " + shown + "\n"},
        {"the wizard list", {"wizard", "list"}, "GET", "/cms/wizards", "✗ " + shown + "\n"},
        {"the wizard install", {"wizard", "install", "w", "--flow", "f", "--skip-media"}, "POST", "/cms/wizards/install",
         "✗ " + shown + "\n"},
        {"the backup download", {"backup", "download", "b7", "-o", dir.path() + "/b.tar.gz"}, "GET",
         "/cms/backups/download", "✗ " + shown + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        api.onPath(c.method, c.path, page);
        auto r = runZarnik(zarnik::testing::withEndpoint(api, c.args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(api.requests().size(), 1u);
    }

    FakePlatform site;
    site.onPath("GET", "/sitemap.xml", page);
    base::http::Client client;
    auto urls = site::fetchPublishedSitemap(client, site.base());
    ASSERT_FALSE(urls);
    EXPECT_EQ(urls.error().message,
              "HTTP 502 from " + site.base() + "/sitemap.xml: 502 Bad Gateway (an HTML page, 157 bytes)");
}

// When the endpoint came from VELMORA_URL, the page's hint names it beside --url.
TEST(SitePageAsEndpoint, TheHintNamesWhereTheEndpointCameFrom) {
    TempDir dir;
    const std::string image = dir.write("a.png", "\x89PNG");
    const std::string query = dir.write("q.graphql", "query Q { a }");
    const std::string viaEnvironment =
        "✗ decode response: the reply is an HTML page (text/html), not the GraphQL endpoint's JSON: --url or "
        "VELMORA_URL takes …/cms/graphql\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"secret", "list"}, {"route", "list"}, {"query", "check", query}, {"media", "push", image}}) {
        SCOPED_TRACE(args[0]);
        FakePlatform site;
        site.onPath("POST", "/", kSitePage);
        auto fromEnv = runZarnik(args, RunOptions{.env = {{"VELMORA_URL", site.base() + "/"}, {"VELMORA_APIKEY", "vmr_k"}}});
        EXPECT_EQ(fromEnv.status, 1);
        EXPECT_EQ(fromEnv.err, viaEnvironment);

        std::vector<std::string> given = args;
        given.insert(given.end(), {"--url", site.base() + "/", "--key", "vmr_k"});
        auto fromFlag = runZarnik(given, RunOptions{.env = {{"VELMORA_URL", site.base() + "/elsewhere"}}});
        EXPECT_EQ(fromFlag.err, "✗ " + kPageCause + "\n");
    }
}

}  // namespace
}  // namespace zarnik::cli
