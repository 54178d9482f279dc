/*
 * Exercises the zarnik `flow` command group end to end: each test runs the CLI through runZarnik,
 * usually against a FakePlatform that answers named GraphQL operations with canned replies, and
 * compares exit status, standard output and standard error exactly. The recorded requests then
 * show which operations were sent, their query text and their variables. Usage errors and a
 * missing key exit with status 2 and send no request, while platform, decode and file failures
 * exit with 1. The delete tests rely on call order: the flows list turns the slug into an id, the
 * delete mutation follows, and a route listing runs only after a confirmed deletion.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "cli/flows/flows_support.h"
#include "support/json_text.h"

namespace zarnik::cli::flowstest {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;

// The text `flow list` must send, compared byte for byte through documentOf, so any change in
// whitespace or field order fails every list case.
const std::string kFlowsDoc = "query ZarnikFlows {\n  flows { id slug name flow_live flow_has_draft }\n}";
// The draft variable is always sent as a boolean, false when --draft is absent, as the variable
// check in the get-doc loop requires.
const std::string kGetDocDoc =
    "query ZarnikGetDoc($slug: String!, $draft: Boolean) {\n  flowDoc(slug: $slug, draft: $draft) { slug flow has_draft }\n}";
// Takes the id, not the slug, which is why delete must first list the flows to find the id.
const std::string kDeleteDoc = "mutation ZarnikDeleteFlow($id: ID!) {\n  deleteFlow(id: $id) { id deleted }\n}";

// Five rows that mix every state the list prints: ids 2 and 4 have pending drafts (a count of 2),
// row 2 has an empty name, and row 3 is not live yet is still listed.
const std::string kFiveFlows =
    R"({"data":{"flows":[)"
    R"({"id":"1","slug":"home","name":"Home","flow_live":true,"flow_has_draft":false},)"
    R"({"id":"2","slug":"contact","name":"","flow_live":true,"flow_has_draft":true},)"
    R"({"id":"3","slug":"nightly","name":"Nightly","flow_live":false,"flow_has_draft":false},)"
    R"({"id":"4","slug":"signup","name":"Signup","flow_live":true,"flow_has_draft":true},)"
    R"({"id":"5","slug":"about","name":"About","flow_live":true,"flow_has_draft":false}]}})";

// ---- the dispatcher ----

TEST(FlowGroup, WordsUsageAndHints) {
    // Only the arguments and the full expected standard error, since every case here exits 2 with
    // nothing on standard output.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // A bare group prints only usage, while an unknown word adds the valid list, any hint line and
    // a closing blank line; a bare `schedule` is reported as the empty subcommand "".
    const Case cases[] = {
        {{"flow"}, "usage: zarnik flow <list|get-doc|delete|schedule|run|jobs|job> \u2026\n"},
        {{"flow", "lists"},
         "zarnik: unknown flow subcommand \"lists\"\nvalid flow subcommands: list | get-doc | delete | schedule | run | "
         "jobs | job\n\n"},
        {{"flow", "show"},
         "zarnik: unknown flow subcommand \"show\"\nvalid flow subcommands: list | get-doc | delete | schedule | run | "
         "jobs | job\nto read a flow document use: zarnik flow get-doc <slug> [--draft]\n\n"},
        {{"flow", "history"},
         "zarnik: unknown flow subcommand \"history\"\nvalid flow subcommands: list | get-doc | delete | schedule | run "
         "| jobs | job\njob history is: zarnik flow jobs <slug> (the per-NODE health map is top-level `zarnik runs "
         "<slug>`)\n\n"},
        {{"flow", "dry-run"},
         "zarnik: unknown flow subcommand \"dry-run\"\nvalid flow subcommands: list | get-doc | delete | schedule | run "
         "| jobs | job\na flow document is dry-run with the TOP-LEVEL command: zarnik dryrun - (flow dryrun does not "
         "exist)\n\n"},
        {{"flow", "schedule"},
         "zarnik: unknown flow schedule subcommand \"\"\nvalid flow schedule subcommands: list | create | update | "
         "delete | enable | disable\n\n"},
        {{"flow", "schedule", "show"},
         "zarnik: unknown flow schedule subcommand \"show\"\nvalid flow schedule subcommands: list | create | update | "
         "delete | enable | disable\n\n"},
    };
    // The last argument labels each failure, because it is the word that picked the case.
    for (const Case& c : cases) {
        auto r = runZarnik(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
}

// Checks only that each hint appears, not the whole message, so a change to the list of valid
// subcommands leaves this test alone.
TEST(FlowGroup, EveryHintRowAnswersItsWords) {
    struct Case {
        std::string word;
        std::string hint;
    };
    // Each word the group does not accept, paired with the one line that must point the user
    // elsewhere.
    const Case cases[] = {
        {"save", "zarnik save - --slug <slug> (flow save does not exist; publishing is zarnik publish <slug>)"},
        {"trigger", "to run an automation flow now use: zarnik flow run <slug> [--wait]"},
        {"cron", "to list an automation flow's schedules use: zarnik flow schedule list <slug>"},
        {"apply", "zarnik apply - (flow apply does not exist)"},
        {"validate", "zarnik validate - (flow validate does not exist)"},
        {"publish", "zarnik publish <slug> (flow publish does not exist)"},
        {"unpublish", "zarnik unpublish <slug> (flow unpublish does not exist)"},
    };
    for (const Case& c : cases) {
        auto r = runZarnik({"flow", c.word});
        EXPECT_EQ(r.status, 2);
        // Searching for the hint followed by "\n\n" proves it is the last line, right before the
        // closing blank line.
        EXPECT_NE(r.err.find(c.hint + "\n\n"), std::string::npos) << c.word << ": " << r.err;
    }
}

// ---- flow list ----

TEST(FlowList, RepliesToOutput) {
    // name labels the case, reply is the canned body for ZarnikFlows, and flags are appended after
    // "flow list".
    struct Case {
        std::string name;
        std::string reply;
        std::vector<std::string> flags;
        int status;
        std::string out;
        std::string err;
    };
    // Plain rows print slug, name and id separated by tabs, with "-" for an empty name and a draft
    // mark; for kFiveFlows the footer counts 2 and suggests --draft, and under --draft only rows 2
    // and 4 remain. A row without flow_has_draft counts as no draft, and a missing flow_live shows
    // as false in JSON. In the deep reply, four containers are open before the brackets at offset
    // 43, so the bracket at offset 1039 is the 1001st level.
    const Case cases[] = {
        {"no flows", R"({"data":{"flows":[]}})", {}, 0, "no flows\n", ""},
        {"null list", R"({"data":{"flows":null}})", {"--json"}, 0, "{\n  \"flows\": [],\n  \"pending\": 0\n}\n", ""},
        {"none pending under --draft", R"({"data":{"flows":[{"id":"1","slug":"a","name":"A"}]}})", {"--draft"}, 0,
         "no flows with pending drafts\n", ""},
        {"rows and the pending footer", kFiveFlows, {}, 0,
         "home\tHome\t1\ncontact\t-\t2\t[draft pending]\nnightly\tNightly\t3\nsignup\tSignup\t4\t[draft pending]\n"
         "about\tAbout\t5\n2 flow(s) with pending drafts \u2014 `zarnik flow list --draft` shows only them\n",
         ""},
        {"only the drafts", kFiveFlows, {"--draft"}, 0,
         "contact\t-\t2\t[draft pending]\nsignup\tSignup\t4\t[draft pending]\n2 flow(s) with pending drafts\n", ""},
        {"drafts as JSON", kFiveFlows, {"--draft", "--json"}, 0,
         "{\n  \"flows\": [\n    {\n      \"id\": \"2\",\n      \"slug\": \"contact\",\n      \"name\": \"\",\n      "
         "\"flow_live\": true,\n      \"flow_has_draft\": true\n    },\n    {\n      \"id\": \"4\",\n      \"slug\": "
         "\"signup\",\n      \"name\": \"Signup\",\n      \"flow_live\": true,\n      \"flow_has_draft\": true\n    "
         "}\n  ],\n  \"pending\": 2\n}\n",
         ""},
        // The marks that reorder a line reach a terminal as escapes, the same text to a reader.
        {"marks that reorder a line, as JSON",
         R"({"data":{"flows":[{"id":"1","slug":"a\u202eb","name":"\u2066x\u2069\u200f\u061c","flow_has_draft":true}]}})",
         {"--draft", "--json"}, 0,
         "{\n  \"flows\": [\n    {\n      \"id\": \"1\",\n      \"slug\": \"a\\u202eb\",\n      \"name\": "
         "\"\\u2066x\\u2069\\u200f\\u061c\",\n      \"flow_live\": false,\n      \"flow_has_draft\": true\n    }\n  ],\n"
         "  \"pending\": 1\n}\n",
         ""},
        {"a name that would set the terminal title",
         R"({"data":{"flows":[{"id":"9","slug":"t","name":"N\u001b]0;x\u0007","flow_has_draft":false}]}})", {}, 0,
         "t\tN\\x1b]0;x\\x07\t9\n", ""},
        {"tabs and line feeds cannot forge a row",
         R"({"data":{"flows":[{"id":"1\r","slug":"a\tb","name":"x\nevil\t-\t0","flow_has_draft":false}]}})", {}, 0,
         "a\\tb\tx\\nevil\\t-\\t0\t1\\r\n", ""},
        {"server error", kBoomPlain, {}, 1, "", "✗ GraphQL error: boom\n"},
        // A reply nested past the reader's limit says so, not that it is no JSON.
        {"a reply nested too deep", R"({"data":{"flows":[{"id":"1","slug":"a","x":)" + std::string(1000, '[') +
                                        std::string(1000, ']') + "}]}}",
         {}, 1, "", "✗ decode response: nested deeper than 1000 levels at offset 1039\n"},
        // A number beyond a double in a member the list does not read fails nothing.
        {"a number beyond a double unread",
         R"({"data":{"flows":[{"id":"1","slug":"a","name":"A","x":1e400,"flow_has_draft":false}],"n":1e400}})", {}, 0,
         "a\tA\t1\n", ""},
        {"wrong kind", R"({"data":{"flows":{"id":"1"}}})", {}, 1, "",
         "✗ decode flows list: flows: cannot decode object as array\n"},
        {"no data", R"({"data":null})", {}, 1, "", "✗ decode flows list: the reply carried no data\n"},
    };
    // A fresh FakePlatform per case keeps one case's recorded requests out of the next.
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("ZarnikFlows", c.reply);
        std::vector<std::string> args = {"flow", "list"};
        // Flags go after the subcommand words, the order a user types them in.
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        auto reqs = api.requests();
        // An assert stops this case before reqs[0] is indexed on an empty list; --draft still
        // sends the same single query, because filtering happens on the client.
        ASSERT_EQ(reqs.size(), 1u) << c.name;
        EXPECT_EQ(documentOf(reqs[0]), kFlowsDoc);
        // The list query declares no variables, so none may be sent.
        EXPECT_TRUE(reqs[0].variables.is_null()) << c.name;
    }
}

// Gives only --url, so the key check must fail before any network call.
TEST(FlowList, MissingKeyStopsBeforeAnyRequest) {
    FakePlatform api;
    auto r = runZarnik({"flow", "list", "--url", api.url()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zarnik flow list: --key is required (or export VELMORA_APIKEY)\n");
    EXPECT_TRUE(api.requests().empty());
}

// ---- flow get-doc ----

std::string docReply(const std::string& flowText, bool hasDraft) {
    // The slug is always "home", matching the argument the get-doc tests pass; the flow text
    // travels as a JSON string, so dump escapes its quotes.
    base::json::Value doc = {{"slug", "home"}, {"flow", flowText}, {"has_draft", hasDraft}};
    base::json::Value reply = {{"data", {{"flowDoc", doc}}}};
    return reply.dump();
}

TEST(FlowGetDoc, RepliesToOutput) {
    // Holds an integer too large for a double, a fraction and HTML-sensitive characters, to show
    // how they survive re-printing.
    const std::string stored =
        R"({"version":2,"nodes":[{"id":"a","type":"t","data":{"n":9223372036854775807,"x":1.5,"s":"<b>&"}}],"edges":[]})";
    const std::string pretty =
        "{\n  \"edges\": [],\n  \"nodes\": [\n    {\n      \"data\": {\n        \"n\": 9223372036854775807,\n        "
        "\"s\": \"\\u003cb\\u003e\\u0026\",\n        \"x\": 1.5\n      },\n      \"id\": \"a\",\n      \"type\": "
        "\"t\"\n    }\n  ],\n  \"version\": 2\n}\n";
    // draft adds --draft to the arguments; status, out and err are the expected results.
    struct Case {
        std::string name;
        std::string reply;
        bool draft;
        int status;
        std::string out;
        std::string err;
    };
    // The notice on standard error depends on the pair (--draft, has_draft): false/false prints
    // none, false/true warns that the live document is shown, true/true names the draft, and
    // true/false says there is none. The same fake document makes standard output identical across
    // these four. An empty document counts as no handle, and text that is not JSON is printed as
    // stored with its control bytes unescaped, unlike list cells.
    const Case cases[] = {
        {"live, sorted and re-indented", docReply(stored, false), false, 0, pretty, ""},
        {"live while a draft waits", docReply(stored, true), false, 0, pretty,
         "! this handle has an unpublished draft \u2014 this is the LIVE document (--draft shows the pending one)\n"},
        {"the draft", docReply(stored, true), true, 0, pretty,
         "! reading the DRAFT document \u2014 `zarnik publish` promotes it, `flow get-doc` (no flag) shows the live "
         "one\n"},
        {"no draft to show", docReply(stored, false), true, 0, pretty,
         "! this handle has NO unpublished draft \u2014 showing the live document\n"},
        {"not JSON kept as stored", docReply("{not json", false), false, 0, "{not json\n", ""},
        // Numbers a double cannot hold keep their digits; one in a member of the reply that
        // is not read fails nothing.
        {"numbers kept as stored",
         R"({"data":{"flowDoc":{"slug":"home","x":1e400,"has_draft":false,)"
         R"("flow":"{\"nodes\":[{\"data\":{\"b\":123456789012345678901234567890,\"a\":1e400}}]}"}}})",
         false, 0,
         "{\n  \"nodes\": [\n    {\n      \"data\": {\n        \"a\": 1e400,\n"
         "        \"b\": 123456789012345678901234567890\n      }\n    }\n  ]\n}\n",
         ""},
        {"stored bytes pass unescaped", docReply("{not json \x1b]0;x\x07 \x7f \u009b", false), false, 0,
         "{not json \x1b]0;x\x07 \x7f \u009b\n", ""},
        {"no handle", R"({"data":{"flowDoc":null}})", false, 1, "",
         "✗ no flow document for slug \"home\" (zarnik flow list shows every flow)\n"},
        {"empty document", docReply("", false), false, 1, "",
         "✗ no flow document for slug \"home\" (zarnik flow list shows every flow)\n"},
        {"server error", kBoomPlain, false, 1, "", "✗ GraphQL error: boom\n"},
        {"wrong kind", R"({"data":{"flowDoc":{"flow":7}}})", false, 1, "",
         "✗ decode flow doc: flowDoc.flow: cannot decode number 7 as string\n"},
    };
    // Each case gets its own platform, and each must produce exactly one request.
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("ZarnikGetDoc", c.reply);
        std::vector<std::string> args = {"flow", "get-doc", "home"};
        if (c.draft) args.push_back("--draft");
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(documentOf(reqs[0]), kGetDocDoc);
        // The draft variable is present even when false.
        expectVariables(reqs[0], c.draft ? R"({"slug":"home","draft":true})" : R"({"slug":"home","draft":false})");
    }
}

// --out writes the re-indented document and reports its size: "{\n  \"version\": 2\n}\n" is 19
// bytes, line feed included.
TEST(FlowGetDoc, WritesTheFileWithItsLineFeed) {
    FakePlatform api;
    api.on("ZarnikGetDoc", docReply(R"({"version":2})", false));
    TempDir dir;
    const std::string path = dir.path() + "/doc.json";
    auto r = runZarnik(withEndpoint(api, {"flow", "get-doc", "home", "--out", path}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "✓ flow doc written to " + path + " (19 bytes)\n");
    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "{\n  \"version\": 2\n}\n");
    // The file's mode must be 0644 less the process umask.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // umask cannot be read without setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
}

// The shorter new content must replace the older, longer file completely, with no leftover tail.
TEST(FlowGetDoc, TruncatesAnExistingFile) {
    FakePlatform api;
    api.on("ZarnikGetDoc", docReply("[]", false));
    TempDir dir;
    // write returns the path of the file it created inside the temporary directory.
    const std::string path = dir.write("doc.json", "an older and longer content");
    auto r = runZarnik(withEndpoint(api, {"flow", "get-doc", "home", "--out", path}));
    EXPECT_EQ(r.status, 0);
    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "[]\n");
}

// "--out -" is standard output: the document alone there, the line that reports it on
// standard error.
TEST(FlowGetDoc, OutDashIsStandardOutput) {
    FakePlatform api;
    api.on("ZarnikGetDoc", docReply("[]", false));
    auto r = runZarnik(withEndpoint(api, {"flow", "get-doc", "home", "--out", "-"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[]\n");
    // Three bytes: "[]" plus its line feed.
    EXPECT_EQ(r.err, "✓ flow doc written to - (3 bytes)\n");
}

// The parent directory does not exist, so opening fails; the error names the path twice, as the
// write and as the open, then gives the system message.
TEST(FlowGetDoc, UnwritableFileFails) {
    FakePlatform api;
    api.on("ZarnikGetDoc", docReply("{}", false));
    TempDir dir;
    const std::string path = dir.path() + "/missing/doc.json";
    auto r = runZarnik(withEndpoint(api, {"flow", "get-doc", "home", "--out", path}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ write " + path + ": open " + path + ": No such file or directory\n");
}

// One platform shared by all cases proves that none of them sends a request.
TEST(FlowGetDoc, UsageAndKeyErrorsSendNothing) {
    FakePlatform api;
    const std::string usage = "usage: zarnik flow get-doc <slug> [--draft] [--out <file>] --url \u2026 --key \u2026\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The first two go through withEndpoint and still get usage, so the count of positional
    // arguments alone decides them; the third omits the key.
    const Case cases[] = {
        {withEndpoint(api, {"flow", "get-doc"}), usage},
        {withEndpoint(api, {"flow", "get-doc", "a", "b"}), usage},
        {{"flow", "get-doc", "a", "--url", api.url()},
         "zarnik flow get-doc: --key is required (or export VELMORA_APIKEY)\n"},
    };
    for (const Case& c : cases) {
        auto r = runZarnik(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(api.requests().empty());
}

// ---- flow delete ----

// The members of a row the check does not look at (all but the path, the bindings and the
// tombstone) are not read: "/new" holds some that no record reader would take.
const std::string kRoutesBindingHome =
    R"({"data":{"live":[{"path":"/","flows":[{"handle":"home"}]},{"path":"/about","flows":[{"handle":"about"}]}],)"
    R"("draft":[{"path":"/","flows":[{"handle":"home"}]},{"path":"/new","flows":[{"handle":"other"},{"handle":"home"}],)"
    R"("methods":5,"cache":{"defaultTtl":1e400},"membersOnly":"x","updatedAt":[]}]}})";

// home resolves to id "1" in kFiveFlows and the delete sends it; home is bound at "/" in both the
// live and draft lists and at "/new" in the draft, so "/" is named once and "/about" is not named.
TEST(FlowDelete, DeletesThenNamesTheRoutesStillBound) {
    FakePlatform api;
    api.on("ZarnikFlows", kFiveFlows);
    api.on("ZarnikDeleteFlow", R"({"data":{"deleteFlow":{"id":"1","deleted":true}}})");
    api.on("RouteList", kRoutesBindingHome);
    auto r = runZarnik(withEndpoint(api, {"flow", "delete", "home"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "✓ flow deleted: home\n"
              "  its actions are gone; submissions age out in 30 days and run history follows the 30-day / 20000-row "
              "retention policy\n"
              "! routes still bind this handle (the route reconcile did not run?): /, /new\n"
              "  detach or delete them (zarnik route save/delete), then publish each path\n");
    auto reqs = api.requests();
    // The route listing comes only after the confirmed delete.
    ASSERT_EQ(operations(api), (std::vector<std::string>{"ZarnikFlows", "ZarnikDeleteFlow", "RouteList"}));
    EXPECT_EQ(documentOf(reqs[1]), kDeleteDoc);
    expectVariables(reqs[1], R"({"id":"1"})");
}

// Covers a route listing that fails and one that binds another handle: both leave the success
// output unchanged and standard error empty.
TEST(FlowDelete, RouteCheckFailureOrNoBindingIsSilent) {
    for (const std::string& routes : {std::string(R"({"errors":[{"message":"no"}]})"),
                                     std::string(R"({"data":{"live":[{"path":"/","flows":[{"handle":"x"}]}],"draft":[]}})")}) {
        FakePlatform api;
        api.on("ZarnikFlows", kFiveFlows);
        api.on("ZarnikDeleteFlow", R"({"data":{"deleteFlow":{"id":"4","deleted":true}}})");
        api.on("RouteList", routes);
        auto r = runZarnik(withEndpoint(api, {"flow", "delete", "signup"}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out,
                  "✓ flow deleted: signup\n  its actions are gone; submissions age out in 30 days and run history "
                  "follows the 30-day / 20000-row retention policy\n");
        auto reqs = api.requests();
        // Only the first two requests are checked, enough to see that signup resolved to id 4.
        ASSERT_GE(reqs.size(), 2u);
        expectVariables(reqs[1], R"({"id":"4"})");
    }
}

TEST(FlowDelete, Failures) {
    // The case's first reply answers ZarnikFlows; ops is the exact sequence expected, and
    // RouteList never appears in it because every case fails before the route check.
    auto failing = [](std::string label, std::string flows, std::string del, std::string err,
                      std::vector<std::string> ops) {
        CommandCase c{.label = std::move(label),
                      .args = {"flow", "delete", "gone"},
                      .operation = "ZarnikFlows",
                      .reply = std::move(flows),
                      .status = 1,
                      .err = std::move(err),
                      .variables = "null",
                      .operations = std::move(ops)};
        // An empty del registers no delete reply, for cases that must stop after the list.
        if (!del.empty()) c.replies = {{"ZarnikDeleteFlow", del}};
        return c;
    };
    // A row without an id counts as an unknown slug; a null result, null data, an absent field and
    // deleted:false each count as a failed delete.
    const CommandCase cases[] = {
        failing("unknown slug", kFiveFlows, "", "✗ no flow with slug \"gone\" (zarnik flow list shows every flow)\n",
                {"ZarnikFlows"}),
        failing("empty id", R"({"data":{"flows":[{"slug":"gone"}]}})", "",
                "✗ no flow with slug \"gone\" (zarnik flow list shows every flow)\n", {"ZarnikFlows"}),
        failing("list fails", kBoomPlain, "", "✗ list flows: GraphQL error: boom\n", {"ZarnikFlows"}),
        failing("delete fails", R"({"data":{"flows":[{"id":"9","slug":"gone"}]}})", kBoomPlain,
                "✗ delete gone: GraphQL error: boom\n", {"ZarnikFlows", "ZarnikDeleteFlow"}),
        // A reply that does not confirm the deletion is no deletion: no success line, and
        // no route check after it.
        failing("delete null", R"({"data":{"flows":[{"id":"9","slug":"gone"}]}})", R"({"data":{"deleteFlow":null}})",
                "✗ delete gone: decode: deleteFlow: the reply carried no result\n", {"ZarnikFlows", "ZarnikDeleteFlow"}),
        failing("delete without data", R"({"data":{"flows":[{"id":"9","slug":"gone"}]}})", R"({"data":null})",
                "✗ delete gone: decode: the reply carried no data\n", {"ZarnikFlows", "ZarnikDeleteFlow"}),
        failing("delete absent", R"({"data":{"flows":[{"id":"9","slug":"gone"}]}})", R"({"data":{}})",
                "✗ delete gone: decode: deleteFlow: the reply carried no result\n", {"ZarnikFlows", "ZarnikDeleteFlow"}),
        failing("delete answered false", R"({"data":{"flows":[{"id":"9","slug":"gone"}]}})",
                R"({"data":{"deleteFlow":{"id":"9","deleted":false}}})",
                "✗ delete gone: flow gone was not deleted (server answered false)\n",
                {"ZarnikFlows", "ZarnikDeleteFlow"}),
    };
    // runCommandCases runs each case and checks its status, output, variables and operation
    // sequence.
    runCommandCases(cases);
}

// Without a slug the command stops at usage, before looking up any flow.
TEST(FlowDelete, UsageSendsNothing) {
    FakePlatform api;
    auto r = runZarnik(withEndpoint(api, {"flow", "delete"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "usage: zarnik flow delete <slug> --url \u2026 --key \u2026\n");
    EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace zarnik::cli::flowstest
