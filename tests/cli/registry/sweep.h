#pragma once
// The table of the registry sweep (sweep_test.cpp): one row per declared leaf, each a
// valid invocation with a sound reply to every operation it sends. The rows of each folder
// of src/cli/ are in a file of their own (sweep_rows_<folder>.cpp), so that no file of the
// table grows past what one compile should take.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/hostile.h"

namespace zarnik::cli::sweep {

using zarnik::testing::jsonStringText;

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
    // Further invocations of the leaf, each run under every kind as well: the modes that
    // change what the leaf prints or sends (a window, a search, --json, --out, standard
    // input, a batch's other form, --all).
    std::vector<Invocation> also = {};
    // The flags (without dashes) that no invocation gives, each with the reason; every other
    // flag the leaf declares (--url and --key aside, which every run gives) must be given by
    // one invocation.
    std::vector<std::pair<std::string_view, std::string_view>> unswept = {};
};

// The rows of each folder, in the order the sweep runs them.
std::vector<Row> siteRows();
std::vector<Row> flowRows();
std::vector<Row> entityRows();
std::vector<Row> tenantRows();

// ---- sound records the rows share ----

inline std::string backupRow() {
    return R"({"id":"b7","status":"completed","trigger":"manual","sizeBytes":2048,"entityTypeCount":2,)"
           R"("entityCount":5,"userCount":1,"error":"","createdAt":"2026-01-02T03:04:05Z","completedAt":"2026-01-02T03:05:00Z"})";
}

inline std::string backupContents() {
    return R"({"version":1,"createdAt":"2026-01-02T03:04:05Z","hasLocales":false,)"
           R"("types":[{"slug":"post","name":"Post","count":2}],"flows":["landing"],)"
           R"("site":{"included":true,"truncated":false,"draftsPartial":false,)"
           R"("templates":[{"path":"page.liquid","draftOnly":false}],"statics":[{"path":"a.css","draftOnly":true}],)"
           R"("queries":[{"path":"posts","draftOnly":false}],"routes":[{"path":"/blog","draftOnly":false}]}})";
}

inline std::string webhookRow() {
    return R"({"id":"w1","name":"n","url":"https://r.example/h","is_active":true,"event_types":["entity.created"],)"
           R"("entity_slugs":["post"],"created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:05Z"})";
}

inline std::string deliveryRow() {
    return R"({"id":"d1","subscription_id":"w1","event_type":"entity.created","entity_slug":"post","entity_id":"4",)"
           R"("payload":{"id":4,"title":"t"},"response_status":500,"response_body":"boom","status":"failed_4xx",)"
           R"("attempt":2,"next_attempt_at":"2026-01-02T03:10:00Z","error":"HTTP 500","created_at":"2026-01-02T03:04:05Z"})";
}

inline std::string routeRow(const std::string& path) {
    return R"({"path":")" + path +
           R"(","methods":["GET"],"sitemapQuery":"posts","membersOnly":false,"loginPath":"","memberCookie":"",)"
           R"("cache":{"defaultTtl":60},"flows":[{"handle":"blog","methods":["GET"],"headerName":"","headerValue":""}],)"
           R"("updatedAt":"2026-01-02T03:04:05Z","deleted":false})";
}

inline std::string queryRow() {
    return R"({"name":"posts","query":"query Posts { posts { id title } }\n","memberOnly":false,)"
           R"("updatedAt":"2026-01-02T03:04:05Z","deleted":false})";
}

inline std::string publishResult() {
    return R"({"templatesCopied":3,"staticsCopied":2,"routesPromoted":true,"queriesPromoted":true,"sitemapUrls":12,)"
           R"("publishedAt":"2026-01-02T03:04:05Z","routesConflicts":["/a"],"queriesConflicts":["posts"]})";
}

inline std::vector<std::pair<std::string, std::string>> inventories() {
    return {{"TemplateInventory", R"({"live":["page.liquid","Layout.liquid"],"draft":["page.liquid","new.liquid"]})"},
            {"StaticInventory", R"({"live":["site.css"],"draft":["app.js"]})"}};
}

// The tenant's public host is the fake platform itself: its subdomain "127.0.0" under the
// base domain "1" names 127.0.0.1, served over http on the fake's port.
inline std::map<std::string, std::string> publicHost() {
    return {{"RENDER_PUBLIC_SCHEME", "http"}, {"RENDER_PUBLIC_PORT", "{port}"}};
}

inline std::string flowDocument() {
    return R"({"version":2,"nodes":[{"id":"start{T}","type":"entry"},{"id":"reply{T}","type":"action",)"
           R"("data":{"action_type":"respond_json","config":{"status":200,"body":"{\"n\": 1}","retries":{N}}}}],)"
           R"("edges":[{"from":"start{T}","to":"reply{T}"}]})";
}

inline std::string flowExport() {
    return R"({"format":"velmora-flow","handle":{"slug":"blog","name":"Blog","enabled_cors":true,)"
           R"("allowed_origins":["https://a.example"]},"flow":)" + flowDocument() + "}";
}

inline std::string scheduleRow() {
    return R"({"id":"s1","flow_slug":"blog","enabled":true,"kind":"interval","every_minutes":60,"at_time":"",)"
           R"("weekdays":[1,3],"day_of_month":0,"timezone":"UTC","args":"{\"n\":1}","dedupe_key":"k",)"
           R"("misfire_grace_seconds":3600,"next_run_at":"2026-01-02T04:00:00Z","last_status":"ok",)"
           R"("last_job_status":"succeeded","last_error":"","disabled_reason":"","disabled_at":"","warnings":["w"]})";
}

// A job and its visits; a failed one carries an error and a step that failed.
inline std::string jobDetail(const std::string& status) {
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
inline std::string entityType() {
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

}  // namespace zarnik::cli::sweep
