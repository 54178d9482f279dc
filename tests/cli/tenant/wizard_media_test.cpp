/*
 * Tests the media phase of wizard install, in which the declaration is fetched from the platform,
 * each declared file is downloaded, all downloads go up together in one multipart request, and
 * then the install runs. The tests drive the phase through the whole CLI with install and
 * runZarnik, or directly with downloadMediaBytes and runWizardMediaPhase. FakePlatform servers
 * stand in for the platform and the file hosts and record every request. Each failure in the phase
 * is expected as a warning on stderr, while the exit status stays 0 and the install request is
 * still made. Sources outside the endpoint's origin go through an address check whose allowlist
 * and lookup can be injected, and Watcher, RefusingPort and a proxy environment show that refused
 * addresses are never connected to.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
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
using Json = base::json::Value;

// One NDJSON summary line with done=1 that every test reaching the install serves; kInstalled is
// the line the CLI is expected to print for it.
const std::string kStreamSummary = R"({"type":"summary","summary":{"done":1}})" "\n";
const std::string kInstalled = "installed: done=1 skipped=0 warned=0 conflict=0 failed=0 planned=0\n";


// Runs the CLI as wizard install <id> --flow f, with the extra arguments appended after the flow
// and the fake's endpoint added by withEndpoint; opts passes settings such as the environment on
// to runZarnik.
zarnik::testing::RunResult install(const FakePlatform& api, const std::string& id, std::vector<std::string> extra = {},
                                   const zarnik::testing::RunOptions& opts = {}) {
    std::vector<std::string> args{"wizard", "install", id, "--flow", "f"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runZarnik(withEndpoint(api, args), opts);
}

// An environment whose proxy is a loopback port that refuses: the checked download uses no
// proxy, so this changes nothing for it, but a download that skipped the check would go to
// this port rather than to an address beyond loopback.
std::map<std::string, std::string> refusingProxy(const zarnik::testing::RefusingPort& port) {
    return {{"http_proxy", port.url()}, {"https_proxy", port.url()}};
}

// Reduces recorded requests to "METHOD path" strings so that a whole request order can be compared
// in one assertion.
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

// A quote or backslash gets a backslash in front, CR and LF become %0D and %0A, and all other
// bytes pass through unchanged, non-ASCII ones included.
TEST(EscapeMultipartValue, QuotesBackslashesAndLineBreaks) {
    EXPECT_EQ(escapeMultipartValue(R"(a"b\c)"), R"(a\"b\\c)");
    EXPECT_EQ(escapeMultipartValue("a\r\nb"), "a%0D%0Ab");
    EXPECT_EQ(escapeMultipartValue("plain é.png"), "plain é.png");
}

// The loopback fakes stand in for public hosts through the address check's own seam.
const MediaFetchChecks kLoopbackOpen{.allowlist = {"127.0.0.1/32"}};

// A media file is held up to the cap: that size is taken whole, one byte more is refused,
// from the endpoint's origin and through the checked download alike. The cap is injected
// small here; the phase's own is 128 MiB.
TEST(DownloadMediaBytes, HoldsAFileUpToTheCap) {
    // 134217728 is 128 × 1024 × 1024.
    EXPECT_EQ(kWizardMediaMax, 134217728u);
    constexpr std::size_t kCap = 4096;
    const struct {
        std::size_t size;
        bool taken;
    } cases[] = {{kCap - 1, true}, {kCap, true}, {kCap + 1, false}, {kCap + 2, false}};
    for (bool ownOrigin : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.size << (ownOrigin ? " own origin" : " checked"));
            // A fresh fake and context for each case keep requests and output from carrying over
            // between cases.
            FakePlatform cdn;
            cdn.onPath("GET", "/m.bin", Reply{.body = std::string(c.size, 'x')});
            zarnik::testing::TestContext tc;
            const std::string endpoint = ownOrigin ? cdn.url() : "https://cms.test/cms/graphql";
            auto got = downloadMediaBytes(tc.ctx(), endpoint, cdn.base() + "/m.bin", 60, kLoopbackOpen, kCap);
            if (c.taken) {
                ASSERT_TRUE(got) << got.error().message;
                EXPECT_EQ(*got, std::string(c.size, 'x'));
            } else {
                ASSERT_FALSE(got);
                EXPECT_EQ(got.error().message, "file larger than 4096 bytes");
            }
        }
    }
}

// The declaration mixes good, empty, failing, local-file and redirecting sources, and only
// hero.png and hi.svg reach the upload.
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
    // The length 12 is given because the literal holds a NUL byte; the upload must carry all 12
    // bytes unchanged.
    api.onPath("GET", "/files/hero.png", Reply{.body = std::string("\x89PNG\r\n\0bytes", 12), .headers = {{"Content-Type", "image/png"}}});
    api.onPath("GET", "/files/forbidden.gif", Reply{.status = 403, .body = "no"});
    api.onPath("GET", "/files/moved", Reply{.status = 302, .headers = {{"Location", "file:///etc/hostname"}}});
    api.onPath("GET", "/files/hi.svg", Reply{.body = "<svg/>", .headers = {{"Content-Type", "text/plain"}}});
    // The upload answer accepts one file and reports the other as failed, echoing back its name
    // with the quote marks and the line feed.
    api.onPath("POST", "/cms/wizards/media",
               Reply{.body = R"({"media":[{"name":"hero.png","id":"m1","url":"/media/hero.png"}],)"
                             R"("failed":[{"name":"say \"hi\"\nnow.svg","error":"unsupported"}]})"});
    api.onPath("POST", "/cms/wizards/install", ndjsonReply(kStreamSummary));

    auto r = install(api, "landing");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ media hero.png → m1 /media/hero.png\n" + kInstalled);
    std::vector<std::string> errLines;
    // Splits stderr at each line feed into lines without the feeds.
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
    // The declaration request carries the key that withEndpoint supplies.
    EXPECT_EQ(reqs[0].header("X-API-Key"), "vmr_k");
    // Indexes 1 to 5 are the five downloads, in declaration order.
    for (std::size_t i = 1; i <= 5; ++i) {
        // The downloads carry no credential and no header of the program's own.
        EXPECT_EQ(reqs[i].header("X-API-Key"), std::nullopt) << reqs[i].path;
        for (const auto& [name, value] : reqs[i].headers)
            EXPECT_TRUE(name == "Host" || name == "User-Agent") << reqs[i].path << " " << name;
    }

    // Index 6 is the single upload holding every file that downloaded.
    const RecordedRequest& up = reqs[6];
    EXPECT_EQ(up.header("X-API-Key"), "vmr_k");
    EXPECT_TRUE(up.header("Content-Type").value_or("").starts_with("multipart/form-data; boundary="));
    // There are two parts, hero.png and the quoted name, one for each file that downloaded.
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

// Each case runs the whole install against a fresh fake. The upload reply matters only in the
// cases that reach the upload.
TEST(WizardMediaPhase, EveryFailureIsAWarningAndTheInstallFollows) {
    struct Case {
        std::string name;
        Reply declaration;
        std::vector<Reply> files;  // served at /files/0, /files/1, ...
        Reply upload;
        std::string out, err;
        // The total number of requests the fake should record, counting the declaration and the
        // install.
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
    // Worked counts: a refused, undecodable or empty declaration gives 2 requests. A lone download
    // that fails gives 3, because with nothing downloaded no upload is sent. One good file gives
    // 4.
    for (Case& c : cases) {
        FakePlatform api;
        // Each @N in the declaration is replaced by the fake's URL for /files/N, so "@0" becomes
        // base + "/files/0". Exactly two characters are replaced, so N is a single digit.
        std::string body = c.declaration.body;
        for (std::size_t at = body.find("@"); at != std::string::npos; at = body.find("@", at + 1))
            body.replace(at, 2, api.base() + "/files/" + body.substr(at + 1, 1));
        c.declaration.body = body;
        // Registered at /cms/wizards/w/v2, the path the id w/v2 is expected at.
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
        // Whatever fails, the first request is the declaration and the last is the install.
        if (!reqs.empty()) {
            EXPECT_EQ(reqs.front().path, "/cms/wizards/w/v2") << c.name;
            EXPECT_EQ(reqs.back().path, "/cms/wizards/install") << c.name;
        }
    }
}

// Either flag skips the whole phase: the declaration is not even fetched, stderr stays empty and
// the install is the only request.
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

// A listener on 127.0.0.2 that tells whether anything connected to it.
class Watcher {
public:
    // Binds to port 0 so the kernel picks a free port, then reads the port back with getsockname.
    // ok_ is false if the socket, bind, listen or getsockname call fails.
    Watcher() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
        socklen_t len = sizeof addr;
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0 &&
              ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        port_ = ntohs(addr.sin_port);
    }
    ~Watcher() { ::close(fd_); }
    bool ok() const { return ok_; }
    std::string url(const std::string& path) const { return "http://127.0.0.2:" + std::to_string(port_) + path; }
    // A pending connection makes the listening socket readable, so a poll with zero timeout tells
    // whether any client connected, without accepting it.
    bool connected() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    bool ok_ = false;
};

// A last line without a line feed is kept, a trailing line feed adds no empty line, and empty text
// gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t nl = text.find('\n', start);
        out.push_back(text.substr(start, nl - start));
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

// Builds the exact warning for a source the address check refuses, from the URL as requested, the
// refused address and the host it came from.
std::string blocked(const std::string& name, const std::string& url, const std::string& ip, const std::string& host) {
    return "⚠ media " + name + ": download failed (Get \"" + url + "\": webhookcore.SSRF: blocked IP " + ip +
           " for host \"" + host + "\" (not publicly routable; operator allowlist required): blocked non-public "
           "address) — continuing";
}

// A declaration names addresses of this machine and of its network: none is fetched or
// uploaded, each is named in its warning, and the rest of the phase and the install go on.
// Only the endpoint's own origin is fetched unchecked, and a redirect from it to anywhere
// else is checked. Every address here is refused before a connection is made; the ones
// outside loopback are never dialled.
TEST(WizardMediaPhase, SourcesBeyondTheEndpointsOriginAreAddressChecked) {
    FakePlatform api, other;
    zarnik::testing::RefusingPort proxy;
    Watcher inner;
    ASSERT_TRUE(inner.ok());
    const std::string files = api.base() + "/files/";
    const std::string port = std::to_string(api.port());
    const std::string otherPort = std::to_string(other.port());
    struct Source {
        std::string name, url, warning;  // no warning: fetched and uploaded
    };
    // An empty warning marks a source expected to be uploaded, and "mapped" marks the one warning
    // checked only in part. hop redirects from the endpoint's origin to the watcher, so its
    // warning names the redirect target rather than the declared URL. moved redirects within the
    // origin and is fetched.
    const std::vector<Source> sources = {
        {"own.png", files + "own.png", ""},
        {"loop.png", other.base() + "/loop.png",
         blocked("loop.png", other.base() + "/loop.png", "127.0.0.1", "127.0.0.1")},
        {"six.png", "http://[::1]:" + otherPort + "/six.png",
         blocked("six.png", "http://[::1]:" + otherPort + "/six.png", "::1", "::1")},
        {"mapped.png", "http://[::ffff:127.0.0.1]:" + port + "/files/own.png", "mapped"},
        {"other-name.png", "http://127.0.0.2:" + port + "/files/own.png",
         blocked("other-name.png", "http://127.0.0.2:" + port + "/files/own.png", "127.0.0.2", "127.0.0.2")},
        {"meta.json", "http://169.254.169.254/latest/meta-data/iam",
         blocked("meta.json", "http://169.254.169.254/latest/meta-data/iam", "169.254.169.254", "169.254.169.254")},
        {"ten.txt", "http://10.1.2.3/a", blocked("ten.txt", "http://10.1.2.3/a", "10.1.2.3", "10.1.2.3")},
        {"home.txt", "http://192.168.1.1:8080/admin",
         blocked("home.txt", "http://192.168.1.1:8080/admin", "192.168.1.1", "192.168.1.1")},
        {"ula.txt", "https://[fd00::1]/x", blocked("ula.txt", "https://[fd00::1]/x", "fd00::1", "fd00::1")},
        {"hop.png", files + "hop", blocked("hop.png", inner.url("/secret"), "127.0.0.2", "127.0.0.2")},
        {"moved.png", files + "moved", ""},
    };
    std::string decl = R"({"id":"landing","media":[)";
    for (std::size_t i = 0; i < sources.size(); ++i)
        decl += (i ? "," : "") + Json{{"name", sources[i].name}, {"source_url", sources[i].url}}.dump();
    decl += "]}";
    api.onPath("GET", "/cms/wizards/landing", Reply{.body = decl});
    api.onPath("GET", "/files/own.png", Reply{.body = "own bytes"});
    api.onPath("GET", "/files/hop", Reply{.status = 302, .headers = {{"Location", inner.url("/secret")}}});
    api.onPath("GET", "/files/moved", Reply{.status = 301, .headers = {{"Location", "/files/own.png"}}});
    api.onPath("POST", "/cms/wizards/media",
               Reply{.body = R"({"media":[{"name":"own.png","id":"m1","url":"/u1"},{"name":"moved.png","id":"m2","url":"/u2"}]})"});
    api.onPath("POST", "/cms/wizards/install", ndjsonReply(kStreamSummary));
    other.onPath("GET", "/loop.png", Reply{.body = "never"});
    other.onPath("GET", "/six.png", Reply{.body = "never"});

    auto r = install(api, "landing", {"--timeout", "5"}, {.env = refusingProxy(proxy)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ media own.png → m1 /u1\n✓ media moved.png → m2 /u2\n" + kInstalled);
    std::vector<std::string> want;
    // Warnings come in declaration order, one for each refused source.
    for (const Source& s : sources)
        if (!s.warning.empty()) want.push_back(s.warning);
    auto got = linesOf(r.err);
    ASSERT_EQ(got.size(), want.size()) << r.err;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i] != "mapped") {
            EXPECT_EQ(got[i], want[i]);
            continue;
        }
        // The mapped form of the endpoint's own address is another origin, judged as 127.0.0.1.
        EXPECT_TRUE(got[i].starts_with("⚠ media mapped.png: download failed (Get \"http://[")) << got[i];
        EXPECT_NE(got[i].find("\": webhookcore.SSRF: blocked IP 127.0.0.1 for host \""), std::string::npos) << got[i];
        EXPECT_TRUE(got[i].ends_with("blocked non-public address) — continuing")) << got[i];
    }

    auto reqs = api.requests();
    // own.png is fetched twice: once directly and once as the target of moved's 301.
    EXPECT_EQ(paths(reqs), (std::vector<std::string>{"GET /cms/wizards/landing", "GET /files/own.png", "GET /files/hop",
                                                     "GET /files/moved", "GET /files/own.png", "POST /cms/wizards/media",
                                                     "POST /cms/wizards/install"}));
    ASSERT_EQ(reqs.size(), 7u);
    ASSERT_EQ(reqs[5].parts.size(), 2u);
    EXPECT_EQ(reqs[5].parts[0].name, "own.png");
    EXPECT_EQ(reqs[5].parts[0].bytes, "own bytes");
    EXPECT_EQ(reqs[5].parts[1].name, "moved.png");
    EXPECT_EQ(reqs[5].parts[1].bytes, "own bytes");
    // The second fake received no request at all, so both of its sources were refused before any
    // connection.
    EXPECT_TRUE(other.requests().empty());
    EXPECT_FALSE(inner.connected()) << "a refused address never sees a connection";
}

// Beyond the endpoint's origin every address a host resolves to is checked, on every hop;
// a host let through is fetched as the --from-url download fetches (no key, identity asked
// for, an encoded reply decoded). The names resolve through the check's own seam.
TEST(WizardMediaPhase, EveryResolvedAddressOfAnotherOriginIsChecked) {
    // cdn serves the files under made-up names that only the injected lookup resolves.
    FakePlatform api, cdn;
    const std::string cdnPort = std::to_string(cdn.port());
    const std::string decl = Json{{"id", "w"},
                                  {"media", Json::array({Json{{"name", "a.png"}, {"source_url", "http://cdn.test:" + cdnPort + "/a.png"}},
                                                         Json{{"name", "b.png"}, {"source_url", "http://dual.test:" + cdnPort + "/b.png"}},
                                                         Json{{"name", "c.png"}, {"source_url", "http://cdn.test:" + cdnPort + "/to-meta"}},
                                                         Json{{"name", "d.png"}, {"source_url", "http://gone.test/d.png"}}})}}
                                 .dump();
    api.onPath("GET", "/cms/wizards/w", Reply{.body = decl});
    api.onPath("POST", "/cms/wizards/media", Reply{.body = R"({"media":[{"name":"a.png","id":"m1","url":"/u"}]})"});
    cdn.onPath("GET", "/a.png", Reply{.body = "decoded png", .gzip = true});
    cdn.onPath("GET", "/b.png", Reply{.body = "never"});
    cdn.onPath("GET", "/to-meta", Reply{.status = 302, .headers = {{"Location", "http://meta.test/latest/"}}});
    std::vector<std::string> lookedUp;
    MediaFetchChecks checks{.allowlist = {"127.0.0.1/32"},
                            .lookup = [&](const std::string& host) -> Result<std::vector<safefetch::Address>> {
                                // Records each host asked for, so the test can check when and how
                                // often names are resolved.
                                lookedUp.push_back(host);
                                std::vector<std::string> texts;
                                if (host == "cdn.test") texts = {"127.0.0.1"};
                                if (host == "dual.test") texts = {"127.0.0.1", "10.0.0.8"};
                                if (host == "meta.test") texts = {"169.254.169.254"};
                                // An unknown host fails the lookup, and the warning for gone.test
                                // quotes this message.
                                if (texts.empty()) return failure("lookup " + host + ": no such host");
                                std::vector<safefetch::Address> out;
                                for (const auto& t : texts) out.push_back(*safefetch::Address::parse(t));
                                return out;
                            }};
    zarnik::testing::RefusingPort proxy;
    // The phase runs directly here, so no install request is made and the API records only the
    // declaration and the upload.
    zarnik::testing::TestContext tc("", refusingProxy(proxy));
    PlatformClient client(tc.ctx(), Endpoint{api.url(), "vmr_k"}, 60);
    runWizardMediaPhase(tc.ctx(), client, "w", checks);

    EXPECT_EQ(tc.out(), "✓ media a.png → m1 /u\n");
    EXPECT_EQ(linesOf(tc.err()),
              (std::vector<std::string>{
                  blocked("b.png", "http://dual.test:" + cdnPort + "/b.png", "10.0.0.8", "dual.test"),
                  blocked("c.png", "http://meta.test/latest/", "169.254.169.254", "meta.test"),
                  "⚠ media d.png: download failed (Get \"http://gone.test/d.png\": webhookcore.SSRF: resolve "
                  "\"gone.test\": lookup gone.test: no such host) — continuing"}));
    // cdn.test is looked up twice, once for each download that names it. meta.test is looked up
    // when c.png's redirect reaches it.
    EXPECT_EQ(lookedUp, (std::vector<std::string>{"cdn.test", "dual.test", "cdn.test", "meta.test", "gone.test"}));
    auto fetched = cdn.requests();
    // Only a.png and the redirect were requested from cdn, because b.png was refused before any
    // connection.
    EXPECT_EQ(paths(fetched), (std::vector<std::string>{"GET /a.png", "GET /to-meta"}));
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched[0].header("X-API-Key"), std::nullopt);
    // Identity was asked for, yet the fake still sent gzip, and the uploaded bytes below are the
    // decoded body.
    EXPECT_EQ(fetched[0].header("Accept-Encoding"), "identity");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    ASSERT_EQ(reqs[1].parts.size(), 1u);
    EXPECT_EQ(reqs[1].parts[0].bytes, "decoded png");
}

}  // namespace
}  // namespace zarnik::cli::tenant
