#pragma once
// The records of the backup commands as the platform sends them, their JSON output, the
// text summary of an archive's contents and the per-category restore scope.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/flags.h"
#include "base/json_value.h"

namespace zarnik::cli::tenant {

// One stored archive.
struct BackupRow {
    std::string id;
    std::string status;
    std::string trigger;
    std::int64_t sizeBytes = 0;
    std::int64_t entityTypeCount = 0;
    std::int64_t entityCount = 0;
    std::int64_t userCount = 0;
    std::string error;
    std::string createdAt;
    std::string completedAt;
};

struct BackupTypeContents {
    std::string slug;
    std::string name;
    std::int64_t count = 0;
};

// path is a query's name in `queries`.
struct BackupSiteItem {
    std::string path;
    bool draftOnly = false;
};

struct BackupSiteContents {
    bool included = false;
    std::optional<std::vector<BackupSiteItem>> templates;
    std::optional<std::vector<BackupSiteItem>> statics;
    std::optional<std::vector<BackupSiteItem>> queries;
    std::optional<std::vector<BackupSiteItem>> routes;
    bool truncated = false;
    bool draftsPartial = false;
};

// What an archive carries. types and flows are empty, never absent, after decoding.
struct BackupContents {
    std::int64_t version = 0;
    std::string createdAt;
    std::vector<BackupTypeContents> types;
    std::vector<std::string> flows;
    std::optional<BackupSiteContents> site;
    bool hasLocales = false;
};

struct BackupRestoreResult {
    bool success = false;
    std::int64_t entityTypesRestored = 0;
    std::int64_t entitiesRestored = 0;
    std::int64_t usersRestored = 0;
    std::int64_t settingsRestored = 0;
    bool siteRestored = false;
    std::int64_t flowsRestored = 0;
    std::vector<std::string> warnings;
    std::string error;
    std::string backupId;  // the record a restore from a local file registered
};

struct BackupList {
    std::vector<BackupRow> items;
    std::int64_t total = 0;
};

// Each decodes the value found under the reply's root field; null gives the zero record.
Result<BackupRow> parseBackupRow(const base::json::Value& v, std::string_view path);
Result<BackupList> parseBackupList(const base::json::Value& v, std::string_view path);
Result<BackupContents> parseBackupContents(const base::json::Value& v, std::string_view path);
Result<BackupRestoreResult> parseBackupRestoreResult(const base::json::Value& v, std::string_view path);

base::json::Value backupRowJSON(const BackupRow& r);
base::json::Value backupContentsJSON(const BackupContents& c);
base::json::Value backupRestoreResultJSON(const BackupRestoreResult& r);

void printContentsSummary(std::ostream& w, const BackupContents& c);

// The six repeatable scope flags. Each value is split at ",", pieces trimmed and empty
// ones dropped; a flag given only with empty values selects none of its category.
class BackupScope {
public:
    void registerFlags(base::FlagSet& flags);

    // Collects the flags' values once the set is parsed.
    void collect(const base::FlagSet& flags);

    // {category: [items]} for each given flag; null when none was given (a full restore).
    base::json::Value input() const;
    bool any() const;

    // "types: post, page; routes=NONE"
    std::string describe() const;

private:
    struct Category {
        std::string name;
        std::vector<std::string>* raw = nullptr;
        bool set = false;
        std::vector<std::string> parts;
    };
    std::vector<Category> categories_;
};

}  // namespace zarnik::cli::tenant
