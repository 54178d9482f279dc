/*
 * Tests for the files edit command, which reads the draft copy of a template or static file, falls
 * back to the live copy when the draft is absent or reported not found, replaces the exact --old
 * fragment with --new and uploads the result as the draft. serveCopies turns a map of copies keyed
 * by path and draft flag into fake read handlers, and editCalls flattens the request log, so each
 * case asserts the exact sequence of reads and uploads. A failed read stops the command. Usage
 * errors exit with status 2 before anything is sent.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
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

// Prepends the command words so cases list only the path and flags; withEndpoint adds what points
// the run at api.
RunResult edit(const FakePlatform& api, std::vector<std::string> args) {
    args.insert(args.begin(), {"files", "edit"});
    return runZarnik(withEndpoint(api, std::move(args)));
}

// One copy of a site file as the platform answers its read.
struct Copy {
    // Text is served as content; Absent as a null result; Binary as null content, which for a
    // template is the same reply as Absent; NotFoundError as a GraphQL error with a not-found code
    // and null data; Failure as HTTP 502.
    enum Kind { Text, Absent, Binary, NotFoundError, Failure } kind = Text;
    // Used only when kind is Text.
    std::string text{};
};

// Answers both content reads from copies keyed by (path, draft); a copy not listed is absent.
// Uploads succeed unless the test answers them itself.
void serveCopies(FakePlatform& api, std::map<std::pair<std::string, bool>, Copy> copies, bool acceptUploads = true) {
    // Captures the map by value so the handlers still have it after serveCopies returns.
    auto reply = [copies](const RecordedRequest& req, bool isTemplate) {
        // Both read operations send path and draft, so a copy is picked by the same two values the
        // map is keyed by.
        const auto key = std::make_pair(req.variables["path"].get<std::string>(), req.variables["draft"].get<bool>());
        // A copy missing from the map is served as Absent, so a case lists only the copies that
        // exist.
        Copy c;
        c.kind = Copy::Absent;
        if (auto it = copies.find(key); it != copies.end()) c = it->second;
        switch (c.kind) {
        case Copy::Failure:
            return Reply{.status = 502, .body = R"({"error":"upstream down"})"};
        case Copy::NotFoundError:
            // The code differs by kind, SITE_TEMPLATE_NOT_FOUND or SITE_OBJECT_NOT_FOUND, so both
            // spellings are exercised as not found.
            return Reply{.body = Json{{"errors", {{{"message", "no such file"},
                                                   {"extensions", {{"code", isTemplate ? "SITE_TEMPLATE_NOT_FOUND"
                                                                                       : "SITE_OBJECT_NOT_FOUND"}}}}}},
                                      {"data", nullptr}}
                                     .dump()};
        default:
            break;
        }
        Json data;
        if (isTemplate) {
            // A template read returns the text or null, so Absent and Binary cannot be told apart
            // for templates.
            data["siteTemplate"] = c.kind == Copy::Text ? Json(c.text) : Json(nullptr);
        } else if (c.kind == Copy::Absent) {
            data["siteStaticFile"] = nullptr;
        } else {
            // A present static file always gets size 4 and text/css; only content varies, null for
            // Binary.
            data["siteStaticFile"] = {{"path", key.first},
                                      {"size", 4},
                                      {"contentType", "text/css"},
                                      {"content", c.kind == Copy::Text ? Json(c.text) : Json(nullptr)},
                                      {"publicUrl", ""}};
        }
        return Reply{.body = Json{{"data", data}}.dump()};
    };
    // The same reply builder serves both kinds, told apart by the isTemplate argument.
    api.on("SiteTemplateContent", [reply](const RecordedRequest& r) { return reply(r, true); });
    api.on("SiteStaticContent", [reply](const RecordedRequest& r) { return reply(r, false); });
    // With uploads off, the test registers its own upload reply and it is the only one.
    if (!acceptUploads) return;
    api.on("UploadSiteTemplate", R"({"data":{"uploadSiteTemplate":{"status":"ok"}}})");
    api.on("UploadSiteStatic", R"({"data":{"uploadSiteStatic":{"status":"ok"}}})");
}

// "<operation> <path> draft|live" for reads, "<operation> <path> [<bytes>]" for uploads.
std::vector<std::string> editCalls(const FakePlatform& api) {
    std::vector<std::string> out;
    for (const RecordedRequest& r : api.requests()) {
        std::string line = r.operationName + " " + r.variables["path"].get<std::string>();
        // Uploads carry the new bytes in multipart part "0", so they are shown by content; reads
        // have no part and are shown by their draft flag.
        if (const auto* part = r.part("0"))
            line += " [" + part->bytes + "]";
        else
            line += r.variables["draft"].get<bool>() ? " draft" : " live";
        out.push_back(line);
    }
    return out;
}

TEST(FilesEdit, ReplacesTheFragmentInTheDraft) {
    struct Case {
        std::string name;
        std::map<std::pair<std::string, bool>, Copy> copies;
        std::vector<std::string> args;
        int status;
        std::string out, err;
        // The expected editCalls lines, in order.
        std::vector<std::string> calls;
    } cases[] = {
        {"found once in the draft",
         {{{"page.liquid", true}, {.text = "<h1>Hello</h1>"}}, {{"page.liquid", false}, {.text = "<h1>Old</h1>"}}},
         {"/page.liquid", "--old", "Hello", "--new", "Hi there"},
         0,
         "✓ page.liquid (template): 1 replacement(s), 14 \u2192 17 bytes (draft) \u2014 the live copy is "
         "unchanged until publish\n",
         "",
         {"SiteTemplateContent page.liquid draft", "UploadSiteTemplate page.liquid [<h1>Hi there</h1>]"}},
        {"no draft: the live text is the base",
         {{{"page.liquid", false}, {.text = "a {{ x }} b"}}},
         {"page.liquid", "--old", " {{ x }}"},
         0,
         "✓ page.liquid (template): 1 replacement(s), 11 \u2192 3 bytes (draft, based on the live copy) \u2014 "
         "the live copy is unchanged until publish\n",
         "",
         {"SiteTemplateContent page.liquid draft", "SiteTemplateContent page.liquid live",
          "UploadSiteTemplate page.liquid [a b]"}},
        {"a not-found code counts as no draft",
         {{{"css/site.css", true}, {.kind = Copy::NotFoundError}}, {{"css/site.css", false}, {.text = "a{color:red}"}}},
         {"css/site.css", "--old", "red", "--new", "blue"},
         0,
         "✓ css/site.css (static): 1 replacement(s), 12 \u2192 13 bytes (draft, based on the live copy) \u2014 "
         "the live copy is unchanged until publish\n",
         "",
         {"SiteStaticContent css/site.css draft", "SiteStaticContent css/site.css live",
          "UploadSiteStatic css/site.css [a{color:blue}]"}},
        {"never found",
         {{{"page.liquid", true}, {.text = "<h1>Hello</h1>"}}},
         {"page.liquid", "--old", "hello"},
         1,
         "",
         "✗ --old was not found in page.liquid \u2014 nothing changed (files get page.liquid --draft prints the "
         "exact text; drop --draft when the file has no draft)\n",
         {"SiteTemplateContent page.liquid draft"}},
        {"found twice",
         {{{"page.liquid", true}, {.text = "ab ab"}}},
         {"page.liquid", "--old", "ab", "--new", "x"},
         1,
         "",
         "✗ --old occurs 2 times in page.liquid \u2014 refusing an ambiguous edit (add context, or --all for a "
         "deliberate global change)\n",
         {"SiteTemplateContent page.liquid draft"}},
        {"found twice with --all",
         {{{"page.liquid", true}, {.text = "ab ab"}}},
         {"page.liquid", "--old", "ab", "--new", "x", "--all"},
         0,
         "✓ page.liquid (template): 2 replacement(s), 5 \u2192 3 bytes (draft) \u2014 the live copy is unchanged "
         "until publish\n",
         "",
         {"SiteTemplateContent page.liquid draft", "UploadSiteTemplate page.liquid [x x]"}},
        {"occurrences do not overlap",
         {{{"t.liquid", true}, {.text = "aaa"}}},
         {"t.liquid", "--old", "aa", "--new", "b"},
         0,
         "✓ t.liquid (template): 1 replacement(s), 3 \u2192 2 bytes (draft) \u2014 the live copy is unchanged "
         "until publish\n",
         "",
         {"SiteTemplateContent t.liquid draft", "UploadSiteTemplate t.liquid [ba]"}},
        {"--kind overrides the rule",
         {{{"notes.liquid", true}, {.text = "x=1"}}},
         {"notes.liquid", "--kind", "STATIC", "--old", "1", "--new", "2"},
         0,
         "✓ notes.liquid (static): 1 replacement(s), 3 \u2192 3 bytes (draft) \u2014 the live copy is unchanged "
         "until publish\n",
         "",
         {"SiteStaticContent notes.liquid draft", "UploadSiteStatic notes.liquid [x=2]"}},
        {"a binary static file",
         {{{"logo.png", true}, {.kind = Copy::Binary}}, {{"logo.png", false}, {.kind = Copy::Binary}}},
         {"logo.png", "--old", "x"},
         1,
         "",
         "✗ static \"logo.png\" has no editable text body (binary file)\n",
         {"SiteStaticContent logo.png draft", "SiteStaticContent logo.png live"}},
        {"in neither store",
         {{{"gone.liquid", true}, {.kind = Copy::NotFoundError}}},
         {"gone.liquid", "--old", "x"},
         1,
         "",
         "✗ template \"gone.liquid\" not found in the draft or live store (files list shows the paths)\n",
         {"SiteTemplateContent gone.liquid draft", "SiteTemplateContent gone.liquid live"}},
        {"a failed live read is told, not hidden as not found",
         {{{"page.liquid", false}, {.kind = Copy::Failure}}},
         {"page.liquid", "--old", "x"},
         1,
         "",
         "✗ template \"page.liquid\" (live copy): HTTP 502: upstream down\n",
         {"SiteTemplateContent page.liquid draft", "SiteTemplateContent page.liquid live"}},
        {"a failed draft read stops before the live copy could replace the draft",
         {{{"page.liquid", true}, {.kind = Copy::Failure}}, {{"page.liquid", false}, {.text = "x"}}},
         {"page.liquid", "--old", "x"},
         1,
         "",
         "✗ template \"page.liquid\" (draft copy): HTTP 502: upstream down\n",
         {"SiteTemplateContent page.liquid draft"}},
    };
    // Each case gets a fresh FakePlatform so replies and request logs never carry over. Worked
    // sizes: "<h1>Hello</h1>" is 14 bytes and replacing Hello with "Hi there" adds 3, giving 17;
    // "a {{ x }} b" is 11 bytes and removing " {{ x }}" (8) leaves "a b" at 3; in "aaa" the
    // fragment "aa" matches at 0, the search resumes at 2, so one replacement gives "ba".
    for (const Case& c : cases) {
        FakePlatform api;
        serveCopies(api, c.copies);
        auto r = edit(api, c.args);
        // The case name labels each failure since the loop has no SCOPED_TRACE.
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(editCalls(api), c.calls) << c.name;
    }
}

TEST(FilesEdit, UploadFailure) {
    FakePlatform api;
    serveCopies(api, {{{"page.liquid", true}, {.text = "old"}}}, false);
    // A GraphQL error on the upload is reported with an "upload:" prefix and nothing on stdout.
    api.on("UploadSiteTemplate", Reply{.body = R"({"errors":[{"message":"template does not parse"}]})"});
    auto r = edit(api, {"page.liquid", "--old", "old", "--new", "{% if %}"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ upload: GraphQL error: template does not parse\n");
    // Copied out so the checks below read the upload, the last request.
    const RecordedRequest up = api.requests().back();
    // file is null in the variables because the bytes go in part "0"; the edit always writes the
    // draft.
    EXPECT_EQ(up.variables, Json({{"draft", true}, {"file", nullptr}, {"path", "page.liquid"}}));
    // The uploaded part is named after the file's path.
    EXPECT_EQ(up.part("0")->filename, "page.liquid");
}

// Each case is a usage error: exit 2 and no request at all.
TEST(FilesEdit, UsageErrorsSendNothing) {
    const std::string usage =
        "usage: zarnik files edit <path> --old <text> [--new <text>] [--all] [--kind template|static] --url \u2026 "
        "--key \u2026\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--old", "x"}, usage},
        {{"a.liquid", "b.liquid", "--old", "x"}, usage},
        {{"a.liquid"}, "zarnik files edit: --old is required (the exact fragment to replace)\n"},
        {{"a.liquid", "--old", "x", "--new", "x"}, "zarnik files edit: --old and --new are identical \u2014 nothing to change\n"},
        {{"a.liquid", "--old", "x", "--kind", "page"}, "zarnik files edit: --kind must be template or static, got \"page\"\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        auto r = edit(api, c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        // Proves the argument checks, including identical --old and --new, run before any read.
        EXPECT_TRUE(api.requests().empty()) << c.err;
    }
    // With no endpoint flags and no key, the missing key is reported with status 2.
    auto noKey = runZarnik({"files", "edit", "a.liquid", "--old", "x"});
    EXPECT_EQ(noKey.status, 2);
    EXPECT_EQ(noKey.err, "zarnik files edit: --key is required (or export VELMORA_APIKEY)\n");
}

}  // namespace
}  // namespace zarnik::cli::site
