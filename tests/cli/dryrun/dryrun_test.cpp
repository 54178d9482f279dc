/*
 * Runs the dry-run command against a fake GraphQL server and checks the request it sends, the
 * report it prints and its exit status. The flow, read as a bare document, an export or a bundle
 * entry picked with --flow, and the context file are each sent as a JSON string holding their
 * exact bytes. The reply is decoded into steps, directives, suppressed items and a flow error,
 * which printDryRunResult prints with server text kept on its lines, and printMockSkeleton then
 * lists the flow's result keys that the context leaves unmocked. Usage and selection failures exit
 * 2; load, request and flow failures exit 1, and no load or selection failure sends a request.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/json_reader.h"
#include "cli/dryrun.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::FakePlatform;
using zarnik::testing::runCommandCases;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::TestContext;
using zarnik::testing::withEndpoint;
namespace json = base::json;

// The mutation as it appears inside the request body: a JSON string.
const std::string kQueryJSON =
    R"("mutation DryRunFlow($flow: String!, $context: String!) {\n  dryRunFlow(flow: $flow, context: $context) {\n)"
    R"(    error\n    directives\n    suppressed\n    steps {\n      node\n      type\n      status\n      branch\n)"
    R"(      mocked\n      unmocked\n      suppressed\n      detail\n    }\n  }\n}")";

// A reply with no steps, directives, suppressed items or error; it prints only the count line
// "dry-run: 0 steps".
const std::string kEmptyResult = R"({"data":{"dryRunFlow":{"steps":[],"directives":[],"suppressed":[],"error":null}}})";

TEST(DryRunRequest, SendsTheFlowAndTheContextAsStringsByteForByte) {
    TempDir dir;
    // White space, a trailing line feed and "<" & ">" must all survive inside the strings.
    const std::string bare = "{\"nodes\": [ {\"id\":\"a<b\", \"type\":\"action\"} ],\n \"edges\":[]}\n";
    // The context holds & and >, which the body must escape without changing the decoded text.
    const std::string ctxText = "{ \"method\": \"POST\",\n  \"body\": \"a&b>c\" }\n";
    const std::string flowPath = dir.write("flow.json", bare);
    const std::string ctxPath = dir.write("ctx.json", ctxText);

    FakePlatform api;
    api.on("DryRunFlow", kEmptyResult);
    auto r = runZarnik(withEndpoint(api, {"dryrun", flowPath, "--context", ctxPath}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With no steps and no graphql or http result keys in the flow, only the count line is
    // printed.
    EXPECT_EQ(r.out, "dry-run: 0 steps\n");

    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // One POST to /cms/graphql with a JSON content type and no Accept header; the key travels in
    // X-API-Key.
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/cms/graphql");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[0].header("X-API-Key"), "vmr_k");
    EXPECT_FALSE(reqs[0].header("Accept"));
    EXPECT_EQ(reqs[0].body,
              R"({"query":)" + kQueryJSON +
                  R"(,"variables":{"context":"{ \"method\": \"POST\",\n  \"body\": \"a\u0026b\u003ec\" }\n",)"
                  R"("flow":"{\"nodes\": [ {\"id\":\"a\u003cb\", \"type\":\"action\"} ],\n \"edges\":[]}\n"}})");
    // Decoding the variables gives back the files' exact bytes.
    EXPECT_EQ(reqs[0].variables["flow"], bare);
    EXPECT_EQ(reqs[0].variables["context"], ctxText);
}

TEST(DryRunRequest, AnExportSendsItsRawFlowMemberAndNoContextIsTheEmptyObject) {
    TempDir dir;
    // The flow member has its own spacing and the number 1.50e0, and spaces surround its value.
    const std::string exportText =
        "{\"format\":\"velmora-flow\",\"handle\":{\"slug\":\"blog\"},\n"
        " \"flow\":  {\"version\": 2, \"nodes\":[ ], \"n\": 1.50e0} ,\"routes\":[]}";
    const std::string path = dir.write("blog.velflow.json", exportText);

    FakePlatform api;
    api.on("DryRunFlow", kEmptyResult);
    // --flow naming the export's own slug selects it; --timeout 0 sets no time-out.
    auto r = runZarnik(withEndpoint(api, {"dryrun", path, "--flow", "blog", "--timeout", "0"}));
    EXPECT_EQ(r.status, 0) << r.err;
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // Only the flow member's value is sent, without the spaces around it or any other member; with
    // no --context the context is the text {}.
    EXPECT_EQ(reqs[0].body, R"({"query":)" + kQueryJSON +
                                R"(,"variables":{"context":"{}","flow":"{\"version\": 2, \"nodes\":[ ], \"n\": 1.50e0}"}})");
}

TEST(DryRunRequest, StandardInputMarkersReadTheFlowAndTheKeyMayComeFromTheEnvironment) {
    FakePlatform api;
    api.on("DryRunFlow", kEmptyResult);
    const std::string bare = R"({"nodes":[]})";
    // /dev/stdin is read as standard input, and with no --url or --key flags the endpoint and key
    // come from the environment.
    auto r = runZarnik({"dryrun", "/dev/stdin"},
                       RunOptions{.stdinText = bare, .env = {{"VELMORA_URL", api.url()}, {"VELMORA_APIKEY", "vmr_env"}}});
    EXPECT_EQ(r.status, 0) << r.err;
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].variables["flow"], bare);
    EXPECT_EQ(reqs[0].header("X-API-Key"), "vmr_env");
}

TEST(DryRunRequest, TimeoutsOfNoneAndOfAnyLengthAreAccepted) {
    // Zero, a negative value and both ends of the 64-bit integer range all run; none is refused as
    // out of range.
    for (const char* t : {"0", "-5", "-9223372036854775808", "9223372036854775807", "1"}) {
        FakePlatform api;
        api.on("DryRunFlow", kEmptyResult);
        // "-" reads the flow from standard input.
        auto r = runZarnik(withEndpoint(api, {"dryrun", "-", "--timeout", t}), RunOptions{.stdinText = R"({"nodes":[]})", .env = {}});
        EXPECT_EQ(r.status, 0) << t << ": " << r.err;
        EXPECT_EQ(r.out, "dry-run: 0 steps\n") << t;
        EXPECT_EQ(api.requests().size(), 1u) << t;
    }
}

TEST(DryRunRequest, ABundleEntryIsPickedWithFlow) {
    TempDir dir;
    const std::string bundle =
        R"({"format":"velmora-flows","flows":[)"
        R"({"handle":{"slug":"a"},"flow":{"nodes":["a"]}},)"
        R"({"handle":{"slug":"b"},"flow": {"nodes" : ["b"]} },)"
        R"({"handle":{"slug":"c"},"flow":{"nodes":["c"]}}]})";
    const std::string path = dir.write("bundle.json", bundle);
    FakePlatform api;
    api.on("DryRunFlow", kEmptyResult);
    // --flow may come before the path.
    auto r = runZarnik(withEndpoint(api, {"dryrun", "--flow", "b", path}));
    EXPECT_EQ(r.status, 0) << r.err;
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // Entry b is sent with the spacing of its own value, spaces inside the braces included.
    EXPECT_EQ(reqs[0].variables["flow"], R"({"nodes" : ["b"]})");
}

// A flow with a graphql node whose key the context mocks and an http node whose key it does
// not, and a reply with every kind of step, directive and suppressed item.
TEST(DryRunReport, PrintsTheWholeReportAndTheSkeleton) {
    TempDir dir;
    // load-user's key user is mocked by the context below and geo's key is not, so only geo may
    // reach the skeleton.
    const std::string flow = R"({"version":2,"nodes":[
        {"id":"load-user","type":"action","data":{"action_type":"graphql","config":{"result_key":"user"}}},
        {"id":"geo","type":"action","data":{"action_type":"http_request","config":{"result_key":"geo"}}}],"edges":[]})";
    const std::string flowPath = dir.write("flow.json", flow);
    const std::string ctxPath = dir.write("ctx.json", R"({"graphqlResults":{"user":{"data":{"id":1}}}})");

    // Steps mix null and missing fields; directives are JSON objects with nested containers, an
    // escape and a 1.50e0 number, plain text, and an empty array; the suppressed items are text,
    // one of them shaped like JSON.
    const std::string reply = R"({"data":{"dryRunFlow":{
      "steps":[
        {"node":"start","type":"trigger","status":"ok","branch":null,"mocked":false,"unmocked":false,"suppressed":false,"detail":null},
        {"node":"check-user","type":"condition","status":"ok","branch":"then","detail":""},
        {"node":"load-user","type":"graphql","status":"ok","mocked":true,"detail":"used graphqlResults.user"},
        {"node":"geo","type":"http_request","status":"ok","unmocked":true,"detail":"placeholder {}"},
        {"node":"mail","type":"send_email","status":"suppressed","branch":"","suppressed":true},
        {"node":"überprüfung-ß","type":"set","status":"ok","branch":"else","mocked":true,"unmocked":true,"suppressed":true},
        {"node":"a-very-long-node-identifier","type":"respond","status":"done"}
      ],
      "directives":[
        "{\"type\":\"redirect\",\"location\":\"/thanks?a=1\\u0026b=2\",\"status\":302}",
        "{\"type\":\"cookie\",\"opts\":{\"path\":\"/\",\"flags\":[\"Secure\",1.50e0]},\"empty\":{},\"none\":[ ]}",
        "set-cookie: sid=abc; Path=/",
        "[]"
      ],
      "suppressed":["send_email to ana@example.com","{\"kept\":  \"as is\"}"],
      "error":null}}})";
    FakePlatform api;
    api.on("DryRunFlow", reply);
    auto r = runZarnik(withEndpoint(api, {"dryrun", flowPath, "--context", ctxPath}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Each node name is padded to 18 columns counted in characters, not bytes, then one space:
    // start gets 14 spaces and überprüfung-ß, 13 characters in 16 bytes, gets 6, while a longer
    // name gets only the one. The bracketed type is padded to 10 columns and a space. Marks follow
    // in the order branch, mocked, unmocked, suppressed, and a null or empty branch adds none. A
    // detail goes on its own line; directives that parse are reindented with number and escape
    // text kept, while suppressed items print as given.
    EXPECT_EQ(r.out,
              "dry-run: 7 steps\n"
              "  1. start              [trigger]  ok\n"
              "  2. check-user         [condition] ok (branch=then)\n"
              "  3. load-user          [graphql]  ok (mocked)\n"
              "      used graphqlResults.user\n"
              "  4. geo                [http_request] ok (unmocked)\n"
              "      placeholder {}\n"
              "  5. mail               [send_email] suppressed (suppressed)\n"
              "  6. überprüfung-ß      [set]      ok (branch=else, mocked, unmocked, suppressed)\n"
              "  7. a-very-long-node-identifier [respond]  done\n"
              "\n"
              "directives (4):\n"
              "  - {\n"
              "      \"type\": \"redirect\",\n"
              "      \"location\": \"/thanks?a=1\\u0026b=2\",\n"
              "      \"status\": 302\n"
              "    }\n"
              "  - {\n"
              "      \"type\": \"cookie\",\n"
              "      \"opts\": {\n"
              "        \"path\": \"/\",\n"
              "        \"flags\": [\n"
              "          \"Secure\",\n"
              "          1.50e0\n"
              "        ]\n"
              "      },\n"
              "      \"empty\": {},\n"
              "      \"none\": []\n"
              "    }\n"
              "  - set-cookie: sid=abc; Path=/\n"
              "  - []\n"
              "\n"
              "suppressed (2) \u2014 recorded, NOT executed:\n"
              "  - send_email to ana@example.com\n"
              "  - {\"kept\":  \"as is\"}\n"
              "\n"
              "unmocked result keys (1) \u2014 dry-run used placeholders; fill the skeleton for precise branches:\n"
              "{\"httpResults\":{\"geo\":{}}}\n");
}

TEST(DryRunReport, AFlowErrorEndsTheReportStillShowsTheSkeletonAndExitsOne) {
    TempDir dir;
    const std::string flow = R"({"nodes":[{"id":"q","data":{"action_type":"graphql","config":{"result_key":"posts"}}}]})";
    const std::string path = dir.write("flow.json", flow);
    FakePlatform api;
    api.on("DryRunFlow", R"({"data":{"dryRunFlow":{"steps":[{"node":"q","type":"graphql","status":"error","unmocked":true,"detail":"no such field"}],"error":"node q: query failed"}}})");
    auto r = runZarnik(withEndpoint(api, {"dryrun", path}));
    // A flow error exits 1 yet goes to standard output, after the steps.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // The skeleton comes from the flow file, not the reply: node q has no type member, but its
    // data names graphql with result key posts.
    EXPECT_EQ(r.out,
              "dry-run: 1 steps\n"
              "  1. q                  [graphql]  error (unmocked)\n"
              "      no such field\n"
              "\n"
              "flow error: node q: query failed\n"
              "\n"
              "unmocked result keys (1) \u2014 dry-run used placeholders; fill the skeleton for precise branches:\n"
              "{\"graphqlResults\":{\"posts\":{}}}\n");
}

// An error of "" counts as none: exit 0 and no flow error line.
TEST(DryRunReport, AnEmptyErrorTextIsNoFailure) {
    FakePlatform api;
    api.on("DryRunFlow", R"({"data":{"dryRunFlow":{"steps":[{"node":"n","type":"t","status":"ok"}],"error":""}}})");
    auto r = runZarnik(withEndpoint(api, {"dryrun", "-"}), RunOptions{.stdinText = R"({"nodes":[]})", .env = {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "dry-run: 1 steps\n  1. n                  [t]        ok\n");
}

// Valid JSON is laid out with two spaces per level on a base of four, its first line unindented
// because it follows the list mark; empty containers collapse, token text such as 1E+2 and escapes
// stay as written, and a lone scalar loses its surrounding spaces. Text that does not parse, even
// a cut object, comes back unchanged.
TEST(IndentJSON, ReindentsJSONWithoutDecodingItAndLeavesOtherTextAlone) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {R"({"a":1})", "{\n      \"a\": 1\n    }"},
        {R"({"a":[1,{"b":null}]})", "{\n      \"a\": [\n        1,\n        {\n          \"b\": null\n        }\n      ]\n    }"},
        {R"({})", "{}"},
        {R"([ ])", "[]"},
        {R"({"e":{ },"n":1E+2,"s":"\u003c\/"})", "{\n      \"e\": {},\n      \"n\": 1E+2,\n      \"s\": \"\\u003c\\/\"\n    }"},
        {R"("text")", R"("text")"},
        {"  42 ", "42"},
        {"not json", "not json"},
        {"{\"a\":", "{\"a\":"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(indentJSON(c.in), c.want) << c.in;
}

TEST(PrintDryRunResult, MarksFollowTheirOrderAndEmptyTextsPrintNothing) {
    struct Case {
        DryRunStep step;
        std::string line;
    };
    // An empty branch adds no mark, an empty detail no line, and a default step still prints its
    // padding. A line feed, carriage return or tab in any field is written as \n, \r or \t.
    const Case cases[] = {
        {{.node = "n", .type = "t", .status = "ok", .branch = "then", .mocked = true, .suppressed = true},
         "  1. n                  [t]        ok (branch=then, mocked, suppressed)\n"},
        {{.node = "n", .type = "t", .status = "ok", .branch = "", .unmocked = true},
         "  1. n                  [t]        ok (unmocked)\n"},
        {{.node = "n", .type = "t", .status = "ok", .detail = ""}, "  1. n                  [t]        ok\n"},
        {{.node = "n", .type = "t", .status = "ok", .detail = "why"}, "  1. n                  [t]        ok\n      why\n"},
        {{}, "  1.                    []         \n"},
        // Server text stays on its line: a line feed, carriage return or tab cannot forge a
        // step, a mark or a line of the program's own.
        {{.node = "a\nb", .type = "t\tu", .status = "ok\r", .branch = "x\n  2. forged"},
         "  1. a\\nb               [t\\tu]     ok\\r (branch=x\\n  2. forged)\n"},
        {{.node = "n", .type = "t", .status = "ok", .detail = "why\n\u2713 flow published: evil"},
         "  1. n                  [t]        ok\n      why\\n\u2713 flow published: evil\n"},
    };
    for (const auto& c : cases) {
        TestContext t;
        // Each case prints exactly one step, so its line follows the count line for one step.
        printDryRunResult(t.ctx(), DryRunResult{.steps = {c.step}});
        EXPECT_EQ(t.out(), "dry-run: 1 steps\n" + c.line);
    }
    TestContext t;
    // An empty directive and an empty suppressed item each still print a bare list mark, while an
    // empty error prints no flow error line; each section follows a blank line.
    printDryRunResult(t.ctx(), DryRunResult{.directives = {""}, .suppressed = {""}, .error = ""});
    EXPECT_EQ(t.out(), "dry-run: 0 steps\n\ndirectives (1):\n  - \n\nsuppressed (1) \u2014 recorded, NOT executed:\n  - \n");

    // A suppressed item and the flow error are one-line fields too; a directive is JSON
    // printed whole, its own lines kept.
    TestContext lines;
    printDryRunResult(lines.ctx(), DryRunResult{.directives = {"{\"a\":1}"}, .suppressed = {"mail\n  - forged"},
                                                .error = "boom\n\u2713 ok"});
    // The flow error section comes last, after the suppressed items.
    EXPECT_EQ(lines.out(),
              "dry-run: 0 steps\n\ndirectives (1):\n  - {\n      \"a\": 1\n    }\n\nsuppressed (1) \u2014 recorded, NOT "
              "executed:\n  - mail\\n  - forged\n\nflow error: boom\\n\u2713 ok\n");
}

TEST(PrintMockSkeleton, ListsTheUnmockedKeys) {
    // The % is replaced by the count of unmocked uses.
    const std::string head =
        "\nunmocked result keys (%) \u2014 dry-run used placeholders; fill the skeleton for precise branches:\n";
    // Builds the expected output: a blank line, the header with n, then the skeleton on one line.
    auto line = [&](int n, const std::string& skeleton) {
        std::string h = head;
        h.replace(h.find('%'), 1, std::to_string(n));
        return h + skeleton + "\n";
    };
    // A node whose data names an action type and a config.result_key.
    auto node = [](const std::string& type, const std::string& key) {
        return R"({"id":"x","data":{"action_type":")" + type + R"(","config":{"result_key":")" + key + R"("}}})";
    };
    struct Case {
        std::string name, flow, context, want;
    };
    // The count counts node uses, so a key in two nodes counts 2 but appears once in the skeleton.
    // A key present in the context map is mocked even when its value is null. graphql keys go to
    // graphqlResults, http_request and http_post keys to httpResults, sorted, and a map with no
    // keys is left out; other types, empty keys, null nodes and nodes without data are skipped. A
    // context, or a result map, that is not an object mocks nothing.
    const Case cases[] = {
        {"a key listed twice counts twice", R"({"nodes":[)" + node("graphql", "q") + "," + node("graphql", "q") + "]}",
         "{}", line(2, R"({"graphqlResults":{"q":{}}})")},
        {"a mocked http key", R"({"nodes":[)" + node("http_request", "r") + "]}", R"({"httpResults":{"r":{"status":200}}})", ""},
        {"a null mock counts as mocked", R"({"nodes":[)" + node("graphql", "q") + "]}", R"({"graphqlResults":{"q":null}})", ""},
        {"both lists, keys sorted, other action types and empty keys skipped",
         R"({"nodes":[)" + node("http_post", "zeta") + "," + node("graphql", "b") + "," + node("http_request", "alpha") + "," +
             node("send_email", "m") + "," + node("graphql", "") + R"(,null,{"id":"bare"}]})",
         R"({"graphqlResults":{}})", line(3, R"({"graphqlResults":{"b":{}},"httpResults":{"alpha":{},"zeta":{}}})")},
        {"a context that is an array mocks nothing", R"({"nodes":[)" + node("graphql", "q") + "]}", R"([{"graphqlResults":{"q":{}}}])",
         line(1, R"({"graphqlResults":{"q":{}}})")},
        {"a context with a result map of the wrong kind mocks nothing",
         R"({"nodes":[)" + node("graphql", "q") + "," + node("http_request", "r") + "]}", R"({"graphqlResults":[],"httpResults":{"r":{}}})",
         line(2, R"({"graphqlResults":{"q":{}},"httpResults":{"r":{}}})")},
        {"member names match in any case, result keys exactly",
         R"({"Nodes":[{"Data":{"Action_Type":"graphql","Config":{"Result_Key":"q"}}},)" + node("graphql", "Q") + "]}",
         R"({"GRAPHQLRESULTS":{"q":{}}})", line(1, R"({"graphqlResults":{"Q":{}}})")},
        {"keys are escaped in the skeleton", R"({"nodes":[)" + node("graphql", "a<b") + "]}", "{}",
         line(1, R"({"graphqlResults":{"a\u003cb":{}}})")},
        {"a flow that does not decode prints nothing",
         R"({"nodes":[)" + node("graphql", "q") + R"(,{"data":{"action_type":"graphql","config":{"result_key":7}}}]})", "{}", ""},
        {"a flow whose nodes are not a list prints nothing", R"({"nodes":{"a":1}})", "{}", ""},
        {"every key mocked", R"({"nodes":[)" + node("graphql", "q") + "]}", R"({"graphqlResults":{"q":{}}})", ""},
        // Numbers beyond a double in members the skeleton does not read change nothing.
        {"a number beyond a double in an ignored member",
         R"({"nodes":[{"id":"x","data":{"action_type":"graphql","config":{"result_key":"q","ttl":1e400,)"
         R"("n":123456789012345678901234567890}}}],"v":1e400})",
         R"({"graphqlResults":{"p":{"n":1e400}},"x":-1e-400})", line(1, R"({"graphqlResults":{"q":{}}})")},
    };
    for (const auto& c : cases) {
        TestContext t;
        // Member names of flow and context match in any case, result keys only exactly; keys are
        // JSON-escaped; a flow that fails to decode, or whose nodes are not an array, prints
        // nothing.
        printMockSkeleton(t.ctx(), c.flow, c.context);
        EXPECT_EQ(t.out(), c.want) << c.name;
        // No case writes to standard error, not even an undecodable flow.
        EXPECT_EQ(t.err(), "") << c.name;
    }
}

TEST(DryRunContext, ContextFileCases) {
    TempDir dir;
    const std::string flow = R"({"nodes":[{"data":{"action_type":"graphql","config":{"result_key":"q"}}}]})";
    const std::string flowPath = dir.write("flow.json", flow);
    const std::string notJSON = dir.write("bad.json", "{\"method\": ");
    const std::string empty = dir.write("empty.json", "");
    // 1001 nested arrays, one level past the 1000 allowed.
    const std::string deep = dir.write("deep.json", std::string(1001, '[') + std::string(1001, ']'));
    // The leading space and trailing line feed must be sent as they are.
    const std::string array = dir.write("array.json", " [1, 2]\n");
    const std::string missing = dir.path() + "/missing.json";
    // No file named - may exist in the working directory, or the dash case would open it.
    ASSERT_FALSE(std::filesystem::exists("-"));

    struct Case {
        std::string name;
        std::vector<std::string> flags;
        int status;
        std::string err;
        std::optional<std::string> sent;  // the context text sent, or no request at all
    };
    // Each failure names the file and exits 1 before any request; a directory opens but fails to
    // read; --context= with an empty value sends {}.
    const Case cases[] = {
        {"not JSON", {"--context", notJSON}, 1, "✗ context file " + notJSON + " is not valid JSON\n", std::nullopt},
        {"empty file", {"--context", empty}, 1, "✗ context file " + empty + " is not valid JSON\n", std::nullopt},
        {"nested too deep", {"--context", deep}, 1, "✗ context file " + deep + " is nested deeper than 1000 levels\n",
         std::nullopt},
        {"missing", {"--context", missing}, 1,
         "✗ read context file: open " + missing + ": No such file or directory\n", std::nullopt},
        {"a directory", {"--context", dir.path()}, 1, "✗ read context file: read " + dir.path() + ": is a directory\n",
         std::nullopt},
        // "-" is a file name here, never standard input.
        {"dash", {"--context", "-"}, 1, "✗ read context file: open -: No such file or directory\n", std::nullopt},
        {"an array is sent as it is", {"--context", array}, 0, "", " [1, 2]\n"},
        {"an empty value means none", {"--context="}, 0, "", "{}"},
    };
    for (const auto& c : cases) {
        FakePlatform api;
        api.on("DryRunFlow", kEmptyResult);
        std::vector<std::string> a = {"dryrun", flowPath};
        a.insert(a.end(), c.flags.begin(), c.flags.end());
        // Standard input holds a context that would mock q, so reading "-" from it would change
        // the output; both contexts actually sent leave q unmocked.
        auto r = runZarnik(withEndpoint(api, a), RunOptions{.stdinText = R"({"graphqlResults":{"q":{}}})", .env = {}});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        auto reqs = api.requests();
        if (!c.sent) {
            EXPECT_EQ(r.out, "") << c.name;
            EXPECT_TRUE(reqs.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(reqs.size(), 1u) << c.name;
        EXPECT_EQ(reqs[0].variables["context"], *c.sent) << c.name;
        // Neither context mocks q.
        EXPECT_EQ(r.out,
                  "dry-run: 0 steps\n\nunmocked result keys (1) \u2014 dry-run used placeholders; "
                  "fill the skeleton for precise branches:\n{\"graphqlResults\":{\"q\":{}}}\n")
            << c.name;
    }
}

TEST(DryRunInput, SelectionAndLoadErrorsSendNothing) {
    TempDir dir;
    // A one-entry bundle with slug blog, and a three-entry bundle whose last entry has no slug and
    // so the label #3.
    const std::string one = dir.write("one.json", R"({"format":"velmora-flows","flows":[{"handle":{"slug":"blog"},"flow":{}}]})");
    const std::string three = dir.write(
        "three.json",
        R"({"format":"velmora-flows","flows":[{"handle":{"slug":"a"},"flow":{}},{"handle":{"slug":"b"},"flow":{}},{"flow":{}}]})");
    const std::string bare = dir.write("bare.json", R"({"nodes":[]})");
    const std::string neither = dir.write("neither.json", R"({"edges":[]})");
    const std::string noFlow = dir.write("noflow.json", R"({"format":"velmora-flow","flow":null})");
    const std::string missing = dir.path() + "/missing.json";

    // No request may be sent: each case's variables are empty.
    const auto refused = [](std::vector<std::string> args, int status, std::string err) {
        return CommandCase{.label = args[1], .args = std::move(args), .operation = "DryRunFlow", .reply = kEmptyResult,
                           .status = status, .err = std::move(err)};
    };
    // Selection failures exit 2 and load or shape failures 1, each printed on standard error after
    // the failure mark.
    runCommandCases(std::vector<CommandCase>{
        refused({"dryrun", one, "--flow", "blog2"}, 2, "✗ --flow \"blog2\" does not match this document's flow \"blog\"\n"),
        refused({"dryrun", bare, "--flow", "x"}, 2, "✗ --flow \"x\" does not match this document's flow \"#1\"\n"),
        refused({"dryrun", three}, 2,
                "✗ this bundle carries 3 flows \u2014 pick one with --flow <slug>\n  available: a, b, #3\n"),
        refused({"dryrun", three, "--flow", "zz"}, 2, "✗ no flow \"zz\" in this bundle\n  available: a, b, #3\n"),
        refused({"dryrun", neither}, 1,
                "✗ " + neither +
                    ": neither a .velflow.json export (format \"velmora-flow\"), a site bundle (\"velmora-flows\"), nor a "
                    "bare flow document\n"),
        refused({"dryrun", noFlow}, 1, "✗ " + noFlow + ": the export carries no \"flow\" document\n"),
        refused({"dryrun", missing}, 1, "✗ open " + missing + ": No such file or directory\n"),
    });
}

// The labels of a bundle are the file's own text: a selection failure keeps its two lines
// however they are written. A flow or context file is sent as read: bytes that are not UTF-8
// are refused before the request (status 1), while the names of both files may hold any.
TEST(DryRunInput, TheUsersBytesAndLabels) {
    TempDir dir;
    const std::string odd = dir.write(
        "odd.json", R"({"format":"velmora-flows","flows":[{"handle":{"slug":"a\n\u2713 b\u202e"},"flow":{}},{"flow":{}}]})");
    // Offset 18 is the e0 byte, after the eighteen bytes {"nodes":[{"id":"n.
    const std::string badFlow = dir.write("bad.json", "{\"nodes\":[{\"id\":\"n\xe0\x82\x9b\"}]}");
    const std::string flow = dir.write("flow.json", R"({"nodes":[]})");
    // Offset 9 is the lone 80 byte, after {"body":" (nine bytes).
    const std::string badContext = dir.write("ctx.json", "{\"body\":\"\x80\"}");
    // File names holding ff and fe bytes are used as given.
    const std::string oddFlowName = dir.write("fl\xff" "ow.json", R"({"nodes":[]})");
    const std::string oddContextName = dir.write("c\xfe.json", R"({"method":"GET"})");
    const auto refused = [](std::string label, std::vector<std::string> args, int status, std::string err) {
        return CommandCase{.label = std::move(label), .args = std::move(args), .operation = "DryRunFlow",
                           .reply = kEmptyResult, .status = status, .err = std::move(err)};
    };
    // A --flow value that is not UTF-8 fails argument checking with status 2 and the command's own
    // prefix, while files with invalid bytes in their names run and send both texts unchanged.
    runCommandCases(std::vector<CommandCase>{
        refused("no --flow", {"dryrun", odd}, 2,
                "✗ this bundle carries 2 flows \u2014 pick one with --flow <slug>\n  available: a\\n\u2713 b\\u202e, #2\n"),
        refused("unknown --flow", {"dryrun", odd, "--flow", "a"}, 2,
                "✗ no flow \"a\" in this bundle\n  available: a\\n\u2713 b\\u202e, #2\n"),
        refused("flow file", {"dryrun", badFlow}, 1, "✗ " + badFlow + " is not valid UTF-8 (byte offset 18)\n"),
        refused("context file", {"dryrun", flow, "--context", badContext}, 1,
                "✗ " + badContext + " is not valid UTF-8 (byte offset 9)\n"),
        refused("--flow", {"dryrun", odd, "--flow", "a\xff"}, 2, "zarnik dryrun: --flow is not valid UTF-8 (byte offset 1)\n"),
        {.label = "file names that are not UTF-8",
         .args = {"dryrun", oddFlowName, "--context", oddContextName},
         .operation = "DryRunFlow",
         .reply = kEmptyResult,
         .out = "dry-run: 0 steps\n",
         .variables = R"({"flow":"{\"nodes\":[]}","context":"{\"method\":\"GET\"}"})"},
    });
}

// What the server and the flow file place in the report stays on its lines: a directive
// keeps the lines of its indentation and no other; a result key of the flow shows a mark
// that reorders a line as its JSON escape, so the skeleton reads as the same JSON.
TEST(DryRunReport, DirectivesAndSkeletonKeysStayOnTheirLines) {
    TempDir dir;
    const std::string flowPath = dir.write(
        "flow.json",
        R"({"nodes":[{"data":{"action_type":"graphql","config":{"result_key":"q\u202ex"}}}]})");
    // One directive is JSON carrying the same escape, reindented with its escape text kept; the
    // other is plain text whose line feed and tab get escaped.
    const std::string reply =
        R"({"data":{"dryRunFlow":{"steps":[],"directives":["{\"redirect\":\"/a\u202e\",\"n\":[1]}",)"
        R"("not json\n\u2713 forged\tline"],"suppressed":[],"error":null}}})";
    const CommandCase c{.label = "report",
                        .args = {"dryrun", flowPath},
                        .operation = "DryRunFlow",
                        .reply = reply,
                        .out = "dry-run: 0 steps\n\ndirectives (2):\n"
                               "  - {\n      \"redirect\": \"/a\\u202e\",\n      \"n\": [\n        1\n      ]\n    }\n"
                               "  - not json\\n\u2713 forged\\tline\n"
                               "\nunmocked result keys (1) \u2014 dry-run used placeholders; fill the skeleton for "
                               "precise branches:\n{\"graphqlResults\":{\"q\\u202ex\":{}}}\n",
                        .variables = R"({"flow":"{\"nodes\":[{\"data\":{\"action_type\":\"graphql\",\"config\":)"
                                     R"({\"result_key\":\"q\\u202ex\"}}}]}","context":"{}"})"};
    runCommandCases({&c, 1});
}

TEST(DryRunInput, UsageAndMissingKey) {
    const std::string usage =
        "usage: zarnik dryrun <flow.json | export.velflow.json | bundle.json | -> --url <graphql-endpoint> "
        "--key <vmr-api-key> [--flow <slug>] [--context <ctx.json>]  ('-' reads the JSON from stdin)\n";
    FakePlatform api;
    // No path, or two paths, prints the usage line on standard error with status 2.
    auto r = runZarnik(withEndpoint(api, {"dryrun"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, usage);
    r = runZarnik(withEndpoint(api, {"dryrun", "a.json", "b.json"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, usage);

    // Without --key or the key in the environment the command stops with status 2 and prints
    // nothing on standard output.
    r = runZarnik({"dryrun", "flow.json", "--url", api.url()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zarnik dryrun: --key is required (or export VELMORA_APIKEY)\n");

    // A flag parse error: the parser's message and listing, nothing else.
    r = runZarnik({"dryrun", "flow.json", "--timeout", "soon", "--key", "k"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("HTTP timeout in seconds (default 30)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("path to a JSON file with the dry-run request context (default: {})"), std::string::npos);
    EXPECT_NE(r.err.find("GraphQL endpoint, e.g. https://<tenant-host>/cms/graphql (required)"), std::string::npos);
    EXPECT_NE(r.err.find("API key (vmr_\u2026) sent as X-API-Key (required)"), std::string::npos);
    EXPECT_TRUE(api.requests().empty());
}

TEST(DryRunRequest, FailuresAreReportedOnStandardError) {
    struct Case {
        std::string name;
        Reply reply;
        std::string err;
    };
    // A status other than 200 fails, even 201; a JSON error body gives error and detail joined by
    // a dash, any other body is shown as is. errors in the reply win over data, a missing or null
    // data or result is a failure, and decode failures give the JSON path of the bad member.
    const Case cases[] = {
        {"HTTP status", Reply{.status = 500, .body = R"({"error":"BOOM","detail":"try later"})"},
         "HTTP 500: BOOM \u2014 try later"},
        {"status 201", Reply{.status = 201, .body = "created"}, "HTTP 201: created"},
        {"GraphQL errors win over data",
         Reply{.body = R"({"errors":[{"message":"bad flow","extensions":{"code":"FLOW_INVALID"}}],"data":{"dryRunFlow":{"steps":[]}}})"},
         "GraphQL error: bad flow \u2014 code: FLOW_INVALID"},
        {"null result", Reply{.body = R"({"data":{"dryRunFlow":null}})"}, "response carried no dryRunFlow data"},
        {"no data", Reply{.body = R"({})"}, "response carried no dryRunFlow data"},
        {"null data", Reply{.body = R"({"data":null})"}, "response carried no dryRunFlow data"},
        {"not JSON", Reply{.body = "<html>"}, "decode response: syntax error at offset 0: unexpected character '<'"},
        {"a field of the wrong kind",
         Reply{.body = R"({"data":{"dryRunFlow":{"steps":[{"node":"a"},{"mocked":"yes"}]}}})"},
         "decode response: data.dryRunFlow.steps[1].mocked: cannot decode string as boolean"},
        {"a directive of the wrong kind", Reply{.body = R"({"data":{"dryRunFlow":{"directives":[{"a":1}]}}})"},
         "decode response: data.dryRunFlow.directives[0]: cannot decode object as string"},
        {"data of the wrong kind", Reply{.body = R"({"data":[1]})"}, "decode response: data: cannot decode array as object"},
    };
    for (const auto& c : cases) {
        FakePlatform api;
        api.on("DryRunFlow", c.reply);
        auto r = runZarnik(withEndpoint(api, {"dryrun", "-"}), RunOptions{.stdinText = R"({"nodes":[]})", .env = {}});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        // Every failure exits 1 with empty output and this prefix, after exactly one request.
        EXPECT_EQ(r.err, "✗ dryRunFlow request failed: " + c.err + "\n") << c.name;
        EXPECT_EQ(api.requests().size(), 1u) << c.name;
    }
}

// The reply is read up to 4 MiB: a reply of exactly that size decodes, one byte more is cut
// and no longer parses.
TEST(DryRunRequest, RepliesAreReadUpToFourMiB) {
    // 4194304 bytes is 4 × 1024 × 1024.
    const std::size_t cap = 4194304;
    const std::string open = R"({"data":{"dryRunFlow":{"steps":[],"directives":[],"suppressed":[],"error":null}})";
    for (std::size_t size : {cap, cap + 1}) {
        FakePlatform api;
        // The reply is open, then size - open.size() - 1 spaces, then the closing brace, so its
        // length is exactly size. At cap + 1 the cut drops that brace and the object no longer
        // closes.
        api.on("DryRunFlow", open + std::string(size - open.size() - 1, ' ') + "}");
        auto r = runZarnik(withEndpoint(api, {"dryrun", "-"}), RunOptions{.stdinText = R"({"nodes":[]})", .env = {}});
        if (size == cap) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "dry-run: 0 steps\n");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(r.err.starts_with("✗ dryRunFlow request failed: decode response: ")) << r.err;
        }
    }
}

TEST(DryRunRequest, AnEndpointThatIsNotAURLIsABuildFailure) {
    // An ftp scheme is refused while the request is built, before any is sent; exit 1.
    auto r = runZarnik({"dryrun", "-", "--url", "ftp://example.com/x", "--key", "k"}, RunOptions{.stdinText = R"({"nodes":[]})", .env = {}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("✗ dryRunFlow request failed: build request: ", 0), 0u) << r.err;
}

TEST(ParseDryRunResult, AbsentAndNullKeepTheZeroValue) {
    // STEPS and Node match in any case, and a null step decodes to a default step.
    auto v = json::parse(R"({"STEPS":[null,{"Node":"x","branch":null}],"directives":null,"suppressed":["a",null],"error":null})");
    ASSERT_TRUE(v);
    auto r = parseDryRunResult(*v);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->steps.size(), 2u);
    EXPECT_EQ(r->steps[0].node, "");
    EXPECT_EQ(r->steps[1].node, "x");
    // A null branch stays unset rather than empty.
    EXPECT_FALSE(r->steps[1].branch);
    EXPECT_TRUE(r->directives.empty());
    // A null suppressed element becomes an empty string, and null directives leave the list empty.
    EXPECT_EQ(r->suppressed, (std::vector<std::string>{"a", ""}));
    EXPECT_FALSE(r->error);
}

}  // namespace
}  // namespace zarnik::cli
