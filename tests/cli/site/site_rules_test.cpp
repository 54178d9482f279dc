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
#include "support/test_clock.h"

namespace zarnik::cli::site {
namespace {

using namespace std::chrono_literals;
using zarnik::testing::FakePlatform;
using zarnik::testing::operations;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::TestClock;
using zarnik::testing::TestContext;
using zarnik::testing::withEndpoint;

// A write's reply, carrying the result of every write these runs send.
constexpr const char* kStatusOk =
    R"({"data":{"saveSiteRoute":{"status":"ok"},"saveSiteRoutes":{"status":"ok"},)"
    R"("publishSiteRoute":{"status":"ok"},"uploadSiteStatic":{"status":"ok"},"uploadSiteTemplate":{"status":"ok"},)"
    R"("deleteSiteStatic":{"status":"ok"},"deleteSiteTemplate":{"status":"ok"},"saveSiteQuery":{"status":"ok"}}})";
// Reply to SiteTemplateContent; its text "hi" is what the files edit runs replace with --old hi,
// and its two bytes give the "(2 bytes)" that files get --out reports.
constexpr const char* kTemplateText = R"({"data":{"siteTemplate":"hi"}})";
// Reply to SiteStaticContent with the same text "hi", so an edit of a static file finds its --old
// string just as a template edit does.
constexpr const char* kStaticText =
    R"({"data":{"siteStaticFile":{"path":"a.txt","size":2,"contentType":"text/plain","content":"hi"}}})";

// One command run: the standard input it reads and a canned reply for each operation it calls. The
// timeout and output-gone tests use it directly, and the server-text cases embed it.
struct LeafRun {
    // Passed to SCOPED_TRACE, so a failing assertion names the command it came from.
    std::string label;
    std::vector<std::string> args;  // --url and --key are appended
    // Read by commands given "-" as their file; it stays empty for commands that read nothing.
    std::string stdinText = {};
    // Pairs of operation name and reply body, registered on a fresh fake platform before each run;
    // the timeout test adds a delay to every one.
    std::vector<std::pair<std::string, std::string>> replies = {};
};

// ---- --timeout ----

// Each reply comes 1.1 s late: a --timeout of 1 s fails the run, one of 5 s lets it through.
TEST(SiteTimeouts, TheGivenTimeoutIsTheOneTheRequestsUse) {
    // Files are written under a temporary directory, so commands that take a file get a real path.
    TempDir dir;
    // save-batch reads this one entry, so the run sends a single SaveSiteQuery request.
    const std::string entry = dir.write("e.json", R"({"name":"n","query":"{ n }"})");
    // query check sends the operation named Q from this file, which is why its reply is keyed "Q".
    const std::string check = dir.write("q.graphql", "query Q { a }");
    // files edit lists two replies because it reads the template before uploading the changed
    // text. Both replies wait 1.1 s, so under --timeout 1 the first read already fails the run.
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
    // Each command runs twice, once per timeout, each time against a new fake platform, so
    // requests from one run never reach another.
    for (const LeafRun& run : runs) {
        for (const char* seconds : {"1", "5"}) {
            SCOPED_TRACE(run.label + " --timeout " + seconds);
            FakePlatform api;
            // Every reply waits 1100 ms: 0.1 s over a 1 s timeout and 3.9 s under a 5 s one.
            for (const auto& [op, body] : run.replies) api.on(op, Reply{.body = body, .delay = 1100ms});
            // The flag is added to a copy, so the shared runs table is unchanged when the 5 s pass
            // reads it.
            std::vector<std::string> args = run.args;
            args.insert(args.end(), {"--timeout", seconds});
            // The command's standard input comes from the run, so "-" arguments read the body
            // listed beside them.
            auto r = runZarnik(withEndpoint(api, args), RunOptions{.stdinText = run.stdinText});
            // In the 1 s pass the run must exit 1 with a message naming exactly 1s. That shows the
            // value given reached the request rather than some default.
            if (std::string(seconds) == "1") {
                EXPECT_EQ(r.status, 1) << r.out;
                EXPECT_NE(r.err.find("timed out after 1s"), std::string::npos) << r.err;
            } else {
                // In the 5 s pass the run must succeed and leave no timeout text at all on
                // standard error.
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
// counts as unavailable, and the routes stand in for it. The public host spends 3 s of the
// test's clock before it redirects to the sitemap, so what is left of the budget, not the
// machine's speed, decides whether the second hop is made: nothing of 3 s, 7 s of 10 s.
TEST(SiteTimeouts, TheSitemapFetchUsesItsTimeout) {
    // Two budgets against the same 3 s spent on the first hop. At 3 s nothing remains; at 10 s, 7
    // s remain for the redirect to /sitemap-1.xml.
    for (const char* seconds : {"3", "10"}) {
        SCOPED_TRACE(seconds);
        // api answers the GraphQL operations, and site stands in for the public host the sitemap
        // is fetched from.
        FakePlatform api, site;
        TestClock clock;
        // The subdomain reply gives the site a host name; the loopback resolver sends that name to
        // the fake site whatever it is.
        api.on("Subdomain", R"({"data":{"siteSubdomain":{"subdomain":"acme","baseDomain":"sites.test"}}})");
        // One live GET route, /a, so the sitemap computed from routes has exactly one URL, the
        // same count as the published sitemap.
        api.on("RouteList", R"({"data":{"live":[{"path":"/a","methods":["GET"]}],"draft":[]}})");
        // The handler spends test-clock time instead of sleeping, so the result does not depend on
        // how fast the machine is.
        site.onPath("GET", "/sitemap.xml", [&](const zarnik::testing::RecordedRequest&) {
            clock.spend(3s);
            return Reply{.status = 302, .headers = {{"Location", "/sitemap-1.xml"}}};
        });
        // The second hop's sitemap holds one URL, which the 10 s run prints as its only line after
        // the header.
        site.onPath("GET", "/sitemap-1.xml", Reply{.body = "<urlset><url><loc>https://acme.test/</loc></url></urlset>"});
        // Environment overrides make the public fetch use plain http on the fake site's port.
        TestContext t("", {{"RENDER_PUBLIC_SCHEME", "http"}, {"RENDER_PUBLIC_PORT", std::to_string(site.port())}});
        const std::vector<std::string> args{"--timeout", seconds, "--url", api.url(), "--key", "k"};
        // The leaf runs in-process with the resolver and the test clock's time injected, so time
        // the handler spends counts against --timeout.
        EXPECT_EQ(runLeaf(t.ctx(), kSiteSitemap, args,
                          SiteSitemapOptions{.resolve = loopbackResolver(), .now = clock.now()}),
                  0)
            << t.err();
        // Counts requests for the redirect target; that count shows whether the second hop was
        // made.
        std::size_t secondHops = 0;
        for (const auto& r : site.requests()) secondHops += r.path == "/sitemap-1.xml";
        if (std::string(seconds) == "3") {
            // With 3 s the run still exits 0: the late sitemap counts as unavailable, so the
            // header says the list was computed from the live routes.
            EXPECT_TRUE(t.out().starts_with("sitemap \u2014 1 url(s), computed from the live routes")) << t.out();
            EXPECT_NE(t.err().find("timed out after 3s"), std::string::npos) << t.err();
            // No request reached /sitemap-1.xml, because the first hop had already used the whole
            // 3 s.
            EXPECT_EQ(secondHops, 0u);
        } else {
            // With 10 s the redirect is followed and the published sitemap is printed with its one
            // URL, and nothing goes to standard error.
            EXPECT_EQ(t.out(), "sitemap \u2014 1 url(s), published /sitemap.xml\nhttps://acme.test/\n");
            EXPECT_EQ(t.err(), "");
            EXPECT_EQ(secondHops, 1u);
        }
    }
}

// The page fetch of site page has its own --timeout: a page that comes too late fails the
// check. As for the sitemap, the host spends 3 s of the test's clock before it redirects to
// the page.
TEST(SiteTimeouts, ThePageFetchUsesItsTimeout) {
    // Same two budgets as the sitemap test: 3 s leaves nothing after the first hop, and 10 s
    // leaves 7 s for /home.
    for (const char* seconds : {"3", "10"}) {
        SCOPED_TRACE(seconds);
        FakePlatform api, site;
        TestClock clock;
        api.on("Subdomain", R"({"data":{"siteSubdomain":{"subdomain":"acme","baseDomain":"sites.test"}}})");
        // A request for / spends 3 s of the test clock and then redirects to /home.
        site.onPath("GET", "/", [&](const zarnik::testing::RecordedRequest&) {
            clock.spend(3s);
            return Reply{.status = 302, .headers = {{"Location", "/home"}}};
        });
        // The page's visible text is "hello", the 5 chars the ok line reports.
        site.onPath("GET", "/home", Reply{.body = "<p>hello</p>", .headers = {{"Content-Type", "text/html"}}});
        TestContext t("", {{"RENDER_PUBLIC_SCHEME", "http"}, {"RENDER_PUBLIC_PORT", std::to_string(site.port())}});
        // --min-text 0 keeps the text-length check from failing the run, so only the timeout
        // decides the status.
        const std::vector<std::string> args{"--min-text", "0", "--timeout", seconds, "--url", api.url(), "--key", "k"};
        const int status =
            runLeaf(t.ctx(), kSitePage, args, SitePageOptions{.resolve = loopbackResolver(), .now = clock.now()});
        std::size_t secondHops = 0;
        // Counts requests that reached /home after the redirect.
        for (const auto& r : site.requests()) secondHops += r.path == "/home";
        if (std::string(seconds) == "3") {
            EXPECT_EQ(status, 1);
            // The message names the 3 s given, and /home is never requested.
            EXPECT_NE(t.err().find("timed out after 3s"), std::string::npos) << t.err();
            EXPECT_EQ(secondHops, 0u);
        } else {
            EXPECT_EQ(status, 0) << t.err();
            // Checked as a substring so the lines printed before the verdict do not matter; the 5
            // chars are "hello" taken from <p>hello</p>.
            EXPECT_NE(t.out().find("\n✓ ok \u2014 5 chars of visible text (min-text 0)\n"), std::string::npos) << t.out();
            EXPECT_EQ(secondHops, 1u);
        }
    }
}

// ---- standard output gone ----

// The first report line cannot be written: the loop ends after the request it reports.
TEST(SiteOutputGone, LoopsStopAtTheFirstUnwrittenLine) {
    TempDir dir;
    // Two files are pushed, so the loop would upload twice if it carried on after the first report
    // line.
    const std::string a = dir.write("a.css", "a{}");
    const std::string b = dir.write("b.css", "b{}");
    // Two batch entries, so a second SaveSiteQuery would follow if the loop did not stop.
    const std::string batch =
        dir.write("all.json", R"([{"name":"x","query":"{ x }"},{"name":"y","query":"{ y }"}])");
    // If output worked, every run here would send more than one request: two uploads, a draft and
    // a live deletion, a save followed by publishes, or two saves. Counting a single request shows
    // that each loop stopped.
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
        // The replies carry no delay here, so each request finishes at once and the failed write
        // alone ends the loop.
        for (const auto& [op, body] : run.replies) api.on(op, body);
        RunOptions o{.stdinText = run.stdinText};
        // Every write to standard output fails for the whole run, so even the first report line is
        // lost.
        o.stdoutFails = true;
        auto r = runZarnik(withEndpoint(api, run.args), o);
        // A report line that cannot be written makes the run fail with status 1.
        EXPECT_EQ(r.status, 1) << r.err;
        // Exactly one request was sent: the one whose report line was the first that failed.
        EXPECT_EQ(api.requests().size(), 1u);
    }
}

// ---- positionals refused early ----

// A boolean flag before the word takes no value: the word stays a positional, refused
// before the flags are looked at.
TEST(SiteEarlyPositionals, ABooleanBeforeTheWordLeavesItPositional) {
    // Builds a case that expects status 2 and the one-line message naming the command under the
    // name given here.
    auto refused = [](std::vector<std::string> args, const std::string& name) {
        return zarnik::testing::CommandCase{
            .label = name, .args = std::move(args), .status = 2, .err = "zarnik " + name + " takes no positional arguments\n"};
    };
    // --draft and --json take no value, so an "x" after them stays positional. The second route
    // list case puts two booleans before it. The template and static commands are named "templates
    // list" and "static files list" in their messages.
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
    // Per case: the words given, the expected exit status, and the operations expected in the
    // order they are sent.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> ops;
    };
    // An empty --kind on files list lists both kinds, templates first.
    const std::vector<std::string> bothInventories{"TemplateInventory", "StaticInventory"};
    // Each flag is given an empty value, each kind in some letter case, and one word beyond the
    // two kinds. Spaces around the value, as in " Static ", are accepted. For a.txt the path's
    // rule picks static, so an empty value leads to the static operations. files delete sends its
    // operation twice, once for the draft copy and once for the live copy.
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
        // The case's words are printed in the trace, since the cases have no label.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        FakePlatform api;
        // Every operation any case can call gets a reply, so a failing run can only come from the
        // flag being refused.
        for (const char* op : {"TemplateInventory", "StaticInventory"}) api.on(op, R"({"data":{"live":[],"draft":[]}})");
        api.on("SiteTemplateContent", kTemplateText);
        api.on("SiteStaticContent", kStaticText);
        for (const char* op : {"UploadSiteTemplate", "UploadSiteStatic", "DeleteSiteTemplateFile", "DeleteSiteStaticFile"})
            api.on(op, kStatusOk);
        // "hi" on standard input is the content the push cases upload. The edit cases read "hi"
        // from the replies and replace it with "yo".
        auto r = runZarnik(withEndpoint(api, c.args), RunOptions{.stdinText = "hi"});
        EXPECT_EQ(r.status, c.status) << r.err;
        // Refused cases expect an empty list, so the value must be refused before any request is
        // made.
        EXPECT_EQ(operations(api), c.ops);
        if (c.status == 2) {
            // Only the fixed middle of the refusal message is checked, because the flag name and
            // the value around it differ from case to case.
            EXPECT_NE(r.err.find(" must be template or static, got "), std::string::npos) << r.err;
        }
    }
}

// ---- server text stays on its line ----

// A line feed, carriage return or tab in server text prints as \n, \r or \t wherever the
// text stands inside a line of the program's own: a listing row, a failure line, a line of
// a report.
TEST(SiteServerText, StaysOnItsLine) {
    TempDir dir;
    // query check sends operation Q from this file, so its reply is keyed "Q".
    const std::string check = dir.write("q.graphql", "query Q { a }");
    // A case is the run, the stream its line lands on, and the exact text expected somewhere in
    // that stream.
    struct Case {
        LeafRun run;
        bool onStdout;
        std::string shown;   // the line as printed, escapes in place
    };
    // Each server value holds a line feed, carriage return or tab that, printed raw, would begin a
    // line looking like one of the program's own, such as a "✓" line, an arrow binding row or a "
    // - " error entry. The expected text holds the backslash escape instead. Tabs the program
    // itself writes, as in the template row, stay raw.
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
        // The label names the case in failures, since several cases share one command.
        SCOPED_TRACE(c.run.label);
        FakePlatform api;
        for (const auto& [op, body] : c.run.replies) api.on(op, body);
        // None of these runs reads a file, so stdinText is empty for every case.
        auto r = runZarnik(withEndpoint(api, c.run.args), RunOptions{.stdinText = c.run.stdinText});
        // Listings and reports are searched in standard output; failure, warning and check-error
        // lines are searched in standard error.
        const std::string& stream = c.onStdout ? r.out : r.err;
        // A substring match pins only the line that holds the server value, not the whole output.
        EXPECT_NE(stream.find(c.shown), std::string::npos) << stream;
    }
}

// ---- the user's words stay on their line ----

// A reply carrying `member`'s result.
std::string written(std::string_view member) { return R"({"data":{")" + std::string(member) + R"(":{"status":"ok"}}})"; }

// Second line after a route is drafted without --publish.
constexpr const char* kRouteDraftedOnly = "drafted only \u2014 publish with: zarnik route publish <path>\n";
// The query counterpart of the line above, printed after a query is drafted.
constexpr const char* kQueryDraftedOnly = "drafted only \u2014 publish with: zarnik query publish <name>\n";

// A word of the user's (a positional, a flag value, a name or path inside the user's file,
// a local file name) and a server value holding a line feed and U+202E print as escapes
// inside the line they stand in; what is sent is the word as given.
TEST(SiteUserText, StaysOnItsLine) {
    TempDir dir;
    // U+202E followed by a line feed, as raw characters in an argument, in file contents or in a
    // file name.
    const std::string odd = "\u202e\n";        // as typed
    // The same two characters as the program prints them, each as an escape sequence.
    const std::string shown = "\\u202e\\n";    // as printed
    // Each word pairs its raw form, used in arguments and files, with the escaped form expected in
    // output.
    const std::string path = "/a" + odd + "b", pathShown = "/a" + shown + "b";
    const std::string name = "q" + odd + "x", nameShown = "q" + shown + "x";
    const std::string sub = "ac" + odd + "me", subShown = "ac" + shown + "me";
    // Both the file's name and the route path inside it hold the two characters, so one case
    // covers a local file name and a value read from a file.
    const std::string routeFile = dir.write("r" + odd + ".json", R"({"path":"/a\u202e\nb"})");
    const std::string entryFile = dir.write("e" + odd + ".json", R"({"name":"q\u202e\nx","query":"{ a }"})");
    // Two entries with the same name, so save-batch warns on standard error about the duplicate
    // yet still sends both, reporting 2/2.
    const std::string batchFile =
        dir.write("b.json", R"([{"name":"q\u202e\nx","query":"{ a }"},{"name":"q\u202e\nx","query":"{ b }"}])");
    const std::string css = dir.write("a" + odd + ".css", "a{}");
    // The expected text is the directory followed by the escaped name, matching the full path
    // passed to files push.
    const std::string cssShown = dir.path() + "/a" + shown + ".css";
    // Never written, so route save fails to open it; the error line escapes the name and keeps the
    // system's message after it.
    const std::string missing = dir.path() + "/m" + odd + ".json";
    const std::string out = dir.path() + "/o" + odd + ".txt", outShown = dir.path() + "/o" + shown + ".txt";
    const std::string routeVars = R"({"draft":true,"originalPath":"/a\u202e\nb","route":{"path":"/a\u202e\nb"}})";
    // The query entry expected for the query save cases and save-batch: draft, the raw name, the
    // query, and memberOnly false.
    const std::string entryVars = R"({"draft":true,"entry":{"name":"q\u202e\nx","query":"{ a }","memberOnly":false}})";
    // A library holding one query, q, whose text "{ a }" is 5 bytes, the size query get --out
    // reports.
    const std::string queryLib = R"({"data":{"siteQueryLibrary":[{"name":"q","query":"{ a }"}]}})";
    // The name is free, so subdomain --set goes on to SetSubdomain after the availability check.
    const std::string freeName = R"({"data":{"siteSubdomainAvailable":{"available":true,"reason":""}}})";
    // Printed after files delete has removed both copies.
    const std::string cacheNote =
        "cached pages may reference the file until the next publish \u2014 zarnik site publish refreshes every "
        "replica\n";
    using zarnik::testing::CommandCase;
    const std::vector<CommandCase> cases = {
        {.label = "route publish <path>",
         .args = {"route", "publish", path},
         .operation = "PublishSiteRoute",
         .reply = written("publishSiteRoute"),
         .out = "✓ published route " + pathShown + "\n",
         .variables = R"({"path":"/a\u202e\nb"})"},
        {.label = "route delete <path>",
         .args = {"route", "delete", path},
         .operation = "DeleteSiteRoute",
         .reply = written("deleteSiteRoute"),
         .out = "✓ drafted deletion of " + pathShown + "\n" + kRouteDraftedOnly,
         .variables = R"({"draft":true,"path":"/a\u202e\nb"})"},
        {.label = "route save of a file with such a name and path",
         .args = {"route", "save", routeFile, "--publish"},
         .operation = "SaveSiteRoute",
         .reply = written("saveSiteRoute"),
         .out = "✓ drafted route " + pathShown + "\n✓ published " + pathShown + "\n",
         .variables = routeVars,
         .replies = {{"PublishSiteRoute", written("publishSiteRoute")}}},
        {.label = "route save of a missing file with such a name",
         .args = {"route", "save", missing},
         .status = 1,
         .err = "✗ open " + dir.path() + "/m" + shown + ".json: No such file or directory\n"},
        {.label = "query save --name",
         .args = {"query", "save", "-", "--name", name},
         .operation = "SaveSiteQuery",
         .reply = written("saveSiteQuery"),
         .out = "✓ drafted query " + nameShown + "\n" + kQueryDraftedOnly,
         .variables = entryVars,
         .options = zarnik::testing::withStdin("{ a }")},
        {.label = "query save of a file with such a name and entry name",
         .args = {"query", "save", entryFile},
         .operation = "SaveSiteQuery",
         .reply = written("saveSiteQuery"),
         .out = "✓ drafted query " + nameShown + "\n" + kQueryDraftedOnly,
         .variables = entryVars},
        {.label = "query save-batch",
         .args = {"query", "save-batch", batchFile},
         .operation = "SaveSiteQuery",
         .reply = written("saveSiteQuery"),
         .out = "✓ drafted query " + nameShown + "\n✓ drafted query " + nameShown + "\n2/2 entr(ies) saved\n",
         .err = "! duplicate entry name \"" + nameShown + "\" in the batch \u2014 the later definition wins\n",
         .variables = entryVars,
         .requests = 2},
        {.label = "query publish <name>",
         .args = {"query", "publish", name},
         .operation = "PublishSiteQuery",
         .reply = written("publishSiteQuery"),
         .out = "✓ published query " + nameShown + "\n",
         .variables = R"({"name":"q\u202e\nx"})"},
        {.label = "query delete <name>",
         .args = {"query", "delete", name, "--publish"},
         .operation = "DeleteSiteQuery",
         .reply = written("deleteSiteQuery"),
         .out = "✓ drafted deletion (tombstone) of query " + nameShown + "\n✓ deletion live\n",
         .variables = R"({"name":"q\u202e\nx"})",
         .replies = {{"PublishSiteQuery", written("publishSiteQuery")}}},
        {.label = "query get --out",
         .args = {"query", "get", "q", "--out", out},
         .operation = "QueryLibraryDetail",
         .reply = queryLib,
         .out = "✓ query q \u2192 " + outShown + " (5 bytes, live)\n",
         .variables = R"({"draft":false})",
         .requests = 2},
        {.label = "subdomain <name> --set",
         .args = {"subdomain", sub, "--set"},
         .operation = "SubdomainAvailable",
         .reply = freeName,
         .out = "✓ " + subShown + " is available\n✓ claimed \u2014 live https://" + subShown +
                ".<base> / preview https://preview-" + subShown + ".<base> (zarnik subdomain prints them)\n",
         .variables = R"({"name":"ac\u202e\nme"})",
         .replies = {{"SetSubdomain", written("setSiteSubdomain")}},
         .sent = {R"({"name":"ac\u202e\nme"})", R"({"subdomain":"ac\u202e\nme"})"}},
        {.label = "subdomain <name> taken",
         .args = {"subdomain", sub},
         .operation = "SubdomainAvailable",
         .reply = R"({"data":{"siteSubdomainAvailable":{"available":false}}})",
         .status = 1,
         .out = "✗ " + subShown + ": taken\n",
         .variables = R"({"name":"ac\u202e\nme"})"},
        {.label = "files push of a local file with such a name",
         .args = {"files", "push", css, "--force"},
         .operation = "UploadSiteStatic",
         .reply = written("uploadSiteStatic"),
         .out = "✓ " + cssShown + " \u2192 a" + shown + ".css (static, draft)\n\n1 file(s) pushed\n",
         .variables = R"({"draft":true,"file":null,"path":"a\u202e\n.css"})"},
        {.label = "files push --dry-run of a local file with such a name",
         .args = {"files", "push", css, "--dry-run"},
         .out = cssShown + " \u2192 a" + shown + ".css (static)\n\n1 file(s) would be pushed (dry run)\n"},
        {.label = "files delete <path>",
         .args = {"files", "delete", "a" + odd + ".css"},
         .operation = "DeleteSiteStaticFile",
         .reply = written("deleteSiteStatic"),
         .out = "✓ deleted static a" + shown + ".css (draft copy)\n✓ deleted static a" + shown + ".css (live copy)\n" +
                cacheNote,
         .variables = R"({"draft":true,"path":"a\u202e\n.css"})",
         .requests = 2},
        {.label = "files get --out",
         .args = {"files", "get", "a.liquid", "--out", out},
         .operation = "SiteTemplateContent",
         .reply = kTemplateText,
         .out = "✓ template a.liquid (live) \u2192 " + outShown + " (2 bytes)\n",
         .variables = R"({"draft":false,"path":"a.liquid"})"},
        // Server values beside the user's words.
        {.label = "subdomain shown",
         .args = {"subdomain"},
         .operation = "Subdomain",
         .reply = R"({"data":{"siteSubdomain":{"subdomain":"ac\u202e\nme","baseDomain":"x\u2067y"}}})",
         .out = "subdomain: " + subShown + ".x\\u2067y\nlive:      https://" + subShown + ".x\\u2067y\n" +
                "preview:   https://preview-" + subShown + ".x\\u2067y\n" +
                "           (token-gated preview: open it from the CMS, or get a ready link with `zarnik preview`)\n",
         .variables = "null"},
        {.label = "preview link",
         .args = {"preview"},
         .operation = "CreatePreviewShare",
         .reply = R"({"data":{"createSitePreviewShare":{"active":true,"url":"https://p/\u202e\nx","expiresAt":"t\u202e"}}})",
         .out = "https://p/" + shown + "x\n",
         .err = "valid until t\\u202e\n"
                "note: anyone with this link sees the draft \u2014 don't publish it; `zarnik preview --revoke` kills it\n",
         .variables = "null"},
    };
    // All cases share dir, so every file written above is still in place when its case runs.
    zarnik::testing::runCommandCases(cases);
}

// ---- bytes that are not UTF-8 ----

// A word sent as text that is not UTF-8 is refused before any request (2), a file sent as
// text that is not UTF-8 fails before any request (1); a local file's name is no such text,
// and neither are the bytes of a site file, which travel unchanged.
TEST(SiteUserBytes, TextThatIsNotUTF8SendsNothing) {
    TempDir dir;
    // These file names hold the byte 0xff, which is not UTF-8, while their contents are valid, so
    // these runs check that a local name need not be UTF-8.
    const std::string routeFile = dir.write("r\xff.json", R"({"path":"/a"})");
    const std::string entryFile = dir.write("e\xff.json", R"({"name":"n","query":"{ a }"})");
    // Valid name but invalid content: the 0xff sits at byte offset 24 of the file, inside the
    // query text, and that is where the error points.
    const std::string badEntry = dir.write("bad.json", "{\"name\":\"n\",\"query\":\"{ a\xff }\"}");
    const std::string checkFile = dir.write("q\xff.graphql", "query Q { a }");
    // The 0xff comes right after "query Q { a", 11 bytes, hence byte offset 11.
    const std::string badCheck = dir.write("bad.graphql", "query Q { a\xff }");
    // The 0xfe comes right after {"a":", 6 bytes, hence byte offset 6 in the --vars error.
    const std::string badVars = dir.write("vars.json", "{\"a\":\"\xfe\"}");
    // Its base name, "b" followed by 0xff and ".css", would be the remote path, so pushing it
    // without --path fails at byte offset 1 of that path.
    const std::string css = dir.write("b\xff.css", "b{}");
    // An --out target whose name holds 0xff; writing to it is allowed, and the name prints with
    // \xff.
    const std::string out = dir.path() + "/o\xff.txt";
    const std::string entryVars = R"({"draft":true,"entry":{"name":"n","query":"{ a }","memberOnly":false}})";
    using zarnik::testing::CommandCase;
    // Offsets count bytes from 0 within the refused text: "/a" then 0xff fails at 2, the stdin
    // body at 11 just after "/a", and "h" then 0xff at 1. A refused argument exits 2 and refused
    // file or stdin content exits 1. A valid file listed before a bad one in save-batch still
    // sends nothing. The 7 bytes in the query check line match the length of the reply's data
    // object {"a":1}. The PNG-like stdin bytes are uploaded unchanged.
    const std::vector<CommandCase> cases = {
        {.label = "route publish <path>",
         .args = {"route", "publish", "/a\xff"},
         .status = 2,
         .err = "zarnik route publish: argument 1 is not valid UTF-8 (byte offset 2)\n"},
        {.label = "route save from stdin",
         .args = {"route", "save", "-"},
         .status = 1,
         .err = "✗ stdin is not valid UTF-8 (byte offset 11)\n",
         .options = zarnik::testing::withStdin("{\"path\":\"/a\xff\"}")},
        {.label = "route save of a file whose name is not UTF-8",
         .args = {"route", "save", routeFile},
         .operation = "SaveSiteRoute",
         .reply = written("saveSiteRoute"),
         .out = std::string("✓ drafted route /a\n") + kRouteDraftedOnly,
         .variables = R"({"draft":true,"originalPath":"/a","route":{"path":"/a"}})"},
        {.label = "query save of a file whose name is not UTF-8",
         .args = {"query", "save", entryFile},
         .operation = "SaveSiteQuery",
         .reply = written("saveSiteQuery"),
         .out = std::string("✓ drafted query n\n") + kQueryDraftedOnly,
         .variables = entryVars},
        {.label = "query save-batch of a file whose name is not UTF-8",
         .args = {"query", "save-batch", entryFile},
         .operation = "SaveSiteQuery",
         .reply = written("saveSiteQuery"),
         .out = "✓ drafted query n\n1/1 entr(ies) saved\n",
         .variables = entryVars},
        {.label = "query save-batch of a file that is not UTF-8",
         .args = {"query", "save-batch", entryFile, badEntry},
         .status = 1,
         .err = "✗ " + badEntry + " is not valid UTF-8 (byte offset 24)\n"},
        {.label = "query check of a file whose name is not UTF-8",
         .args = {"query", "check", checkFile},
         .operation = "Q",
         .reply = R"({"data":{"a":1}})",
         .out = "OK q\\xff: 1 root(s), 7 bytes\n",
         .variables = "{}"},
        {.label = "query check of a file that is not UTF-8",
         .args = {"query", "check", badCheck},
         .status = 1,
         .err = "✗ " + badCheck + " is not valid UTF-8 (byte offset 11)\n"},
        {.label = "query check of a name that is not UTF-8",
         .args = {"query", "check", "h\xff"},
         .status = 2,
         .err = "zarnik query check: argument 1 is not valid UTF-8 (byte offset 1)\n"},
        // Not even the library is read for a name.
        {.label = "query check --vars of a file that is not UTF-8",
         .args = {"query", "check", "hero", "--vars", "@" + badVars},
         .status = 2,
         .err = "✗ --vars: " + badVars + " is not valid UTF-8 (byte offset 6)\n"},
        {.label = "files push of a file whose name is not UTF-8",
         .args = {"files", "push", css, "--force"},
         .status = 1,
         .err = "✗ the remote path of " + dir.path() + "/b\\xff.css is not valid UTF-8 (byte offset 1)\n"},
        {.label = "files push of that file to a path of its own",
         .args = {"files", "push", css, "--path", "b.css", "--force"},
         .operation = "UploadSiteStatic",
         .reply = written("uploadSiteStatic"),
         .out = "✓ " + dir.path() + "/b\\xff.css \u2192 b.css (static, draft)\n\n1 file(s) pushed\n",
         .variables = R"({"draft":true,"file":null,"path":"b.css"})"},
        {.label = "files push of bytes that are not UTF-8",
         .args = {"files", "push", "-", "--path", "logo.bin", "--force"},
         .operation = "UploadSiteStatic",
         .reply = written("uploadSiteStatic"),
         .out = "✓ - \u2192 logo.bin (static, draft)\n\n1 file(s) pushed\n",
         .variables = R"({"draft":true,"file":null,"path":"logo.bin"})",
         .options = zarnik::testing::withStdin("\x89PNG\xff\xfe")},
        {.label = "files get --out to a name that is not UTF-8",
         .args = {"files", "get", "a.liquid", "--out", out},
         .operation = "SiteTemplateContent",
         .reply = kTemplateText,
         .out = "✓ template a.liquid (live) \u2192 " + dir.path() + "/o\\xff.txt (2 bytes)\n",
         .variables = R"({"draft":false,"path":"a.liquid"})"},
        {.label = "query get --out to a name that is not UTF-8",
         .args = {"query", "get", "q", "--out", out},
         .operation = "QueryLibraryDetail",
         .reply = R"({"data":{"siteQueryLibrary":[{"name":"q","query":"{ a }"}]}})",
         .out = "✓ query q \u2192 " + dir.path() + "/o\\xff.txt (5 bytes, live)\n",
         .variables = R"({"draft":false})",
         .requests = 2},
    };
    // The cases run while dir is still in scope, so the files written above exist for each of
    // them.
    zarnik::testing::runCommandCases(cases);
}

}  // namespace
}  // namespace zarnik::cli::site
