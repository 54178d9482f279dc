/*
 * Exercises the flow run, job and jobs commands against a fake GraphQL platform. Each test queues
 * canned replies by operation name, runs the CLI with the fake endpoint appended, and checks the
 * exit status, stdout, stderr, the recorded sleeps and the exact requests sent. Run cases cover
 * queuing without waiting, failures with hint lines, refusals that send nothing, and --wait
 * polling every 2000 ms until a terminal status. waitForJob is also driven directly with a clock
 * that the sleeper advances, to pin down when it gives up. The rest covers job detail as text and
 * JSON, and the jobs list with its truncation, escaping, key masking and limit parsing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "cli/flows/jobs.h"
#include "cli/flows/flows_support.h"

namespace zarnik::cli::flowstest {
namespace {

using std::chrono::milliseconds;
using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;

// The mutation text that flow run must send. documentOf is compared to it character for character,
// so any change to the whitespace or field order in the client fails these tests.
const std::string kRunDoc =
    "mutation ZarnikRunFlow($slug: String!, $args: String) {\n"
    "  runFlow(slug: $slug, args: $args) { id flow_id flow_slug trigger_kind status scheduled_for }\n"
    "}";
// The query sent both by flow job and by every --wait poll. It selects every member the detail
// output reads, including the visits and loops sub-objects.
const std::string kJobDoc =
    "query ZarnikRunJob($id: ID!) {\n"
    "  flowRunJob(id: $id) { id flow_id flow_slug trigger_kind trigger_id status attempt scheduled_for started_at "
    "finished_at duration_ms error error_code args journal_incomplete journal_evicted fence_active retry_after "
    "counts { success error skipped } total_duration_ms visits { node_id action_type status error_message "
    "duration_ms started_at loop_node_id loop_index loop_total loop_errors } loops { node_id processed total "
    "errors } }\n"
    "}";

// Canned runFlow reply. Its pending status and scheduled_for are what the queued line prints.
const std::string kQueued =
    R"({"data":{"runFlow":{"id":"j1","flow_id":"f1","flow_slug":"nightly","trigger_kind":"manual","status":"pending","scheduled_for":"2027-01-01T00:00:00Z"}}})";

// Builds a flowRunJob reply with id j1, a manual trigger and a fixed scheduled_for, with the
// status spliced in. extra is pasted right after scheduled_for, so a non-empty extra must begin
// with a comma, as in job("failed", kDetailExtra).
std::string job(const std::string& status, const std::string& extra = "") {
    return R"({"data":{"flowRunJob":{"id":"j1","status":")" + status +
           R"(","trigger_kind":"manual","scheduled_for":"2027-01-01T00:00:00Z")" + extra + "}}}";
}

// Covers every part of the detail text: both durations, an error with a code, step counts, both
// journal flags, three visits and one loop summary. Visit b sits in loop L with an index and an
// error message. Visit c names loop L but carries no loop_index.
const std::string kDetailExtra =
    R"(,"duration_ms":1200,"total_duration_ms":1100,"started_at":"s0","finished_at":"s1","error":"step failed",)"
    R"("error_code":"E_STEP","args":"{}","counts":{"success":2,"error":1,"skipped":0},"journal_incomplete":true,)"
    R"("journal_evicted":true,"visits":[{"node_id":"a","action_type":"http","status":"success","duration_ms":300},)"
    R"({"node_id":"b","action_type":"map","status":"error","duration_ms":20,"loop_node_id":"L","loop_index":3,"error_message":"bad row"},)"
    R"({"node_id":"c","action_type":"map","status":"success","duration_ms":5,"loop_node_id":"L"}],)"
    R"("loops":[{"node_id":"L","processed":4,"total":5,"errors":1}])";
// The expected rendering of job("failed", kDetailExtra). The head line is id, status, trigger and
// scheduled_for joined by tabs, followed by indented lines. Visit b gets a "loop L[3]" column and
// a "! bad row" column. Visit c, with loop_node_id but no loop_index, shows no loop column at all.
const std::string kDetailText =
    "j1\tfailed\tmanual\t2027-01-01T00:00:00Z\n"
    "  duration: 1200 ms (journal 1100 ms)\n"
    "  started: s0  finished: s1\n"
    "  ! step failed (E_STEP)\n"
    "  steps: 2 ok, 1 errors, 0 skipped\n"
    "  ! journal incomplete (a visit failed to record)\n"
    "  ! journal evicted by retention\n"
    "  a\thttp\tsuccess\t300ms\n"
    "  b\tmap\terror\t20ms\tloop L[3]\t! bad row\n"
    "  c\tmap\tsuccess\t5ms\n"
    "  loop L: 4/5 processed, 1 errors\n";

// Without --wait the command sends one runFlow request, never sleeps and exits 0. --args is
// forwarded as a string variable, exactly as typed. --json prints the whole job record, with
// members missing from the reply filled with empty strings, 0 or false.
TEST(FlowRun, QueuesWithoutWaiting) {
    struct Case {
        std::vector<std::string> flags;
        std::string vars;
        std::string out;
    };
    const Case cases[] = {
        {{}, R"({"slug":"nightly"})",
         "✓ run queued: j1\tpending\t2027-01-01T00:00:00Z\n  follow: zarnik flow job j1  (or re-run with --wait)\n"},
        {{"--args", R"({"source":"manual"})"}, R"({"slug":"nightly","args":"{\"source\":\"manual\"}"})",
         "✓ run queued: j1\tpending\t2027-01-01T00:00:00Z\n  follow: zarnik flow job j1  (or re-run with --wait)\n"},
        // The text goes on as written, whatever numbers it holds.
        {{"--args", R"({"n":1e400, "d":12345678901234567890.123})"},
         R"({"slug":"nightly","args":"{\"n\":1e400, \"d\":12345678901234567890.123}"})",
         "✓ run queued: j1\tpending\t2027-01-01T00:00:00Z\n  follow: zarnik flow job j1  (or re-run with --wait)\n"},
        {{"--json"}, R"({"slug":"nightly"})",
         "{\n  \"id\": \"j1\",\n  \"flow_id\": \"f1\",\n  \"flow_slug\": \"nightly\",\n  \"trigger_kind\": \"manual\",\n  "
         "\"trigger_id\": \"\",\n  \"status\": \"pending\",\n  \"attempt\": 0,\n  \"scheduled_for\": "
         "\"2027-01-01T00:00:00Z\",\n  \"started_at\": \"\",\n  \"finished_at\": \"\",\n  \"duration_ms\": 0,\n  "
         "\"error\": \"\",\n  \"error_code\": \"\",\n  \"fence_active\": false,\n  \"retry_after\": \"\"\n}\n"},
    };
    // A fresh FakePlatform per case keeps each case's recorded requests separate from the others.
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("ZarnikRunFlow", kQueued);
        std::vector<std::string> args = {"flow", "run", "nightly"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
        // An empty sleep log shows that no polling happened.
        EXPECT_TRUE(r.sleeps.empty());
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(documentOf(reqs[0]), kRunDoc);
        expectVariables(reqs[0], c.vars);
    }
}

// Even with --wait, a failing runFlow ends the command after its single request with exit 1. A
// known error code in the message adds a hint line. Example: a message holding both
// FLOW_NOT_PUBLISHED and FLOW_DAILY_CAP_REACHED gets only the publish hint. A null runFlow result
// and an id of the wrong type fail as well.
TEST(FlowRun, Failures) {
    // Every case uses the same slug and flags; only the reply and the expected stderr vary.
    // operations lists ZarnikRunFlow alone, so no ZarnikRunJob poll may follow the failure.
    auto failing = [](std::string reply, std::string err) {
        return CommandCase{.label = reply,
                           .args = {"flow", "run", "nightly", "--wait"},
                           .operation = "ZarnikRunFlow",
                           .reply = reply,
                           .status = 1,
                           .err = std::move(err),
                           .variables = R"({"slug":"nightly"})",
                           .operations = {"ZarnikRunFlow"}};
    };
    const CommandCase cases[] = {
        failing(R"({"errors":[{"message":"manual runs need an automation flow","extensions":{"code":"FLOW_TRIGGER_UNSUPPORTED"}}]})",
                "✗ run flow: GraphQL error: manual runs need an automation flow \u2014 code: FLOW_TRIGGER_UNSUPPORTED\n"
                "  this flow is origin=site (HTTP forms); manual runs exist only for origin=automation flows\n"),
        failing(R"({"errors":[{"message":"FLOW_NOT_PUBLISHED and FLOW_DAILY_CAP_REACHED"}]})",
                "✗ run flow: GraphQL error: FLOW_NOT_PUBLISHED and FLOW_DAILY_CAP_REACHED\n"
                "  publish the flow first: zarnik publish <slug>\n"),
        failing(R"({"errors":[{"message":"FLOW_RUN_ALREADY_ACTIVE"}]})",
                "✗ run flow: GraphQL error: FLOW_RUN_ALREADY_ACTIVE\n"
                "  another run of this flow is active; wait for it or cancel it in the vendor console\n"),
        failing(kBoomPlain, "✗ run flow: GraphQL error: boom\n"),
        failing(R"({"data":{"runFlow":null}})", "✗ runFlow returned no job\n"),
        failing(R"({"data":{"runFlow":{"id":5}}})", "✗ decode job: runFlow.id: cannot decode number 5 as string\n"),
    };
    runCommandCases(cases);
}

// Each refusal exits 2. An --args value that is not a JSON object is rejected, a missing slug
// prints the usage line, and a missing key is reported when only the URL is appended
// (Appended::Url).
TEST(FlowRun, RefusalsSendNothing) {
    const CommandCase cases[] = {
        {.args = {"flow", "run", "nightly", "--args", "[1]"},
         .status = 2,
         .err = "✗ --args must be a JSON object: cannot decode array as object\n"},
        {.args = {"flow", "run"},
         .status = 2,
         .err = "usage: zarnik flow run <flow-slug> [--args '{\u2026}'] [--wait] [--json] --url \u2026 --key \u2026\n"},
        {.args = {"flow", "run", "nightly"},
         .status = 2,
         .err = "zarnik flow run: --key is required (or export VELMORA_APIKEY)\n",
         .appended = Appended::Url},
    };
    runCommandCases(cases);
}

// Each entry in statuses is queued as the reply to one poll, in order. The empty status in {"",
// "partial"} is not terminal, so it is polled again. success and partial exit 0, failed and
// cancelled exit 1, and text mode prints only the head line of the last job.
TEST(FlowRun, WaitPollsEveryTwoSecondsUntilTerminal) {
    struct Case {
        std::vector<std::string> statuses;  // the job as each poll reads it
        bool json;
        int status;
    };
    const Case cases[] = {
        {{"pending", "processing", "success"}, false, 0},
        {{"", "partial"}, false, 0},
        {{"processing", "failed"}, false, 1},
        {{"cancelled"}, true, 1},
        {{"processing", "success"}, true, 0},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("ZarnikRunFlow", kQueued);
        for (const std::string& s : c.statuses) api.on("ZarnikRunJob", job(s));
        std::vector<std::string> args = {"flow", "run", "nightly", "--wait"};
        if (c.json) args.push_back("--json");
        auto r = runZarnik(withEndpoint(api, args));
        const std::string last = c.statuses.back();
        EXPECT_EQ(r.status, c.status) << last;
        EXPECT_EQ(r.err, "");
        // One sleep falls between each pair of polls. For example, three statuses give two sleeps
        // of 2000 ms each.
        EXPECT_EQ(r.sleeps, std::vector<milliseconds>(c.statuses.size() - 1, milliseconds(2000)));
        if (c.json)
            EXPECT_NE(r.out.find("\"status\": \"" + last + "\""), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out, "j1\t" + last + "\tmanual\t2027-01-01T00:00:00Z\n");
        auto reqs = api.requests();
        // One run mutation plus one read per status. The loop starts at 1 to skip the mutation.
        ASSERT_EQ(reqs.size(), c.statuses.size() + 1);
        for (std::size_t i = 1; i < reqs.size(); ++i) {
            EXPECT_EQ(documentOf(reqs[i]), kJobDoc);
            expectVariables(reqs[i], R"({"id":"j1"})");
        }
    }
}

// With --wait-timeout -1 the first read already ends the wait, so there are exactly two requests
// and no sleep. Every error is prefixed "wait:", and stdout stays empty even with --json.
TEST(FlowRun, WaitFailures) {
    struct Case {
        std::string reply;
        std::string err;
    };
    const Case cases[] = {
        {job("processing"), "✗ wait: job j1 still processing after -1s\n"},
        {R"({"data":{"flowRunJob":null}})", "✗ wait: no job with id j1\n"},
        {kBoomPlain, "✗ wait: GraphQL error: boom\n"},
        {R"({"data":{"flowRunJob":{"visits":{}}}})", "✗ wait: decode job: flowRunJob.visits: cannot decode object as array\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("ZarnikRunFlow", kQueued);
        api.on("ZarnikRunJob", c.reply);
        auto r = runZarnik(withEndpoint(api, {"flow", "run", "nightly", "--wait", "--wait-timeout", "-1", "--json"}));
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.sleeps.empty());
        EXPECT_EQ(api.requests().size(), 2u);
    }
}

// A clock that the sleeper moves on, so that the deadline is reached.
TEST(WaitForJob, GivesUpOneIntervalPastTheDeadline) {
    // timeout is in seconds. reads is how many ZarnikRunJob requests are expected before
    // waitForJob gives up.
    struct Case {
        long long timeout;
        std::size_t reads;  // every read finds the job running
        std::string message;
    };
    // Traces at 2 s per poll: timeout 11 reads at 0 to 10 (six reads), then reads at 12, which is
    // past 11, for 7 in all. Timeout 12 also reads at 12, because that is not past the deadline,
    // and gives up at 14, for 8 reads. Timeout 1 reads at 0 and 2. Timeout -1 is already past at
    // 0, so it reads once. The message repeats the timeout as given.
    const Case cases[] = {
        // Reads at 0, 2, ..., 10 find it running; the read at 12 is past the deadline.
        {10, 7, "job j1 still processing after 10s"},
        {11, 7, "job j1 still processing after 11s"},
        {12, 8, "job j1 still processing after 12s"},
        {1, 2, "job j1 still processing after 1s"},
        // A read exactly at the deadline is not past it.
        {0, 2, "job j1 still processing after 0s"},
        {-1, 1, "job j1 still processing after -1s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        FakePlatform api;
        api.on("ZarnikRunJob", job("processing"));
        std::istringstream in;
        std::ostringstream out, err;
        // A fixed starting instant; only the time moved by the sleeper matters.
        auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1798000000));
        std::vector<milliseconds> sleeps;
        // A hand-built Context: empty input, captured output streams, and an environment lookup
        // that finds nothing for any name. The sleeper records each duration and advances t by it,
        // so the clock returns the simulated time of each read.
        Context ctx{in, out, err, [](std::string_view) { return std::optional<std::string>(); }, false,
                    [&](milliseconds d) {
                        sleeps.push_back(d);
                        t += d;
                    },
                    [&] { return t; },
                    /*utcOffset=*/{}};
        PlatformClient client(ctx, Endpoint{api.url(), "vmr_k"}, 30);
        auto d = flows::waitForJob(ctx, client, "j1", std::chrono::seconds(c.timeout));
        // waitForJob returns an expected-style result, and an empty one here means it gave up with
        // an error.
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().message, c.message);
        EXPECT_EQ(api.requests().size(), c.reads);
        EXPECT_EQ(sleeps, std::vector<milliseconds>(c.reads - 1, milliseconds(2000)));
    }
}

// Zero units are left out before the largest unit present, but kept after it. So 120 gives 2m0s
// and 3600 gives 1h0m0s, while 3725 gives 1h2m5s and 0 gives 0s.
TEST(WaitForJob, DurationText) {
    EXPECT_EQ(flows::durationText(std::chrono::seconds(120)), "2m0s");
    EXPECT_EQ(flows::durationText(std::chrono::seconds(45)), "45s");
    EXPECT_EQ(flows::durationText(std::chrono::seconds(3600)), "1h0m0s");
    EXPECT_EQ(flows::durationText(std::chrono::seconds(3725)), "1h2m5s");
    EXPECT_EQ(flows::durationText(std::chrono::seconds(0)), "0s");
}

// The first half checks the detail text and the id variable. The second half checks JSON for a job
// that has only one visit. Absent counts and loops print null, absent strings print as empty, and
// the visit's loop_total and loop_errors print null while its given loop_index of 0 prints 0.
// Unlike the queued run's JSON, this record goes on past retry_after with the journal, counts,
// visits and loops members.
TEST(FlowJob, DetailAsTextAndJSON) {
    FakePlatform api;
    api.on("ZarnikRunJob", job("failed", kDetailExtra));
    auto r = runZarnik(withEndpoint(api, {"flow", "job", "j1"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kDetailText);
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    expectVariables(reqs[0], R"({"id":"j1"})");

    FakePlatform bare;
    bare.on("ZarnikRunJob", job("success", R"(,"visits":[{"node_id":"a","loop_index":0}])"));
    auto j = runZarnik(withEndpoint(bare, {"flow", "job", "j1", "--json"}));
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(j.out,
              "{\n  \"id\": \"j1\",\n  \"flow_id\": \"\",\n  \"flow_slug\": \"\",\n  \"trigger_kind\": \"manual\",\n  "
              "\"trigger_id\": \"\",\n  \"status\": \"success\",\n  \"attempt\": 0,\n  \"scheduled_for\": "
              "\"2027-01-01T00:00:00Z\",\n  \"started_at\": \"\",\n  \"finished_at\": \"\",\n  \"duration_ms\": 0,\n  "
              "\"error\": \"\",\n  \"error_code\": \"\",\n  \"fence_active\": false,\n  \"retry_after\": \"\",\n  "
              "\"journal_incomplete\": false,\n  \"journal_evicted\": false,\n  \"counts\": null,\n  "
              "\"total_duration_ms\": 0,\n  \"visits\": [\n    {\n      \"node_id\": \"a\",\n      \"action_type\": "
              "\"\",\n      \"status\": \"\",\n      \"error_message\": \"\",\n      \"duration_ms\": 0,\n      "
              "\"started_at\": \"\",\n      \"loop_node_id\": \"\",\n      \"loop_index\": 0,\n      \"loop_total\": "
              "null,\n      \"loop_errors\": null\n    }\n  ],\n  \"loops\": null\n}\n");
}

// The duration line shows when either duration is known, with both.
TEST(FlowJob, DurationLineWhenEitherDurationIsKnown) {
    // The head line every case starts with; cases differ only in the duration line after it.
    const std::string head = "j1\tsuccess\tmanual\t2027-01-01T00:00:00Z\n";
    const auto shown = [&](const std::string& extra, const std::string& out) {
        return CommandCase{.label = extra,
                           .args = {"flow", "job", "j1"},
                           .operation = "ZarnikRunJob",
                           .reply = job("success", extra),
                           .out = head + out,
                           .variables = R"({"id":"j1"})"};
    };
    // A non-zero value in either duration prints the line with both, the missing one as 0. Both
    // zero or both absent print no duration line.
    const CommandCase cases[] = {
        shown(R"(,"duration_ms":1200)", "  duration: 1200 ms (journal 0 ms)\n"),
        shown(R"(,"total_duration_ms":1100)", "  duration: 0 ms (journal 1100 ms)\n"),
        shown(R"(,"duration_ms":1,"total_duration_ms":2)", "  duration: 1 ms (journal 2 ms)\n"),
        shown(R"(,"duration_ms":0,"total_duration_ms":0)", ""),
        shown("", ""),
    };
    runCommandCases(cases);
}

// --wait ends by printing the terminal job in the same detail format as flow job. A failed job
// still writes its detail to stdout and exits 1.
TEST(FlowJob, WaitPrintsTheDetailOfTheTerminalJob) {
    FakePlatform api;
    api.on("ZarnikRunFlow", kQueued);
    api.on("ZarnikRunJob", job("failed", kDetailExtra));
    auto r = runZarnik(withEndpoint(api, {"flow", "run", "nightly", "--wait"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kDetailText);
}

// Each error is prefixed "job:". A null flowRunJob means no such job, and a null data member is a
// decode failure.
TEST(FlowJob, Failures) {
    auto failing = [](std::string reply, std::string err) {
        return CommandCase{.label = reply,
                           .args = {"flow", "job", "j9"},
                           .operation = "ZarnikRunJob",
                           .reply = reply,
                           .status = 1,
                           .err = std::move(err),
                           .variables = R"({"id":"j9"})"};
    };
    const CommandCase cases[] = {
        failing(R"({"data":{"flowRunJob":null}})", "✗ job: no job with id j9\n"),
        failing(kBoomPlain, "✗ job: GraphQL error: boom\n"),
        failing(R"({"data":null})", "✗ job: decode job: the reply carried no data\n"),
    };
    runCommandCases(cases);
}

// The --limit text is parsed as a 64-bit integer and sent unchanged, so 0, -1 and INT64_MAX all
// reach the server. One past INT64_MAX fails flag parsing with exit 2 and sends no request.
TEST(FlowJobs, LimitIsSentUnchanged) {
    struct Case {
        std::string limit;
        std::string variables;  // "" when the flag fails to parse
    };
    const Case cases[] = {
        {"0", R"({"slug":"nightly","limit":0})"},
        {"-1", R"({"slug":"nightly","limit":-1})"},
        {"9223372036854775807", R"({"slug":"nightly","limit":9223372036854775807})"},
        {"9223372036854775808", ""},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("ZarnikRunJobs", R"({"data":{"flowRunJobs":[]}})");
        auto r = runZarnik(withEndpoint(api, {"flow", "jobs", "nightly", "--limit", c.limit}));
        SCOPED_TRACE(c.limit);
        if (c.variables.empty()) {
            EXPECT_EQ(r.status, 2);
            // rfind with position 0 matches only at the start, so this checks that stderr begins
            // with the parse message.
            EXPECT_EQ(r.err.rfind("invalid value \"" + c.limit + "\" for flag -limit: parse error\n", 0), 0u) << r.err;
            EXPECT_TRUE(api.requests().empty());
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(api.requests().size(), 1u);
        expectVariables(api.requests()[0], c.variables);
    }
}

// List rows are id, trigger, status, scheduled_for, duration in ms, and one last column. That
// column holds the error when one is present, otherwise the error_code: j0 shows its error, not E.
// An error longer than 80 characters is cut to 80 plus an ellipsis, while exactly 80 is kept
// whole. Tabs and newlines in values print as \t and \n, and a job(s) count line ends the list.
TEST(FlowJobs, RepliesToOutput) {
    const std::string long81(81, 'e');
    // The key is masked before the error column is cut at 80, and the cut falls before the
    // "***" rather than inside it.
    const std::string key = "vmr_hostileKey0123456789";
    // A reply whose error holds `before` copies of 'e', then the run's own key, then `after`. The
    // key is 24 characters, so masking shrinks it to "***".
    auto keyed = [&](std::size_t before, std::string after) {
        return R"({"data":{"flowRunJobs":[{"id":"j1","status":"failed","error":")" + std::string(before, 'e') + key +
               after + R"("}]}})";
    };
    struct Case {
        std::string reply;
        bool json;
        int status;
        std::string out, err;
        std::string key = {};  // the run's key in place of the short test key
    };
    // Key cases: 78 e's plus "***" would be 81, and since a cut at 80 would land inside "***", the
    // cut falls before it. 77 plus 3 is exactly 80 and stays whole. 70 plus 3 plus "zz" is 75.
    const Case cases[] = {
        {R"({"data":{"flowRunJobs":[)"
         R"({"id":"j2","trigger_kind":"schedule","status":"success","scheduled_for":"t2","duration_ms":40},)"
         R"({"id":"j1","trigger_kind":"manual","status":"failed","scheduled_for":"t1","duration_ms":7,"error_code":"E_CAP"},)"
         R"({"id":"j0","trigger_kind":"manual","status":"failed","scheduled_for":"t0","error":")" +
             long81 + R"(","error_code":"E"}]}})",
         false, 0,
         "j2\tschedule\tsuccess\tt2\t40ms\t\nj1\tmanual\tfailed\tt1\t7ms\tE_CAP\nj0\tmanual\tfailed\tt0\t0ms\t" +
             std::string(80, 'e') + "\u2026\n3 job(s)\n",
         ""},
        {R"({"data":{"flowRunJobs":[{"id":"j1","status":"failed","error":")" + std::string(80, 'e') + R"("}]}})", false, 0,
         "j1\t\tfailed\t\t0ms\t" + std::string(80, 'e') + "\n1 job(s)\n", ""},
        {R"({"data":{"flowRunJobs":[{"id":"j\tx","trigger_kind":"m\n","status":"ok","scheduled_for":"t","error":"a\tb"}]}})",
         false, 0, "j\\tx\tm\\n\tok\tt\t0ms\ta\\tb\n1 job(s)\n", ""},
        {R"({"data":{"flowRunJobs":[]}})", false, 0, "no runs for nightly\n", ""},
        {R"({"data":{"flowRunJobs":null}})", true, 0, "{\n  \"flow\": \"nightly\",\n  \"jobs\": []\n}\n", ""},
        {kBoomPlain, false, 1, "", "✗ list jobs: GraphQL error: boom\n"},
        {R"({"data":{"flowRunJobs":[{"attempt":"x"}]}})", false, 1, "",
         "✗ decode jobs: flowRunJobs[0].attempt: cannot decode string as integer\n"},
        {keyed(78, ""), false, 0, "j1\t\tfailed\t\t0ms\t" + std::string(78, 'e') + "\u2026\n1 job(s)\n", "", key},
        {keyed(77, ""), false, 0, "j1\t\tfailed\t\t0ms\t" + std::string(77, 'e') + "***\n1 job(s)\n", "", key},
        {keyed(70, "zz"), false, 0, "j1\t\tfailed\t\t0ms\t" + std::string(70, 'e') + "***zz\n1 job(s)\n", "", key},
        {R"({"data":{"flowRunJobs":[{"attempt":1e400}]}})", false, 1, "",
         "✗ decode jobs: flowRunJobs[0].attempt: cannot decode number 1e400 as integer\n"},
        // A number beyond a double in a member that is not read fails nothing.
        {R"({"data":{"flowRunJobs":[{"id":"j1","status":"ok","x":1e400,"counts":{"n":123456789012345678901234567890}}]}})",
         false, 0, "j1\t\tok\t\t0ms\t\n1 job(s)\n", ""},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("ZarnikRunJobs", c.reply);
        std::vector<std::string> args = {"flow", "jobs", "nightly", "--limit", "5"};
        if (c.json) args.push_back("--json");
        args = withEndpoint(api, args);
        if (!c.key.empty()) args.insert(args.end(), {"--key", c.key});  // the last --key wins
        auto r = runZarnik(args);
        EXPECT_EQ(r.status, c.status) << c.reply;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        // The list request always carries the slug and the limit 5 given on the command line.
        expectVariables(reqs[0], R"({"slug":"nightly","limit":5})");
        // The list query selects only the summary members, without the visits, loops or journal
        // members of the detail query.
        EXPECT_EQ(documentOf(reqs[0]),
                  "query ZarnikRunJobs($slug: String!, $limit: Int) {\n  flowRunJobs(flow_slug: $slug, limit: $limit) "
                  "{ id flow_id flow_slug trigger_kind trigger_id status attempt scheduled_for started_at finished_at "
                  "duration_ms error error_code fence_active retry_after }\n}");
    }
}

}  // namespace
}  // namespace zarnik::cli::flowstest
