/*
 * Tests for the runs command, which fetches a flow's recent node executions and prints them as a
 * table per node or as a JSON document. Each test scripts a fake platform with one reply to the
 * runs query, runs the CLI against it, and compares status, stdout, stderr and the requests sent.
 * The records use stamps measured against the harness clock, so the "last" column is fixed. The
 * aggregation, error-word and relative-time helpers are also called directly, without the CLI.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "cli/flows/flows_support.h"
#include "cli/flows/run_map.h"
#include "support/json_text.h"

namespace zarnik::cli::flowstest {
namespace {

// The exact query text the command must send. MapOfNodes compares it to the request's document, so
// any change to its fields or spacing fails that test.
const std::string kRunsDoc =
    "query ZarnikRuns($slug: String!, $limit: Int) {\n"
    "  flowRunsForFlow(slug: $slug, limit: $limit) { node_id action_type status error_message response_snippet "
    "duration_ms started_at }\n"
    "}";

// The harness clock stands at 2026-12-23T04:26:40Z.
std::string rec(const std::string& node, const std::string& type, const std::string& status, int ms,
                const std::string& started, const std::string& snippet = "", const std::string& error = "") {
    // Every member is always written, so an empty snippet or error reaches the command as "" and
    // never as a missing member.
    base::json::Value v = {{"node_id", node},   {"action_type", type},      {"status", status},
                           {"duration_ms", ms}, {"started_at", started},    {"response_snippet", snippet},
                           {"error_message", error}};
    // Compact JSON text for one record, which reply() splices into the list.
    return v.dump();
}

// Joins record texts into the data.flowRunsForFlow array of a reply. An empty vector gives an
// empty list, which the command reads as a flow with no runs.
std::string reply(const std::vector<std::string>& records) {
    std::string list;
    // A comma goes before every element except the first, so {r1, r2} becomes "r1,r2".
    for (std::size_t i = 0; i < records.size(); ++i) list += (i ? "," : "") + records[i];
    return R"({"data":{"flowRunsForFlow":[)" + list + "]}}";
}

// Fourteen records over five node ids, with an empty id used for guard rejections. The mix covers
// a condition's two branches, a future stamp, an empty stamp, an unparseable stamp, and an error
// with no message.
const std::vector<std::string> kRecords = {
    rec("send", "email", "error", 100, "2026-12-23T04:25:10Z", "", "smtp down"),
    rec("cond", "condition", "success", 10, "2026-12-23T03:00:00Z", "branch=then"),
    rec("", "guard", "rejected", 0, "2026-12-22T04:26:40Z", "guest\u2192/members"),
    rec("cond", "condition", "success", 10, "2026-12-23T04:26:30Z", "branch=else"),
    rec("big", "log", "success", 1, "2026-12-20T00:00:00Z"),
    rec("alpha", "http", "error", 5, "2026-12-23T04:00:00Z", "", ""),
    rec("cond", "condition", "success", 11, "2026-12-23T02:00:00Z", "branch=then"),
    rec("big", "log", "success", 1, ""),
    rec("alpha", "http", "success", 5, "bad stamp"),
    rec("send", "email", "success", 50, "2026-12-23T04:00:00Z"),
    rec("big", "log", "success", 2, "2026-12-19T00:00:00Z"),
    rec("alpha", "http", "success", 6, "2026-12-23T04:01:00Z"),
    rec("big", "log", "success", 1, "2026-12-18T00:00:00Z"),
    rec("", "guard", "rejected", 0, "2026-12-23T05:00:00Z", "guest\u2192/members"),
};

TEST(Runs, MapOfNodes) {
    FakePlatform api;
    api.on("ZarnikRuns", reply(kRecords));
    // The limit is passed as text and must arrive as the integer 50 in the query variables.
    auto r = runZarnik(withEndpoint(api, {"runs", "shop", "--limit", "50"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Traced from kRecords: send has 100 and 50 ms, so its avg is 75ms, and its last run, 90 s
    // before the clock, shows 1m. cond has 10, 10 and 11 ms, and integer division of 31 by 3 gives
    // 10ms. big has 1, 1, 2 and 1 ms, giving 1ms, and its latest stamp is 3 days 4 hours back,
    // shown as 3d. Rows sort by runs, high to low, with ties by name and the empty node last. A
    // row with errors gets ✗, and only errors with a message are listed below the table.
    EXPECT_EQ(r.out,
              "run map: flow \"shop\" \u2014 14 node executions (2 error), 5 nodes\n"
              "\n"
              "node                   type              runs  errors      avg  branches                 last\n"
              "big                    log                  4       0       1ms  \u2014                        3d\n"
              "alpha                  http                 3       1       5ms  \u2014                        ?  ✗\n"
              "cond                   condition            3       0      10ms  then 2\u00b7else 1            now\n"
              "send                   email                2       1      75ms  \u2014                        1m  ✗\n"
              "(no node)              guard                2       0       0ms  guard 2                  now\n"
              "\n"
              "last error per failing node:\n"
              "  send: smtp down\n"
              "\n"
              "note: guard = members-only rejections (guests bounced before the flow); sampled after ~20/min per route "
              "\u2014 the real count is higher. A storm can fill the recent window; raise --limit to see older node "
              "runs.\n"
              "\n"
              "DEGRADED: 2 ошибки в последних прогонах\n");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(documentOf(reqs[0]), kRunsDoc);
    expectVariables(reqs[0], R"({"limit":50,"slug":"shop"})");
    // The body carries its keys in sorted order.
    EXPECT_EQ(reqs[0].body.find("{\"query\":"), 0u) << reqs[0].body;
    // The variables object also holds its keys in sorted order, limit before slug, inside the raw
    // body.
    EXPECT_NE(reqs[0].body.find("\"variables\":{\"limit\":50,\"slug\":\"shop\"}"), std::string::npos) << reqs[0].body;
}

TEST(Runs, ServerTextCannotForgeARow) {
    FakePlatform api;
    // The node id, the type and the error message carry a tab, a newline and a CR/LF pair. Written
    // raw, they would split the table and forge a "  z: ok" error line.
    api.on("ZarnikRuns", reply({rec("a\tb", "x\ny", "error", 1, "2026-12-23T04:26:40Z", "", "down\r\n  z: ok")}));
    auto r = runZarnik(withEndpoint(api, {"runs", "shop"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Control characters appear as backslash escapes, so the row stays on one line and the columns
    // stay aligned.
    EXPECT_NE(r.out.find("\na\\tb                   x\\ny                 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  a\\tb: down\\r\\n  z: ok\n"), std::string::npos) << r.out;
}

TEST(Runs, LimitIsSentUnchanged) {
    struct Case {
        std::string limit;
        int status;
        std::string variables;  // "" when nothing may be sent
    };
    // The limit reaches the server unchanged across the full signed 64-bit range, 0 included,
    // which is not swapped for the default. One past the maximum fails flag parsing with status 2.
    const Case cases[] = {
        {"1", 0, R"({"limit":1,"slug":"shop"})"},
        {"0", 0, R"({"limit":0,"slug":"shop"})"},
        {"9223372036854775807", 0, R"({"limit":9223372036854775807,"slug":"shop"})"},
        {"9223372036854775808", 2, ""},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("ZarnikRuns", reply({}));
        auto r = runZarnik(withEndpoint(api, {"runs", "shop", "--limit", c.limit}));
        EXPECT_EQ(r.status, c.status) << c.limit << ": " << r.err;
        if (c.variables.empty()) {
            EXPECT_TRUE(api.requests().empty());
            // rfind(prefix, 0) == 0 checks only that stderr starts with this text.
            EXPECT_EQ(r.err.rfind("invalid value \"" + c.limit + "\" for flag -limit: parse error\n", 0), 0u) << r.err;
            continue;
        }
        ASSERT_EQ(api.requests().size(), 1u);
        expectVariables(api.requests()[0], c.variables);
    }
}

TEST(Runs, JSONDocument) {
    FakePlatform api;
    // For b, (3 + 4) / 2 gives avg_ms 3. last_at is the later stamp, 04:00, but last_error is e2,
    // the error listed last, even though its stamp is earlier. b's two runs put it ahead of a's
    // one.
    api.on("ZarnikRuns", reply({rec("b", "x", "error", 3, "2026-12-23T04:00:00Z", "", "e1"),
                                rec("a", "y", "success", 4, "2026-12-23T04:10:00Z", "branch=then"),
                                rec("b", "x", "error", 4, "2026-12-23T03:00:00Z", "", "e2")}));
    auto r = runZarnik(withEndpoint(api, {"runs", "shop", "--json"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "{\n  \"slug\": \"shop\",\n  \"total_runs\": 3,\n  \"errors\": 2,\n  \"degraded\": true,\n  \"nodes\": [\n"
              "    {\n      \"node\": \"b\",\n      \"action_type\": \"x\",\n      \"runs\": 2,\n      \"errors\": 2,\n"
              "      \"avg_ms\": 3,\n      \"last_at\": \"2026-12-23T04:00:00Z\",\n      \"last_error\": \"e2\",\n"
              "      \"then\": 0,\n      \"else\": 0,\n      \"guarded\": 0\n    },\n"
              "    {\n      \"node\": \"a\",\n      \"action_type\": \"y\",\n      \"runs\": 1,\n      \"errors\": 0,\n"
              "      \"avg_ms\": 4,\n      \"last_at\": \"2026-12-23T04:10:00Z\",\n      \"last_error\": \"\",\n"
              "      \"then\": 1,\n      \"else\": 0,\n      \"guarded\": 0\n    }\n  ]\n}\n");
}

TEST(Runs, EmptyFlow) {
    FakePlatform api;
    // A number beyond a double in a member that is not read fails nothing.
    api.on("ZarnikRuns", R"({"data":{"flowRunsForFlow":[],"x":1e400},"extensions":{"n":123456789012345678901234567890}})");
    auto r = runZarnik(withEndpoint(api, {"runs", "shop"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "run map: flow \"shop\" \u2014 0 node executions (0 error), 0 nodes\n\n"
              "node                   type              runs  errors      avg  branches                 last\n");
    // The second run reuses the same fake, so requests() holds both calls.
    auto j = runZarnik(withEndpoint(api, {"runs", "shop", "--json"}));
    EXPECT_EQ(j.out,
              "{\n  \"slug\": \"shop\",\n  \"total_runs\": 0,\n  \"errors\": 0,\n  \"degraded\": false,\n  \"nodes\": "
              "[]\n}\n");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // With no --limit, 100 is sent.
    expectVariables(reqs[0], R"({"limit":100,"slug":"shop"})");
    expectVariables(reqs[1], R"({"limit":100,"slug":"shop"})");
}

TEST(Runs, Failures) {
    struct Case {
        Reply reply;
        std::string err;
    };
    const Case cases[] = {
        {Reply{.body = R"({"data":{"flowRunsForFlow":null}})"}, "✗ flow \"sh\\\"op\" not found\n"},
        {Reply{.body = R"({"data":null})"}, "✗ flow \"sh\\\"op\" not found\n"},
        {Reply{.body = R"({"errors":[{"message":"boom"}]})"}, "✗ GraphQL: boom\n"},
        {Reply{.status = 502, .body = R"({"error":"bad gateway"})"}, "✗ HTTP 502: bad gateway\n"},
        {Reply{.body = "not json"}, ""},
        {Reply{.body = R"({"data":{"flowRunsForFlow":[{"duration_ms":"x"}]}})"},
         "✗ decode response: data.flowRunsForFlow[0].duration_ms: cannot decode string as integer\n"},
        {Reply{.body = R"({"data":{"flowRunsForFlow":[{"duration_ms":1e400}]}})"},
         "✗ decode response: data.flowRunsForFlow[0].duration_ms: cannot decode number 1e400 as integer\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("ZarnikRuns", c.reply);
        auto r = runZarnik(withEndpoint(api, {"runs", "sh\"op"}));
        // Every failure exits with status 1 and writes nothing to stdout.
        EXPECT_EQ(r.status, 1) << c.reply.body;
        EXPECT_EQ(r.out, "");
        // Non-JSON text is checked only by its prefix, since the parser's wording follows it.
        if (c.err.empty())
            EXPECT_EQ(r.err.rfind("✗ decode response: ", 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, c.err);
    }
}

TEST(Runs, UsageAndKey) {
    FakePlatform api;
    // With no slug, the command prints usage, exits with status 2 and sends nothing.
    auto u = runZarnik(withEndpoint(api, {"runs"}));
    EXPECT_EQ(u.status, 2);
    EXPECT_EQ(u.err.rfind("usage: zarnik runs <slug> --url <graphql> --key <", 0), 0u) << u.err;
    EXPECT_NE(u.err.find("\u2026> [--limit <n>] [--json]\n"), std::string::npos) << u.err;
    // Only --url is given, so the key must come from the environment. When it is absent, the
    // command exits with status 2.
    auto k = runZarnik({"runs", "shop", "--url", api.url()});
    EXPECT_EQ(k.status, 2);
    EXPECT_EQ(k.err, "zarnik runs: --key is required (or export VELMORA_APIKEY)\n");
    auto t = runZarnik(withEndpoint(api, {"runs", "shop", "--timeout", "5"}));
    EXPECT_EQ(t.status, 2);  // the command has no --timeout
    // None of the three refusals reached the server.
    EXPECT_TRUE(api.requests().empty());
}

TEST(Runs, Aggregation) {
    using flows::FlowRunRecord;
    std::vector<FlowRunRecord> records;
    auto add = [&](std::string node, int n) {
        for (int i = 0; i < n; ++i) {
            FlowRunRecord r;
            r.nodeId = node;
            // The third record of each node (i == 2) lasts 11 ms and the rest 10, so each
            // three-run node averages 31 / 3 = 10.
            r.durationMs = 10 + (i == 2);
            records.push_back(r);
        }
    };
    add("", 5);
    add("zeta", 3);
    add("beta", 3);
    add("omega", 4);
    // The empty node has the most runs, 5, yet sorts last. omega's 4 comes next, then beta and
    // zeta, whose 3 each tie and are ordered by name.
    auto nodes = flows::aggregateRunsByNode(records);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0].node, "omega");
    EXPECT_EQ(nodes[1].node, "beta");
    EXPECT_EQ(nodes[2].node, "zeta");
    EXPECT_EQ(nodes[3].node, "");
    EXPECT_EQ(nodes[1].avgMs, 10);  // 10, 10 and 11
}

TEST(Runs, ErrorWord) {
    struct Case {
        std::int64_t n;
        std::string word;
    };
    // The form follows the last two digits: 1 and 21 take one form, 2 to 4 and 22 to 24 take
    // another, and 0, 5, 11 to 14, 25 and 111 take the third.
    const Case cases[] = {{1, "ошибка"},   {2, "ошибки"},   {3, "ошибки"},  {4, "ошибки"},  {5, "ошибок"},
                          {11, "ошибок"},  {12, "ошибок"},  {14, "ошибок"}, {21, "ошибка"}, {22, "ошибки"},
                          {24, "ошибки"},  {25, "ошибок"},  {111, "ошибок"}, {0, "ошибок"}};
    for (const Case& c : cases) EXPECT_EQ(flows::runErrorWord(c.n), c.word) << c.n;
}

TEST(Runs, RelativeTime) {
    using namespace std::chrono;
    const auto now = system_clock::time_point(seconds(1798000000));  // 2026-12-23T04:26:40Z
    struct Case {
        std::string stamp, want;
    };
    // The rules traced here: any future stamp, or one under 60 s old, is "now". Whole minutes
    // follow up to 59m, then whole hours up to 23h, then days, always rounded down: 599.5 s gives
    // 9m. Offsets are applied before comparing, fractional seconds are accepted, and a stamp
    // without "T" or without a zone reads "?". So does any field out of range, such as day 0, Feb
    // 30, hour 24, second 60 or offset +24:00.
    const Case cases[] = {
        {"2026-12-23T04:25:10Z", "1m"},          {"2026-12-22T04:27:40Z", "23h"},
        {"2026-12-22T04:26:40Z", "1d"},          {"2026-12-23T05:00:00Z", "now"},
        {"2026-12-23T04:26:00.999Z", "now"},     {"2026-12-23T07:26:40+03:00", "now"},
        {"2026-12-23T01:26:40-03:00", "now"},    {"2026-12-23T04:16:40.5+00:00", "9m"},
        {"", "?"},                               {"2026-12-23 04:26:40Z", "?"},
        {"2026-12-23T04:26:40", "?"},            {"2026-02-30T00:00:00Z", "?"},
        // Each unit at its last value and one past it.
        {"2026-12-23T04:25:41Z", "now"},         {"2026-12-23T04:25:40Z", "1m"},
        {"2026-12-23T03:26:41Z", "59m"},         {"2026-12-23T03:26:40Z", "1h"},
        {"2026-12-22T04:26:41Z", "23h"},
        // The fields of the time stamp at their limits.
        {"2026-12-22T23:00:00Z", "5h"},          {"2026-12-22T24:00:00Z", "?"},
        {"2026-12-22T23:59:00Z", "4h"},          {"2026-12-22T23:60:00Z", "?"},
        {"2026-12-22T23:59:59Z", "4h"},          {"2026-12-22T23:59:60Z", "?"},
        {"2026-12-00T00:00:00Z", "?"},           {"2026-12-01T00:00:00Z", "22d"},
        {"2025-12-31T00:00:00Z", "357d"},        {"2026-12-32T00:00:00Z", "?"},
        {"2026-00-01T00:00:00Z", "?"},           {"2026-13-01T00:00:00Z", "?"},
        {"2026-12-23T04:26:40+23:59", "23h"},    {"2026-12-23T04:26:40+24:00", "?"},
        {"2026-12-23T04:26:40-00:59", "now"},    {"2026-12-23T04:26:40-00:60", "?"},
    };
    // relTime takes the clock as an argument, so these results don't depend on the real time.
    for (const Case& c : cases) EXPECT_EQ(flows::relTime(now, c.stamp), c.want) << c.stamp;
}

}  // namespace
}  // namespace zarnik::cli::flowstest
