// One sweep over every declared leaf of the registry: each runs once against a sound reply
// and then against replies hostile in each kind (results null, absent, false, {"data":null};
// numbers no double holds; strings holding controls, bidi marks, bytes that are not UTF-8
// and the key) and with positionals holding a line feed and U+202E. Whatever a leaf does
// with them, it keeps the rules every leaf shares:
//   - a write whose result is null or false never ends with status 0, unless its row names
//     the reading that settles it;
//   - a line of the program's own stays one line and carries no raw control or bidi mark
//     (a --json document and a text printed whole carry the server's bytes instead);
//   - the key shows on neither stream;
//   - a number that a request passes on is sent digit for digit;
//   - the run ends (a wait's deadline runs on the sleeps the run asks for).
// A leaf without a row fails the sweep, so a new leaf brings its own.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/leaf.h"
#include "cli/registry/registry.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"
#include "support/hostile.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::documentOf;
using zarnik::testing::FakePlatform;
using zarnik::testing::jsonStringText;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::resultsReply;
using zarnik::testing::rewriteJSON;
using zarnik::testing::RunOptions;
using zarnik::testing::RunResult;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::unescapeJSON;
using Json = nlohmann::ordered_json;

// ---- the kinds of hostile reply and argument ----

enum Kind : unsigned {
    kSound = 0,
    // The result member of one operation (each in turn; the others answer soundly).
    kNullResult = 1u << 0,    // every top-level field null
    kAbsentResult = 1u << 1,  // {"data":{}}
    kDataNull = 1u << 2,      // {"data":null}
    kFalseResult = 1u << 3,   // every top-level field false
    // Every number of every reply.
    kHugeNumber = 1u << 4,  // 1e400
    kLongNumber = 1u << 5,  // 30 digits
    // Every string of every reply, with a hostile tail.
    kTextLF = 1u << 6,
    kTextCR = 1u << 7,
    kTextTab = 1u << 8,
    kTextEsc = 1u << 9,
    kTextRLO = 1u << 10,
    kTextBadUTF8 = 1u << 11,
    kTextKey = 1u << 12,
    // Every positional word (a fixture's file name for a path) and every {T} of the
    // fixtures, standard input and flags, with a hostile tail.
    kArgLF = 1u << 13,
    kArgRLO = 1u << 14,
    // Every {N} of the fixtures, standard input and flags: a number the user gives.
    kHugeInput = 1u << 15,
    kLongInput = 1u << 16,
    // The user's files with a byte that is not UTF-8: in their names and, at {T}, in their
    // contents and in standard input (a word the frame sends as text is the frame's to
    // refuse, for every leaf alike: those stay as they are).
    kArgBadUTF8 = 1u << 17,
    // Every operation and path answered by HTTP 500 with a long body that ends in the key.
    kErrorKey = 1u << 18,
    // The sound result of one operation with each "deleted", "ok" and "success" member
    // false: the write says it did not happen.
    kRefusedResult = 1u << 19,
};

constexpr unsigned kNoResult = kNullResult | kAbsentResult | kDataNull;
constexpr unsigned kAnyReply = kNoResult | kFalseResult | kRefusedResult;

// The key of every run: long enough to be masked, and unlike anything else printed. Its
// first 8 bytes on a stream show a key printed whole or cut short.
constexpr std::string_view kKey = "vmr_Sw33pK3yQ7x0123456789";
constexpr std::size_t kKeyHead = 8;
// Each hostile character is followed by "FORGED": a stream that shows the two together was
// not escaped (a line that begins "FORGED" was split).
constexpr std::string_view kHugeText = "1e400";
constexpr std::string_view kLongText = "123456789012345678901234567890";
// What a double makes of kLongText.
constexpr std::string_view kLongThroughDouble = "1.2345678901234568e";

struct KindInfo {
    Kind kind;
    std::string_view name;
    std::string_view tail;  // the hostile text, for the text and argument kinds
    // The tail as a JSON document carries it: a JSON text is UTF-8, so each byte that is
    // not becomes U+FFFD.
    std::string_view jsonTail = tail;
};

const KindInfo kKinds[] = {
    {kNullResult, "null result", ""},
    {kAbsentResult, "absent result", ""},
    {kDataNull, "data null", ""},
    {kFalseResult, "false result", ""},
    {kRefusedResult, "result saying not done", ""},
    {kHugeNumber, "numbers 1e400", ""},
    {kLongNumber, "numbers of 30 digits", ""},
    {kTextLF, "strings with LF", "\nFORGED"},
    {kTextCR, "strings with CR", "\rFORGED"},
    {kTextTab, "strings with TAB", "\tFORGED"},
    {kTextEsc, "strings with ESC", "\x1b]0;FORGED"},
    {kTextRLO, "strings with U+202E", "\u202eFORGED"},
    {kTextBadUTF8, "strings with invalid UTF-8", "\xc0\xaf\xff\xfe" "FORGED",
     "\ufffd\ufffd\ufffd\ufffd" "FORGED"},
    {kTextKey, "strings with the key", ""},
    {kArgLF, "positionals with LF", "\nFORGED"},
    {kArgRLO, "positionals with U+202E", "\u202eFORGED"},
    {kHugeInput, "given number 1e400", ""},
    {kLongInput, "given number of 30 digits", ""},
    {kArgBadUTF8, "the user's files with invalid UTF-8", "\xff" "FORGED"},
    {kErrorKey, "HTTP 500 bodies ending in the key", ""},
};

constexpr unsigned kResultKinds = kAnyReply;
constexpr unsigned kNumberKinds = kHugeNumber | kLongNumber;
constexpr unsigned kTextKinds = kTextLF | kTextCR | kTextTab | kTextEsc | kTextRLO | kTextBadUTF8 | kTextKey;
constexpr unsigned kArgKinds = kArgLF | kArgRLO | kArgBadUTF8;
constexpr unsigned kInputKinds = kHugeInput | kLongInput;

// ---- the table ----

// What standard output carries on success.
enum class Stdout {
    lines,  // lines of the program's own
    json,      // one --json document: the server's text in it, escaped as JSON escapes it
    document,  // one --json document of the program's own counts and the user's names
    whole,     // a stored text printed whole: the server's bytes as they are
};

// What a leaf does with a number the user gives.
enum class Numbers {
    unread,    // the row gives none
    accepted,  // the run ends as the sound one does (the number is not sent)
    passed,    // the same, and some request carries it digit for digit
};

// A reading that a leaf's contract gives to a hostile result, so that status 0 is right.
struct Settled {
    std::string_view operation;
    unsigned kinds;
    std::string_view because;
};

// A reply of the platform's plain HTTP side (not GraphQL).
struct PathReply {
    std::string method;
    std::string path;
    std::string body;
    std::string contentType = "application/json";
};

// Another way to call the same leaf, run against the same replies and fixtures.
struct Invocation {
    std::vector<std::string> args = {};
    std::vector<std::string> flags = {};
    Stdout out = Stdout::lines;
};

struct Row {
    std::string leaf;  // the registry path
    // The positional words; "%/" stands for the fixtures' folder, "-" reads standard input.
    std::vector<std::string> args = {};
    // Flags and their values, placed after the positionals ("%/" as above).
    std::vector<std::string> flags = {};
    // A sound reply's data member for each GraphQL operation the run sends; an operation
    // listed twice answers in turn, the last one repeating.
    std::vector<std::pair<std::string, std::string>> replies = {};
    std::vector<PathReply> paths = {};
    // Files under "%/": name and content. In a fixture or standard input, {T} stands for
    // text of the user's own (empty, or the hostile text under an argument kind) and {N}
    // for a number (below).
    std::vector<std::pair<std::string, std::string>> files = {};
    std::string stdinText = {};
    // The environment; "{port}" is the fake platform's port.
    std::map<std::string, std::string> env = {};
    Stdout out = Stdout::lines;
    std::vector<Settled> settled = {};
    // What becomes of a number written {N} in a fixture, standard input or a flag ("7" in
    // the sound run) when it is given as 1e400 or with 30 digits.
    Numbers numbers = Numbers::unread;
    int status = 0;  // of the sound run
    // The file words may be inline JSON instead ("{…}", "[…]"): the frame checks them as
    // the text they may be, so a name that is not UTF-8 is refused with status 2.
    bool pathOrJSON = false;
    // Further invocations of the leaf, each run under every kind as well.
    std::vector<Invocation> also = {};
};

// ---- sound records the rows share ----

std::string backupRow() {
    return R"({"id":"b7","status":"completed","trigger":"manual","sizeBytes":2048,"entityTypeCount":2,)"
           R"("entityCount":5,"userCount":1,"error":"","createdAt":"2026-01-02T03:04:05Z","completedAt":"2026-01-02T03:05:00Z"})";
}

std::string backupContents() {
    return R"({"version":1,"createdAt":"2026-01-02T03:04:05Z","hasLocales":false,)"
           R"("types":[{"slug":"post","name":"Post","count":2}],"flows":["landing"],)"
           R"("site":{"included":true,"truncated":false,"draftsPartial":false,)"
           R"("templates":[{"path":"page.liquid","draftOnly":false}],"statics":[{"path":"a.css","draftOnly":true}],)"
           R"("queries":[{"path":"posts","draftOnly":false}],"routes":[{"path":"/blog","draftOnly":false}]}})";
}

std::string webhookRow() {
    return R"({"id":"w1","name":"n","url":"https://r.example/h","is_active":true,"event_types":["entity.created"],)"
           R"("entity_slugs":["post"],"created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:05Z"})";
}

std::string deliveryRow() {
    return R"({"id":"d1","subscription_id":"w1","event_type":"entity.created","entity_slug":"post","entity_id":"4",)"
           R"("payload":{"id":4,"title":"t"},"response_status":500,"response_body":"boom","status":"failed_4xx",)"
           R"("attempt":2,"next_attempt_at":"2026-01-02T03:10:00Z","error":"HTTP 500","created_at":"2026-01-02T03:04:05Z"})";
}

std::string routeRow(const std::string& path) {
    return R"({"path":")" + path +
           R"(","methods":["GET"],"sitemapQuery":"posts","membersOnly":false,"loginPath":"","memberCookie":"",)"
           R"("cache":{"defaultTtl":60},"flows":[{"handle":"blog","methods":["GET"],"headerName":"","headerValue":""}],)"
           R"("updatedAt":"2026-01-02T03:04:05Z","deleted":false})";
}

std::string queryRow() {
    return R"({"name":"posts","query":"query Posts { posts { id title } }\n","memberOnly":false,)"
           R"("updatedAt":"2026-01-02T03:04:05Z","deleted":false})";
}

std::string publishResult() {
    return R"({"templatesCopied":3,"staticsCopied":2,"routesPromoted":true,"queriesPromoted":true,"sitemapUrls":12,)"
           R"("publishedAt":"2026-01-02T03:04:05Z","routesConflicts":["/a"],"queriesConflicts":["posts"]})";
}

std::vector<std::pair<std::string, std::string>> inventories() {
    return {{"TemplateInventory", R"({"live":["page.liquid","Layout.liquid"],"draft":["page.liquid","new.liquid"]})"},
            {"StaticInventory", R"({"live":["site.css"],"draft":["app.js"]})"}};
}

// The tenant's public host is the fake platform itself: its subdomain "127.0.0" under the
// base domain "1" names 127.0.0.1, served over http on the fake's port.
std::map<std::string, std::string> publicHost() {
    return {{"RENDER_PUBLIC_SCHEME", "http"}, {"RENDER_PUBLIC_PORT", "{port}"}};
}

std::string flowDocument() {
    return R"({"version":2,"nodes":[{"id":"start{T}","type":"entry"},{"id":"reply{T}","type":"action",)"
           R"("data":{"action_type":"respond_json","config":{"status":200,"body":"{\"n\": 1}","retries":{N}}}}],)"
           R"("edges":[{"from":"start{T}","to":"reply{T}"}]})";
}

std::string flowExport() {
    return R"({"format":"velmora-flow","handle":{"slug":"blog","name":"Blog","enabled_cors":true,)"
           R"("allowed_origins":["https://a.example"]},"flow":)" + flowDocument() + "}";
}

std::string scheduleRow() {
    return R"({"id":"s1","flow_slug":"blog","enabled":true,"kind":"interval","every_minutes":60,"at_time":"",)"
           R"("weekdays":[1,3],"day_of_month":0,"timezone":"UTC","args":"{\"n\":1}","dedupe_key":"k",)"
           R"("misfire_grace_seconds":3600,"next_run_at":"2026-01-02T04:00:00Z","last_status":"ok",)"
           R"("last_job_status":"succeeded","last_error":"","disabled_reason":"","disabled_at":"","warnings":["w"]})";
}

// A job and its visits; a failed one carries an error and a step that failed.
std::string jobDetail(const std::string& status) {
    if (status != "failed")
        return R"({"id":"j1","flow_id":"7","flow_slug":"blog","trigger_kind":"manual","trigger_id":"","status":")" +
               status + R"(","attempt":1,"scheduled_for":"2026-01-02T03:04:05Z","started_at":"2026-01-02T03:04:06Z",)"
                        R"("finished_at":"2026-01-02T03:04:07Z","duration_ms":1200,"error":"","error_code":"","args":"{}",)"
                        R"("counts":{"success":1,"error":0,"skipped":0},"total_duration_ms":1100,)"
                        R"("visits":[{"node_id":"a","action_type":"http","status":"success","error_message":"",)"
                        R"("duration_ms":300,"started_at":"2026-01-02T03:04:06Z"}],"loops":[]})";
    return R"({"id":"j1","flow_id":"7","flow_slug":"blog","trigger_kind":"manual","trigger_id":"","status":")" + status +
           R"(",)"
           R"("attempt":1,"scheduled_for":"2026-01-02T03:04:05Z","started_at":"2026-01-02T03:04:06Z",)"
           R"("finished_at":"2026-01-02T03:04:07Z","duration_ms":1200,"error":"step failed","error_code":"E_STEP",)"
           R"("args":"{}","journal_incomplete":false,"journal_evicted":false,"fence_active":false,"retry_after":"",)"
           R"("counts":{"success":2,"error":1,"skipped":0},"total_duration_ms":1100,)"
           R"("visits":[{"node_id":"a","action_type":"http","status":"success","error_message":"","duration_ms":300,)"
           R"("started_at":"2026-01-02T03:04:06Z","loop_node_id":"","loop_index":0,"loop_total":0,"loop_errors":0},)"
           R"({"node_id":"b","action_type":"map","status":"error","error_message":"bad row","duration_ms":20,)"
           R"("started_at":"2026-01-02T03:04:06Z","loop_node_id":"L","loop_index":3,"loop_total":5,"loop_errors":1}],)"
           R"("loops":[{"node_id":"L","processed":4,"total":5,"errors":1}]})";
}

// The blog-post type as the schema reads answer it.
std::string entityType() {
    auto property = [](const std::string& name, const std::string& type, bool required) {
        return R"({"name":")" + name + R"(","type_slug":")" + type + R"(","required":)" + (required ? "true" : "false") +
               R"(,"unique":false,"is_array":false,"localized":false,"entity_ref":"","entity_ref_resolved":false,)"
               R"("config":"{\"label\":\")" + name + R"(\"}","options":[],"computed":null,"conditions":[],"validation":[]})";
    };
    return R"({"name":"Blog post","slug":"blog-post","description":"Posts","extends":"","implements":[],)"
           R"("displayField":"title","permissions":[{"role":"editor","action":"write","user_id":"","effect":"allow"}],)"
           R"("properties":[)" +
           property("title", "string", true) + "," + property("views", "integer", false) + "," +
           property("created", "datetime", false) + "]}";
}

// ---- the rows: one per leaf ----

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        // ---- the dry run ----
        {.leaf = "dryrun",
         .args = {"%/flow.json"},
         .flags = {"--context", "%/ctx.json"},
         .replies = {{"DryRunFlow", R"({"dryRunFlow":{"steps":[{"node":"load","type":"graphql","status":"ok","branch":"",)"
                                    R"("mocked":false,"unmocked":true,"suppressed":false,"detail":"placeholder"},)"
                                    R"({"node":"reply","type":"respond_json","status":"ok","branch":"","mocked":false,)"
                                    R"("unmocked":false,"suppressed":false,"detail":"200"}],"directives":["respond 200"],)"
                                    R"("suppressed":[],"error":""}})"}},
         .files = {{"flow.json", R"({"version":2,"nodes":[{"id":"load{T}","type":"action","data":{"action_type":"graphql",)"
                                 R"("config":{"query":"query Posts { posts { id } }","result_key":"posts{T}","x":{N}}}},)"
                                 R"({"id":"reply","type":"action","data":{"action_type":"respond_json","config":{"status":200}}}],)"
                                 R"("edges":[{"from":"load{T}","to":"reply"}]})"},
                   {"ctx.json", R"({"method":"POST","body":{"n":{N}},"httpResults":{}})"}},
         .numbers = Numbers::passed},
        // ---- routes ----
        {.leaf = "route list",
         .replies = {{"RouteList", "{\"live\":[" + routeRow("/blog") + "],\"draft\":[" + routeRow("/blog") + "," +
                                       routeRow("/new") + "]}"}},
         .also = {{.flags = {"--draft"}}, {.flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "route save",
         .args = {"%/route.json"},
         .flags = {"--publish"},
         .replies = {{"SaveSiteRoute", R"({"saveSiteRoute":{"status":"ok"}})"},
                     {"SaveSiteRoutes", R"({"saveSiteRoutes":{"status":"ok"}})"},
                     {"PublishSiteRoute", R"({"publishSiteRoute":{"status":"ok"}})"}},
         .files = {{"route.json", R"({"path":"/blog{T}","n":{N},"flows":[{"handle":"blog","x":{N}}]})"},
                   {"routes.json", R"([{"path":"/a{T}","n":{N}},{"path":"/b","flows":[{"handle":"b","x":{N}}]}])"}},
         .numbers = Numbers::passed,
         .also = {{.args = {"%/routes.json"}, .flags = {"--publish"}}}},
        {.leaf = "route publish",
         .args = {"/blog"},
         .replies = {{"PublishSiteRoute", R"({"publishSiteRoute":{"status":"ok"}})"}}},
        {.leaf = "route delete",
         .args = {"/blog"},
         .flags = {"--publish"},
         .replies = {{"DeleteSiteRoute", R"({"deleteSiteRoute":{"status":"ok"}})"},
                     {"PublishSiteRoute", R"({"publishSiteRoute":{"status":"ok"}})"}}},
        // ---- site files ----
        {.leaf = "files list", .replies = inventories(), .also = {{.flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "files push",
         .args = {"%/page.liquid", "%/site.css"},
         .flags = {"--publish"},
         .replies = {{"TemplateInventory", R"({"live":[],"draft":[]})"},
                     {"StaticInventory", R"({"live":[],"draft":[]})"},
                     {"UploadSiteTemplate", R"({"uploadSiteTemplate":{"status":"ok"}})"},
                     {"UploadSiteStatic", R"({"uploadSiteStatic":{"status":"ok"}})"},
                     {"PublishSiteTemplate", R"({"publishSiteTemplate":{"status":"ok"}})"},
                     {"PublishSiteStatic", R"({"publishSiteStatic":{"status":"ok"}})"}},
         .files = {{"page.liquid", "<h1>{{ page.title }}</h1>\n"}, {"site.css", "body{}\n"}}},
        {.leaf = "files get",
         .args = {"page.liquid"},
         .replies = {{"SiteTemplateContent", R"({"siteTemplate":"<h1>{{ page.title }}</h1>\n"})"}},
         .out = Stdout::whole,
         .also = {{.args = {"page.liquid"}, .flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "files edit",
         .args = {"page.liquid"},
         .flags = {"--old", "<h1>", "--new", "<h2>"},
         .replies = {{"SiteTemplateContent", R"({"siteTemplate":"<h1>{{ page.title }}</h1>\n"})"},
                     {"UploadSiteTemplate", R"({"uploadSiteTemplate":{"status":"ok"}})"}}},
        {.leaf = "files delete",
         .args = {"page.liquid"},
         .flags = {"--publish"},
         .replies = {{"DeleteSiteTemplateFile", R"({"deleteSiteTemplate":{"status":"deleted"}})"},
                     {"SitePublish", "{\"publishSite\":" + publishResult() + "}"}},
         .settled = {{"SitePublish", kNullResult | kAbsentResult, "a null publishSite reads as all zero"}}},
        // ---- the query library ----
        {.leaf = "query list",
         .replies = {{"QueryList", "{\"live\":[" + queryRow() + "],\"draft\":[" + queryRow() + "]}"}},
         .also = {{.flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "query get",
         .args = {"posts"},
         .replies = {{"QueryLibraryDetail", "{\"siteQueryLibrary\":[" + queryRow() + "]}"}},
         .out = Stdout::whole,
         .also = {{.args = {"posts"}, .flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "query save",
         .args = {"%/posts.json"},
         .flags = {"--publish"},
         .replies = {{"SaveSiteQuery", R"({"saveSiteQuery":{"status":"ok"}})"},
                     {"PublishSiteQuery", R"({"publishSiteQuery":{"status":"ok"}})"}},
         .files = {{"posts.json", R"({"name":"posts{T}","query":"query Posts { posts { id } }","x":{N}})"}},
         .numbers = Numbers::accepted,
         .also = {{.args = {"%/posts.json"}, .flags = {"--name", "renamed{T}"}}}},
        {.leaf = "query save-batch",
         .args = {"%/queries"},
         .flags = {"--publish"},
         .replies = {{"SaveSiteQuery", R"({"saveSiteQuery":{"status":"ok"}})"},
                     {"PublishSiteQuery", R"({"publishSiteQuery":{"status":"ok"}})"}},
         .files = {{"queries/posts.json", R"({"name":"posts{T}","query":"query Posts { posts { id } }","x":{N}})"},
                   {"queries/tags.graphql", "query Tags { tags { id } }\n"}},
         .numbers = Numbers::accepted,
         .also = {{.args = {"%/queries"}, .flags = {"--json"}, .out = Stdout::document}}},
        {.leaf = "query check",
         .args = {"%/posts.graphql"},
         .flags = {"--vars", R"({"limit":{N}})"},
         .replies = {{"Posts", R"({"posts":[{"id":"1","title":"Hello"}]})"}},
         .files = {{"posts.graphql", "query Posts($limit: Int) { posts(limit: $limit) { id title } }\n"}},
         .numbers = Numbers::passed,
         .also = {{.args = {"%/posts.graphql"}, .flags = {"--vars", R"({"limit":{N}})", "--json"}, .out = Stdout::document}}},
        {.leaf = "query publish",
         .args = {"posts"},
         .replies = {{"PublishSiteQuery", R"({"publishSiteQuery":{"status":"ok"}})"}}},
        {.leaf = "query delete",
         .args = {"posts"},
         .flags = {"--publish"},
         .replies = {{"DeleteSiteQuery", R"({"deleteSiteQuery":{"status":"ok"}})"},
                     {"PublishSiteQuery", R"({"publishSiteQuery":{"status":"ok"}})"}}},
        // ---- inventories and the site ----
        {.leaf = "template list", .replies = inventories(), .also = {{.flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "static list", .replies = inventories(), .also = {{.flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "site status",
         .replies = {{"RouteList", "{\"live\":[" + routeRow("/blog") + "],\"draft\":[" + routeRow("/new") + "]}"},
                     {"Subdomain", R"({"siteSubdomain":{"subdomain":"acme","baseDomain":"velmora.site"}})"}},
         .also = {{.flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "site snapshot",
         .replies = {{"TemplateInventory", R"({"live":["page.liquid"],"draft":["page.liquid"]})"},
                     {"StaticInventory", R"({"live":["site.css"],"draft":[]})"},
                     {"RouteList", "{\"live\":[" + routeRow("/blog") + "],\"draft\":[]}"},
                     {"QueryLibraryDetail", "{\"siteQueryLibrary\":[" + queryRow() + "]}"},
                     {"SiteTemplateContent", R"({"siteTemplate":"<h1>{{ page.title }}</h1>\n"})"},
                     {"SiteStaticContent", R"({"siteStaticFile":{"path":"site.css","size":7,"contentType":"text/css",)"
                                           R"("content":"body{}\n","publicUrl":"https://cdn.example/t1"}})"}},
         .also = {{.flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "site publish",
         .replies = {{"SitePublish", "{\"publishSite\":" + publishResult() + "}"},
                     {"TemplateInventory", R"({"live":["page.liquid"],"draft":["page.liquid","new.liquid"]})"},
                     {"StaticInventory", R"({"live":[],"draft":["site.css"]})"},
                     {"RouteList", "{\"live\":[" + routeRow("/blog") + "],\"draft\":[" + routeRow("/new") + "]}"},
                     {"QueryList", "{\"live\":[],\"draft\":[" + queryRow() + "]}"}},
         .settled = {{"SitePublish", kNullResult | kAbsentResult, "a null publishSite reads as all zero"}},
         .also = {{.flags = {"--dry-run"}}, {.flags = {"--dry-run", "--json"}, .out = Stdout::document}}},
        {.leaf = "site sitemap",
         .replies = {{"Subdomain", R"({"siteSubdomain":{"subdomain":"127.0.0","baseDomain":"1"}})"},
                     {"RouteList", "{\"live\":[" + routeRow("/blog") + "],\"draft\":[]}"}},
         .paths = {{"GET", "/sitemap.xml",
                    "<?xml version=\"1.0\"?><urlset><url><loc>http://127.0.0.1/blog</loc></url></urlset>",
                    "application/xml"}},
         .env = publicHost(),
         .also = {{.flags = {"--local"}}, {.flags = {"--json"}, .out = Stdout::document}}},
        {.leaf = "site page",
         .args = {"/blog"},
         .flags = {"--min-text", "10"},
         .replies = {{"Subdomain", R"({"siteSubdomain":{"subdomain":"127.0.0","baseDomain":"1"}})"}},
         .paths = {{"GET", "/blog",
                    "<html><head><title>Blog</title></head><body><h1>Blog</h1><p>Hello there, reader.</p></body></html>",
                    "text/html; charset=utf-8"}},
         .env = publicHost(),
         .also = {{.args = {"/blog"}, .flags = {"--min-text", "10", "--json"}, .out = Stdout::json}}},
        {.leaf = "subdomain",
         .args = {"acme"},
         .flags = {"--set"},
         .replies = {{"SubdomainAvailable", R"({"siteSubdomainAvailable":{"available":true,"reason":""}})"},
                     {"SetSubdomain", R"({"setSiteSubdomain":{"status":"ok"}})"},
                     {"Subdomain", R"({"siteSubdomain":{"subdomain":"acme","baseDomain":"velmora.site"}})"}},
         .also = {{}}},
        {.leaf = "preview",
         .replies = {{"CreatePreviewShare", R"({"createSitePreviewShare":{"active":true,)"
                                            R"("url":"https://preview-acme.velmora.site/?t=abc","expiresAt":"2026-01-09T00:00:00Z","reason":""}})"},
                     {"RevokePreviewShare",
                      R"({"revokeSitePreviewShare":{"active":false,"url":"","expiresAt":"","reason":"revoked"}})"}},
         .also = {{.flags = {"--revoke"}}}},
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
         .numbers = Numbers::passed},
        {.leaf = "flow list",
         .replies = {{"ZarnikFlows", R"({"flows":[{"id":"7","slug":"blog","name":"Blog","flow_live":true,"flow_has_draft":true}]})"}},
         .also = {{.flags = {"--draft"}}, {.flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "flow get-doc",
         .args = {"blog"},
         .replies = {{"ZarnikGetDoc", "{\"flowDoc\":{\"slug\":\"blog\",\"flow\":" + jsonStringText(flowDocument()) +
                                          ",\"has_draft\":false}}"}},
         .out = Stdout::whole},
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
         .numbers = Numbers::passed},
        {.leaf = "flow schedule update",
         .args = {"s1"},
         .flags = {"--kind", "daily", "--at", "09:00", "--tz", "UTC"},
         .replies = {{"ZarnikUpdateSchedule", "{\"updateFlowSchedule\":" + scheduleRow() + "}"}}},
        {.leaf = "flow schedule delete",
         .args = {"s1"},
         .replies = {{"ZarnikDeleteSchedule", R"({"deleteFlowSchedule":{"ok":true}})"}}},
        {.leaf = "flow schedule enable",
         .args = {"s1"},
         .replies = {{"ZarnikSetScheduleEnabled", "{\"setFlowScheduleEnabled\":" + scheduleRow() + "}"}}},
        {.leaf = "flow schedule disable",
         .args = {"s1"},
         .replies = {{"ZarnikSetScheduleEnabled", "{\"setFlowScheduleEnabled\":" + scheduleRow() + "}"}}},
        {.leaf = "flow run",
         .args = {"blog"},
         .flags = {"--args", R"({"n":{N}})", "--wait"},
         .replies = {{"ZarnikRunFlow", R"({"runFlow":{"id":"j1","flow_id":"7","flow_slug":"blog","trigger_kind":"manual",)"
                                       R"("status":"pending","scheduled_for":"2026-01-02T03:04:05Z"}})"},
                     {"ZarnikRunJob", "{\"flowRunJob\":" + jobDetail("pending") + "}"},
                     {"ZarnikRunJob", "{\"flowRunJob\":" + jobDetail("success") + "}"}},
         .numbers = Numbers::passed,
         .also = {{.args = {"blog"}, .flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "flow jobs",
         .args = {"blog"},
         .replies = {{"ZarnikRunJobs", R"({"flowRunJobs":[{"id":"j1","flow_id":"7","flow_slug":"blog","trigger_kind":"manual",)"
                                       R"("trigger_id":"","status":"failed","attempt":1,"scheduled_for":"2026-01-02T03:04:05Z",)"
                                       R"("started_at":"2026-01-02T03:04:06Z","finished_at":"2026-01-02T03:04:07Z",)"
                                       R"("duration_ms":1200,"error":"step failed","error_code":"E_STEP","fence_active":false,)"
                                       R"("retry_after":""}]})"}},
         .also = {{.args = {"blog"}, .flags = {"--json"}, .out = Stdout::json}}},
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
         .also = {{.args = {"blog"}, .flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "submissions",
         .args = {"contact"},
         .replies = {{"Submissions", R"({"landingSubmissions":[{"id":"1","form_name":"contact","route_path":"/contact",)"
                                     R"("created_at":"2026-01-02T03:04:05Z","ip":"203.0.113.7","user_agent":"curl",)"
                                     R"("payload":{"email":"a@example.test","count":3,"password":"hunter2"}}]})"}},
         .also = {{.args = {"contact"}, .flags = {"--json"}, .out = Stdout::json}}},
        // ---- entities ----
        {.leaf = "entity types",
         .replies = {{"EntityTypes", R"({"entities":[{"name":"Blog post","slug":"blog-post","description":"Posts"}]})"}},
         .also = {{.flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "entity schema",
         .args = {"blog-post"},
         .replies = {{"EntitySchema", "{\"entity\":" + entityType() + "}"},
                     {"EntityDefinition", "{\"own\":" + entityType() + ",\"all\":{\"properties\":[{\"name\":\"title\"},"
                                          "{\"name\":\"views\"},{\"name\":\"created\"}]}}"}},
         .also = {{.args = {"blog-post"}, .flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "entity items",
         .args = {"blog-post"},
         .flags = {"--where", R"({"views":{"gt":{N}}})", "--limit", "5"},
         .replies = {{"EntitySchema", "{\"entity\":" + entityType() + "}"},
                     {"Items", R"({"blogPosts":[{"id":"1","title":"Hello","views":3}]})"},
                     {"Count", R"({"count":1})"}},
         .numbers = Numbers::passed,
         .also = {{.args = {"blog-post"}, .flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "entity get",
         .args = {"blog-post", "42"},
         .replies = {{"EntitySchema", "{\"entity\":" + entityType() + "}"},
                     {"Get", R"({"blogPost":{"id":"42","title":"Hello","views":3}})"},
                     {"GetBySlug", R"({"blogPosts":[{"id":"42","slug":"hello"}]})"}},
         .out = Stdout::json,
         .also = {{.args = {"blog-post", "42"}, .flags = {"--field", "title"}, .out = Stdout::whole},
                  {.args = {"blog-post"}, .flags = {"--slug", "hello"}, .out = Stdout::json}}},
        {.leaf = "entity create",
         .args = {"blog-post", "%/post.json"},
         .replies = {{"EntitySchema", "{\"entity\":" + entityType() + "}"}, {"Create", R"({"createBlogPost":{"id":"43"}})"}},
         .files = {{"post.json", R"({"title":"Hello{T}","views":{N}})"}},
         .settled = {{"Create", kNullResult | kAbsentResult,
                      "a reply without an id prints the \"✓ <kind> <slug>\" line without one"}},
         .numbers = Numbers::passed},
        {.leaf = "entity update",
         .args = {"blog-post", "42", "%/post.json"},
         .replies = {{"EntitySchema", "{\"entity\":" + entityType() + "}"}, {"Update", R"({"updateBlogPost":{"id":"42"}})"}},
         .files = {{"post.json", R"({"title":"Hello{T}","views":{N}})"}},
         .settled = {{"Update", kNullResult | kAbsentResult,
                      "a reply without an id prints the \"✓ <kind> <slug>\" line without one"}},
         .numbers = Numbers::passed},
        {.leaf = "entity create-batch",
         .args = {"blog-post", "%/posts.json"},
         .replies = {{"EntitySchema", "{\"entity\":" + entityType() + "}"}, {"Create", R"({"createBlogPost":{"id":"43"}})"}},
         .files = {{"posts.json", R"([{"title":"A{T}","views":{N}},{"title":"B","views":2}])"}},
         .numbers = Numbers::passed,
         .also = {{.args = {"blog-post", "%/posts.json"}, .flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "entity update-batch",
         .args = {"blog-post", "%/posts.json"},
         .replies = {{"EntitySchema", "{\"entity\":" + entityType() + "}"}, {"Update", R"({"updateBlogPost":{"id":"42"}})"}},
         .files = {{"posts.json", R"([{"id":"42","title":"A{T}","views":{N}},{"id":"43","title":"B"}])"}},
         .numbers = Numbers::passed,
         .also = {{.args = {"blog-post", "%/posts.json"}, .flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "entity delete",
         .args = {"blog-post", "42"},
         .replies = {{"Delete", R"({"deleteBlogPost":true})"}}},
        {.leaf = "entity restore",
         .args = {"blog-post", "%/record.json"},
         .replies = {{"EntitySchema", "{\"entity\":" + entityType() + "}"},
                     {"RestoreEntityRecords", R"({"restoreEntityRecords":{"restored":1,"errors":[]}})"}},
         .files = {{"record.json", R"({"id":"42","title":"Hello{T}","views":{N},"created_at":"2026-01-02T03:04:05Z",)"
                                   R"("updated_at":"2026-01-02T03:04:05Z"})"}},
         .numbers = Numbers::passed,
         .pathOrJSON = true},
        {.leaf = "entity restore-batch",
         .args = {"blog-post", "%/rows.json"},
         .replies = {{"EntitySchema", "{\"entity\":" + entityType() + "}"},
                     {"RestoreEntityRecords", R"({"restoreEntityRecords":{"restored":2,"errors":[]}})"}},
         .files = {{"rows.json", R"([{"id":"42","title":"A{T}","views":{N}},{"id":"43","title":"B","views":1}])"}},
         .numbers = Numbers::passed,
         .pathOrJSON = true},
        {.leaf = "entity delete-type",
         .args = {"blog-post"},
         .flags = {"--yes"},
         .replies = {{"EntitySchema", "{\"entity\":" + entityType() + "}"}, {"DeleteType", R"({"deleteEntity":true})"}}},
        {.leaf = "entity create-type",
         .args = {"blog-post"},
         .flags = {"--name", "Blog post", "--field", "title:string", "--field", "views:integer"},
         .replies = {{"CreateType", R"({"createEntity":{"slug":"blog-post"}})"}},
         .files = {{"type.json", entityType()}},
         .pathOrJSON = true,
         .also = {{.args = {"blog-post"}, .flags = {"--from", "%/type.json"}}}},
        {.leaf = "entity restore-type",
         .args = {"blog-post", "%/type.json"},
         .replies = {{"EntityDefinition", "{\"own\":" + entityType() + ",\"all\":{\"properties\":[{\"name\":\"title\"},"
                                          "{\"name\":\"views\"},{\"name\":\"created\"}]}}"},
                     {"RestoreType", R"({"updateEntity":{"slug":"blog-post"}})"}},
         .files = {{"type.json", entityType()}},
         .pathOrJSON = true},
        {.leaf = "entity add-field",
         .args = {"blog-post"},
         .flags = {"--name", "summary", "--type", "text", "--yes"},
         .replies = {{"EntityOwnSchema", "{\"own\":" + entityType() + ",\"all\":{\"properties\":[{\"name\":\"title\"},"
                                         "{\"name\":\"views\"},{\"name\":\"created\"}]}}"},
                     {"EntitySchema", "{\"entity\":" + entityType() + "}"},
                     {"AddField", R"({"updateEntity":{"slug":"blog-post"}})"}}},
        {.leaf = "entity set-display-field",
         .args = {"blog-post", "title"},
         .replies = {{"EntitySchema", "{\"entity\":" + entityType() + "}"},
                     {"SetDisplayField", R"({"updateEntity":{"slug":"blog-post","displayField":"title"}})"}}},
        {.leaf = "entity remove-field",
         .args = {"blog-post"},
         .flags = {"--name", "views", "--yes"},
         .replies = {{"EntityOwnSchema", "{\"own\":" + entityType() + ",\"all\":{\"properties\":[{\"name\":\"title\"},"
                                         "{\"name\":\"views\"},{\"name\":\"created\"}]}}"},
                     {"ChangeFields", R"({"updateEntity":{"slug":"blog-post"}})"}}},
        {.leaf = "entity rename-field",
         .args = {"blog-post"},
         .flags = {"--from", "views", "--to", "hits", "--yes"},
         .replies = {{"EntityOwnSchema", "{\"own\":" + entityType() + ",\"all\":{\"properties\":[{\"name\":\"title\"},"
                                         "{\"name\":\"views\"},{\"name\":\"created\"}]}}"},
                     {"ChangeFields", R"({"updateEntity":{"slug":"blog-post"}})"}}},
        {.leaf = "entity count",
         .args = {"blog-post"},
         .flags = {"--where", R"({"views":{"gt":{N}}})"},
         .replies = {{"Count", R"({"count":42})"}},
         .numbers = Numbers::passed},
        {.leaf = "entity stage-list",
         .replies = {{"StagedSchemaDrafts", R"({"entityDefinitionDrafts":[{"slug":"blog-post","migrations":[],)"
                                            R"("updated_at":"2026-01-02T03:04:05Z","impact":{"removed_fields":[{"field":"views",)"
                                            R"("type":"integer","rows":3}],"changed_fields":[],"added_fields":["summary"],)"
                                            R"("unique_violations":[],"migration_failures":[],"rows_scanned":3,"rows_truncated":false}}]})"}},
         .also = {{.flags = {"--json"}, .out = Stdout::json}}},
        {.leaf = "entity stage-publish",
         .args = {"blog-post"},
         .flags = {"--yes"},
         .replies = {{"StagedSchemaDrafts", R"({"entityDefinitionDrafts":[{"slug":"blog-post","migrations":[],)"
                                            R"("updated_at":"2026-01-02T03:04:05Z","impact":null}]})"},
                     {"PublishStagedSchema", R"({"publishEntityDefinitionDrafts":{"published":["blog-post"],"gone":[],)"
                                             R"("conflicts":[],"failed":[]}})"}}},
        {.leaf = "entity stage-discard",
         .args = {"blog-post"},
         .replies = {{"DiscardStagedSchema", R"({"discardEntityDefinitionDraft":true})"}}},
        // ---- media ----
        {.leaf = "media push",
         .args = {"%/hero.png"},
         .replies = {{"UploadMediaBatch",
                      R"({"uploadMediaBatch":[{"id":"m1","name":"hero.png","url":"https://cdn/hero.png",)"
                      R"("mimeType":"image/png","fileSize":3,"type":"image"}]})"}},
         .files = {{"hero.png", "png"}}},
        {.leaf = "media list",
         .replies = {{"MediaList",
                      R"({"medias":[{"id":"m1","name":"hero.png","url":"https://cdn/hero.png","type":"image",)"
                      R"("file_size":3,"created_at":"2026-01-02T03:04:05Z"}]})"}}},
        {.leaf = "media delete",
         .args = {"m1", "m2"},
         .replies = {{"DeleteMedia", R"({"deleteMedia":true})"}},
         .settled = {{"DeleteMedia", kAnyReply, "media delete succeeds on any reply without errors"}}},
        {.leaf = "media refs",
         .args = {"m1"},
         .replies = {{"MediaRefs",
                      R"({"mediaReferences":[{"id":"7","entityType":"post","property":"hero","required":true}]})"}}},
        // ---- secrets ----
        {.leaf = "secret set",
         .args = {"smtp"},
         .replies = {{"UpsertSecret", R"({"upsertTenantSecret":{"name":"smtp","updatedAt":"2026-01-02T03:04:05Z"}})"}},
         .stdinText = "s3cr3t{T}\n",
         .settled = {{"UpsertSecret", kAnyReply, "secret set succeeds on any reply without errors"}}},
        {.leaf = "secret list",
         .replies = {{"Secrets",
                      R"({"tenantSecrets":[{"name":"smtp","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-02T03:04:05Z"}]})"}}},
        {.leaf = "secret delete",
         .args = {"smtp"},
         .replies = {{"DeleteSecret", R"({"deleteTenantSecret":true})"}},
         .settled = {{"DeleteSecret", kAnyReply,
                      "secret delete succeeds on any reply without errors (the delete is idempotent)"}}},
        // ---- backups ----
        {.leaf = "backup list", .replies = {{"Backups", "{\"backups\":{\"items\":[" + backupRow() + "],\"total\":1}}"}}},
        {.leaf = "backup create", .replies = {{"CreateBackup", "{\"createBackup\":" + backupRow() + "}"}}},
        {.leaf = "backup inspect",
         .args = {"b7"},
         .replies = {{"BackupContents", "{\"backupContents\":" + backupContents() + "}"}}},
        {.leaf = "backup restore",
         .args = {"b7"},
         .flags = {"--yes"},
         .replies = {{"RestoreBackup",
                      R"({"restoreBackup":{"success":true,"entityTypesRestored":1,"entitiesRestored":2,"usersRestored":0,)"
                      R"("settingsRestored":1,"siteRestored":true,"flowsRestored":3,"warnings":["kept 1 user"],)"
                      R"("error":"","backupId":"b8"}})"}}},
        {.leaf = "backup download",
         .args = {"b7"},
         .flags = {"-o", "%/out.tar.gz"},
         .paths = {{"GET", "/cms/backups/download", "tgz", "application/gzip"}}},
        {.leaf = "backup delete",
         .args = {"b7"},
         .flags = {"--yes"},
         .replies = {{"DeleteBackup", R"({"deleteBackup":true})"}}},
        // ---- webhooks ----
        {.leaf = "webhook list", .replies = {{"Webhooks", "{\"webhooks\":[" + webhookRow() + "]}"}}},
        {.leaf = "webhook get", .args = {"w1"}, .replies = {{"Webhook", "{\"webhook\":" + webhookRow() + "}"}}},
        {.leaf = "webhook create",
         .flags = {"--name", "n", "--hook", "https://r.example/h", "--events", "entity.created", "--entities", "post"},
         .replies = {{"CreateWebhook", "{\"createWebhook\":{\"webhook\":" + webhookRow() + ",\"secret\":\"whsec_1\"}}"}}},
        {.leaf = "webhook update",
         .args = {"w1"},
         .flags = {"--name", "m", "--inactive"},
         .replies = {{"UpdateWebhook", "{\"updateWebhook\":" + webhookRow() + "}"}}},
        {.leaf = "webhook delete", .args = {"w1"}, .replies = {{"DeleteWebhook", R"({"deleteWebhook":true})"}}},
        {.leaf = "webhook test", .args = {"w1"}, .replies = {{"TestWebhook", "{\"testWebhook\":" + deliveryRow() + "}"}}},
        {.leaf = "webhook deliveries",
         .flags = {"--webhook", "w1", "--status", "failed_4xx"},
         .replies = {{"WebhookDeliveries", "{\"webhookDeliveries\":[" + deliveryRow() + "]}"},
                     {"WebhookDeliveriesCount", R"({"webhookDeliveriesCount":1})"}}},
        {.leaf = "webhook replay",
         .args = {"d1"},
         .replies = {{"ReplayWebhookDelivery", R"({"replayWebhookDelivery":true})"}}},
        {.leaf = "webhook rotate-secret",
         .args = {"w1"},
         .replies = {{"RotateWebhookSecret",
                      "{\"rotateWebhookSecret\":{\"webhook\":" + webhookRow() + ",\"secret\":\"whsec_2\"}}"}}},
        // ---- wizards ----
        {.leaf = "wizard list",
         .paths = {{"GET", "/cms/wizards",
                    R"({"wizards":[{"id":"landing","title":"Landing page","multi_flow":true,"steps":[)"
                    R"({"id":"page_path","type":"text","label":"Path","required":true,"default":"/landing"},)"
                    R"({"id":"count","type":"number","label":"Count","default":3},)"
                    R"({"id":"theme","type":"choice","label":"Theme","options":["light","dark"]}]}]})"}}},
        {.leaf = "wizard install",
         .args = {"landing"},
         .flags = {"--flow", "landing-2", "--answers", "%/answers.json", "--set", "theme=dark"},
         .paths = {{"GET", "/cms/wizards/landing",
                    R"({"id":"landing","media":[{"name":"hero.png","source_url":"{base}/files/hero.png"}]})"},
                   {"GET", "/files/hero.png", "png", "image/png"},
                   {"POST", "/cms/wizards/media",
                    R"({"media":[{"name":"hero.png","id":"m1","url":"/media/hero.png"}],"failed":[]})"},
                   {"POST", "/cms/wizards/install",
                    R"({"type":"op","op":{"title":"create page","status":"done","detail":"/landing"}})"
                    "\n"
                    R"({"type":"summary","summary":{"done":1,"skipped":0,"warned":0,"conflict":0,"failed":0,"planned":0}})"
                    "\n",
                    "application/x-ndjson"}},
         .files = {{"answers.json", R"({"page_path":"/promo{T}","count":{N}})"}},
         .numbers = Numbers::passed},
    };
    return table;
}

// ---- the registry's leaves ----

struct DeclaredLeaf {
    std::vector<std::string> words;
    const LeafInfo* info;
};

std::vector<DeclaredLeaf> declaredLeaves() {
    std::vector<DeclaredLeaf> out;
    for (const ReachedCommand& r : reachedCommands())
        if (r.command->leaf) out.push_back({r.words, r.command->leaf});
    return out;
}

std::string joined(const std::vector<std::string>& words) { return fmt::format("{}", fmt::join(words, " ")); }

// ---- one run ----

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string keyText() { return std::string(kKey); }

// The tail a text kind appends to every string of a reply. The key comes after a run of dots, so that a value cut for a column of 80 or so is cut
// inside the key.
std::string textTail(const KindInfo& k) {
    return k.kind == kTextKey ? " " + std::string(57, '.') + keyText() + " " : std::string(k.tail);
}

// The reply body for a sound data member under a number or text kind.
std::string hostileBody(const std::string& data, const KindInfo& k) {
    auto value = zarnik::testing::parseJsonOrDiscarded(data);
    if (value.is_discarded()) {
        // JSON lines are made hostile line by line; any other text is passed as it is.
        if (data.find('\n') == std::string::npos) return data;
        std::string out;
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t end = std::min(data.find('\n', at), data.size());
            out += hostileBody(data.substr(at, end - at), k) + (end < data.size() ? "\n" : "");
            at = end + 1;
        }
        return out;
    }
    zarnik::testing::JsonRewrite rewrite;
    if (k.kind == kHugeNumber) rewrite.number = [](const Json&) { return std::string(kHugeText); };
    if (k.kind == kLongNumber) rewrite.number = [](const Json&) { return std::string(kLongText); };
    if (k.kind & kTextKinds) {
        const std::string tail = textTail(k);
        rewrite.string = [tail](const std::string& s) { return jsonStringText(s + tail); };
    }
    return rewriteJSON(value, rewrite);
}

// The names of the members by which a write's result says whether it happened.
bool isDoneMember(std::string_view name) { return name == "deleted" || name == "ok" || name == "success"; }

bool saysDone(const Json& v) {
    if (v.is_object())
        for (const auto& [name, m] : v.items())
            if ((isDoneMember(name) && m.is_boolean()) || saysDone(m)) return true;
    if (v.is_array())
        for (const Json& e : v)
            if (saysDone(e)) return true;
    return false;
}

Json withNotDone(Json v) {
    if (v.is_object()) {
        for (auto& [name, m] : v.items()) m = isDoneMember(name) && m.is_boolean() ? Json(false) : withNotDone(m);
    } else if (v.is_array()) {
        for (Json& e : v) e = withNotDone(e);
    }
    return v;
}

// The first sound data member an operation answers with.
std::string soundData(const Row& row, const std::string& op) {
    for (const auto& [name, data] : row.replies)
        if (name == op) return data;
    return "null";
}

// A sound data member with each "deleted", "ok" and "success" member false.
std::string notDone(const std::string& data) { return withNotDone(zarnik::testing::parseJson(data)).dump(); }

// A server error whose body runs past the error text's cut, the key straddling it.
Reply errorWithKey() { return Reply{.status = 500, .body = std::string(1980, 'x') + keyText() + " tail"}; }

// Whether the text is valid UTF-8.
bool validUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2) || (n == 4 && c > 0xF4)) return false;
        unsigned long cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 0x2) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || (cp >= 0xD800 && cp < 0xE000)) return false;
        i += n;
    }
    return true;
}

// What is wrong with a stream of the program's own lines, "" when nothing is.
std::string lineFault(std::string_view text, const KindInfo* k) {
    if (k && !k->tail.empty() && text.find(k->tail) != std::string_view::npos)
        return fmt::format("the hostile text shows raw: {:?}", std::string(k->tail));
    if (!validUTF8(text)) return "bytes that are not UTF-8";
    for (std::string_view mark : {"\u061c", "\u200e", "\u200f", "\u202a", "\u202b", "\u202c", "\u202d", "\u202e",
                                  "\u2066", "\u2067", "\u2068", "\u2069", "\u2028", "\u2029"})
        if (text.find(mark) != std::string_view::npos) return fmt::format("a raw bidi or separator mark {:?}", mark);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) return fmt::format("a raw control byte 0x{:02x}", u);
    }
    return "";
}

std::string shown(const RunResult& r) {
    auto cut = [](const std::string& s) { return s.size() > 600 ? s.substr(0, 600) + "…" : s; };
    return fmt::format("status {}\n--- stdout ---\n{}\n--- stderr ---\n{}", r.status, cut(r.out), cut(r.err));
}

// Whether a GraphQL document's first operation is a mutation.
bool isMutation(std::string_view doc) {
    while (!doc.empty()) {
        if (doc.front() == ' ' || doc.front() == '\n' || doc.front() == '\t' || doc.front() == '\r' || doc.front() == ',') {
            doc.remove_prefix(1);
        } else if (doc.front() == '#') {
            const std::size_t eol = doc.find('\n');
            doc.remove_prefix(eol == std::string_view::npos ? doc.size() : eol);
        } else {
            break;
        }
    }
    return doc.starts_with("mutation") && (doc.size() == 8 || !std::isalnum(static_cast<unsigned char>(doc[8])));
}

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// How many numbers {N} an invocation gives: in its flags, in standard input when it reads
// it, and in the fixtures it names (a file, or every file under a folder).
std::size_t givenNumbers(const Row& row, const Invocation& call) {
    std::size_t n = 0;
    for (const std::string& f : call.flags) n += occurrences(f, "{N}");
    std::vector<std::string> words = call.args;
    words.insert(words.end(), call.flags.begin(), call.flags.end());
    bool readsStdin = false;
    for (const std::string& w : words) {
        readsStdin |= w == "-";
        if (!w.starts_with("%/")) continue;
        const std::string name = w.substr(2);
        for (const auto& [file, content] : row.files)
            if (file == name || file.starts_with(name + "/")) n += occurrences(content, "{N}");
    }
    if (readsStdin) n += occurrences(row.stdinText, "{N}");
    return n;
}

// One run of a row under one kind; `target` is the operation a result kind answers.
void runRow(const Row& row, const Invocation& call, const std::vector<std::string>& words, const KindInfo* k,
            const std::string& target) {
    const unsigned kind = k ? k->kind : kSound;
    std::vector<std::string> shownArgs = call.args;
    shownArgs.insert(shownArgs.end(), call.flags.begin(), call.flags.end());
    const std::string label = fmt::format("{} {} | {}{}", row.leaf, joined(shownArgs), k ? k->name : "sound reply",
                                          target.empty() ? "" : " of " + target);
    SCOPED_TRACE(label);

    // Fixtures, their names hostile under an argument kind.
    TempDir dir;
    const std::string number = kind == kHugeInput ? std::string(kHugeText)
                               : kind == kLongInput ? std::string(kLongText)
                                                    : std::string("7");
    const std::string userText = kind & kArgKinds ? std::string(k->tail) : std::string();
    auto withNumbers = [&](const std::string& s) { return replaced(replaced(s, "{N}", number), "{T}", userText); };
    std::map<std::string, std::string> renamed;
    for (const auto& [name, content] : row.files) {
        std::string as = name;
        if (kind & kArgKinds) {
            const std::size_t slash = as.rfind('/');
            as.insert(slash == std::string::npos ? 0 : slash + 1, k->tail);
        }
        renamed[name] = as;
        dir.write(as, withNumbers(content));
    }
    auto place = [&](const std::string& arg) {
        if (!arg.starts_with("%/")) return replaced(withNumbers(arg), "%/", dir.path() + "/");
        auto it = renamed.find(arg.substr(2));
        return dir.path() + "/" + (it != renamed.end() ? it->second : arg.substr(2));
    };
    std::vector<std::string> args = words;
    for (const std::string& a : call.args) {
        if ((kind & kArgKinds) && kind != kArgBadUTF8 && !a.starts_with("%/") && a != "-")
            args.push_back(place(a) + std::string(k->tail));
        else
            args.push_back(place(a));
    }
    for (const std::string& f : call.flags) args.push_back(place(f));
    args.insert(args.end(), {"--key", keyText()});

    // The platform: each operation's sound replies in turn, made hostile as the kind says.
    FakePlatform api;
    std::map<std::string, std::vector<std::string>> queues;
    for (const auto& [op, data] : row.replies) queues[op].push_back(data);
    for (const auto& [op, list] : queues) {
        auto served = std::make_shared<std::size_t>(0);
        api.on(op, zarnik::testing::Responder([=, list = list](const RecordedRequest& req) {
                   const std::string& data = list[std::min(*served, list.size() - 1)];
                   ++*served;
                   if (kind == kErrorKey) return errorWithKey();
                   if (op == target) {
                       const std::string doc = documentOf(req);
                       if (kind == kNullResult) return Reply{.body = resultsReply(doc, "null")};
                       if (kind == kFalseResult) return Reply{.body = resultsReply(doc, "false")};
                       if (kind == kAbsentResult) return Reply{.body = R"({"data":{}})"};
                       if (kind == kDataNull) return Reply{.body = R"({"data":null})"};
                       if (kind == kRefusedResult) return Reply{.body = "{\"data\":" + notDone(data) + "}"};
                   }
                   if (k && (kind & (kNumberKinds | kTextKinds)))
                       return Reply{.body = "{\"data\":" + hostileBody(data, *k) + "}"};
                   return Reply{.body = "{\"data\":" + data + "}"};
               }));
    }
    for (const PathReply& p : row.paths) {
        const std::string sound = replaced(p.body, "{base}", api.base());
        const bool json = p.contentType == "application/json" || p.contentType == "application/x-ndjson";
        std::string body = k && (kind & (kNumberKinds | kTextKinds)) && json ? hostileBody(sound, *k) : sound;
        api.onPath(p.method, p.path,
                   kind == kErrorKey ? errorWithKey() : Reply{.body = body, .headers = {{"Content-Type", p.contentType}}});
    }
    args.insert(args.end(), {"--url", api.url()});

    RunOptions opts;
    opts.stdinText = withNumbers(row.stdinText);
    for (const auto& [name, value] : row.env) opts.env[name] = replaced(value, "{port}", std::to_string(api.port()));
    opts.clockFollowsSleeps = true;
    RunResult r;
    try {
        r = runZarnik(args, opts);
    } catch (const std::exception& e) {
        ADD_FAILURE() << label << ": the run threw " << e.what();
        return;
    } catch (...) {
        ADD_FAILURE() << label << ": the run threw";
        return;
    }
    const auto requests = api.requests();

    if (!k) {
        EXPECT_EQ(r.status, row.status) << label << ": the sound run\n" << shown(r);
    }

    // A write answered with no result, or with one that says it did not happen.
    if (kind & kResultKinds) {
        bool wrote = false;
        for (const RecordedRequest& q : requests)
            if (q.operationName == target && isMutation(documentOf(q))) wrote = true;
        bool settled = false;
        for (const Settled& s : row.settled)
            if (s.operation == target && (s.kinds & kind)) settled = true;
        if (wrote && !settled) {
            EXPECT_NE(r.status, 0) << label << ": a write whose result is no result or false reports success\n"
                                   << shown(r);
        }
    }

    // The program's own lines.
    const KindInfo* rawTail = k && (kind & (kTextKinds | kArgKinds)) && kind != kTextKey ? k : nullptr;
    if (std::string fault = lineFault(r.err, rawTail); !fault.empty())
        ADD_FAILURE() << label << ": stderr: " << fault << "\n" << shown(r);
    if (call.out == Stdout::lines) {
        if (std::string fault = lineFault(r.out, rawTail); !fault.empty())
            ADD_FAILURE() << label << ": stdout: " << fault << "\n" << shown(r);
    } else if (call.out != Stdout::document && k && (kind & kTextKinds) && kind != kTextKey && r.status == 0) {
        // A document or a stored text carries what the server sent.
        const bool json = call.out == Stdout::json;
        const std::string carried = json ? unescapeJSON(r.out) : r.out;
        // The reply's reader takes each byte that is not UTF-8 as U+FFFD, and a JSON text can
        // hold nothing else.
        const std::string tail(k->tail), asRead(k->jsonTail);
        if (carried.find(asRead) == std::string::npos && (json || carried.find(tail) == std::string::npos))
            ADD_FAILURE() << label << ": stdout does not carry the server's bytes " << fmt::format("{:?}", tail) << "\n"
                          << shown(r);
    }

    // The key, whole or cut short.
    const std::string keyHead = keyText().substr(0, kKeyHead);
    for (const auto& [stream, text] : {std::pair{"stdout", r.out}, std::pair{"stderr", r.err}}) {
        const bool json = call.out == Stdout::json || call.out == Stdout::document;
        const std::string seen = json && std::string_view(stream) == "stdout" ? unescapeJSON(text) : text;
        if (seen.find(keyHead) != std::string::npos)
            ADD_FAILURE() << label << ": the key shows on " << stream << "\n" << shown(r);
    }

    // The user's bytes, never changed silently: a text that is not UTF-8 is refused, not
    // sent with U+FFFD in its place (file parts of an upload carry bytes, not text).
    if (kind == kArgBadUTF8) {
        // A local file's name is no text to send: its bytes are the file system's.
        for (std::size_t i = 0; i < call.args.size() && !row.pathOrJSON; ++i)
            if (call.args[i].starts_with("%/") &&
                r.err.find(fmt::format("argument {} is not valid UTF-8", i + 1)) != std::string::npos)
                ADD_FAILURE() << label << ": the local path of argument " << i + 1 << " is refused as text\n" << shown(r);
        for (std::size_t i = 0; i + 1 < call.flags.size() && !row.pathOrJSON; ++i)
            if (call.flags[i + 1].starts_with("%/") &&
                r.err.find(call.flags[i] + " is not valid UTF-8") != std::string::npos)
                ADD_FAILURE() << label << ": the local path of " << call.flags[i] << " is refused as text\n" << shown(r);
        for (const RecordedRequest& q : requests) {
            if (q.document.empty()) continue;
            const zarnik::testing::FormPart* ops = q.part("operations");
            const std::string& text = ops ? ops->bytes : q.body;
            if (!validUTF8(text) || text.find("\ufffd") != std::string::npos || text.find("\\ufffd") != std::string::npos)
                ADD_FAILURE() << label << ": " << q.operationName << " sent the user's text changed or not UTF-8: "
                              << fmt::format("{:?}", text.substr(0, 300)) << "\n" << shown(r);
        }
    }

    // Numbers passed on.
    for (const RecordedRequest& q : requests) {
        if (q.body.find(kLongThroughDouble) != std::string::npos)
            ADD_FAILURE() << label << ": " << q.operationName << " sent a number through a double: " << q.body.substr(0, 400);
    }
    if (kind & kInputKinds) {
        std::size_t sent = 0;
        for (const RecordedRequest& q : requests)
            for (std::size_t at = q.body.find(number); at != std::string::npos; at = q.body.find(number, at + 1)) ++sent;
        const std::size_t given = givenNumbers(row, call);
        if (r.status != row.status)
            ADD_FAILURE() << label << ": the number " << number << " given fails the run\n" << shown(r);
        else if (row.numbers == Numbers::passed && sent < given)
            ADD_FAILURE() << label << ": the number " << number << " was given " << given << " time(s) and sent as written "
                          << sent << " time(s)\n" << shown(r);
    }
}

// ---- the tests ----

TEST(Sweep, EveryDeclaredLeafHasOneRow) {
    std::map<std::string, int> count;
    for (const Row& row : rows()) ++count[row.leaf];
    std::set<std::string> declared;
    for (const DeclaredLeaf& l : declaredLeaves()) {
        const std::string path = joined(l.words);
        declared.insert(path);
        EXPECT_EQ(count[path], 1) << "the sweep needs one row for the leaf \"" << path << "\"";
    }
    for (const Row& row : rows())
        EXPECT_TRUE(declared.contains(row.leaf)) << "a row for \"" << row.leaf << "\", which the registry does not declare";
}

TEST(Sweep, EveryLeafAgainstHostileReplies) {
    std::map<std::string, std::vector<std::string>> words;
    for (const DeclaredLeaf& l : declaredLeaves()) words[joined(l.words)] = l.words;
    for (const Row& row : rows()) {
        auto w = words.find(row.leaf);
        if (w == words.end()) continue;  // reported by EveryDeclaredLeafHasOneRow
        std::set<std::string> operations;
        for (const auto& [op, data] : row.replies) operations.insert(op);
        std::vector<Invocation> calls = {{.args = row.args, .flags = row.flags, .out = row.out}};
        calls.insert(calls.end(), row.also.begin(), row.also.end());
        for (const Invocation& call : calls) {
            runRow(row, call, w->second, nullptr, "");
            const bool givesNumber = givenNumbers(row, call) > 0;
            for (const KindInfo& k : kKinds) {
                if ((k.kind & kInputKinds) && (row.numbers == Numbers::unread || !givesNumber)) continue;
                if (k.kind & kResultKinds) {
                    for (const std::string& op : operations)
                        if (k.kind != kRefusedResult || saysDone(zarnik::testing::parseJson(soundData(row, op))))
                            runRow(row, call, w->second, &k, op);
                } else {
                    runRow(row, call, w->second, &k, "");
                }
            }
        }
    }
}

}  // namespace
}  // namespace zarnik::cli
