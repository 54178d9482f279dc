/*
 * Tests for the files delete command, run against a FakePlatform that answers each GraphQL
 * operation by name and records every request. The command deletes the draft copy first and then
 * the live copy, one mutation each with the same path and a draft flag, then prints a note about
 * cached pages. With --publish a SitePublish request follows. Any failed step stops the rest, so
 * later requests are never sent. In these cases paths ending in .liquid go to the template
 * mutation and others to the static one, unless --kind says otherwise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_value.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::RunResult;
using zarnik::testing::runZarnik;
using zarnik::testing::withEndpoint;
using Json = zarnik::base::json::Value;

// Canned success replies, one per mutation; the command's output does not depend on the status
// string inside.
constexpr const char* kStaticDeleted = R"({"data":{"deleteSiteStatic":{"status":"ok"}}})";
constexpr const char* kTemplateDeleted = R"({"data":{"deleteSiteTemplate":{"status":"ok"}}})";
// Printed after both deletes succeed; it is absent from the output when a delete fails.
constexpr const char* kCacheNote =
    "cached pages may reference the file until the next publish \u2014 zarnik site publish refreshes every replica\n";

// Prepends the command words so each test passes only the path and flags; withEndpoint adds what
// points the run at api.
RunResult del(const FakePlatform& api, std::vector<std::string> args) {
    args.insert(args.begin(), {"files", "delete"});
    return runZarnik(withEndpoint(api, std::move(args)));
}

// Flattens the request log into "operation variables" strings, so a test can check the order of
// steps and both variables in one comparison.
std::vector<std::string> calls(const FakePlatform& api) {
    std::vector<std::string> out;
    for (const RecordedRequest& r : api.requests()) out.push_back(r.operationName + " " + r.variables.dump());
    return out;
}

// The leading "/" of "/css/site.css" is dropped before it is sent, and the draft delete
// (draft:true) must come before the live one.
TEST(FilesDelete, DraftCopyThenLiveCopy) {
    FakePlatform api;
    api.on("DeleteSiteStaticFile", kStaticDeleted);
    auto r = del(api, {"/css/site.css"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("✓ deleted static css/site.css (draft copy)\n"
                                 "✓ deleted static css/site.css (live copy)\n") +
                         kCacheNote);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(calls(api), (std::vector<std::string>{R"(DeleteSiteStaticFile {"draft":true,"path":"css/site.css"})",
                                                    R"(DeleteSiteStaticFile {"draft":false,"path":"css/site.css"})"}));
    // Checked before indexing requests()[0] so a short log fails here instead of reading out of
    // range.
    ASSERT_EQ(api.requests().size(), 2u);
    // Pins the exact mutation text, including $draft being an optional Boolean.
    EXPECT_EQ(api.requests()[0].json["query"],
              "mutation DeleteSiteStaticFile($path: String!, $draft: Boolean) {\n"
              "  deleteSiteStatic(path: $path, draft: $draft) { status }\n}");
}

// A file with only one copy: the platform answers the delete of the missing copy with
// success, so both steps report and the command succeeds.
TEST(FilesDelete, AFileWithOnlyOneCopy) {
    FakePlatform api;
    // Two replies for the same operation are served in order, the first to the draft delete and
    // the second to the live one; "absent" still counts as success.
    api.on("DeleteSiteTemplateFile", R"({"data":{"deleteSiteTemplate":{"status":"deleted"}}})");
    api.on("DeleteSiteTemplateFile", R"({"data":{"deleteSiteTemplate":{"status":"absent"}}})");
    auto r = del(api, {"new.liquid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("✓ deleted template new.liquid (draft copy)\n"
                                 "✓ deleted template new.liquid (live copy)\n") +
                         kCacheNote);
    EXPECT_EQ(calls(api), (std::vector<std::string>{R"(DeleteSiteTemplateFile {"draft":true,"path":"new.liquid"})",
                                                    R"(DeleteSiteTemplateFile {"draft":false,"path":"new.liquid"})"}));
}

TEST(FilesDelete, Failures) {
    // A failed draft delete leaves the live copy alone.
    FakePlatform api;
    // A 403 whose JSON body has error and detail is shown as "FORBIDDEN — scope" after the HTTP
    // status.
    api.on("DeleteSiteTemplateFile", Reply{.status = 403, .body = R"({"error":"FORBIDDEN","detail":"scope"})"});
    auto r = del(api, {"page.liquid", "--publish"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ template page.liquid (draft copy): HTTP 403: FORBIDDEN \u2014 scope\n");
    // One request only: neither the live delete nor the publish was sent after the draft failed.
    EXPECT_EQ(api.requests().size(), 1u);

    // A failed live delete comes after the draft is gone, and no publish follows.
    FakePlatform live;
    live.on("DeleteSiteStaticFile", kStaticDeleted);
    // A reply with data null is a failure ("response carried no data") even without an HTTP error.
    live.on("DeleteSiteStaticFile", Reply{.body = R"({"data":null})"});
    auto l = del(live, {"a.txt", "--publish"});
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.out, "✓ deleted static a.txt (draft copy)\n");
    EXPECT_EQ(l.err, "✗ static a.txt (live copy): response carried no data\n");
    // Two requests and no SitePublish, although --publish was given.
    EXPECT_EQ(live.requests().size(), 2u);
}

TEST(FilesDelete, PublishRunsTheFullSitePublish) {
    FakePlatform api;
    api.on("DeleteSiteTemplateFile", kTemplateDeleted);
    api.on("SitePublish", R"({"data":{"publishSite":{"templatesCopied":0,"staticsCopied":0,"routesPromoted":true,)"
                          R"("queriesPromoted":false,"sitemapUrls":3}}})");
    // --kind "Template" in mixed case is accepted and overrides the static kind that a .txt path
    // would get.
    auto r = del(api, {"x.txt", "--kind", "Template", "--publish"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "✓ deleted template x.txt (draft copy)\n✓ deleted template x.txt (live copy)\n"
              "✓ site published\n  templates promoted: 0\n  statics promoted:   0\n  routes promoted:    true\n"
              "  queries promoted:   false\n  sitemap urls:       3\n");
    // The publish is the last request, after both deletes.
    EXPECT_EQ(api.requests().back().operationName, "SitePublish");

    FakePlatform failing;
    failing.on("DeleteSiteStaticFile", kStaticDeleted);
    // A non-JSON error body is shown as it came, after "HTTP 500:".
    failing.on("SitePublish", Reply{.status = 500, .body = "boom"});
    auto f = del(failing, {"a.css", "--publish"});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "✗ publish: HTTP 500: boom\n");
}

// Usage errors exit with status 2 before any request is made.
TEST(FilesDelete, UsageErrorsSendNothing) {
    const std::string usage = "usage: zarnik files delete <path> [--kind template|static] [--publish] --url \u2026 --key \u2026\n";
    const std::string noFile = " names no file \u2014 give the path of a template or static file\n";
    const zarnik::testing::CommandCase cases[] = {
        {.label = "no path", .args = {"files", "delete"}, .status = 2, .err = usage},
        {.label = "two paths", .args = {"files", "delete", "a.css", "b.css"}, .status = 2, .err = usage},
        {.label = "unknown kind",
         .args = {"files", "delete", "a.css", "--kind", "css"},
         .status = 2,
         .err = "zarnik files delete: --kind must be template or static, got \"css\"\n"},
        // A path that names no file once its leading "/" is gone would delete nothing by name.
        {.label = "empty path", .args = {"files", "delete", ""}, .status = 2, .err = "zarnik files delete: \"\"" + noFile},
        {.label = "root", .args = {"files", "delete", "/"}, .status = 2, .err = "zarnik files delete: \"/\"" + noFile},
        {.label = "root with flags",
         .args = {"files", "delete", "/", "--publish", "--kind", "template"},
         .status = 2,
         .err = "zarnik files delete: \"/\"" + noFile},
    };
    zarnik::testing::runCommandCases(cases);

    // Only the one leading "/" is removed; what is left is sent unchecked.
    FakePlatform api;
    api.on("DeleteSiteStaticFile", kStaticDeleted);
    // "//" loses only its first slash, so "/" reaches the platform for both copies.
    auto r = del(api, {"//"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(calls(api), (std::vector<std::string>{R"(DeleteSiteStaticFile {"draft":true,"path":"/"})",
                                                    R"(DeleteSiteStaticFile {"draft":false,"path":"/"})"}));

    // Without withEndpoint the run has no key, and the missing key is reported with status 2.
    auto noKey = runZarnik({"files", "delete", "a.css"});
    EXPECT_EQ(noKey.status, 2);
    EXPECT_EQ(noKey.err, "zarnik files delete: --key is required (or export VELMORA_APIKEY)\n");
}

}  // namespace
}  // namespace zarnik::cli::site
