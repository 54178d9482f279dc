/*
 * Implements the `backup` command group. Six leaves (list, create, inspect, restore, download,
 * delete) are each declared as a LeafSpec with flags, time-out and run function, collected in
 * kBackupLeaves, and dispatched by dispatchBackup on the first word. Stored archives are addressed
 * by id through typed GraphQL calls whose root record rootOf decodes. Inspect and restore can
 * instead take a local file with --file, which uploadCall sends as an upload. checkArchive records
 * that choice in ArchiveArg before the run function, which then never rereads the positionals.
 * Restore without --yes first fetches the same contents inspect shows and asks for a typed
 * confirmation.
 */
#include "cli/tenant/backup.h"

#include <ostream>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/tenant/backup_download.h"
#include "cli/tenant/backup_records.h"
#include "cli/tenant/backup_upload.h"
#include "cli/tenant/upload_reply.h"

namespace zarnik::cli::tenant {

namespace json = base::json;
using json::Value;

namespace {

// A paged listing. `total` counts every stored archive, not just this page, and the text output
// prints it after the rows.
constexpr std::string_view kBackupsQuery =
    "query Backups($limit: Int, $offset: Int) {\n"
    "  backups(limit: $limit, offset: $offset) {\n"
    "    items { id status trigger sizeBytes entityTypeCount entityCount userCount error createdAt completedAt }\n"
    "    total\n"
    "  }\n"
    "}";
// Takes no variables and selects the same fields as a list item, so its reply decodes with
// parseBackupRow like one row.
constexpr std::string_view kCreateBackupMutation =
    "mutation CreateBackup {\n"
    "  createBackup { id status trigger sizeBytes entityTypeCount entityCount userCount error createdAt completedAt "
    "}\n"
    "}";
// Selects exactly what kInspectBackupUploadMutation selects, so a stored archive and an uploaded
// one decode with the same parseBackupContents.
constexpr std::string_view kBackupContentsQuery =
    "query BackupContents($id: ID!) {\n"
    "  backupContents(id: $id) {\n"
    "    version createdAt hasLocales\n"
    "    types { slug name count }\n"
    "    flows\n"
    "    site { included truncated draftsPartial templates { path draftOnly } statics { path draftOnly } queries { "
    "path draftOnly } routes { path draftOnly } }\n"
    "  }\n"
    "}";
// A mutation because it carries an Upload. inspectBackupFile passes no variables of its own, and
// the file comes from the path given to the upload call.
constexpr std::string_view kInspectBackupUploadMutation =
    "mutation InspectBackupUpload($file: Upload!) {\n"
    "  inspectBackupUpload(file: $file) {\n"
    "    version createdAt hasLocales\n"
    "    types { slug name count }\n"
    "    flows\n"
    "    site { included truncated draftsPartial templates { path draftOnly } statics { path draftOnly } queries { "
    "path draftOnly } routes { path draftOnly } }\n"
    "  }\n"
    "}";
// `confirm: true` is written into the document itself. The CLI's own confirmation happens earlier,
// in confirmRestore, unless --yes skips it.
constexpr std::string_view kRestoreBackupMutation =
    "mutation RestoreBackup($id: ID!, $scope: BackupRestoreScopeInput) {\n"
    "  restoreBackup(id: $id, confirm: true, scope: $scope) {\n"
    "    success entityTypesRestored entitiesRestored usersRestored settingsRestored siteRestored flowsRestored "
    "warnings error backupId\n"
    "  }\n"
    "}";
// Selects the same result fields as kRestoreBackupMutation, so parseBackupRestoreResult decodes
// both. backupId is what printRestore reports as the newly registered archive.
constexpr std::string_view kRestoreBackupUploadMutation =
    "mutation RestoreBackupUpload($file: Upload!, $scope: BackupRestoreScopeInput) {\n"
    "  restoreBackupUpload(file: $file, scope: $scope) {\n"
    "    success entityTypesRestored entitiesRestored usersRestored settingsRestored siteRestored flowsRestored "
    "warnings error backupId\n"
    "  }\n"
    "}";
// The result is a bare scalar, not a record, so backupDelete reads it through client.mutation and
// writeRefused rather than rootOf.
constexpr std::string_view kDeleteBackupMutation =
    "mutation DeleteBackup($id: ID!) {\n"
    "  deleteBackup(id: $id)\n"
    "}";

// list, inspect and delete use this bound. create, restore and download, which wait on a whole
// archive, use the long one below.
constexpr long long kShortTimeoutSeconds = 120;
constexpr long long kLongTimeoutSeconds = 900;

constexpr std::string_view kYesHelp = "skip the confirmation prompt (non-interactive use)";

// Printed by dispatchBackup for the help words and after an unknown subcommand. It is a fixed
// text, separate from each LeafSpec's help, so a new flag or leaf must also be described here.
constexpr std::string_view kBackupHelp =
    "zarnik backup — the tenant's backup archives (.tar.gz, passed through unopened)\n"
    "\n"
    "  zarnik backup list [--limit N] [--offset N] [--json] --url <graphql-endpoint> --key <vmr-api-key>\n"
    "      Stored archives, newest first: id, status, trigger, size, type and entity counts, timestamps.\n"
    "\n"
    "  zarnik backup create [--json] --url … --key …\n"
    "      Runs one manual backup synchronously: the call returns the finished record, which can take\n"
    "      minutes on a big tenant. A tenant whose plan lacks backups gets BACKUPS_FEATURE_UNAVAILABLE.\n"
    "\n"
    "  zarnik backup inspect <id> | --file <archive.tar.gz> [--json] --url … --key …\n"
    "      What an archive carries, read-only, with the same verification on the server as a restore:\n"
    "      the step before choosing a scope.\n"
    "\n"
    "  zarnik backup restore <id> | --file <archive.tar.gz>\n"
    "      [--types a,b] [--flows x,y] [--templates p] [--statics p]\n"
    "      [--queries n] [--routes p] [--yes] [--json] --url … --key …\n"
    "      Scope flags are comma-separated and repeatable. A given flag restores exactly its items of\n"
    "      that category ('' = none of them); an omitted flag restores the whole category. With no\n"
    "      scope flag at all the restore is FULL: everything the archive does not carry is wiped.\n"
    "      Unknown slugs and paths are rejected by the server with INVALID_RESTORE_SCOPE.\n"
    "      Without --yes a summary of the archive and a typed confirmation come first, and\n"
    "      non-interactive input aborts; --yes also skips that preview, so a file is uploaded once.\n"
    "      A restore from a file registers the archive as a new backup record; its id comes back as\n"
    "      backupId.\n"
    "\n"
    "  zarnik backup download <id> [-o <file>] [--json] --url … --key …\n"
    "      Streams the raw archive to a file (default backup-<id>.tar.gz) from a path derived from\n"
    "      --url (…/graphql becomes …/backups/download). A reply that is not a gzip archive (a web\n"
    "      page, a login form) is refused and nothing is written.\n"
    "\n"
    "  zarnik backup delete <id> [--yes] --url … --key …\n"
    "      Removes one archive: its record and its stored file.\n";

// The record under the root field `field` of a reply's data. Every command here prints
// or uses that record, so a null or absent one is no answer: "<field>: the reply carried no
// result" (zero counts would read as a real archive or a real restore).
template <class T>
auto rootOf(std::string_view field, Result<T> (*parse)(const Value&, std::string_view)) {
    // The lambda copies `field` as a string_view, so the text it views must outlive the call.
    // Every caller passes a string literal.
    return [field, parse](const Value& data) -> Result<T> {
        auto record = json::readResult(data, field);
        if (!record) return std::unexpected(record.error());
        return parse(**record, field);
    };
}

// An operation sent with a local archive, its reply's data decoded by parse as a typed call
// decodes it; a reply that does not decode fails with "<label>: <cause>".
template <class Parse>
auto uploadCall(PlatformClient& client, std::string_view document, const Value& vars, const std::string& path,
                Parse parse, std::string_view label) -> std::invoke_result_t<Parse&, const Value&> {
    // An upload failure passes through unchanged. Only a reply that fails to decode gets the
    // label, through decodeUploadData.
    auto data = uploadBackupGraphQL(client, document, vars, path);
    if (!data) return std::unexpected(data.error());
    return decodeUploadData(*data, parse, label);
}

// Reached through ArchiveArg::contents for a stored id, by both inspect and the restore preview.
Result<BackupContents> fetchBackupContents(PlatformClient& client, const std::string& id) {
    return client.call(kBackupContentsQuery, Value{{"id", id}}, rootOf("backupContents", parseBackupContents),
                       "decode contents");
}

// The local-file counterpart, decoded by the same parser under the mutation's own root field.
Result<BackupContents> inspectBackupFile(PlatformClient& client, const std::string& path) {
    return uploadCall(client, kInspectBackupUploadMutation, Value::object(), path,
                      rootOf("inspectBackupUpload", parseBackupContents), "decode contents");
}

// The archive a command works on: a stored id, or a local file with --file.
struct ArchiveArg {
    // After checkArchive exactly one of id and file is non-empty. local() tests only file, so an
    // empty file means the id is used.
    std::string id;
    std::string file;

    bool local() const { return !file.empty(); }
    // Shared by inspect and the restore preview, so both show the same contents verified by the
    // server.
    Result<BackupContents> contents(PlatformClient& client) const {
        return local() ? inspectBackupFile(client, file) : fetchBackupContents(client, id);
    }
};

// The options of the leaves that take a stored id or, with --file, a local archive; the
// check fills `archive` from the positionals.
struct ArchiveOptions {
    // The raw --file value. checkArchive copies it into `archive`, and run functions read only
    // `archive`.
    std::string file;
    bool json = false;
    ArchiveArg archive;
};

// One id, or none with --file; prints the refusal (the leaf's usage line, or the
// both-given line) and gives 2 otherwise.
int checkArchive(LeafContext& ctx, ArchiveOptions& o, std::span<const std::string> pos) {
    // Without --file exactly one positional id is required. None or two both get the leaf's usage
    // line.
    if (o.file.empty()) {
        if (pos.size() != 1) return ctx.usage();
        o.archive = ArchiveArg{pos[0], ""};
        return 0;
    }
    // For example, `backup inspect abc --file x.tar.gz` is refused instead of quietly preferring
    // one source.
    if (!pos.empty()) return ctx.refuse("pass an id OR --file, not both");
    o.archive = ArchiveArg{"", o.file};
    return 0;
}

// The declaration of such a leaf: the positionals are judged by its check.
LeafInfo archiveLeafInfo(std::string_view path, std::string_view usageArgs, long long timeoutSeconds) {
    // kAnyArgs leaves the positional count to checkArchive, which can then give the both-given
    // refusal instead of a generic arity error.
    return {.path = path,
            .usageArgs = std::string(usageArgs),
            .arity = kAnyArgs,
            .timeout = {timeoutSeconds},
            .localPathFlags = "file"};
}

// --- list ---

struct BackupListOptions {
    // Matches the flag defaults registered in kBackupList, so an omitted --limit asks for 20 rows
    // from the start.
    long long limit = 20;
    long long offset = 0;
    bool json = false;
};

void printBackupList(Context& ctx, const BackupList& list) {
    // An empty page prints only "no backups", without a total line, even when --offset has simply
    // run past the stored archives.
    if (list.items.empty()) {
        ctx.out << "no backups\n";
        return;
    }
    for (const BackupRow& r : list.items) {
        // Tab-separated, one line per archive so the columns can be cut. A row's error goes on its
        // own indented line beneath it.
        printLine(ctx.out, "{}\t{}\t{}\t{} B\ttypes {}\titems {}\t{}", r.id, r.status, r.trigger, r.sizeBytes,
                  r.entityTypeCount, r.entityCount, r.createdAt);
        if (!r.error.empty()) printLine(ctx.out, "  error: {}", r.error);
    }
    printLine(ctx.out, "total {}", list.total);
}

int backupList(LeafContext& ctx, const BackupListOptions& o, std::span<const std::string>, PlatformClient& client) {
    Value vars = Value::object();
    vars["limit"] = o.limit;
    vars["offset"] = o.offset;
    auto list = client.call(kBackupsQuery, vars, rootOf("backups", parseBackupList));
    if (!list) return printFailure(ctx, list.error());
    // The JSON form keeps the same two parts: the rows rebuilt with backupRowJSON under "backups",
    // plus "total".
    if (o.json) {
        Value rows = Value::array();
        for (const BackupRow& r : list->items) rows.push_back(backupRowJSON(r));
        Value doc = Value::object();
        doc["backups"] = std::move(rows);
        doc["total"] = list->total;
        return printJSON(ctx, doc);
    }
    printBackupList(ctx, *list);
    return 0;
}

const LeafSpec<BackupListOptions> kBackupList{
    .info = {.path = "backup list",
             .usageArgs = "[--limit N] [--offset N] [--json] --url … --key …",
             .arity = kAnyArgs,
             .timeout = {kShortTimeoutSeconds}},
    .help = {.synopsis =
                 "zarnik backup list [--limit 20] [--offset N] [--json] --url <graphql-endpoint> --key <vmr-api-key>"},
    .flags =
        [](LeafFlags& f, BackupListOptions& o) {
            f.integer(o.limit, "limit", "page size", 20);
            f.integer(o.offset, "offset", "page offset", 0);
            f.json(o.json);
        },
    .run = backupList,
};

// --- create ---

int backupCreate(LeafContext& ctx, const JsonOnly& o, std::span<const std::string>, PlatformClient& client) {
    auto row = client.call(kCreateBackupMutation, std::nullopt, rootOf("createBackup", parseBackupRow));
    if (!row) return printFailure(ctx, row.error());
    // The id is what inspect, restore, download and delete take: a record without one is no
    // backup stored.
    if (base::unicode::trimSpace(row->id).empty()) {
        std::string text = notDoneText("the backup", "created", "an empty id");
        // The server's own error, when present, is appended so a failed run explains why no id
        // came back.
        if (!row->error.empty()) text += ": " + row->error;
        return printFailure(ctx, text);
    }
    // A failed run still comes back as a record; with --json the record is the answer.
    if (o.json) return printJSON(ctx, backupRowJSON(*row));
    printLine(ctx.out, "{}\t{}\t{} B\ttypes {}\titems {}", row->id, row->status, row->sizeBytes,
              row->entityTypeCount, row->entityCount);
    // In text mode a record that carries an error exits 1 after printing its row. With --json the
    // same record was already returned as the answer.
    if (!row->error.empty()) {
        printLine(ctx.out, "  error: {}", row->error);
        return 1;
    }
    return 0;
}

// The long bound, because the call returns only once the backup has finished.
const LeafSpec<JsonOnly> kBackupCreate{
    .info = {.path = "backup create",
             .usageArgs = "[--json] --url … --key …",
             .arity = kAnyArgs,
             .timeout = {kLongTimeoutSeconds}},
    .flags = jsonOnly,
    .run = backupCreate,
};

// --- inspect ---

constexpr std::string_view kInspectUsage = "<id> | --file <archive.tar.gz> --url … --key …";

using InspectOptions = ArchiveOptions;

// checkArchive has already filled o.archive, so the positionals are not read here.
int backupInspect(LeafContext& ctx, const InspectOptions& o, std::span<const std::string>, PlatformClient& client) {
    auto contents = o.archive.contents(client);
    if (!contents) return printFailure(ctx, contents.error());
    if (o.json) return printJSON(ctx, backupContentsJSON(*contents));
    printContentsSummary(ctx.out, *contents);
    return 0;
}

// check runs checkArchive before run, turning the id or --file into o.archive.
const LeafSpec<InspectOptions> kBackupInspect{
    .info = archiveLeafInfo("backup inspect", kInspectUsage, kShortTimeoutSeconds),
    .help = {.synopsis = "zarnik backup inspect <id> | --file <archive.tar.gz> [--json] --url … --key …"},
    .flags =
        [](LeafFlags& f, InspectOptions& o) {
            f.text(o.file, "file", "inspect a LOCAL archive file instead of a stored id");
            f.json(o.json);
        },
    .check = checkArchive,
    .run = backupInspect,
};

// --- restore ---

constexpr std::string_view kRestoreUsage =
    "<id> | --file <archive.tar.gz> [--types a,b …] [--yes] --url … --key …";

// Extends ArchiveOptions so checkArchive fills the same `archive`. `set` keeps the parsed flag set
// so the scope can be read after parsing.
struct RestoreOptions : ArchiveOptions {
    bool yes = false;
    BackupScope scope;
    // Null until the flags lambda runs. checkRestore dereferences it, so the flags must be
    // registered before the check.
    const base::FlagSet* set = nullptr;
};

int checkRestore(LeafContext& ctx, RestoreOptions& o, std::span<const std::string> args) {
    if (int st = checkArchive(ctx, o, args); st != 0) return st;
    // Collecting from the flag set, not from values, lets a flag given as '' (none of that
    // category) differ from a flag left out (the whole category).
    o.scope.collect(*o.set);
    return 0;
}

// The summary of the archive and the typed confirmation; false when the user declined or
// the preview failed (printed).
bool confirmRestore(Context& ctx, const RestoreOptions& o, PlatformClient& client) {
    // The preview uses the same contents call as inspect. For a --file restore the archive is
    // therefore uploaded twice, once here and once for the restore, and --yes avoids that.
    auto preview = o.archive.contents(client);
    if (!preview) {
        printFailure(ctx, wrap("inspect before restore", preview.error()));
        return false;
    }
    // The summary goes to stderr, leaving stdout for the restore's result, which may be JSON.
    printContentsSummary(ctx.err, *preview);
    const std::string label = o.archive.local() ? "file " + o.archive.file : "backup " + o.archive.id;
    // The label and the scope are the user's words: each stays on the question's line.
    std::string question =
        o.scope.any() ? fieldLine("\nSelective restore from {} — ONLY {{{}}} is replaced, everything else stays. "
                                  "Type y to continue: ",
                                  label, o.scope.describe())
                      : fieldLine("\nFULL restore of {} — EVERYTHING the archive does not carry is wiped. Type y "
                                  "to continue: ",
                                  label);
    return confirmDestructive(ctx, question, o.json);
}

Result<BackupRestoreResult> sendRestore(const RestoreOptions& o, PlatformClient& client) {
    // The id is set only for a stored archive. A file restore carries just the scope, and the file
    // itself goes with the upload.
    Value vars = Value::object();
    if (!o.archive.local()) vars["id"] = o.archive.id;
    vars["scope"] = o.scope.input();
    if (!o.archive.local())
        return client.call(kRestoreBackupMutation, vars, rootOf("restoreBackup", parseBackupRestoreResult),
                           "decode result");
    return uploadCall(client, kRestoreBackupUploadMutation, vars, o.archive.file,
                      rootOf("restoreBackupUpload", parseBackupRestoreResult), "decode result");
}

void printRestore(Context& ctx, const BackupRestoreResult& result) {
    // siteRestored is a flag and prints as yes or no. The other fields print as counts.
    printLine(ctx.out, "✓ restored: types {}, entities {}, users {}, settings {}, site {}, flows {}",
              result.entityTypesRestored, result.entitiesRestored, result.usersRestored, result.settingsRestored,
              result.siteRestored ? "yes" : "no", result.flowsRestored);
    if (!result.backupId.empty()) printLine(ctx.out, "  archive registered as backup {}", result.backupId);
    // Flushing stdout before the warnings go to stderr keeps the summary ahead of them when both
    // streams share a terminal.
    ctx.out.flush();
    for (const std::string& w : result.warnings) printLine(ctx.err, "⚠ {}", w);
}

int backupRestore(LeafContext& ctx, const RestoreOptions& o, std::span<const std::string>, PlatformClient& client) {
    // A decline, or a failed preview already printed by confirmRestore, ends the run with 1 before
    // anything is sent.
    if (!o.yes && !confirmRestore(ctx, o, client)) return 1;
    auto result = sendRestore(o, client);
    if (!result) return printFailure(ctx, result.error());
    // A failed restore is still a record: with --json it is printed and the run succeeds.
    if (o.json) return printJSON(ctx, backupRestoreResultJSON(*result));
    // In text mode, success=false becomes a failure carrying the server's error text.
    if (!result->success) return printFailure(ctx, "restore failed: " + result->error);
    printRestore(ctx, *result);
    return 0;
}

const LeafSpec<RestoreOptions> kBackupRestore{
    .info = archiveLeafInfo("backup restore", kRestoreUsage, kLongTimeoutSeconds),
    .help = {.synopsis =
                 "zarnik backup restore <id> | --file <archive.tar.gz>\n"
                 "[--types a,b] [--flows x,y] [--templates p] [--statics p]\n"
                 "[--queries n] [--routes p] [--yes] [--json] --url … --key …"},
    .flags =
        [](LeafFlags& f, RestoreOptions& o) {
            f.text(o.file, "file", "restore from a LOCAL archive file instead of a stored id");
            f.boolean(o.yes, "yes", std::string(kYesHelp));
            // The scope flags are registered on the same flag set whose address is kept below, so
            // checkRestore can collect exactly those flags.
            o.scope.registerFlags(f.set());
            o.set = &f.set();
            f.json(o.json);
        },
    .check = checkRestore,
    .run = backupRestore,
};

// --- download ---

struct DownloadOptions {
    std::string output;
    bool json = false;
};

int backupDownload(LeafContext& ctx, const DownloadOptions& o, std::span<const std::string> args,
                   PlatformClient& client) {
    // kOneArg declares exactly one positional: the id.
    const std::string& id = args[0];
    auto base = backupDownloadURL(client.endpoint());
    // A --url that does not end in /graphql yields no download path. The run exits 2, the same
    // status as the usage refusals.
    if (!base) return printFailure(ctx, base.error(), 2);
    // For example, id "a/b" gives "backup-a_b.tar.gz", because slashes and backslashes become
    // underscores. -o overrides the name.
    const std::string target = o.output.empty() ? defaultBackupFileName(id) : o.output;
    // The id is percent-encoded into the query, so "a b" is sent as "a%20b".
    auto done = downloadBackup(ctx, client, *base + "?id=" + escapeQueryValue(id), target);
    // The failure carries its own exit status, which printFailure returns.
    if (!done) return printFailure(ctx, done.error().message, done.error().status);
    if (o.json) {
        Value doc = Value::object();
        doc["bytes"] = done->bytes;
        doc["id"] = id;
        doc["path"] = target;
        return printJSON(ctx, doc, outReport(ctx, target));
    }
    printLine(outReport(ctx, target), "{}\t{} B", target, done->bytes);
    return 0;
}

const LeafSpec<DownloadOptions> kBackupDownload{
    .info = {.path = "backup download",
             .usageArgs = "<id> [-o <file>] --url … --key …",
             .arity = kOneArg,
             .timeout = {kLongTimeoutSeconds},
             .localPathFlags = "o"},
    .help = {.synopsis = "zarnik backup download <id> [-o <file>] [--json] --url … --key …"},
    .flags =
        [](LeafFlags& f, DownloadOptions& o) {
            // A target of "-" writes the archive to standard output instead of a file.
            f.text(o.output, "o", "output file (default backup-<id>.tar.gz)");
            f.json(o.json);
        },
    .run = backupDownload,
};

// --- delete ---

struct DeleteOptions {
    bool yes = false;
};

int backupDelete(LeafContext& ctx, const DeleteOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& id = args[0];
    // fieldLine keeps the user-given id on the question's line.
    if (!o.yes && !confirmDestructive(
                      ctx, fieldLine("Delete backup {} (the stored archive AND its record)? Type y to continue: ", id)))
        return 1;
    // The result is a scalar: null or absent is no deletion reported, false a deletion refused.
    auto deleted = client.mutation(kDeleteBackupMutation, Value{{"id", id}}, "deleteBackup");
    if (!deleted) return printFailure(ctx, deleted.error());
    if (writeRefused(*deleted))
        return printFailure(ctx, notDoneFor(notDoneText(fmt::format("backup {}", id), "deleted"), *deleted));
    printLine(ctx.out, "✓ deleted {}", id);
    return 0;
}

const LeafSpec<DeleteOptions> kBackupDelete{
    .info = {.path = "backup delete",
             .usageArgs = "<id> [--yes] --url … --key …",
             .arity = kOneArg,
             .timeout = {kShortTimeoutSeconds}},
    .help = {.description =
                 "The tenant's backup archives (.tar.gz). create runs one manual backup and waits for it;\n"
                 "inspect shows what an archive carries, the step before choosing a scope. A scope flag\n"
                 "restores only the listed items of its category ('' = none of it, a flag left out = the\n"
                 "whole category); with no scope flag the restore is FULL and wipes what the archive does\n"
                 "not carry. Without --yes, restore (after a summary of the archive) and delete ask first.\n"
                 "download writes the archive to backup-<id>.tar.gz (or -o) from a path derived from --url."},
    .flags = [](LeafFlags& f, DeleteOptions& o) { f.boolean(o.yes, "yes", std::string(kYesHelp)); },
    .run = backupDelete,
};


// Declared ahead so kBackupCommand can name it. It is defined after kBackupGroup, which it reads.
int dispatchBackup(Context& ctx, std::span<const std::string> args);

// Searched in order by dispatchBackup, which matches the subcommand word against each leaf's name.
constexpr Command kBackupLeaves[] = {
    leafCommand<kBackupList>(),
    leafCommand<kBackupCreate>(),
    leafCommand<kBackupInspect>(),
    leafCommand<kBackupRestore>(),
    leafCommand<kBackupDownload>(),
    leafCommand<kBackupDelete>(),
};

}  // namespace

const Group kBackupGroup{
    .scope = "backup",
    .usageArgs = "…",
    .commands = kBackupLeaves,
};
// The group's run is dispatchBackup itself, which also answers the help words and unknown words.
const Command kBackupCommand{.word = "backup", .run = dispatchBackup, .group = &kBackupGroup};

namespace {

int dispatchBackup(Context& ctx, std::span<const std::string> args) {
    // With no subcommand, the group's usage line goes to stderr and the run exits 2.
    if (args.empty()) {
        ctx.err << "usage: zarnik " << usageLine(kBackupGroup) << "\n";
        return 2;
    }
    const std::string& word = args[0];
    // The help words print the full help to stdout and exit 0.
    if (word == "-h" || word == "help" || word == "--help") {
        ctx.out << kBackupHelp;
        return 0;
    }
    for (const Command& c : kBackupGroup.commands)
        if (c.name() == word) return runCommand(ctx, c, args.subspan(1));
    // An unknown word gets the full help on stderr and exit 2. quote shows the word as it was
    // typed.
    ctx.err << "zarnik backup: unknown subcommand " << base::quote(word) << "\n\n" << kBackupHelp;
    return 2;
}

}  // namespace

}  // namespace zarnik::cli::tenant
