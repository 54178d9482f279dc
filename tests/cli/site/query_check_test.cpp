/*
 * Tests the `query check` command end to end: each case runs the command through runZarnik against
 * a FakePlatform whose handlers answer by operation name, then compares exit status, stdout,
 * stderr and the requests the fake recorded. check() puts the subcommand in front and passes the
 * list through withEndpoint, serveLibraries answers the library reads, and kCheckOk is the usual
 * execution reply. The cases cover argument errors, finding the query in a file or the library,
 * variables from --empty-vars or --vars, and how the reply is summarised as text or JSON. The
 * table-driven loops build a fresh FakePlatform per case so recorded requests never carry over.
 */
#include <gtest/gtest.h>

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
using zarnik::testing::runCommandCases;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::withEndpoint;
using PlainJson = zarnik::base::json::Value;  // keys sorted by parseUnorderedJson

// Prepends the subcommand so cases list only their own arguments, then hands the list and the fake
// to withEndpoint; the usage test builds its lists without this step.
std::vector<std::string> check(const FakePlatform& api, std::vector<std::string> args) {
    args.insert(args.begin(), {"query", "check"});
    return withEndpoint(api, std::move(args));
}

// Re-parses the sent variables with parseUnorderedJson so that comparing against an expected
// object parsed the same way ignores member order.
PlainJson sent(const RecordedRequest& r) { return zarnik::testing::parseUnorderedJson(r.variables.dump()); }

// A live library with "live" (no draft), a draft library with "fresh" (draft only) and a
// tombstone for "gone", which is live. The check reads an entry's name, text and tombstone
// only: "live" and "fresh" carry other members that no record reader would take.
void serveLibraries(FakePlatform& api) {
    // The request's "draft" variable picks which library is served; a name lookup in these tests
    // records two reads of this operation before any execution, so a run sees both answers.
    api.on("QueryLibraryDetail", [](const RecordedRequest& req) {
        if (req.variables["draft"].get<bool>())
            return Reply{.body = R"({"data":{"siteQueryLibrary":[{"name":"fresh","query":"query Fresh { f }",)"
                                 R"("memberOnly":1e400,"updatedAt":5},{"name":"gone","query":"","deleted":true}]}})"};
        return Reply{.body = R"({"data":{"siteQueryLibrary":[{"name":"live","query":"query Live { l }","memberOnly":"no",)"
                             R"("updatedAt":[]},)"
                             R"({"name":"gone","query":"query Gone { g }"}]}})"};
    });
}

// The summaries derive from this reply: roots count the non-null members of data (only "a" here),
// and bytes is the length of the data value as written, {"a":{"x":1},"b":null}, which is 22
// characters.
const std::string kCheckOk = R"({"data":{"a":{"x":1},"b":null}})";

TEST(QueryCheck, UsageErrorsSendNothing) {
    const std::string usage =
        "usage: zarnik query check <name|file.graphql|entry.json> [--vars <json|@file>] [--empty-vars] [--draft] "
        "[--json] --url … --key …\n";
    // Shadows the file's check() so these lists get no endpoint from withEndpoint; the --key case
    // sets Appended::Url and its expected error names only the key.
    const auto check = [](std::vector<std::string> more) {
        std::vector<std::string> args = {"query", "check"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // The last timeout value is 2^63, one more than the largest signed 64-bit integer.
    const CommandCase cases[] = {
        {.args = check({}), .status = 2, .err = usage},
        {.args = check({"a", "b"}), .status = 2, .err = usage},
        {.args = check({"live"}),
         .status = 2,
         .err = "zarnik query check: --key is required (or export VELMORA_APIKEY)\n",
         .appended = Appended::Url},
        {.args = check({"live", "--empty-vars", "--vars", "{}"}),
         .status = 2,
         .err = "zarnik query check: --vars and --empty-vars both set the variables — pick one\n"},
        // The flag parser's own message, its listing of the flags after it.
        {.args = check({"live", "--timeout", "x"}),
         .status = 2,
         .errStart = "invalid value \"x\" for flag -timeout: parse error\nUsage of query check:\n"},
        // Past 64 bits: no wrap-around.
        {.args = check({"live", "--timeout", "9223372036854775808"}),
         .status = 2,
         .errStart = "invalid value \"9223372036854775808\" for flag -timeout: parse error\nUsage of query check:\n"},
    };
    runCommandCases(cases);
}

// The query is found four ways: an array file yields its first entry under that entry's name, a
// bare file takes its file name without extension (the dot in sub.dir does not count), a
// whitespace-only file is empty, anything else is a library name. A lookup records two
// QueryLibraryDetail reads, then an execution under the document's operation name, e.g. "Live" for
// entry "live". Without --draft a tombstone is ignored and the live text runs; with --draft a
// draft-only entry runs and a tombstoned one fails.
TEST(QueryCheck, LoadsFromFilesAndTheLibrary) {
    TempDir dir;
    const std::string pair = dir.write("pair.json", R"([{"name":"first","query":"query One { one }"},)"
                                                    R"({"name":"second","query":"query Two { two }"}])");
    const std::string bare = dir.write("sub.dir/hero.graphql", "query Hero { hero }");
    const std::string empty = dir.write("empty.gql", "  ");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::string out, err;
        std::vector<std::string> ops;
        std::string query;  // the document executed
    };
    const Case cases[] = {
        {"array file checks its first entry", {pair}, 0, "OK first: 1 root(s), 22 bytes\n", "", {"One"},
         "query One { one }"},
        {"bare file under its file name", {bare}, 0, "OK hero: 1 root(s), 22 bytes\n", "", {"Hero"},
         "query Hero { hero }"},
        {"empty file", {empty}, 1, "", "✗ the payload is empty\n", {}, ""},
        {"stdin marker", {"-"}, 1, "",
         "✗ `-` is the stdin marker for PAYLOAD arguments (entity --data -, files push -, save -, apply -, route save "
         "-), not a query name — name the library entry (zarnik query list shows the names)\n",
         {}, ""},
        {"directory", {dir.path()}, 1, "",
         "✗ " + dir.path() + " is a directory — pass one entry file or a library name\n", {}, ""},
        {"live name", {"live"}, 0, "OK live: 1 root(s), 22 bytes\n", "",
         {"QueryLibraryDetail", "QueryLibraryDetail", "Live"}, "query Live { l }"},
        {"live name, --draft without a draft", {"live", "--draft"}, 0, "OK live: 1 root(s), 22 bytes\n", "",
         {"QueryLibraryDetail", "QueryLibraryDetail", "Live"}, "query Live { l }"},
        {"draft only", {"fresh"}, 1, "",
         "✗ query \"fresh\" is not published — it exists only in the draft; re-run with --draft\n",
         {"QueryLibraryDetail", "QueryLibraryDetail"}, ""},
        {"draft only, --draft", {"--draft", "fresh"}, 0, "OK fresh: 1 root(s), 22 bytes\n", "",
         {"QueryLibraryDetail", "QueryLibraryDetail", "Fresh"}, "query Fresh { f }"},
        {"tombstone, --draft", {"gone", "--draft"}, 1, "", "✗ query \"gone\" is deleted in the draft\n",
         {"QueryLibraryDetail", "QueryLibraryDetail"}, ""},
        {"tombstone without --draft checks the live text", {"gone"}, 0, "OK gone: 1 root(s), 22 bytes\n", "",
         {"QueryLibraryDetail", "QueryLibraryDetail", "Gone"}, "query Gone { g }"},
        {"unknown name", {"nope", "--draft"}, 1, "",
         "✗ query \"nope\" not found in the library (zarnik query list shows the names)\n",
         {"QueryLibraryDetail", "QueryLibraryDetail"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        serveLibraries(api);
        // Registers the same reply for each operation name any case can execute, so every
        // successful case prints the 22-byte summary of kCheckOk.
        for (const char* op : {"One", "Hero", "Live", "Fresh", "Gone"}) api.on(op, kCheckOk);
        auto r = runZarnik(check(api, c.args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(operations(api), c.ops);
        if (c.query.empty()) continue;
        // The execution is the last request because the library reads come first.
        const RecordedRequest last = api.requests().back();
        EXPECT_EQ(last.json["query"], c.query);
        // No variables given: an empty object, not null.
        EXPECT_EQ(last.body, R"({"query":")" + c.query + R"(","variables":{}})");
    }
}

// The expected object shows the rules: each variable without a default gets a zero of its named
// type, "" for ID and String, 0 for Int and Float, false for Boolean, [] for any list, {} for
// other names such as SomeInput or Color, whatever the nullability. $n and $d are left out for
// their defaults, the fragment's $fv is not taken, and $dup, String in A and Int! in B, ends as 0,
// so the later declaration wins though only A is executed.
TEST(QueryCheck, EmptyVarsDeriveAZeroPerDeclaredType) {
    TempDir dir;
    const std::string doc = dir.write("vars.graphql",
                                      "query A($id: ID!, $n: Int = 5, $f: [String!]!, $in: SomeInput, $b: Boolean!,\n"
                                      "        $x: Float, $s: String, $m: [[Int]!], $e: Color!, $dup: String) { a }\n"
                                      "fragment F($fv: Int) on T { t }\n"
                                      "mutation B($dup: Int!, $d: DateTime = \"now\") { b }\n");
    FakePlatform api;
    api.on("A", kCheckOk);
    auto r = runZarnik(check(api, {doc, "--empty-vars"}));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(sent(api.requests()[0]),
              zarnik::testing::parseUnorderedJson(R"({"id":"","f":[],"in":{},"b":false,"x":0,"s":"","m":[],"e":{},"dup":0})"));

    // A blank --vars does not count as given.
    FakePlatform blank;
    blank.on("A", kCheckOk);
    // The usage test rejects --vars together with --empty-vars; status 0 here shows a
    // whitespace-only --vars is treated as not given.
    EXPECT_EQ(runZarnik(check(blank, {doc, "--empty-vars", "--vars", "  "})).status, 0);

    const std::string broken = dir.write("broken.graphql", "query Q($a: ) { a }");
    FakePlatform bad;
    // The missing type after $a makes the declarations unparsable, so --empty-vars fails with
    // status 1 before any request is sent.
    auto b = runZarnik(check(bad, {broken, "--empty-vars"}));
    EXPECT_EQ(b.status, 1);
    EXPECT_TRUE(b.err.starts_with("✗ parse query: input:1:")) << b.err;
    EXPECT_TRUE(bad.requests().empty());
}

// Rejected input (a non-object, an unopenable file, a byte order mark, bytes that are not UTF-8)
// gives status 2 and sends nothing, while the literal null is sent as null. In the latin1 file the
// reported offset 10 is the first byte after the ten bytes {"id":"caf.
TEST(QueryCheck, VarsAreSentAsWritten) {
    TempDir dir;
    const std::string doc = dir.write("q.graphql", "query Q($big: Int) { a }");
    const std::string varsFile = dir.write("vars.json", R"( {"big": 12345678901234567890, "n": 60, "f": 1.5} )");
    const std::string listFile = dir.write("list.json", "[1]");
    const std::string markedFile = dir.write("marked.json", "\xef\xbb\xbf{\"id\":\"x\"}");
    const std::string latin1File = dir.write("latin1.json", "{\"id\":\"caf\xe9\"}");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::string err;
        // Empty marks a case that must not execute; "null" is not empty, so that case still checks
        // the body.
        std::string variables;  // as they appear in the body; empty: no execution
    };
    const Case cases[] = {
        {"file with a big integer", {"--vars", "@" + varsFile}, 0, "", R"({"big":12345678901234567890,"f":1.5,"n":60})"},
        {"inline", {"--vars", R"({"id":"x"})"}, 0, "", R"({"id":"x"})"},
        // The object is decoded: a repeated name counts once (the last), members are sorted at
        // every depth, strings take the body's escapes, numbers keep their digits.
        {"repeated key, last wins", {"--vars", R"({"a":1,"a":2})"}, 0, "", R"({"a":2})"},
        {"nested repeated key", {"--vars", R"({"o":{"k":"x","k":"y"}})"}, 0, "", R"({"o":{"k":"y"}})"},
        {"sorted at every depth", {"--vars", R"({"z":1,"a":{"y":[{"d":2,"c":1}],"b":3}})"}, 0, "",
         R"({"a":{"b":3,"y":[{"c":1,"d":2}]},"z":1})"},
        {"markup escaped", {"--vars", R"({"h":"<b>&</b>","<k>":1})"}, 0, "",
         R"({"\u003ck\u003e":1,"h":"\u003cb\u003e\u0026\u003c/b\u003e"})"},
        {"escapes normalised", {"--vars", R"({"s":"\u0041\/"})"}, 0, "", R"({"s":"A/"})"},
        {"30-digit integer and decimals as written", {"--vars", R"({"n":123456789012345678901234567890,"d":1.50,"e":1E+2})"},
         0, "", R"({"d":1.50,"e":1E+2,"n":123456789012345678901234567890})"},
        {"null sends null", {"--vars", "null"}, 0, "", "null"},
        {"list", {"--vars", "@" + listFile}, 2, "✗ --vars must be a JSON OBJECT of variable values\n", ""},
        {"text", {"--vars", R"("x")"}, 2, "✗ --vars must be a JSON OBJECT of variable values\n", ""},
        {"missing file", {"--vars", "@" + dir.path() + "/none.json"}, 2,
         "✗ --vars: --where: open " + dir.path() + "/none.json: No such file or directory\n", ""},
        // A file that is not the text it should be is a bad --vars as well.
        {"file with a byte order mark", {"--vars", "@" + markedFile}, 2,
         "✗ --vars: " + markedFile + ": the file begins with a byte order mark (U+FEFF); save it without one\n", ""},
        {"file that is not UTF-8", {"--vars", "@" + latin1File}, 2,
         "✗ --vars: " + latin1File + " is not valid UTF-8 (byte offset 10)\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("Q", kCheckOk);
        std::vector<std::string> args = {doc};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(check(api, args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (c.variables.empty()) {
            EXPECT_TRUE(api.requests().empty());
            continue;
        }
        ASSERT_EQ(api.requests().size(), 1u);
        // The exact string comparison pins the body's layout: query first, variables second, no
        // whitespace between members.
        EXPECT_EQ(api.requests()[0].body, R"({"query":"query Q($big: Int) { a }","variables":)" + c.variables + "}");
    }
}

// For a library name both library reads happen before --vars is validated; the bad value still
// stops the execution with status 2.
TEST(QueryCheck, BadVarsAreFoundAfterTheLibraryReads) {
    FakePlatform api;
    serveLibraries(api);
    auto r = runZarnik(check(api, {"live", "--vars", "[1,2]"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "✗ --vars must be a JSON OBJECT of variable values\n");
    EXPECT_EQ(operations(api), (std::vector<std::string>{"QueryLibraryDetail", "QueryLibraryDetail"}));
}

// A reply {"data":{"a":"xx…"}} of `size` bytes.
std::string capped(std::size_t size) {
    const std::string head = R"({"data":{"a":")", tail = R"("}})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Errors only, no data; the JSON case below shows locations dropped from the output while the
// extensions come through.
const std::string kValidation =
    R"({"errors":[{"message":"Cannot query field \"x\" on type \"Q\".","locations":[{"line":1,"column":11}],)"
    R"("extensions":{"code":"GRAPHQL_VALIDATION_FAILED","stacktrace":["GraphQLError: Cannot query field"]}}]})";

// Text mode prints each message, then " — " and extensions.detail when not blank (kept with its
// leading spaces), then the path joined by dots; "plain" has a blank detail and prints alone.
// Errors give status 1 even with data, and the partial-data line reuses the counts, 39 being the
// length of {"items":[{"price":null}],"other":null}. A non-2xx status with errors is reported as
// GraphQL errors tagged with that status; without errors the "error" member or an HTML page's
// title and size is shown, on stderr even with --json.
TEST(QueryCheck, ReportsTheReply) {
    const std::string errorReply =
        R"({"errors":[{"message":"bad price","path":["items",0,"price"],"extensions":{"detail":"  not a number","code":"X"}},)"
        R"({"message":"plain","extensions":{"detail":"   "}}],"data":{"items":[{"price":null}],"other":null}})";
    struct Case {
        std::string name;
        Reply reply;
        bool json;
        int status;
        std::string out, err;
    };
    // [1,2] as data gives 0 roots but 5 bytes, so bytes are measured for any data value while
    // roots need an object; null or absent data gives 0 and 0. JSON output lists extension members
    // sorted, code before detail, though the reply has detail first.
    const Case cases[] = {
        {"two roots, one null", {.body = kCheckOk}, false, 0, "OK q: 1 root(s), 22 bytes\n", ""},
        {"null data", {.body = R"({"data":null})"}, false, 0, "OK q: 0 root(s), 0 bytes\n", ""},
        {"no data", {.body = R"({})"}, false, 0, "OK q: 0 root(s), 0 bytes\n", ""},
        {"data not an object", {.body = R"({"data":[1,2]})"}, false, 0, "OK q: 0 root(s), 5 bytes\n", ""},
        {"errors with partial data", {.body = errorReply}, false, 1, "",
         "✗ q: 2 GraphQL error(s)\n"
         "  - bad price —   not a number (at items.0.price)\n"
         "  - plain\n"
         "  partial data: 1 root(s), 39 bytes\n"},
        {"errors without data", {.body = R"({"errors":[{"message":"boom"}]})"}, false, 1, "",
         "✗ q: 1 GraphQL error(s)\n  - boom\n"},
        {"json with errors", {.body = errorReply}, true, 1,
         R"({
  "name": "q",
  "ok": false,
  "roots": 1,
  "bytes": 39,
  "errors": [
    {
      "message": "bad price",
      "path": [
        "items",
        0,
        "price"
      ],
      "extensions": {
        "code": "X",
        "detail": "  not a number"
      }
    },
    {
      "message": "plain",
      "extensions": {
        "detail": "   "
      }
    }
  ]
}
)",
         ""},
        {"json ok", {.body = kCheckOk}, true, 0,
         "{\n  \"name\": \"q\",\n  \"ok\": true,\n  \"roots\": 1,\n  \"bytes\": 22,\n  \"errors\": []\n}\n", ""},
        {"http 502", {.status = 502, .body = "bad gateway"}, false, 1, "", "✗ HTTP 502: bad gateway\n"},
        {"http 502 with --json", {.status = 502, .body = "bad gateway"}, true, 1, "", "✗ HTTP 502: bad gateway\n"},
        // A server that answers the errors of a query with an error status still sent them.
        {"errors with a 400", {.status = 400, .body = kValidation}, false, 1, "",
         "✗ q: 1 GraphQL error(s) (HTTP 400)\n  - Cannot query field \"x\" on type \"Q\".\n"},
        {"errors and partial data with a 403", {.status = 403, .body = errorReply}, false, 1, "",
         "✗ q: 2 GraphQL error(s) (HTTP 403)\n"
         "  - bad price —   not a number (at items.0.price)\n"
         "  - plain\n"
         "  partial data: 1 root(s), 39 bytes\n"},
        {"json with errors with a 400", {.status = 400, .body = kValidation}, true, 1,
         R"({
  "name": "q",
  "ok": false,
  "roots": 0,
  "bytes": 0,
  "errors": [
    {
      "message": "Cannot query field \"x\" on type \"Q\".",
      "extensions": {
        "code": "GRAPHQL_VALIDATION_FAILED",
        "stacktrace": [
          "GraphQLError: Cannot query field"
        ]
      }
    }
  ]
}
)",
         ""},
        {"a 400 without errors", {.status = 400, .body = R"({"error":"BAD_REQUEST","errors":[]})"}, true, 1, "",
         "✗ HTTP 400: BAD_REQUEST\n"},
        {"a gateway's page", {.status = 502, .body = "<html><head><title>502 Bad Gateway</title></head></html>"}, true,
         1, "", "✗ HTTP 502: 502 Bad Gateway (an HTML page, 56 bytes)\n"},
        {"not json", {.body = "<html>"}, false, 1, "", ""},
        // Replies are read up to 16 MiB: one of exactly that size is whole, one byte more is cut
        // off and no longer decodes.
        {"a reply of 16 MiB", {.body = capped(16777216)}, false, 0, "OK q: 1 root(s), 16777207 bytes\n", ""},
        {"not json: a reply one byte past 16 MiB", {.body = capped(16777217)}, false, 1, "", ""},
    };
    TempDir dir;
    const std::string doc = dir.write("q.graphql", "query Q { a b }");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("Q", c.reply);
        std::vector<std::string> args = {doc};
        if (c.json) args.push_back("--json");
        auto r = runZarnik(check(api, args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        // Only the decoder message's prefix is compared, for the cases whose name begins "not
        // json"; their stdout must stay empty.
        if (c.name.starts_with("not json")) {
            EXPECT_TRUE(r.err.starts_with("✗ decode response: ")) << r.err.substr(0, 200);
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        // Every case, passing or failing, sends exactly one request, since the reply is judged
        // only after the execution.
        EXPECT_EQ(api.requests().size(), 1u);
    }
}

}  // namespace
}  // namespace zarnik::cli::site
