// The sweep's rows for flows, schedules, runs and jobs (see sweep.h).
#include "cli/registry/sweep.h"

namespace zarnik::cli::sweep {

// Builds the rows for flows, schedules, runs, jobs and submissions, which the sweep runs in the
// order listed. Each row gives the reply of every GraphQL operation its leaf sends, keyed by
// operation name. In "flow run", ZarnikRunJob is listed twice: the first poll answers pending, the
// second success, and any later poll repeats success, so --wait ends by the second poll. In the
// sound run every {N} is 7, so that row sends --args {"n":7}; with Numbers::passed, some request
// must carry a hostile number digit for digit as well.
std::vector<Row> flowRows() {
    // Each row is a designated initializer, so its members must appear in Row's declaration order
    // (leaf, args, flags, replies, paths, files, stdinText, env, out, settled, numbers, status,
    // pathOrJSON, also, unswept), or the file does not compile. Members left out keep Row's
    // defaults, such as status 0 and Stdout::lines. Every flag a leaf declares, --url and --key
    // aside, must be given by the row or one of its also invocations, or be named in unswept with
    // a reason. A new flag on a leaf therefore needs one of the three here. In "flow get-doc", the
    // stored flow reaches the reply as a JSON string through jsonStringText, and Stdout::whole
    // expects it printed byte for byte.
    return {
        // ---- flows ----
        {.leaf = "save",
         .args = {"%/flow.json"},
         .flags = {"--slug", "blog"},
         .replies = {{"ZarnikFlowDoc", R"({"flowDoc":{"slug":"blog"}})"},
                     {"ZarnikCreateFlow", R"({"createFlow":{"slug":"blog"}})"},
                     {"ZarnikSaveFlowDoc", R"({"saveFlowDoc":{"slug":"blog"}})"},
                     {"ZarnikHandleMeta", R"({"flows":[{"id":"7","slug":"blog","on_get_mode":"render","on_get_params":[]}]})"},
                     {"ZarnikUpdateHandle", R"({"updateFlow":{"id":"7","slug":"blog"}})"}},
         .files = {{"flow.json", flowDocument()}, {"blog.velflow.json", flowExport()}},
         .numbers = Numbers::passed,
         .also = {{.args = {"%/blog.velflow.json"}}}},
        {.leaf = "publish",
         .args = {"blog"},
         .replies = {{"ZarnikPublishFlowDoc", R"({"publishFlowDoc":{"slug":"blog","published":true}})"}}},
        {.leaf = "unpublish",
         .args = {"blog"},
         .replies = {{"ZarnikUnpublishFlowDoc", R"({"unpublishFlowDoc":{"slug":"blog","unpublished":true}})"}}},
        {.leaf = "apply",
         .args = {"%/site.json"},
         .flags = {"--publish", "--publish-queries"},
         .replies = {{"ZarnikFlowDoc", R"({"flowDoc":null})"},
                     {"ZarnikCreateFlow", R"({"createFlow":{"slug":"blog"}})"},
                     {"ZarnikSaveFlowDoc", R"({"saveFlowDoc":{"slug":"blog"}})"},
                     {"ZarnikSaveTemplate", R"({"saveSiteTemplate":{"status":"ok"}})"},
                     {"ZarnikSaveRoute", R"({"saveSiteRoute":{"status":"ok"}})"},
                     {"SaveSiteQuery", R"({"saveSiteQuery":{"status":"ok"}})"},
                     {"ZarnikPublishFlowDoc", R"({"publishFlowDoc":{"slug":"blog","published":true}})"},
                     {"PublishSiteTemplate", R"({"publishSiteTemplate":{"status":"ok"}})"},
                     {"PublishSiteQuery", R"({"publishSiteQuery":{"status":"ok"}})"},
                     {"PublishSiteRoute", R"({"publishSiteRoute":{"status":"ok"}})"}},
         .files = {{"site.json", R"({"format":"velmora-flows","flows":[{"handle":{"slug":"blog{T}","name":"Blog"},)"
                                 R"("flow":)" + flowDocument() + R"(,"templates":[{"path":"blog{T}.liquid","content":"<h1>x</h1>"}],)"
                                 R"("routes":[{"path":"/blog{T}","n":{N},"cache":{"d":{N}},"flows":[{"handle":"blog","x":{N}}]}],)"
                                 R"("queries":[{"name":"posts{T}","query":"query Posts { posts { id } }"}]}]})"}},
         .numbers = Numbers::passed,
         .unswept = {{"skip-queries", "leaves requests out; the others are the row's"}}},
        {.leaf = "flow list",
         .replies = {{"ZarnikFlows", R"({"flows":[{"id":"7","slug":"blog","name":"Blog","flow_live":true,"flow_has_draft":true}]})"}},
         .also = {{.flags = {"--draft"}}, {.flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "flow get-doc",
         .args = {"blog"},
         .replies = {{"ZarnikGetDoc", "{\"flowDoc\":{\"slug\":\"blog\",\"flow\":" + jsonStringText(flowDocument()) +
                                          ",\"has_draft\":false}}"}},
         .out = Stdout::whole,
         .also = {{.args = {"blog"}, .flags = {"--draft", "--out", "%/blog.json"}}}},
        {.leaf = "flow delete",
         .args = {"blog"},
         .replies = {{"ZarnikFlows", R"({"flows":[{"id":"7","slug":"blog","name":"Blog","flow_live":true,"flow_has_draft":false}]})"},
                     {"ZarnikDeleteFlow", R"({"deleteFlow":{"id":"7","deleted":true}})"}}},
        {.leaf = "flow schedule list",
         .args = {"blog"},
         .replies = {{"ZarnikSchedules", "{\"flowSchedules\":[" + scheduleRow() + "]}"}},
         .also = {{.args = {"blog"}, .flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "flow schedule create",
         .args = {"blog"},
         .flags = {"--kind", "interval", "--every", "60", "--tz", "UTC", "--args", R"({"n":{N}})"},
         .replies = {{"ZarnikCreateSchedule", "{\"createFlowSchedule\":" + scheduleRow() + "}"}},
         .numbers = Numbers::passed,
         .unswept = {{"at", "a time of day checked before any request (the schedule tests' table)"},
                     {"day", "a day of the month checked before any request (the schedule tests' table)"},
                     {"disabled", "a boolean sent as given; the reply is the row's"},
                     {"grace", "a number sent as given, as --every is"},
                     {"weekday", "days checked before any request (the schedule tests' table)"}}},
        {.leaf = "flow schedule update",
         .args = {"s1"},
         .flags = {"--kind", "daily", "--at", "09:00", "--tz", "UTC"},
         .replies = {{"ZarnikUpdateSchedule", "{\"updateFlowSchedule\":" + scheduleRow() + "}"}},
         .unswept = {{"args", "a JSON text sent as given, as create's --args is"},
                     {"day", "a day of the month checked before any request (the schedule tests' table)"},
                     {"disabled", "a boolean sent as given; the reply is the row's"},
                     {"every", "a number sent as given, as create's --every is"},
                     {"grace", "a number sent as given, as --every is"},
                     {"weekday", "days checked before any request (the schedule tests' table)"}}},
        {.leaf = "flow schedule delete",
         .args = {"s1"},
         .replies = {{"ZarnikDeleteSchedule", R"({"deleteFlowSchedule":{"ok":true}})"}}},
        {.leaf = "flow schedule enable",
         .args = {"s1"},
         .replies = {{"ZarnikSetScheduleEnabled", "{\"setFlowScheduleEnabled\":" + scheduleRow() + "}"}}},
        {.leaf = "flow schedule disable",
         .args = {"s1"},
         .replies = {{"ZarnikSetScheduleEnabled",
                      "{\"setFlowScheduleEnabled\":" +
                          [] {  // the schedule as a disable leaves it
                              // scheduleRow builds a new string on each call, so editing this copy
                              // changes only the disable row's reply, and the enable row above
                              // still reads "enabled":true.
                              std::string row = scheduleRow();
                              // 14 is the length of "enabled":true with its quotes (1+7+1+1+4), so
                              // exactly that member becomes the 15-character "enabled":false, and
                              // the string grows by one byte. find takes the first match, and the
                              // record holds only one, since "disabled_reason" and "disabled_at"
                              // lack the quote before "enabled". If the text were absent, find
                              // would return npos, and replace would throw std::out_of_range while
                              // the table is built, before any run. The reply thus reads back the
                              // state the disable asked for.
                              return row.replace(row.find("\"enabled\":true"), 14, "\"enabled\":false");
                          }() +
                          "}"}}},
        {.leaf = "flow run",
         .args = {"blog"},
         .flags = {"--args", R"({"n":{N}})", "--wait"},
         .replies = {{"ZarnikRunFlow", R"({"runFlow":{"id":"j1","flow_id":"7","flow_slug":"blog","trigger_kind":"manual",)"
                                       R"("status":"pending","scheduled_for":"2026-01-02T03:04:05Z"}})"},
                     {"ZarnikRunJob", "{\"flowRunJob\":" + jobDetail("pending") + "}"},
                     {"ZarnikRunJob", "{\"flowRunJob\":" + jobDetail("success") + "}"}},
         .numbers = Numbers::passed,
         .also = {{.args = {"blog"}, .flags = {"--json"}, .out = Stdout::json}},
         .unswept = {{"wait-timeout", "bounds the wait, which the sound reply ends at once"}}},
        {.leaf = "flow jobs",
         .args = {"blog"},
         .replies = {{"ZarnikRunJobs", R"({"flowRunJobs":[{"id":"j1","flow_id":"7","flow_slug":"blog","trigger_kind":"manual",)"
                                       R"("trigger_id":"","status":"failed","attempt":1,"scheduled_for":"2026-01-02T03:04:05Z",)"
                                       R"("started_at":"2026-01-02T03:04:06Z","finished_at":"2026-01-02T03:04:07Z",)"
                                       R"("duration_ms":1200,"error":"step failed","error_code":"E_STEP","fence_active":false,)"
                                       R"("retry_after":""}]})"}},
         .also = {{.args = {"blog"}, .flags = {"--json"}, .out = Stdout::json}},
         .unswept = {{"limit", "a page size sent as a number; the rows printed are the same"}}},
        {.leaf = "flow job",
         .args = {"j1"},
         .replies = {{"ZarnikRunJob", "{\"flowRunJob\":" + jobDetail("failed") + "}"}},
         .also = {{.args = {"j1"}, .flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "runs",
         .args = {"blog"},
         .replies = {{"ZarnikRuns", R"({"flowRunsForFlow":[{"node_id":"fetch","action_type":"http_request","status":"error",)"
                                    R"("error_message":"HTTP 500","response_snippet":"oops","duration_ms":30,)"
                                    R"("started_at":"2026-01-02T03:04:05Z"},{"node_id":"fetch","action_type":"http_request",)"
                                    R"("status":"success","error_message":"","response_snippet":"","duration_ms":12,)"
                                    R"("started_at":"2026-01-02T03:04:06Z"}]})"}},
         .also = {{.args = {"blog"}, .flags = {"--json"}, .out = Stdout::json}},
         .unswept = {{"limit", "a page size sent as a number; the rows printed are the same"}}},
        {.leaf = "submissions",
         .args = {"contact"},
         .replies = {{"Submissions", R"({"landingSubmissions":[{"id":"1","form_name":"contact","route_path":"/contact",)"
                                     R"("created_at":"2026-01-02T03:04:05Z","ip":"203.0.113.7","user_agent":"curl",)"
                                     R"("payload":{"email":"a@example.test","count":3,"password":"hunter2"}}]})"}},
         .also = {{.args = {"contact"}, .flags = {"--json"}, .out = Stdout::json}},
         .unswept = {{"fields", "a selection of names sent as the query's text; the rows printed are the same"},
                     {"limit", "a page size sent as a number; the rows printed are the same"},
                     {"offset", "a page start sent as a number; the rows printed are the same"},
                     {"show-secrets", "prints the values the mask hides; the same rows"}}},
    };
}

}  // namespace zarnik::cli::sweep
