/*
 * Runs the backup command group end to end through the harness, with a fake platform that answers
 * by operation name or by path and records each request. The tests pin dispatch and help, the
 * exact GraphQL document of each subcommand, the text and JSON output of list, create, inspect and
 * restore, the confirmation flow of restore and delete, and the REST download, which writes
 * through a temporary ".part" file. Most cases are tables run in loops that build a fresh fake
 * platform per case, so recorded requests never carry over. A raw-socket server and a forked child
 * cover what the fake cannot: a body cut short and a signal mid-transfer.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cases.h"

namespace zarnik::cli::tenant {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::documentOf;
using zarnik::testing::FakePlatform;
using zarnik::testing::operations;
using zarnik::testing::parsed;
using zarnik::testing::Reply;
using zarnik::testing::runCommandCases;
using zarnik::testing::runZarnik;
using zarnik::testing::filesIn;
using zarnik::testing::readBytes;
using zarnik::testing::TempDir;
using zarnik::testing::withEndpoint;
using zarnik::testing::withStdin;

// ---- dispatch ----

TEST(BackupGroup, HelpAndUnknownWords) {
    // With no subcommand the group prints only its one-line usage to standard error and exits 2,
    // the status these tests expect for every usage or parse error.
    auto none = runZarnik({"backup"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "usage: zarnik backup <list|create|inspect|restore|download|delete> …\n");
    // Each help word is followed by an extra argument, so words after it are not checked; help
    // goes to standard output with status 0 and nothing on standard error.
    for (const char* word : {"help", "-h", "--help"}) {
        auto h = runZarnik({"backup", word, "ignored"});
        EXPECT_EQ(h.status, 0);
        EXPECT_EQ(h.err, "");
        // Only the three-line synopsis of restore is looked for, so other help lines can change
        // without failing this test.
        EXPECT_NE(h.out.find("  zarnik backup restore <id> | --file <archive.tar.gz>\n"
                             "      [--types a,b] [--flows x,y] [--templates p] [--statics p]\n"
                             "      [--queries n] [--routes p] [--yes] [--json] --url … --key …\n"),
                  std::string::npos);
        // The help text always ends with a newline, so it can be appended to an error line as the
        // unknown-word case does.
        EXPECT_EQ(h.out.back(), '\n');
    }
    // Kept to build the expected error for an unknown word, which carries the whole help after a
    // blank line.
    auto help = runZarnik({"backup", "help"});
    auto unknown = runZarnik({"backup", "show"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    // An unknown word gets its own error line, a blank line and then the full help, all on
    // standard error, with standard output empty.
    EXPECT_EQ(unknown.err, "zarnik backup: unknown subcommand \"show\"\n\n" + help.out);
}

// ---- list and create ----

const char kRowA[] =
    R"({"id":"b2","status":"completed","trigger":"manual","sizeBytes":5000000000,"entityTypeCount":3,)"
    R"("entityCount":120,"userCount":4,"createdAt":"2026-12-01T10:00:00Z","completedAt":"2026-12-01T10:01:00Z"})";
// A failed row leaves out the counts and completedAt: the table and the JSON both show the counts
// as 0, and the JSON leaves completedAt out.
const char kRowFailed[] =
    R"({"id":"b1","status":"failed","trigger":"schedule","sizeBytes":0,"error":"disk full","createdAt":"c"})";

// The documents as the platform expects them, written out here so that a changed one in the
// command fails.
TEST(BackupDocuments, EachCommandSendsItsDocument) {
    // The "--file" variants get a real path; its three bytes are never looked at, since only the
    // sent document is compared.
    TempDir dir;
    // The archive path is used by both the inspect and restore "--file" cases below.
    const std::string archive = dir.write("a.tar.gz", "tgz");
    // The selection shared by BackupContents and InspectBackupUpload, indented four spaces because
    // it is spliced inside the field's braces; a field added to one document but not the other
    // fails one of the two cases.
    const std::string contents =
        "    version createdAt hasLocales\n"
        "    types { slug name count }\n"
        "    flows\n"
        "    site { included truncated draftsPartial templates { path draftOnly } statics { path draftOnly } "
        "queries { path draftOnly } routes { path draftOnly } }\n";
    // The result fields shared by RestoreBackup and RestoreBackupUpload, spliced the same way, so
    // both restore paths must ask for the same fields.
    const std::string restored =
        "    success entityTypesRestored entitiesRestored usersRestored settingsRestored siteRestored flowsRestored "
        "warnings error backupId\n";
    // Each case pairs the arguments with the operation name that must be sent and the document
    // text compared byte for byte.
    const struct {
        std::vector<std::string> args;
        std::string operation;
        std::string document;
    } cases[] = {
        {{"backup", "list"},
         "Backups",
         "query Backups($limit: Int, $offset: Int) {\n"
         "  backups(limit: $limit, offset: $offset) {\n"
         "    items { id status trigger sizeBytes entityTypeCount entityCount userCount error createdAt completedAt }\n"
         "    total\n"
         "  }\n"
         "}"},
        {{"backup", "create"},
         "CreateBackup",
         "mutation CreateBackup {\n"
         "  createBackup { id status trigger sizeBytes entityTypeCount entityCount userCount error createdAt "
         "completedAt }\n"
         "}"},
        {{"backup", "inspect", "b7"},
         "BackupContents",
         "query BackupContents($id: ID!) {\n  backupContents(id: $id) {\n" + contents + "  }\n}"},
        {{"backup", "inspect", "--file", archive},
         "InspectBackupUpload",
         "mutation InspectBackupUpload($file: Upload!) {\n  inspectBackupUpload(file: $file) {\n" + contents +
             "  }\n}"},
        {{"backup", "restore", "b7", "--yes"},
         "RestoreBackup",
         "mutation RestoreBackup($id: ID!, $scope: BackupRestoreScopeInput) {\n"
         "  restoreBackup(id: $id, confirm: true, scope: $scope) {\n" +
             restored + "  }\n}"},
        {{"backup", "restore", "--file", archive, "--yes"},
         "RestoreBackupUpload",
         "mutation RestoreBackupUpload($file: Upload!, $scope: BackupRestoreScopeInput) {\n"
         "  restoreBackupUpload(file: $file, scope: $scope) {\n" +
             restored + "  }\n}"},
        {{"backup", "delete", "b7", "--yes"}, "DeleteBackup", "mutation DeleteBackup($id: ID!) {\n  deleteBackup(id: $id)\n}"},
    };
    // Delete and restore carry "--yes", so no question is asked and no standard input is needed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        FakePlatform api;
        // An empty data object is enough: the command's own output and status are not checked,
        // only the request it sends.
        api.on(c.operation, R"({"data":{}})");
        runZarnik(withEndpoint(api, c.args));
        auto reqs = api.requests();
        // Exactly one request: the restore cases skip the BackupContents preview because of
        // "--yes", so the restore document is the only one sent.
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].operationName, c.operation);
        EXPECT_EQ(documentOf(reqs[0]), c.document);
    }
}

// Each command of these tables sends exactly one request, or none when it stops before.
std::vector<CommandCase> oneRequestEach(std::vector<CommandCase> cases) {
    // The expected request count comes from the variables text: an empty one marks a case that
    // stops before sending, such as a usage error, so it expects 0, while every other case,
    // including "null" variables, expects 1.
    for (CommandCase& c : cases) c.requests = c.variables.empty() ? 0 : 1;
    return cases;
}

// Each case reads as label, arguments, operation, reply, exit status, standard output, standard
// error and the variables JSON that must be sent.
TEST(BackupList, Replies) {
    // Without flags the list asks for limit 20 at offset 0; each row prints id, status, trigger,
    // size in bytes, type and item counts and creation time, with an indented error line when the
    // row has one, and a final total. An empty page prints "no backups" even when the total is 7,
    // and a string where an integer is due is a decode failure with the field's path and status 1.
    runCommandCases(oneRequestEach({
        {"rows", {"backup", "list"}, "Backups",
         std::string(R"({"data":{"backups":{"items":[)") + kRowA + "," + kRowFailed + R"(],"total":7}}})", 0,
         "b2\tcompleted\tmanual\t5000000000 B\ttypes 3\titems 120\t2026-12-01T10:00:00Z\n"
         "b1\tfailed\tschedule\t0 B\ttypes 0\titems 0\tc\n  error: disk full\ntotal 7\n",
         "", R"({"limit":20,"offset":0})"},
        {"past the end", {"backup", "list", "--offset", "40", "--limit", "5"}, "Backups",
         R"({"data":{"backups":{"items":[],"total":7}}})", 0, "no backups\n", "", R"({"limit":5,"offset":40})"},
        // No range check: the flags' own limits are the only ones, and each value travels unchanged.
        {"largest integers", {"backup", "list", "--limit", "9223372036854775807", "--offset", "9223372036854775807"},
         "Backups", R"({"data":{"backups":{"items":[],"total":7}}})", 0, "no backups\n", "",
         R"({"limit":9223372036854775807,"offset":9223372036854775807})"},
        {"zero and negative", {"backup", "list", "--limit", "0", "--offset", "-1"}, "Backups",
         R"({"data":{"backups":{"items":[],"total":7}}})", 0, "no backups\n", "", R"({"limit":0,"offset":-1})"},
        {"json", {"backup", "list", "--json"}, "Backups",
         std::string(R"({"data":{"backups":{"items":[)") + kRowFailed + R"(],"total":1}}})", 0,
         "{\n  \"backups\": [\n    {\n      \"id\": \"b1\",\n      \"status\": \"failed\",\n"
         "      \"trigger\": \"schedule\",\n      \"sizeBytes\": 0,\n      \"entityTypeCount\": 0,\n"
         "      \"entityCount\": 0,\n      \"userCount\": 0,\n      \"error\": \"disk full\",\n"
         "      \"createdAt\": \"c\"\n    }\n  ],\n  \"total\": 1\n}\n",
         "", R"({"limit":20,"offset":0})"},
        {"json, none", {"backup", "list", "--json"}, "Backups", R"({"data":{"backups":{"items":null,"total":0}}})", 0,
         "{\n  \"backups\": [],\n  \"total\": 0\n}\n", "", R"({"limit":20,"offset":0})"},
        {"decode", {"backup", "list"}, "Backups", R"({"data":{"backups":{"items":[{"sizeBytes":"big"}]}}})", 1, "",
         "✗ decode: backups.items[0].sizeBytes: cannot decode string as integer\n", R"({"limit":20,"offset":0})"},
        {"feature unavailable", {"backup", "list"}, "Backups",
         R"({"errors":[{"message":"no backups on this plan","extensions":{"code":"BACKUPS_FEATURE_UNAVAILABLE"}}]})",
         1, "", "✗ GraphQL error: no backups on this plan — code: BACKUPS_FEATURE_UNAVAILABLE\n",
         R"({"limit":20,"offset":0})"},
    }));
}

// One past the largest 64-bit integer cannot be parsed by either flag, so the command stops before
// any request.
TEST(BackupList, IntegerPastTheFlagRangeIsAParseError) {
    for (const char* flag : {"--limit", "--offset"}) {
        SCOPED_TRACE(flag);
        FakePlatform api;
        auto r = runZarnik(withEndpoint(api, {"backup", "list", flag, "9223372036854775808"}));
        EXPECT_EQ(r.status, 2);
        // Adding 2 skips the two dashes, so the expected text names the flag with one dash, as in
        // "-limit"; only the start of the error is pinned, so anything printed after it is free.
        EXPECT_TRUE(r.err.starts_with(std::string("invalid value \"9223372036854775808\" for flag -") + (flag + 2) +
                                      ": parse error\n"))
            << r.err;
        // A parse error stops the command before it reaches the platform.
        EXPECT_TRUE(api.requests().empty());
    }
}

// CreateBackup takes no variables, so each case expects "null". A finished run prints its row with
// status 0; a failed one prints the row and its error with status 1 in text mode, but 0 with
// "--json", where the document alone is the answer. An id made only of blanks counts as empty, and
// any error the server gave is added to that message.
TEST(BackupCreate, Replies) {
    runCommandCases(oneRequestEach({
        {"done", {"backup", "create"}, "CreateBackup", std::string(R"({"data":{"createBackup":)") + kRowA + "}}", 0,
         "b2\tcompleted\t5000000000 B\ttypes 3\titems 120\n", "", "null"},
        {"failed run", {"backup", "create"}, "CreateBackup", std::string(R"({"data":{"createBackup":)") + kRowFailed + "}}", 1,
         "b1\tfailed\t0 B\ttypes 0\titems 0\n  error: disk full\n", "", "null"},
        {"failed run with json succeeds", {"backup", "create", "--json"}, "CreateBackup",
         std::string(R"({"data":{"createBackup":)") + kRowFailed + "}}", 0,
         "{\n  \"id\": \"b1\",\n  \"status\": \"failed\",\n  \"trigger\": \"schedule\",\n  \"sizeBytes\": 0,\n"
         "  \"entityTypeCount\": 0,\n  \"entityCount\": 0,\n  \"userCount\": 0,\n  \"error\": \"disk full\",\n"
         "  \"createdAt\": \"c\"\n}\n",
         "", "null"},
        {"no data", {"backup", "create"}, "CreateBackup", R"({"data":null})", 1, "", "✗ decode: the reply carried no data\n",
         "null"},
        // The id is what every other backup command takes: a record without one is no backup.
        {"an empty id", {"backup", "create", "--json"}, "CreateBackup",
         R"({"data":{"createBackup":{"id":" ","status":"completed","sizeBytes":10}}})", 1, "",
         "✗ the backup was not created (server answered an empty id)\n", "null"},
        {"no id, an error", {"backup", "create"}, "CreateBackup",
         R"({"data":{"createBackup":{"status":"failed","error":"disk full"}}})", 1, "",
         "✗ the backup was not created (server answered an empty id): disk full\n", "null"},
    }));
}

// ---- inspect ----

TEST(BackupInspect, Summaries) {
    // Each case gives the backupContents object the fake returns and the whole summary the command
    // must print.
    struct SummaryCase {
        const char* label;
        std::string contents;
        std::string summary;
    };
    // In the full archive the draft-only counts come from the draftOnly flags: a.liquid and q are
    // marked, so templates give 1 and queries 1, while statics and routes give 0. A site marked
    // not included prints as absent even when it lists routes, and the locales line appears only
    // when hasLocales is true.
    const std::vector<SummaryCase> cases = {
        {"empty archive", R"({"version":2,"createdAt":"t"})",
         "archive v2, taken t\n  types: (none)\n  flows:  (none)\n  site:   (no site section in the archive)\n"},
        {"full archive",
         R"({"version":3,"createdAt":"t","hasLocales":true,"types":[{"slug":"post","count":10},{"slug":"page","count":0}],)"
         R"("flows":["contact","signup"],"site":{"included":true,"truncated":true,"draftsPartial":true,)"
         R"("templates":[{"path":"a.liquid","draftOnly":true},{"path":"b.liquid"}],"statics":[],)"
         R"("queries":[{"path":"q","draftOnly":true}],"routes":[{"path":"/"}]}})",
         "archive v3, taken t\n  types:  post (10), page (0)\n  flows:  contact, signup\n"
         "  site:   templates 2, statics 0, queries 1, routes 1 (draft-only: t1 s0 q1 r0) [TRUNCATED — capture was "
         "cut short] [drafts partial]\n"
         "          (--json prints the full per-file list)\n"
         "  locales present (always restored)\n"},
        {"site included but empty", R"({"version":1,"createdAt":"t","site":{"included":true}})",
         "archive v1, taken t\n  types: (none)\n  flows:  (none)\n  site:   templates 0, statics 0, queries 0, routes 0\n"},
        {"site not included", R"({"version":1,"createdAt":"t","site":{"included":false,"routes":[{"path":"/"}]}})",
         "archive v1, taken t\n  types: (none)\n  flows:  (none)\n  site:   (no site section in the archive)\n"},
    };
    // A fresh platform per case keeps each case's request list to its own run.
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        api.on("BackupContents", R"({"data":{"backupContents":)" + c.contents + "}}");
        auto r = runZarnik(withEndpoint(api, {"backup", "inspect", "b7"}));
        // The error text is printed on failure so a broken decode shows why.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.summary);
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        // The id travels as the only variable, unchanged.
        EXPECT_EQ(reqs[0].variables, parsed(R"({"id":"b7"})"));
    }
}

// Same table layout as the list cases.
TEST(BackupInspect, JsonAndFailures) {
    // With "--json" missing or null types and flows print as empty lists and hasLocales as false;
    // inside a site the lists not sent stay null while a sent route gains draftOnly false. The "no
    // id" case has empty variables, so it expects no request at all.
    runCommandCases(oneRequestEach({
        {"json forces the lists", {"backup", "inspect", "b7", "--json"}, "BackupContents",
         R"({"data":{"backupContents":{"version":2,"createdAt":"t","types":null}}})", 0,
         "{\n  \"version\": 2,\n  \"createdAt\": \"t\",\n  \"types\": [],\n  \"flows\": [],\n  \"hasLocales\": false\n}\n",
         "", R"({"id":"b7"})"},
        {"json with a site", {"backup", "inspect", "b7", "--json"}, "BackupContents",
         R"({"data":{"backupContents":{"version":2,"createdAt":"t","site":{"included":true,"routes":[{"path":"/"}]}}}})",
         0,
         "{\n  \"version\": 2,\n  \"createdAt\": \"t\",\n  \"types\": [],\n  \"flows\": [],\n  \"site\": {\n"
         "    \"included\": true,\n    \"templates\": null,\n    \"statics\": null,\n    \"queries\": null,\n"
         "    \"routes\": [\n      {\n        \"path\": \"/\",\n        \"draftOnly\": false\n      }\n    ],\n"
         "    \"truncated\": false,\n    \"draftsPartial\": false\n  },\n  \"hasLocales\": false\n}\n",
         "", R"({"id":"b7"})"},
        {"decode", {"backup", "inspect", "b7"}, "BackupContents", R"({"data":{"backupContents":{"flows":"x"}}})", 1, "",
         "✗ decode contents: backupContents.flows: cannot decode string as array\n", R"({"id":"b7"})"},
        {"no data", {"backup", "inspect", "b7"}, "BackupContents", R"({"data":null})", 1, "",
         "✗ decode contents: the reply carried no data\n", R"({"id":"b7"})"},
        {"no id", {"backup", "inspect"}, "", "", 2, "",
         "usage: zarnik backup inspect <id> | --file <archive.tar.gz> --url … --key …\n", ""},
    }));
}

// ---- restore ----

const char kContents[] = R"({"data":{"backupContents":{"version":2,"createdAt":"t"}}})";
// The summary the preview prints for kContents, an archive with no types, flows or site.
const char kSummary[] =
    "archive v2, taken t\n  types: (none)\n  flows:  (none)\n  site:   (no site section in the archive)\n";
// A successful restore with two warnings; the warnings are printed to standard error, each after a
// warning sign.
const char kRestored[] =
    R"({"data":{"restoreBackup":{"success":true,"entityTypesRestored":2,"entitiesRestored":40,"usersRestored":1,)"
    R"("settingsRestored":3,"siteRestored":true,"flowsRestored":5,"warnings":["w one","w two"]}}})";
// The line kRestored yields: the counts in order, and siteRestored true shown as "yes".
const char kRestoredLine[] = "✓ restored: types 2, entities 40, users 1, settings 3, site yes, flows 5\n";
// The leading newline puts the question on its own line after the summary.
const char kFullQuestion[] =
    "\nFULL restore of backup b7 — EVERYTHING the archive does not carry is wiped. Type y to continue: ";

// Each case adds scope flags to a restore of b7 and checks the scope variable sent and the
// question asked.
TEST(BackupRestore, ScopeFlagsAndQuestion) {
    struct ScopeCase {
        std::vector<std::string> flags;
        std::string scope;        // JSON of the scope variable
        std::string description;  // "" for the full restore
    };
    // Flag values are split on commas, trimmed, and empty pieces dropped ("/b,,/c" gives /b and
    // /c); a repeated flag adds to the list. An empty value sends an empty list, described as
    // "=NONE". The description follows a fixed order, types to routes, whatever the order on the
    // command line: "--routes=" comes first but is described last.
    const std::vector<ScopeCase> cases = {
        {{}, "null", ""},
        {{"--types", ""}, R"({"types":[]})", "types=NONE"},
        {{"--types", "post, page"}, R"({"types":["post","page"]})", "types: post, page"},
        {{"--routes", "/a", "--routes", "/b,,/c"}, R"({"routes":["/a","/b","/c"]})", "routes: /a, /b, /c"},
        {{"--routes=", "--types", "post", "--flows", " contact ", "--templates", "a.liquid", "--statics", "s.css",
          "--queries", "q1,q2"},
         R"({"types":["post"],"flows":["contact"],"templates":["a.liquid"],"statics":["s.css"],"queries":["q1","q2"],"routes":[]})",
         "types: post; flows: contact; templates: a.liquid; statics: s.css; queries: q1, q2; routes=NONE"},
    };
    // Every case confirms, so each run sends the preview and then the restore.
    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        FakePlatform api;
        api.on("BackupContents", kContents);
        api.on("RestoreBackup", kRestored);
        std::vector<std::string> args = {"backup", "restore", "b7"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // " Yes " is accepted, so spaces around the answer, a capital and the whole word all pass.
        auto r = runZarnik(withEndpoint(api, args), withStdin(" Yes \n"));
        EXPECT_EQ(r.status, 0) << r.err;
        // No description means no scope flags, which is the full restore and its sharper question;
        // any flag turns it into the selective wording.
        std::string question =
            c.description.empty()
                ? std::string(kFullQuestion)
                : "\nSelective restore from backup b7 — ONLY {" + c.description +
                      "} is replaced, everything else stays. Type y to continue: ";
        // The question and the result line go to standard output, while the preview summary and
        // the warnings go to standard error.
        EXPECT_EQ(r.out, question + kRestoredLine);
        EXPECT_EQ(r.err, std::string(kSummary) + "⚠ w one\n⚠ w two\n");
        auto reqs = api.requests();
        // The preview comes first, so a refused question leaves the restore unsent.
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[0].operationName, "BackupContents");
        EXPECT_EQ(reqs[1].operationName, "RestoreBackup");
        // Without scope flags the variable is JSON null, not an empty object.
        EXPECT_EQ(reqs[1].variables, parsed(R"({"id":"b7","scope":)" + c.scope + "}"));
    }
}

// Each case sets the flags, the typed answer and both replies, and checks status, both streams and
// the operations sent in order.
TEST(BackupRestore, ConfirmationAndResults) {
    struct RestoreCase {
        const char* label;
        std::vector<std::string> flags;
        std::string stdinText;
        std::string preview;  // BackupContents reply
        std::string reply;    // RestoreBackup reply
        int status;
        std::string out;
        std::string err;
        std::vector<std::string> operations;
    };
    // A restore the server reports as failed: status 1 in text mode, 0 with "--json", where the
    // document is printed as it came, counts filled with 0.
    const std::string failed = R"({"data":{"restoreBackup":{"success":false,"error":"archive corrupt","warnings":["x"]}}})";
    // "n" refuses and empty input aborts with a hint to pass "--yes", both after the preview and
    // before any restore. "--yes" skips both the preview and the question. A backupId in the reply
    // adds a line naming the registered archive. A failed preview stops the command with its error
    // prefixed, and a server error for an unknown scope type is passed through with its code.
    const std::vector<RestoreCase> cases = {
        {"refused", {}, "n\n", kContents, kRestored, 1, kFullQuestion,
         std::string(kSummary) + "✗ aborted — nothing changed\n", {"BackupContents"}},
        {"end of input", {}, "", kContents, kRestored, 1, kFullQuestion,
         std::string(kSummary) + "\n✗ aborted: no confirmation (non-interactive stdin — pass --yes to skip)\n",
         {"BackupContents"}},
        {"--yes skips preview and question", {"--yes"}, "", kContents, kRestored, 0, kRestoredLine,
         "⚠ w one\n⚠ w two\n", {"RestoreBackup"}},
        {"registered archive", {"--yes"}, "", kContents,
         R"({"data":{"restoreBackup":{"success":true,"backupId":"b9"}}})", 0,
         "✓ restored: types 0, entities 0, users 0, settings 0, site no, flows 0\n  archive registered as backup b9\n",
         "", {"RestoreBackup"}},
        {"failed restore", {"--yes"}, "", kContents, failed, 1, "", "✗ restore failed: archive corrupt\n",
         {"RestoreBackup"}},
        {"failed restore with json succeeds", {"--yes", "--json"}, "", kContents, failed, 0,
         "{\n  \"success\": false,\n  \"entityTypesRestored\": 0,\n  \"entitiesRestored\": 0,\n  \"usersRestored\": 0,\n"
         "  \"settingsRestored\": 0,\n  \"siteRestored\": false,\n  \"flowsRestored\": 0,\n  \"warnings\": [\n"
         "    \"x\"\n  ],\n  \"error\": \"archive corrupt\"\n}\n",
         "", {"RestoreBackup"}},
        // With --json standard output carries the document alone: the question goes to
        // standard error, after the summary.
        {"confirmed with json", {"--json"}, "y\n", kContents, failed, 0,
         "{\n  \"success\": false,\n  \"entityTypesRestored\": 0,\n  \"entitiesRestored\": 0,\n  \"usersRestored\": 0,\n"
         "  \"settingsRestored\": 0,\n  \"siteRestored\": false,\n  \"flowsRestored\": 0,\n  \"warnings\": [\n"
         "    \"x\"\n  ],\n  \"error\": \"archive corrupt\"\n}\n",
         std::string(kSummary) + kFullQuestion, {"BackupContents", "RestoreBackup"}},
        {"refused with json", {"--json"}, "n\n", kContents, kRestored, 1, "",
         std::string(kSummary) + kFullQuestion + "✗ aborted — nothing changed\n", {"BackupContents"}},
        {"preview fails", {}, "y\n", R"({"errors":[{"message":"no such backup"}]})", kRestored, 1, "",
         "✗ inspect before restore: GraphQL error: no such backup\n", {"BackupContents"}},
        {"scope refused by the server", {"--yes", "--types", "nope"}, "", kContents,
         R"({"errors":[{"message":"unknown type nope","extensions":{"code":"INVALID_RESTORE_SCOPE"}}]})", 1, "",
         "✗ GraphQL error: unknown type nope — code: INVALID_RESTORE_SCOPE\n", {"RestoreBackup"}},
        {"undecodable result", {"--yes"}, "", kContents, R"({"data":{"restoreBackup":{"success":"yes"}}})", 1, "",
         "✗ decode result: restoreBackup.success: cannot decode string as boolean\n", {"RestoreBackup"}},
    };
    // The same restore of b7 each time, so only the case's flags, answer and replies differ.
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        api.on("BackupContents", c.preview);
        api.on("RestoreBackup", c.reply);
        std::vector<std::string> args = {"backup", "restore", "b7"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = runZarnik(withEndpoint(api, args), withStdin(c.stdinText));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // The list of operation names shows both which requests were sent and their order.
        EXPECT_EQ(operations(api), c.operations);
    }
}

// "--yes" and a key but no id or file is a usage error with status 2.
TEST(BackupRestore, Usage) {
    auto r = runZarnik({"backup", "restore", "--yes", "--key", "k"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "usage: zarnik backup restore <id> | --file <archive.tar.gz> [--types a,b …] [--yes] --url … --key …\n");
    // An id and a URL but no key fails on the key alone, naming the environment variable that can
    // stand in for the flag.
    auto key = runZarnik({"backup", "restore", "b7", "--url", "http://127.0.0.1:1/cms/graphql"});
    EXPECT_EQ(key.status, 2);
    EXPECT_EQ(key.err, "zarnik backup restore: --key is required (or export VELMORA_APIKEY)\n");
}

// ---- delete ----

TEST(BackupDelete, Confirmation) {
    // The delete question has no leading newline, since no summary is printed before it.
    const std::string question = "Delete backup b7 (the stored archive AND its record)? Type y to continue: ";
    // sent tells whether DeleteBackup must reach the platform; a refused or unanswered question
    // sends nothing.
    struct DeleteCase {
        const char* label;
        std::vector<std::string> flags;
        std::string stdinText;
        int status;
        std::string out;
        std::string err;
        bool sent;
    };
    // "y" deletes, "no" refuses, empty input aborts with the "--yes" hint on a new line, and
    // "--yes" deletes without asking.
    const std::vector<DeleteCase> cases = {
        {"confirmed", {}, "y\n", 0, question + "✓ deleted b7\n", "", true},
        {"refused", {}, "no\n", 1, question, "✗ aborted — nothing changed\n", false},
        {"end of input", {}, "", 1, question,
         "\n✗ aborted: no confirmation (non-interactive stdin — pass --yes to skip)\n", false},
        {"--yes", {"--yes"}, "", 0, "✓ deleted b7\n", "", true},
    };
    // Each case deletes b7 on a fresh platform that answers true.
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        api.on("DeleteBackup", R"({"data":{"deleteBackup":true}})");
        std::vector<std::string> args = {"backup", "delete", "b7"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = runZarnik(withEndpoint(api, args), withStdin(c.stdinText));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        // An aborted delete sends nothing, so the request count tells whether the question held.
        ASSERT_EQ(reqs.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(reqs[0].variables, parsed(R"({"id":"b7"})"));
        }
    }
    // Without an id the delete stops with its usage line and status 2.
    auto usage = runZarnik({"backup", "delete", "--key", "k"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "usage: zarnik backup delete <id> [--yes] --url … --key …\n");
}

// ---- download ----

// Every archive begins with the gzip magic.
const std::string kMagic("\x1f\x8b", 2);
// Five bytes in all, the two magic bytes and "tgz", which is the size the JSON case below reports.
const std::string kTinyArchive = kMagic + "tgz";

// A server that answers one request with a 200 that promises more bytes than it sends,
// then closes the connection.
class CutOffServer {
public:
    // Binding port 0 lets the kernel choose a free loopback port, read back with getsockname so
    // url() can name it.
    explicit CutOffServer(std::string partialBody) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The thread serves exactly one connection; if accept fails because the destructor shut
        // the socket first, it returns without replying.
        thread_ = std::thread([this, body = std::move(partialBody)] {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buf[4096];
            // The request head is read in full before replying, so the client has finished
            // sending; a read that ends or fails stops the loop.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            // The length promised is a hundred times the body sent, so the connection closes well
            // short of it: "partial bytes" plus the magic is 15 bytes against a promised 1500.
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() * 100) +
                                "\r\nContent-Type: application/gzip\r\n\r\n" + body;
            (void)!::write(c, reply.data(), reply.size());
            ::close(c);
        });
    }
    // Shutting the listening socket wakes an accept still waiting when no client came, so join
    // returns.
    ~CutOffServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    // The path ends in "/cms/graphql" because the download address is derived from that endpoint;
    // any other ending is refused before a request.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/cms/graphql"; }

private:
    // The listening socket, owned here and closed by the destructor.
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The magic, two more bytes, 300 000 filler bytes and "end": 300 007 bytes in all, large, and with
// a tail that a cut copy would lack.
const std::string kArchive = kMagic + std::string("\x08\x00", 2) + std::string(300000, '\xab') + "end";

// A fixed mask makes the new file's mode predictable: 0644 once 022 is taken away.
TEST(BackupDownload, StreamsTheArchiveIntoTheFile) {
    ::umask(022);
    TempDir dir;
    FakePlatform api;
    api.onPath("GET", "/cms/backups/download", Reply{.body = kArchive, .headers = {{"Content-Type", "application/gzip"}}});
    const std::string target = dir.path() + "/out.tar.gz";
    // The id holds a slash and a space, which must be percent-encoded in the query.
    auto r = runZarnik(withEndpoint(api, {"backup", "download", "b/7 x", "-o", target}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Success prints the target and its size, separated by a tab.
    EXPECT_EQ(r.out, target + "\t" + std::to_string(kArchive.size()) + " B\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readBytes(target), kArchive);
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Only the target remains, so the temporary file was renamed or removed.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out.tar.gz"});
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    // The id travels percent-encoded as the query's only parameter.
    EXPECT_EQ(reqs[0].query, "id=b%2F7%20x");
    // The key travels in X-API-Key, and no Accept header is sent.
    EXPECT_EQ(reqs[0].header("X-API-Key"), "vmr_k");
    EXPECT_EQ(reqs[0].header("Accept"), std::nullopt);
}

// A backup holds the tenant's content and users: a target made private stays private when
// it is replaced, whatever the file-creation mask would give a new file.
TEST(BackupDownload, ReplacedTargetKeepsItsPermissions) {
    // The old mask is kept to be put back once the command has run.
    const mode_t old = ::umask(022);
    TempDir dir;
    FakePlatform api;
    api.onPath("GET", "/cms/backups/download", Reply{.body = kTinyArchive});
    const std::string target = dir.write("b.tgz", "old");
    // The existing target is private; a new file under mask 022 would get 0644.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    auto r = runZarnik(withEndpoint(api, {"backup", "download", "b1", "-o", target}));
    ::umask(old);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(target), kTinyArchive);
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Masking with 07777 also checks that no special bits appeared.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"b.tgz"});
}

// "-o -" is standard output: the archive goes there byte for byte, and the line or the
// document that reports it to standard error, so that nothing is appended to the archive.
TEST(BackupDownload, DashIsStandardOutput) {
    // The working folder is switched to the temporary one, so a file written there by mistake
    // would show in the final check.
    TempDir dir;
    FakePlatform api;
    api.onPath("GET", "/cms/backups/download", Reply{.body = kArchive});
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // In text mode the report line goes to standard error.
    auto r = runZarnik(withEndpoint(api, {"backup", "download", "b7", "-o", "-"}));
    // With "--json" the report document goes to standard error as well, so standard output holds
    // the archive alone.
    auto j = runZarnik(withEndpoint(api, {"backup", "download", "b7", "-o", "-", "--json"}));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kArchive);
    EXPECT_EQ(r.err, "-\t" + std::to_string(kArchive.size()) + " B\n");
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(j.out, kArchive);
    EXPECT_EQ(j.err, "{\n  \"bytes\": " + std::to_string(kArchive.size()) + ",\n  \"id\": \"b7\",\n  \"path\": \"-\"\n}\n");
    // Both runs leave the folder empty: "-" never names a file.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{});
}

TEST(BackupDownload, JsonAndDefaultName) {
    TempDir dir;
    FakePlatform api;
    api.onPath("GET", "/cms/backups/download", Reply{.body = kTinyArchive});
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // Without "-o" the name is "backup-" plus the id with slash and backslash turned into "_":
    // "a/b\c" gives "backup-a_b_c.tar.gz".
    auto r = runZarnik(withEndpoint(api, {"backup", "download", "a/b\\c", "--json"}));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(r.status, 0) << r.err;
    // The JSON escapes the id's backslash and names the default path relative to the working
    // folder.
    EXPECT_EQ(r.out, "{\n  \"bytes\": 5,\n  \"id\": \"a/b\\\\c\",\n  \"path\": \"backup-a_b_c.tar.gz\"\n}\n");
    EXPECT_EQ(readBytes(dir.path() + "/backup-a_b_c.tar.gz"), kTinyArchive);
}

// The magic may arrive split across pieces of the body.
TEST(BackupDownload, MagicSplitAcrossPieces) {
    TempDir dir;
    FakePlatform api;
    // The 20 ms delays make the two magic bytes arrive apart, so the check must gather them across
    // reads.
    api.onPath("GET", "/cms/backups/download",
               Reply{.headers = {{"Content-Type", "application/gzip"}},
                     .chunks = {{.data = "\x1f"}, {.data = "\x8b", .delay = std::chrono::milliseconds(20)},
                                {.data = "rest", .delay = std::chrono::milliseconds(20)}}});
    const std::string target = dir.path() + "/split.tar.gz";
    auto r = runZarnik(withEndpoint(api, {"backup", "download", "b7", "-o", target}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Two magic bytes and "rest" make the 6 bytes reported.
    EXPECT_EQ(r.out, target + "\t6 B\n");
    EXPECT_EQ(readBytes(target), kMagic + "rest");
}

// A 200 that is not an archive (a single-page app's page, a JSON answer, an empty body,
// bytes without the gzip magic, text that happens to begin with it) is refused: nothing is
// created, an existing target keeps its bytes, and no temporary file is left. A page shows
// its title, never its markup.
TEST(BackupDownload, RefusesWhatIsNotAnArchive) {
    // A page with a title: the failure shows the title, not the markup.
    const std::string page =
        "<!doctype html>\n<html><head><title>Velmora</title></head><body><div id=\"app\"></div></body></html>\n";
    // Over five million bytes, past the 4194304-byte cap, so the failure gives "at least" that
    // count and no excerpt.
    const std::string bigPage = "<html>" + std::string(5 * 1024 * 1024, 'x') + "</html>";
    struct Case {
        const char* label;
        Reply reply;
        std::string shown;  // the failure line after "(", with {from} for the URL
    };
    // The excerpt writes bytes that are not text as escapes such as "\x1f"; a text Content-Type is
    // refused even with the magic in front, the count says "1 byte" in the singular, and an empty
    // body ends the line with no excerpt.
    const std::vector<Case> cases = {
        {"a single-page app's page",
         Reply{.body = page, .headers = {{"Content-Type", "text/html; charset=utf-8"}}},
         "text/html, " + std::to_string(page.size()) + " bytes from {from}): Velmora"},
        {"text, even when it begins with the magic",
         Reply{.body = kMagic + "plain", .headers = {{"Content-Type", "Text/Plain"}}},
         "Text/Plain, 7 bytes from {from}): \\x1f\\x8bplain"},
        {"a JSON answer", Reply{.body = R"({"error":"BACKUP_NOT_READY","detail":"still running"})"},
         "application/json, 53 bytes from {from}): BACKUP_NOT_READY — still running"},
        {"bytes without the magic", Reply{.body = "PK-zip-bytes", .headers = {{"Content-Type", "application/gzip"}}},
         "application/gzip, 12 bytes from {from}): PK-zip-bytes"},
        {"one byte of the magic", Reply{.body = "\x1f", .headers = {{"Content-Type", "application/gzip"}}},
         "application/gzip, 1 byte from {from}): \\x1f"},
        // Both bytes are the magic, not the first one alone.
        {"the first byte of the magic and another",
         Reply{.body = "\x1fZ-compressed", .headers = {{"Content-Type", "application/gzip"}}},
         "application/gzip, 13 bytes from {from}): \\x1fZ-compressed"},
        {"the magic's bytes the other way round",
         Reply{.body = "\x8b\x1f", .headers = {{"Content-Type", "application/octet-stream"}}},
         "application/octet-stream, 2 bytes from {from}): \\x8b\\x1f"},
        {"an empty body", Reply{.body = "", .headers = {{"Content-Type", "application/gzip"}}},
         "application/gzip, 0 bytes from {from})"},
        {"a page past the cap", Reply{.body = bigPage, .headers = {{"Content-Type", "text/html"}}},
         "text/html, at least 4194304 bytes from {from})"},
    };
    // Each case runs twice: once to a new target with "--json", once over an existing file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        FakePlatform api;
        api.onPath("GET", "/cms/backups/download", c.reply);
        // The failure line names the Content-Type, the byte count and the URL the body came from.
        std::string want = "✗ the server did not send an archive (" + c.shown + "\n";
        // "{from}" is six characters, replaced by the full download URL on this platform.
        want.replace(want.find("{from}"), 6, api.base() + "/cms/backups/download");

        // "--json" does not change the failure: standard output stays empty and the line goes to
        // standard error.
        auto fresh = runZarnik(withEndpoint(api, {"backup", "download", "b1", "-o", dir.path() + "/b.tar.gz", "--json"}));
        EXPECT_EQ(fresh.status, 1);
        EXPECT_EQ(fresh.out, "");
        EXPECT_EQ(fresh.err, want);
        // Nothing is created, not even a temporary file.
        EXPECT_TRUE(filesIn(dir.path()).empty());

        // A refused body must leave an existing target byte for byte as it was.
        const std::string existing = dir.write("old.tar.gz", "previous archive");
        auto kept = runZarnik(withEndpoint(api, {"backup", "download", "b1", "-o", existing}));
        EXPECT_EQ(kept.status, 1);
        EXPECT_EQ(kept.err, want);
        EXPECT_EQ(readBytes(existing), "previous archive");
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"old.tar.gz"});
    }
}

// A login gateway answers the download with a redirect to its page: the page is named by
// the URL that sent it, and nothing is written.
TEST(BackupDownload, LoginGatewayPageIsRefused) {
    TempDir dir;
    FakePlatform api;
    // The redirect carries only a path, so it is resolved against the platform's own address.
    api.onPath("GET", "/cms/backups/download", Reply{.status = 302, .headers = {{"Location", "/login?next=%2Fcms"}}});
    api.onPath("GET", "/login", Reply{.body = "<form>Sign in</form>", .headers = {{"Content-Type", "text/html"}}});
    const std::string target = dir.path() + "/b.tar.gz";
    auto r = runZarnik(withEndpoint(api, {"backup", "download", "b1", "-o", target}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The page is named by the URL it came from, "/login", not the download address; "<form>Sign
    // in</form>" is 20 bytes.
    EXPECT_EQ(r.err, "✗ the server did not send an archive (text/html, 20 bytes from " + api.base() + "/login)\n");
    EXPECT_TRUE(filesIn(dir.path()).empty());
    auto reqs = api.requests();
    // Two requests: the download and the followed redirect.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].path, "/login");
}

TEST(BackupDownload, EndpointsThatDeriveNoAddress) {
    // A trailing slash, another case and another path are all refused, so the endpoint must end
    // exactly in "/cms/graphql".
    for (const std::string suffix : {"/cms/graphql/", "/cms/GraphQL", "/cms/gql"}) {
        SCOPED_TRACE(suffix);
        FakePlatform api;
        const std::string endpoint = api.base() + suffix;
        auto r = runZarnik({"backup", "download", "b7", "--url", endpoint, "--key", "k"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "✗ download derives the REST path from --url; pass the GraphQL endpoint (…/cms/graphql), got \"" +
                             endpoint + "\"\n");
        // The address check comes before any request.
        EXPECT_TRUE(api.requests().empty());
    }
}

TEST(BackupDownload, FailuresLeaveNoFileAndKeepTheTarget) {
    struct FailCase {
        const char* label;
        Reply reply;
        std::string err;
    };
    // A JSON error body shows its error and detail joined by a dash; a plain body is shown with
    // its outer spaces trimmed, "  boom  " becoming "boom".
    const std::vector<FailCase> cases = {
        {"not found", Reply{.status = 404, .body = R"({"error":"BACKUP_NOT_FOUND","detail":"no b7"})"},
         "✗ HTTP 404: BACKUP_NOT_FOUND — no b7\n"},
        {"server error, plain body", Reply{.status = 500, .body = "  boom  "}, "✗ HTTP 500: boom\n"},
    };
    // As with the refusals, each failure is tried on a new target and on an existing one.
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        FakePlatform api;
        api.onPath("GET", "/cms/backups/download", c.reply);
        auto fresh = runZarnik(withEndpoint(api, {"backup", "download", "b7", "-o", dir.path() + "/new.tar.gz"}));
        EXPECT_EQ(fresh.status, 1);
        EXPECT_EQ(fresh.out, "");
        EXPECT_EQ(fresh.err, c.err);
        EXPECT_TRUE(filesIn(dir.path()).empty());

        const std::string existing = dir.write("old.tar.gz", "previous archive");
        auto kept = runZarnik(withEndpoint(api, {"backup", "download", "b7", "-o", existing}));
        EXPECT_EQ(kept.status, 1);
        // A failing reply never touches an existing target.
        EXPECT_EQ(readBytes(existing), "previous archive");
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"old.tar.gz"});
    }
}

// The archive is cut off after its first bytes, so the magic check passes and the failure comes
// from the short body.
TEST(BackupDownload, CutOffMidBodyLeavesNothing) {
    TempDir dir;
    const std::string existing = dir.write("b.tar.gz", "previous archive");
    {
        // The inner block ends the server, joining its thread, before the files are checked.
        CutOffServer server(kMagic + "partial bytes");
        auto r = runZarnik({"backup", "download", "b7", "-o", existing, "--url", server.url(), "--key", "k"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The reading failed, not the file.
        EXPECT_EQ(r.err, "✗ read response: connection closed before the end of the reply\n");
    }
    // The existing target keeps its bytes and no temporary file remains.
    EXPECT_EQ(readBytes(existing), "previous archive");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"b.tar.gz"});
    {
        // A second server, since each one answers a single connection.
        CutOffServer server(kMagic + "partial bytes");
        auto r = runZarnik(
            {"backup", "download", "b7", "-o", dir.path() + "/new.tar.gz", "--url", server.url(), "--key", "k"});
        EXPECT_EQ(r.status, 1);
    }
    // The cut download to a new target leaves no file of its own.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"b.tar.gz"});
}

TEST(BackupDownload, RedirectToAnotherPortDropsTheKey) {
    TempDir dir;
    // Two fake platforms on separate ports, one as the API and one as the storage the redirect
    // points to.
    FakePlatform api, storage;
    storage.onPath("GET", "/blob", Reply{.body = kArchive});
    api.onPath("GET", "/cms/backups/download",
               Reply{.status = 302, .headers = {{"Location", storage.base() + "/blob?sig=1"}}});
    const std::string target = dir.path() + "/r.tar.gz";
    auto r = runZarnik(withEndpoint(api, {"backup", "download", "b7", "-o", target}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(target), kArchive);
    ASSERT_EQ(api.requests().size(), 1u);
    // The first hop carries the key.
    EXPECT_EQ(api.requests()[0].header("X-API-Key"), "vmr_k");
    auto hops = storage.requests();
    ASSERT_EQ(hops.size(), 1u);
    // The hop to the other port carries no key.
    EXPECT_EQ(hops[0].header("X-API-Key"), std::nullopt);
}

TEST(BackupDownload, ALinkIsFollowedToTheFileItNames) {
    TempDir dir;
    FakePlatform api;
    api.onPath("GET", "/cms/backups/download", Reply{.body = kTinyArchive});
    const std::string real = dir.write("real.tar.gz", "old");
    const std::string link = dir.path() + "/link.tar.gz";
    // The target is a link to an existing file.
    std::filesystem::create_symlink(real, link);
    auto r = runZarnik(withEndpoint(api, {"backup", "download", "b7", "-o", link}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The link stays a link, and the file it names takes the archive.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readBytes(real), kTinyArchive);
    // No temporary file is left beside the two names.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"link.tar.gz", "real.tar.gz"}));
}

TEST(BackupDownload, CredentialsInTheEndpointAreMasked) {
    FakePlatform api;
    const std::string hostPort = api.base().substr(std::string_view("http://").size());
    // The endpoint carries a user and password and ends in "/cms/gql", so the address check
    // refuses it and quotes the URL.
    auto r = runZarnik({"backup", "download", "b7", "--url", "http://u:pw@" + hostPort + "/cms/gql", "--key", "k"});
    EXPECT_EQ(r.status, 2);
    // The user and password are replaced by "***" in the quoted URL.
    EXPECT_EQ(r.err, "✗ download derives the REST path from --url; pass the GraphQL endpoint (…/cms/graphql), got "
                     "\"http://***@" +
                         hostPort + "/cms/gql\"\n");
}

TEST(BackupDownload, FolderNotWritableNamesTheTarget) {
    // /sys refuses new files even to the superuser.
    FakePlatform api;
    // The body is a valid archive, so only the create can fail.
    api.onPath("GET", "/cms/backups/download", Reply{.body = kTinyArchive});
    auto r = runZarnik(withEndpoint(api, {"backup", "download", "b7", "-o", "/sys/x.tar.gz"}));
    EXPECT_EQ(r.status, 1);
    // A denied create is reported as a folder not writable, with the system's reason in brackets.
    EXPECT_EQ(r.err, "✗ create /sys/x.tar.gz: folder not writable (Permission denied)\n");
}

// An interrupt while the body arrives removes the temporary file: the program runs as a
// child process, the body stalls after its first piece, and the signal comes once the
// temporary file exists.
TEST(BackupDownload, InterruptRemovesTheTemporaryFile) {
    // Each signal gets its own run, folder and child.
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        FakePlatform api;
        api.onPath("GET", "/cms/backups/download",
                   Reply{.chunks = {{.data = kMagic + "first piece"}, {.data = "rest", .delay = std::chrono::seconds(2)}}});
        std::vector<std::string> args = withEndpoint(api, {"backup", "download", "b7", "-o", dir.path() + "/x.tar.gz"});
        // The program runs in a child process so the signal reaches it alone and not the test.
        pid_t pid = ::fork();
        if (pid == 0) {
            // The path of the program comes from the build as a macro.
            std::string bin = ZARNIK_BINARY;
            std::vector<char*> argv{bin.data()};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(bin.c_str(), argv.data());
            ::_exit(127);
        }
        // A failed fork gives a negative pid and stops the case here.
        ASSERT_GT(pid, 0);
        bool started = false;
        // The wait for the ".part" file is bounded to 1000 rounds of 10 ms, about ten seconds.
        for (int i = 0; i < 1000 && !started; ++i) {
            for (const std::string& f : filesIn(dir.path()))
                if (f.ends_with(".part")) started = true;
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Without a temporary file the signal would test nothing, so its absence is reported.
        EXPECT_TRUE(started);
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The child must end by the same signal, not by a normal exit.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        // The temporary file is gone and no target was created.
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{});
    }
}

// The folder does not exist, so creating the target fails.
TEST(BackupDownload, CreateFailureNamesTheTarget) {
    FakePlatform api;
    api.onPath("GET", "/cms/backups/download", Reply{.body = kTinyArchive});
    auto r = runZarnik(withEndpoint(api, {"backup", "download", "b7", "-o", "/nonexistent-dir/x.tar.gz"}));
    EXPECT_EQ(r.status, 1);
    // A missing folder is reported with the system's own reason, not as a folder not writable.
    EXPECT_EQ(r.err, "✗ create /nonexistent-dir/x.tar.gz: No such file or directory\n");
    // Without an id the download stops with its usage line and status 2.
    auto usage = runZarnik({"backup", "download", "--key", "k"});
    EXPECT_EQ(usage.status, 2);
    // "-o" is optional in the usage, since the name defaults to one built from the id.
    EXPECT_EQ(usage.err, "usage: zarnik backup download <id> [-o <file>] --url … --key …\n");
}

}  // namespace
}  // namespace zarnik::cli::tenant
