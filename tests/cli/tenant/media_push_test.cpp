/*
 * Tests the media push command end to end against a fake GraphQL platform. Local files, stdin and
 * a URL become one multipart upload, and each test checks the request parts, the printed report
 * and the exit status. serveUploads installs a handler that answers with one row per file part.
 * sentFiles reads back the single recorded request, checks its fixed parts and returns the files
 * it carried. pushWith runs the push leaf directly with a FakeFetch in place of the URL download,
 * so error cases can assert that neither the platform nor the fetcher was reached. The last two
 * tests pin the name rules of normalizeMediaName and mediaNameFromURL on their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json_value.h"
#include "cli/tenant/media.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"
#include "zarnik/build_settings.h"

namespace zarnik::cli::tenant {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::withEndpoint;
using Json = zarnik::base::json::Value;

// The exact query text of the upload. sentFiles compares the request's query member to it byte for
// byte, so any change to the document the command sends must be made here too.
constexpr std::string_view kUploadDocument =
    "mutation UploadMediaBatch($files: [Upload!]!) {\n"
    "  uploadMediaBatch(files: $files) { id name url mimeType fileSize type }\n"
    "}";
// Printed when no source is given. FlagListing also expects it as the first line of the -h output.
const std::string kUsage =
    "usage: zarnik media push <file>... | - --name <file.ext> | --from-url <https-url> [--name <file.ext>] "
    "--url <graphql-endpoint> --key <vmr-api-key>\n";

// Answers the upload with one row per file part, named by the part's file name.
void serveUploads(FakePlatform& api) {
    // The counter advances only for parts that carry a file name, so the ids u0, u1, … follow the
    // file parts in request order. The operations and map parts, which carry no file name, get no
    // row. A request of operations, map and 0 answers with the single row u0.
    api.on("UploadMediaBatch", [](const RecordedRequest& req) {
        Json rows = Json::array();
        int i = 0;
        for (const auto& p : req.parts) {
            if (!p.filename) continue;
            // Each row's url and name echo the part's file name, so a report line shows exactly
            // which name the command sent for that file.
            rows.push_back({{"id", fmt::format("u{}", i++)},
                            {"name", *p.filename},
                            {"url", "https://cdn.test/" + *p.filename},
                            {"mimeType", "image/png"},
                            {"fileSize", p.bytes.size()},
                            {"type", "image"}});
        }
        // Wrapped as data.uploadMediaBatch, the shape the command decodes on success.
        return Reply{.body = Json{{"data", {{"uploadMediaBatch", rows}}}}.dump()};
    });
}

// Defaulted equality compares name and bytes, so EXPECT_EQ on two vectors checks every file and
// its order at once.
struct SentFile {
    std::string filename;
    std::string bytes;
    bool operator==(const SentFile&) const = default;
};

// The file parts of the one upload request, after checking its fixed parts.
std::vector<SentFile> sentFiles(const FakePlatform& api) {
    // The early return after the count check avoids indexing an empty list. A wrong count is
    // reported once and yields no files, so the caller's comparison fails as well.
    auto reqs = api.requests();
    EXPECT_EQ(reqs.size(), 1u);
    if (reqs.size() != 1) return {};
    const RecordedRequest& req = reqs[0];
    EXPECT_EQ(req.operationName, "UploadMediaBatch");
    EXPECT_EQ(req.json["query"], kUploadDocument);
    // Every push in these tests is expected to send vmr_k as its key header, whether it goes
    // through runZarnik or a PlatformClient built with that key.
    EXPECT_EQ(req.header("X-API-Key"), "vmr_k");
    std::vector<SentFile> files;
    std::vector<std::string> names;
    // All part names are collected, but only parts with a file name count as files, and each of
    // those must be sent as application/octet-stream.
    for (const auto& p : req.parts) {
        names.push_back(p.name);
        if (!p.filename) continue;
        EXPECT_EQ(p.contentType, "application/octet-stream") << p.name;
        files.push_back({*p.filename, p.bytes});
    }
    // The multipart order is operations, then map, then one part per file named by its index. For
    // two files the names must be operations, map, 0, 1.
    std::vector<std::string> want = {"operations", "map"};
    for (std::size_t i = 0; i < files.size(); ++i) want.push_back(std::to_string(i));
    EXPECT_EQ(names, want);
    // The files variable holds one null per file, because the bytes travel as separate parts the
    // map points at. Two files give {"files":[null,null]}.
    Json nulls = Json::array();
    for (std::size_t i = 0; i < files.size(); ++i) nulls.push_back(nullptr);
    EXPECT_EQ(req.variables, (Json{{"files", nulls}}));
    return files;
}

// A fake in the place of the checked download, recording its calls.
struct FakeFetch {
    // answer is the scripted download result. calls keeps each requested URL with its size limit,
    // in call order.
    MediaRemoteFetcher answer;
    std::vector<std::pair<std::string, std::size_t>> calls = {};

    // The returned callable captures this, so the FakeFetch must outlive the run that uses it. The
    // call is recorded before answer runs, so a failing answer is still logged.
    MediaRemoteFetcher fetcher() {
        return [this](std::string_view url, std::size_t limit) {
            calls.emplace_back(std::string(url), limit);
            return answer(url, limit);
        };
    }
};

// media push (args after "push", then the fake's endpoint) run through its declaration with
// the options seeded by the fake download, as a test seeds any leaf.
zarnik::testing::RunResult pushWith(const FakePlatform& api, const std::vector<std::string>& args, FakeFetch& fetch,
                                    const RunOptions& opts = {}) {
    // Unlike runZarnik, this calls runLeaf with kMediaPush directly. args therefore hold only what
    // follows "push", and stdout and stderr are read back from the test context.
    zarnik::testing::TestContext tc(opts.stdinText);
    tc.ctx().stdinIsTerminal = opts.stdinIsTerminal;
    const std::vector<std::string> full = withEndpoint(api, args);
    zarnik::testing::RunResult r;
    // The options are built fresh on each call, so every run gets a fetcher bound to this
    // FakeFetch's calls list.
    r.status = runLeaf(tc.ctx(), kMediaPush, full, MediaPushOptions{.fetch = fetch.fetcher()});
    r.out = tc.out();
    r.err = tc.err();
    return r;
}

// Every batch travels in one request, its parts in source order; the map's keys come in
// string order, which leaves numeric order from the eleventh source on.
TEST(MediaPush, BatchOfTwelveFilesTravelsInOneRequest) {
    // Each case pairs a file count with the map keys expected in string order: at 11 files, "10"
    // sorts between "1" and "2".
    const struct {
        int files;
        std::string mapKeys;
    } cases[] = {
        {1, "0 "},
        {10, "0 1 2 3 4 5 6 7 8 9 "},
        {11, "0 1 10 2 3 4 5 6 7 8 9 "},
        {12, "0 1 10 11 2 3 4 5 6 7 8 9 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        TempDir dir;
        std::vector<std::string> args = {"media", "push"};
        std::vector<SentFile> want;
        for (int i = 0; i < c.files; ++i) {
            const std::string name = fmt::format("f{}.png", i);
            // The bytes hold CRLF, a line starting with "--" and, through the two-argument string
            // constructor, an embedded NUL followed by y. The upload must carry binary and
            // boundary-like content unchanged.
            const std::string bytes = fmt::format("bytes of {}\r\n--x", i) + std::string("\0y", 2);
            args.push_back(dir.write(name, bytes));
            want.push_back({name, bytes});
        }
        FakePlatform api;
        serveUploads(api);
        // runZarnik uses the real download path, but no case here uses --from-url, so none is
        // needed.
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The header counts the uploaded rows. Each following line is id, url and name, separated
        // by two spaces, in the order the rows came back.
        std::string out = fmt::format("✓ uploaded {} file(s) \u2014 id  url  name\n", c.files);
        for (int i = 0; i < c.files; ++i) out += fmt::format("u{0}  https://cdn.test/f{0}.png  f{0}.png\n", i);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(sentFiles(api), want);
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        // The map part is parsed on its own to check how each part index is tied to a position in
        // the files variable.
        const auto* map = reqs[0].part("map");
        ASSERT_NE(map, nullptr);
        std::string keys;
        const Json mapJson = zarnik::testing::parseJson(map->bytes);
        // Keys are taken in the order the parsed JSON yields them, and each key k must point to
        // exactly ["variables.files.k"].
        for (const auto& [k, v] : mapJson.items()) {
            keys += k + " ";
            EXPECT_EQ(v, Json::array({"variables.files." + k}));
        }
        EXPECT_EQ(keys, c.mapKeys);
    }
}

TEST(MediaPush, NamesAndSources) {
    TempDir dir;
    const std::string hero = dir.write("hero.svg", "<svg/>");
    // Exactly 128 characters, the longest name accepted.
    const std::string longName(128, 'a');
    // Each of these letters takes two bytes in UTF-8, so the name is 204 bytes but 104 characters.
    // Its acceptance shows the 128 limit counts characters, not bytes.
    const std::string cyrillic = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\u0436";
        return s + ".png";
    }();
    // 124 b's plus ".png" make exactly 128 characters, so a file's own name at the limit is
    // accepted without --name.
    const std::string ownLong = dir.write(std::string(124, 'b') + ".png", "B");
    struct Case {
        std::string name;
        std::vector<std::string> args;  // the file "HERO" stands for hero.svg
        std::string stdinText;
        std::vector<SentFile> files;
    };
    // Each case names its sources and the files expected on the wire. --name is trimmed, both "-"
    // and /dev/stdin read from stdin, and quotes and backslashes pass through unchanged.
    const Case cases[] = {
        {"a local file is named by its last element", {"HERO"}, "", {{"hero.svg", "<svg/>"}}},
        {"--name replaces the file's own name", {"HERO", "--name", "  banner.svg "}, "", {{"banner.svg", "<svg/>"}}},
        {"stdin under --name", {"-", "--name", "logo.svg"}, "<svg id=1/>", {{"logo.svg", "<svg id=1/>"}}},
        {"another stdin marker", {"/dev/stdin", "--name", "logo.svg"}, "x", {{"logo.svg", "x"}}},
        {"a name of 128 characters", {"-", "--name", longName}, "x", {{longName, "x"}}},
        {"100 Cyrillic letters", {"-", "--name", cyrillic}, "x", {{cyrillic, "x"}}},
        {"an own name of 128 characters", {ownLong}, "", {{std::string(124, 'b') + ".png", "B"}}},
        // The writer escapes CR and LF, so the name cannot end the part's header line.
        {"CR and LF in --name", {"-", "--name", "a\r\nContent-Type: text-html.svg"}, "x",
         {{"a%0D%0AContent-Type: text-html.svg", "x"}}},
        {"quotes and backslashes in --name", {"HERO", "--name", "say \"hi\".svg"}, "",
         {{"say \"hi\".svg", "<svg/>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        serveUploads(api);
        std::vector<std::string> args = {"media", "push"};
        // "HERO" is replaced by the real temporary path, so a case can name the same file without
        // knowing the directory.
        for (const std::string& a : c.args) args.push_back(a == "HERO" ? hero : a);
        // Each case supplies its own stdin text, which is empty when the source is a file.
        auto r = runZarnik(withEndpoint(api, args), RunOptions{.stdinText = c.stdinText});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(sentFiles(api), c.files);
    }
}

// The file name on disk holds CR and LF. The part's file name must come out with %0D and %0A in
// their place, so no injected header is created.
TEST(MediaPush, CRAndLFInAFileNameAreEscaped) {
    TempDir dir;
    const std::string path = dir.write("evil\r\nX-Injected: 1.png", "E");
    FakePlatform api;
    serveUploads(api);
    auto r = runZarnik(withEndpoint(api, {"media", "push", path}));
    EXPECT_EQ(r.status, 0) << r.err;
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // Three parts: operations, map and the single file, which therefore sits at index 2.
    ASSERT_EQ(reqs[0].parts.size(), 3u);
    const auto& part = reqs[0].parts[2];
    EXPECT_EQ(part.filename, "evil%0D%0AX-Injected: 1.png");
    EXPECT_EQ(part.bytes, "E");
    // Scans every header of the file part: the text after the escaped CRLF must not have become a
    // header of its own.
    for (const auto& [name, value] : part.headers) EXPECT_NE(name, "X-Injected");
}

// Every usage, argument and name error exits 2 (1 for the unreadable and empty inputs)
// before any request.
TEST(MediaPush, ErrorsBeforeTheRequest) {
    TempDir dir;
    const std::string file = dir.write("a.png", "A");
    const std::string other = dir.write("b.png", "B");
    const std::string sub = dir.path() + "/pics";
    std::filesystem::create_directory(sub);
    // 125 c's plus ".png" make 129 characters, one past the limit. The case using it shows the
    // file's own name is checked even when --name supplies a valid one.
    const std::string tooLong = dir.write(std::string(125, 'c') + ".png", "C");
    // Never written, so stat fails on it.
    const std::string missing = dir.path() + "/none.png";
    const std::string stdinLine =
        "✗ zarnik media push: - reads the bytes from stdin, so --name <file.ext> is required \u2014 the media row "
        "is named by the original filename, and the stdin placeholder is not one (e.g. `media push - --name "
        "hero.svg`)\n";
    const std::string placeholder =
        " is the stdin placeholder, not a file name \u2014 pass the real name (e.g. --name hero.svg)\n";
    // Most cases only set the name, arguments and message. The exit status defaults to 2, stdin is
    // not a terminal and stdin is empty unless a case says otherwise.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string err;
        int status = 2;
        bool terminal = false;
        std::string stdinText = "";
    };
    // Usage, flag and name errors exit 2, while a missing file and empty stdin exit 1. In "the
    // first failing source ends the command", missing is listed before sub, so only its stat error
    // appears and the directory is never reported.
    const std::vector<Case> cases = {
        {"nothing to push", {}, kUsage},
        {"a blank --from-url is no source", {"--from-url", "  "}, kUsage},
        {"--from-url with a file", {"--from-url", "https://cdn.test/a.png", file},
         "zarnik media push: --from-url takes NO local files and NO stdin \u2014 the URL is the source\n"},
        {"--from-url with stdin", {"-", "--from-url", "https://cdn.test/a.png", "--name", "a.png"},
         "zarnik media push: --from-url takes NO local files and NO stdin \u2014 the URL is the source\n"},
        {"--name with two files", {file, other, "--name", "x.png"},
         "zarnik media push: --name applies to exactly one file\n"},
        {"stdin beside a file", {"-", file}, "zarnik media push: - carries one file \u2014 pass real paths for the rest\n"},
        {"stdin without --name", {"-"}, stdinLine},
        {"stdin with a blank --name", {"-", "--name", "  "}, stdinLine},
        {"--name stdin", {"-", "--name", "StdIn"}, "✗ zarnik media push: --name \"StdIn\"" + placeholder},
        {"--name -", {"/dev/fd/0", "--name", " - "}, "✗ zarnik media push: --name \"-\"" + placeholder},
        {"--name with a path", {"-", "--name", " img/a.png"},
         "✗ zarnik media push: --name \" img/a.png\" is a path, not a file name \u2014 pass the bare name (e.g. "
         "hero.svg)\n"},
        {"--name ..", {file, "--name", ".."},
         "✗ zarnik media push: --name \"..\" is a path, not a file name \u2014 pass the bare name (e.g. "
         "hero.svg)\n"},
        {"--name of 129 characters", {"-", "--name", std::string(129, 'n')},
         "✗ zarnik media push: --name \"" + std::string(129, 'n') + "\" is longer than 128 characters\n"},
        {"a terminal on stdin", {"-", "--name", "a.png"},
         "✗ zarnik media push: stdin is a terminal \u2014 pipe the content in (cat hero.svg | zarnik media push "
         "- --name hero.svg) or pass a file path\n",
         2, true},
        {"a directory", {sub},
         fmt::format("✗ {0} is a directory \u2014 list files explicitly (your shell can glob: zarnik media push "
                     "{0}/*)\n",
                     sub)},
        {"an own name of 129 characters, also under --name", {tooLong, "--name", "ok.png"},
         fmt::format("✗ zarnik media push: {}: \"{}.png\" is longer than 128 characters\n", tooLong,
                     std::string(125, 'c'))},
        {"--name of the empty kind with one file", {file, "--name", " "},
         "✗ zarnik media push: --name the media name must not be empty\n"},
        {"a missing file", {missing}, fmt::format("✗ stat {}: No such file or directory\n", missing), 1},
        {"the first failing source ends the command", {file, missing, sub},
         fmt::format("✗ stat {}: No such file or directory\n", missing), 1},
        {"stdin with no bytes", {"-", "--name", "a.png"}, "✗ zarnik media push: stdin carried no bytes\n", 1},
        {"--from-url without a file name", {"--from-url", " https://cdn.test/images/ "},
         "✗ zarnik media push: the URL carries no file name \u2014 pass --name <file.ext> (it becomes the media "
         "row's name)\n"},
        {"--from-url whose name is a placeholder", {"--from-url", "https://cdn.test/stdin"},
         "✗ zarnik media push: the URL carries no file name \u2014 pass --name <file.ext> (it becomes the media "
         "row's name)\n"},
        {"--from-url with a bad --name", {"--from-url", "https://cdn.test/a.png", "--name", "a\\b.png"},
         "✗ zarnik media push: --name \"a\\\\b.png\" is a path, not a file name \u2014 pass the bare name (e.g. "
         "hero.svg)\n"},
    };
    // The fake download always succeeds, so any case that got as far as downloading would show up
    // in fetcher.calls.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        serveUploads(api);
        FakeFetch fetcher{[](std::string_view, std::size_t) -> Result<std::string> { return "bytes"; }};
        auto r = pushWith(api, c.args, fetcher, RunOptions{.stdinText = c.stdinText, .stdinIsTerminal = c.terminal});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // Together with the check below, this proves every refusal happens before both the upload
        // and the download.
        EXPECT_TRUE(api.requests().empty());
        EXPECT_TRUE(fetcher.calls.empty());
    }
}

// Neither --url nor --key is added. With a source present the key check fails, but with no source
// the usage message wins, so the source check runs first.
TEST(MediaPush, MissingKeyComesAfterTheUsageCheck) {
    auto r = runZarnik({"media", "push", "a.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zarnik media push: --key is required (or export VELMORA_APIKEY)\n");
    auto u = runZarnik({"media", "push"});
    EXPECT_EQ(u.err, kUsage);
}

// -h exits 2 and writes the usage line and then the flags in alphabetical order. ZARNIK_KEY_PREFIX
// is spliced in by string-literal concatenation, so the expected text follows whatever the build
// settings define.
TEST(MediaPush, FlagListing) {
    auto r = runZarnik({"media", "push", "-h"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              kUsage +
              "Usage of media push:\n"
              "  -from-url string\n"
              "    \timport the bytes from an absolute http(s) URL instead of a local file (no filesystem needed): "
              "media push --from-url https://\u2026/hero.jpg --name hero.jpg\n"
              "  -key string\n"
              "    \tAPI key (" ZARNIK_KEY_PREFIX "\u2026) sent as X-API-Key (required)\n"
              "  -name string\n"
              "    \tmedia name (the original filename) \u2014 REQUIRED when the file comes from stdin: media push - "
              "--name hero.svg\n"
              "  -timeout int\n"
              "    \tHTTP timeout per request in seconds (default 120)\n"
              "  -url string\n"
              "    \tGraphQL endpoint, e.g. https://<tenant-host>/cms/graphql (required)\n");
}

// The URL reaches the fetcher trimmed but still encoded. The name is percent-decoded twice: %2520
// becomes %20 and then a space, giving "big hero.jpg".
TEST(MediaPush, FromUrl) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string fetchedUrl;
        SentFile file;
    };
    const Case cases[] = {
        {"the name comes from the URL, decoded twice", {"--from-url", " https://cdn.test/img/big%2520hero.jpg?v=2#top "},
         "https://cdn.test/img/big%2520hero.jpg?v=2#top", {"big hero.jpg", "remote"}},
        {"--name wins over the URL's name", {"--from-url", "https://cdn.test/images/", "--name", " hero.jpg "},
         "https://cdn.test/images/", {"hero.jpg", "remote"}},
        {"the largest time-out the flag holds", {"--from-url", "https://cdn.test/a.png", "--timeout", "9223372036854775807"},
         "https://cdn.test/a.png", {"a.png", "remote"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        serveUploads(api);
        FakeFetch fetcher{[](std::string_view, std::size_t) -> Result<std::string> { return "remote"; }};
        auto r = pushWith(api, c.args, fetcher);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, fmt::format("✓ uploaded 1 file(s) \u2014 id  url  name\nu0  https://cdn.test/{0}  {0}\n",
                                     c.file.filename));
        ASSERT_EQ(fetcher.calls.size(), 1u);
        EXPECT_EQ(fetcher.calls[0].first, c.fetchedUrl);
        // 26214400 bytes is 25 × 1024 × 1024, the download size limit the command passes to the
        // fetcher.
        EXPECT_EQ(fetcher.calls[0].second, 26214400u);
        EXPECT_EQ(sentFiles(api), std::vector<SentFile>{c.file});
    }
}

// One past the largest 64-bit signed value: flag parsing rejects it with exit 2 before any
// request.
TEST(MediaPush, TimeoutPastTheFlagRangeIsAParseError) {
    FakePlatform api;
    auto r = runZarnik(withEndpoint(api, {"media", "push", "a.png", "--timeout", "9223372036854775808"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("invalid value \"9223372036854775808\" for flag -timeout: parse error\n")) << r.err;
    EXPECT_TRUE(api.requests().empty());
}

TEST(MediaPush, FromUrlDownloadFailures) {
    {
        FakePlatform api;
        serveUploads(api);
        // A failed download is reported under the media push --from-url prefix, exits 1 and sends
        // no upload.
        FakeFetch fetcher{[](std::string_view, std::size_t) -> Result<std::string> {
            return zarnik::failure("remote file is empty");
        }};
        auto r = pushWith(api, {"--from-url", "https://cdn.test/a.png"}, fetcher);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "✗ media push --from-url: remote file is empty\n");
        EXPECT_TRUE(api.requests().empty());
    }
    // Unseeded, the command runs the real checked download, which refuses the loopback
    // address of the fake platform itself: neither the download nor the upload reaches it.
    FakePlatform api;
    serveUploads(api);
    // Serving the path means a request that reached the fake would be recorded, so the empty
    // request list below proves the real download never connected.
    api.onPath("GET", "/a.png", Reply{.body = "PNG"});
    const std::string url = api.base() + "/a.png";
    // Without pushWith, the command uses its real checked download, which refuses the loopback
    // address before connecting.
    auto r = runZarnik(withEndpoint(api, {"media", "push", "--from-url", url}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, fmt::format("✗ media push --from-url: Get \"{}\": webhookcore.SSRF: blocked IP 127.0.0.1 for "
                                 "host \"127.0.0.1\" (not publicly routable; operator allowlist required): blocked "
                                 "non-public address\n",
                                 url));
    EXPECT_TRUE(api.requests().empty());
}

TEST(MediaPush, UploadFailures) {
    TempDir dir;
    const std::string file = dir.write("a.png", "A");
    const std::string second = dir.write("b.png", "B");
    const std::string third = dir.write("c.png", "C");
    struct Case {
        std::string name;
        Reply reply;
        std::string err;
        // The number of files pushed, taken in order from a.png, b.png and c.png.
        int files = 1;  // a.png, then b.png and c.png
    };
    // Both the GraphQL and HTTP failures and the checks on the returned rows exit 1. The
    // confirmation message names the files that no row accounts for.
    const Case cases[] = {
        {"null result", Reply{.body = R"({"data":{"uploadMediaBatch":null}})"}, "✗ upload returned no results\n"},
        {"no data", Reply{.body = R"({"data":null})"}, "✗ upload returned no results\n"},
        {"GraphQL error", Reply{.body = R"({"errors":[{"message":"quota exceeded"}]})"},
         "✗ GraphQL error: quota exceeded\n"},
        {"HTTP error", Reply{.status = 413, .body = "too large"}, "✗ HTTP 413: too large\n"},
        {"row of the wrong kind", Reply{.body = R"({"data":{"uploadMediaBatch":[{"id":"m1","url":5}]}})"},
         "✗ decode response: uploadMediaBatch[0].url: cannot decode number 5 as string\n"},
        // The batch is taken whole or the push fails: the files no row accounts for are named.
        {"no row", Reply{.body = R"({"data":{"uploadMediaBatch":[]}})"},
         "✗ the upload confirmed 0 of 1 file(s); not confirmed: a.png\n"},
        {"a row short", Reply{.body = R"({"data":{"uploadMediaBatch":[{"id":"x2","name":"b.png","url":"u"}]}})"},
         "✗ the upload confirmed 1 of 2 file(s); not confirmed: a.png\n", 2},
        // A row whose name no file carries is a file the server renamed: it stands for the
        // first file no row names, and only the rest go unconfirmed.
        {"a row short, renamed", Reply{.body = R"({"data":{"uploadMediaBatch":[{"id":"x1","name":"a-1.png","url":"u"}]}})"},
         "✗ the upload confirmed 1 of 2 file(s); not confirmed: b.png\n", 2},
        {"a row short of three, one renamed",
         Reply{.body = R"({"data":{"uploadMediaBatch":[{"id":"x3","name":"c.png","url":"u"},{"id":"x1","name":"a (1).png","url":"u"}]}})"},
         "✗ the upload confirmed 2 of 3 file(s); not confirmed: b.png\n", 3},
        // A row without an id is no file stored: nothing references it.
        {"an empty id", Reply{.body = R"({"data":{"uploadMediaBatch":[{"id":"","name":"a.png","url":"u"}]}})"},
         "✗ a.png was not uploaded (server answered an empty id)\n"},
        {"no id, no name", Reply{.body = R"({"data":{"uploadMediaBatch":[{"id":"m1","name":"a.png"},{"url":"u"}]}})"},
         "✗ b.png was not uploaded (server answered an empty id)\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("UploadMediaBatch", c.reply);
        std::vector<std::string> args = {"media", "push", file, second, third};
        // Keeps "media", "push" and the first files paths. With files = 2 the command pushes a.png
        // and b.png.
        args.resize(2 + c.files);
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // Exactly one request is sent even when failing, because every error here comes from the
        // reply, after the upload.
        EXPECT_EQ(api.requests().size(), 1u);
    }
}

// The upload's row is read for what the report prints (id, url, name): its other members,
// a size no integer holds among them, fail nothing once the files are uploaded.
TEST(MediaPush, MembersTheReportDoesNotPrintFailNothing) {
    TempDir dir;
    const std::string file = dir.write("a.png", "A");
    FakePlatform api;
    // mimeType is a number, fileSize (1e400) is beyond the range of a double and type is an array.
    // The push still succeeds because only id, url and name are read.
    api.on("UploadMediaBatch", Reply{.body = R"({"data":{"uploadMediaBatch":[{"id":"m1","name":"a.png",)"
                                             R"("url":"https://cdn.test/a.png","mimeType":5,"fileSize":1e400,"type":[]}]}})"});
    auto r = runZarnik(withEndpoint(api, {"media", "push", file}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ uploaded 1 file(s) \u2014 id  url  name\nm1  https://cdn.test/a.png  a.png\n");
    EXPECT_EQ(r.err, "");
}

// A file is read only while the form is built; one that is gone by then ends the upload
// before anything is sent.
TEST(MediaPush, UnreadableSourceEndsTheUpload) {
    // uploadMediaBatch is called directly with two sources. The first carries its bytes in memory
    // with an empty path. The second names a path that does not exist, so reading it while the
    // form is built fails and nothing is sent.
    FakePlatform api;
    serveUploads(api);
    zarnik::testing::TestContext tc;
    PlatformClient client(tc.ctx(), Endpoint{api.url(), "vmr_k"}, 10);
    TempDir dir;
    const std::string gone = dir.path() + "/gone.png";
    const MediaPushSource sources[] = {{.path = "", .name = "a.png", .bytes = "A"},
                                       {.path = gone, .name = "gone.png", .bytes = ""}};
    auto rows = uploadMediaBatch(client, sources);
    ASSERT_FALSE(rows);
    // The message wraps the open error in a read error, both quoting the path.
    EXPECT_EQ(rows.error().message, fmt::format("read {0}: open {0}: No such file or directory", gone));
    EXPECT_TRUE(api.requests().empty());
}

// One file is pushed, but the reply holds two rows with capitalised keys in the server's order.
// The report prints every row in that order, and its count follows the rows, not the files.
TEST(MediaPush, ServerOrderAndCamelCaseRows) {
    TempDir dir;
    const std::string a = dir.write("a.png", "A");
    FakePlatform api;
    api.on("UploadMediaBatch",
           R"({"data":{"uploadMediaBatch":[{"ID":"x2","Name":"b.png","URL":"https://c/b"},{"id":"x1","name":"a.png","url":"https://c/a"}]}})");
    auto r = runZarnik(withEndpoint(api, {"media", "push", a}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "✓ uploaded 2 file(s) \u2014 id  url  name\nx2  https://c/b  b.png\nx1  https://c/a  a.png\n");
}

// Names are trimmed before the checks. An empty or whitespace-only name, a stdin placeholder in
// any letter case, a path, or more than 128 characters after trimming is refused. Each error
// quotes the input as given, untrimmed.
TEST(MediaName, Rules) {
    struct Case {
        std::string in;
        std::string want;  // the name, or "!" + the error
    };
    const Case cases[] = {
        {"  hero.svg\t", "hero.svg"},
        {"", "!the media name must not be empty"},
        {" \n", "!the media name must not be empty"},
        {"STDIN", "!\"STDIN\" is the stdin placeholder, not a file name \u2014 pass the real name (e.g. --name hero.svg)"},
        {"a/b", "!\"a/b\" is a path, not a file name \u2014 pass the bare name (e.g. hero.svg)"},
        {" . ", "!\" . \" is a path, not a file name \u2014 pass the bare name (e.g. hero.svg)"},
        {std::string(128, 'x'), std::string(128, 'x')},
        {" " + std::string(129, 'x'), "!\" " + std::string(129, 'x') + "\" is longer than 128 characters"},
    };
    for (const Case& c : cases) {
        auto got = normalizeMediaName(c.in);
        // An error is encoded as "!" plus its message, so one string compares both outcomes.
        EXPECT_EQ(got ? *got : "!" + got.error().message, c.want) << c.in;
    }
}

// The name is the last path element, without query or fragment, percent-decoded twice: %2541
// becomes %41 and then A, and an encoded slash splits a/b.png down to b.png. An invalid escape, a
// bad port, a control character, an empty or "." element, or a non-http scheme gives an empty
// name. A bare name comes back unchanged.
TEST(MediaName, FromURL) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://cdn.test/a/hero.jpg?x=1/y.png#frag", "hero.jpg"},
        {"https://cdn.test/a/b%20c.png", "b c.png"},
        {"https://cdn.test/a%2Fb.png", "b.png"},
        {"https://cdn.test/a/%2541.png", "A.png"},
        {"https://cdn.test/a/100%25.png", "100%.png"},
        {"https://cdn.test", ""},
        {"https://cdn.test/", ""},
        {"https://cdn.test/a/.", ""},
        {"https://cdn.test/a/%zz.png", ""},
        {"https://cdn.test:port/a.png", ""},
        {"https://cdn.test/a\n.png", ""},
        {"mailto:hero.png", ""},
        {"hero.png", "hero.png"},
        {"://x/a.png", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(mediaNameFromURL(in), want) << in;
}

}  // namespace
}  // namespace zarnik::cli::tenant
