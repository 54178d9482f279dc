#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tenant/wizard_media.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::tenant {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::ndjsonReply;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::runZarnik;
using zarnik::testing::withEndpoint;

const std::string kStreamSummary = R"({"type":"summary","summary":{"done":1}})" "\n";
const std::string kInstalled = "installed: done=1 skipped=0 warned=0 conflict=0 failed=0 planned=0\n";


zarnik::testing::RunResult install(const FakePlatform& api, const std::string& id, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"wizard", "install", id, "--flow", "f"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runZarnik(withEndpoint(api, args));
}

std::vector<std::string> paths(const std::vector<RecordedRequest>& reqs) {
    std::vector<std::string> out;
    for (const auto& r : reqs) out.push_back(r.method + " " + r.path);
    return out;
}

TEST(MediaContentType, ExtensionOfTheLastElement) {
    struct Case {
        std::string name, type;
    } cases[] = {
        {"logo.PNG", "image/png"},
        {"dir/a.Jpeg", "image/jpeg"},
        {"font.woff2", "font/woff2"},
        {"style.css", "text/css; charset=utf-8"},
        {"win\\dir\\clip.MP4", "video/mp4"},
        {"page.html", "text/html; charset=utf-8"},
        {"README", "application/octet-stream"},
        {"img.old/logo", "application/octet-stream"},
        {"img.png\\logo", "application/octet-stream"},
        {"archive.xyz", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(mediaContentType(c.name), c.type) << c.name;
}

TEST(EscapeMultipartValue, QuotesBackslashesAndLineBreaks) {
    EXPECT_EQ(escapeMultipartValue(R"(a"b\c)"), R"(a\"b\\c)");
    EXPECT_EQ(escapeMultipartValue("a\r\nb"), "a%0D%0Ab");
    EXPECT_EQ(escapeMultipartValue("plain é.png"), "plain é.png");
}

// A media file is held up to the cap: that size is taken whole, one byte more is refused.
// The cap is injected small here; the phase's own is 128 MiB.
TEST(DownloadMediaBytes, HoldsAFileUpToTheCap) {
    EXPECT_EQ(kWizardMediaMax, 134217728u);
    constexpr std::size_t kCap = 4096;
    const struct {
        std::size_t size;
        bool taken;
    } cases[] = {{kCap - 1, true}, {kCap, true}, {kCap + 1, false}, {kCap + 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        FakePlatform cdn;
        cdn.onPath("GET", "/m.bin", Reply{.body = std::string(c.size, 'x')});
        zarnik::testing::TestContext tc;
        auto got = downloadMediaBytes(tc.ctx(), cdn.base() + "/m.bin", 60, kCap);
        if (c.taken) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(*got, std::string(c.size, 'x'));
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, "file larger than 4096 bytes");
        }
    }
}

TEST(WizardMediaPhase, DownloadsEveryDeclaredFileAndUploadsThemTogether) {
    FakePlatform api;
    std::string files = api.base() + "/files/";
    std::string decl = R"({"id":"landing","media":[
      {"name":"hero.png","source_url":")" + files + R"(hero.png"},
      {"name":"no-source.png","source_url":""},
      {"name":"","source_url":")" + files + R"(hero.png"},
      {"name":"missing.gif","source_url":")" + files + R"(missing.gif"},
      {"name":"forbidden.gif","source_url":")" + files + R"(forbidden.gif"},
      {"name":"passwd.txt","source_url":"file:///etc/passwd"},
      {"name":"moved.txt","source_url":")" + files + R"(moved"},
      {"name":"say \"hi\"\nnow.svg","source_url":")" + files + R"(hi.svg"}]})";
    api.onPath("GET", "/cms/wizards/landing", Reply{.body = decl});
    api.onPath("GET", "/files/hero.png", Reply{.body = std::string("\x89PNG\r\n\0bytes", 12), .headers = {{"Content-Type", "image/png"}}});
    api.onPath("GET", "/files/forbidden.gif", Reply{.status = 403, .body = "no"});
    api.onPath("GET", "/files/moved", Reply{.status = 302, .headers = {{"Location", "file:///etc/hostname"}}});
    api.onPath("GET", "/files/hi.svg", Reply{.body = "<svg/>", .headers = {{"Content-Type", "text/plain"}}});
    api.onPath("POST", "/cms/wizards/media",
               Reply{.body = R"({"media":[{"name":"hero.png","id":"m1","url":"/media/hero.png"}],)"
                             R"("failed":[{"name":"say \"hi\"\nnow.svg","error":"unsupported"}]})"});
    api.onPath("POST", "/cms/wizards/install", ndjsonReply(kStreamSummary));

    auto r = install(api, "landing");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ media hero.png → m1 /media/hero.png\n" + kInstalled);
    std::vector<std::string> errLines;
    for (std::size_t start = 0; start < r.err.size();) {
        std::size_t nl = r.err.find('\n', start);
        errLines.push_back(r.err.substr(start, nl - start));
        start = nl + 1;
    }
    ASSERT_EQ(errLines.size(), 7u) << r.err;
    EXPECT_EQ(errLines[0], "⚠ media entry without name/source_url — skipped");
    EXPECT_EQ(errLines[1], "⚠ media entry without name/source_url — skipped");
    EXPECT_EQ(errLines[2], "⚠ media missing.gif: download failed (HTTP 404) — continuing");
    EXPECT_EQ(errLines[3], "⚠ media forbidden.gif: download failed (HTTP 403) — continuing");
    // Neither a file:// source nor a redirect to one is read from this machine.
    EXPECT_TRUE(errLines[4].starts_with("⚠ media passwd.txt: download failed (")) << errLines[4];
    EXPECT_NE(errLines[4].find("unsupported protocol scheme"), std::string::npos) << errLines[4];
    EXPECT_TRUE(errLines[5].starts_with("⚠ media moved.txt: download failed (")) << errLines[5];
    EXPECT_NE(errLines[5].find("unsupported protocol scheme"), std::string::npos) << errLines[5];
    // The server's name holds a line feed: it stays on the warning's line.
    EXPECT_EQ(errLines[6], "! media say \"hi\"\\nnow.svg: unsupported — continuing");

    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 8u);
    EXPECT_EQ(paths(reqs), (std::vector<std::string>{"GET /cms/wizards/landing", "GET /files/hero.png",
                                                     "GET /files/missing.gif", "GET /files/forbidden.gif",
                                                     "GET /files/moved", "GET /files/hi.svg",
                                                     "POST /cms/wizards/media", "POST /cms/wizards/install"}));
    EXPECT_EQ(reqs[0].header("X-API-Key"), "vmr_k");
    for (std::size_t i = 1; i <= 5; ++i) {
        // The downloads carry no credential and no header of the program's own.
        EXPECT_EQ(reqs[i].header("X-API-Key"), std::nullopt) << reqs[i].path;
        for (const auto& [name, value] : reqs[i].headers)
            EXPECT_TRUE(name == "Host" || name == "User-Agent") << reqs[i].path << " " << name;
    }

    const RecordedRequest& up = reqs[6];
    EXPECT_EQ(up.header("X-API-Key"), "vmr_k");
    EXPECT_TRUE(up.header("Content-Type").value_or("").starts_with("multipart/form-data; boundary="));
    ASSERT_EQ(up.parts.size(), 2u);
    EXPECT_EQ(up.parts[0].name, "hero.png");
    EXPECT_EQ(up.parts[0].filename, "hero.png");
    EXPECT_EQ(up.parts[0].contentType, "image/png");
    EXPECT_EQ(up.parts[0].bytes, std::string("\x89PNG\r\n\0bytes", 12));
    EXPECT_EQ(up.parts[0].headers,
              (zarnik::testing::HeaderList{{"Content-Disposition", R"(form-data; name="hero.png"; filename="hero.png")"},
                                           {"Content-Type", "image/png"}}));
    // The type comes from the name, never from the server that served the file.
    EXPECT_EQ(up.parts[1].headers,
              (zarnik::testing::HeaderList{
                  {"Content-Disposition", R"(form-data; name="say \"hi\"%0Anow.svg"; filename="say \"hi\"%0Anow.svg")"},
                  {"Content-Type", "image/svg+xml"}}));
    EXPECT_EQ(up.parts[1].bytes, "<svg/>");
}

TEST(WizardMediaPhase, EveryFailureIsAWarningAndTheInstallFollows) {
    struct Case {
        std::string name;
        Reply declaration;
        std::vector<Reply> files;  // served at /files/0, /files/1, ...
        Reply upload;
        std::string out, err;
        std::size_t requests;
    } cases[] = {
        {"declaration refused", Reply{.status = 404, .body = "  not found  \n"}, {}, {}, kInstalled,
         "⚠ media phase skipped (declaration unavailable: HTTP 404: not found) — continuing\n", 2},
        {"declaration undecodable", Reply{.body = R"({"media":{}})"}, {}, {}, kInstalled,
         "⚠ media phase skipped (declaration unavailable: decode: media: cannot decode object as array) — continuing\n", 2},
        {"no media", Reply{.body = R"({"id":"w","media":[]})"}, {}, {}, kInstalled, "", 2},
        {"every download fails", Reply{.body = R"({"id":"w","media":[{"name":"a.png","source_url":"@0"}]})"},
         {Reply{.status = 500}}, {}, kInstalled, "⚠ media a.png: download failed (HTTP 500) — continuing\n", 3},
        // A name that is not UTF-8 would reach the part header changed: that file is left out,
        // before its download.
        {"a name that is not UTF-8",
         Reply{.body = "{\"id\":\"w\",\"media\":[{\"name\":\"a\xff.png\",\"source_url\":\"@0\"},"
                       "{\"name\":\"b.png\",\"source_url\":\"@1\"}]}"},
         {Reply{.body = "x"}, Reply{.body = "y"}}, Reply{.body = R"({"media":[{"name":"b.png","id":"m1","url":"/u"}]})"},
         "✓ media b.png → m1 /u\n" + kInstalled,
         "⚠ media a\uFFFD.png: the name is not valid UTF-8 — skipped\n", 4},
        {"upload refused", Reply{.body = R"({"id":"w","media":[{"name":"a.png","source_url":"@0"}]})"},
         {Reply{.body = "x"}}, Reply{.status = 413, .body = "too large"}, kInstalled,
         "⚠ media upload failed (HTTP 413: too large) — continuing (the install reports missing media)\n", 4},
        {"upload answer undecodable", Reply{.body = R"({"id":"w","media":[{"name":"a.png","source_url":"@0"}]})"},
         {Reply{.body = "x"}}, Reply{.body = R"({"failed":[1]})"}, kInstalled,
         "⚠ media upload failed (decode: failed[0]: cannot decode number 1 as object) — continuing (the install reports "
         "missing media)\n",
         4},
    };
    for (Case& c : cases) {
        FakePlatform api;
        std::string body = c.declaration.body;
        for (std::size_t at = body.find("@"); at != std::string::npos; at = body.find("@", at + 1))
            body.replace(at, 2, api.base() + "/files/" + body.substr(at + 1, 1));
        c.declaration.body = body;
        api.onPath("GET", "/cms/wizards/w/v2", c.declaration);
        for (std::size_t i = 0; i < c.files.size(); ++i) api.onPath("GET", "/files/" + std::to_string(i), c.files[i]);
        api.onPath("POST", "/cms/wizards/media", c.upload);
        api.onPath("POST", "/cms/wizards/install", ndjsonReply(kStreamSummary));
        // An id with a slash travels as one escaped path segment.
        auto r = install(api, "w/v2");
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        auto reqs = api.requests();
        EXPECT_EQ(reqs.size(), c.requests) << c.name;
        if (!reqs.empty()) {
            EXPECT_EQ(reqs.front().path, "/cms/wizards/w/v2") << c.name;
            EXPECT_EQ(reqs.back().path, "/cms/wizards/install") << c.name;
        }
    }
}

TEST(WizardMediaPhase, SkippedWithSkipMediaOrDryRun) {
    for (std::string flag : {"--skip-media", "--dry-run"}) {
        FakePlatform api;
        api.onPath("POST", "/cms/wizards/install", ndjsonReply(kStreamSummary));
        auto r = install(api, "landing", {flag});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.err, "") << flag;
        EXPECT_EQ(paths(api.requests()), std::vector<std::string>{"POST /cms/wizards/install"}) << flag;
    }
}

}  // namespace
}  // namespace zarnik::cli::tenant
