/*
 * Tests for the `files get` command. Each case runs the command against a FakePlatform that
 * answers the SiteTemplateContent and SiteStaticContent operations with canned replies. It then
 * checks the exit status, standard output and error, the requests recorded, and for --out the file
 * written. The helpers build reply bodies and serve a live and a draft reply for one operation,
 * chosen by each request's draft variable. Cases cover picking template or static, the
 * draft-to-live fallback, refusals, grep, line ranges, character windows, masking of the --key
 * string, JSON output and --out writing; one test drives selectFilesGetPart directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "base/system.h"
#include "cli/site/files_get.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::TempDir;
using zarnik::testing::runCommandCases;
using zarnik::testing::runZarnik;
using zarnik::testing::withEndpoint;
using Json = zarnik::base::json::Value;

// "SiteTemplateContent home.liquid draft", one per request in order.
std::vector<std::string> reads(const FakePlatform& api) {
    // Expects every recorded request to carry a string "path" and a boolean "draft" variable, so
    // tests can compare the whole sequence of reads, fallbacks included, as one vector.
    std::vector<std::string> ops;
    for (const RecordedRequest& r : api.requests())
        ops.push_back(r.operationName + " " + r.variables["path"].get<std::string>() +
                      (r.variables["draft"].get<bool>() ? " draft" : " live"));
    return ops;
}

// A null siteTemplate is how the platform says the path has no copy in that store; the command
// treats it as not found and, for a draft read, falls back to live.
Reply templateText(const std::optional<std::string>& text) {
    return Reply{.body = Json{{"data", {{"siteTemplate", text ? Json(*text) : Json(nullptr)}}}}.dump()};
}

// A content of nullopt stands for a file with no inline text; the command then refuses it, naming
// type and size, and points at publicUrl joined with "/" and the path.
Reply staticFile(const std::string& path, const std::optional<std::string>& content,
                 const std::string& type = "text/css", int size = 0) {
    const Json doc = {{"path", path},
                      {"size", size},
                      {"contentType", type},
                      {"content", content ? Json(*content) : Json(nullptr)},
                      {"publicUrl", "https://cdn.example/t1"}};
    return Reply{.body = Json{{"data", {{"siteStaticFile", doc}}}}.dump()};
}

// Written out by hand because the document has no members to vary: the static file is absent from
// the store read.
Reply staticNull() { return Reply{.body = R"({"data":{"siteStaticFile":null}})"}; }

// Each kind of file has its own not-found code, and the command treats a code as not-found only
// for the matching kind; any other code surfaces as a GraphQL error.
Reply platformError(const std::string& code) {
    return Reply{.body = Json{{"errors", {{{"message", "not found"}, {"extensions", {{"code", code}}}}}}}.dump()};
}

// The command reports this as "HTTP 500: down", taking the text from the body's "error" member.
const Reply kDown{.status = 500, .body = R"({"error":"down"})"};

// One operation answering its live and draft reads apart.
void serve(FakePlatform& api, std::string_view op, Reply live, Reply draft) {
    // The replies are captured by value, so the handler outlives the arguments and can answer any
    // number of requests.
    api.on(op, [live, draft](const RecordedRequest& r) { return r.variables["draft"].get<bool>() ? draft : live; });
}
// The draft reply defaults to null, so a --draft read with only a live body given goes through the
// fallback.
void serveTemplate(FakePlatform& api, Reply live, Reply draft = templateText(std::nullopt)) {
    serve(api, "SiteTemplateContent", std::move(live), std::move(draft));
}

// One request per case: the path's extension picks the kind unless --kind names it, and the
// leading "/" is stripped from the path sent.
TEST(FilesGet, ReadsTheCopyAndKindTheArgumentsName) {
    const struct {
        std::vector<std::string> args;
        std::string read, out;
    } cases[] = {
        {{"files", "get", "home.liquid"}, "SiteTemplateContent home.liquid live", "<h1>live</h1>\n"},
        {{"files", "get", "/home.liquid", "--timeout", "5"}, "SiteTemplateContent home.liquid live", "<h1>live</h1>\n"},
        {{"files", "get", "home.liquid", "--draft"}, "SiteTemplateContent home.liquid draft", "<h1>draft</h1>\n"},
        {{"files", "get", "parts/Nav.LIQUID"}, "SiteTemplateContent parts/Nav.LIQUID live", "<h1>live</h1>\n"},
        {{"files", "get", "css/site.css"}, "SiteStaticContent css/site.css live", "body{}"},
        {{"files", "get", "home.liquid", "--kind", "Static"}, "SiteStaticContent home.liquid live", "body{}"},
        {{"files", "get", "notes.liquid.txt"}, "SiteStaticContent notes.liquid.txt live", "body{}"},
        {{"files", "get", "--draft", "css/site.css"}, "SiteStaticContent css/site.css draft", "a{}"},
    };
    // A fresh FakePlatform per case keeps each case's recorded reads apart from the others.
    for (const auto& c : cases) {
        FakePlatform api;
        // Both operations are served, so picking the wrong kind shows up as a wrong read rather
        // than as a failure. The bodies also show that no newline is added when no note follows:
        // "body{}" prints as stored.
        serveTemplate(api, templateText("<h1>live</h1>\n"), templateText("<h1>draft</h1>\n"));
        serve(api, "SiteStaticContent", staticFile("x", "body{}"), staticFile("x", "a{}"));
        const auto o = runZarnik(withEndpoint(api, c.args));
        // The path argument in the failure message says which case broke.
        EXPECT_EQ(o.status, 0) << c.args[2] << o.err;
        EXPECT_EQ(o.out, c.out) << c.args[2];
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(reads(api), std::vector<std::string>{c.read}) << c.args[2];
    }
}

TEST(FilesGet, DraftFallsBackToTheLiveCopy) {
    // The note is appended after the live body when the draft read finds nothing.
    const std::string note = "[no draft copy yet \u2014 this is the LIVE body]";
    const struct {
        std::string name;
        std::vector<std::string> args;
        Reply live, draft;
        int status;
        std::string out, err;
        std::vector<std::string> reads;
    } cases[] = {
        {"draft null", {"files", "get", "home.liquid", "--draft"}, templateText("live body"), templateText(std::nullopt), 0,
         "live body\n" + note + "\n", "",
         {"SiteTemplateContent home.liquid draft", "SiteTemplateContent home.liquid live"}},
        {"draft not-found code", {"files", "get", "home.liquid", "--draft"}, templateText("live body\n"),
         platformError("SITE_TEMPLATE_NOT_FOUND"), 0, "live body\n" + note + "\n", "",
         {"SiteTemplateContent home.liquid draft", "SiteTemplateContent home.liquid live"}},
        // A static file's not-found code is its own; the template's code does not count.
        {"static not-found code", {"files", "get", "a.css", "--draft"}, staticFile("a.css", "b{}"), platformError("SITE_OBJECT_NOT_FOUND"),
         0, "b{}\n" + note + "\n", "", {"SiteStaticContent a.css draft", "SiteStaticContent a.css live"}},
        {"static with the template code", {"files", "get", "a.css", "--draft"}, staticFile("a.css", "b{}"),
         platformError("SITE_TEMPLATE_NOT_FOUND"), 1, "",
         "✗ GraphQL error: not found \u2014 code: SITE_TEMPLATE_NOT_FOUND\n", {"SiteStaticContent a.css draft"}},
        {"draft fails otherwise", {"files", "get", "home.liquid", "--draft"}, templateText("live body"), kDown, 1, "",
         "✗ HTTP 500: down\n", {"SiteTemplateContent home.liquid draft"}},
        {"live null too", {"files", "get", "home.liquid", "--draft"}, templateText(std::nullopt), templateText(std::nullopt), 1, "",
         "✗ template \"home.liquid\" not found in the draft store (zarnik template list shows the paths)\n",
         {"SiteTemplateContent home.liquid draft", "SiteTemplateContent home.liquid live"}},
        // The draft read's outcome stands when the live read fails as well.
        {"live fails", {"files", "get", "home.liquid", "--draft"}, kDown, platformError("SITE_TEMPLATE_NOT_FOUND"), 1, "",
         "✗ GraphQL error: not found \u2014 code: SITE_TEMPLATE_NOT_FOUND\n",
         {"SiteTemplateContent home.liquid draft", "SiteTemplateContent home.liquid live"}},
        // The notes are joined by one blank, and the fallback note alone has none in front.
        {"with a window note", {"files", "get", "home.liquid", "--draft", "--length", "4"}, templateText("live body"),
         templateText(std::nullopt), 0,
         "live\n[chars 0-4 of 9 \u2014 next: --offset 4 \u2014 looking for one spot? use --grep '<text>' --context 5 "
         "instead of walking] " +
             note + "\n",
         "", {"SiteTemplateContent home.liquid draft", "SiteTemplateContent home.liquid live"}},
        {"with a line note", {"files", "get", "home.liquid", "--draft", "--lines", "2"}, templateText("a\nb\nc"),
         templateText(std::nullopt), 0, "b\n[lines 2-2 of 3] " + note + "\n", "",
         {"SiteTemplateContent home.liquid draft", "SiteTemplateContent home.liquid live"}},
        {"draft exists", {"files", "get", "home.liquid", "--draft"}, templateText("live"), templateText("draft"), 0, "draft", "",
         {"SiteTemplateContent home.liquid draft"}},
    };
    // In the expected output, a body without a final newline gets one before the note, and a body
    // that already ends in one gets none extra ("live body" and "live body\n" both print as "live
    // body\n" then the note).
    for (const auto& c : cases) {
        FakePlatform api;
        // Both operations get the same pair of replies; which one answers depends on the path,
        // "home.liquid" or "a.css".
        serve(api, "SiteTemplateContent", c.live, c.draft);
        serve(api, "SiteStaticContent", c.live, c.draft);
        const auto o = runZarnik(withEndpoint(api, c.args));
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.out, c.out) << c.name;
        EXPECT_EQ(o.err, c.err) << c.name;
        // The reads show the fallback order: the draft read first, and the live read only when the
        // draft came back empty or with its own kind's not-found code.
        EXPECT_EQ(reads(api), c.reads) << c.name;
    }
}

TEST(FilesGet, DraftFallbackInJSONNamesTheLiveState) {
    FakePlatform api;
    serveTemplate(api, templateText("h\u00e9llo\n"), templateText(std::nullopt));
    const auto o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--draft", "--json"}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "{\n  \"path\": \"home.liquid\",\n  \"kind\": \"template\",\n  \"state\": \"live\",\n  \"bytes\": 7,\n"
              "  \"chars\": 6,\n  \"content\": \"h\u00e9llo\\n\"\n}\n");
}

TEST(FilesGet, RefusesMissingAndNonTextFiles) {
    // The hint is added only when the path given starts with "templates/", a prefix template keys
    // do not carry.
    const std::string hint = " \u2014 template keys do NOT carry the `templates/` prefix; try \"home.liquid\"";
    const struct {
        std::string name;
        std::vector<std::string> args;
        Reply templ, stat;
        std::string err;
    } cases[] = {
        {"template null", {"files", "get", "home.liquid"}, templateText(std::nullopt), staticNull(),
         "✗ template \"home.liquid\" not found in the live store (zarnik template list shows the paths)\n"},
        {"template null under templates/", {"files", "get", "/templates/home.liquid"}, templateText(std::nullopt), staticNull(),
         "✗ template \"templates/home.liquid\" not found in the live store (zarnik template list shows the "
         "paths)" +
             hint + "\n"},
        {"template not-found code under templates/", {"files", "get", "templates/home.liquid"}, platformError("SITE_TEMPLATE_NOT_FOUND"),
         staticNull(), "✗ template \"templates/home.liquid\" not found in the live store" + hint + "\n"},
        {"template not-found code elsewhere", {"files", "get", "home.liquid"}, platformError("SITE_TEMPLATE_NOT_FOUND"), staticNull(),
         "✗ GraphQL error: not found \u2014 code: SITE_TEMPLATE_NOT_FOUND\n"},
        {"static null", {"files", "get", "img/a.css"}, templateText(std::nullopt), staticNull(),
         "✗ static \"img/a.css\" not found in the live store (zarnik static list shows the paths)\n"},
        {"static binary", {"files", "get", "img/logo.png"}, templateText(std::nullopt),
         staticFile("img/logo.png", std::nullopt, "image/png", 5120),
         "✗ img/logo.png is not a text file (image/png, 5120 bytes) \u2014 the API exposes no inline content; "
         "read it from https://cdn.example/t1/img/logo.png\n"},
        {"static request fails", {"files", "get", "a.css"}, templateText(std::nullopt), kDown, "✗ HTTP 500: down\n"},
        {"undecodable template", {"files", "get", "home.liquid"}, Reply{.body = R"({"data":{"siteTemplate":7}})"}, staticNull(),
         "✗ decode: siteTemplate: cannot decode number 7 as string\n"},
        {"undecodable static", {"files", "get", "a.css"}, templateText(std::nullopt),
         Reply{.body = R"({"data":{"siteStaticFile":{"size":"big"}}})"},
         "✗ decode: siteStaticFile.size: cannot decode string as integer\n"},
        // The size is shown for a file without text, so there it must be an integer.
        {"binary with a size no integer holds", {"files", "get", "a.png"}, templateText(std::nullopt),
         Reply{.body = R"({"data":{"siteStaticFile":{"size":1e400,"content":null}}})"},
         "✗ decode: siteStaticFile.size: cannot decode number 1e400 as integer\n"},
    };
    // Each case needs exactly one request: a missing or failing read is not retried under the
    // other kind.
    for (const auto& c : cases) {
        FakePlatform api;
        // Both operations always answer; the path's kind decides which of the two replies is
        // actually used.
        api.on("SiteTemplateContent", c.templ);
        api.on("SiteStaticContent", c.stat);
        const auto o = runZarnik(withEndpoint(api, c.args));
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_EQ(o.out, "") << c.name;
        EXPECT_EQ(o.err, c.err) << c.name;
        // Every refusal here fails with status 1 on the one read, with nothing on standard output.
        EXPECT_EQ(api.requests().size(), 1u) << c.name;
    }
}

// Builds s repeated n times; a count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string tenLines() {
    std::string body;
    for (int i = 1; i <= 10; ++i) body += (i == 2 || i == 9 ? "hit " : "row ") + std::to_string(i) + "\n";
    return body;
}

std::string readBack(const std::string& path) {
    // Binary mode keeps "\r" and any other byte exactly as written, so tests can compare the file
    // to the stored text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Matching lines print as "N: ", context lines as "N- ", and "--" separates groups that are not
// adjacent; a note line closes the output.
TEST(FilesGet, GrepPrintsMatchesWithContext) {
    FakePlatform api;
    serveTemplate(api, templateText(tenLines()));
    auto o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--grep", "hit", "--context", "1"}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "1- row 1\n2: hit 2\n3- row 3\n--\n8- row 8\n9: hit 9\n10- row 10\n"
              "[grep \"hit\": 2 matching line(s) in 10 \u2014 context 1]\n");

    // Overlapping contexts print each line once, without a separator.
    o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--grep", "hit", "--context", "4"}));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "1- row 1\n2: hit 2\n3- row 3\n4- row 4\n5- row 5\n6- row 6\n7- row 7\n8- row 8\n9: hit 9\n10- row "
              "10\n[grep \"hit\": 2 matching line(s) in 10 \u2014 context 4]\n");

    // A context wider than the file marks every line once.
    o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--grep", "hit 9", "--context", "9223372036854775807"}));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "1- row 1\n2- hit 2\n3- row 3\n4- row 4\n5- row 5\n6- row 6\n7- row 7\n8- row 8\n9: hit 9\n10- row "
              "10\n[grep \"hit 9\": 1 matching line(s) in 10 \u2014 context 9223372036854775807]\n");

    // Matching is case-sensitive: "Hit" finds nothing, which fails with status 1 and a NO_MATCHES
    // message on standard error.
    o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--grep", "Hit"}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "✗ NO_MATCHES: no lines contain \"Hit\" in home.liquid (10 lines; `files get home.liquid` without "
              "--grep prints the whole file)\n");
}

// The rows of a grep are the program's own lines: each line of the file is a field in its
// row, so a control or a mark that reorders a line shows as its escape, and so does the
// needle quoted in the note. Printed whole, or written with --out, the text keeps its bytes.
TEST(FilesGet, GrepRowsShowTheFileAsFields) {
    const std::string body = "one\ntwo x \x1b[2J\u202e evil\nthree\tx\r\n";
    FakePlatform api;
    serveTemplate(api, templateText(body));
    auto o = runZarnik(withEndpoint(api, {"files", "get", "a.liquid", "--grep", "x", "--context", "1"}));
    EXPECT_EQ(o.status, 0) << o.err;
    // In grep rows the tab and CR show as "\t" and "\r", and the escape byte and the mark show as
    // their escapes.
    EXPECT_EQ(o.out,
              "1- one\n2: two x \\x1b[2J\\u202e evil\n3: three\\tx\\r\n"
              "[grep \"x\": 2 matching line(s) in 3 \u2014 context 1]\n");
    // A needle with the mark finds no line, and the error that quotes it must not contain the raw
    // mark.
    o = runZarnik(withEndpoint(api, {"files", "get", "a.liquid", "--grep", "x\u202e", "--context", "0"}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.find("\u202e"), std::string::npos) << o.err;

    // Printed without --grep, the same body comes back byte for byte.
    o = runZarnik(withEndpoint(api, {"files", "get", "a.liquid"}));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, body);
    TempDir dir;
    const std::string target = dir.path() + "/grep.txt";
    // With --out, the rows keep their raw bytes in the file; the escaping applies only to rows
    // printed to the terminal.
    o = runZarnik(withEndpoint(api, {"files", "get", "a.liquid", "--grep", "evil", "--context", "0", "--out", target}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readBack(target), "2: two x \x1b[2J\u202e evil\n");
}

// Walking a text in windows as the notes say never puts the key back together: a window
// that ends or begins inside it shows "***" for the part it holds (8 bytes or more), the
// notes count the stored text, so the windows still tile it, and the JSON document's
// "content" is masked the same way. A file written with --out keeps the stored bytes.
TEST(FilesGet, WindowsNeverShowAPieceOfTheKey) {
    // Counting: 100 'a', then the 29-byte key at offsets 100 to 129, "XYZ" at 129 to 132, and 100
    // 'b', for 232 bytes in all.
    const std::string key = "vmr_AUDITKEY_0123456789abcdef";
    const std::string body = std::string(100, 'a') + key + "XYZ" + std::string(100, 'b');
    FakePlatform api;
    serveTemplate(api, templateText(body));
    // Builds the arguments for one window; the key string is passed as --key after the endpoint
    // arguments, so it is the string the command masks.
    auto args = [&](std::vector<std::string> more) {
        std::vector<std::string> a = {"files", "get", "a.liquid"};
        a.insert(a.end(), more.begin(), more.end());
        a = withEndpoint(api, a);
        a.insert(a.end(), {"--key", key});
        return a;
    };
    // The walking hint that ends every note for a window that has more to show.
    const std::string next = " \u2014 looking for one spot? use --grep '<text>' --context 5 instead of walking]\n";
    struct Case {
        std::vector<std::string> flags;
        std::string out;
    } cases[] = {
        {{"--length", "124"}, std::string(100, 'a') + "***\n[chars 0-124 of 232 \u2014 next: --offset 124" + next},
        {{"--offset", "119", "--length", "20"}, "***XYZbbbbbbb\n[chars 119-139 of 232 \u2014 next: --offset 139" + next},
        // Fewer than 8 bytes of it on either side of a cut are no piece that matters.
        {{"--length", "107"}, std::string(100, 'a') + "vmr_AUD\n[chars 0-107 of 232 \u2014 next: --offset 107" + next},
        {{"--offset", "122", "--length", "10"}, "9abcdefXYZ\n[chars 122-132 of 232 \u2014 next: --offset 132" + next},
        {{"--offset", "104", "--length", "16"}, "***\n[chars 104-120 of 232 \u2014 next: --offset 120" + next},
    };
    for (const Case& c : cases) {
        auto o = runZarnik(args(c.flags));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.out) << ::testing::PrintToString(c.flags);
    }
    // The JSON document masks "content" the same way, while nextOffset still counts stored
    // characters (124).
    auto o = runZarnik(args({"--length", "124", "--json"}));
    EXPECT_EQ(o.status, 0);
    const Json doc = zarnik::testing::parseJson(o.out);
    EXPECT_EQ(doc["content"], std::string(100, 'a') + "***");
    EXPECT_EQ(doc["window"]["nextOffset"], 124);

    TempDir dir;
    const std::string target = dir.path() + "/w.txt";
    // --out writes the stored bytes of the window unmasked; the body is ASCII, so 124 characters
    // are 124 bytes.
    o = runZarnik(args({"--length", "124", "--out", target}));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(readBack(target), body.substr(0, 124));
}

TEST(FilesGet, GrepMarksATruncatedOutput) {
    FakePlatform api;
    std::string body;
    // 401 one-character lines, each a match, one more than the output cap.
    for (int i = 0; i < 401; ++i) body += "x\n";
    serveTemplate(api, templateText(body));
    const auto o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--grep", "x", "--context", "0"}));
    EXPECT_EQ(o.status, 0);
    std::istringstream lines(o.out);
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);) got.push_back(l);
    // 400 rows plus the note line, which carries the truncation mark.
    ASSERT_EQ(got.size(), 401u);
    EXPECT_EQ(got[399], "400: x");
    EXPECT_EQ(got[400],
              "[grep \"x\": 401 matching line(s) in 401 \u2014 context 0] [output truncated \u2014 narrow the pattern]");
}

// The grep output stops after 400 printed lines (separators aside) and clips a line longer
// than 800 characters to 800 around its first match.
TEST(FilesGet, GrepCapsLinesAndClipsLongOnes) {
    // Appends `between` after each line, so "y\n" puts a non-matching line after every "x".
    auto lines = [](int n, const std::string& line, const std::string& between = "") {
        std::string body;
        for (int i = 0; i < n; ++i) body += line + "\n" + between;
        return body;
    };
    // Expected rows for matches on every step-th line, with "--" between them when step is more
    // than 1 because the matches are then not adjacent.
    auto block = [](int n, const std::string& line, int step) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            if (i > 0 && step > 1) out += "--\n";
            out += std::to_string(i * step + 1) + ": " + line + "\n";
        }
        return out;
    };
    const std::string a = "a", e = "\u00e9";
    const std::string truncated = " [output truncated \u2014 narrow the pattern]";
    const struct {
        std::string label, body, needle, content, note;
    } cases[] = {
        {"400 matches fill the cap", lines(400, "x"), "x", block(400, "x", 1),
         "[grep \"x\": 400 matching line(s) in 400 \u2014 context 0]"},
        {"separators are not counted", lines(400, "x", "y\n"), "x", block(400, "x", 2),
         "[grep \"x\": 400 matching line(s) in 800 \u2014 context 0]"},
        {"the 401st separated match is cut", lines(401, "x", "y\n"), "x", block(400, "x", 2),
         "[grep \"x\": 401 matching line(s) in 802 \u2014 context 0]" + truncated},
        {"800 characters stay whole", "x" + repeat(a, 799) + "\n", "x", "1: x" + repeat(a, 799) + "\n",
         "[grep \"x\": 1 matching line(s) in 1 \u2014 context 0]"},
        {"801 characters are clipped behind", "x" + repeat(a, 800) + "\n", "x", "1: x" + repeat(a, 799) + "\u2026\n",
         "[grep \"x\": 1 matching line(s) in 1 \u2014 context 0]"},
        {"characters, not bytes", "x" + repeat(e, 799) + "\n" + "x" + repeat(e, 800) + "\n", "x",
         "1: x" + repeat(e, 799) + "\n2: x" + repeat(e, 799) + "\u2026\n",
         "[grep \"x\": 2 matching line(s) in 2 \u2014 context 0]"},
        {"a match at 400 keeps the start", repeat(a, 400) + "x" + repeat(a, 400) + "\n", "x",
         "1: " + repeat(a, 400) + "x" + repeat(a, 399) + "\u2026\n",
         "[grep \"x\": 1 matching line(s) in 1 \u2014 context 0]"},
        {"a match at 401 drops the first character", repeat(a, 401) + "x" + repeat(a, 399) + "\n", "x",
         "1: \u2026" + repeat(a, 400) + "x" + repeat(a, 399) + "\n",
         "[grep \"x\": 1 matching line(s) in 1 \u2014 context 0]"},
        {"a match at 1500 of 2000", repeat(a, 1500) + "x" + repeat(a, 499) + "\n", "x",
         "1: \u2026" + repeat(a, 400) + "x" + repeat(a, 399) + "\u2026\n",
         "[grep \"x\": 1 matching line(s) in 1 \u2014 context 0]"},
        {"a match at the end keeps the last 800", repeat(a, 1000) + "x\n", "x", "1: \u2026" + repeat(a, 799) + "x\n",
         "[grep \"x\": 1 matching line(s) in 1 \u2014 context 0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // selectFilesGetPart rewrites the result in place: content becomes the selected rows and
        // bytes is recomputed. It returns the note or an error, and no request is involved.
        FilesGetResult r{.path = "home.liquid", .kind = "template", .state = "live", .content = c.body};
        auto note = selectFilesGetPart(FilesGetOptions{.grep = c.needle, .context = 0}, r);
        ASSERT_TRUE(note) << note.error().message;
        EXPECT_EQ(*note, c.note);
        EXPECT_EQ(r.content, c.content);
        // bytes must follow the rewritten content, not the body passed in.
        EXPECT_EQ(r.bytes, c.content.size());
    }
}

TEST(FilesGet, LinesReadsARangeUpToTheEdges) {
    const struct {
        std::string body, lines;
        int status;
        std::string out, err;
    } cases[] = {
        {"a\nb\nc\n", "2-", 0, "b\nc\n[lines 2-3 of 3]\n", ""},
        {"a\nb\nc\n", "1", 0, "a\n[lines 1-1 of 3]\n", ""},
        {"a\nb\nc", "3", 0, "c\n[lines 3-3 of 3]\n", ""},
        {"a\nb\nc\n", " 2-99 ", 0, "b\nc\n[lines 2-3 of 3]\n", ""},
        {"a\r\nb\r\n", "1-2", 0, "a\r\nb\r\n[lines 1-2 of 2]\n", ""},
        {"a\nb\nc\n", "5", 1, "", "✗ --lines 5 is past the end: home.liquid has 3 line(s)\n"},
        {"a\nb\nc\n", "4-", 1, "", "✗ --lines 4 is past the end: home.liquid has 3 line(s)\n"},
        {"", "1", 1, "", "✗ --lines 1 is past the end: home.liquid has 0 line(s)\n"},
    };
    for (const auto& c : cases) {
        FakePlatform api;
        serveTemplate(api, templateText(c.body));
        const auto o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--lines", c.lines}));
        EXPECT_EQ(o.status, c.status) << c.lines;
        EXPECT_EQ(o.out, c.out) << c.lines;
        EXPECT_EQ(o.err, c.err) << c.lines;
    }
}

TEST(FilesGet, WindowsCountCharactersOfMultiByteText) {
    // 250 characters, 500 bytes.
    const std::string body = repeat("\u00e9", 250);
    const std::string more = " \u2014 looking for one spot? use --grep '<text>' --context 5 instead of walking]";
    const struct {
        std::vector<std::string> flags;
        std::string out;
    } cases[] = {
        {{"--offset", "0", "--length", "100"},
         repeat("\u00e9", 100) + "\n[chars 0-100 of 250 \u2014 next: --offset 100" + more + "\n"},
        {{"--offset", "200", "--length", "100"}, repeat("\u00e9", 50) + "\n[chars 200-250 of 250 \u2014 complete]\n"},
        {{"--offset", "999"}, "[chars 250-250 of 250 \u2014 complete]\n"},
        {{"--length", "1"}, "\u00e9\n[chars 0-1 of 250 \u2014 next: --offset 1" + more + "\n"},
        {{"--offset", "0", "--length", "0"}, body},
        // The widest values are taken as they are, without wrapping past the end.
        {{"--offset", "9223372036854775807"}, "[chars 250-250 of 250 \u2014 complete]\n"},
        {{"--offset", "249", "--length", "9223372036854775807"},
         "\u00e9\n[chars 249-250 of 250 \u2014 complete]\n"},
    };
    for (const auto& c : cases) {
        FakePlatform api;
        serveTemplate(api, templateText(body));
        std::vector<std::string> args{"files", "get", "home.liquid"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const auto o = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.out) << c.flags[0] << c.flags[1];
    }
}

// A text file's size and path are not shown, so they are not decoded: a size no integer
// holds fails nothing.
TEST(FilesGet, MembersItDoesNotShowFailNothing) {
    FakePlatform api;
    api.on("SiteStaticContent", Reply{.body = R"({"data":{"siteStaticFile":{"path":[1],"size":1e400,)"
                                              R"("contentType":"text/css","content":"a{}"}}})"});
    const auto o = runZarnik(withEndpoint(api, {"files", "get", "a.css"}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "a{}");
    EXPECT_EQ(o.err, "");
}

TEST(FilesGet, JSONCarriesTheWindowAndStaticFields) {
    // Static files add contentType and publicUrl to the document, after the fields every result
    // shows.
    const std::string body = repeat("\u00e9", 20);  // 20 characters, 40 bytes
    const struct {
        std::vector<std::string> flags;
        Json window;  // null: no "window" key
        std::string content;
    } cases[] = {
        {{"--offset", "10"}, {{"offset", 10}, {"returned", 10}, {"chars", 20}, {"hasMore", false}}, repeat("\u00e9", 10)},
        {{"--offset", "10", "--length", "5"},
         {{"offset", 10}, {"returned", 5}, {"chars", 20}, {"hasMore", true}, {"nextOffset", 15}},
         repeat("\u00e9", 5)},
        {{"--length", "30"}, {{"offset", 0}, {"returned", 20}, {"chars", 20}, {"hasMore", false}}, body},
        {{}, nullptr, body},
    };
    for (const auto& c : cases) {
        FakePlatform api;
        // The draft reply is never used, because no case passes --draft.
        serve(api, "SiteStaticContent", staticFile("t.txt", body, "text/plain", 40), staticNull());
        std::vector<std::string> args{"files", "get", "t.txt", "--json"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const auto o = runZarnik(withEndpoint(api, args));
        ASSERT_EQ(o.status, 0) << o.err;
        Json want = {{"path", "t.txt"}, {"kind", "static"}, {"state", "live"},
                     {"bytes", 40},     {"chars", 20},      {"content", c.content}};
        if (!c.window.is_null()) want["window"] = c.window;
        want["contentType"] = "text/plain";
        want["publicUrl"] = "https://cdn.example/t1";
        EXPECT_EQ(o.out, want.dump(2) + "\n");
    }
}

TEST(FilesGet, OutWritesTheContentOrThePartTaken) {
    TempDir dir;
    // The old file is longer than the new content, so comparing the whole file shows that it is
    // replaced, not overwritten in place.
    const std::string target = dir.write("copy.liquid", "an older and much longer content than the new one\n");
    FakePlatform api;
    serveTemplate(api, templateText(tenLines()));

    auto o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--out", target}));
    EXPECT_EQ(o.status, 0) << o.err;
    // The report names kind, path, state and target, and gives the byte count when the whole body
    // is written.
    EXPECT_EQ(o.out, "✓ template home.liquid (live) \u2192 " + target + " (61 bytes)\n");
    EXPECT_EQ(readBack(target), tenLines());

    // When only part of the body is written, the report shows the selection's note instead of a
    // byte count.
    o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--out", target, "--lines", "9-"}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "✓ template home.liquid (live) \u2192 " + target + " ([lines 9-10 of 10])\n");
    EXPECT_EQ(readBack(target), "hit 9\nrow 10\n");

    // --out with --grep writes the rows themselves, numbered as on the terminal.
    o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--out", target, "--grep", "hit 9", "--context", "0"}));
    EXPECT_EQ(o.out, "✓ template home.liquid (live) \u2192 " + target +
                         " ([grep \"hit 9\": 1 matching line(s) in 10 \u2014 context 0])\n");
    EXPECT_EQ(readBack(target), "9: hit 9\n");

    // With --json the file is written and the document printed.
    o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--out", target, "--json", "--length", "3"}));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(readBack(target), "row");
    EXPECT_EQ(zarnik::testing::parseJson(o.out)["content"], "row");

    const std::string missing = dir.path() + "/no/such/dir/x";
    // A missing directory fails with status 1; the message gives both the write step and the open
    // error.
    o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--out", missing}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "✗ write " + missing + ": open " + missing + ": No such file or directory\n");
}

TEST(FilesGet, OutNamesTheFallbackNote) {
    TempDir dir;
    const std::string target = dir.path() + "/x.css";
    FakePlatform api;
    serve(api, "SiteStaticContent", staticFile("x.css", "a{}"), staticNull());
    // The draft fallback note takes the place of the byte count in the --out report.
    const auto o = runZarnik(withEndpoint(api, {"files", "get", "x.css", "--draft", "--out", target}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "✓ static x.css (live) \u2192 " + target + " ([no draft copy yet \u2014 this is the LIVE body])\n");
    EXPECT_EQ(readBack(target), "a{}");
}

TEST(FilesGet, OutCreatesTheFileWithMode0644) {
    TempDir dir;
    const std::string target = dir.path() + "/new.liquid";
    FakePlatform api;
    serveTemplate(api, templateText("x"));
    // The umask is fixed at 022 so the expected 0644 does not depend on the environment; it is
    // restored right after the run.
    const mode_t old = ::umask(022);
    const auto o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--out", target}));
    ::umask(old);
    EXPECT_EQ(o.status, 0) << o.err;
    // A new file gets mode 0644 under that umask.
    EXPECT_EQ(std::filesystem::status(target).permissions(), static_cast<std::filesystem::perms>(0644));
}

// Sorted, so the listing compares the same whatever order the directory yields.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The file is replaced whole: an existing one keeps its permission bits, and a disk that
// fills up while it is written leaves the old content and no temporary file.
TEST(FilesGet, OutKeepsTheOldFileWhenTheWriteFails) {
    TempDir dir;
    const std::string target = dir.write("prev.txt", "the old text\n");
    // An existing mode of 0600 must survive the replacement, unlike the 0644 a new file gets.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    FakePlatform api;
    // A 70000-byte body is more than the 65536 bytes the seam below lets through, so the second
    // write runs out of room partway.
    serveTemplate(api, templateText(std::string(70000, 'n')));
    const mode_t old = ::umask(022);
    auto o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--out", target, "--length", "3"}));
    ::umask(old);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readBack(target), "nnn");
    EXPECT_EQ(std::filesystem::status(target).permissions(), static_cast<std::filesystem::perms>(0600));

    std::size_t room = 65536;
    // The write seam accepts at most `room` bytes across calls, then returns ENOSPC, standing in
    // for a disk that fills up during the write.
    base::system::setWriteSeamForTest([&room](std::string_view bytes) -> base::system::Outcome<std::size_t> {
        if (room == 0) return std::unexpected(ENOSPC);
        const std::size_t took = std::min(room, bytes.size());
        room -= took;
        return took;
    });
    o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--out", target}));
    // Reset right after the run so later writes in the process use the real path again.
    base::system::setWriteSeamForTest({});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "✗ write " + target + ": write " + target + ": No space left on device\n");
    // The old content from the first run survives the failed write, and no other file is left in
    // the directory.
    EXPECT_EQ(readBack(target), "nnn");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"prev.txt"});
}

// "-" is standard output: the content goes there as stored, and the line (or the document)
// that reports it to standard error.
TEST(FilesGet, OutDashIsStandardOutput) {
    FakePlatform api;
    serveTemplate(api, templateText("<h1>\x1b[31mlive</h1>\n"));
    // The content reaches standard output with its escape byte intact, and the report moves to
    // standard error. The 19 bytes are "<h1>" 4, the escape sequence 5, "live" 4, "</h1>" 5 and
    // the newline 1.
    auto o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--out", "-"}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "<h1>\x1b[31mlive</h1>\n");
    EXPECT_EQ(o.err, "✓ template home.liquid (live) \u2192 - (19 bytes)\n");

    // With --json and "-", standard output carries the window and standard error the document.
    o = runZarnik(withEndpoint(api, {"files", "get", "home.liquid", "--out", "-", "--json", "--length", "4"}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "<h1>");
    EXPECT_EQ(zarnik::testing::parseJson(o.err)["content"], "<h1>");
}

TEST(FilesGet, UsageAndInputErrorsSendNothing) {
    const std::string usage =
        "usage: zarnik files get <path> [--kind template|static] [--draft] [--grep <text> [--context N]] "
        "[--lines FROM-TO] [--offset N] [--length N] [--out <file>] [--json] --url \u2026 --key \u2026\n";
    const std::string p = "zarnik files get: ";
    const std::vector<std::string> get = {"files", "get"};
    const std::vector<std::string> file = {"files", "get", "a.liquid"};
    // Full-message cases exit with status 2; the arguments start from `get` or `file` plus the
    // extra flags.
    const auto refused = [](std::vector<std::string> args, std::vector<std::string> more, std::string err) {
        args.insert(args.end(), more.begin(), more.end());
        return CommandCase{.args = std::move(args), .status = 2, .err = std::move(err)};
    };
    // The flag parser's own message, its listing of the flags after it.
    const auto parserRefused = [](std::vector<std::string> more, std::string start) {
        std::vector<std::string> args = {"files", "get", "a.liquid"};
        args.insert(args.end(), more.begin(), more.end());
        return CommandCase{.args = std::move(args), .status = 2, .errStart = start + "\nUsage of files get:\n"};
    };
    const CommandCase cases[] = {
        refused(get, {}, usage),
        refused(get, {"a.liquid", "b.liquid"}, usage),
        refused(file, {"--offset", "-1"}, p + "--offset and --length must be >= 0\n"),
        refused(file, {"--length", "-5"}, p + "--offset and --length must be >= 0\n"),
        refused(file, {"--context", "-1"}, p + "--context must be >= 0\n"),
        refused(file, {"--grep", "x", "--offset", "3"}, p + "--grep works on the whole file \u2014 drop --offset/--length\n"),
        refused(file, {"--grep", "x", "--json"}, p + "--grep prints text \u2014 drop --json\n"),
        refused(file, {"--lines", "2", "--grep", "x"},
                p + "--lines reads a region, --grep finds one \u2014 run grep first, then --lines on the hit\n"),
        refused(file, {"--lines", "2", "--length", "3"},
                p + "--lines and --offset/--length are different units \u2014 pick one\n"),
        refused(file, {"--lines", "2", "--json"}, p + "--lines prints text \u2014 drop --json\n"),
        refused(file, {"--lines", "0"}, p + "--lines \"0\" is not a line number (1-based, e.g. 270-340)\n"),
        refused(file, {"--lines", "-3"}, p + "--lines \"-3\" is not a line number (1-based, e.g. 270-340)\n"),
        refused(file, {"--lines", "5-4"}, p + "--lines \"5-4\" is not a range (want FROM-TO with TO >= FROM, e.g. 270-340)\n"),
        refused(file, {"--lines", "  "}, p + "--lines is empty (want FROM-TO, e.g. 270-340)\n"),
        {.args = file, .status = 2, .err = p + "--key is required (or export VELMORA_APIKEY)\n", .appended = Appended::Url},
        refused(file, {"--kind", "Page"}, p + "--kind must be template or static, got \"Page\"\n"),
        parserRefused({"--bogus"}, "flag provided but not defined: -bogus"),
        parserRefused({"--offset", "many"}, "invalid value \"many\" for flag -offset: parse error"),
        // Integer flags past the 64-bit range are parse errors, not wrapped values.
        parserRefused({"--offset", "9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -offset: parse error"),
        parserRefused({"--length", "9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -length: parse error"),
        parserRefused({"--context", "9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -context: parse error"),
        parserRefused({"--timeout", "9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -timeout: parse error"),
        refused(file, {"--offset", "-9223372036854775808", "--length", "1"}, p + "--offset and --length must be >= 0\n"),
    };
    runCommandCases(cases);
}

// The stored text is the command's output: its bytes reach standard output as stored, past
// the escapes that other server text gets.
TEST(FilesGet, StoredTextIsPrintedByteForByte) {
    FakePlatform api;
    const std::string body = "a\x1b[31mred\x7f\r\n\xc2\x9b" "end\n";
    // The JSON encoding of the body escapes those bytes in the reply, so the test checks that the
    // command decodes them back to the stored bytes.
    api.on("SiteTemplateContent", R"({"data":{"siteTemplate":)" + Json(body).dump() + "}}");
    // runBinary runs the built program rather than the in-process harness, so what is checked is
    // the real standard output.
    auto r = zarnik::testing::runBinary({"files", "get", "page.liquid", "--url", api.url(), "--key", "vmr_k"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, body);
}

}  // namespace
}  // namespace zarnik::cli::site
