// The user's own text in the flow commands: a word of the command line, a flag value or a
// name from the user's flow file shown in a line is a field of that line, so a line feed or
// a mark that reorders a line cannot split it or forge the next one; a flow file that is
// not UTF-8 is refused before any request, while a local file name may hold any bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/flows/flows_support.h"

namespace zarnik::cli::flowstest {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;

// A word holding a line feed and U+202E, as typed, as a JSON text writes it, and as a line
// shows it.
const std::string kWord = "a\nb\u202ec";
// The same word as JSON string text, the form it takes inside the expected variables and the
// canned replies; the request must carry the line feed and U+202E intact.
const std::string kWordJSON = R"(a\nb\u202ec)";
// The printed form: each character that could split or reorder a line becomes a backslash escape,
// so the word stays inside its field.
const std::string kShown = "a\\nb\\u202ec";

// The notice printed after a flow is deleted, before any warning about routes that still bind it.
const std::string kFollow = "  its actions are gone; submissions age out in 30 days and run history follows the "
                            "30-day / 20000-row retention policy\n";
// The closing notice of an apply that saved drafts without --publish; it begins with a blank line
// that separates it from the summary.
const std::string kDraftsReady =
    "\ndrafts ready \u2014 add --publish to publish flows, templates, queries and routes now (routes last; makes "
    "the page reachable without a separate site publish)\n";

// Each case passes kWord as a positional and expects kShown in every output line and kWordJSON in
// the request variables. The word thus reaches the server unchanged while the terminal never gets
// a raw line feed or U+202E.
TEST(UserText, WordsOfTheCommandLineStayOnTheirLine) {
    // Flow delete finds the handle by slug, deletes by id, then lists routes. A route path from
    // the server that holds a line feed and a check mark shows the line feed escaped and keeps the
    // printable mark. "--slug" with a bare document and kNoHandle makes the command create the
    // handle before saving.
    const CommandCase cases[] = {
        {.label = "publish",
         .args = {"publish", kWord},
         .operation = "ZarnikPublishFlowDoc",
         .reply = R"({"data":{"publishFlowDoc":{"slug":"x","published":true}}})",
         .out = "✓ flow published: " + kShown + "\n",
         .variables = R"({"slug":")" + kWordJSON + R"("})"},
        {.label = "unpublish of a flow not live",
         .args = {"unpublish", kWord},
         .operation = "ZarnikUnpublishFlowDoc",
         .reply = R"({"data":{"unpublishFlowDoc":{"slug":"x","unpublished":false}}})",
         .out = "\u2022 flow was already unpublished: " + kShown + "\n",
         .variables = R"({"slug":")" + kWordJSON + R"("})"},
        {.label = "flow delete, and the route paths still bound",
         .args = {"flow", "delete", kWord},
         .operation = "ZarnikFlows",
         .reply = R"({"data":{"flows":[{"id":"9","slug":")" + kWordJSON + R"("}]}})",
         .out = "✓ flow deleted: " + kShown + "\n" + kFollow +
                "! routes still bind this handle (the route reconcile did not run?): /p\\n\u2713 x, /q\n"
                "  detach or delete them (zarnik route save/delete), then publish each path\n",
         .variables = "null",
         .replies = {{"ZarnikDeleteFlow", R"({"data":{"deleteFlow":{"id":"9","deleted":true}}})"},
                     {"RouteList", R"({"data":{"live":[{"path":"/p\n\u2713 x","flows":[{"handle":")" + kWordJSON +
                                       R"("}]}],"draft":[{"path":"/q","flows":[{"handle":")" + kWordJSON +
                                       R"("}]}]}})"}},
         .operations = {"ZarnikFlows", "ZarnikDeleteFlow", "RouteList"}},
        {.label = "schedule list without schedules",
         .args = {"flow", "schedule", "list", kWord},
         .operation = "ZarnikSchedules",
         .reply = R"({"data":{"flowSchedules":[]}})",
         .out = "no schedules for " + kShown + "\n  add one: zarnik flow schedule create " + kShown +
                " --kind daily --at 09:00 --tz UTC\n",
         .variables = R"({"slug":")" + kWordJSON + R"("})"},
        {.label = "schedule delete",
         .args = {"flow", "schedule", "delete", kWord},
         .operation = "ZarnikDeleteSchedule",
         .reply = R"({"data":{"deleteFlowSchedule":{"ok":true}}})",
         .out = "✓ schedule deleted: " + kShown + "\n  run history and the flow itself are untouched\n",
         .variables = R"({"id":")" + kWordJSON + R"("})"},
        {.label = "jobs of a flow without runs",
         .args = {"flow", "jobs", kWord},
         .operation = "ZarnikRunJobs",
         .reply = R"({"data":{"flowRunJobs":[]}})",
         .out = "no runs for " + kShown + "\n",
         .variables = R"({"slug":")" + kWordJSON + R"(","limit":20})"},
        {.label = "submissions, none",
         .args = {"submissions", kWord},
         .operation = "Submissions",
         .reply = R"({"data":{"landingSubmissions":[]}})",
         .out = "no submissions for " + kShown + "\n",
         .variables = R"({"slug":")" + kWordJSON + R"(","limit":20,"offset":0})"},
        {.label = "submissions, one",
         .args = {"submissions", kWord},
         .operation = "Submissions",
         .reply = R"({"data":{"landingSubmissions":[{"id":"1","created_at":"t","form_name":"f"}]}})",
         .out = kShown + ": 1 submission(s)\n1\tt\tf\t-\n",
         .variables = R"({"slug":")" + kWordJSON + R"(","limit":20,"offset":0})"},
        {.label = "save --slug of a bare document on a new handle",
         .args = {"save", "-", "--slug", kWord},
         .operation = "ZarnikFlowDoc",
         .reply = kNoHandle,
         .out = "✓ handle created: " + kShown + "\n✓ flow saved (DRAFT): " + kShown +
                "\n  publish when ready: zarnik publish " + kShown + " --url … --key …\n",
         .variables = R"({"slug":")" + kWordJSON + R"("})",
         .options = withStdin(R"({"nodes":[]})"),
         .replies = {{"ZarnikCreateFlow", kCreated}, {"ZarnikSaveFlowDoc", kSaved}},
         .operations = {"ZarnikFlowDoc", "ZarnikCreateFlow", "ZarnikSaveFlowDoc"}},
    };
    runCommandCases(cases);
}

// Names read from a flow file are escaped in each line just like command-line words. These are the
// handle slug, template path, route path and query names.
TEST(UserText, NamesFromTheFlowFileStayOnTheirLine) {
    // The export holds two queries of the same name, so the expected output skips the second with
    // a notice and counts one query.
    const std::string exportDoc = R"({"format":"velmora-flow","handle":{"slug":")" + kWordJSON +
                                  R"(","file_mode":"x"},"flow":{},"templates":[{"path":"t)" + kWordJSON +
                                  R"(","content":"c"}],"routes":[{"path":"/)" + kWordJSON +
                                  R"("}],"queries":[{"name":"q)" + kWordJSON + R"(","query":"{ a }"},{"name":"q)" +
                                  kWordJSON + R"(","query":"{ b }"}]})";
    // A bundle of two flows: the first has no route and draws a warning but is still saved, and
    // the second binds /p.
    const std::string bundle = R"({"format":"velmora-flows","flows":[{"handle":{"slug":")" + kWordJSON +
                               R"("},"flow":{}},{"handle":{"slug":"s"},"flow":{},"route":{"path":"/p"}}]})";
    // A reply for each operation the save, apply and publish paths may call, shared by every case
    // below.
    const std::vector<std::pair<std::string, std::string>> served = {
        {"ZarnikSaveFlowDoc", kSaved},
        {"ZarnikHandleMeta", R"({"data":{"flows":[{"id":"7","slug":")" + kWordJSON + R"("}]}})"},
        {"ZarnikUpdateHandle", kPatched},
        {"ZarnikSaveTemplate", R"({"data":{"saveSiteTemplate":{"status":"ok"}}})"},
        {"ZarnikSaveRoute", R"({"data":{"saveSiteRoute":{"status":"ok"}}})"},
        {"SaveSiteQuery", R"({"data":{"saveSiteQuery":{"status":"ok"}}})"},
        {"ZarnikPublishFlowDoc", R"({"data":{"publishFlowDoc":{"slug":"x","published":true}}})"},
        {"PublishSiteTemplate", R"({"data":{"publishSiteTemplate":{"status":"ok"}}})"},
        {"PublishSiteQuery", R"({"data":{"publishSiteQuery":{"status":"ok"}}})"},
        {"PublishSiteRoute", R"({"data":{"publishSiteRoute":{"status":"ok"}}})"},
    };
    // The output the two apply-of-an-export cases share, in the order the writes happen. The
    // metadata update comes first, then the flow draft, template, route and query. Then come the
    // duplicate-query notice and the summary.
    const std::string drafted = "✓ handle metadata updated: " + kShown + "\n✓ flow saved (DRAFT): " + kShown +
                                "\n✓ template saved (draft): t" + kShown + "\n✓ route saved (draft): /" + kShown +
                                "\n✓ query saved (draft): q" + kShown + "\n\u2022 query q" + kShown +
                                " already imported in this run \u2014 duplicate skipped (first wins)\n"
                                "saved 1 flows, 1 routes, 1 templates, 1 queries\n";
    // save of an export stops after the flow draft and prints the publish hint. apply also writes
    // the template, route and query, seven requests in all. With --publish, four publishes follow
    // in the order flow, template, query, route, which makes eleven.
    const CommandCase cases[] = {
        {.label = "save of an export",
         .args = {"save", "-"},
         .operation = "ZarnikFlowDoc",
         .reply = handleFound("x"),
         .out = "✓ handle metadata updated: " + kShown + "\n✓ flow saved (DRAFT): " + kShown +
                "\n  publish when ready: zarnik publish " + kShown + " --url … --key …\n",
         .variables = R"({"slug":")" + kWordJSON + R"("})",
         .options = withStdin(exportDoc),
         .replies = served,
         .operations = {"ZarnikFlowDoc", "ZarnikHandleMeta", "ZarnikUpdateHandle", "ZarnikSaveFlowDoc"}},
        {.label = "apply of an export",
         .args = {"apply", "-"},
         .operation = "ZarnikFlowDoc",
         .reply = handleFound("x"),
         .out = drafted + kDraftsReady,
         .variables = R"({"slug":")" + kWordJSON + R"("})",
         .options = withStdin(exportDoc),
         .requests = 7,
         .replies = served},
        {.label = "apply --publish of an export",
         .args = {"apply", "-", "--publish"},
         .operation = "ZarnikFlowDoc",
         .reply = handleFound("x"),
         .out = drafted + "✓ flow published: " + kShown + "\n✓ template published: t" + kShown +
                "\n✓ query published: q" + kShown + "\n✓ route published: /" + kShown +
                "\n\n✓ published 1 flows, 1 templates, 1 queries and 1 routes \u2014 the page is reachable now (no "
                "separate site publish needed)\n",
         .variables = R"({"slug":")" + kWordJSON + R"("})",
         .options = withStdin(exportDoc),
         .requests = 11,
         .replies = served},
        {.label = "apply of a bundle entry without routes",
         .args = {"apply", "-"},
         .operation = "ZarnikFlowDoc",
         .reply = handleFound("x"),
         .out = "! flow " + kShown +
                " carries no routes \u2014 saved without route bindings (site-wide bundles may hold unbound flows)\n"
                "✓ flow saved (DRAFT): " + kShown + "\n✓ flow saved (DRAFT): s\n✓ route saved (draft): /p\n"
                "saved 2 flows, 1 routes, 0 templates, 0 queries\n" + kDraftsReady,
         .variables = R"({"slug":")" + kWordJSON + R"("})",
         .options = withStdin(bundle),
         .requests = 5,
         .replies = served},
    };
    runCommandCases(cases);
}

// The file get-doc writes is named by the user and shown as a field; a name that is not
// UTF-8 is a name like any other.
TEST(UserText, OutFileNamesAreShownEscapedAndNeverRefused) {
    // The files the command writes land in a temporary directory.
    TempDir dir;
    std::vector<CommandCase> cases;
    // Two names are tried: one ending in the line-feed and U+202E word, and one with a byte that
    // is not UTF-8. Both are written and shown escaped, and neither is refused.
    for (const auto& [name, shown] : {std::pair{"/d" + kWord + ".json", "/d" + kShown + ".json"},
                                      std::pair{std::string("/d\xff.json"), std::string("/d\\xff.json")}})
        cases.push_back({.label = shown,
                         .args = {"flow", "get-doc", "s", "--out", dir.path() + name},
                         .operation = "ZarnikGetDoc",
                         .reply = R"({"data":{"flowDoc":{"slug":"s","flow":"{}"}}})",
                         .out = "✓ flow doc written to " + dir.path() + shown + " (3 bytes)\n",
                         .variables = R"({"slug":"s","draft":false})"});
    runCommandCases(cases);
}

// A flow file is sent as read: one whose bytes are not UTF-8 is refused, status 1, before
// any request. A flow file's name may hold any bytes; a slug or an id may not.
TEST(UserText, BytesThatAreNotUTF8) {
    TempDir dir;
    // The literal is split after \xff so the following "cd" is not read as more hex digits of that
    // escape. The bad byte sits at 0-based offset 22, the offset the expected messages name.
    const std::string bare = "{\"nodes\":[],\"note\":\"ab\xff" "cd\"}";
    const std::string exportDoc = "{\"format\":\"velmora-flow\",\"handle\":{\"slug\":\"s\xc0\xaf\"},\"flow\":{},"
                                  "\"route\":{\"path\":\"/p\"}}";
    // Flow files are written to disk for the cases that read a path; the stdin cases feed the same
    // bytes through withStdin.
    const std::string barePath = dir.write("bare.json", bare);
    const std::string exportPath = dir.write("x.velflow.json", exportDoc);
    const std::string oddName = dir.write("fl\xff" "ow.json", R"({"nodes":[]})");
    // Content that is not UTF-8 fails with status 1 and names the file, or stdin when read through
    // "-" or /dev/stdin, before any request. A slug or positional that is not UTF-8 is a usage
    // error with status 2. A file name with any bytes proceeds to its two requests.
    const CommandCase cases[] = {
        {.label = "save of a file",
         .args = {"save", barePath, "--slug", "s"},
         .status = 1,
         .err = "✗ " + barePath + " is not valid UTF-8 (byte offset 22)\n",
         .requests = 0},
        {.label = "save from stdin",
         .args = {"save", "-", "--slug", "s"},
         .status = 1,
         .err = "✗ stdin is not valid UTF-8 (byte offset 22)\n",
         .options = withStdin(bare),
         .requests = 0},
        {.label = "apply of a file",
         .args = {"apply", exportPath},
         .status = 1,
         .err = "✗ " + exportPath + " is not valid UTF-8 (byte offset 44)\n",
         .requests = 0},
        {.label = "apply from a stdin marker",
         .args = {"apply", "/dev/stdin"},
         .status = 1,
         .err = "✗ stdin is not valid UTF-8 (byte offset 44)\n",
         .options = withStdin(exportDoc),
         .requests = 0},
        {.label = "a file name that is not UTF-8",
         .args = {"save", oddName, "--slug", "s"},
         .operation = "ZarnikFlowDoc",
         .reply = handleFound("s"),
         .out = "✓ flow saved (DRAFT): s\n  publish when ready: zarnik publish s --url … --key …\n",
         .variables = R"({"slug":"s"})",
         .requests = 2,
         .replies = {{"ZarnikSaveFlowDoc", kSaved}}},
        {.label = "a slug that is not UTF-8",
         .args = {"save", oddName, "--slug", "s\xff"},
         .status = 2,
         .err = "zarnik save: --slug is not valid UTF-8 (byte offset 1)\n",
         .requests = 0},
        {.label = "a flow to delete that is not UTF-8",
         .args = {"flow", "delete", "s\xfe"},
         .status = 2,
         .err = "zarnik flow delete: argument 1 is not valid UTF-8 (byte offset 1)\n",
         .requests = 0},
    };
    runCommandCases(cases);
}

}  // namespace
}  // namespace zarnik::cli::flowstest
