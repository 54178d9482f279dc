#include "cli/entity/entity.h"

#include <ostream>

#include "base/text_format.h"
#include "base/json.h"
#include "base/try.h"
#include "cli/entity/add_field.h"
#include "cli/entity/definition.h"
#include "cli/entity/field_change.h"
#include "cli/entity/restore.h"
#include "cli/entity/runners.h"
#include "cli/entity/stage.h"
#include "cli/entity/type_lifecycle.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using json::Value;

namespace {

constexpr std::string_view kEntityTypesQuery =
    "query EntityTypes {\n"
    "  entities { name slug description }\n"
    "}";

// The words of the family in the order the valid-words line gives them. A word enters this
// table when its runner exists; until then it is answered as an unknown subcommand.
constexpr Command kLeaves[] = {
    {.word = "types", .run = runEntityTypes, .leaf = &kEntityTypesInfo},
    {.word = "schema", .run = runEntitySchemaCommand, .leaf = &kEntitySchemaInfo},
    {.word = "items", .run = runEntityItems, .leaf = &kEntityItemsInfo},
    {.word = "get", .run = runEntityGet, .leaf = &kEntityGetInfo, .checksArguments = [] { return true; }},
    {.word = "create", .run = runEntityCreate, .leaf = &kEntityCreateInfo, .checksArguments = [] { return true; }},
    {.word = "update", .run = runEntityUpdate, .leaf = &kEntityUpdateInfo, .checksArguments = [] { return true; }},
    {.word = "create-batch", .run = runEntityCreateBatch, .leaf = &kEntityCreateBatchInfo},
    {.word = "update-batch", .run = runEntityUpdateBatch, .leaf = &kEntityUpdateBatchInfo},
    {.word = "delete", .run = runEntityDelete, .leaf = &kEntityDeleteInfo},
    {.word = "restore", .run = runEntityRestore, .leaf = &kEntityRestoreInfo},
    {.word = "restore-batch", .run = runEntityRestoreBatch, .leaf = &kEntityRestoreBatchInfo},
    {.word = "delete-type", .run = runEntityTypeDelete, .leaf = &kEntityDeleteTypeInfo},
    {.word = "create-type", .run = runEntityTypeCreate, .leaf = &kEntityCreateTypeInfo},
    {.word = "restore-type", .run = runEntityRestoreType, .leaf = &kEntityRestoreTypeInfo},
    {.word = "add-field", .run = runEntityAddField, .leaf = &kEntityAddFieldInfo},
    {.word = "set-display-field", .run = runEntitySetDisplayField, .leaf = &kEntitySetDisplayFieldInfo, .checksArguments = [] { return true; }},
    {.word = "remove-field", .run = runEntityRemoveField, .leaf = &kEntityRemoveFieldInfo},
    {.word = "rename-field", .run = runEntityRenameField, .leaf = &kEntityRenameFieldInfo},
    {.word = "count", .run = runEntityCount, .leaf = &kEntityCountInfo},
    {.word = "stage-list", .run = runEntityStageList, .leaf = &kEntityStageListInfo},
    {.word = "stage-publish", .run = runEntityStagePublish, .leaf = &kEntityStagePublishInfo},
    {.word = "stage-discard", .run = runEntityStageDiscard, .leaf = &kEntityStageDiscardInfo},
};

constexpr Hint kHints[] = {
    {"list", "to list entity TYPES use: zarnik entity types --json (rows of one type: zarnik entity items <slug>)"},
    {"show fields", "to see a type's fields use: zarnik entity schema <slug>"},
};

struct EntityTypeRow {
    std::string name, slug, description;
};

Result<std::vector<EntityTypeRow>> parseEntityTypes(const Value& data) {
    std::vector<EntityTypeRow> rows;
    ZARNIK_TRY(json::readObjectList(data, "entities", "", rows, [](const Value& e, const std::string& at, EntityTypeRow& r) -> Status {
        for (auto [name, field] : {std::pair{"name", &r.name}, {"slug", &r.slug}, {"description", &r.description}})
            ZARNIK_TRY(json::readText(e, name, at, *field));
        return {};
    }));
    return rows;
}

void printEntityTypes(Context& ctx, const std::vector<EntityTypeRow>& rows) {
    ctx.out << "entity types: " << rows.size() << "\n";
    for (const EntityTypeRow& r : rows) {
        ctx.out << "  " << base::padRight(visibleField(r.slug), 24) << " " << visibleField(r.name);
        if (!r.description.empty()) ctx.out << "  \u2014 " << visibleField(truncate(r.description, 60));
        ctx.out << "\n";
    }
}

struct EntityTypesOptions {
    bool json = false;
};

int entityTypes(LeafContext& ctx, const EntityTypesOptions& o, std::span<const std::string>, PlatformClient& client) {
    auto rows = client.call(kEntityTypesQuery, std::nullopt, parseEntityTypes);
    if (!rows) return printFailure(ctx, rows.error());
    if (o.json) {
        Value list = Value::array();
        for (const EntityTypeRow& r : *rows)
            list.push_back(Value{{"name", r.name}, {"slug", r.slug}, {"description", r.description}});
        Value doc = Value::object();
        doc["types"] = std::move(list);
        return printJSON(ctx, doc);
    }
    printEntityTypes(ctx, *rows);
    return 0;
}

}  // namespace

const LeafInfo kEntityTypesInfo{.path = "entity types",
                                .usage = "entity types [--json] --url \u2026 --key \u2026",
                                .arity = kNoArgs,
                                .timeout = {kReadTimeoutSeconds},
                                .positionals = PositionalRefusal::earlyWithLine,
                                .missingKeyLine = kEntityMissingKeyLine};

namespace {

const LeafSpec<EntityTypesOptions> kEntityTypes{
    .info = kEntityTypesInfo,
    .flags = [](LeafFlags& f, EntityTypesOptions& o) { f.json(o.json); },
    .run = entityTypes,
};

}  // namespace

const Group kEntityGroup{
    .scope = "entity",
    .usage = "entity <types|schema|items|get|create|update|delete|restore|delete-type|create-type|restore-type|"
             "add-field|set-display-field|count|stage-list|stage-publish|stage-discard> \u2026",
    .commands = kLeaves,
    .hints = kHints,
};
const Command kEntityCommand{.word = "entity", .group = &kEntityGroup};

int runEntity(Context& ctx, std::span<const std::string> args) { return runCommand(ctx, kEntityCommand, args); }

int runEntityTypes(Context& ctx, std::span<const std::string> args) { return runLeaf(ctx, kEntityTypes, args); }

}  // namespace zarnik::cli::entity
