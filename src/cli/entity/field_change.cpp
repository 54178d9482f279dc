#include "cli/entity/field_change.h"

#include <optional>
#include <ostream>

#include <fmt/format.h>

#include "base/gofmt.h"
#include "base/unicode.h"
#include "cli/entity/computed.h"
#include "cli/entity/stage.h"
#include "cli/entity/fields.h"
#include "cli/entity/runners.h"
#include "cli/entity/schema.h"
#include "cli/env.h"
#include "cli/input.h"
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

constexpr std::string_view kChangeFieldsMutation =
    "mutation ChangeFields($slug: String!, $input: UpdateEntityInput!) {\n"
    "  updateEntity(slug: $slug, input: $input) { slug }\n"
    "}";

constexpr std::string_view kConfirmPrompt = "apply this schema change? type y to confirm: ";

// The same definition under a new name: the stored parts, and a computed descriptor in its
// input form. Select options live in the stored config and travel with it.
Value ownPropertyInput(const std::string& name, const EntityProperty& p) {
    Value o = Value::object();
    o["name"] = name;
    o["type"] = p.typeSlug;
    if (p.required) o["required"] = true;
    if (p.unique) o["unique"] = true;
    if (p.isArray) o["is_array"] = true;
    if (p.localized) o["localized"] = true;
    if (!p.entityRef.empty()) o["entity_ref"] = p.entityRef;
    const std::string_view cfg = trimSpace(p.config);
    if (!cfg.empty() && cfg != "null")
        if (auto v = json::parse(cfg); v && !v->is_null()) o["config"] = std::move(*v);
    if (p.computed) o["computed"] = computedPayload(*p.computed);
    putPropertyRules(o, p);
    return o;
}

bool confirmed(const std::string& data) {
    auto v = json::parseData(data);
    if (!v) return false;
    auto u = json::readObject(*v, "updateEntity", "");
    return u && *u;
}

}  // namespace

int runEntityFieldChange(Context& ctx, FieldChange kind, std::span<const std::string> args) {
    const bool rename = kind == FieldChange::Rename;
    LeafCommand cmd(ctx, rename ? "entity rename-field" : "entity remove-field");
    base::FlagSet& f = cmd.flags;
    bool& yes = f.boolFlag("yes", false, "skip the confirmation prompt (non-interactive use)");
    bool& stage = f.boolFlag("stage", false,
                             "stage the change instead of applying it (nothing is live until `entity stage-publish`)");
    bool& noMove = f.boolFlag("no-move-values", false, "STAGED rename: leave the stored values under the old key");
    std::string* name = nullptr;
    std::string* from = nullptr;
    std::string* to = nullptr;
    if (rename) {
        from = &f.stringFlag("from", "", "current field name");
        to = &f.stringFlag("to", "", "new field name");
    } else {
        name = &f.stringFlag("name", "", "field to remove");
    }
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1)
        return cmd.usage(rename ? "entity rename-field <type-slug> --from <a> --to <b> [--yes] --url \u2026 --key \u2026"
                                : "entity remove-field <type-slug> --name <n> [--yes] --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& slug = (*pos)[0];

    if (rename) {
        if (!isSafeIdent(*from) || !isSafeIdent(*to)) {
            ctx.err << "✗ --from/--to must be plain identifiers (letters/digits/underscore, not starting with a digit)\n";
            return 2;
        }
        if (*from == *to) {
            ctx.err << "✗ --from and --to are the same name \u2014 nothing to rename\n";
            return 2;
        }
    } else if (!isSafeIdent(*name)) {
        ctx.err << "✗ --name " << quote(*name)
                << " must be a plain identifier (letters/digits/underscore, not starting with a digit)\n";
        return 2;
    }

    PlatformClient client(ctx, *ep, kWriteTimeoutSeconds);
    auto data = client.post(kEntityOwnSchemaQuery, Value{{"slug", slug}});
    auto def = data ? [&]() -> Result<EntityDefinition> {
        auto v = json::parseData(*data);
        auto d = v ? parseEntityDefinition(*v) : std::unexpected(v.error());
        if (!d) return std::unexpected(wrap("decode schema", d.error()));
        return d;
    }()
                    : std::unexpected(data.error());
    if (!def) {
        ctx.err << "✗ " << def.error().message << "\n";
        return 1;
    }
    if (!def->own) {
        ctx.err << notFoundLine(slug);
        return 1;
    }
    const EntityType& own = *def->own;
    std::vector<std::string> ownNames;
    for (const EntityProperty& p : own.properties) ownNames.push_back(p.name);
    const std::string ownList = ownNames.empty() ? "(none)" : fmt::format("{}", fmt::join(ownNames, ", "));
    auto findOwn = [&](const std::string& n) -> const EntityProperty* {
        for (const EntityProperty& p : own.properties)
            if (p.name == n) return &p;
        return nullptr;
    };
    auto inAll = [&](const std::string& n) {
        for (const std::string& a : def->allPropertyNames)
            if (a == n) return true;
        return false;
    };

    Value input = Value::object();
    std::vector<std::string> picture;
    const EntityProperty* target = nullptr;
    if (rename) {
        target = findOwn(*from);
        if (!target) {
            ctx.err << "✗ " << slug << " has no own field " << quote(*from) << " (own fields: " << ownList << ")\n";
            return 1;
        }
        if (inAll(*to)) {
            ctx.err << "✗ field " << quote(*to) << " already exists on " << slug << " (own or inherited) \u2014 pick another name\n";
            return 1;
        }
        input["properties"] = Value::array({ownPropertyInput(*to, *target)});
        input["remove_properties"] = Value::array({*from});
        picture.push_back(fmt::format("renames field {} \u2192 {} ({}); the renamed definition keeps config/conditions/validation",
                                      quote(*from), quote(*to), propType(shapeOf(*target))));
        // A computed field has no stored values to copy.
        if (stage && !noMove && !target->computed)
            picture.push_back(fmt::format("staged rename COPIES every stored value from {} to {} in the same publish (pass "
                                          "--no-move-values to skip)",
                                          quote(*from), quote(*to)));
        else if (target->computed)
            picture.push_back(fmt::format("{} is computed: {} derives the same values, nothing is stored to move",
                                          quote(*from), quote(*to)));
        else
            picture.push_back(fmt::format("\u26a0 existing row values under {} are NOT migrated \u2014 {} starts empty and the old "
                                          "key stays in the raw JSON",
                                          quote(*from), quote(*to)));
        picture.push_back("the renamed property moves to the END of the property list (upsert-by-name order)");
    } else {
        target = findOwn(*name);
        if (!target) {
            if (inAll(*name))
                ctx.err << "✗ field " << quote(*name) << " is INHERITED from the parent type \u2014 remove it on the parent, not on "
                        << slug << "\n";
            else
                ctx.err << "✗ " << slug << " has no own field " << quote(*name) << " (own fields: " << ownList << ")\n";
            return 1;
        }
        input["remove_properties"] = Value::array({*name});
        picture.push_back(fmt::format("removes field {} ({})", quote(*name), propType(shapeOf(*target))));
        picture.push_back(fmt::format("row JSON keeps the stored values under {} but they stop being exposed; `entity add-field "
                                      "{} --name {} --type {}` restores the definition",
                                      quote(*name), slug, *name, target->typeSlug));
    }

    ctx.out << "entity type " << quote(slug) << " (" << own.name << "), " << own.properties.size() << " own propert(ies)\n";
    for (const std::string& line : picture) ctx.out << "  " << line << "\n";

    if (!stage && !yes && !confirmDestructive(ctx, kConfirmPrompt)) return 1;

    if (stage) {
        // A computed field has no stored values, so a staged rename of one copies nothing.
        std::vector<SchemaDataMigration> migrations;
        if (rename && !noMove && !target->computed) migrations = stageMigrationsArg(*from, *to, "");
        if (auto st = stageSchemaChange(client, slug, input, migrations); !st) {
            ctx.err << "✗ " << st.error().message << "\n";
            return 1;
        }
        if (rename)
            ctx.out << "✓ staged: " << slug << "." << *from << " \u2192 " << slug << "." << *to
                    << " \u2014 NOT live yet; inspect with `entity stage-list`, apply with `entity stage-publish`\n";
        else
            ctx.out << "✓ staged: " << slug << "." << *name
                    << " removed \u2014 NOT live yet; inspect with `entity stage-list`, apply with `entity stage-publish`\n";
        return 0;
    }
    auto reply = client.post(kChangeFieldsMutation, Value{{"slug", slug}, {"input", input}});
    if (!reply) {
        ctx.err << "✗ " << reply.error().message << "\n";
        return 1;
    }
    if (!confirmed(*reply)) {
        ctx.err << "✗ server did not confirm the schema change\n";
        return 1;
    }
    if (rename)
        ctx.out << "✓ field renamed: " << slug << "." << *from << " \u2192 " << slug << "." << *to
                << " \u2014 schema rebuild fires server-side\n";
    else
        ctx.out << "✓ field removed: " << slug << "." << *name << " \u2014 schema rebuild fires server-side\n";
    return 0;
}

int runEntityRemoveField(Context& ctx, std::span<const std::string> args) {
    return runEntityFieldChange(ctx, FieldChange::Remove, args);
}
int runEntityRenameField(Context& ctx, std::span<const std::string> args) {
    return runEntityFieldChange(ctx, FieldChange::Rename, args);
}

}  // namespace zarnik::cli::entity
