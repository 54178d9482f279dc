/*
 * Exercises the `zarnik flow schedule` commands (create, update, list, delete, enable, disable)
 * end to end against a FakePlatform that answers named GraphQL operations with canned replies.
 * Each test runs the CLI through runZarnik and checks the exit status, stdout and stderr. It also
 * checks the requests the fake recorded, comparing their variables and their exact query document.
 * The cases show three outcomes: flag or argument refusals exit 2 and send nothing, server or
 * decode failures exit 1 after one request, and success exits 0. The file also tests the
 * IntListFlag and validHHMM helpers directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/flows/flows_support.h"
#include "cli/flows/schedule.h"

namespace zarnik::cli::flowstest {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;

// Selection set asked for by every schedule operation except delete, compared as exact text inside
// each document. The `--json` output of create prints the record's members in this same order.
const std::string kFields =
    "id flow_slug enabled kind every_minutes at_time weekdays day_of_month timezone args dedupe_key "
    "misfire_grace_seconds next_run_at last_status last_job_status last_error disabled_reason disabled_at warnings";

// Builds a reply record with a fixed id, slug, timezone and next run, then appends `members` after
// a comma, so `members` must be a non-empty fragment. When `members` repeats `"id"`, the later
// value is the one decoded, as the list test's row ids a..h show.
std::string schedule(const std::string& members) {
    return R"({"id":"s1","flow_slug":"nightly","timezone":"UTC","next_run_at":"2027-01-01T09:00:00Z",)" + members + "}";
}

// An enabled daily record with last status ok; every successful write below prints it as the row
// `s1 enabled daily at 09:00 UTC next … last ok`.
const std::string kDaily = schedule(R"("enabled":true,"kind":"daily","at_time":"09:00","last_status":"ok")");

// Prefixes the create verb and the positional slug `nightly` to `flags`. withEndpoint adds the
// fake's endpoint; the missing-key test builds its command without it.
RunResult create(FakePlatform& api, std::vector<std::string> flags) {
    std::vector<std::string> args = {"flow", "schedule", "create", "nightly"};
    args.insert(args.end(), flags.begin(), flags.end());
    return runZarnik(withEndpoint(api, args));
}

// Shows how cadence flags become the `input` variable. Members always start kind, timezone,
// misfire_grace_seconds, enabled, then the cadence member, then args. Kind is trimmed and
// lower-cased, and is interval whenever `--every` is given. Each `--weekday` is split on commas
// with blanks skipped and duplicates kept. A grace of 0 or below falls back to 3600, and an empty
// `--tz` falls back to UTC.
TEST(ScheduleCreate, CadenceFlagsToInput) {
    struct Case {
        std::vector<std::string> flags;
        std::string input;
    };
    // Hourly with no `--at` still sends `at_time` "00:00". Args go as a string holding the flag
    // text, so `null` is sent as the four-letter string, not as JSON null.
    const Case cases[] = {
        {{"--kind", " Daily ", "--at", "09:00"},
         R"({"kind":"daily","timezone":"UTC","misfire_grace_seconds":3600,"enabled":true,"at_time":"09:00"})"},
        {{"--kind", "hourly"},
         R"({"kind":"hourly","timezone":"UTC","misfire_grace_seconds":3600,"enabled":true,"at_time":"00:00"})"},
        {{"--kind", "hourly", "--at", "05:15"},
         R"({"kind":"hourly","timezone":"UTC","misfire_grace_seconds":3600,"enabled":true,"at_time":"05:15"})"},
        {{"--kind", "weekly", "--at", "08:30", "--weekday", "1, 3", "--weekday", "5,,9"},
         R"({"kind":"weekly","timezone":"UTC","misfire_grace_seconds":3600,"enabled":true,"at_time":"08:30","weekdays":[1,3,5,9]})"},
        {{"--kind", "weekly", "--at", "08:30", "--weekday", "2", "--weekday", "2"},
         R"({"kind":"weekly","timezone":"UTC","misfire_grace_seconds":3600,"enabled":true,"at_time":"08:30","weekdays":[2,2]})"},
        {{"--kind", "monthly", "--at", "23:59", "--day", "31", "--tz", "Europe/Moscow"},
         R"({"kind":"monthly","timezone":"Europe/Moscow","misfire_grace_seconds":3600,"enabled":true,"at_time":"23:59","day_of_month":31})"},
        {{"--kind", "monthly", "--at", "00:00", "--day", "1"},
         R"({"kind":"monthly","timezone":"UTC","misfire_grace_seconds":3600,"enabled":true,"at_time":"00:00","day_of_month":1})"},
        {{"--every", "60", "--grace", "1"},
         R"({"kind":"interval","timezone":"UTC","misfire_grace_seconds":1,"enabled":true,"every_minutes":60})"},
        {{"--every", "45", "--grace", "0"},
         R"({"kind":"interval","timezone":"UTC","misfire_grace_seconds":3600,"enabled":true,"every_minutes":45})"},
        {{"--every", "1440", "--grace", "-5", "--tz", "", "--disabled"},
         R"({"kind":"interval","timezone":"UTC","misfire_grace_seconds":3600,"enabled":false,"every_minutes":1440})"},
        {{"--every", "5", "--grace", "30", "--args", R"({ "source": "cron" })"},
         R"({"kind":"interval","timezone":"UTC","misfire_grace_seconds":30,"enabled":true,"every_minutes":5,"args":"{ \"source\": \"cron\" }"})"},
        {{"--every", "60", "--args", "null"},
         R"({"kind":"interval","timezone":"UTC","misfire_grace_seconds":3600,"enabled":true,"every_minutes":60,"args":"null"})"},
        // The text goes on as written, whatever numbers it holds.
        {{"--every", "60", "--args", R"({"n":1e400,"big":123456789012345678901234567890})"},
         R"({"kind":"interval","timezone":"UTC","misfire_grace_seconds":3600,"enabled":true,"every_minutes":60,)"
         R"("args":"{\"n\":1e400,\"big\":123456789012345678901234567890}"})"},
    };
    // A fresh FakePlatform per case, so requests() holds only this case's single call.
    for (const Case& c : cases) {
        FakePlatform api;
        // The reply is the same daily record whatever was asked for; this test judges only what
        // was sent.
        api.on("ZarnikCreateSchedule", R"({"data":{"createFlowSchedule":)" + kDaily + "}}");
        auto r = create(api, c.flags);
        // Streaming the expected input and stderr names the failing case in the test output.
        EXPECT_EQ(r.status, 0) << c.input << r.err;
        EXPECT_EQ(r.err, "");
        auto reqs = api.requests();
        // ASSERT rather than EXPECT, because reqs[0] below would read past an empty vector.
        ASSERT_EQ(reqs.size(), 1u);
        // The slug comes from the positional argument, and the input object sits beside it as a
        // second variable.
        expectVariables(reqs[0], R"({"slug":"nightly","input":)" + c.input + "}");
        // The document must match to the character, including the newline, the two-space indent
        // and the kFields order.
        EXPECT_EQ(documentOf(reqs[0]),
                  "mutation ZarnikCreateSchedule($slug: String!, $input: FlowScheduleConfigInput!) {\n  "
                  "createFlowSchedule(flow_slug: $slug, input: $input) { " +
                      kFields + " }\n}");
    }
}

// Success prints a confirmation naming the new id, then the same tab-separated row the list
// command prints. Missing last_job_status and errors leave nothing extra.
TEST(ScheduleCreate, PrintsTheCreatedSchedule) {
    FakePlatform api;
    api.on("ZarnikCreateSchedule", R"({"data":{"createFlowSchedule":)" + kDaily + "}}");
    auto r = create(api, {"--kind", "daily", "--at", "09:00"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "✓ schedule created: s1\ns1\tenabled\tdaily at 09:00\tUTC\tnext 2027-01-01T09:00:00Z\tlast ok\n");
}

// With `--json` the decoded record is printed whole, in kFields order, with zero values for every
// member the reply lacked. The reply's `"ID"` still fills `id`, and its unknown member is dropped.
// An absent warnings list prints as null, while weekdays prints as an indented array.
TEST(ScheduleCreate, JSONIsTheRecordWithEveryField) {
    FakePlatform api;
    api.on("ZarnikCreateSchedule",
           R"({"data":{"createFlowSchedule":{"ID":"s2","kind":"weekly","weekdays":[1,5],"unknown":true}}})");
    auto r = create(api, {"--kind", "weekly", "--at", "08:30", "--weekday", "1,5", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\n  \"id\": \"s2\",\n  \"flow_slug\": \"\",\n  \"enabled\": false,\n  \"kind\": \"weekly\",\n  "
              "\"every_minutes\": 0,\n  \"at_time\": \"\",\n  \"weekdays\": [\n    1,\n    5\n  ],\n  "
              "\"day_of_month\": 0,\n  \"timezone\": \"\",\n  \"args\": \"\",\n  \"dedupe_key\": \"\",\n  "
              "\"misfire_grace_seconds\": 0,\n  \"next_run_at\": \"\",\n  \"last_status\": \"\",\n  "
              "\"last_job_status\": \"\",\n  \"last_error\": \"\",\n  \"disabled_reason\": \"\",\n  "
              "\"disabled_at\": \"\",\n  \"warnings\": null\n}\n");
}

// Every refusal exits 2 with an empty stdout and the exact stderr, before any request. For
// `--every`, 7 is in range but 1440/7 is not whole, 4 and 1441 fall outside, and 2880 is a
// multiple rather than a divisor. With no flags at all, kind defaults to interval and every to 0,
// hence "got 0". The kind in the message is shown trimmed and lower-cased.
TEST(ScheduleCreate, CadenceRefusalsSendNothing) {
    struct Case {
        std::vector<std::string> flags;
        std::string err;
    };
    const Case cases[] = {
        {{"--every", "7"}, "✗ --every must be 5..1440 and divide 1440 (got 7)\n"},
        {{"--every", "4"}, "✗ --every must be 5..1440 and divide 1440 (got 4)\n"},
        {{"--every", "1441"}, "✗ --every must be 5..1440 and divide 1440 (got 1441)\n"},
        {{"--every", "-5"}, "✗ --every must be 5..1440 and divide 1440 (got -5)\n"},
        {{"--every", "9223372036854775807"},
         "✗ --every must be 5..1440 and divide 1440 (got 9223372036854775807)\n"},
        {{}, "✗ --every must be 5..1440 and divide 1440 (got 0)\n"},
        {{"--every", "2880"}, "✗ --every must be 5..1440 and divide 1440 (got 2880)\n"},
        {{"--kind", "hourly", "--at", "9:00"}, "✗ --at must be HH:MM (got \"9:00\")\n"},
        {{"--kind", "daily"}, "✗ --at must be HH:MM (got \"\")\n"},
        {{"--kind", "daily", "--at", "24:00"}, "✗ --at must be HH:MM (got \"24:00\")\n"},
        {{"--kind", "daily", "--at", "09:60"}, "✗ --at must be HH:MM (got \"09:60\")\n"},
        {{"--kind", "daily", "--at", "09x30"}, "✗ --at must be HH:MM (got \"09x30\")\n"},
        {{"--kind", "weekly", "--at", "08:30"}, "✗ weekly needs at least one --weekday 0..6\n"},
        {{"--kind", "monthly", "--at", "08:30"}, "✗ monthly needs --day 1..31 (got 0)\n"},
        {{"--kind", "monthly", "--at", "08:30", "--day", "32"}, "✗ monthly needs --day 1..31 (got 32)\n"},
        {{"--kind", " Yearly "}, "✗ --kind must be interval|hourly|daily|weekly|monthly (got \"yearly\")\n"},
        {{"--every", "60", "--args", "[1]"}, "✗ --args must be a JSON object: cannot decode array as object\n"},
    };
    // Each case gets its own fake, so the emptiness check below covers that case alone.
    for (const Case& c : cases) {
        FakePlatform api;
        auto r = create(api, c.flags);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(api.requests().empty());
    }
}

// Covers refusals raised while reading flags or arguments, each exiting 2. `rfind(prefix, 0) == 0`
// is a prefix test, used where the message goes on with a usage text or a decoder detail. One fake
// is shared by all five runs, so the final check proves none of them reached the server.
TEST(ScheduleCreate, ArgumentErrorsBeforeAnyRequest) {
    FakePlatform api;
    auto bad = create(api, {"--every", "60", "--args", "{oops"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind("✗ --args must be a JSON object: ", 0), 0u) << bad.err;

    // A bad piece in a list flag is reported by the flag parser with the raw value and the failing
    // piece, followed by the command's usage.
    auto weekday = create(api, {"--kind", "weekly", "--at", "08:30", "--weekday", "1,x,3"});
    EXPECT_EQ(weekday.status, 2);
    EXPECT_EQ(weekday.err.rfind("invalid value \"1,x,3\" for flag -weekday: not a number: \"x\"\nUsage of flow "
                                "schedule create:\n",
                                0),
              0u)
        << weekday.err;

    // One past the largest integer is a parse error of the flag, not a wrapped negative.
    auto wrapped = create(api, {"--every", "9223372036854775808"});
    // 9223372036854775808 is 2^63, one more than the largest signed 64-bit value;
    // 9223372036854775807 above is accepted by the parser and only fails the range check.
    EXPECT_EQ(wrapped.status, 2);
    EXPECT_EQ(wrapped.err.rfind("invalid value \"9223372036854775808\" for flag -every: parse error\n", 0), 0u)
        << wrapped.err;

    // The key is checked before the cadence.
    auto key = runZarnik({"flow", "schedule", "create", "nightly", "--every", "7", "--url", api.url()});
    EXPECT_EQ(key.status, 2);
    // The key error is prefixed with the command path rather than the ✗ mark used by cadence
    // refusals.
    EXPECT_EQ(key.err, "zarnik flow schedule create: --key is required (or export VELMORA_APIKEY)\n");

    // Without a slug, the first flag is not taken as the slug; the usage line is printed instead.
    auto usage = runZarnik(withEndpoint(api, {"flow", "schedule", "create", "--every", "60"}));
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err,
              "usage: zarnik flow schedule create <flow-slug> --kind interval --every 60 --tz UTC --url \u2026 --key "
              "\u2026\n");
    EXPECT_TRUE(api.requests().empty());
}

// IntListFlag accumulates across set calls. Trace: "1" gives [1]; " 3 ,5," adds 3 and 5, since
// spaces are trimmed and the empty tail is skipped. "-2,+4" adds -2 and 4, since signs are
// accepted. "6,seven,8" keeps 6, then fails on "seven", so 8 is never added. string() joins with
// bare commas and prints +4 as 4.
TEST(ScheduleValues, IntListFlagAndTimeOfDay) {
    flows::IntListFlag f;
    EXPECT_TRUE(f.set("1"));
    EXPECT_TRUE(f.set(" 3 ,5,"));
    EXPECT_TRUE(f.set("-2,+4"));
    auto bad = f.set("6,seven,8");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "not a number: \"seven\"");
    EXPECT_EQ(f.string(), "1,3,5,-2,4,6");

    // validHHMM needs exactly two hour digits 00..23, a colon and two minute digits 00..59. A
    // single-digit hour, a missing colon, a third minute digit or a sign each fail.
    for (const char* ok : {"00:00", "23:59", "09:05"}) EXPECT_TRUE(flows::validHHMM(ok)) << ok;
    for (const char* no : {"9:00", "24:00", "09:60", "0900", "09:000", "-1:00", "ab:cd", ""})
        EXPECT_FALSE(flows::validHHMM(no)) << no;
}

// An update sends the full configuration built from its flags, with the same defaults as create.
// The schedule id replaces the slug in the variables, and nothing of the stored schedule is merged
// in.
TEST(ScheduleUpdate, RebuildsTheWholeConfiguration) {
    FakePlatform api;
    api.on("ZarnikUpdateSchedule", R"({"data":{"updateFlowSchedule":)" + kDaily + "}}");
    auto r = runZarnik(withEndpoint(api, {"flow", "schedule", "update", "s1", "--kind", "daily", "--at", "09:00"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ schedule updated: s1\ns1\tenabled\tdaily at 09:00\tUTC\tnext 2027-01-01T09:00:00Z\tlast ok\n");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    expectVariables(reqs[0],
                    R"({"id":"s1","input":{"kind":"daily","timezone":"UTC","misfire_grace_seconds":3600,"enabled":true,"at_time":"09:00"}})");
    EXPECT_EQ(documentOf(reqs[0]),
              "mutation ZarnikUpdateSchedule($id: ID!, $input: FlowScheduleConfigInput!) {\n  updateFlowSchedule(id: "
              "$id, input: $input) { " +
                  kFields + " }\n}");

    // Without a kind an update is an interval one and needs --every.
    auto bare = runZarnik(withEndpoint(api, {"flow", "schedule", "update", "s1"}));
    // Refused locally with the same message as create; the request count stays at the one made by
    // the first update.
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.err, "✗ --every must be 5..1440 and divide 1440 (got 0)\n");
    EXPECT_EQ(api.requests().size(), 1u);
}

// Write failures after a request exit 1, using `--every 60` so every case sends the minimal
// interval input. The variable is `slug` for create and `id` for update, matching each mutation's
// signature. An error reply is prefixed with the verb. A missing or ill-typed data member gives a
// decode error naming the path. An empty id is refused, naming the slug or the id.
TEST(ScheduleWrite, Failures) {
    auto failing = [](std::string verb, std::string op, std::string reply, std::string err) {
        const std::string target = verb == "create" ? "slug" : "id";
        return CommandCase{.label = verb + " " + reply,
                           .args = {"flow", "schedule", verb, "x", "--every", "60"},
                           .operation = op,
                           .reply = reply,
                           .status = 1,
                           .err = std::move(err),
                           .variables = R"({")" + target + R"(":"x","input":{"kind":"interval","timezone":"UTC",)"
                                        R"("misfire_grace_seconds":3600,"enabled":true,"every_minutes":60}})"};
    };
    const CommandCase cases[] = {
        failing("create", "ZarnikCreateSchedule", kBoomPlain, "✗ create schedule: GraphQL error: boom\n"),
        failing("update", "ZarnikUpdateSchedule", kBoomPlain, "✗ update schedule: GraphQL error: boom\n"),
        failing("create", "ZarnikCreateSchedule", R"({"data":null})", "✗ decode schedule: the reply carried no data\n"),
        failing("update", "ZarnikUpdateSchedule", R"({"data":{"updateFlowSchedule":{"weekdays":["x"]}}})",
                "✗ decode schedule: updateFlowSchedule.weekdays[0]: cannot decode string as integer\n"),
        // A schedule without an id is none the write made: nothing of it is printed.
        failing("create", "ZarnikCreateSchedule", R"({"data":{"createFlowSchedule":)" + schedule(R"("id":"","enabled":true)") + "}}",
                "✗ a schedule of flow x was not created (server answered an empty id)\n"),
        failing("update", "ZarnikUpdateSchedule", R"({"data":{"updateFlowSchedule":{"enabled":true}}})",
                "✗ schedule x was not updated (server answered an empty id)\n"),
    };
    runCommandCases(cases);
}

// Shows how each record becomes one tab-separated row: id, state, cadence, timezone, next run,
// last status, with `-` when last status is missing. Interval prints as `every Nm`, and an unknown
// kind such as cron is printed as is. Hourly with no at_time prints bare. Empty args `{}` add no
// line, while other args add an indented `args:` line. A disable reason is joined to the state
// with a slash. Warnings join with "; " on one `!` line, and the last error takes its own `!`
// line.
TEST(ScheduleList, RowsToText) {
    const std::string rows =
        "[" + schedule(R"("id":"a","enabled":true,"kind":"interval","every_minutes":60,"args":"{}")") + "," +
        schedule(R"("id":"b","enabled":true,"kind":"hourly","at_time":"00:00","last_status":"ok")") + "," +
        schedule(R"("id":"c","enabled":false,"kind":"weekly","at_time":"08:30","weekdays":[1,3,5],"args":"{\"s\":1}")") +
        "," +
        schedule(R"("id":"d","enabled":false,"disabled_reason":"flow_unpublished","kind":"monthly","day_of_month":1,)"
                 R"("at_time":"06:00","warnings":["runs often","no args"],"last_error":"timeout")") +
        "," + schedule(R"("id":"e","enabled":true,"kind":"hourly","at_time":"05:15")") + "," +
        schedule(R"("id":"f","enabled":true,"kind":"hourly")") + "," +
        schedule(R"("id":"g","enabled":true,"kind":"cron")") + "," +
        schedule(R"("id":"h\tx","enabled":true,"kind":"daily","at_time":"09:00","timezone":"U\nTC","last_error":"a\nb")") +
        "]";
    // Tabs and newlines inside values are printed as `\t` and `\n`, so each record stays one line
    // with a fixed number of columns. A footer counts the 8 rows.
    FakePlatform api;
    api.on("ZarnikSchedules", R"({"data":{"flowSchedules":)" + rows + "}}");
    auto r = runZarnik(withEndpoint(api, {"flow", "schedule", "list", "nightly"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "a\tenabled\tevery 60m\tUTC\tnext 2027-01-01T09:00:00Z\tlast -\n"
              "b\tenabled\thourly at :00\tUTC\tnext 2027-01-01T09:00:00Z\tlast ok\n"
              "c\tdisabled\tweekly on [1,3,5] at 08:30\tUTC\tnext 2027-01-01T09:00:00Z\tlast -\n"
              "  args: {\"s\":1}\n"
              "d\tdisabled/flow_unpublished\tmonthly on day 1 at 06:00\tUTC\tnext 2027-01-01T09:00:00Z\tlast -\n"
              "  ! runs often; no args\n"
              "  ! last error: timeout\n"
              "e\tenabled\thourly at :05:15\tUTC\tnext 2027-01-01T09:00:00Z\tlast -\n"
              "f\tenabled\thourly\tUTC\tnext 2027-01-01T09:00:00Z\tlast -\n"
              "g\tenabled\tcron\tUTC\tnext 2027-01-01T09:00:00Z\tlast -\n"
              "h\\tx\tenabled\tdaily at 09:00\tU\\nTC\tnext 2027-01-01T09:00:00Z\tlast -\n"
              "  ! last error: a\\nb\n"
              "8 schedule(s)\n");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    expectVariables(reqs[0], R"({"slug":"nightly"})");
    EXPECT_EQ(documentOf(reqs[0]),
              "query ZarnikSchedules($slug: String!) {\n  flowSchedules(flow_slug: $slug) { " + kFields + " }\n}");
}

// Covers the list command's edge replies. An empty array prints a hint with a ready create
// command. A null list under `--json` becomes an empty `schedules` array beside the flow slug.
// Errors here carry no verb prefix. An object where an array is expected is a decode error with
// its path.
TEST(ScheduleList, EmptyErrorsAndJSON) {
    auto listing = [](std::string reply, bool json, int status, std::string out, std::string err) {
        std::vector<std::string> args = {"flow", "schedule", "list", "nightly"};
        if (json) args.push_back("--json");
        return CommandCase{.label = reply,
                           .args = args,
                           .operation = "ZarnikSchedules",
                           .reply = reply,
                           .status = status,
                           .out = std::move(out),
                           .err = std::move(err),
                           .variables = R"({"slug":"nightly"})"};
    };
    const CommandCase cases[] = {
        listing(R"({"data":{"flowSchedules":[]}})", false, 0,
                "no schedules for nightly\n  add one: zarnik flow schedule create nightly --kind daily --at 09:00 --tz UTC\n",
                ""),
        listing(R"({"data":{"flowSchedules":null}})", true, 0, "{\n  \"flow\": \"nightly\",\n  \"schedules\": []\n}\n", ""),
        listing(kBoomPlain, false, 1, "", "✗ GraphQL error: boom\n"),
        listing(R"({"data":{"flowSchedules":{}}})", false, 1, "",
                "✗ decode schedules: flowSchedules: cannot decode object as array\n"),
        // A number beyond a double in a member the list does not read fails nothing; one
        // where an integer is read is refused as written.
        listing(R"({"data":{"flowSchedules":[)" + schedule(R"("enabled":true,"kind":"hourly","x":1e400)") + "]}}", false, 0,
                "s1\tenabled\thourly\tUTC\tnext 2027-01-01T09:00:00Z\tlast -\n1 schedule(s)\n", ""),
        listing(R"({"data":{"flowSchedules":[)" + schedule(R"("kind":"interval","every_minutes":1e400)") + "]}}", false, 1,
                "", "✗ decode schedules: flowSchedules[0].every_minutes: cannot decode number 1e400 as integer\n"),
    };
    runCommandCases(cases);
}

// Delete asks only for `ok` and needs exactly true to succeed. ok false and a null result give the
// same refusal, and a non-boolean ok is a decode error. Every GraphQL error, even one without the
// FLOW_SCHEDULE_BUSY code, is followed by the busy hint. A code in the error's extensions is
// appended after the message.
TEST(ScheduleDelete, RepliesToOutput) {
    const std::string busy =
        "  a pending or processing run referencing it answers FLOW_SCHEDULE_BUSY \u2014 wait for the run to finish\n";
    struct Case {
        std::string reply;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {R"({"data":{"deleteFlowSchedule":{"ok":true}}})", 0,
         "✓ schedule deleted: s9\n  run history and the flow itself are untouched\n", ""},
        {R"({"data":{"deleteFlowSchedule":{"ok":false}}})", 1, "", "✗ delete reported ok=false\n"},
        {R"({"data":{"deleteFlowSchedule":null}})", 1, "", "✗ delete reported ok=false\n"},
        {R"({"errors":[{"message":"busy","extensions":{"code":"FLOW_SCHEDULE_BUSY"}}]})", 1, "",
         "✗ delete schedule: GraphQL error: busy \u2014 code: FLOW_SCHEDULE_BUSY\n" + busy},
        {R"({"errors":[{"message":"not found"}]})", 1, "", "✗ delete schedule: GraphQL error: not found\n" + busy},
        {R"({"data":{"deleteFlowSchedule":{"ok":"yes"}}})", 1, "",
         "✗ decode delete result: deleteFlowSchedule.ok: cannot decode string as boolean\n"},
    };
    // Each case uses its own fake and must send exactly one request carrying the id.
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("ZarnikDeleteSchedule", c.reply);
        auto r = runZarnik(withEndpoint(api, {"flow", "schedule", "delete", "s9"}));
        EXPECT_EQ(r.status, c.status) << c.reply;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        expectVariables(reqs[0], R"({"id":"s9"})");
        EXPECT_EQ(documentOf(reqs[0]), "mutation ZarnikDeleteSchedule($id: ID!) {\n  deleteFlowSchedule(id: $id) { ok }\n}");
    }
}

// Enable and disable send one mutation whose `enabled` variable follows the verb. On success they
// print a confirmation and the returned row. The command still fails with exit 1 when the server
// answers the opposite state or an empty id. The usage and missing-key refusals at the end share
// one fake, and the final check proves neither sent a request.
TEST(ScheduleSetEnabled, EnableAndDisable) {
    auto setting = [](std::string verb, std::string reply, int status, std::string out, std::string err) {
        return CommandCase{.label = verb + " " + reply,
                           .args = {"flow", "schedule", verb, "s1"},
                           .operation = "ZarnikSetScheduleEnabled",
                           .reply = reply,
                           .status = status,
                           .out = std::move(out),
                           .err = std::move(err),
                           .variables = verb == "enable" ? R"({"id":"s1","enabled":true})" : R"({"id":"s1","enabled":false})",
                           .requests = 1};
    };
    // A disabled 30-minute interval record; it is the success reply for disable and the failing
    // reply for enable.
    const std::string off = schedule(R"("id":"s1","enabled":false,"kind":"interval","every_minutes":30)");
    // `requests = 1` is set for every case, including the refusals, since each is judged on the
    // server's answer.
    const CommandCase cases[] = {
        setting("enable", R"({"data":{"setFlowScheduleEnabled":)" + kDaily + "}}", 0,
                "✓ schedule enabled: s1\ns1\tenabled\tdaily at 09:00\tUTC\tnext 2027-01-01T09:00:00Z\tlast ok\n", ""),
        setting("disable", R"({"data":{"setFlowScheduleEnabled":)" + off + "}}", 0,
                "✓ schedule disabled: s1\ns1\tdisabled\tevery 30m\tUTC\tnext 2027-01-01T09:00:00Z\tlast -\n", ""),
        setting("disable", kBoomPlain, 1, "", "✗ disable schedule: GraphQL error: boom\n"),
        setting("enable", R"({"data":{"setFlowScheduleEnabled":[]}})", 1, "",
                "✗ decode schedule: setFlowScheduleEnabled: cannot decode array as object\n"),
        // The schedule as the server left it still in the other state: the switch did not happen.
        setting("enable", R"({"data":{"setFlowScheduleEnabled":)" + off + "}}", 1, "",
                "✗ schedule s1 was not enabled (server answered enabled false)\n"),
        setting("disable", R"({"data":{"setFlowScheduleEnabled":)" + kDaily + "}}", 1, "",
                "✗ schedule s1 was not disabled (server answered enabled true)\n"),
        setting("enable", R"({"data":{"setFlowScheduleEnabled":{"id":"","enabled":true}}})", 1, "",
                "✗ schedule s1 was not enabled (server answered an empty id)\n"),
    };
    runCommandCases(cases);
    // The usage line for disable names a schedule id, unlike create's flow slug.
    FakePlatform api;
    auto usage = runZarnik(withEndpoint(api, {"flow", "schedule", "disable"}));
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "usage: zarnik flow schedule disable <schedule-id> --url \u2026 --key \u2026\n");
    auto key = runZarnik({"flow", "schedule", "enable", "s1", "--url", api.url()});
    EXPECT_EQ(key.err, "zarnik flow schedule enable: --key is required (or export VELMORA_APIKEY)\n");
    EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace zarnik::cli::flowstest
