#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "cli/site/files_kind.h"
#include "cli/site/files_push.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

namespace fs = std::filesystem;
using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::RunResult;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::TestContext;
using zarnik::testing::withEndpoint;
using Json = zarnik::base::json::Value;

constexpr const char* kUploadOK = R"({"data":{"uploadSiteStatic":{"status":"ok"}}})";
constexpr const char* kNothing = R"({"data":{"live":[],"draft":[]}})";

RunResult push(const FakePlatform& api, std::vector<std::string> args, const RunOptions& opts = {}) {
    args.insert(args.begin(), {"files", "push"});
    return runZarnik(withEndpoint(api, std::move(args)), opts);
}

// An empty site that accepts every upload and publish; the operations in `except` are
// left for the test to answer.
void serveEmptySite(FakePlatform& api, const std::set<std::string>& except = {}) {
    for (const char* op : {"TemplateInventory", "StaticInventory"})
        if (!except.contains(op)) api.on(op, kNothing);
    const std::pair<const char*, const char*> writes[] = {{"UploadSiteTemplate", "uploadSiteTemplate"},
                                                          {"UploadSiteStatic", "uploadSiteStatic"},
                                                          {"PublishSiteTemplate", "publishSiteTemplate"},
                                                          {"PublishSiteStatic", "publishSiteStatic"}};
    for (const auto& [op, result] : writes)
        if (!except.contains(op)) api.on(op, std::string(R"({"data":{")") + result + R"(":{"status":"ok"}}})");
}

// "<operation> <path>" for each request, uploads with their file part's bytes.
std::vector<std::string> pushCalls(const FakePlatform& api) {
    std::vector<std::string> out;
    for (const RecordedRequest& r : api.requests()) {
        std::string line = r.operationName;
        if (r.variables.is_object() && r.variables.contains("path")) line += " " + r.variables["path"].get<std::string>();
        if (const auto* part = r.part("0")) line += " [" + part->bytes + "]";
        out.push_back(line);
    }
    return out;
}

// Runs a block with the working directory set to `dir`, for relative file arguments.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

// ---- path rules ----

TEST(FilesPushPaths, NormalizeRemotePath) {
    struct Case {
        std::string raw, want, err;
    } cases[] = {
        {"pages/hero.liquid", "pages/hero.liquid", ""},
        {" /pages/hero.liquid ", "pages/hero.liquid", ""},
        {"./css/a.css", "css/a.css", ""},
        {"/./x", "x", ""},
        {"", "", "must not be empty"},
        {"./", "", "must not be empty"},
        {"/", "", "must not be empty"},
        {".", "", "must not be empty"},
        {"a//b.css", "", R"("a//b.css" has an empty or relative segment)"},
        {"x/../y.css", "", R"("x/../y.css" has an empty or relative segment)"},
        {"a/./b", "", R"("a/./b" has an empty or relative segment)"},
        {"dir/", "", R"("dir/" has an empty or relative segment)"},
        {"//x", "", R"("//x" has an empty or relative segment)"},
    };
    for (const Case& c : cases) {
        auto got = normalizeRemotePath(c.raw);
        if (c.err.empty()) {
            ASSERT_TRUE(got) << c.raw << ": " << got.error().message;
            EXPECT_EQ(*got, c.want) << c.raw;
        } else {
            ASSERT_FALSE(got) << c.raw;
            EXPECT_EQ(got.error().message, c.err);
        }
    }
}

TEST(FilesPushPaths, RemotePathForFileArg) {
    struct Case {
        std::string arg, want;
        bool outside;
    } cases[] = {
        {"site/css/a.css", "site/css/a.css", false},
        {"./site//css/./a.css", "site/css/a.css", false},
        {"b/../a/x.css", "a/x.css", false},
        {"hero.liquid", "hero.liquid", false},
        {"./hero.liquid", "hero.liquid", false},
        {"x/../hero.liquid", "hero.liquid", false},
        {"/srv/site/css/a.css", "a.css", false},
        {"/../a.css", "a.css", false},
        {"../x.css", "", true},
        {"a/../../x.css", "", true},
        {"..", "", true},
    };
    for (const Case& c : cases) {
        auto got = remotePathForFileArg(c.arg);
        if (c.outside) {
            ASSERT_FALSE(got) << c.arg;
            EXPECT_EQ(got.error().message, c.arg + " is outside the working directory \u2014 pass --path "
                                                   "<remote-path> to choose where it lands");
        } else {
            ASSERT_TRUE(got) << c.arg;
            EXPECT_EQ(*got, c.want) << c.arg;
        }
    }
}

TEST(FilesPushPaths, KindRule) {
    struct Case {
        std::string path, override, want;
    } cases[] = {
        {"pages/hero.liquid", "", "template"},
        {"HERO.LIQUID", "", "template"},
        {"a.Liquid", "", "template"},
        {".liquid", "", "template"},
        {"hero.liquid.bak", "", "static"},
        {"theme.liquid/readme", "", "static"},
        {"theme.liquid\\readme", "", "static"},
        {"css/site.css", "", "static"},
        {"Makefile", "", "static"},
        {"hero.liquid", "static", "static"},
        {"logo.svg", "template", "template"},
    };
    for (const Case& c : cases) EXPECT_EQ(pushKind(c.path, c.override), c.want) << c.path << " " << c.override;

    EXPECT_EQ(parseKindFlag("STATIC"), "static");
    EXPECT_EQ(parseKindFlag("Template"), "template");
    EXPECT_EQ(parseKindFlag(""), "");
    EXPECT_EQ(parseKindFlag("css"), std::nullopt);
    EXPECT_EQ(parseKindFlag(" static"), std::nullopt);
}

TEST(FilesPushPaths, CollisionsNameBothLocalFiles) {
    std::vector<PushedFile> items = {{.localPath = "a/x.css", .remotePath = "a/x.css"},
                                     {.localPath = "y.css", .remotePath = "y.css"},
                                     {.localPath = "b/../a/x.css", .remotePath = "a/x.css"}};
    auto st = checkRemoteCollisions(items);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message,
              R"(two local files map to the same remote path "a/x.css": a/x.css and b/../a/x.css (rename one or pass --path))");
    items.pop_back();
    EXPECT_TRUE(checkRemoteCollisions(items));
}

// ---- the walk ----

// A tree with nested folders, dotfiles, dot-directories and links in and out of it.
struct Tree {
    TempDir tmp;
    std::string root, outside;
    Tree() {
        root = tmp.path() + "/site";
        outside = tmp.path() + "/private";
        tmp.write("site/index.liquid", "{{ content }}");
        tmp.write("site/css/site.css", "body{}");
        tmp.write("site/css/deep/a.css", "a{}");
        tmp.write("site/.git/config", "[core]");
        tmp.write("site/js/.env", "TOKEN=1");
        tmp.write("private/id_rsa", "KEY");
        fs::create_symlink("css/site.css", root + "/inner-link.css");
        fs::create_symlink(outside + "/id_rsa", root + "/out-link.css");
        fs::create_symlink("../../private/id_rsa", root + "/css/up-link.css");
        fs::create_symlink(outside, root + "/linkdir");
        fs::create_symlink("css", root + "/css-again");
        fs::create_symlink(outside + "/id_rsa", root + "/.hidden-link");
        fs::create_symlink(root + "/nowhere", root + "/broken.css");
    }
};

TEST(FilesPushWalk, NestedFoldersAndLinks) {
    Tree t;
    std::ostringstream warn;
    auto items = collectPushFiles(std::vector<std::string>{t.root}, warn);
    ASSERT_TRUE(items) << items.error().message;
    std::vector<std::string> got;
    for (const PushedFile& f : *items) got.push_back(f.localPath + " -> " + f.remotePath);
    const std::string r = t.root;
    EXPECT_EQ(got, (std::vector<std::string>{
                       r + "/broken.css -> broken.css",
                       r + "/css/deep/a.css -> css/deep/a.css",
                       r + "/css/site.css -> css/site.css",
                       r + "/index.liquid -> index.liquid",
                       r + "/inner-link.css -> inner-link.css",
                   }));
    EXPECT_EQ(warn.str(), "! skipped " + r + "/css/up-link.css: symlink points outside " + r + "\n" +
                              "! skipped " + r + "/css-again: linked directory\n" +
                              "! skipped " + r + "/linkdir: linked directory\n" +
                              "! skipped " + r + "/out-link.css: symlink points outside " + r + "\n");
}

// A pipe in the tree, or a link in it to one, holds no file: the walk refuses it, never
// opening it (which would wait for a writer that never comes); a pipe named on the command
// line is the user's choice and is read.
TEST(FilesPushWalk, APipeInTheTreeIsRefused) {
    for (const std::string name : {"x.css", "pipe-link.css"}) {
        SCOPED_TRACE(name);
        Tree t;
        ASSERT_EQ(::mkfifo((t.root + "/x.css").c_str(), 0600), 0);
        if (name != "x.css") {
            // The pipe itself stands under a dot name, which the walk skips.
            fs::rename(t.root + "/x.css", t.root + "/.x.pipe");
            fs::create_symlink(".x.pipe", t.root + "/" + name);
        }
        std::ostringstream warn;
        auto items = collectPushFiles(std::vector<std::string>{t.root}, warn);
        ASSERT_FALSE(items);
        EXPECT_EQ(items.error().message, "walk " + t.root + ": " + t.root + "/" + name + " is not a regular file");
    }
    Tree t;
    const std::string fifo = t.root + "/named.css";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ostringstream warn;
    auto named = collectPushFiles(std::vector<std::string>{fifo}, warn);
    ASSERT_TRUE(named) << named.error().message;
    ASSERT_EQ(named->size(), 1u);
    EXPECT_FALSE(named->front().walked);
}

TEST(FilesPushWalk, ArgumentsAsTyped) {
    Tree t;
    ScopedCwd cwd(t.tmp.path());
    std::ostringstream warn;
    // A directory named with a trailing slash, a file named through a link (followed, since
    // the user chose it), and a dotfile named directly (skipped without a word).
    auto items = collectPushFiles(std::vector<std::string>{"site/css/", "site/out-link.css", "site/.hidden-link"}, warn);
    ASSERT_TRUE(items) << items.error().message;
    std::vector<std::string> got;
    for (const PushedFile& f : *items) got.push_back(f.localPath + " -> " + f.remotePath);
    EXPECT_EQ(got, (std::vector<std::string>{"site/css/deep/a.css -> deep/a.css", "site/css/site.css -> site.css",
                                             "site/out-link.css -> site/out-link.css"}));
    EXPECT_EQ(warn.str(), "! skipped site/css/up-link.css: symlink points outside site/css/\n");

    auto missing = collectPushFiles(std::vector<std::string>{"site/nope.css"}, warn);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "stat site/nope.css: No such file or directory");
}

TEST(FilesPush, DirectoryPushUploadsEachFileWithItsKind) {
    Tree t;
    fs::remove(t.root + "/broken.css");
    FakePlatform api;
    serveEmptySite(api);
    auto r = push(api, {t.root});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string s = t.root;
    EXPECT_EQ(r.out, "✓ " + s + "/css/deep/a.css \u2192 css/deep/a.css (static, draft)\n" +
                         "✓ " + s + "/css/site.css \u2192 css/site.css (static, draft)\n" +
                         "✓ " + s + "/index.liquid \u2192 index.liquid (template, draft)\n" +
                         "✓ " + s + "/inner-link.css \u2192 inner-link.css (static, draft)\n" +
                         "\n4 file(s) pushed\n");
    EXPECT_NE(r.err.find("out-link.css: symlink points outside"), std::string::npos) << r.err;
    // The inventories of both kinds first, templates before statics; then one upload per
    // file; the private key never leaves the machine.
    EXPECT_EQ(pushCalls(api), (std::vector<std::string>{
                              "TemplateInventory",
                              "StaticInventory",
                              "UploadSiteStatic css/deep/a.css [a{}]",
                              "UploadSiteStatic css/site.css [body{}]",
                              "UploadSiteTemplate index.liquid [{{ content }}]",
                              "UploadSiteStatic inner-link.css [body{}]",
                          }));
}

// ---- the form and the variables ----

TEST(FilesPush, StdinTemplateTravelsInTheSingleFileForm) {
    FakePlatform api;
    serveEmptySite(api);
    auto r = push(api, {"-", "--path", "/pages/hero.liquid"}, {.stdinText = "<h1>{{ title }}</h1>"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ - \u2192 pages/hero.liquid (template, draft)\n\n1 file(s) pushed\n");
    EXPECT_EQ(r.err, "");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].operationName, "TemplateInventory");  // only the kind present
    const RecordedRequest& up = reqs[1];
    ASSERT_EQ(up.parts.size(), 3u);
    EXPECT_EQ(up.parts[0].name, "operations");
    EXPECT_EQ(up.parts[0].bytes, Json({{"query", "mutation UploadSiteTemplate($file: Upload!, $path: String!, $draft: Boolean) {\n"
                                                "  uploadSiteTemplate(path: $path, file: $file, draft: $draft) { status }\n}"},
                                       {"variables", {{"draft", true}, {"file", nullptr}, {"path", "pages/hero.liquid"}}}})
                                     .dump());
    EXPECT_EQ(up.parts[1].name, "map");
    EXPECT_EQ(up.parts[1].bytes, R"({"0":["variables.file"]})");
    EXPECT_EQ(up.parts[2].name, "0");
    EXPECT_EQ(up.parts[2].filename, "hero.liquid");
    EXPECT_EQ(up.parts[2].contentType, "application/octet-stream");
    EXPECT_EQ(up.parts[2].bytes, "<h1>{{ title }}</h1>");
    EXPECT_EQ(up.header("X-API-Key"), "vmr_k");
}

TEST(FilesPush, PublishFollowsEachUpload) {
    TempDir tmp;
    const std::string hero = tmp.write("hero.liquid", "hi");
    const std::string logo = tmp.write("img/logo.svg", "<svg/>");
    FakePlatform api;
    serveEmptySite(api);
    // A boolean flag before a positional never takes it as its value.
    auto r = push(api, {"--publish", hero, logo, "--as", "STATIC"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ " + hero + " \u2192 hero.liquid (static, published)\n✓ " + logo +
                         " \u2192 logo.svg (static, published)\n\n2 file(s) pushed\n");
    EXPECT_EQ(pushCalls(api), (std::vector<std::string>{"StaticInventory", "UploadSiteStatic hero.liquid [hi]",
                                                    "PublishSiteStatic hero.liquid",
                                                    "UploadSiteStatic logo.svg [<svg/>]",
                                                    "PublishSiteStatic logo.svg"}));
    ASSERT_EQ(api.requests().size(), 5u);
    const RecordedRequest pub = api.requests()[2];
    EXPECT_EQ(pub.json, Json({{"query", "mutation PublishSiteStatic($path: String!) {\n  publishSiteStatic(path: $path) "
                                        "{ status }\n}"},
                              {"variables", {{"path", "hero.liquid"}}}}));
    EXPECT_EQ(pub.header("Content-Type"), "application/json");
}

TEST(FilesPush, FailuresCountAndTheLoopGoesOn) {
    TempDir tmp;
    const std::string a = tmp.write("a.css", "A"), b = tmp.write("b.css", "B"), c = tmp.write("c.liquid", "C");
    FakePlatform api;
    serveEmptySite(api, {"UploadSiteStatic", "PublishSiteTemplate"});
    api.on("UploadSiteStatic", [](const RecordedRequest& req) {
        if (req.variables["path"] == "b.css") return Reply{.status = 500, .body = R"({"error":"disk full"})"};
        return Reply{.body = kUploadOK};
    });
    api.on("PublishSiteTemplate", Reply{.body = R"({"data":null})"});
    auto r = push(api, {a, b, c, "--publish"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "✓ " + a + " \u2192 a.css (static, published)\n");
    EXPECT_EQ(r.err, "✗ " + b + " \u2192 b.css (static): HTTP 500: disk full\n✗ " + c +
                         " \u2192 c.liquid: publish: response carried no data\n\n2/3 file(s) failed\n");
    EXPECT_EQ(pushCalls(api), (std::vector<std::string>{"TemplateInventory", "StaticInventory", "UploadSiteStatic a.css [A]",
                                                    "PublishSiteStatic a.css", "UploadSiteStatic b.css [B]",
                                                    "UploadSiteTemplate c.liquid [C]", "PublishSiteTemplate c.liquid"}));
}

TEST(FilesPush, EmptyInputs) {
    FakePlatform api;
    serveEmptySite(api);
    auto r = push(api, {"/dev/stdin", "--path", "pages/hero.liquid"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ - \u2192 pages/hero.liquid (template): stdin is EMPTY \u2014 refusing to upload a 0-byte "
                     "file (the payload did not arrive; pipe it in or pass a real path)\n\n1/1 file(s) failed\n");
    EXPECT_EQ(pushCalls(api), (std::vector<std::string>{"TemplateInventory"}));

    // An empty local file is a real file and is uploaded.
    TempDir tmp;
    const std::string empty = tmp.write("empty.css", "");
    FakePlatform api2;
    serveEmptySite(api2);
    auto e = push(api2, {empty});
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(pushCalls(api2), (std::vector<std::string>{"StaticInventory", "UploadSiteStatic empty.css []"}));
}

TEST(FilesPush, ExistingTargetsAreRefusedWithoutForce) {
    TempDir tmp;
    const std::string hero = tmp.write("hero.liquid", "new"), css = tmp.write("site.css", "x"),
                      fresh = tmp.write("fresh.js", "y");
    FakePlatform api;
    serveEmptySite(api, {"TemplateInventory", "StaticInventory"});
    api.on("TemplateInventory", R"({"data":{"live":[],"draft":["hero.liquid"]}})");
    api.on("StaticInventory", R"({"data":{"live":["site.css"],"draft":[]}})");
    auto r = push(api, {hero, css, fresh});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "✗ hero.liquid (template) already exists \u2014 a whole-file push would replace it\n"
              "✗ site.css (static) already exists \u2014 a whole-file push would replace it\n"
              "  change it in place: zarnik files edit <path> --old \u2026 --new \u2026 (safe for long files)\n"
              "  a deliberate full rewrite: add --force\n");
    EXPECT_EQ(pushCalls(api), (std::vector<std::string>{"TemplateInventory", "StaticInventory"}));

    // --force skips the check; --dry-run sends nothing at all.
    FakePlatform forced;
    serveEmptySite(forced);
    auto f = push(forced, {hero, "--force"});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(pushCalls(forced), (std::vector<std::string>{"UploadSiteTemplate hero.liquid [new]"}));

    FakePlatform dry;
    auto d = push(dry, {hero, css, "--dry-run", "--publish"});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.out, hero + " \u2192 hero.liquid (template)\n" + css +
                         " \u2192 site.css (static)\n\n2 file(s) would be pushed (dry run)\n");
    EXPECT_TRUE(dry.requests().empty());
}

TEST(FilesPush, AFailedInventoryStopsThePush) {
    TempDir tmp;
    const std::string css = tmp.write("site.css", "x");
    FakePlatform api;
    api.on("StaticInventory", Reply{.status = 503, .body = R"({"error":"maintenance"})"});
    auto r = push(api, {css});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ static inventory: HTTP 503: maintenance\n");
    EXPECT_EQ(api.requests().size(), 1u);
}

TEST(FilesPush, BaseIsCheckedBeforeAnyRequest) {
    TempDir tmp;
    const std::string a = tmp.write("a.css", "A"), b = tmp.write("css/b.css", "B");
    struct Case {
        std::string base;
        std::vector<std::string> uploaded;  // empty: refused
    } cases[] = {
        {"/assets/", {"assets/a.css", "assets/b.css"}},
        {"assets", {"assets/a.css", "assets/b.css"}},
        {"theme/v2//", {"theme/v2/a.css", "theme/v2/b.css"}},
        {"///", {"a.css", "b.css"}},  // nothing but slashes: no prefix
        {"../up", {}},
        {"a/../../etc", {}},
        {"a//b", {}},
        {"./assets", {}},
        {"x/./y", {}},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        serveEmptySite(api);
        auto r = push(api, {a, b, "--base", c.base});
        if (c.uploaded.empty()) {
            EXPECT_EQ(r.status, 2) << c.base;
            EXPECT_EQ(r.err, "zarnik files push: --base \"" + c.base + "\" gives a remote path the path rules refuse\n");
            EXPECT_TRUE(api.requests().empty()) << c.base;
            continue;
        }
        EXPECT_EQ(r.status, 0) << c.base << ": " << r.err;
        std::vector<std::string> got;
        for (const RecordedRequest& req : api.requests())
            if (req.operationName == "UploadSiteStatic") got.push_back(req.variables["path"].get<std::string>());
        EXPECT_EQ(got, c.uploaded) << c.base;
    }

    // A base of nothing but slashes is no base, so it combines with a stdin source.
    FakePlatform api;
    serveEmptySite(api);
    auto r = push(api, {"-", "--path", "x.css", "--base", "/"}, {.stdinText = "x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pushCalls(api).back(), "UploadSiteStatic x.css [x]");
}

// Every usage and input error is found before any request.
TEST(FilesPush, UsageAndInputErrorsSendNothing) {
    TempDir tmp;
    const std::string a = tmp.write("a.css", "A"), b = tmp.write("b.css", "B"), dot = tmp.write(".hidden.css", "h");
    tmp.write("sub/x.css", "x");
    tmp.write("other/x.css", "y");
    fs::create_directories(tmp.path() + "/work");
    const std::string usage =
        "usage: zarnik files push <file-or-dir>... | - --path <remote> [--as template|static] [--publish] [--dry-run] "
        "--url <graphql-endpoint> --key <vmr-api-key>  ('-' reads ONE file from stdin \u2014 no filesystem needed; "
        "--from-url <url> --path <remote> imports a big asset by URL)\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, usage},
        {{"--from-url", "  "}, 2, usage},
        {{a, "--as", "css"}, 2, "zarnik files push: --as must be template or static, got \"css\"\n"},
        {{a, "--from-url", "https://cdn.example/x.js", "--path", "x.js"},
         2,
         "zarnik files push: --from-url takes NO local paths \u2014 the URL is the source\n"},
        {{"--from-url", "https://cdn.example/x.js", "--path", "x.js", "--base", "v"},
         2,
         "zarnik files push: --base does not combine with --from-url \u2014 use --path\n"},
        {{"--from-url", "https://cdn.example/x.js"},
         2,
         "✗ zarnik files push: --from-url requires --path <remote> (e.g. --path vendor/three.min.js)\n"},
        {{"--from-url", "https://cdn.example/x.js", "--path", "a//b.css"},
         2,
         "zarnik files push: --path \"a//b.css\" has an empty or relative segment\n"},
        {{"-"},
         2,
         "✗ zarnik files push: reading stdin requires --path <remote> \u2014 stdin has no basename (e.g. `files "
         "push - --path pages/hero.liquid --as template`)\n"},
        {{"/dev/fd/0", "--path", "a.css", "--base", "v"},
         2,
         "zarnik files push: --base does not combine with a stdin source \u2014 use --path\n"},
        {{"-", "--path", "./"}, 2, "zarnik files push: --path must not be empty\n"},
        {{a, "--path", "x/../y.css"}, 2, "zarnik files push: --path \"x/../y.css\" has an empty or relative segment\n"},
        {{a, "--path", "y.css", "--base", "v"},
         2,
         "zarnik files push: --path and --base both set the target directory \u2014 pick one\n"},
        {{a, b, "--path", "y.css"}, 2, "zarnik files push: --path needs exactly one file, got 2\n"},
        {{tmp.path() + "/nope.css"}, 1, "✗ stat " + tmp.path() + "/nope.css: No such file or directory\n"},
        {{dot}, 1, "nothing to push (dotfiles and dot-directories are skipped)\n"},
        {{"../a.css"},
         1,
         "✗ ../a.css is outside the working directory \u2014 pass --path <remote-path> to choose where it lands\n"},
        {{"../a.css", "--path", "a.css"},
         1,
         "✗ ../a.css is outside the working directory \u2014 pass --path <remote-path> to choose where it lands\n"},
        {{"../sub", "../other"},
         1,
         "✗ two local files map to the same remote path \"x.css\": ../sub/x.css and ../other/x.css (rename one or "
         "pass --path)\n"},
        {{"--bogus", a}, 2, ""},
    };
    ScopedCwd cwd(tmp.path() + "/work");
    for (const Case& c : cases) {
        FakePlatform api;
        serveEmptySite(api);
        auto r = push(api, c.args);
        const std::string label = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(r.status, c.status) << label;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << label;
        }
        EXPECT_EQ(r.out, "") << label;
        EXPECT_TRUE(api.requests().empty()) << label;
    }

    auto noKey = runZarnik({"files", "push", a});
    EXPECT_EQ(noKey.status, 2);
    EXPECT_EQ(noKey.err, "zarnik files push: --key is required (or export VELMORA_APIKEY)\n");
}

TEST(FilesPush, RelativeArgumentsKeepTheirFolders) {
    TempDir tmp;
    tmp.write("a/x.css", "1");
    tmp.write("site/css/a.css", "2");
    fs::create_directories(tmp.path() + "/b");
    ScopedCwd cwd(tmp.path());
    FakePlatform api;
    serveEmptySite(api);
    auto r = push(api, {"a/x.css", "./site/css/a.css"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ a/x.css \u2192 a/x.css (static, draft)\n"
                     "✓ ./site/css/a.css \u2192 site/css/a.css (static, draft)\n\n2 file(s) pushed\n");

    // Two spellings of one file collide before any request.
    FakePlatform api2;
    auto c = push(api2, {"a/x.css", "b/../a/x.css"});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.err, "✗ two local files map to the same remote path \"a/x.css\": a/x.css and b/../a/x.css "
                     "(rename one or pass --path)\n");
    EXPECT_TRUE(api2.requests().empty());
}

// ---- --from-url ----

TEST(FilesPushFromUrl, FetchedBytesAreUploadedUnderTheMaskedLabel) {
    FakePlatform api;
    serveEmptySite(api);
    std::vector<std::pair<std::string, std::size_t>> fetched;
    AssetFetcher fetch = [&](std::string_view url, std::size_t limit) -> Result<std::string> {
        fetched.emplace_back(url, limit);
        if (url.ends_with("/missing.js")) return failure("remote answered 404 Not Found");
        return std::string("three()");
    };
    auto run = [&](std::vector<std::string> args) {
        TestContext tc;
        args.insert(args.end(), {"--url", api.url(), "--key", "vmr_k"});
        const int status = runLeaf(tc.ctx(), kFilesPush, args, FilesPushOptions{.fetch = fetch});
        RunResult r;
        r.status = status;
        r.out = tc.out();
        r.err = tc.err();
        return r;
    };

    auto r = run({"--from-url", " https://bot:s3cret@cdn.example/three.min.js ", "--path", "vendor/three.min.js"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ (url) https://***@cdn.example/three.min.js \u2192 vendor/three.min.js (static, draft)\n"
                     "\n1 file(s) pushed\n");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].first, "https://bot:s3cret@cdn.example/three.min.js");  // the URL itself is not altered
    EXPECT_EQ(fetched[0].second, 8388608u);
    EXPECT_EQ(pushCalls(api).back(), "UploadSiteStatic vendor/three.min.js [three()]");

    auto miss = run({"--from-url", "https://bot:s3cret@cdn.example/missing.js", "--path", "vendor/m.js"});
    EXPECT_EQ(miss.status, 1);
    EXPECT_EQ(miss.err, "✗ (url) https://***@cdn.example/missing.js: read: remote answered 404 Not Found\n"
                        "\n1/1 file(s) failed\n");

    auto dry = run({"--from-url", "https://bot:s3cret@cdn.example/x.js", "--path", "x.js", "--dry-run"});
    EXPECT_EQ(dry.out, "(url) https://***@cdn.example/x.js \u2192 x.js (static)\n\n1 file(s) would be pushed (dry run)\n");
    EXPECT_EQ(fetched.size(), 2u);  // the dry run fetched nothing
}

// The real download refuses the address and the URL's password shows nowhere.
TEST(FilesPushFromUrl, CredentialsAreMaskedInEveryMessage) {
    FakePlatform api;
    serveEmptySite(api);
    const std::string local = "http://bot:s3cret@127.0.0.1:" + std::to_string(api.port()) + "/asset.js";
    auto blocked = push(api, {"--from-url", local, "--path", "asset.js"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_TRUE(blocked.err.starts_with("✗ (url) http://***@127.0.0.1:" + std::to_string(api.port()) +
                                        "/asset.js: read: "))
        << blocked.err;
    EXPECT_NE(blocked.err.find("blocked IP 127.0.0.1"), std::string::npos) << blocked.err;
    EXPECT_EQ(blocked.err.find("s3cret"), std::string::npos) << blocked.err;
    for (const RecordedRequest& req : api.requests()) EXPECT_NE(req.path, "/asset.js");

    auto notHttp = push(api, {"--from-url", "ftp://bot:s3cret@cdn.example/x.js", "--path", "x.js"});
    EXPECT_EQ(notHttp.status, 1);
    EXPECT_EQ(notHttp.err, "✗ (url) ftp://***@cdn.example/x.js: read: --from-url needs an absolute http(s) URL, "
                           "got \"ftp://***@cdn.example/x.js\"\n\n1/1 file(s) failed\n");
}

}  // namespace
}  // namespace zarnik::cli::site
