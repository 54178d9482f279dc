#pragma once
// Row restore: rows put back under the ids they had, from a before-image in the read shape
// (a record as `entity get` prints it, or the rows `entity items --all-fields --json`
// exports), converted into the stored shape the restore mutation writes as given.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/entity/schema.h"

namespace zarnik::cli::entity {

// One row of the restore mutation (RestoreEntityRowInput).
struct RestoreRow {
    std::string id;         // as given, untrimmed
    base::json::Value data;  // stored values by property name, {} at least
    std::string createdAt;  // trimmed; left out when empty
    std::string updatedAt;
};

// The wire form, its members in this order: {"id", "data" (keys in byte order at every
// depth), "created_at", "updated_at"}. The rows travel as raw JSON, so the order holds.
base::json::Value restoreRowJSON(const RestoreRow& row);

// "-" (blanks around it allowed) reads standard input; an argument that, trimmed, begins
// with "{" or "[" is the JSON itself; anything else names a file, read as given. Bytes
// that are not UTF-8 are refused as checkPayloadUTF8 words it.
Result<std::string> readJSONArg(Context& ctx, std::string_view arg);

// The rows argument: a JSON array of records, or an object whose `items` holds them.
Result<std::vector<base::json::Value>> decodeRestoreRecords(std::string_view text);
// The same records as spans of the text (each an object or null), checked but not decoded.
Result<std::vector<std::string_view>> restoreRecordTexts(std::string_view text);
// One record of those: null reads as a record without members.
Result<base::json::Value> decodeRestoreRecord(std::string_view text);

// The read shape of one record -> its restore row, with the type's properties by name
// (nullptr: no schema, values stay as they are apart from the locale twins).
Result<RestoreRow> entityRecordToRestoreRow(const base::json::Value& record, const PropertyMap* props);

// The normalisers of the conversion.
base::json::Value parseJSONString(const base::json::Value& v);
base::json::Value flattenRelationValue(const base::json::Value& v, bool isList);
base::json::Value normalizeBlockArray(const base::json::Value& v);
base::json::Value normalizeBlockMember(const base::json::Value& item);
base::json::Value normalizeNestedStoredValue(const base::json::Value& v);
std::optional<base::json::Value> localizedMapValue(const base::json::Value& v);
std::string pascalToKebab(std::string_view name);

}  // namespace zarnik::cli::entity
