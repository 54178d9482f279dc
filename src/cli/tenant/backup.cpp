#include "cli/tenant/backup.h"

#include <ostream>

#include <fmt/format.h>

#include "base/gofmt.h"
#include "base/json.h"
#include "cli/env.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/platform.h"
#include "cli/tenant/backup_download.h"
#include "cli/tenant/backup_records.h"
#include "cli/tenant/backup_upload.h"

namespace zarnik::cli::tenant {

namespace json = base::json;
using json::Value;

namespace {

constexpr std::string_view kBackupsQuery =
    "query Backups($limit: Int, $offset: Int) {\n"
    "  backups(limit: $limit, offset: $offset) {\n"
    "    items { id status trigger sizeBytes entityTypeCount entityCount userCount error createdAt completedAt }\n"
    "    total\n"
    "  }\n"
    "}";
constexpr std::string_view kCreateBackupMutation =
    "mutation CreateBackup {\n"
    "  createBackup { id status trigger sizeBytes entityTypeCount entityCount userCount error createdAt completedAt "
    "}\n"
    "}";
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
constexpr std::string_view kRestoreBackupMutation =
    "mutation RestoreBackup($id: ID!, $scope: BackupRestoreScopeInput) {\n"
    "  restoreBackup(id: $id, confirm: true, scope: $scope) {\n"
    "    success entityTypesRestored entitiesRestored usersRestored settingsRestored siteRestored flowsRestored "
    "warnings error backupId\n"
    "  }\n"
    "}";
constexpr std::string_view kRestoreBackupUploadMutation =
    "mutation RestoreBackupUpload($file: Upload!, $scope: BackupRestoreScopeInput) {\n"
    "  restoreBackupUpload(file: $file, scope: $scope) {\n"
    "    success entityTypesRestored entitiesRestored usersRestored settingsRestored siteRestored flowsRestored "
    "warnings error backupId\n"
    "  }\n"
    "}";
constexpr std::string_view kDeleteBackupMutation =
    "mutation DeleteBackup($id: ID!) {\n"
    "  deleteBackup(id: $id)\n"
    "}";

constexpr long long kShortTimeoutSeconds = 120;
constexpr long long kLongTimeoutSeconds = 900;

constexpr std::string_view kYesHelp = "skip the confirmation prompt (non-interactive use)";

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
    "      --url (…/graphql becomes …/backups/download).\n"
    "\n"
    "  zarnik backup delete <id> [--yes] --url … --key …\n"
    "      Removes one archive: its record and its stored file.\n";

// A leaf's flag set with --url and --key; connect() resolves the key and builds the client.
struct BackupCommand {
    BackupCommand(Context& ctx, std::string path, long long timeout) : leaf(ctx, std::move(path)), timeout(timeout) {}
    LeafCommand leaf;
    long long timeout;

    std::optional<PlatformClient> connect() {
        auto endpoint = leaf.resolve();
        if (!endpoint) return std::nullopt;
        return std::optional<PlatformClient>(std::in_place, leaf.ctx, std::move(*endpoint), timeout);
    }
};

Value idVars(const std::string& id) {
    Value v = Value::object();
    v["id"] = id;
    return v;
}

// The record under the root field `field` of a reply's data; null or absent gives the
// zero record.
template <class T>
Result<T> decodeRoot(const std::string& data, std::string_view field,
                     Result<T> (*parse)(const Value&, std::string_view)) {
    auto obj = json::parseData(data);
    if (!obj) return std::unexpected(obj.error());
    const Value* m = json::member(*obj, field);
    return parse(m ? *m : Value(nullptr), field);
}

Result<BackupContents> fetchBackupContents(PlatformClient& client, const std::string& id) {
    auto data = client.post(kBackupContentsQuery, idVars(id));
    if (!data) return std::unexpected(data.error());
    auto c = decodeRoot(*data, "backupContents", parseBackupContents);
    if (!c) return std::unexpected(wrap("decode contents", c.error()));
    return c;
}

Result<BackupContents> inspectBackupFile(PlatformClient& client, const std::string& path) {
    auto data = uploadBackupGraphQL(client, kInspectBackupUploadMutation, Value::object(), path);
    if (!data) return std::unexpected(data.error());
    auto c = decodeRoot(*data, "inspectBackupUpload", parseBackupContents);
    if (!c) return std::unexpected(wrap("decode contents", c.error()));
    return c;
}

// The archive a command works on: a stored id, or a local file with --file.
struct ArchiveArg {
    std::string id;
    std::string file;

    bool local() const { return !file.empty(); }
    Result<BackupContents> contents(PlatformClient& client) const {
        return local() ? inspectBackupFile(client, file) : fetchBackupContents(client, id);
    }
};

// One id, or none with --file; prints the refusal and gives nothing otherwise.
std::optional<ArchiveArg> archiveArg(LeafCommand& leaf, const std::vector<std::string>& pos, const std::string& file,
                                     std::string_view synopsis) {
    if (file.empty()) {
        if (pos.size() != 1) {
            leaf.usage(synopsis);
            return std::nullopt;
        }
        return ArchiveArg{pos[0], ""};
    }
    if (!pos.empty()) {
        leaf.ctx.err << "zarnik " << leaf.path << ": pass an id OR --file, not both\n";
        return std::nullopt;
    }
    return ArchiveArg{"", file};
}

int runBackupList(Context& ctx, std::span<const std::string> args) {
    BackupCommand cmd(ctx, "backup list", kShortTimeoutSeconds);
    long long& limit = cmd.leaf.flags.intFlag("limit", 20, "page size");
    long long& offset = cmd.leaf.flags.intFlag("offset", 0, "page offset");
    bool& asJSON = jsonFlag(cmd.leaf.flags);
    if (!cmd.leaf.parse(args)) return 2;
    auto client = cmd.connect();
    if (!client) return 2;
    Value vars = Value::object();
    vars["limit"] = limit;
    vars["offset"] = offset;
    auto data = client->post(kBackupsQuery, vars);
    if (!data) {
        ctx.err << "✗ " << data.error().message << "\n";
        return 1;
    }
    auto list = decodeRoot(*data, "backups", parseBackupList);
    if (!list) {
        ctx.err << "✗ decode: " << list.error().message << "\n";
        return 1;
    }
    if (asJSON) {
        Value rows = Value::array();
        for (const BackupRow& r : list->items) rows.push_back(backupRowJSON(r));
        Value doc = Value::object();
        doc["backups"] = std::move(rows);
        doc["total"] = list->total;
        return printJSON(ctx, doc);
    }
    if (list->items.empty()) {
        ctx.out << "no backups\n";
        return 0;
    }
    for (const BackupRow& r : list->items) {
        ctx.out << fmt::format("{}\t{}\t{}\t{} B\ttypes {}\titems {}\t{}\n", r.id, r.status, r.trigger, r.sizeBytes,
                               r.entityTypeCount, r.entityCount, r.createdAt);
        if (!r.error.empty()) ctx.out << "  error: " << r.error << "\n";
    }
    ctx.out << "total " << list->total << "\n";
    return 0;
}

int runBackupCreate(Context& ctx, std::span<const std::string> args) {
    BackupCommand cmd(ctx, "backup create", kLongTimeoutSeconds);
    bool& asJSON = jsonFlag(cmd.leaf.flags);
    if (!cmd.leaf.parse(args)) return 2;
    auto client = cmd.connect();
    if (!client) return 2;
    auto data = client->post(kCreateBackupMutation, std::nullopt);
    if (!data) {
        ctx.err << "✗ " << data.error().message << "\n";
        return 1;
    }
    auto row = decodeRoot(*data, "createBackup", parseBackupRow);
    if (!row) {
        ctx.err << "✗ decode: " << row.error().message << "\n";
        return 1;
    }
    // A failed run still comes back as a record; with --json the record is the answer.
    if (asJSON) return printJSON(ctx, backupRowJSON(*row));
    ctx.out << fmt::format("{}\t{}\t{} B\ttypes {}\titems {}\n", row->id, row->status, row->sizeBytes,
                           row->entityTypeCount, row->entityCount);
    if (!row->error.empty()) {
        ctx.out << "  error: " << row->error << "\n";
        return 1;
    }
    return 0;
}

int runBackupInspect(Context& ctx, std::span<const std::string> args) {
    BackupCommand cmd(ctx, "backup inspect", kShortTimeoutSeconds);
    std::string& file = cmd.leaf.flags.stringFlag("file", "", "inspect a LOCAL archive file instead of a stored id");
    bool& asJSON = jsonFlag(cmd.leaf.flags);
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    auto archive = archiveArg(cmd.leaf, *pos, file, "backup inspect <id> | --file <archive.tar.gz> --url … --key …");
    if (!archive) return 2;
    auto client = cmd.connect();
    if (!client) return 2;
    auto contents = archive->contents(*client);
    if (!contents) {
        ctx.err << "✗ " << contents.error().message << "\n";
        return 1;
    }
    if (asJSON) return printJSON(ctx, backupContentsJSON(*contents));
    printContentsSummary(ctx.out, *contents);
    return 0;
}

int runBackupRestore(Context& ctx, std::span<const std::string> args) {
    BackupCommand cmd(ctx, "backup restore", kLongTimeoutSeconds);
    std::string& file = cmd.leaf.flags.stringFlag("file", "", "restore from a LOCAL archive file instead of a stored id");
    bool& yes = cmd.leaf.flags.boolFlag("yes", false, std::string(kYesHelp));
    BackupScope scope;
    scope.registerFlags(cmd.leaf.flags);
    bool& asJSON = jsonFlag(cmd.leaf.flags);
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    auto archive = archiveArg(cmd.leaf, *pos, file,
                              "backup restore <id> | --file <archive.tar.gz> [--types a,b …] [--yes] --url … --key …");
    if (!archive) return 2;
    auto client = cmd.connect();
    if (!client) return 2;
    scope.collect(cmd.leaf.flags);

    if (!yes) {
        auto preview = archive->contents(*client);
        if (!preview) {
            ctx.err << "✗ inspect before restore: " << preview.error().message << "\n";
            return 1;
        }
        printContentsSummary(ctx.err, *preview);
        const std::string label = archive->local() ? "file " + archive->file : "backup " + archive->id;
        std::string question =
            scope.any() ? fmt::format("\nSelective restore from {} — ONLY {{{}}} is replaced, everything else stays. "
                                      "Type y to continue: ",
                                      label, scope.describe())
                        : fmt::format("\nFULL restore of {} — EVERYTHING the archive does not carry is wiped. Type y "
                                      "to continue: ",
                                      label);
        if (!confirmDestructive(ctx, question)) return 1;
    }

    Value vars = Value::object();
    if (!archive->local()) vars["id"] = archive->id;
    vars["scope"] = scope.input();
    auto data = archive->local() ? uploadBackupGraphQL(*client, kRestoreBackupUploadMutation, vars, archive->file)
                                 : client->post(kRestoreBackupMutation, vars);
    if (!data) {
        ctx.err << "✗ " << data.error().message << "\n";
        return 1;
    }
    auto result = decodeRoot(*data, archive->local() ? "restoreBackupUpload" : "restoreBackup",
                             parseBackupRestoreResult);
    if (!result) {
        ctx.err << "✗ decode result: " << result.error().message << "\n";
        return 1;
    }
    // A failed restore is still a record: with --json it is printed and the run succeeds.
    if (asJSON) return printJSON(ctx, backupRestoreResultJSON(*result));
    if (!result->success) {
        ctx.err << "✗ restore failed: " << result->error << "\n";
        return 1;
    }
    ctx.out << fmt::format("✓ restored: types {}, entities {}, users {}, settings {}, site {}, flows {}\n",
                           result->entityTypesRestored, result->entitiesRestored, result->usersRestored,
                           result->settingsRestored, result->siteRestored ? "yes" : "no", result->flowsRestored);
    if (!result->backupId.empty()) ctx.out << "  archive registered as backup " << result->backupId << "\n";
    ctx.out.flush();
    for (const std::string& w : result->warnings) ctx.err << "⚠ " << w << "\n";
    return 0;
}

int runBackupDownload(Context& ctx, std::span<const std::string> args) {
    BackupCommand cmd(ctx, "backup download", kLongTimeoutSeconds);
    std::string& output = cmd.leaf.flags.stringFlag("o", "", "output file (default backup-<id>.tar.gz)");
    bool& asJSON = jsonFlag(cmd.leaf.flags);
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.leaf.usage("backup download <id> [-o <file>] --url … --key …");
    auto endpoint = cmd.leaf.resolve();
    if (!endpoint) return 2;
    const std::string& id = (*pos)[0];
    auto base = backupDownloadURL(endpoint->url);
    if (!base) {
        ctx.err << "✗ " << base.error().message << "\n";
        return 2;
    }
    const std::string target = output.empty() ? defaultBackupFileName(id) : output;
    auto done = downloadBackup(ctx, *endpoint, *base + "?id=" + escapeQueryValue(id), target);
    if (!done) {
        ctx.err << "✗ " << done.error().message << "\n";
        return done.error().status;
    }
    if (asJSON) {
        Value doc = Value::object();
        doc["bytes"] = done->bytes;
        doc["id"] = id;
        doc["path"] = target;
        return printJSON(ctx, doc);
    }
    ctx.out << target << "\t" << done->bytes << " B\n";
    return 0;
}

int runBackupDelete(Context& ctx, std::span<const std::string> args) {
    BackupCommand cmd(ctx, "backup delete", kShortTimeoutSeconds);
    bool& yes = cmd.leaf.flags.boolFlag("yes", false, std::string(kYesHelp));
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.leaf.usage("backup delete <id> [--yes] --url … --key …");
    auto client = cmd.connect();
    if (!client) return 2;
    const std::string& id = (*pos)[0];
    if (!yes && !confirmDestructive(
                    ctx, fmt::format("Delete backup {} (the stored archive AND its record)? Type y to continue: ", id)))
        return 1;
    if (auto r = client->post(kDeleteBackupMutation, idVars(id)); !r) {
        ctx.err << "✗ " << r.error().message << "\n";
        return 1;
    }
    ctx.out << "✓ deleted " << id << "\n";
    return 0;
}

int dispatchBackup(Context& ctx, std::span<const std::string> args);

constexpr Leaf kBackupLeaves[] = {
    {.word = "list", .run = runBackupList},         {.word = "create", .run = runBackupCreate},
    {.word = "inspect", .run = runBackupInspect},   {.word = "restore", .run = runBackupRestore},
    {.word = "download", .run = runBackupDownload}, {.word = "delete", .run = runBackupDelete},
};

}  // namespace

const Family kBackupFamily{
    .word = "backup",
    .usage = "backup <list|create|inspect|restore|download|delete> …",
    .leaves = kBackupLeaves,
    .run = dispatchBackup,
};

namespace {

int dispatchBackup(Context& ctx, std::span<const std::string> args) {
    if (args.empty()) {
        ctx.err << "usage: zarnik " << kBackupFamily.usage << "\n";
        return 2;
    }
    const std::string& word = args[0];
    if (word == "-h" || word == "help" || word == "--help") {
        ctx.out << kBackupHelp;
        return 0;
    }
    for (const Leaf& leaf : kBackupFamily.leaves)
        if (leaf.word == word) return leaf.run(ctx, args.subspan(1));
    ctx.err << "zarnik backup: unknown subcommand " << base::quote(word) << "\n\n" << kBackupHelp;
    return 2;
}

}  // namespace

int runBackup(Context& ctx, std::span<const std::string> args) { return runFamily(ctx, kBackupFamily, args); }

}  // namespace zarnik::cli::tenant
