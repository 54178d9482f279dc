// Rules every flow command keeps with what the server sends: a reply without its result is
// no success, server text stays on its line, times are printed as the server wrote them,
// the --timeout given bounds each request, and a loop of requests stops once nobody reads
// standard output.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/flows/flows_support.h"
#include "cli/flows/run_map.h"

namespace zarnik::cli::flowstest {
namespace {

using namespace std::chrono_literals;
using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;

// The schedule input that `--every 60` alone is expected to send. Timezone UTC, a grace of 3600
// seconds and enabled true are defaults the command adds itself, so changing any default changes
// what every case built from this string expects.
const std::string kInterval60 =
    R"({"kind":"interval","timezone":"UTC","misfire_grace_seconds":3600,"enabled":true,"every_minutes":60})";

// A reply that names the result member as null, or leaves it out, reported no write: the
// command fails instead of printing from an empty record.
TEST(FlowReplies, AResultThatIsNullOrAbsentFails) {
    // Create names the flow by slug and wraps the schedule in "input". Update, on the next line,
    // sends the schedule id in place of the slug and nothing else differs.
    const std::string createVars = R"({"slug":"nightly","input":)" + kInterval60 + "}";
    const std::string updateVars = R"({"id":"s1","input":)" + kInterval60 + "}";
    // Shared tail of the failure line. Each case puts its decode context and the missing member's
    // name in front of it, so the message says which member the reply lacked.
    const std::string noResult = ": the reply carried no result\n";
    // "Absent" is tested in two forms: an empty data object, and a data object holding only an
    // unrelated member. The check is therefore on the named member, not on data being empty. The
    // --json cases show that JSON output mode fails the same way instead of printing null. The two
    // multi-step cases fail at their second operation, after the lookup reply succeeded.
    const CommandCase cases[] = {
        {.label = "schedule create null",
         .args = {"flow", "schedule", "create", "nightly", "--every", "60"},
         .operation = "ZarnikCreateSchedule",
         .reply = R"({"data":{"createFlowSchedule":null}})",
         .status = 1,
         .err = "✗ decode schedule: createFlowSchedule" + noResult,
         .variables = createVars},
        {.label = "schedule create absent, --json",
         .args = {"flow", "schedule", "create", "nightly", "--every", "60", "--json"},
         .operation = "ZarnikCreateSchedule",
         .reply = R"({"data":{}})",
         .status = 1,
         .err = "✗ decode schedule: createFlowSchedule" + noResult,
         .variables = createVars},
        {.label = "schedule update null",
         .args = {"flow", "schedule", "update", "s1", "--every", "60"},
         .operation = "ZarnikUpdateSchedule",
         .reply = R"({"data":{"updateFlowSchedule":null}})",
         .status = 1,
         .err = "✗ decode schedule: updateFlowSchedule" + noResult,
         .variables = updateVars},
        {.label = "schedule enable null",
         .args = {"flow", "schedule", "enable", "s1"},
         .operation = "ZarnikSetScheduleEnabled",
         .reply = R"({"data":{"setFlowScheduleEnabled":null}})",
         .status = 1,
         .err = "✗ decode schedule: setFlowScheduleEnabled" + noResult,
         .variables = R"({"id":"s1","enabled":true})"},
        {.label = "schedule disable absent",
         .args = {"flow", "schedule", "disable", "s1", "--json"},
         .operation = "ZarnikSetScheduleEnabled",
         .reply = R"({"data":{"other":{}}})",
         .status = 1,
         .err = "✗ decode schedule: setFlowScheduleEnabled" + noResult,
         .variables = R"({"id":"s1","enabled":false})"},
        {.label = "handle create null",
         .args = {"save", "-", "--slug", "blog"},
         .operation = "ZarnikFlowDoc",
         .reply = kNoHandle,
         .status = 1,
         .err = "✗ decode handle create result: createFlow" + noResult,
         .options = withStdin(R"({"nodes":[]})"),
         .replies = {{"ZarnikCreateFlow", R"({"data":{"createFlow":null}})"}},
         .operations = {"ZarnikFlowDoc", "ZarnikCreateFlow"},
         .sent = {R"({"slug":"blog"})", R"({"slug":"blog","name":"blog"})"}},
        {.label = "draft save absent in apply",
         .args = {"apply", "-"},
         .operation = "ZarnikFlowDoc",
         .reply = handleFound("s"),
         .status = 1,
         .err = "✗ decode save result: saveFlowDoc" + noResult,
         .variables = R"({"slug":"s"})",
         .options = withStdin(R"({"format":"velmora-flow","handle":{"slug":"s"},"flow":{},"routes":[{"path":"/p"}]})"),
         .replies = {{"ZarnikSaveFlowDoc", R"({"data":{}})"}},
         .operations = {"ZarnikFlowDoc", "ZarnikSaveFlowDoc"}},
        {.label = "unpublish null",
         .args = {"unpublish", "x"},
         .operation = "ZarnikUnpublishFlowDoc",
         .reply = R"({"data":{"unpublishFlowDoc":null}})",
         .status = 1,
         .err = "✗ unpublish x: decode unpublish result: unpublishFlowDoc" + noResult,
         .variables = R"({"slug":"x"})"},
        // Null where it has a meaning of its own keeps that meaning.
        {.label = "publish null is not published",
         .args = {"publish", "x"},
         .operation = "ZarnikPublishFlowDoc",
         .reply = R"({"data":{"publishFlowDoc":null}})",
         .status = 1,
         .err = "✗ publish x: server reported the flow NOT published (flow_slug \"\")\n",
         .variables = R"({"slug":"x"})"},
        {.label = "run null is no job",
         .args = {"flow", "run", "nightly"},
         .operation = "ZarnikRunFlow",
         .reply = R"({"data":{"runFlow":null}})",
         .status = 1,
         .err = "✗ runFlow returned no job\n",
         .variables = R"({"slug":"nightly"})"},
        {.label = "job null is no such job",
         .args = {"flow", "job", "j9"},
         .operation = "ZarnikRunJob",
         .reply = R"({"data":{"flowRunJob":null}})",
         .status = 1,
         .err = "✗ job: no job with id j9\n",
         .variables = R"({"id":"j9"})"},
    };
    // Each case states the exit status, the whole error text and what was sent, so a change in
    // message wording fails here as well.
    runCommandCases(cases);
}

// A tab, line feed or carriage return in server text placed inside a line of the program's
// own is escaped, so it can neither forge a row nor a "✓" line; a stored document printed
// whole keeps its lines.
TEST(FlowReplies, ServerTextStaysOnItsLine) {
    const std::string forged = "x\\n\\u2713 flow published: evil\\tok\\r";
    // What the command prints for `forged`: the line feed, tab and carriage return come back as
    // two-character escapes. The check mark is printed as itself, so the fake "✓ flow published"
    // stays on the error line, after a literal backslash-n.
    const std::string shown = "x\\n\u2713 flow published: evil\\tok\\r";
    // In the listings only the program's own tabs separate columns, and a value's tab is printed
    // as `\t`, so "bad\tinput" cannot add a column. The get-doc case is the exception: the stored
    // document keeps its real line feeds, tabs and carriage return, and the final extra line feed
    // is the program's own line end. In the queued-run case the status "pending\t" prints as
    // `pending\t` followed by a real separator tab.
    const CommandCase cases[] = {
        {.label = "error line",
         .args = {"publish", "blog"},
         .operation = "ZarnikPublishFlowDoc",
         .reply = R"({"errors":[{"message":")" + forged + R"("}]})",
         .status = 1,
         .err = "✗ publish blog: GraphQL error: " + shown + "\n",
         .variables = R"({"slug":"blog"})"},
        {.label = "error line of an apply step",
         .args = {"apply", "-"},
         .operation = "ZarnikFlowDoc",
         .reply = handleFound("s"),
         .status = 1,
         .out = "✓ flow saved (DRAFT): s\n",
         .err = "✗ route /p: GraphQL error: " + shown + "\n",
         .variables = R"({"slug":"s"})",
         .options = withStdin(R"({"format":"velmora-flow","handle":{"slug":"s"},"flow":{},"routes":[{"path":"/p"}]})"),
         .replies = {{"ZarnikSaveFlowDoc", kSaved},
                     {"ZarnikSaveRoute", R"({"errors":[{"message":")" + forged + R"("}]})"}},
         .operations = {"ZarnikFlowDoc", "ZarnikSaveFlowDoc", "ZarnikSaveRoute"}},
        {.label = "listing of jobs",
         .args = {"flow", "jobs", "nightly"},
         .operation = "ZarnikRunJobs",
         .reply = R"({"data":{"flowRunJobs":[{"id":"j\n1","trigger_kind":"manual","status":"error",)"
                  R"("scheduled_for":"t","error":"bad\tinput\nj2\tforged"}]}})",
         .out = "j\\n1\tmanual\terror\tt\t0ms\tbad\\tinput\\nj2\\tforged\n1 job(s)\n",
         .variables = R"({"slug":"nightly","limit":20})"},
        {.label = "detail view of a job",
         .args = {"flow", "job", "j1"},
         .operation = "ZarnikRunJob",
         .reply = R"({"data":{"flowRunJob":{"id":"j1","status":"error","trigger_kind":"manual","scheduled_for":"t",)"
                  R"("started_at":"a\nb","finished_at":"c","error":"e\r\n  ! fake","error_code":"E\t1",)"
                  R"("visits":[{"node_id":"n1","action_type":"http","status":"error","duration_ms":3,)"
                  R"("error_message":"timeout\tafter 3s\n  n2\thttp\tsuccess\t1ms"}],)"
                  R"("loops":[{"node_id":"l\n1","processed":1,"total":2,"errors":0}]}}})",
         .out = "j1\terror\tmanual\tt\n"
                "  started: a\\nb  finished: c\n"
                "  ! e\\r\\n  ! fake (E\\t1)\n"
                "  n1\thttp\terror\t3ms\t! timeout\\tafter 3s\\n  n2\\thttp\\tsuccess\\t1ms\n"
                "  loop l\\n1: 1/2 processed, 0 errors\n",
         .variables = R"({"id":"j1"})"},
        {.label = "success line of a queued run",
         .args = {"flow", "run", "nightly"},
         .operation = "ZarnikRunFlow",
         .reply = R"({"data":{"runFlow":{"id":"j1\n\u2713 x","status":"pending\t","scheduled_for":"t"}}})",
         .out = "✓ run queued: j1\\n\u2713 x\tpending\\t\tt\n"
                "  follow: zarnik flow job j1\\n\u2713 x  (or re-run with --wait)\n",
         .variables = R"({"slug":"nightly"})"},
        {.label = "success line of a schedule",
         .args = {"flow", "schedule", "enable", "s1"},
         .operation = "ZarnikSetScheduleEnabled",
         .reply = R"({"data":{"setFlowScheduleEnabled":{"id":"s\n1","enabled":true,"kind":"daily",)"
                  R"("at_time":"09:00","timezone":"UTC","next_run_at":"n","args":"{\"a\":\"x\ny\"}"}}})",
         .out = "✓ schedule enabled: s\\n1\ns\\n1\tenabled\tdaily at 09:00\tUTC\tnext n\tlast -\n"
                "  args: {\"a\":\"x\\ny\"}\n",
         .variables = R"({"id":"s1","enabled":true})"},
        {.label = "listing of submissions",
         .args = {"submissions", "contact"},
         .operation = "Submissions",
         .reply = R"({"data":{"landingSubmissions":[{"id":"1\t2","created_at":"c\nd","form_name":"contact",)"
                  R"("payload":{"msg":"hi\n2\tforged"}}]}})",
         .out = "contact: 1 submission(s)\n1\\t2\tc\\nd\tcontact\tmsg=hi\\n2\\tforged\n",
         .variables = R"({"slug":"contact","limit":20,"offset":0})"},
        {.label = "listing of flows",
         .args = {"flow", "list"},
         .operation = "ZarnikFlows",
         .reply = R"({"data":{"flows":[{"id":"1","slug":"a\tb","name":"n\r\nx"}]}})",
         .out = "a\\tb\tn\\r\\nx\t1\n",
         .variables = "null"},
        {.label = "stored document printed whole",
         .args = {"flow", "get-doc", "blog"},
         .operation = "ZarnikGetDoc",
         .reply = R"({"data":{"flowDoc":{"slug":"blog","flow":"not json\n\tsecond line\r\n"}}})",
         .out = "not json\n\tsecond line\r\n\n",
         .variables = R"({"slug":"blog","draft":false})"},
    };
    // The "apply step" case also expects the draft-save success line on stdout before the route
    // error, so the failure comes after the first step had already succeeded.
    runCommandCases(cases);
}

// A mark that reorders the rest of a line (U+202E, U+061C) or separates lines (U+2028) in a
// server value is shown as its escape in every row and message line, as a line feed is.
TEST(FlowReplies, ServerMarksThatReorderALineAreShown) {
    // Raw JSON escapes for the right-to-left override, the Arabic letter mark, the line separator
    // and a line feed. The reply's decoder turns each one into the character itself before the
    // command sees it.
    const std::string marks = R"(x\u202e\u061c\u2028\ny)";
    // Each mark is expected as a backslash-u escape with lowercase hex, and the line feed as
    // backslash-n.
    const std::string shown = "x\\u202e\\u061c\\u2028\\ny";
    // The marks go into every column a row can show. In the schedule case the args value has no
    // marks and is printed untouched. The warnings are joined with "; ". In the flow-list case,
    // flow_has_draft true adds the "[draft pending]" column and the footer count.
    const CommandCase cases[] = {
        {.label = "flow list",
         .args = {"flow", "list"},
         .operation = "ZarnikFlows",
         .reply = R"({"data":{"flows":[{"id":"1","slug":")" + marks + R"(","name":")" + marks +
                  R"(","flow_has_draft":true}]}})",
         .out = shown + "\t" + shown + "\t1\t[draft pending]\n1 flow(s) with pending drafts \u2014 `zarnik flow list "
                "--draft` shows only them\n",
         .variables = "null"},
        {.label = "schedule list",
         .args = {"flow", "schedule", "list", "nightly"},
         .operation = "ZarnikSchedules",
         .reply = R"({"data":{"flowSchedules":[{"id":")" + marks + R"(","enabled":false,"disabled_reason":")" + marks +
                  R"(","kind":")" + marks + R"(","timezone":"UTC","next_run_at":"n","last_status":")" + marks +
                  R"(","args":"{\"a\":1}","warnings":[")" + marks + R"(","w"],"last_error":")" + marks + R"("}]}})",
         .out = shown + "\tdisabled/" + shown + "\t" + shown + "\tUTC\tnext n\tlast " + shown + "\n  args: {\"a\":1}\n  ! " +
                shown + "; w\n  ! last error: " + shown + "\n1 schedule(s)\n",
         .variables = R"({"slug":"nightly"})"},
        {.label = "submissions",
         .args = {"submissions", "contact"},
         .operation = "Submissions",
         .reply = R"({"data":{"landingSubmissions":[{"id":")" + marks + R"(","created_at":"t","form_name":"f",)"
                  R"("payload":{"m":")" + marks + R"("}}]}})",
         .out = "contact: 1 submission(s)\n" + shown + "\tt\tf\tm=" + shown + "\n",
         .variables = R"({"slug":"contact","limit":20,"offset":0})"},
        {.label = "queued run",
         .args = {"flow", "run", "nightly"},
         .operation = "ZarnikRunFlow",
         .reply = R"({"data":{"runFlow":{"id":")" + marks + R"(","status":"pending","scheduled_for":"t"}}})",
         .out = "✓ run queued: " + shown + "\tpending\tt\n  follow: zarnik flow job " + shown +
                "  (or re-run with --wait)\n",
         .variables = R"({"slug":"nightly"})"},
    };
    // The runs command is checked below by substring rather than in this table, since only its
    // last-error section carries the marks.
    runCommandCases(cases);

    // Both node_id and error_message carry the marks. The expected section prints them as "node:
    // message".
    FakePlatform api;
    api.on("ZarnikRuns", R"({"data":{"flowRunsForFlow":[{"node_id":")" + marks +
                             R"(","action_type":"http","status":"error","error_message":")" + marks + R"("}]}})");
    auto r = runZarnik(withEndpoint(api, {"runs", "nightly"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the failing-node section is pinned, so other parts of the runs output can change
    // without breaking this check.
    EXPECT_NE(r.out.find("\nlast error per failing node:\n  " + shown + ": " + shown + "\n"), std::string::npos) << r.out;
    // The raw override character must appear nowhere in stdout, not only in the pinned section.
    EXPECT_EQ(r.out.find("\u202e"), std::string::npos) << r.out;
}

// A time stamp is printed as the server wrote it, whatever its zone offset and the local
// zone; the age of a run map reads the offset's minutes.
TEST(FlowReplies, TimesWithMinuteOffsets) {
    // Local zones are set at +05:30 and at -09:30. Each stamp in the replies carries a different
    // offset from the local zone, so any conversion to local time would change the printed text.
    const RunOptions local{.utcOffset = std::chrono::hours(5) + std::chrono::minutes(30)};
    const RunOptions west{.utcOffset = -(std::chrono::hours(9) + std::chrono::minutes(30))};
    // Every expected value is the server's text byte for byte, including the half second in
    // ".5-09:30". The job case also includes a finished time written in another zone than its
    // start. A missing duration prints as 0ms, and a missing error prints as an empty last column.
    const CommandCase cases[] = {
        {.label = "jobs",
         .args = {"flow", "jobs", "nightly"},
         .operation = "ZarnikRunJobs",
         .reply = R"({"data":{"flowRunJobs":[{"id":"j1","trigger_kind":"schedule","status":"success",)"
                  R"("scheduled_for":"2027-01-01T09:00:00+05:30"},{"id":"j2","trigger_kind":"manual",)"
                  R"("status":"pending","scheduled_for":"2027-01-01T09:00:00.5-09:30"}]}})",
         .out = "j1\tschedule\tsuccess\t2027-01-01T09:00:00+05:30\t0ms\t\n"
                "j2\tmanual\tpending\t2027-01-01T09:00:00.5-09:30\t0ms\t\n2 job(s)\n",
         .variables = R"({"slug":"nightly","limit":20})",
         .options = local},
        {.label = "job",
         .args = {"flow", "job", "j1"},
         .operation = "ZarnikRunJob",
         .reply = R"({"data":{"flowRunJob":{"id":"j1","status":"success","trigger_kind":"manual",)"
                  R"("scheduled_for":"2027-01-01T09:00:00+05:30","started_at":"2027-01-01T09:00:01+05:30",)"
                  R"("finished_at":"2026-12-31T18:00:02-09:30"}}})",
         .out = "j1\tsuccess\tmanual\t2027-01-01T09:00:00+05:30\n"
                "  started: 2027-01-01T09:00:01+05:30  finished: 2026-12-31T18:00:02-09:30\n",
         .variables = R"({"id":"j1"})",
         .options = west},
        {.label = "queued run",
         .args = {"flow", "run", "nightly"},
         .operation = "ZarnikRunFlow",
         .reply = R"({"data":{"runFlow":{"id":"j1","status":"pending","scheduled_for":"2027-01-01T09:00:00-09:30"}}})",
         .out = "✓ run queued: j1\tpending\t2027-01-01T09:00:00-09:30\n"
                "  follow: zarnik flow job j1  (or re-run with --wait)\n",
         .variables = R"({"slug":"nightly"})",
         .options = local},
        {.label = "schedules",
         .args = {"flow", "schedule", "list", "nightly"},
         .operation = "ZarnikSchedules",
         .reply = R"({"data":{"flowSchedules":[{"id":"s1","enabled":true,"kind":"daily","at_time":"09:00",)"
                  R"("timezone":"Asia/Kolkata","next_run_at":"2027-01-01T09:00:00+05:30"},{"id":"s2",)"
                  R"("enabled":true,"kind":"interval","every_minutes":60,"timezone":"Pacific/Marquesas",)"
                  R"("next_run_at":"2027-01-01T09:00:00-09:30"}]}})",
         .out = "s1\tenabled\tdaily at 09:00\tAsia/Kolkata\tnext 2027-01-01T09:00:00+05:30\tlast -\n"
                "s2\tenabled\tevery 60m\tPacific/Marquesas\tnext 2027-01-01T09:00:00-09:30\tlast -\n2 schedule(s)\n",
         .variables = R"({"slug":"nightly"})",
         .options = west},
        {.label = "submissions",
         .args = {"submissions", "contact"},
         .operation = "Submissions",
         .reply = R"({"data":{"landingSubmissions":[{"id":"1","created_at":"2027-01-01T09:00:00+05:30",)"
                  R"("form_name":"contact"},{"id":"2","created_at":"2027-01-01T09:00:00-09:30","form_name":"contact"}]}})",
         .out = "contact: 2 submission(s)\n1\t2027-01-01T09:00:00+05:30\tcontact\t-\n"
                "2\t2027-01-01T09:00:00-09:30\tcontact\t-\n",
         .variables = R"({"slug":"contact","limit":20,"offset":0})",
         .options = local},
    };
    // These cases check printing only. The age computation is tested next by calling relTime
    // directly.
    runCommandCases(cases);

    // 45 minutes before the harness's clock (2026-12-23T04:26:40Z), written in two zones
    // whose offsets have minutes: an offset read to the hour only would make it 15m or 1h.
    const auto now = RunOptions{}.now;
    // One stamp and the age text relTime must return for it.
    struct Age {
        std::string stamp, age;
    };
    // Tracing the last three rows: 09:56:40.9+05:30 is 04:26:40.9 UTC, under a second after now,
    // and prints "now". 16:26:40-09:30 is 01:56:40 UTC on the clock's day, 2h30m earlier, and
    // prints as "2h". "+05:3" has a one-digit minute, and any stamp that cannot be parsed yields
    // "?".
    const Age ages[] = {
        {"2026-12-23T09:11:40+05:30", "45m"},
        {"2026-12-22T18:11:40-09:30", "45m"},
        {"2026-12-23T09:56:40.9+05:30", "now"},
        {"2026-12-22T16:26:40-09:30", "2h"},
        {"2026-12-23T09:11:40+05:3", "?"},
    };
    // Streaming the stamp into the failure message names the row that broke.
    for (const Age& a : ages) EXPECT_EQ(flows::relTime(now, a.stamp), a.age) << a.stamp;

    // A single run record whose start is the 45-minute stamp at +05:30. The run uses `local`,
    // whose offset equals the stamp's, so the age must not depend on the local zone.
    FakePlatform api;
    api.on("ZarnikRuns", R"({"data":{"flowRunsForFlow":[{"node_id":"a","action_type":"http","status":"ok",)"
                         R"("started_at":"2026-12-23T09:11:40+05:30"}]}})");
    auto r = runZarnik(withEndpoint(api, {"runs", "nightly"}), local);
    EXPECT_EQ(r.status, 0) << r.err;
    // The tail of the row is matched from its "ms" column through the 24 padding spaces to the
    // age. A change in column widths breaks this as well as a wrong age.
    EXPECT_NE(r.out.find("ms  \u2014" + std::string(24, ' ') + "45m\n"), std::string::npos) << r.out;
}

// Every schedule kind is taken by create and update alike (in any case, blanks trimmed);
// one beyond them is refused before any request.
TEST(FlowReplies, EveryScheduleKindAndOneBeyond) {
    // Flags given after the verb, and the "input" object that create and update must both send for
    // them.
    struct Kind {
        std::vector<std::string> flags;
        std::string input;
    };
    // Defaults sent with every kind when no flag overrides them.
    const std::string common = R"("timezone":"UTC","misfire_grace_seconds":3600,"enabled":true)";
    // Spellings vary in case and carry spaces at either end, yet each expected input has the kind
    // in lowercase. `--weekday 0` becomes a one-element weekdays array and `--day 15` becomes
    // day_of_month; the other kinds send only at_time or every_minutes.
    const Kind kinds[] = {
        {{"--kind", "interval", "--every", "30"}, R"({"kind":"interval",)" + common + R"(,"every_minutes":30})"},
        {{"--kind", "HOURLY", "--at", "00:15"}, R"({"kind":"hourly",)" + common + R"(,"at_time":"00:15"})"},
        {{"--kind", "daily", "--at", "07:00"}, R"({"kind":"daily",)" + common + R"(,"at_time":"07:00"})"},
        {{"--kind", " weekly", "--at", "07:00", "--weekday", "0"},
         R"({"kind":"weekly",)" + common + R"(,"at_time":"07:00","weekdays":[0]})"},
        {{"--kind", "Monthly ", "--at", "07:00", "--day", "15"},
         R"({"kind":"monthly",)" + common + R"(,"at_time":"07:00","day_of_month":15})"},
    };
    // One reply serves every kind because the printed row comes from the reply, not from what was
    // sent. Missing next_run_at prints "next " with nothing after it, and missing last_status
    // prints "-".
    const std::string reply = R"({"id":"s1","enabled":true,"kind":"daily","at_time":"07:00","timezone":"UTC"})";
    const std::string line = "s1\tenabled\tdaily at 07:00\tUTC\tnext \tlast -\n";
    std::vector<CommandCase> cases;
    for (const Kind& k : kinds) {
        std::vector<std::string> create = {"flow", "schedule", "create", "nightly"};
        create.insert(create.end(), k.flags.begin(), k.flags.end());
        // The label carries the input JSON, so a failure names the kind that broke.
        cases.push_back({.label = "create " + k.input,
                         .args = create,
                         .operation = "ZarnikCreateSchedule",
                         .reply = R"({"data":{"createFlowSchedule":)" + reply + "}}",
                         .out = "✓ schedule created: s1\n" + line,
                         .variables = R"({"slug":"nightly","input":)" + k.input + "}"});
        std::vector<std::string> update = {"flow", "schedule", "update", "s1"};
        update.insert(update.end(), k.flags.begin(), k.flags.end());
        cases.push_back({.label = "update " + k.input,
                         .args = update,
                         .operation = "ZarnikUpdateSchedule",
                         .reply = R"({"data":{"updateFlowSchedule":)" + reply + "}}",
                         .out = "✓ schedule updated: s1\n" + line,
                         .variables = R"({"id":"s1","input":)" + k.input + "}"});
    }
    // These cases set no operation, reply or variables, so the refusal comes at argument checking
    // with usage status 2 and names the rejected value.
    for (const char* verb : {"create", "update"})
        cases.push_back({.label = std::string(verb) + " yearly",
                         .args = {"flow", "schedule", verb, "x", "--kind", "yearly", "--at", "07:00"},
                         .status = 2,
                         .err = "✗ --kind must be interval|hourly|daily|weekly|monthly (got \"yearly\")\n"});
    runCommandCases(cases);
}

// One leaf with a --timeout of its own: the command line, the reply it waits for and the
// line a reply slower than the time-out gives.
struct TimedLeaf {
    // Command line before `--timeout 1` is appended.
    std::vector<std::string> args;
    // The operation whose reply is delayed. For multi-step leaves this is the first request, a
    // lookup, so the failure context names that lookup.
    std::string operation;
    // Reply body served after the delay. The fast run must exit 0 with it, so it has to be a reply
    // the command accepts.
    std::string reply;
    // Text between "✗ " and "Post" in the timeout line. It is empty for leaves whose error carries
    // no context.
    std::string failPrefix;
    // Extra line expected after the timeout line. Only schedule delete has one, its hint about a
    // busy schedule.
    std::string failSuffix = {};
    // Replies for later operations, served without delay, so that the fast run can finish.
    std::vector<std::pair<std::string, std::string>> others = {};
    // Standard input for save and apply. Empty for the rest.
    std::string stdinText = {};
};

TEST(FlowReplies, TheTimeoutGivenBoundsEachRequest) {
    // A bare flow document, which `save - --slug` wraps under the slug given.
    const std::string bare = R"({"nodes":[]})";
    const std::string exportDoc = R"({"format":"velmora-flow","handle":{"slug":"s"},"flow":{},"routes":[{"path":"/p"}]})";
    const std::string schedule = R"({"id":"s1","kind":"interval","every_minutes":60})";
    // The enable leaf needs "enabled":true in its reply. The disable leaf reuses `schedule`, which
    // has no enabled member.
    const std::string enabledSchedule = R"({"id":"s1","enabled":true,"kind":"interval","every_minutes":60})";
    // Delete's first request is the flow listing used to find the id, hence the "list flows: "
    // prefix. Its later deletion and route-list replies are the fast "others".
    const TimedLeaf leaves[] = {
        {{"save", "-", "--slug", "blog"}, "ZarnikFlowDoc", handleFound("blog"), "look up handle blog: ", "",
         {{"ZarnikSaveFlowDoc", kSaved}}, bare},
        {{"publish", "x"}, "ZarnikPublishFlowDoc", R"({"data":{"publishFlowDoc":{"slug":"x","published":true}}})",
         "publish x: "},
        {{"unpublish", "x"}, "ZarnikUnpublishFlowDoc",
         R"({"data":{"unpublishFlowDoc":{"slug":"x","unpublished":true}}})", "unpublish x: "},
        {{"apply", "-"}, "ZarnikFlowDoc", handleFound("s"), "look up handle s: ", "",
         {{"ZarnikSaveFlowDoc", kSaved}, {"ZarnikSaveRoute", R"({"data":{"saveSiteRoute":{"status":"ok"}}})"}},
         exportDoc},
        {{"flow", "list"}, "ZarnikFlows", R"({"data":{"flows":[]}})", ""},
        {{"flow", "get-doc", "x"}, "ZarnikGetDoc", R"({"data":{"flowDoc":{"slug":"x","flow":"{}"}}})", ""},
        {{"flow", "delete", "x"}, "ZarnikFlows", R"({"data":{"flows":[{"id":"1","slug":"x"}]}})", "list flows: ", "",
         {{"ZarnikDeleteFlow", R"({"data":{"deleteFlow":{"id":"1","deleted":true}}})"},
          {"RouteList", R"({"data":{}})"}}},
        {{"flow", "schedule", "list", "x"}, "ZarnikSchedules", R"({"data":{"flowSchedules":[]}})", ""},
        {{"flow", "schedule", "create", "x", "--every", "60"}, "ZarnikCreateSchedule",
         R"({"data":{"createFlowSchedule":)" + schedule + "}}", "create schedule: "},
        {{"flow", "schedule", "update", "s1", "--every", "60"}, "ZarnikUpdateSchedule",
         R"({"data":{"updateFlowSchedule":)" + schedule + "}}", "update schedule: "},
        {{"flow", "schedule", "delete", "s1"}, "ZarnikDeleteSchedule", R"({"data":{"deleteFlowSchedule":{"ok":true}}})",
         "delete schedule: ",
         "  a pending or processing run referencing it answers FLOW_SCHEDULE_BUSY \u2014 wait for the run to finish\n"},
        {{"flow", "schedule", "enable", "s1"}, "ZarnikSetScheduleEnabled",
         R"({"data":{"setFlowScheduleEnabled":)" + enabledSchedule + "}}", "enable schedule: "},
        {{"flow", "schedule", "disable", "s1"}, "ZarnikSetScheduleEnabled",
         R"({"data":{"setFlowScheduleEnabled":)" + schedule + "}}", "disable schedule: "},
        {{"flow", "run", "x"}, "ZarnikRunFlow", R"({"data":{"runFlow":{"id":"j1","status":"pending"}}})", "run flow: "},
        {{"flow", "jobs", "x"}, "ZarnikRunJobs", R"({"data":{"flowRunJobs":[]}})", "list jobs: "},
        {{"flow", "job", "j1"}, "ZarnikRunJob", R"({"data":{"flowRunJob":{"id":"j1","status":"success"}}})", "job: "},
        {{"submissions", "x"}, "Submissions", R"({"data":{"landingSubmissions":[]}})", ""},
    };
    for (const TimedLeaf& leaf : leaves) {
        // The first two arguments name the leaf in any failure, for example "save -" or "flow
        // schedule".
        SCOPED_TRACE(leaf.args[0] + " " + leaf.args[1]);
        std::vector<std::string> args = leaf.args;
        // One second, matching "after 1s" in the expected line.
        args.insert(args.end(), {"--timeout", "1"});
        // 1300ms must fail and 100ms must succeed. Together they catch a bound that never fires
        // and one that fires before the second is up.
        for (auto delay : {1300ms, 100ms}) {
            // A fresh fake for each delay, so replies and the endpoint URL do not carry over
            // between runs.
            FakePlatform api;
            // Only this operation is slowed. The others answer at once.
            api.on(leaf.operation, Reply{.body = leaf.reply, .delay = delay});
            for (const auto& [op, body] : leaf.others) api.on(op, body);
            auto r = runZarnik(withEndpoint(api, args), withStdin(leaf.stdinText));
            if (delay > 1s) {
                EXPECT_EQ(r.status, 1);
                // The URL comes from this run's fake, since each fake has its own endpoint. The
                // whole stderr is compared, so no extra line may follow except failSuffix.
                EXPECT_EQ(r.err, "✗ " + leaf.failPrefix + "Post \"" + api.url() + "\": request timed out after 1s\n" +
                                    leaf.failSuffix);
            } else {
                // The error text is shown if the fast run fails.
                EXPECT_EQ(r.status, 0) << r.err;
            }
        }
    }
}

// With nobody reading standard output, a command that sends requests in a loop stops at the
// next step instead of changing more on the server.
TEST(FlowReplies, LoopsStopOnceOutputIsGone) {
    // A bundle of three flows read from stdin. With stdout failing, only the first entry's lookup
    // and save may reach the server, and b and c must never be requested.
    RunOptions gone = withStdin(R"({"format":"velmora-flows","flows":[
      {"handle":{"slug":"a"},"flow":{}},{"handle":{"slug":"b"},"flow":{}},{"handle":{"slug":"c"},"flow":{}}]})");
    gone.stdoutFails = true;
    const std::string route = R"("routes":[{"path":"/p"}])";
    // Builds a single-flow document from the given extra members and makes stdout fail, as for the
    // bundle.
    auto applyOf = [&](const std::string& members) {
        RunOptions o = withStdin(R"({"format":"velmora-flow","handle":{"slug":"s"},"flow":{},)" + members + "}");
        o.stdoutFails = true;
        return o;
    };
    // Reply to the first flow's save. No later operation is given a reply, so the expected
    // operation list is the only check that nothing more was sent.
    const std::vector<std::pair<std::string, std::string>> found = {{"ZarnikSaveFlowDoc", kSaved}};
    // The lookup and the save of the first flow, in that order. Each case below must stop after
    // exactly these.
    const std::vector<std::string> firstFlow = {"ZarnikFlowDoc", "ZarnikSaveFlowDoc"};
    // "no template" gives a template and a route, and neither is sent. "no route" gives two
    // routes, and even the first is not saved. The bundle case with --publish sends no publish
    // either. Every case exits 1.
    const CommandCase cases[] = {
        {.label = "save: the first entry only",
         .args = {"save", "-"},
         .operation = "ZarnikFlowDoc",
         .reply = handleFound("a"),
         .status = 1,
         .variables = R"({"slug":"a"})",
         .options = gone,
         .replies = found,
         .operations = firstFlow},
        {.label = "apply bundle: the first entry only",
         .args = {"apply", "-", "--publish"},
         .operation = "ZarnikFlowDoc",
         .reply = handleFound("a"),
         .status = 1,
         .variables = R"({"slug":"a"})",
         .options = gone,
         .replies = found,
         .operations = firstFlow},
        {.label = "apply: no template",
         .args = {"apply", "-"},
         .operation = "ZarnikFlowDoc",
         .reply = handleFound("s"),
         .status = 1,
         .variables = R"({"slug":"s"})",
         .options = applyOf(R"("templates":[{"path":"t.liquid","content":"x"}],)" + route),
         .replies = found,
         .operations = firstFlow},
        {.label = "apply: no route",
         .args = {"apply", "-"},
         .operation = "ZarnikFlowDoc",
         .reply = handleFound("s"),
         .status = 1,
         .variables = R"({"slug":"s"})",
         .options = applyOf(R"("routes":[{"path":"/p"},{"path":"/q"}])"),
         .replies = found,
         .operations = firstFlow},
    };
    runCommandCases(cases);

    // A bundle entry without routes goes straight to its queries.
    FakePlatform api;
    api.on("ZarnikFlowDoc", handleFound("a"));
    api.on("ZarnikSaveFlowDoc", kSaved);
    // The second entry has a route, so the check also covers an entry that is never started.
    RunOptions o = withStdin(R"({"format":"velmora-flows","flows":[
      {"handle":{"slug":"a"},"flow":{},"queries":[{"name":"q","query":"{ a }"}]},
      {"handle":{"slug":"b"},"flow":{},"routes":[{"path":"/p"}]}]})");
    o.stdoutFails = true;
    // Bundle runs are given no variables to compare, so the check rests on the operation list.
    auto r = runZarnik(withEndpoint(api, {"apply", "-"}), o);
    EXPECT_EQ(r.status, 1);
    // The whole list is compared, so a query request or anything for entry b fails the test.
    EXPECT_EQ(operations(api), firstFlow);
}

}  // namespace
}  // namespace zarnik::cli::flowstest
