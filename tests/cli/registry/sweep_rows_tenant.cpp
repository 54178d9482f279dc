// The sweep's rows for media, secrets, backups, webhooks and wizards (see sweep.h).
#include "cli/registry/sweep.h"

namespace zarnik::cli::sweep {

namespace {

// Builds the webhook record as an update with --inactive leaves it: the fields of webhookRow with
// is_active false, so the "webhook update" row's reply reads back the state its flags asked for.
// Inside the unnamed namespace it has internal linkage, so it cannot clash with a helper of the
// same name in another file of the table.
std::string inactiveWebhookRow() {
    // webhookRow returns a new string on each call, so this edit leaves the other webhook rows'
    // records at "is_active":true.
    std::string row = webhookRow();
    // The member's exact text, quotes and colon included, so the match cannot land on another
    // field. webhookRow holds it only once.
    const std::string active = R"("is_active":true)";
    // active.size() (16) ties the replaced length to the searched text, and the 17-character
    // replacement grows the string by one byte. If webhookRow stops carrying the member, find
    // returns npos, and replace throws std::out_of_range while tenantRows builds the table.
    row.replace(row.find(active), active.size(), R"("is_active":false)");
    return row;
}

}  // namespace

// Builds the rows for media, secrets, backups, webhooks and wizards. Three rows carry a settled
// reading with kAnyReply (the null, absent, data-null, false and refused results together) on the
// one operation their leaf sends, so status 0 is right for those hostile replies. "backup
// download" and "wizard list" send no GraphQL operation and are answered only through paths, each
// given by method and path. The download's body is raw bytes typed application/gzip, written to
// the -o file under the fixtures' folder.
std::vector<Row> tenantRows() {
    // "wizard install" is answered through four paths in turn: the wizard's record naming a media
    // file, that file, the media upload's result, and the install stream. The stream's body is two
    // newline-terminated JSON lines, an op and then a summary, typed application/x-ndjson. Its
    // answers.json holds {T} in page_path and {N} in count, so the sound run sends
    // {"page_path":"/promo","count":7}. Under Numbers::passed, some request must carry a hostile
    // number digit for digit. "secret set" reads its value from stdinText, where {T} takes the
    // hostile tail under the argument kinds.
    return {
        // ---- media ----
        {.leaf = "media push",
         .args = {"%/hero.png"},
         .replies = {{"UploadMediaBatch",
                      R"({"uploadMediaBatch":[{"id":"m1","name":"hero.png","url":"https://cdn/hero.png",)"
                      R"("mimeType":"image/png","fileSize":3,"type":"image"}]})"}},
         .files = {{"hero.png", "png"}},
         .unswept = {{"from-url", "a download from the public network, which the sweep's fake does not serve"},
                     {"name", "a name sent as given, as the file's own name is"}}},
        {.leaf = "media list",
         .replies = {{"MediaList",
                      R"({"medias":[{"id":"m1","name":"hero.png","url":"https://cdn/hero.png","type":"image",)"
                      R"("file_size":3,"created_at":"2026-01-02T03:04:05Z"}]})"}},
         .also = {{.flags = {"--all"}}},
         .unswept = {{"limit", "a page size sent as a number; the rows printed are the same"},
                     {"offset", "a page start sent as a number; the rows printed are the same"},
                     {"search", "a filter sent as text, as the row's other words are"}}},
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
         .settled = {{"UpsertSecret", kAnyReply, "secret set succeeds on any reply without errors"}},
         .unswept = {{"value", "the value given on the command line instead of standard input, sent as given"}}},
        {.leaf = "secret list",
         .replies = {{"Secrets",
                      R"({"tenantSecrets":[{"name":"smtp","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-02T03:04:05Z"}]})"}}},
        {.leaf = "secret delete",
         .args = {"smtp"},
         .replies = {{"DeleteSecret", R"({"deleteTenantSecret":true})"}},
         .settled = {{"DeleteSecret", kAnyReply,
                      "secret delete succeeds on any reply without errors (the delete is idempotent)"}}},
        // ---- backups ----
        {.leaf = "backup list", .replies = {{"Backups", "{\"backups\":{\"items\":[" + backupRow() + "],\"total\":1}}"}},
         .unswept = {{"limit", "a page size sent as a number; the rows printed are the same"},
                     {"offset", "a page start sent as a number; the rows printed are the same"}}},
        {.leaf = "backup create", .replies = {{"CreateBackup", "{\"createBackup\":" + backupRow() + "}"}}},
        {.leaf = "backup inspect",
         .args = {"b7"},
         .replies = {{"BackupContents", "{\"backupContents\":" + backupContents() + "}"}},
         .unswept = {{"file", "a local archive uploaded instead of a stored one, swept as the upload tests'"}}},
        {.leaf = "backup restore",
         .args = {"b7"},
         .flags = {"--yes"},
         .replies = {{"RestoreBackup",
                      R"({"restoreBackup":{"success":true,"entityTypesRestored":1,"entitiesRestored":2,"usersRestored":0,)"
                      R"("settingsRestored":1,"siteRestored":true,"flowsRestored":3,"warnings":["kept 1 user"],)"
                      R"("error":"","backupId":"b8"}})"}},
         .unswept = {{"file", "a local archive uploaded instead of a stored one, swept as the upload tests'"},
                     {"json", "with --json the record is printed with status 0 whatever it reports (its contract); "
                              "the text mode, which fails on it, is swept"},
                     {"flows", "narrows the restore: a boolean of the request"},
                     {"queries", "narrows the restore: a boolean of the request"},
                     {"routes", "narrows the restore: a boolean of the request"},
                     {"statics", "narrows the restore: a boolean of the request"},
                     {"templates", "narrows the restore: a boolean of the request"},
                     {"types", "narrows the restore: a list sent as given"}}},
        {.leaf = "backup download",
         .args = {"b7"},
         .flags = {"-o", "%/out.tar.gz"},
         .paths = {{"GET", "/cms/backups/download", "\x1f\x8btgz", "application/gzip"}}},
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
         // The subscription comes back in the state asked for.
         .replies = {{"UpdateWebhook", "{\"updateWebhook\":" + inactiveWebhookRow() + "}"}},
         .unswept = {{"active", "the other state, sent and read back as --inactive's is"},
                     {"entities", "a list sent as given, as create's --entities is"},
                     {"events", "a list sent as given, as create's --events is"},
                     {"hook", "a URL sent as given, as create's --hook is"}}},
        {.leaf = "webhook delete", .args = {"w1"}, .replies = {{"DeleteWebhook", R"({"deleteWebhook":true})"}}},
        {.leaf = "webhook test", .args = {"w1"}, .replies = {{"TestWebhook", "{\"testWebhook\":" + deliveryRow() + "}"}}},
        {.leaf = "webhook deliveries",
         .flags = {"--webhook", "w1", "--status", "failed_4xx"},
         .replies = {{"WebhookDeliveries", "{\"webhookDeliveries\":[" + deliveryRow() + "]}"},
                     {"WebhookDeliveriesCount", R"({"webhookDeliveriesCount":1})"}},
         .unswept = {{"limit", "a page size sent as a number; the rows printed are the same"},
                     {"offset", "a page start sent as a number; the rows printed are the same"}}},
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
         .numbers = Numbers::passed,
         .unswept = {{"confirm-over-quota", "answers a question the sound reply does not ask"},
                     {"confirm-secret", "answers a question the sound reply does not ask"},
                     {"dry-run", "sends no write: prints the plan in lines of the program's own"},
                     {"skip-media", "leaves the media phase out: fewer requests, the same lines"}}},
    };
}

}  // namespace zarnik::cli::sweep
