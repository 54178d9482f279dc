// Staged schema change sets: the staging request and the commands that list, publish and
// discard them.
#include "cli/entity/stage.h"

#include "base/json.h"
#include "base/unicode.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using json::Value;

const std::string_view kStageSchemaMutation =
    "mutation StageSchema($slug: String!, $input: UpdateEntityInput!, $migrations: [SchemaDataMigrationInput!]) "
    "{ stageEntityDefinition(slug: $slug, input: $input, migrations: $migrations) { slug updated_at } }";

namespace {

bool blank(std::string_view s) { return base::unicode::trimSpace(s).empty(); }

}  // namespace

Value schemaDataMigrationJSON(const SchemaDataMigration& m) {
    Value v = Value::object();
    v["from"] = m.from;
    if (!blank(m.to)) v["to"] = m.to;
    if (!blank(m.cast)) v["cast"] = m.cast;
    return v;
}

std::vector<SchemaDataMigration> stageMigrationsArg(std::string_view from, std::string_view to, std::string_view cast) {
    return {SchemaDataMigration{std::string(from), blank(to) ? std::string() : std::string(to),
                                blank(cast) ? std::string() : std::string(cast)}};
}

Status stageSchemaChange(PlatformClient& client, std::string_view slug, const Value& input,
                         std::span<const SchemaDataMigration> migrations) {
    Value vars = Value::object();
    vars["slug"] = std::string(slug);
    vars["input"] = input;
    if (!migrations.empty()) {
        Value list = Value::array();
        for (const SchemaDataMigration& m : migrations) list.push_back(schemaDataMigrationJSON(m));
        vars["migrations"] = std::move(list);
    }
    auto data = client.post(kStageSchemaMutation, vars);
    if (!data) return std::unexpected(data.error());
    auto v = json::parseData(*data);
    if (!v) return fail("server did not confirm the staged change");
    auto staged = json::readObject(*v, "stageEntityDefinition", "");
    if (!staged || !*staged || !(*staged)->is_object()) return fail("server did not confirm the staged change");
    std::string gotSlug, updatedAt;
    if (!json::readText(**staged, "slug", "stageEntityDefinition", gotSlug) ||
        !json::readText(**staged, "updated_at", "stageEntityDefinition", updatedAt))
        return fail("server did not confirm the staged change");
    return {};
}

}  // namespace zarnik::cli::entity
