/*
 * Implements entity remove-field and entity rename-field on one type's own property list.
 * changeField checks the flag names and reads the type's own definition together with its full
 * inherited name list. It then plans the change, prints the plan, asks for confirmation unless
 * --yes or --stage is given, and either stages the change or sends an updateEntity mutation. A
 * rename is sent as an upsert of the same definition under the new name plus a removal of the old
 * name, so config, computed descriptor and rules carry over. A removal sends only
 * remove_properties.
 */
#include <optional>
#include <ostream>

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/text_format.h"
#include "base/unicode.h"
#include "cli/entity/computed.h"
#include "cli/entity/stage.h"
#include "cli/entity/fields.h"
#include "cli/entity/leaves.h"
#include "cli/entity/schema.h"
#include "cli/entity/schema_change.h"
#include "cli/env.h"
#include "cli/input.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using base::quote;
using base::unicode::trimSpace;
using json::Value;

namespace {

// The own read carries the computed descriptor as well: a renamed computed field must stay
// computed, never come back as a stored, writable one.
constexpr std::string_view kEntityOwnSchemaQuery =
    "query EntityOwnSchema($slug: String!) {\n"
    "  own: entity(slug: $slug, includeInherited: false) {\n"
    "    name slug description extends\n"
    "    properties {\n"
    "      name type_slug required unique is_array localized entity_ref config\n"
    "      computed { kind path source aggregate relation property expression }\n"
    "      conditions { field operator value }\n"
    "      validation { type value message expression }\n"
    "    }\n"
    "  }\n"
    "  all: entity(slug: $slug, includeInherited: true) {\n"
    "    properties { name }\n"
    "  }\n"
    "}";

// Asks only for the slug back; confirmedWrite treats the change as done only when updateEntity
// comes back as an object.
constexpr std::string_view kChangeFieldsMutation =
    "mutation ChangeFields($slug: String!, $input: UpdateEntityInput!) {\n"
    "  updateEntity(slug: $slug, input: $input) { slug }\n"
    "}";

// The same definition under a new name: the stored parts, and a computed descriptor in its
// input form. Select options live in the stored config and travel with it.
Value ownPropertyInput(const std::string& name, const EntityProperty& p) {
    // unique is passed on its own because TypeShape carries no unique flag.
    Value o = propertyInput(name, shapeOf(p), p.unique);
    // An empty or literal null config adds nothing, so the input then carries no config member.
    const std::string_view cfg = trimSpace(p.config);
    if (!cfg.empty() && cfg != "null")
        // The stored config goes back with every number as the server wrote it.
        if (auto v = json::parse(cfg); v && !v->is_null()) o["config"] = std::move(*v);
    if (p.computed) o["computed"] = computedPayload(*p.computed);
    // Added last so the conditions and validation rules travel with the renamed definition, as the
    // picture line promises.
    putPropertyRules(o, p);
    return o;
}

// Chooses which of the two leaves runs through the shared helpers below.
enum class FieldChange { Remove, Rename };

// Flags shared by both leaves; --no-move-values has an effect only on a staged rename of a stored
// field, as applyFieldChange checks.
void commonFlags(LeafFlags& f, FieldChangeOptions& o) {
    f.boolean(o.yes, "yes", "skip the confirmation prompt (non-interactive use)");
    f.boolean(o.stage, "stage",
              "stage the change instead of applying it (nothing is live until `entity stage-publish`)");
    f.boolean(o.noMove, "no-move-values", "STAGED rename: leave the stored values under the old key");
}

// The field names the flags give must be plain identifiers; 2 when they are not.
int checkFieldNames(Context& ctx, FieldChange kind, const FieldChangeOptions& o) {
    if (kind == FieldChange::Rename) {
        if (!isSafeIdent(o.from) || !isSafeIdent(o.to))
            return printFailure(
                ctx, "--from/--to must be plain identifiers (letters/digits/underscore, not starting with a digit)", 2);
        if (o.from == o.to) return printFailure(ctx, "--from and --to are the same name \u2014 nothing to rename", 2);
    } else if (!isSafeIdent(o.name)) {
        return printFailure(ctx,
                            "--name " + quote(o.name) +
                                " must be a plain identifier (letters/digits/underscore, not starting with a digit)",
                            2);
    }
    return 0;
}

// One call returns the own definition and, through the all alias, every property name including
// inherited ones, which planFieldChange uses for its clash and inheritance checks.
Result<EntityDefinition> fetchOwnDefinition(PlatformClient& client, const std::string& slug) {
    return client.call(kEntityOwnSchemaQuery, Value{{"slug", slug}}, parseEntityDefinition, "decode schema");
}

// What the change sends and the lines that picture it before it is confirmed.
struct FieldChangePlan {
    // The updateEntity input that staging and the live mutation both send unchanged.
    Value input = Value::object();
    // Lines printed under the header before the prompt, one per effect of the plan.
    std::vector<std::string> picture;
    // Points into the EntityDefinition the plan was built from, so that definition must outlive
    // the plan; applyFieldChange reads its computed flag.
    const EntityProperty* target = nullptr;
};

// The plan of the change on the type's own definition; none when the field cannot be
// changed there (the reason has been printed).
std::optional<FieldChangePlan> planFieldChange(Context& ctx, FieldChange kind, const FieldChangeOptions& o,
                                               const std::string& slug, const EntityDefinition& def) {
    // Dereferenced without a check because changeField returns earlier when the reply has no own
    // entity.
    const EntityType& own = *def.own;
    std::vector<std::string> ownNames;
    for (const EntityProperty& p : own.properties) ownNames.push_back(p.name);
    // Shown in failure messages; e.g. own fields title and body give "title, body", and none gives
    // "(none)".
    const std::string ownList = ownNames.empty() ? "(none)" : fmt::format("{}", fmt::join(ownNames, ", "));
    auto findOwn = [&](const std::string& n) -> const EntityProperty* {
        for (const EntityProperty& p : own.properties)
            if (p.name == n) return &p;
        return nullptr;
    };
    // The new name is checked against every name, own and inherited, so a rename cannot take the
    // name of a parent's field.
    auto inAll = [&](const std::string& n) {
        for (const std::string& a : def.allPropertyNames)
            if (a == n) return true;
        return false;
    };

    FieldChangePlan plan;
    Value& input = plan.input;
    std::vector<std::string>& picture = plan.picture;
    if (kind == FieldChange::Rename) {
        const EntityProperty* target = findOwn(o.from);
        if (!target) {
            printFailure(ctx, fmt::format("{} has no own field {} (own fields: {})", slug, quote(o.from), ownList));
            return std::nullopt;
        }
        if (inAll(o.to)) {
            printFailure(ctx, fmt::format("field {} already exists on {} (own or inherited) \u2014 pick another name",
                                          quote(o.to), slug));
            return std::nullopt;
        }
        plan.target = target;
        // The new definition and the removal of the old name go in one input, so a single
        // updateEntity does both.
        input["properties"] = Value::array({ownPropertyInput(o.to, *target)});
        input["remove_properties"] = Value::array({o.from});
        picture.push_back(fieldLine("renames field {} \u2192 {} ({}); the renamed definition keeps config/conditions/validation",
                                    quote(o.from), quote(o.to), propType(shapeOf(*target))));
        // A computed field has no stored values to copy.
        if (o.stage && !o.noMove && !target->computed)
            picture.push_back(fieldLine("staged rename COPIES every stored value from {} to {} in the same publish (pass "
                                        "--no-move-values to skip)",
                                        quote(o.from), quote(o.to)));
        else if (target->computed)
            picture.push_back(fieldLine("{} is computed: {} derives the same values, nothing is stored to move",
                                        quote(o.from), quote(o.to)));
        else
            picture.push_back(fieldLine("\u26a0 existing row values under {} are NOT migrated \u2014 {} starts empty and the old "
                                        "key stays in the raw JSON",
                                        quote(o.from), quote(o.to)));
        picture.push_back("the renamed property moves to the END of the property list (upsert-by-name order)");
        return plan;
    }
    const EntityProperty* target = findOwn(o.name);
    if (!target) {
        // A name missing from the own list but present among all names can only be inherited, so
        // the message points at the parent type.
        if (inAll(o.name))
            printFailure(ctx, fmt::format("field {} is INHERITED from the parent type \u2014 remove it on the parent, not on {}",
                                          quote(o.name), slug));
        else
            printFailure(ctx, fmt::format("{} has no own field {} (own fields: {})", slug, quote(o.name), ownList));
        return std::nullopt;
    }
    plan.target = target;
    // A removal sends no property definition, only the name.
    input["remove_properties"] = Value::array({o.name});
    picture.push_back(fieldLine("removes field {} ({})", quote(o.name), propType(shapeOf(*target))));
    picture.push_back(fieldLine("row JSON keeps the stored values under {} but they stop being exposed; `entity add-field "
                                "{} --name {} --type {}` restores the definition",
                                quote(o.name), slug, o.name, target->typeSlug));
    return plan;
}

// Stages the planned change or applies it live, and says which.
int applyFieldChange(Context& ctx, FieldChange kind, const FieldChangeOptions& o, const std::string& slug,
                     const FieldChangePlan& plan, PlatformClient& client) {
    const bool rename = kind == FieldChange::Rename;
    if (o.stage) {
        // A computed field has no stored values, so a staged rename of one copies nothing.
        std::vector<SchemaDataMigration> migrations;
        // Only a staged rename of a stored field without --no-move-values carries a migration of
        // values from the old key to the new one.
        if (rename && !o.noMove && !plan.target->computed) migrations = stageMigrationsArg(o.from, o.to, "");
        // A staged change reaches the server but stays unpublished; a failing stage call is
        // printed and its code returned.
        if (auto st = stageSchemaChange(client, slug, plan.input, migrations); !st) return printFailure(ctx, st.error());
        if (rename)
            printLine(ctx.out,
                      "✓ staged: {}.{} \u2192 {}.{} \u2014 NOT live yet; inspect with `entity stage-list`, apply with "
                      "`entity stage-publish`",
                      slug, o.from, slug, o.to);
        else
            printLine(ctx.out,
                      "✓ staged: {}.{} removed \u2014 NOT live yet; inspect with `entity stage-list`, apply with "
                      "`entity stage-publish`",
                      slug, o.name);
        return 0;
    }
    // The live path sends the same input the staged path would have sent.
    auto done = confirmedWrite(client, kChangeFieldsMutation, Value{{"slug", slug}, {"input", plan.input}},
                               "updateEntity", "object", "server did not confirm the schema change");
    if (!done) return printFailure(ctx, done.error());
    if (rename)
        printLine(ctx.out, "✓ field renamed: {}.{} \u2192 {}.{} \u2014 schema rebuild fires server-side", slug, o.from,
                  slug, o.to);
    else
        printLine(ctx.out, "✓ field removed: {}.{} \u2014 schema rebuild fires server-side", slug, o.name);
    return 0;
}

// args holds exactly one type slug, since both specs set the kOneArg arity.
int changeField(Context& ctx, FieldChange kind, const FieldChangeOptions& o, std::span<const std::string> args,
                PlatformClient& client) {
    const std::string& slug = args[0];
    // Names are checked before the definition is fetched, so a bad flag costs no request.
    if (int st = checkFieldNames(ctx, kind, o); st != 0) return st;
    auto def = fetchOwnDefinition(client, slug);
    if (!def) return printFailure(ctx, def.error());
    // A reply without the own entity means the slug names no type.
    if (!def->own) return printFailure(ctx, notFoundMessage(slug));
    auto plan = planFieldChange(ctx, kind, o, slug, *def);
    // planFieldChange has already printed the reason, so only the exit code is left to return.
    if (!plan) return 1;
    printLine(ctx.out, "entity type {} ({}), {} own propert(ies)", quote(slug), def->own->name,
              def->own->properties.size());
    for (const std::string& line : plan->picture) printLine(ctx.out, "  {}", line);
    // A staged change skips the prompt because nothing is live until publish; a declined prompt
    // returns 1 with nothing sent.
    if (!o.stage && !o.yes && !confirmDestructive(ctx, kSchemaChangePrompt)) return 1;
    return applyFieldChange(ctx, kind, o, slug, *plan, client);
}

}  // namespace

// Remove leaf: one positional type slug, the shared flags and --name.
const LeafSpec<FieldChangeOptions> kEntityRemoveField{
    .info = {.path = "entity remove-field",
             .usageArgs = "<type-slug> --name <n> [--yes] --url \u2026 --key \u2026",
             .arity = kOneArg,
             .timeout = {kWriteTimeoutSeconds}},
    .help = {.synopsis = "zarnik entity remove-field <type-slug> --name <n> [--stage] [--yes] --url … --key …"},
    .flags =
        [](LeafFlags& f, FieldChangeOptions& o) {
            commonFlags(f, o);
            f.text(o.name, "name", "field to remove");
        },
    .run = [](LeafContext& ctx, const FieldChangeOptions& o, std::span<const std::string> args, PlatformClient& client) {
        return changeField(ctx, FieldChange::Remove, o, args, client);
    },
};

// Rename leaf: the synopsis nests --no-move-values under --stage because only a staged rename
// copies values.
const LeafSpec<FieldChangeOptions> kEntityRenameField{
    .info = {.path = "entity rename-field",
             .usageArgs = "<type-slug> --from <a> --to <b> [--yes] --url \u2026 --key \u2026",
             .arity = kOneArg,
             .timeout = {kWriteTimeoutSeconds}},
    .help = {.synopsis =
                 "zarnik entity rename-field <type-slug> --from <a> --to <b> [--stage [--no-move-values]]\n"
                 "[--yes] --url … --key …"},
    .flags =
        [](LeafFlags& f, FieldChangeOptions& o) {
            commonFlags(f, o);
            f.text(o.from, "from", "current field name");
            f.text(o.to, "to", "new field name");
        },
    .run = [](LeafContext& ctx, const FieldChangeOptions& o, std::span<const std::string> args, PlatformClient& client) {
        return changeField(ctx, FieldChange::Rename, o, args, client);
    },
};

}  // namespace zarnik::cli::entity
