/*
 * Exercises the zarnik "query" command group (list, get, save, save-batch, publish, delete)
 * against a FakePlatform that answers GraphQL operations by operation name. Each test registers
 * canned reply bodies or reply callbacks for the operations it expects. It then builds an argument
 * vector, usually passed through withEndpoint so the command talks to the fake, runs it with
 * runZarnik and compares exit status, stdout and stderr byte for byte. The fake's recorded
 * requests are checked afterwards for which operations were sent, in what order and with which
 * variables. That also proves the cases where nothing may be sent at all. Most tests are
 * table-driven; the list and get tests share the kLive and kDraft fixtures built from the small
 * JSON-string helpers below.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::FakePlatform;
using zarnik::testing::operations;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::runCommandCases;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::withEndpoint;
using Json = zarnik::base::json::Value;

// Builds one library entry as raw JSON text by plain concatenation, so name and query are spliced
// in unescaped and must already be valid JSON string content; the "{ x }\\n" passed in the
// line-feed test becomes the JSON escape for a line feed. extra goes just before the closing brace
// and must start with a comma, e.g. entry("a", "{ a }", R"(,"k":1)") yields {"name":"a","query":"{
// a }","memberOnly":false,"k":1}.
std::string entry(const std::string& name, const std::string& query, const std::string& extra = "") {
    return R"({"name":")" + name + R"(","query":")" + query + R"(","memberOnly":false)" + extra + "}";
}

// Joins already-serialised JSON items into an array, putting a comma before every item but the
// first: an empty vector gives "[]", and {"x","y"} gives "[x,y]".
std::string list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out + "]";
}

// Reply body for the QueryList operation: the live and the draft views arrive together in one data
// object, which is why listing never needs a second request.
std::string views(const std::vector<std::string>& live, const std::vector<std::string>& draft) {
    return R"({"data":{"live":)" + list(live) + R"(,"draft":)" + list(draft) + "}}";
}

// Reply body for QueryLibraryDetail, which returns a single view (live or draft) per request under
// siteQueryLibrary.
std::string library(const std::vector<std::string>& entries) {
    return R"({"data":{"siteQueryLibrary":)" + list(entries) + "}}";
}

// "same" has an identical draft, "posts" a changed one and "old" a tombstone; "plain" has
// no draft; "fresh" exists only as a draft and "ghost" is a tombstone for a name never live.
const std::vector<std::string> kLive = {
    entry("same", "{ a }", R"(,"updatedAt":"2024-01-01T00:00:00Z")"),
    entry("posts", "{ posts }"),
    entry("old", "{ old }"),
    entry("plain", "{ p }"),
};
// The two tombstones differ on purpose: "old" carries an empty query, while "ghost" has no query
// member at all, so decoding has to accept a deleted entry with no query text.
const std::vector<std::string> kDraft = {
    entry("same", "{ a }", R"(,"updatedAt":"2024-06-01T00:00:00Z")"),
    entry("posts", "{ posts { id } }"),
    R"({"name":"old","query":"","deleted":true})",
    entry("fresh", "{ f }"),
    R"({"name":"ghost","deleted":true})",
};

// ---- query list ----

TEST(QueryList, LiveAndDraftViews) {
    // Each case adds flags after "query list" and gives the complete expected stdout.
    struct Case {
        std::vector<std::string> flags;
        std::string out;
    };
    // Default text view: 5 entries, the 4 live ones plus draft-only "fresh", with "ghost" left out
    // because it was never live. 3 are pending (posts changed, old tombstoned, fresh new); "same"
    // is not pending because its draft query is identical even though updatedAt differs. With
    // --draft only draft rows appear, so "plain" is absent and 4 of 5 are pending. Each JSON form
    // reports the updatedAt of the view it lists.
    const Case cases[] = {
        {{},
         "query library: 5 entr(ies), 3 pending draft change(s)\n"
         "  same\n"
         "  posts  [draft pending]\n"
         "  old  [draft pending]\n"
         "  plain\n"
         "  fresh  [draft pending]\n"
         "  drafts are pending — `zarnik query list --draft` shows them, `zarnik site publish` promotes them\n"},
        {{"--draft"},
         "query library (DRAFT): 5 entr(ies), 4 pending change(s)\n"
         "  same  [unchanged]\n"
         "  posts  [changed]\n"
         "  old  [deleted]\n"
         "  fresh  [new]\n"
         "  ghost  [deleted]\n"},
        {{"--json"},
         R"({
  "queries": [
    {
      "name": "same",
      "updatedAt": "2024-01-01T00:00:00Z"
    },
    {
      "name": "posts",
      "hasDraft": true
    },
    {
      "name": "old",
      "hasDraft": true
    },
    {
      "name": "plain"
    },
    {
      "name": "fresh",
      "hasDraft": true,
      "state": "new"
    }
  ],
  "pending": 3
}
)"},
        {{"--json", "--draft"},
         R"({
  "queries": [
    {
      "name": "same",
      "updatedAt": "2024-06-01T00:00:00Z",
      "state": "unchanged"
    },
    {
      "name": "posts",
      "state": "changed"
    },
    {
      "name": "old",
      "deleted": true,
      "state": "deleted"
    },
    {
      "name": "fresh",
      "state": "new"
    },
    {
      "name": "ghost",
      "deleted": true,
      "state": "deleted"
    }
  ],
  "pending": 4
}
)"},
    };
    // A fresh FakePlatform per case keeps recorded requests from accumulating across cases, so the
    // single-request assertion below holds for each flag combination.
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("QueryList", views(kLive, kDraft));
        std::vector<std::string> args = {"query", "list"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = runZarnik(withEndpoint(api, args));
        // The cases have no names, so the flag vector labels any failure.
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
        // Exactly one request for every flag set: --draft and --json change only how the one
        // combined reply is rendered.
        ASSERT_EQ(api.requests().size(), 1u);
        // QueryList is sent without any variables.
        EXPECT_TRUE(api.requests()[0].variables.is_null());
    }
}

// An empty library still succeeds: the text form is the header line alone, without the
// pending-drafts hint, and JSON gives an empty array with pending 0. Failures exit 1 with a single
// ✗ line: the HTTP status with the server's error member, a null data object, or a decode error
// naming the path, such as live[0].name.
TEST(QueryList, EmptyLibraryAndFailures) {
    struct Case {
        std::string name;
        Reply reply;
        std::vector<std::string> flags;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {"empty json", {.body = views({}, {})}, {"--json"}, 0, "{\n  \"queries\": [],\n  \"pending\": 0\n}\n", ""},
        {"empty text", {.body = views({}, {})}, {}, 0, "query library: 0 entr(ies), 0 pending draft change(s)\n", ""},
        {"http", {.status = 500, .body = R"({"error":"down"})"}, {}, 1, "", "✗ HTTP 500: down\n"},
        {"no data", {.body = R"({"data":null})"}, {}, 1, "", "✗ decode: the reply carried no data\n"},
        {"bad row", {.body = R"({"data":{"live":[{"name":5}],"draft":[]}})"}, {}, 1, "",
         "✗ decode: live[0].name: cannot decode number 5 as string\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("QueryList", c.reply);
        std::vector<std::string> args = {"query", "list"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = runZarnik(withEndpoint(api, args));
        // Failure cases must leave stdout empty, so no partial listing is printed before the
        // error.
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// ---- usage errors: none of them sends a request ----

TEST(QueryUsage, RefusedBeforeAnyRequest) {
    // Helper for the common shape: status 2 marks a usage error, distinct from the status 1 used
    // for request and data failures elsewhere, and every field other than args, status and err
    // keeps its default.
    const auto refused = [](std::vector<std::string> args, std::string err) {
        return CommandCase{.args = std::move(args), .status = 2, .err = std::move(err)};
    };
    // Only the bare "query" case and the get-without-key case set .appended explicitly; the others
    // keep its default. The --timeout cases split two ways: 0, -1 and the most negative 64-bit
    // value reach the command's own "> 0" check, while 2^63 overflows the signed 64-bit flag
    // parser and yields the parser's error and flag listing.
    const CommandCase cases[] = {
        // The group word alone, no flag after it.
        {.args = {"query"},
         .status = 2,
         .err = "usage: zarnik query <list|get|save|publish|delete> …\n",
         .appended = Appended::Nothing},
        refused({"query", "list", "extra", "--draft"}, "zarnik query list takes no positional arguments\n"),
        refused({"query", "get"}, "usage: zarnik query get <name> [--draft] [--out <file>] [--json] --url … --key …\n"),
        refused({"query", "get", "-"},
                "✗ zarnik query get: `-` is the stdin marker for PAYLOAD arguments (entity --data -, files push -, save -, "
                "apply -, route save -), not a query name — name the library entry (zarnik query list shows the names)\n"),
        {.args = {"query", "get", "posts"},
         .status = 2,
         .err = "zarnik query get: --key is required (or export VELMORA_APIKEY)\n",
         .appended = Appended::Url},
        refused({"query", "save"},
                "usage: zarnik query save <entry.json|query.graphql|-> [--name n] [--publish] [--timeout N] --url … --key …\n"
                "       entry.json = {\"name\": \"…\", \"query\": \"…\"}; \"-\" reads the payload from stdin\n"),
        refused({"query", "save", "-", "--timeout", "0"}, "zarnik query save: --timeout must be > 0 seconds\n"),
        refused({"query", "save", "-", "--timeout", "-1"}, "zarnik query save: --timeout must be > 0 seconds\n"),
        refused({"query", "save", "-", "--timeout", "-9223372036854775808"}, "zarnik query save: --timeout must be > 0 seconds\n"),
        // Past 64 bits the value is a parse error, not a wrapped number.
        refused({"query", "save", "-", "--timeout", "9223372036854775808"},
                "invalid value \"9223372036854775808\" for flag -timeout: parse error\n"
                "Usage of query save:\n"
                "  -key string\n    \tAPI key (required)\n"
                "  -name string\n    \tentry name (required for a bare .graphql file; a JSON entry file carries its own)\n"
                "  -publish\n    \tpublish the entry right after drafting\n"
                "  -timeout int\n    \tHTTP timeout in seconds (default 60)\n"
                "  -url string\n    \tGraphQL endpoint (required)\n"),
        refused({"query", "save-batch", "x", "--timeout", "9223372036854775808"},
                "invalid value \"9223372036854775808\" for flag -timeout: parse error\n"
                "Usage of query save-batch:\n"
                "  -continue-on-error\n    \tkeep going after a failed entry (default: stop at the first failure)\n"
                "  -json\n    \tmachine-readable output: one JSON document on stdout, no prose\n"
                "  -key string\n    \tAPI key (required)\n"
                "  -publish\n    \tpublish every entry right after drafting it\n"
                "  -timeout int\n    \tHTTP timeout per request in seconds (default 60)\n"
                "  -url string\n    \tGraphQL endpoint (required)\n"),
        refused({"query", "save-batch"},
                "usage: zarnik query save-batch <dir|entry.json|query.graphql>... [--publish] [--continue-on-error] "
                "[--json] --url … --key …\n"),
        refused({"query", "publish"}, "usage: zarnik query publish <name> --url … --key …\n"),
        refused({"query", "publish", "a", "b"}, "usage: zarnik query publish <name> --url … --key …\n"),
        refused({"query", "delete"}, "usage: zarnik query delete <name> [--publish] --url … --key …\n"),
        refused({"query", "show"},
                "zarnik: unknown query subcommand \"show\"\n"
                "valid query subcommands: list | get | save | save-batch | check | publish | delete\n"
                "to read one saved query use: zarnik query get <name>\n\n"),
        refused({"query", "test"},
                "zarnik: unknown query subcommand \"test\"\n"
                "valid query subcommands: list | get | save | save-batch | check | publish | delete\n"
                "to compile-check a query use: zarnik query check <name>\n\n"),
    };
    // Runs every case through the shared harness; as the section heading says, none of these may
    // reach the fake endpoint.
    runCommandCases(cases);
}

// ---- query get ----

TEST(QueryGet, PicksTheCopyAndSaysWhy) {
    // Each case gives the arguments after "query get" and the exact expected output streams.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // Rules traced by the cases: without --draft the live copy is printed, with a ! warning when a
    // differing draft or a tombstone exists. With --draft a tombstone is an error, and a missing
    // draft falls back to live with a warning. A draft-only entry needs --draft, and a tombstone
    // for a name that was never live counts as not found. JSON output adds a source member naming
    // the copy used.
    const Case cases[] = {
        {"live, identical draft", {"same"}, 0, "{ a }\n", ""},
        {"live, newer draft", {"posts"}, 0, "{ posts }\n",
         "! a newer DRAFT version of \"posts\" exists — zarnik query get posts --draft\n"},
        {"draft of a changed entry", {"posts", "--draft"}, 0, "{ posts { id } }\n", ""},
        {"live with a tombstone", {"old"}, 0, "{ old }\n",
         "! query \"old\" has a pending draft DELETION — this is the live text; publish to remove it\n"},
        {"tombstone with --draft", {"old", "--draft"}, 1, "",
         "✗ query \"old\" is deleted in the draft (the live entry keeps serving until publish)\n"},
        {"only live, --draft", {"--draft", "plain"}, 0, "{ p }\n", "! no draft version of \"plain\" — showing the live one\n"},
        {"draft only", {"fresh"}, 1, "",
         "✗ query \"fresh\" is not published — it exists only in the draft; re-run with --draft\n"},
        {"draft only, --draft", {"fresh", "--draft"}, 0, "{ f }\n", ""},
        {"tombstone of a name never live", {"ghost"}, 1, "",
         "✗ query \"ghost\" not found in the library (zarnik query list shows the names)\n"},
        {"unknown, --draft", {"nope", "--draft"}, 1, "",
         "✗ query \"nope\" not found in the library (zarnik query list shows the names)\n"},
        {"json", {"posts", "--json", "--draft"}, 0,
         "{\n  \"name\": \"posts\",\n  \"query\": \"{ posts { id } }\",\n  \"memberOnly\": false,\n  \"source\": \"draft\"\n}\n",
         ""},
        {"json with updatedAt", {"same", "--json"}, 0,
         "{\n  \"name\": \"same\",\n  \"query\": \"{ a }\",\n  \"memberOnly\": false,\n"
         "  \"updatedAt\": \"2024-01-01T00:00:00Z\",\n  \"source\": \"live\"\n}\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        // The callback answers with the draft or the live library according to the request's
        // boolean draft variable; get<bool> assumes that variable is always present.
        api.on("QueryLibraryDetail", [](const RecordedRequest& req) {
            return Reply{.body = req.variables["draft"].get<bool>() ? library(kDraft) : library(kLive)};
        });
        std::vector<std::string> args = {"query", "get"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        // Every case, including the failing ones, makes exactly two requests: live first (draft
        // false), then draft (draft true). The decision about which copy to print is made only
        // after both are fetched.
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[0].variables, zarnik::testing::parseJson(R"({"draft":false})"));
        EXPECT_EQ(reqs[1].variables, zarnik::testing::parseJson(R"({"draft":true})"));
    }
}

// The two library fetches are not equally essential: a failed draft fetch becomes a warning and
// the live copy is used, while a failed live fetch is fatal.
TEST(QueryGet, DraftLibraryFailureFallsBackToLive) {
    FakePlatform api;
    api.on("QueryLibraryDetail", [](const RecordedRequest& req) {
        // The draft request gets 503 while the live one succeeds; the first warning reports the
        // HTTP failure, and the second comes from the normal no-draft fallback, since no draft
        // copy was obtained.
        if (req.variables["draft"].get<bool>()) return Reply{.status = 503, .body = "busy"};
        return Reply{.body = library({entry("q", "{ x }")})};
    });
    auto r = runZarnik(withEndpoint(api, {"query", "get", "q", "--draft"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{ x }\n");
    EXPECT_EQ(r.err,
              "! draft library unavailable (HTTP 503: busy) — reading the live library\n"
              "! no draft version of \"q\" — showing the live one\n");

    FakePlatform down;
    down.on("QueryLibraryDetail", Reply{.status = 500, .body = R"({"error":"down"})"});
    auto r2 = runZarnik(withEndpoint(down, {"query", "get", "q"}));
    EXPECT_EQ(r2.status, 1);
    EXPECT_EQ(r2.err, "✗ HTTP 500: down\n");
    // The live fetch fails first and the command stops there, so the draft copy is never
    // requested.
    EXPECT_EQ(down.requests().size(), 1u);
}

// Printed text ends in exactly one line feed: a stored trailing line feed is not doubled, and an
// empty stored query prints as a lone line feed.
TEST(QueryGet, TextEndsWithOneLineFeed) {
    FakePlatform api;
    api.on("QueryLibraryDetail", library({entry("nl", "{ x }\\n"), entry("empty", "")}));
    EXPECT_EQ(runZarnik(withEndpoint(api, {"query", "get", "nl"})).out, "{ x }\n");
    EXPECT_EQ(runZarnik(withEndpoint(api, {"query", "get", "empty"})).out, "\n");
}

// The file is pre-filled with longer content to prove --out truncates rather than overwrites in
// place. The file gets the stored text exactly, without the line feed added on stdout. The
// confirmation reports 9 bytes, the length of "{ posts }", and which copy was written.
TEST(QueryGet, OutWritesTheFile) {
    TempDir dir;
    FakePlatform api;
    api.on("QueryLibraryDetail", library({entry("posts", "{ posts }")}));
    const std::string file = dir.path() + "/posts.graphql";
    {
        std::ofstream old(file);
        old << "a much longer previous content";
    }
    auto r = runZarnik(withEndpoint(api, {"query", "get", "posts", "--out", file}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ query posts → " + file + " (9 bytes, live)\n");
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "{ posts }");

    // With --json the confirmation becomes a JSON document on stdout whose source member names the
    // copy.
    auto j = runZarnik(withEndpoint(api, {"query", "get", "posts", "--out", file, "--json"}));
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(zarnik::testing::parseJson(j.out)["source"], "live");

    // The parent directory is not created: the write fails with status 1, nothing on stdout, and
    // an error quoting the OS message for the open.
    const std::string bad = dir.path() + "/missing/x.graphql";
    auto w = runZarnik(withEndpoint(api, {"query", "get", "posts", "--out", bad}));
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.out, "");
    EXPECT_EQ(w.err, "✗ write " + bad + ": open " + bad + ": No such file or directory\n");
}

// "-" is standard output: the text as stored there, and the line or the document that
// reports it on standard error.
TEST(QueryGet, OutDashIsStandardOutput) {
    // With "-" the stored text goes to stdout unchanged (no added line feed, same as the file
    // case) and the confirmation moves to stderr, as text or, with --json, as a JSON document.
    FakePlatform api;
    api.on("QueryLibraryDetail", library({entry("posts", "{ posts }")}));
    auto r = runZarnik(withEndpoint(api, {"query", "get", "posts", "--out", "-"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{ posts }");
    EXPECT_EQ(r.err, "✓ query posts → - (9 bytes, live)\n");
    auto j = runZarnik(withEndpoint(api, {"query", "get", "posts", "--out", "-", "--json"}));
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(j.out, "{ posts }");
    EXPECT_EQ(zarnik::testing::parseJson(j.err)["source"], "live");
}

// ---- query save ----

TEST(QuerySave, PayloadsAndWhatIsSent) {
    // bare has leading spaces and a trailing line feed, and the sent query shows both trimmed.
    // entryFile tests decoding: the upper-case NAME key is still read as the name and trimmed to
    // "hero", the blank query is replaced by body (trimmed), memberOnly true is kept and x is
    // dropped.
    TempDir dir;
    const std::string bare = dir.write("hero.graphql", "  query Hero { hero }\n");
    const std::string entryFile =
        dir.write("e.json", R"({"NAME":"  hero  ","query":"   ","body":" { body } ","memberOnly":true,"x":1})");
    // Leading whitespace does not hide that the payload is an array, which save refuses and points
    // to save-batch.
    const std::string arrayFile = dir.write("a.json", " \n [{\"name\":\"a\",\"query\":\"{a}\"}]");
    const std::string noQuery = dir.write("nq.json", R"({"name":"x"})");
    // x overflows a double and y exceeds 64 bits; neither member is read, so decoding must not
    // fail on them.
    const std::string hugeMember =
        dir.write("huge.json", R"({"name":"big","query":"{ b }","x":1e400,"y":[123456789012345678901234567890]})");
    const std::string shorthand = dir.write("hero.gql", "{ hero { name } }\n");
    // The unbalanced brace makes this neither valid JSON nor a valid shorthand document, so it is
    // reported as an entry JSON error.
    const std::string brokenShorthand = dir.write("broken.gql", "{ hero { name }");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string stdinText;
        int status;
        std::string out, err;
        // Operation names expected at the fake, in send order; empty when the command must fail
        // before sending.
        std::vector<std::string> ops;
        std::string entry;  // the entry sent, as JSON
    };
    // --publish may come before the positional payload. Payload errors (missing --name, array,
    // missing query, empty stdin, broken JSON) exit 2 and send nothing, while a missing file exits
    // 1. Sent entries always carry name, query and memberOnly, with memberOnly false unless the
    // entry sets it.
    const Case cases[] = {
        {"bare file with --name", {bare, "--name", "h"}, "", 0,
         "✓ drafted query h\ndrafted only — publish with: zarnik query publish <name>\n", "", {"SaveSiteQuery"},
         R"({"name":"h","query":"query Hero { hero }","memberOnly":false})"},
        {"bare file without --name", {bare}, "", 2, "", "✗ bare query text needs --name\n", {}, ""},
        {"entry file, body stands in for a blank query", {"--publish", entryFile}, "", 0,
         "✓ drafted query hero\n✓ published\n", "", {"SaveSiteQuery", "PublishSiteQuery"},
         R"({"name":"hero","query":"{ body }","memberOnly":true})"},
        {"stdin entry takes --name when it has none", {"-", "--name", "n"}, R"({"query":"{ q }"})", 0,
         "✓ drafted query n\ndrafted only — publish with: zarnik query publish <name>\n", "", {"SaveSiteQuery"},
         R"({"name":"n","query":"{ q }","memberOnly":false})"},
        // A member the entry does not read may hold any number.
        {"entry file with a number beyond a double in an ignored member", {hugeMember}, "", 0,
         "✓ drafted query big\ndrafted only — publish with: zarnik query publish <name>\n", "", {"SaveSiteQuery"},
         R"({"name":"big","query":"{ b }","memberOnly":false})"},
        {"array", {arrayFile}, "", 2, "", "✗ an array of entries belongs to `zarnik query save-batch <file.json>`\n",
         {}, ""},
        {"entry without query", {noQuery}, "", 2, "",
         "✗ entry needs both name and query (bare .graphql file: pass --name)\n", {}, ""},
        {"empty stdin", {"-"}, "  \n", 2, "", "✗ the payload is empty\n", {}, ""},
        {"broken json", {"-"}, "{\"name\":", 2, "", "", {}, ""},
        // A document in shorthand form starts with "{" as an entry does: it is no JSON object
        // but a valid document, so it is a bare query file.
        {"shorthand document with --name", {shorthand, "--name", "h"}, "", 0,
         "✓ drafted query h\ndrafted only — publish with: zarnik query publish <name>\n", "", {"SaveSiteQuery"},
         R"({"name":"h","query":"{ hero { name } }","memberOnly":false})"},
        {"shorthand document without --name", {shorthand}, "", 2, "", "✗ bare query text needs --name\n", {}, ""},
        {"shorthand document from stdin", {"-", "--name", "s"}, "{ a }", 0,
         "✓ drafted query s\ndrafted only — publish with: zarnik query publish <name>\n", "", {"SaveSiteQuery"},
         R"({"name":"s","query":"{ a }","memberOnly":false})"},
        {"broken json", {brokenShorthand, "--name", "h"}, "", 2, "", "", {}, ""},
        // The time-out must be above 0: 1 is the least accepted, and the widest value is too.
        {"--timeout 1", {"-", "--name", "t", "--timeout", "1"}, "{ t }", 0,
         "✓ drafted query t\ndrafted only — publish with: zarnik query publish <name>\n", "", {"SaveSiteQuery"},
         R"({"name":"t","query":"{ t }","memberOnly":false})"},
        {"--timeout 2^63-1", {"-", "--name", "t", "--timeout", "9223372036854775807"}, "{ t }", 0,
         "✓ drafted query t\ndrafted only — publish with: zarnik query publish <name>\n", "", {"SaveSiteQuery"},
         R"({"name":"t","query":"{ t }","memberOnly":false})"},
        {"missing file", {dir.path() + "/none.json"}, "", 1, "",
         "✗ open " + dir.path() + "/none.json: No such file or directory\n", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("SaveSiteQuery", R"({"data":{"saveSiteQuery":{"status":"ok"}}})");
        api.on("PublishSiteQuery", R"({"data":{"publishSiteQuery":{"status":"ok"}}})");
        std::vector<std::string> args = {"query", "save"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // stdinText feeds the payload for cases that pass "-"; it is empty for file-based cases.
        auto r = runZarnik(withEndpoint(api, args), RunOptions{.stdinText = c.stdinText});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        // Both "broken json" cases check only the prefix, since the rest of the message comes from
        // the JSON parser.
        if (c.name == "broken json") {
            EXPECT_TRUE(r.err.starts_with("✗ entry json: ")) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(operations(api), c.ops);
        // Cases that send nothing have an empty expected entry, so the request checks are skipped.
        if (c.entry.empty()) continue;
        auto reqs = api.requests();
        ASSERT_GE(reqs.size(), 1u);
        // First the variables are compared ignoring member order. The next check then compares the
        // raw body exactly: query first, then variables with draft before entry, and the entry
        // text equal to the expected record.
        EXPECT_EQ(zarnik::testing::parseUnorderedJson(reqs[0].variables.dump()),
                  zarnik::testing::parseUnorderedJson(R"({"entry":)" + c.entry + R"(,"draft":true})"));
        // The entry record keeps its members in the order name, query, memberOnly.
        EXPECT_EQ(reqs[0].body, R"({"query":)" + reqs[0].json["query"].dump() +
                                    R"(,"variables":{"draft":true,"entry":)" + c.entry + "}}");
        // A second request exists only in the --publish case, and it publishes by name alone.
        if (reqs.size() > 1) {
            EXPECT_EQ(reqs[1].variables, zarnik::testing::parseJson(R"({"name":"hero"})"));
        }
    }
}

// A failed publish after a successful draft exits 1 with nothing on stdout, not even the "drafted"
// line; the error says the entry is staged as a draft. A rejected save stops the command before
// any publish request.
TEST(QuerySave, FailuresAfterTheDraft) {
    FakePlatform api;
    api.on("SaveSiteQuery", R"({"data":{"saveSiteQuery":{"status":"ok"}}})");
    api.on("PublishSiteQuery", R"({"errors":[{"message":"nope"}]})");
    auto r = runZarnik(withEndpoint(api, {"query", "save", "-", "--name", "q", "--publish"}),
                       RunOptions{.stdinText = "query Q { q }"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ staged as a draft, publish failed: GraphQL error: nope\n");

    FakePlatform refused;
    refused.on("SaveSiteQuery", R"({"errors":[{"message":"bad query"}]})");
    auto s = runZarnik(withEndpoint(refused, {"query", "save", "-", "--name", "q", "--publish"}),
                       RunOptions{.stdinText = "query Q { q }"});
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err, "✗ GraphQL error: bad query\n");
    EXPECT_EQ(operations(refused), std::vector<std::string>{"SaveSiteQuery"});
}

// ---- query save-batch ----

Reply saveReplyFailingFor(const std::string& name, const RecordedRequest& req) {
    // Fails only the save whose entry name equals name, with a GraphQL error, and reports ok for
    // every other entry.
    if (req.variables["entry"]["name"] == name) return Reply{.body = R"({"errors":[{"message":"rejected"}]})"};
    return Reply{.body = R"({"data":{"saveSiteQuery":{"status":"ok"}}})"};
}

// Entry names of SaveSiteQuery requests in send order; publish requests are skipped, so the result
// is comparable with or without --publish.
std::vector<std::string> sentNames(const FakePlatform& api) {
    std::vector<std::string> names;
    for (const RecordedRequest& r : api.requests())
        if (r.operationName == "SaveSiteQuery") names.push_back(r.variables["entry"]["name"].get<std::string>());
    return names;
}

// Only direct children of the folder with a .json or .graphql/.gql extension are read, the
// upper-case .GQL included. The hidden .c.json, the nested d/e.json and notes.txt are skipped.
// Folder entries go in file-name order (a.json before b.GQL), then the file named on the command
// line. A bare query file takes its name from the file stem, so b.GQL saves as "b".
TEST(QuerySaveBatch, DirectoryReadsEntryFilesOnly) {
    TempDir dir;
    dir.write("q/b.GQL", "query B { b }");
    dir.write("q/a.json", R"({"name":"alpha","query":"{ a }"})");
    dir.write("q/.c.json", R"({"name":"hidden","query":"{ c }"})");
    dir.write("q/d/e.json", R"({"name":"nested","query":"{ e }"})");
    dir.write("q/notes.txt", "not an entry");
    const std::string bare = dir.write("hero.graphql", "query Hero { hero }");
    FakePlatform api;
    api.on("SaveSiteQuery", R"({"data":{"saveSiteQuery":{"status":"ok"}}})");
    auto r = runZarnik(withEndpoint(api, {"query", "save-batch", dir.path() + "/q", bare}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "✓ drafted query alpha\n✓ drafted query b\n✓ drafted query hero\n3/3 entr(ies) saved\n");
    EXPECT_EQ(sentNames(api), (std::vector<std::string>{"alpha", "b", "hero"}));
    ASSERT_EQ(api.requests().size(), 3u);
    EXPECT_EQ(api.requests()[2].variables["entry"]["query"], "query Hero { hero }");
    // Each entry record keeps its members in the order name, query, memberOnly.
    const std::string entries[] = {R"({"name":"alpha","query":"{ a }","memberOnly":false})",
                                   R"({"name":"b","query":"query B { b }","memberOnly":false})",
                                   R"({"name":"hero","query":"query Hero { hero }","memberOnly":false})"};
    // Checks only the tail of each body, where the entry record's member order is fixed.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(api.requests()[i].body.ends_with(R"(,"variables":{"draft":true,"entry":)" + entries[i] + "}}"))
            << api.requests()[i].body;
}

// An entry of the folder that is a pipe (or a link to one) is refused before anything is
// sent, never opened: opening a pipe with no writer would wait forever. A pipe named on the
// command line is read.
TEST(QuerySaveBatch, APipeInTheFolderIsRefusedUnread) {
    // One variant renames the fifo into the folder as x.json; the other makes y.graphql a symlink
    // to a fifo outside it. Both must fail with "not a regular file", and zero requests shows the
    // check runs while collecting, before even a.json is sent.
    for (const std::string name : {"x.json", "y.graphql"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        dir.write("q/a.json", R"({"name":"alpha","query":"{ a }"})");
        const std::string fifo = dir.path() + "/q/" + name;
        // The fifo is created outside q first, then moved or linked in; mode 0600 and a zero
        // return mean it was created.
        ASSERT_EQ(::mkfifo((dir.path() + "/pipe").c_str(), 0600), 0);
        if (name == "x.json") std::filesystem::rename(dir.path() + "/pipe", fifo);
        else std::filesystem::create_symlink(dir.path() + "/pipe", fifo);
        FakePlatform api;
        api.on("SaveSiteQuery", R"({"data":{"saveSiteQuery":{"status":"ok"}}})");
        auto r = runZarnik(withEndpoint(api, {"query", "save-batch", dir.path() + "/q"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "✗ open " + fifo + ": not a regular file\n");
        EXPECT_EQ(api.requests().size(), 0u);
    }
}

// Duplicate names are not collapsed: all three entries are saved and published in file order, each
// save followed by its publish. Only one warning is printed for "x", and request 4 (the third
// save) carries the later "{ 3 }".
TEST(QuerySaveBatch, DuplicatesAreSentInOrderWithOneWarning) {
    TempDir dir;
    const std::string f = dir.write("all.json", R"([{"name":"x","query":"{ 1 }"},{"name":"y","query":"{ 2 }"},)"
                                                R"({"name":"x","query":"{ 3 }"}])");
    FakePlatform api;
    api.on("SaveSiteQuery", R"({"data":{"saveSiteQuery":{"status":"ok"}}})");
    api.on("PublishSiteQuery", R"({"data":{"publishSiteQuery":{"status":"ok"}}})");
    auto r = runZarnik(withEndpoint(api, {"query", "save-batch", "--publish", f}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "! duplicate entry name \"x\" in the batch — the later definition wins\n");
    EXPECT_EQ(r.out,
              "✓ published query x\n✓ published query y\n✓ published query x\n3/3 entr(ies) saved and published\n");
    EXPECT_EQ(operations(api), (std::vector<std::string>{"SaveSiteQuery", "PublishSiteQuery", "SaveSiteQuery",
                                                         "PublishSiteQuery", "SaveSiteQuery", "PublishSiteQuery"}));
    ASSERT_EQ(api.requests().size(), 6u);
    EXPECT_EQ(api.requests()[4].variables["entry"]["query"], "{ 3 }");
}

// b of five entries is rejected. By default the batch stops after b, so c, d and e are never sent
// and the summary reads 1/5. --continue-on-error sends all five and reports 4/5. --json also stops
// at b; its stdout document lists per-entry status, and stderr keeps the failure line but drops
// the count line.
TEST(QuerySaveBatch, StopsOrContinuesAfterAFailure) {
    TempDir dir;
    const std::string f = dir.write("five.json", R"([{"name":"a","query":"{a}"},{"name":"b","query":"{b}"},)"
                                                 R"({"name":"c","query":"{c}"},{"name":"d","query":"{d}"},)"
                                                 R"({"name":"e","query":"{e}"}])");
    struct Case {
        std::vector<std::string> flags;
        int status;
        std::string out, err;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {{}, 1, "✓ drafted query a\n1/5 entr(ies) saved\n", "✗ b: GraphQL error: rejected\n1 entr(ies) failed\n",
         {"a", "b"}},
        {{"--continue-on-error"}, 1,
         "✓ drafted query a\n✓ drafted query c\n✓ drafted query d\n✓ drafted query e\n4/5 entr(ies) saved\n",
         "✗ b: GraphQL error: rejected\n1 entr(ies) failed\n", {"a", "b", "c", "d", "e"}},
        {{"--json"}, 1,
         R"({
  "queries": [
    {
      "name": "a",
      "status": "draft"
    },
    {
      "name": "b",
      "status": "failed",
      "error": "GraphQL error: rejected"
    }
  ],
  "saved": 1,
  "failed": 1
}
)",
         "✗ b: GraphQL error: rejected\n", {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        FakePlatform api;
        api.on("SaveSiteQuery", [](const RecordedRequest& req) { return saveReplyFailingFor("b", req); });
        std::vector<std::string> args = {"query", "save-batch", f};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(sentNames(api), c.sent);
    }
}

// Every entry of a batch is validated before any is sent, so a bad later entry blocks earlier good
// ones. Entry indexes are zero-based ("entry #1" is the second), a null entry counts as nameless
// and a non-object gives a decode error. Bare text on stdin has no file stem to name it, and a
// nonexistent path fails at stat. These exit 1, not the usage status 2.
TEST(QuerySaveBatch, CollectionFailuresSendNothing) {
    TempDir dir;
    dir.write("empty/readme.txt", "x");
    dir.write("bad/a.json", R"([{"name":"a","query":"{a}"},{"query":"{b}"}])");
    dir.write("noquery.json", R"([{"name":"a","query":"  "}])");
    dir.write("emptyarr.json", "[]");
    // Same shape as the usage helper, but with status 1 and a stdin payload, since these cases
    // reach the collection step.
    const auto refused = [](std::string arg, std::string stdinText, std::string err) {
        return CommandCase{.args = {"query", "save-batch", std::move(arg)},
                           .status = 1,
                           .err = std::move(err),
                           .options = RunOptions{.stdinText = std::move(stdinText)}};
    };
    const CommandCase cases[] = {
        refused(dir.path() + "/empty", "", "✗ " + dir.path() + "/empty holds no *.json / *.graphql entries\n"),
        refused(dir.path() + "/bad", "", "✗ " + dir.path() + "/bad/a.json: entry #1 has no name\n"),
        refused(dir.path() + "/noquery.json", "", "✗ " + dir.path() + "/noquery.json: entry \"a\" has no query text\n"),
        refused(dir.path() + "/emptyarr.json", "", "✗ " + dir.path() + "/emptyarr.json: the entry array is empty\n"),
        refused("-", R"([{"name":"a","query":"{a}"},null])", "✗ stdin: entry #1 has no name\n"),
        refused("-", R"([{"name":"a","query":"{a}"},"x"])", "✗ stdin: entry array: [1]: cannot decode string as object\n"),
        refused("-", "query Bare { bare }", "✗ stdin: bare query text needs --name\n"),
        refused(dir.path() + "/nothing", "", "✗ stat " + dir.path() + "/nothing: No such file or directory\n"),
    };
    runCommandCases(cases);
}

// ---- query publish, query delete ----

TEST(QueryPublishDelete, RepliesAndHints) {
    const std::string deleted = R"({"data":{"deleteSiteQuery":{"status":"ok"}}})";
    const std::string published = R"({"data":{"publishSiteQuery":{"status":"ok"}}})";
    // An error carrying extensions.code SITE_QUERY_IN_USE gets the code appended to the message
    // and the routes hint on the next line.
    const std::string inUse = R"({"errors":[{"message":"in use","extensions":{"code":"SITE_QUERY_IN_USE"}}]})";
    const std::string hint =
        "  (live routes still reference this query — detach them first: zarnik route save, then publish each path)\n";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string deleteReply, publishReply;
        int status;
        std::string out, err;
        std::vector<std::string> ops;
    };
    // delete only drafts a tombstone and explains that the live entry keeps serving until it is
    // published. With --publish the tombstone is published too; a publish failure after the
    // tombstone keeps the drafted line on stdout and prefixes the error with "publish:". A refused
    // delete never sends the publish, even though a reply is registered.
    const Case cases[] = {
        {"publish", {"publish", "posts"}, "", published, 0, "✓ published query posts\n", "", {"PublishSiteQuery"}},
        {"publish in use", {"publish", "posts"}, "", inUse, 1, "",
         "✗ GraphQL error: in use — code: SITE_QUERY_IN_USE\n" + hint, {"PublishSiteQuery"}},
        {"publish other failure", {"publish", "posts"}, "", R"({"errors":[{"message":"no"}]})", 1, "",
         "✗ GraphQL error: no\n", {"PublishSiteQuery"}},
        {"delete", {"delete", "posts"}, deleted, "", 0,
         "✓ drafted deletion (tombstone) of query posts\n"
         "drafted only — publish with: zarnik query publish <name>\n"
         "  until then the live entry still serves; without the tombstone published, a full site publish would "
         "resurrect the entry\n",
         "", {"DeleteSiteQuery"}},
        {"delete --publish", {"delete", "--publish", "posts"}, deleted, published, 0,
         "✓ drafted deletion (tombstone) of query posts\n✓ deletion live\n", "",
         {"DeleteSiteQuery", "PublishSiteQuery"}},
        {"delete --publish in use", {"delete", "posts", "--publish"}, deleted, inUse, 1,
         "✓ drafted deletion (tombstone) of query posts\n",
         "✗ publish: GraphQL error: in use — code: SITE_QUERY_IN_USE\n" + hint,
         {"DeleteSiteQuery", "PublishSiteQuery"}},
        {"delete refused", {"delete", "posts", "--publish"}, R"({"errors":[{"message":"no"}]})", published, 1, "",
         "✗ GraphQL error: no\n", {"DeleteSiteQuery"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        // An empty reply string in a case means no handler is registered for that operation.
        if (!c.deleteReply.empty()) api.on("DeleteSiteQuery", c.deleteReply);
        if (!c.publishReply.empty()) api.on("PublishSiteQuery", c.publishReply);
        std::vector<std::string> args = {"query"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(operations(api), c.ops);
        // Every request, delete or publish, carries only the entry name as its variables.
        for (const RecordedRequest& req : api.requests()) EXPECT_EQ(req.variables, zarnik::testing::parseJson(R"({"name":"posts"})"));
    }
}

// A name is one field of a listing row; a line feed in it cannot add a row.
TEST(QueryList, NamesCannotForgeRows) {
    FakePlatform api;
    api.on("QueryList",
           R"({"data":{"live":[{"name":"a\n  b","query":"{a}"}],"draft":[]}})");
    auto r = runZarnik({"query", "list", "--url", api.url(), "--key", "vmr_k"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Looks for the row indent, the name with its escaped line feed, and the end of that same
    // line.
    EXPECT_NE(r.out.find("  a\\n  b\n"), std::string::npos) << r.out;
}

// The saved text is the command's output, byte for byte.
TEST(QueryGet, StoredTextIsPrintedByteForByte) {
    FakePlatform api;
    // The text holds bytes beyond plain printable characters and ends with a line feed, so the
    // output must equal it exactly, with no extra line feed and no byte altered.
    const std::string text = "query Q { a } # \x1b]0;t\x07\xc2\x9b\n";
    // Json(text).dump() escapes the text as a proper JSON string, unlike entry(), which would
    // splice it raw.
    const std::string lib = R"({"data":{"siteQueryLibrary":[{"name":"q","query":)" + Json(text).dump() + "}]}}";
    api.on("QueryLibraryDetail", lib);
    // Runs through runBinary rather than runZarnik, with the endpoint and key given explicitly.
    auto r = zarnik::testing::runBinary({"query", "get", "q", "--url", api.url(), "--key", "vmr_k"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text);
}

}  // namespace
}  // namespace zarnik::cli::site
