/*
 * Registers the entity command family: a table of leaf commands and a group that holds the
 * family's usage line, the leaf words that line leaves out, the help order and hints for mistaken
 * words. The one leaf defined here lists the content types. It sends a single GraphQL query
 * through the platform client and decodes the entities list into rows. It then prints them either
 * as a JSON document under "types" or as an aligned text list. The other leaves appear here only
 * through their specs.
 */
#include "cli/entity/entity.h"

#include <ostream>

#include "base/text_format.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/try.h"
#include "cli/entity/leaves.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using json::Value;

namespace {

// Asks only for the three text members that parseEntityTypes reads; a member added here is not
// decoded unless the row struct and the parser gain it too.
constexpr std::string_view kEntityTypesQuery =
    "query EntityTypes {\n"
    "  entities { name slug description }\n"
    "}";

// The words of the family in the order the valid-words line gives them.
constexpr Command kLeaves[] = {
    leafCommand<kEntityTypes>(),
    leafCommand<kEntitySchema>(),
    leafCommand<kEntityItems>(),
    leafCommand<kEntityGet>(),
    leafCommand<kEntityCreate>(),
    leafCommand<kEntityUpdate>(),
    leafCommand<kEntityCreateBatch>(),
    leafCommand<kEntityUpdateBatch>(),
    leafCommand<kEntityDelete>(),
    leafCommand<kEntityRestore>(),
    leafCommand<kEntityRestoreBatch>(),
    leafCommand<kEntityDeleteType>(),
    leafCommand<kEntityCreateType>(),
    leafCommand<kEntityRestoreType>(),
    leafCommand<kEntityAddField>(),
    leafCommand<kEntitySetDisplayField>(),
    leafCommand<kEntityRemoveField>(),
    leafCommand<kEntityRenameField>(),
    leafCommand<kEntityCount>(),
    leafCommand<kEntityStageList>(),
    leafCommand<kEntityStagePublish>(),
    leafCommand<kEntityStageDiscard>(),
};

// Each pair couples a word with the line that points to the command for it, such as the items leaf
// for the rows of one type.
constexpr Hint kHints[] = {
    {"list", "to list entity TYPES use: zarnik entity types --json (rows of one type: zarnik entity items <slug>)"},
    {"show fields", "to see a type's fields use: zarnik entity schema <slug>"},
};

// One decoded type; the parser fills all three members from text members of the reply.
struct EntityTypeRow {
    std::string name, slug, description;
};

// Reads data.entities as a list of objects; the first member that json::readText refuses ends the
// whole decode through ZARNIK_TRY, so one bad row yields no rows at all.
Result<std::vector<EntityTypeRow>> parseEntityTypes(const Value& data) {
    std::vector<EntityTypeRow> rows;
    ZARNIK_TRY(json::readObjectList(data, "entities", "", rows, [](const Value& e, const std::string& at, EntityTypeRow& r) -> Status {
        // The pairs bind each JSON key to the row member it fills, so the three reads share one
        // loop.
        for (auto [name, field] : {std::pair{"name", &r.name}, {"slug", &r.slug}, {"description", &r.description}})
            ZARNIK_TRY(json::readText(e, name, at, *field));
        return {};
    }));
    return rows;
}

// A header with the count, then one line per row: the slug padded to 24 columns plus a blank, the
// name, and the description cut by displayCut to 60 when non-empty; e.g. slug "post" gets 20
// padding blanks before the separating blank.
void printEntityTypes(Context& ctx, const std::vector<EntityTypeRow>& rows) {
    ctx.out << "entity types: " << rows.size() << "\n";
    for (const EntityTypeRow& r : rows) {
        ctx.out << "  " << base::padRight(visibleField(r.slug), 24) << " " << visibleField(r.name);
        if (!r.description.empty()) ctx.out << "  \u2014 " << visibleField(displayCut(ctx, r.description, 60));
        ctx.out << "\n";
    }
}

// A failed call prints the failure and returns its code, so neither output form is written.
int entityTypes(LeafContext& ctx, const JsonOnly& o, std::span<const std::string>, PlatformClient& client) {
    auto rows = client.call(kEntityTypesQuery, std::nullopt, parseEntityTypes);
    if (!rows) return printFailure(ctx, rows.error());
    // The JSON form keeps the reply's order and every description uncut, unlike the text form.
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

// Binds the path, usage, no-positional arity and read timeout to the JSON-only flags and the run
// function above.
const LeafSpec<JsonOnly> kEntityTypes{
    .info = {.path = "entity types",
             .usageArgs = "[--json] --url \u2026 --key \u2026",
             .arity = kNoArgs,
             .timeout = {kReadTimeoutSeconds},
             .positionals = PositionalRefusal::earlyWithLine,
             .missingKeyLine = kEntityMissingKeyLine},
    .help = {.synopsis = "zarnik entity types [--json] --url <graphql-endpoint> --key <vmr-api-key>"},
    .flags = jsonOnly,
    .run = entityTypes,
};

// The usage line lists the words shown to users; leftOut names five words that are in kLeaves but
// absent from that line, and helpOrder fixes the order the help text walks.
const Group kEntityGroup{
    .scope = "entity",
    .usage = "entity <types|schema|items|get|create|update|delete|restore|delete-type|create-type|restore-type|"
             "add-field|set-display-field|count|stage-list|stage-publish|stage-discard> \u2026",
    .leftOut = "create-batch update-batch restore-batch remove-field rename-field",
    .commands = kLeaves,
    .hints = kHints,
    .helpOrder = "types schema items count get create update delete create-batch update-batch restore restore-batch "
                 "create-type restore-type set-display-field delete-type add-field remove-field rename-field "
                 "stage-list stage-publish stage-discard",
};
// The top-level word that routes to the group; entity.h exports only this.
const Command kEntityCommand{.word = "entity", .group = &kEntityGroup};

}  // namespace zarnik::cli::entity
