#pragma once
// Staged schema change sets: a pending rewrite of one type's definition kept by the
// platform beside the live schema, with the data migrations run when it is published.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

// One data migration (SchemaDataMigrationInput): a rename copies the stored values of
// `from` to `to`; a cast converts the stored values of a retyped field `from` to `cast`
// (text, number or boolean). Blank `to` and `cast` are left out of the wire form.
struct SchemaDataMigration {
    std::string from, to, cast;
};

// The wire form of one migration: {"from", "to" unless blank, "cast" unless blank}.
base::json::Value schemaDataMigrationJSON(const SchemaDataMigration& m);

// Exactly one migration of the three values, unchanged.
std::vector<SchemaDataMigration> stageMigrationsArg(std::string_view from, std::string_view to, std::string_view cast);

extern const std::string_view kStageSchemaMutation;

// Stages `input` (an UpdateEntityInput object) as the pending definition of type `slug`
// with mutation StageSchema; variables {slug, input, migrations}, migrations only when
// there is at least one. A failed request is returned unchanged; a reply that does not
// decode or holds no change set gives "server did not confirm the staged change".
Status stageSchemaChange(PlatformClient& client, std::string_view slug, const base::json::Value& input,
                         std::span<const SchemaDataMigration> migrations);

}  // namespace zarnik::cli::entity
