// What the user gives a tenant command: the words of the command line and the texts of the
// files it reads. A word placed in a line of the program's own stays on that line; a text
// that will be sent and is not UTF-8 is refused before any request, while a word that only
// names a local file may hold any bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

// A namespace of its own: the test files of a folder may share a compilation unit.
namespace zarnik::cli::tenant::user_text {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::dataReply;
using zarnik::testing::FakePlatform;
using zarnik::testing::Reply;
using zarnik::testing::runCommandCases;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::withEndpoint;
using zarnik::testing::withStdin;
using Json = zarnik::base::json::Value;

constexpr std::string_view kSecretWarning =
    "⚠ the signing secret is shown ONCE — store it in the receiver now; `zarnik webhook rotate-secret` mints a new "
    "one\n";

// A line feed or a bidi override in a positional or a flag value prints escaped, on the one
// line it belongs to; the request still carries the word as typed.
TEST(TenantUserText, WordsOfTheCommandLineStayOnTheirLine) {
    const std::string saved = R"({"data":{"upsertTenantSecret":{"name":"x","updatedAt":"t"}}})";
    const CommandCase cases[] = {
        {.label = "secret set name", .args = {"secret", "set", "evil\nX", "--value", "v"},
         .operation = "UpsertSecret", .reply = saved,
         .out = "✓ secret evil\\nX saved (write-only: it cannot be read back — to change, set again)\n",
         .variables = R"({"name":"evil\nX","value":"v"})"},
        {.label = "secret delete name", .args = {"secret", "delete", "\u202eabc"}, .operation = "DeleteSecret",
         .reply = R"({"data":{"deleteTenantSecret":true}})",
         .out = "✓ secret \\u202eabc deleted (flows referencing secret://\\u202eabc now fail closed)\n",
         .variables = R"({"name":"\u202eabc"})"},
        {.label = "webhook delete id", .args = {"webhook", "delete", "a\nb"}, .operation = "DeleteWebhook",
         .reply = R"({"data":{"deleteWebhook":true}})", .out = "✓ deleted webhook a\\nb (its delivery rows too)\n",
         .variables = R"({"id":"a\nb"})"},
        {.label = "webhook delete id, not found", .args = {"webhook", "delete", "a\u202eb"},
         .operation = "DeleteWebhook", .reply = R"({"data":{"deleteWebhook":false}})", .status = 1,
         .err = "✗ webhook \"a\\u202eb\" not found — nothing deleted (zarnik webhook list shows the ids)\n",
         .variables = R"({"id":"a\u202eb"})"},
        {.label = "webhook replay id", .args = {"webhook", "replay", "d\n1"}, .operation = "ReplayWebhookDelivery",
         .reply = R"({"data":{"replayWebhookDelivery":true}})",
         .out = "✓ replay queued for delivery d\\n1 (status retry, due now)\n", .variables = R"({"id":"d\n1"})"},
        {.label = "webhook test id in the hint", .args = {"webhook", "test", "w\u202e1"}, .operation = "TestWebhook",
         .reply = dataReply({{"testWebhook", {{"id", "d1"}, {"status", "pending"}}}}),
         .out = "✓ test delivery queued: d1 (status pending)\n",
         .err = "the worker delivers it on its next poll — check: zarnik webhook deliveries --webhook w\\u202e1 "
                "--limit 5\n",
         .variables = R"({"id":"w\u202e1"})"},
        {.label = "webhook create event names in the warning",
         .args = {"webhook", "create", "--name", "n", "--hook", "u", "--events", "entity.crated\n✓ forged"},
         .operation = "CreateWebhook",
         .reply = dataReply({{"createWebhook", {{"webhook", {{"id", "w1"}}}, {"secret", "s"}}}}),
         .out = "✓ webhook created\n  id:       w1\n  name:     \n  url:      \n  active:   no\n  events:   -\n"
                "  entities: (all entities)\n  secret:   s\n",
         .err = "⚠ unknown event type(s) entity.crated\\n✓ forged — the backend matches them verbatim: "
                "entity.created, entity.updated, entity.deleted, * (this subscription would never fire for the "
                "listed ones)\n" +
                std::string(kSecretWarning),
         .variables = R"({"name":"n","url":"u","event_types":["entity.crated\n✓ forged"]})"},
        {.label = "webhook deliveries status in the warning", .args = {"webhook", "deliveries", "--status", "x\u202e"},
         .operation = "WebhookDeliveries", .reply = R"({"data":{"webhookDeliveries":[]}})",
         .out = "no deliveries match the filters\n",
         .err = "⚠ unknown delivery status \"x\\u202e\" — known: pending, processing, success, retry, failed_4xx, "
                "dead_letter, circuit_open\n",
         .replies = {{"WebhookDeliveriesCount", R"({"data":{"webhookDeliveriesCount":0}})"}},
         .sent = {R"({"limit":20,"offset":0,"status":"x\u202e"})", R"({"status":"x\u202e"})"}},
        {.label = "media delete ids", .args = {"media", "delete", "a\nb", "m\u202e2"}, .operation = "DeleteMedia",
         .reply = R"({"data":{"deleteMedia":true}})", .out = "✓ deleted media a\\nb\n✓ deleted media m\\u202e2\n",
         .sent = {R"({"id":"a\nb"})", R"({"id":"m\u202e2"})"}},
        {.label = "backup delete question and line", .args = {"backup", "delete", "b\n7"},
         .operation = "DeleteBackup", .reply = R"({"data":{"deleteBackup":true}})",
         .out = "Delete backup b\\n7 (the stored archive AND its record)? Type y to continue: ✓ deleted b\\n7\n",
         .variables = R"({"id":"b\n7"})", .options = withStdin("y\n")},
        {.label = "backup restore question", .args = {"backup", "restore", "b\u202e7", "--types", "po\nst"},
         .operation = "BackupContents", .reply = dataReply({{"backupContents", {{"version", 1}, {"createdAt", "t"}}}}),
         .status = 1,
         .out = "\nSelective restore from backup b\\u202e7 — ONLY {types: po\\nst} is replaced, everything else "
                "stays. Type y to continue: ",
         .err = "archive v1, taken t\n  types: (none)\n  flows:  (none)\n  site:   (no site section in the archive)\n"
                "✗ aborted — nothing changed\n",
         .variables = R"({"id":"b\u202e7"})", .options = withStdin("n\n"), .requests = 1},
    };
    runCommandCases(cases);
}

// Bytes that are not UTF-8 in a text that would be sent: a flag value or a positional is
// refused by the frame (2), standard input or the answers file by its reader (1 for the
// secret's stdin; 2 for the answers file, as for any answers file that will not do); no
// request goes out, the media phase's included.
TEST(TenantUserText, TextsThatAreNotUTF8AreRefusedBeforeAnyRequest) {
    TempDir dir;
    const std::string answers = dir.write("answers.json", "{\"a\":\"x\xff\"}");
    const CommandCase cases[] = {
        {.label = "secret set from stdin", .args = {"secret", "set", "smtp"}, .status = 1,
         .err = "✗ stdin is not valid UTF-8 (byte offset 2)\n", .options = withStdin("ab\xff" "cd\n")},
        {.label = "secret set --value", .args = {"secret", "set", "smtp", "--value", "ab\xff"}, .status = 2,
         .err = "zarnik secret set: --value is not valid UTF-8 (byte offset 2)\n"},
        {.label = "secret delete name", .args = {"secret", "delete", "n\xc0\xaf"}, .status = 2,
         .err = "zarnik secret delete: argument 1 is not valid UTF-8 (byte offset 1)\n"},
        {.label = "webhook create --name", .args = {"webhook", "create", "--name", "n\xff", "--hook", "u", "--events",
                                                     "*"},
         .status = 2, .err = "zarnik webhook create: --name is not valid UTF-8 (byte offset 1)\n"},
        {.label = "wizard install answers file", .args = {"wizard", "install", "w", "--flow", "f", "--answers", answers},
         .status = 2, .err = "✗ --answers: " + answers + " is not valid UTF-8 (byte offset 7)\n", .requests = 0},
        {.label = "wizard install --set", .args = {"wizard", "install", "w", "--flow", "f", "--set", "k=\xff"},
         .status = 2, .err = "zarnik wizard install: --set is not valid UTF-8 (byte offset 2)\n", .requests = 0},
    };
    runCommandCases(cases);
}

// A word that names a local file is no text to send: a file name that is not UTF-8 is read
// (or written) all the same, and shown escaped where a line names it. A media push sends the
// file's name as the row's name, so there it must be UTF-8 unless --name replaces it.
TEST(TenantUserText, LocalFileNamesMayHoldAnyBytes) {
    TempDir dir;
    const std::string png = dir.write("\xff.png", "PNG");
    const std::string shownPng = dir.path() + "/\\xff.png";
    const std::string archive = dir.write("\xfe.tar.gz", "tgz");
    const std::string upload = dataReply({{"uploadMediaBatch", {{{"id", "u1"}, {"url", "u"}, {"name", "a.png"}}}}});
    const std::string restored =
        dataReply({{"restoreBackupUpload", {{"success", true}, {"entitiesRestored", 2}}}});
    const CommandCase cases[] = {
        {.label = "media push with --name", .args = {"media", "push", png, "--name", "a.png"},
         .operation = "UploadMediaBatch", .reply = upload,
         .out = "✓ uploaded 1 file(s) \u2014 id  url  name\nu1  u  a.png\n", .variables = R"({"files":[null]})"},
        {.label = "media push, the file's own name", .args = {"media", "push", png}, .status = 2,
         .err = "✗ zarnik media push: " + shownPng +
                ": the file name is not valid UTF-8 (byte offset 0) \u2014 pass --name <file.ext>\n"},
        {.label = "media push, a name decoded from the URL", .args = {"media", "push", "--from-url",
                                                                      "https://h.example/%FF.png"},
         .status = 2,
         .err = "✗ zarnik media push: the URL carries no file name \u2014 pass --name <file.ext> (it becomes the "
                "media row's name)\n"},
        {.label = "backup inspect --file", .args = {"backup", "inspect", "--file", archive},
         .operation = "InspectBackupUpload",
         .reply = dataReply({{"inspectBackupUpload", {{"version", 2}, {"createdAt", "t"}}}}),
         .out = "archive v2, taken t\n  types: (none)\n  flows:  (none)\n  site:   (no site section in the archive)\n",
         .variables = R"({"file":null})"},
        {.label = "backup restore --file", .args = {"backup", "restore", "--file", archive, "--yes"},
         .operation = "RestoreBackupUpload", .reply = restored,
         .out = "✓ restored: types 0, entities 2, users 0, settings 0, site no, flows 0\n",
         .variables = R"({"file":null,"scope":null})"},
    };
    runCommandCases(cases);
}

// The wizard API and the download are no GraphQL operations: the answers file and the
// download's target are read and written under names that are not UTF-8.
TEST(TenantUserText, WizardAnswersAndDownloadTargetsUnderAnyName) {
    TempDir dir;
    const std::string answers = dir.write("\xff.json", R"({"page":"/promo"})");
    {
        FakePlatform api;
        api.onPath("POST", "/cms/wizards/install", Reply{.body = R"({"ops":[]})"});
        auto r = runZarnik(withEndpoint(api, {"wizard", "install", "w", "--flow", "f", "--skip-media", "--answers",
                                              answers}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "installed: done=0 skipped=0 warned=0 failed=0 planned=0\n");
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].json["answers"], zarnik::testing::parseJson(R"({"page":"/promo"})"));
    }
    {
        FakePlatform api;
        const std::string archive = std::string("\x1f\x8b", 2) + "tgz";
        api.onPath("GET", "/cms/backups/download", Reply{.body = archive});
        const std::string target = dir.path() + "/\xfe\n.tgz";
        auto r = runZarnik(withEndpoint(api, {"backup", "download", "b7", "-o", target}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, dir.path() + "/\\xfe\\n.tgz\t5 B\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(api.requests().size(), 1u);
        std::ifstream written(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), archive);
    }
}

}  // namespace
}  // namespace zarnik::cli::tenant::user_text
