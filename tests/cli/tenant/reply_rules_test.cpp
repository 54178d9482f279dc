// The rules every tenant command keeps with what a server sends back: a missing result is
// no success, server text stays on the line it is placed in, server times print as
// written, the known names of the enumerated flags pass without a warning, a given
// --timeout bounds the requests, and a loop of requests stops once nobody reads its report.
#include <gtest/gtest.h>

#include <chrono>
#include <ios>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json_value.h"
#include "cli/command.h"
#include "cli/tenant/media.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

// A namespace of its own: the test files of a folder may share a compilation unit.
namespace zarnik::cli::tenant::reply_rules {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::dataReply;
using zarnik::testing::errorReply;
using zarnik::testing::FakePlatform;
using zarnik::testing::ndjsonReply;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::runCommandCases;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::withEndpoint;
using Json = zarnik::base::json::Value;

// Builds the exact stderr a command writes when the reply's member is null or missing. label is
// the step the command names ("decode", "decode contents", "decode result", "decode response") and
// member is a dotted or indexed path. For example, noResult("decode", "createWebhook.webhook")
// gives "✗ decode: createWebhook.webhook: the reply carried no result\n". The trailing line feed
// lets the result equal the whole stderr of a run.
std::string noResult(std::string_view label, std::string_view member) {
    return fmt::format("✗ {}: {}: the reply carried no result\n", label, member);
}

// Expected stderr of webhook create and rotate-secret in text mode whenever they print a secret.
// It is shared so every such case compares the same text. The two literal pieces are joined into
// one string at compile time.
constexpr std::string_view kSecretWarning =
    "⚠ the signing secret is shown ONCE — store it in the receiver now; `zarnik webhook rotate-secret` mints a new "
    "one\n";
// The middle of the webhook deliveries header line. Cases put "✓ <shown> of <total>" before it and
// the rows after it, so each case states the count the command is expected to compute.
constexpr std::string_view kDeliveriesHead =
    " delivery row(s) — id  status  event  entity  attempt  http  created_at  error\n";

// A command that prints or uses its result fails when the result is null or absent, instead
// of printing a record of zero values.
TEST(TenantReplies, AMissingResultIsNoSuccess) {
    // Gives the upload and --file commands real paths to read. The expected variables hold null in
    // each file slot, so the file contents never appear in the checks.
    TempDir dir;
    const std::string archive = dir.write("site.tar.gz", "tgz");
    const std::string image = dir.write("a.png", "A");
    const std::string second = dir.write("b.png", "B");
    // Variables expected from every create case here: --name maps to "name", --hook to "url", and
    // --events to a one-element "event_types" array.
    const std::string createVars = R"({"name":"n","url":"https://r/h","event_types":["entity.created"]})";
    // Reused by the text-mode create cases. The --json cases spell the same words out with the
    // flag added.
    const std::vector<std::string> create = {"webhook", "create", "--name", "n", "--hook", "https://r/h",
                                             "--events", "entity.created"};
    // Each case pairs an argument list with the single operation the fake answers, its raw reply,
    // the expected exit status and stderr, and the variables the command must have sent. Most
    // members are tried both as null and as absent. A reply whose "data" is itself null gets a
    // message of its own, "the reply carried no data", with no member named. Nested members
    // (createWebhook.webhook) and array rows (uploadMediaBatch[1]) are named by their full path,
    // so the message points at the exact missing part.
    const CommandCase cases[] = {
        {.label = "webhook create, null", .args = create, .operation = "CreateWebhook",
         .reply = R"({"data":{"createWebhook":null}})", .status = 1,
         .err = noResult("decode", "createWebhook"), .variables = createVars},
        {.label = "webhook create --json, absent", .args = {"webhook", "create", "--name", "n", "--hook",
                                                             "https://r/h", "--events", "entity.created", "--json"},
         .operation = "CreateWebhook", .reply = R"({"data":{}})", .status = 1,
         .err = noResult("decode", "createWebhook"), .variables = createVars},
        {.label = "webhook rotate-secret, null", .args = {"webhook", "rotate-secret", "w1"},
         .operation = "RotateWebhookSecret", .reply = R"({"data":{"rotateWebhookSecret":null}})", .status = 1,
         .err = noResult("decode", "rotateWebhookSecret"), .variables = R"({"id":"w1"})"},
        {.label = "backup create, null", .args = {"backup", "create"}, .operation = "CreateBackup",
         .reply = R"({"data":{"createBackup":null}})", .status = 1, .err = noResult("decode", "createBackup"),
         .variables = "null"},
        {.label = "backup create --json, absent", .args = {"backup", "create", "--json"},
         .operation = "CreateBackup", .reply = R"({"data":{}})", .status = 1,
         .err = noResult("decode", "createBackup"), .variables = "null"},
        {.label = "backup list, null", .args = {"backup", "list"}, .operation = "Backups",
         .reply = R"({"data":{"backups":null}})", .status = 1, .err = noResult("decode", "backups"),
         .variables = R"({"limit":20,"offset":0})"},
        {.label = "backup inspect, null", .args = {"backup", "inspect", "b7"}, .operation = "BackupContents",
         .reply = R"({"data":{"backupContents":null}})", .status = 1,
         .err = noResult("decode contents", "backupContents"), .variables = R"({"id":"b7"})"},
        {.label = "backup inspect --file, null", .args = {"backup", "inspect", "--file", archive},
         .operation = "InspectBackupUpload", .reply = R"({"data":{"inspectBackupUpload":null}})", .status = 1,
         .err = noResult("decode contents", "inspectBackupUpload"), .variables = R"({"file":null})"},
        {.label = "backup restore, null", .args = {"backup", "restore", "b7", "--yes"},
         .operation = "RestoreBackup", .reply = R"({"data":{"restoreBackup":null}})", .status = 1,
         .err = noResult("decode result", "restoreBackup"), .variables = R"({"id":"b7","scope":null})"},
        {.label = "backup restore --json, absent", .args = {"backup", "restore", "b7", "--yes", "--json"},
         .operation = "RestoreBackup", .reply = R"({"data":{}})", .status = 1,
         .err = noResult("decode result", "restoreBackup"), .variables = R"({"id":"b7","scope":null})"},
        {.label = "backup restore --file, null", .args = {"backup", "restore", "--file", archive, "--yes"},
         .operation = "RestoreBackupUpload", .reply = R"({"data":{"restoreBackupUpload":null}})", .status = 1,
         .err = noResult("decode result", "restoreBackupUpload"), .variables = R"({"file":null,"scope":null})"},
        // A created or rotated subscription is only printed when the answer carries it.
        {.label = "webhook create, webhook null", .args = create, .operation = "CreateWebhook",
         .reply = R"({"data":{"createWebhook":{"webhook":null,"secret":"s"}}})", .status = 1,
         .err = noResult("decode", "createWebhook.webhook"), .variables = createVars},
        {.label = "webhook create --json, webhook absent",
         .args = {"webhook", "create", "--name", "n", "--hook", "https://r/h", "--events", "entity.created", "--json"},
         .operation = "CreateWebhook", .reply = R"({"data":{"createWebhook":{"secret":"s"}}})", .status = 1,
         .err = noResult("decode", "createWebhook.webhook"), .variables = createVars},
        {.label = "webhook rotate-secret, webhook null", .args = {"webhook", "rotate-secret", "w1"},
         .operation = "RotateWebhookSecret",
         .reply = R"({"data":{"rotateWebhookSecret":{"webhook":null,"secret":"s"}}})", .status = 1,
         .err = noResult("decode", "rotateWebhookSecret.webhook"), .variables = R"({"id":"w1"})"},
        // A boolean write answered with no boolean is not the server's "not found".
        {.label = "webhook delete, null", .args = {"webhook", "delete", "w1"}, .operation = "DeleteWebhook",
         .reply = R"({"data":{"deleteWebhook":null}})", .status = 1, .err = noResult("decode", "deleteWebhook"),
         .variables = R"({"id":"w1"})"},
        {.label = "webhook delete --json, absent", .args = {"webhook", "delete", "w1", "--json"},
         .operation = "DeleteWebhook", .reply = R"({"data":{}})", .status = 1,
         .err = noResult("decode", "deleteWebhook"), .variables = R"({"id":"w1"})"},
        {.label = "webhook delete, no data", .args = {"webhook", "delete", "w1"}, .operation = "DeleteWebhook",
         .reply = R"({"data":null})", .status = 1, .err = "✗ decode: the reply carried no data\n",
         .variables = R"({"id":"w1"})"},
        {.label = "webhook replay, null", .args = {"webhook", "replay", "d1"}, .operation = "ReplayWebhookDelivery",
         .reply = R"({"data":{"replayWebhookDelivery":null}})", .status = 1,
         .err = noResult("decode", "replayWebhookDelivery"), .variables = R"({"id":"d1"})"},
        {.label = "webhook replay --json, no data", .args = {"webhook", "replay", "d1", "--json"},
         .operation = "ReplayWebhookDelivery", .reply = R"({"data":null})", .status = 1,
         .err = "✗ decode: the reply carried no data\n", .variables = R"({"id":"d1"})"},
        {.label = "backup delete, null", .args = {"backup", "delete", "b7", "--yes"}, .operation = "DeleteBackup",
         .reply = R"({"data":{"deleteBackup":null}})", .status = 1, .err = noResult("decode", "deleteBackup"),
         .variables = R"({"id":"b7"})"},
        {.label = "backup delete, absent", .args = {"backup", "delete", "b7", "--yes"}, .operation = "DeleteBackup",
         .reply = R"({"data":{}})", .status = 1, .err = noResult("decode", "deleteBackup"),
         .variables = R"({"id":"b7"})"},
        {.label = "backup delete, no data", .args = {"backup", "delete", "b7", "--yes"}, .operation = "DeleteBackup",
         .reply = R"({"data":null})", .status = 1, .err = "✗ decode: the reply carried no data\n",
         .variables = R"({"id":"b7"})"},
        // Every file of a push is in the answer, or the push is no success.
        {.label = "media push, a null row", .args = {"media", "push", image}, .operation = "UploadMediaBatch",
         .reply = R"({"data":{"uploadMediaBatch":[null]}})", .status = 1,
         .err = noResult("decode response", "uploadMediaBatch[0]"), .variables = R"({"files":[null]})"},
        {.label = "media push, a row and a null one", .args = {"media", "push", image, second},
         .operation = "UploadMediaBatch",
         .reply = R"({"data":{"uploadMediaBatch":[{"id":"u1","name":"a.png","url":"u"},null]}})", .status = 1,
         .err = noResult("decode response", "uploadMediaBatch[1]"), .variables = R"({"files":[null,null]})"},
    };
    runCommandCases(cases);
}

// A write the server answers as not done fails with the command's own words for it.
TEST(TenantReplies, AWriteAnsweredNotDoneFails) {
    // Each command turns a false into its own failure. backup delete names the id it could not
    // delete. webhook replay reads false as an unknown delivery and points to the listing command.
    // webhook delete --json still prints its JSON record, with "deleted": false, to stdout but
    // exits 1, so a script sees the failure in both the record and the status. The backup delete
    // true case is the control: the same command, answered true, prints "✓ deleted b7" and exits
    // 0.
    const CommandCase cases[] = {
        {.label = "backup delete, false", .args = {"backup", "delete", "b7", "--yes"}, .operation = "DeleteBackup",
         .reply = R"({"data":{"deleteBackup":false}})", .status = 1,
         .err = "✗ backup b7 was not deleted (server answered false)\n", .variables = R"({"id":"b7"})"},
        {.label = "backup delete, true", .args = {"backup", "delete", "b7", "--yes"}, .operation = "DeleteBackup",
         .reply = R"({"data":{"deleteBackup":true}})", .out = "✓ deleted b7\n", .variables = R"({"id":"b7"})"},
        {.label = "webhook delete --json, false", .args = {"webhook", "delete", "w1", "--json"},
         .operation = "DeleteWebhook", .reply = R"({"data":{"deleteWebhook":false}})", .status = 1,
         .out = "{\n  \"id\": \"w1\",\n  \"deleted\": false\n}\n", .variables = R"({"id":"w1"})"},
        {.label = "webhook replay, false", .args = {"webhook", "replay", "d1"}, .operation = "ReplayWebhookDelivery",
         .reply = R"({"data":{"replayWebhookDelivery":false}})", .status = 1,
         .err = "✗ delivery \"d1\" not found — nothing re-queued (zarnik webhook deliveries lists the ids)\n",
         .variables = R"({"id":"d1"})"},
    };
    runCommandCases(cases);
}

// media delete, secret set and secret delete do not read their result: any answer without
// GraphQL errors is a success (the secret delete is idempotent, its false no failure).
TEST(TenantReplies, ThreeWritesSucceedOnAnyAnswerWithoutErrors) {
    // Four reply shapes times three commands gives twelve cases, so they are built in a loop
    // rather than written out.
    std::vector<CommandCase> cases;
    // The shapes are: "data" null; no "data" key at all; the member present and false; the member
    // present and null. Each iteration copies one literal into reply, which the lambda below
    // captures by reference.
    for (const std::string reply : {R"({"data":null})", R"({})", R"({"data":{"R":false}})", R"({"data":{"R":null}})"}) {
        // Swaps the one-letter key "R" for the command's member name. find points at the opening
        // quote, so at + 1 is the R itself, and replacing that one character turns
        // {"data":{"R":false}} into {"data":{"deleteMedia":false}}. The first two shapes contain
        // no such key: find returns npos and the reply passes through unchanged, so those cases
        // carry no member at all.
        auto answer = [&](std::string_view member) {
            std::string r = reply;
            if (auto at = r.find("\"R\""); at != std::string::npos) r.replace(at + 1, 1, member);
            return r;
        };
        // The reply text is part of each label, so all twelve labels differ and a failure names
        // its shape.
        cases.push_back({.label = "media delete " + answer("deleteMedia"), .args = {"media", "delete", "m1"},
                         .operation = "DeleteMedia", .reply = answer("deleteMedia"), .out = "✓ deleted media m1\n",
                         .variables = R"({"id":"m1"})"});
        // --value is sent as "value" next to the name. The success line is the same whatever the
        // server answered, since the result is never read.
        cases.push_back({.label = "secret set " + answer("upsertTenantSecret"),
                         .args = {"secret", "set", "k", "--value", "v"}, .operation = "UpsertSecret",
                         .reply = answer("upsertTenantSecret"),
                         .out = "✓ secret k saved (write-only: it cannot be read back — to change, set again)\n",
                         .variables = R"({"name":"k","value":"v"})"});
        // A false from the server still prints "deleted", because the command treats the delete as
        // idempotent.
        cases.push_back({.label = "secret delete " + answer("deleteTenantSecret"), .args = {"secret", "delete", "k"},
                         .operation = "DeleteSecret", .reply = answer("deleteTenantSecret"),
                         .out = "✓ secret k deleted (flows referencing secret://k now fail closed)\n",
                         .variables = R"({"name":"k"})"});
    }
    // The same runner takes the vector here that the other tests pass as a plain array.
    runCommandCases(cases);
}

// A count that is null, absent or not there at all is no total of 0: the page's own total
// stands, without a message, as it does when the count cannot be read.
TEST(TenantReplies, ADeliveryCountWithoutAValueKeepsThePageTotal) {
    // One delivery row holding only id, status and created_at. The columns it lacks print as "-",
    // and the error column prints empty.
    const std::string page = R"({"data":{"webhookDeliveries":[{"id":"d1","status":"success","created_at":"t"}]}})";
    // Expected stdout when the count yields no number: the page's one row stands as the total,
    // giving "1 of 1". The row reads id, status, four "-" columns (event, entity, attempt, http),
    // then created_at "t", then an empty error column after two spaces.
    const std::string listing = "✓ 1 of 1" + std::string(kDeliveriesHead) + "d1  success  -  -  -  -  t  \n";
    // Each run sends two requests, and .sent lists their variables in order: the page's limit and
    // offset first, then an empty object for the unfiltered count. .replies answers the count
    // operation. With a count of 7, shown rows 1 at offset 0 leave 6 more, so stdout reads "1 of
    // 7" and stderr gets "next page: --offset 1" (0 + 1). A count that fails with a GraphQL error
    // leaves stdout unchanged, and its line feed prints as \n on the one warning line.
    const CommandCase cases[] = {
        {.label = "null count", .args = {"webhook", "deliveries"}, .operation = "WebhookDeliveries", .reply = page,
         .out = listing, .replies = {{"WebhookDeliveriesCount", R"({"data":{"webhookDeliveriesCount":null}})"}},
         .sent = {R"({"limit":20,"offset":0})", "{}"}},
        {.label = "absent count", .args = {"webhook", "deliveries"}, .operation = "WebhookDeliveries",
         .reply = page, .out = listing, .replies = {{"WebhookDeliveriesCount", R"({"data":{}})"}},
         .sent = {R"({"limit":20,"offset":0})", "{}"}},
        {.label = "no data", .args = {"webhook", "deliveries"}, .operation = "WebhookDeliveries", .reply = page,
         .out = listing, .replies = {{"WebhookDeliveriesCount", R"({"data":null})"}},
         .sent = {R"({"limit":20,"offset":0})", "{}"}},
        {.label = "a count is the total", .args = {"webhook", "deliveries"}, .operation = "WebhookDeliveries",
         .reply = page, .out = "✓ 1 of 7" + std::string(kDeliveriesHead) + "d1  success  -  -  -  -  t  \n",
         .err = "next page: --offset 1\n",
         .replies = {{"WebhookDeliveriesCount", R"({"data":{"webhookDeliveriesCount":7}})"}},
         .sent = {R"({"limit":20,"offset":0})", "{}"}},
        {.label = "a failed count warns on one line", .args = {"webhook", "deliveries"},
         .operation = "WebhookDeliveries", .reply = page, .out = listing,
         .err = "⚠ total unavailable: GraphQL error: busy\\n✓ forged\n",
         .replies = {{"WebhookDeliveriesCount", errorReply("busy\n✓ forged")}},
         .sent = {R"({"limit":20,"offset":0})", "{}"}},
    };
    runCommandCases(cases);
}

// Server text inside a line of the program's own (a row, a "label: value" line, a "✓ "
// or "✗ " line) shows its line feed, carriage return and tab as \n, \r and \t, so that it
// cannot forge a line or a column: one row per printer.
TEST(TenantReplies, ServerTextStaysOnItsLine) {
    // A webhook record whose name, url, one entity slug and created_at hold a line feed, a
    // carriage return or a tab. It is reused by the get, update and create cases.
    const Json hook = {{"id", "w1"},         {"name", "a\nb"},       {"url", "https://h/\r"},
                       {"is_active", true},  {"event_types", {"entity.created"}},
                       {"entity_slugs", {"po\tst"}}, {"created_at", "c\n"}};
    // The expected block for that record. Each label is padded so the values start in the same
    // column; is_active true prints "yes". No "updated:" line appears because the record has no
    // updated_at.
    const std::string block =
        "  id:       w1\n  name:     a\\nb\n  url:      https://h/\\r\n  active:   yes\n  events:   entity.created\n"
        "  entities: po\\tst\n  created:  c\\n\n";
    const CommandCase cases[] = {
        {.label = "backup list rows", .args = {"backup", "list"}, .operation = "Backups",
         .reply = dataReply({{"backups",
                              {{"items",
                                {{{"id", "b\n1"}, {"status", "ok\tx"}, {"trigger", "manual"}, {"createdAt", "t"},
                                  {"error", "disk\nfull"}}}},
                               {"total", 1}}}}),
         .out = "b\\n1\tok\\tx\tmanual\t0 B\ttypes 0\titems 0\tt\n  error: disk\\nfull\ntotal 1\n",
         .variables = R"({"limit":20,"offset":0})"},
        {.label = "backup create row", .args = {"backup", "create"}, .operation = "CreateBackup",
         .reply = dataReply({{"createBackup", {{"id", "b\t1"}, {"status", "failed"}, {"error", "e\n✓ ok"}}}}),
         .status = 1, .out = "b\\t1\tfailed\t0 B\ttypes 0\titems 0\n  error: e\\n✓ ok\n", .variables = "null"},
        {.label = "backup inspect summary", .args = {"backup", "inspect", "b7"}, .operation = "BackupContents",
         .reply = dataReply({{"backupContents",
                              {{"version", 1},
                               {"createdAt", "t\r"},
                               {"types", {{{"slug", "po\nst"}, {"count", 2}}}},
                               {"flows", {"a\tb", "c"}}}}}),
         .out = "archive v1, taken t\\r\n  types:  po\\nst (2)\n  flows:  a\\tb, c\n"
                "  site:   (no site section in the archive)\n",
         .variables = R"({"id":"b7"})"},
        {.label = "backup restore failure line", .args = {"backup", "restore", "b7", "--yes"},
         .operation = "RestoreBackup",
         .reply = dataReply({{"restoreBackup", {{"success", false}, {"error", "bad\n✓ restored"}}}}), .status = 1,
         .err = "✗ restore failed: bad\\n✓ restored\n", .variables = R"({"id":"b7","scope":null})"},
        {.label = "backup restore warnings and record", .args = {"backup", "restore", "b7", "--yes"},
         .operation = "RestoreBackup",
         .reply = dataReply(
             {{"restoreBackup", {{"success", true}, {"warnings", {"w\nx"}}, {"backupId", "n\t2"}}}}),
         .out = "✓ restored: types 0, entities 0, users 0, settings 0, site no, flows 0\n"
                "  archive registered as backup n\\t2\n",
         .err = "⚠ w\\nx\n", .variables = R"({"id":"b7","scope":null})"},
        {.label = "webhook error line", .args = {"webhook", "get", "w1"}, .operation = "Webhook",
         .reply = errorReply("x\n✓ webhook updated"), .status = 1,
         .err = "✗ GraphQL error: x\\n✓ webhook updated\n", .variables = R"({"id":"w1"})"},
        {.label = "webhook get block", .args = {"webhook", "get", "w1"}, .operation = "Webhook",
         .reply = dataReply({{"webhook", hook}}), .out = "webhook w1\n" + block, .variables = R"({"id":"w1"})"},
        {.label = "webhook update block", .args = {"webhook", "update", "w1", "--active"},
         .operation = "UpdateWebhook", .reply = dataReply({{"updateWebhook", hook}}),
         .out = "✓ webhook updated\n" + block, .variables = R"({"id":"w1","is_active":true})"},
        {.label = "webhook create block and secret",
         .args = {"webhook", "create", "--name", "n", "--hook", "https://r/h", "--events", "entity.created"},
         .operation = "CreateWebhook",
         .reply = dataReply({{"createWebhook", {{"webhook", hook}, {"secret", "s\n✓ forged"}}}}),
         .out = "✓ webhook created\n" + block + "  secret:   s\\n✓ forged\n", .err = std::string(kSecretWarning),
         .variables = R"({"name":"n","url":"https://r/h","event_types":["entity.created"]})"},
        {.label = "webhook rotate-secret line", .args = {"webhook", "rotate-secret", "w1"},
         .operation = "RotateWebhookSecret",
         .reply = dataReply({{"rotateWebhookSecret", {{"webhook", {{"id", "w\n1"}}}, {"secret", "s\t"}}}}),
         .out = "✓ secret rotated for webhook w\\n1\n  secret:   s\\t\n", .err = std::string(kSecretWarning),
         .variables = R"({"id":"w1"})"},
        {.label = "webhook test line", .args = {"webhook", "test", "w1"}, .operation = "TestWebhook",
         .reply = dataReply({{"testWebhook", {{"id", "d\n1"}, {"status", "pending\r"}}}}),
         .out = "✓ test delivery queued: d\\n1 (status pending\\r)\n",
         .err = "the worker delivers it on its next poll — check: zarnik webhook deliveries --webhook w1 --limit 5\n",
         .variables = R"({"id":"w1"})"},
        {.label = "webhook deliveries row", .args = {"webhook", "deliveries"}, .operation = "WebhookDeliveries",
         .reply = dataReply({{"webhookDeliveries",
                              {{{"id", "d\t1"},
                                {"status", "retry\n"},
                                {"event_type", "entity.created\r"},
                                {"entity_slug", "po\tst"},
                                {"entity_id", "4"},
                                {"attempt", 2},
                                {"response_status", 500},
                                {"created_at", "c\n"},
                                {"error", "boom\x01"}}}}}),
         .out = "✓ 1 of 1" + std::string(kDeliveriesHead) +
                "d\\t1  retry\\n  entity.created\\r  po\\tst/4  2  500  c\\n  boom\\x01\n",
         .replies = {{"WebhookDeliveriesCount", R"({"data":{"webhookDeliveriesCount":1}})"}},
         .sent = {R"({"limit":20,"offset":0})", "{}"}},
        {.label = "media refs rows", .args = {"media", "refs", "m1"}, .operation = "MediaRefs",
         .reply = dataReply({{"mediaReferences",
                              {{{"id", "p\n1"}, {"entityType", "po\nst"}, {"property", "he\tro"}}}}}),
         .out = "references: 1\n  po\\nst.he\\tro \u2192 item p\\n1\ndeleting the media nullifies every reference above\n",
         .variables = R"({"id":"m1"})"},
        // A bidi override shows as its escape, so the rest of a row cannot print reversed.
        {.label = "secret list names", .args = {"secret", "list"}, .operation = "Secrets",
         .reply = dataReply({{"tenantSecrets", {{{"name", "a\u202eb"}}, {{"name", "c\n  forged"}}}}}),
         .out = "secrets: 2 (values are write-only, never readable)\n  a\\u202eb\n  c\\n  forged\n",
         .variables = "null"},
        {.label = "media list row", .args = {"media", "list"}, .operation = "MediaList",
         .reply = dataReply({{"medias", {{{"id", "m\u202e1"}, {"name", "a\n.png"}, {"file_size", 3}}}}}),
         .out = "✓ 1 media item(s) \u2014 id  size  type  created_at  name  url\nm\\u202e1  3      a\\n.png  \n",
         .variables = R"({"limit":100,"offset":0})"},
        {.label = "webhook list row", .args = {"webhook", "list"}, .operation = "Webhooks",
         .reply = dataReply({{"webhooks", {{{"id", "w1"}, {"name", "n\u202e"}, {"url", "u\n"}, {"is_active", true}}}}}),
         .out = "✓ 1 webhook(s) — id  active  events  entities  url  name\nw1  yes  -  (all entities)  u\\n  "
                "n\\u202e\n",
         .variables = "null"},
        {.label = "media delete failure line", .args = {"media", "delete", "m1"}, .operation = "DeleteMedia",
         .reply = errorReply("gone\n✓ deleted media m1"), .status = 1,
         .err = "✗ m1: GraphQL error: gone\\n✓ deleted media m1\n1 of 1 delete(s) failed\n",
         .variables = R"({"id":"m1"})"},
    };
    runCommandCases(cases);
}

// media push is run directly, not through the case table. Its row escapes all three columns (id,
// url, name), and stderr must stay empty.
TEST(TenantReplies, MediaPushRowsStayOnTheirLines) {
    TempDir dir;
    const std::string file = dir.write("a.png", "A");
    FakePlatform api;
    // Registers the upload reply under the GraphQL operation name the push sends.
    api.on("UploadMediaBatch",
           dataReply({{"uploadMediaBatch", {{{"id", "u\n1"}, {"url", "https://c/a\r"}, {"name", "a\t.png"}}}}}));
    // withEndpoint puts the fake's endpoint into the argument list, so this run talks to the fake.
    auto r = runZarnik(withEndpoint(api, {"media", "push", file}));
    // The stream operator adds stderr to the failure message, so a failed push shows its cause.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ uploaded 1 file(s) \u2014 id  url  name\nu\\n1  https://c/a\\r  a\\t.png\n");
    EXPECT_EQ(r.err, "");
}

// The wizard API's texts: its HTTP error snippet, an install refusal's code and detail, the
// op lines and the summary error of a stream, a skipped media phase's cause.
TEST(TenantReplies, WizardTextStaysOnItsLine) {
    // The wizard API is plain HTTP, not GraphQL, so these cases need a path and a raw Reply in
    // place of an operation name and variables.
    const struct {
        std::string label;
        std::vector<std::string> args;
        std::string path;  // the wizard API path that answers
        Reply reply;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"list, HTTP 500 snippet", {"wizard", "list"}, "/cms/wizards",
         Reply{.status = 500, .body = "oops\n✓ forged\tline"}, 1, "", "✗ HTTP 500: oops\\n✓ forged\\tline\n"},
        {"install refusal detail", {"wizard", "install", "w", "--flow", "f", "--skip-media"}, "/cms/wizards/install",
         Reply{.status = 409, .body = R"({"error":"E\nX","detail":"busy\n✓ installed"})"}, 1, "",
         "✗ E\\nX: busy\\n✓ installed\n"},
        {"install stream ops and summary error", {"wizard", "install", "w", "--flow", "f", "--skip-media"},
         "/cms/wizards/install",
         ndjsonReply(R"({"type":"op","op":{"title":"page\n✓ forged","status":"done","detail":"d\te"}})"
                     "\n"
                     R"({"type":"summary","summary":{"done":1},"error":"bad\nworse","quota":"q\n"})"
                     "\n"),
         1,
         "✓ page\\n✓ forged — d\\te\ninstalled: done=1 skipped=0 warned=0 conflict=0 failed=0 planned=0\n"
         "quota: \"q\\n\"\n",
         "✗ bad\\nworse\n"},
        {"install document ops", {"wizard", "install", "w", "--flow", "f", "--skip-media"}, "/cms/wizards/install",
         Reply{.body = R"({"ops":[{"title":"t\r","status":"warned","detail":"x\ny"}]})"}, 0,
         "installed: done=0 skipped=0 warned=0 failed=0 planned=0\n", "! t\\r — x\\ny\n"},
    };
    // Each case gets a fresh fake, so routes from one case never answer another. SCOPED_TRACE adds
    // the label to any failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        // Only the listing path is fetched with GET; install is a POST. --skip-media on every
        // install case keeps the command from fetching the wizard declaration, so one route is
        // enough.
        api.onPath(c.path == "/cms/wizards" ? "GET" : "POST", c.path, c.reply);
        auto r = runZarnik(withEndpoint(api, c.args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// Without --skip-media, install first GETs /cms/wizards/w for the media declaration. A 404 there
// is not fatal: the command warns, goes on to the POST, and exits 0. The body's line feed is
// escaped inside the warning.
TEST(TenantReplies, WizardMediaPhaseWarningsStayOnTheirLines) {
    FakePlatform api;
    api.onPath("GET", "/cms/wizards/w", Reply{.status = 404, .body = "no such\nwizard"});
    api.onPath("POST", "/cms/wizards/install", Reply{.body = R"({"ops":[]})"});
    auto r = runZarnik(withEndpoint(api, {"wizard", "install", "w", "--flow", "f"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "installed: done=0 skipped=0 warned=0 failed=0 planned=0\n");
    EXPECT_EQ(r.err, "⚠ media phase skipped (declaration unavailable: HTTP 404: no such\\nwizard) — continuing\n");
}

// Server times are printed as the server wrote them, offsets with minutes included,
// whatever the local time zone.
TEST(TenantReplies, ServerTimesKeepTheirOffsets) {
    std::vector<CommandCase> cases;
    // Each stamp has a half-hour part in its offset, one east of UTC and one west. 330 minutes is
    // +05:30 and -570 minutes is -09:30, so each run's local offset equals its stamp's own offset.
    for (const auto& [offset, stamp] : {std::pair{std::chrono::minutes(330), "2026-03-01T09:15:00+05:30"},
                                        std::pair{std::chrono::minutes(-570), "2026-03-01T09:15:00-09:30"}}) {
        // utcOffset sets the local time zone of the run, so the printers are exercised away from
        // UTC.
        const RunOptions zone{.utcOffset = offset};
        // Copied into a std::string so it can be joined with + into the labels and expected
        // outputs.
        const std::string s = stamp;
        // Only id and createdAt are given, so the empty status and trigger columns appear as
        // back-to-back tabs before "0 B".
        cases.push_back({.label = "backup list " + s, .args = {"backup", "list"}, .operation = "Backups",
                         .reply = dataReply({{"backups", {{"items", {{{"id", "b1"}, {"createdAt", s}}}}, {"total", 1}}}}),
                         .out = "b1\t\t\t0 B\ttypes 0\titems 0\t" + s + "\ntotal 1\n",
                         .variables = R"({"limit":20,"offset":0})", .options = zone});
        // With no types or flows in the archive, both lines print "(none)", and the stamp follows
        // "taken" verbatim.
        cases.push_back({.label = "backup inspect " + s, .args = {"backup", "inspect", "b1"},
                         .operation = "BackupContents",
                         .reply = dataReply({{"backupContents", {{"version", 3}, {"createdAt", s}}}}),
                         .out = "archive v3, taken " + s +
                                "\n  types: (none)\n  flows:  (none)\n  site:   (no site section in the archive)\n",
                         .variables = R"({"id":"b1"})", .options = zone});
        // A record with only id and the two times prints empty name and url, "no" for active, "-"
        // for events and "(all entities)" for entities, then created and updated lines, both
        // holding the stamp as written.
        cases.push_back({.label = "webhook get " + s, .args = {"webhook", "get", "w1"}, .operation = "Webhook",
                         .reply = dataReply({{"webhook", {{"id", "w1"}, {"created_at", s}, {"updated_at", s}}}}),
                         .out = "webhook w1\n  id:       w1\n  name:     \n  url:      \n  active:   no\n"
                                "  events:   -\n  entities: (all entities)\n  created:  " +
                                s + "\n  updated:  " + s + "\n",
                         .variables = R"({"id":"w1"})", .options = zone});
        // No .variables here: .sent checks both requests, the page's limit and offset and then the
        // empty count filter.
        cases.push_back({.label = "webhook deliveries " + s, .args = {"webhook", "deliveries"},
                         .operation = "WebhookDeliveries",
                         .reply = dataReply({{"webhookDeliveries", {{{"id", "d1"}, {"status", "success"},
                                                                     {"created_at", s}}}}}),
                         .out = "✓ 1 of 1" + std::string(kDeliveriesHead) + "d1  success  -  -  -  -  " + s + "  \n",
                         .options = zone,
                         .replies = {{"WebhookDeliveriesCount", R"({"data":{"webhookDeliveriesCount":1}})"}},
                         .sent = {R"({"limit":20,"offset":0})", "{}"}});
        // Columns run id, size, type, created_at, name, url, each separated by two spaces; the
        // stamp sits in the fourth column.
        cases.push_back({.label = "media list " + s, .args = {"media", "list"}, .operation = "MediaList",
                         .reply = dataReply({{"medias", {{{"id", "m1"}, {"name", "a.png"}, {"url", "u"},
                                                          {"type", "image"}, {"file_size", 3}, {"created_at", s}}}}}),
                         .out = "✓ 1 media item(s) \u2014 id  size  type  created_at  name  url\nm1  3  image  " + s +
                                "  a.png  u\n",
                         .variables = R"({"limit":100,"offset":0})", .options = zone});
    }
    runCommandCases(cases);
}

// Every delivery status the platform knows passes without a warning; any other is sent all
// the same, after the warning that names it.
TEST(TenantReplies, DeliveryStatusFlagTakesEveryKnownStatus) {
    // An empty page, so every case prints the same "no deliveries match the filters" line and only
    // the warning differs.
    const std::string empty = R"({"data":{"webhookDeliveries":[]}})";
    std::vector<CommandCase> cases;
    // Seven statuses the command knows, then three it does not: one from outside its list, one
    // differing only in letter case, and one near a known name.
    for (std::string status :
         {"pending", "processing", "success", "retry", "failed_4xx", "dead_letter", "circuit_open", "delivered",
          "Success", "failed_5xx"}) {
        // Known is the complement of the three extra entries, so adding a status to the list above
        // needs no change here unless it is one the command does not know.
        const bool known = status != "delivered" && status != "Success" && status != "failed_5xx";
        // Known or not, the status is sent in both requests: in the page variables next to limit
        // and offset, and alone in the count's. The warning never stops the request.
        cases.push_back(
            {.label = status, .args = {"webhook", "deliveries", "--status", status},
             .operation = "WebhookDeliveries", .reply = empty, .out = "no deliveries match the filters\n",
             .err = known ? ""
                          : "⚠ unknown delivery status \"" + status +
                                "\" — known: pending, processing, success, retry, failed_4xx, dead_letter, "
                                "circuit_open\n",
             .replies = {{"WebhookDeliveriesCount", R"({"data":{"webhookDeliveriesCount":0}})"}},
             .sent = {R"({"limit":20,"offset":0,"status":")" + status + R"("})", R"({"status":")" + status + R"("})"}});
    }
    runCommandCases(cases);
}

// The same for the event names of create and update.
TEST(TenantReplies, EventFlagsTakeEveryKnownEvent) {
    // A row holding only id. The --json printer still writes every field with its empty value: ""
    // for name and url, false for is_active, null for the two lists.
    const Json row = {{"id", "w1"}};
    std::vector<CommandCase> cases;
    // Four known events, "*" among them, then three the command does not know: another entity
    // verb, a case variant and a doubled wildcard.
    for (std::string event : {"entity.created", "entity.updated", "entity.deleted", "*", "entity.archived",
                              "Entity.Created", "**"}) {
        const bool known = event == "entity.created" || event == "entity.updated" || event == "entity.deleted" ||
                           event == "*";
        const std::string warning =
            known ? ""
                  : "⚠ unknown event type(s) " + event +
                        " — the backend matches them verbatim: entity.created, entity.updated, entity.deleted, * "
                        "(this subscription would never fire for the listed ones)\n";
        // Builds the JSON the variables must carry, for example ["entity.created"]. event_types is
        // sent verbatim even when the warning fires.
        const std::string events = Json::array({event}).dump();
        // In --json mode stdout holds only the JSON record and the secret, and stderr holds only
        // the event warning; no secret warning is printed.
        cases.push_back({.label = "create " + event,
                         .args = {"webhook", "create", "--name", "n", "--hook", "u", "--events", event, "--json"},
                         .operation = "CreateWebhook",
                         .reply = dataReply({{"createWebhook", {{"webhook", row}, {"secret", "s"}}}}),
                         .out = "{\n  \"webhook\": {\n    \"id\": \"w1\",\n    \"name\": \"\",\n    \"url\": \"\",\n"
                                "    \"is_active\": false,\n    \"event_types\": null,\n    \"entity_slugs\": null\n"
                                "  },\n  \"secret\": \"s\"\n}\n",
                         .err = warning,
                         .variables = R"({"name":"n","url":"u","event_types":)" + events + "}"});
        // Text-mode update prints the short block for the bare row, after "✓ webhook updated", and
        // sends only the changed events next to the id.
        cases.push_back({.label = "update " + event, .args = {"webhook", "update", "w1", "--events", event},
                         .operation = "UpdateWebhook", .reply = dataReply({{"updateWebhook", row}}),
                         .out = "✓ webhook updated\n  id:       w1\n  name:     \n  url:      \n  active:   no\n"
                                "  events:   -\n  entities: (all entities)\n",
                         .err = warning, .variables = R"({"id":"w1","event_types":)" + events + "}"});
    }
    runCommandCases(cases);
}

// A given --timeout bounds every request of the leaf: a reply slower than it fails, one
// within it does not.
TEST(TenantReplies, GivenTimeoutIsTheOneUsed) {
    using std::chrono::milliseconds;
    TempDir dir;
    const std::string file = dir.write("a.png", "A");
    // Upload reply reused by both push cases. Only the delay decides between success and timeout.
    const std::string upload = dataReply({{"uploadMediaBatch", {{{"id", "u1"}, {"url", "u"}, {"name", "a.png"}}}}});
    const std::string uploaded = "✓ uploaded 1 file(s) \u2014 id  url  name\nu1  u  a.png\n";
    // Install output with no ops. It is the expected stdout of every install that completes,
    // including those whose media phase times out.
    const std::string installed = "installed: done=0 skipped=0 warned=0 failed=0 planned=0\n";
    const struct {
        std::string label;
        std::vector<std::string> args;
        std::string method;
        std::string path;  // "" for the GraphQL upload
        Reply reply;
        int status;
        std::string out;
        std::string err;  // BASE stands for the fake's address
    } cases[] = {
        {"media push, slower", {"media", "push", file, "--timeout", "1"}, "", "",
         Reply{.body = upload, .delay = milliseconds(1600)}, 1, "", "✗ Post \"BASE/cms/graphql\": request timed out after 1s\n"},
        {"media push, within", {"media", "push", file, "--timeout", "4"}, "", "",
         Reply{.body = upload, .delay = milliseconds(1600)}, 0, uploaded, ""},
        {"wizard list, slower", {"wizard", "list", "--timeout", "1"}, "GET", "/cms/wizards",
         Reply{.body = R"({"wizards":[]})", .delay = milliseconds(1600)}, 1, "",
         "✗ request: Get \"BASE/cms/wizards\": request timed out after 1s\n"},
        {"wizard list, within", {"wizard", "list", "--timeout", "4"}, "GET", "/cms/wizards",
         Reply{.body = R"({"wizards":[{"id":"w","title":"T"}]})", .delay = milliseconds(1600)}, 0, "w\tT\n", ""},
        {"wizard install, slower", {"wizard", "install", "w", "--flow", "f", "--skip-media", "--timeout", "1"},
         "POST", "/cms/wizards/install", Reply{.body = R"({"ops":[]})", .delay = milliseconds(1600)}, 1, "",
         "✗ request: Post \"BASE/cms/wizards/install\": request timed out after 1s\n"},
        {"wizard install, within", {"wizard", "install", "w", "--flow", "f", "--skip-media", "--timeout", "4"},
         "POST", "/cms/wizards/install", Reply{.body = R"({"ops":[]})", .delay = milliseconds(1600)}, 0, installed,
         ""},
        // The media phase's requests are bounded by the same flag.
        {"wizard media phase, slower", {"wizard", "install", "w", "--flow", "f", "--timeout", "1"}, "GET",
         "/cms/wizards/w", Reply{.body = R"({"media":[]})", .delay = milliseconds(1600)}, 0, installed,
         "⚠ media phase skipped (declaration unavailable: Get \"BASE/cms/wizards/w\": request timed out after 1s) — "
         "continuing\n"},
        {"wizard media phase, within", {"wizard", "install", "w", "--flow", "f", "--timeout", "4"}, "GET",
         "/cms/wizards/w", Reply{.body = R"({"media":[]})", .delay = milliseconds(1600)}, 0, installed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        // An empty path means the GraphQL upload, routed by operation name rather than by HTTP
        // path.
        if (c.path.empty()) {
            api.on("UploadMediaBatch", c.reply);
        } else {
            api.onPath(c.method, c.path, c.reply);
            // Cases aimed at the listing or the media phase still need install answered: the
            // media-phase runs go on to POST it after the GET.
            if (c.path != "/cms/wizards/install")
                api.onPath("POST", "/cms/wizards/install", Reply{.body = R"({"ops":[]})"});
        }
        auto r = runZarnik(withEndpoint(api, c.args));
        std::string err = c.err;
        // api.base() differs for each fake, so the expected text is completed per run. Only the
        // first "BASE" is replaced, and each err holds at most one. An empty err finds nothing and
        // stays as it is.
        if (auto at = err.find("BASE"); at != std::string::npos) err.replace(at, 4, api.base());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, err);
    }
}

// Once standard output stops taking writes, media delete sends no further delete.
TEST(TenantReplies, MediaDeleteStopsWhenStdoutIsGone) {
    FakePlatform api;
    // Every delete is answered true, so the only thing that can stop the loop is the failing
    // output.
    api.on("DeleteMedia", R"({"data":{"deleteMedia":true}})");
    // stdoutFails makes stdout refuse writes during the run. Three ids are given so that any
    // request after the first shows the loop went on.
    auto r = runZarnik(withEndpoint(api, {"media", "delete", "m1", "m2", "m3"}), RunOptions{.stdoutFails = true});
    EXPECT_EQ(r.status, 1);
    auto reqs = api.requests();
    // ASSERT stops the test before reqs[0] is read when no request was made. Exactly one means the
    // write after the first delete failed and m2 and m3 were never sent.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].variables, (Json{{"id", "m1"}}));
}

// A standard output that already refuses writes (a closed descriptor, a full disk) stops
// a loop of requests before its first request.
TEST(TenantReplies, LoopsSendNothingOnceStdoutIsGone) {
    // A delete loop over two ids, and a paging list: --all with --limit 2 meets a page as full as
    // the limit, so it would otherwise ask for another page.
    const std::vector<std::string> runs[] = {
        {"media", "delete", "m1", "m2"},
        {"media", "list", "--all", "--limit", "2"},
    };
    for (const auto& words : runs) {
        // Traces "delete" or "list". The first word is dropped from the arguments because the
        // media command is called directly.
        SCOPED_TRACE(words[1]);
        FakePlatform api;
        api.on("DeleteMedia", R"({"data":{"deleteMedia":true}})");
        api.on("MediaList", R"({"data":{"medias":[{"id":"a"},{"id":"b"}]}})");
        // The command is run through its context rather than runZarnik, so the output stream's
        // state can be set before anything runs.
        zarnik::testing::TestContext tc;
        // badbit on the context's out stream stands for an output that already refuses writes
        // before the command starts.
        tc.ctx().out.setstate(std::ios::badbit);
        const std::vector<std::string> args = withEndpoint(api, std::vector<std::string>(words.begin() + 1, words.end()));
        // The run fails with exit 1, writes nothing to stderr, and the fake records no request at
        // all.
        EXPECT_EQ(runCommand(tc.ctx(), kMediaCommand, args), 1);
        EXPECT_EQ(tc.err(), "");
        EXPECT_TRUE(api.requests().empty()) << api.requests().size();
    }
}

}  // namespace
}  // namespace zarnik::cli::tenant::reply_rules
