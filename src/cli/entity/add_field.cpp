#include "cli/entity/add_field.h"

#include "base/unicode.h"
#include "cli/entity/stage.h"

#include <ostream>

#include <fmt/format.h>

#include "base/gofmt.h"
#include "base/unicode.h"
#include "cli/entity/computed.h"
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

constexpr std::string_view kAddFieldMutation =
    "mutation AddField($slug: String!, $input: UpdateEntityInput!) {\n"
    "  updateEntity(slug: $slug, input: $input) { slug }\n"
    "}";

constexpr std::string_view kUsage =
    "entity add-field <slug> --name <n> (--type <t> | --computed '<json>') [--label s] [--editor markdown|plain|html] "
    "[--option Label:value]... [--config '{\u2026}'] [--entity-ref r] [--required] [--unique] [--is-array] [--localized] "
    "[--yes] --url \u2026 --key \u2026";

constexpr std::string_view kConfirmPrompt = "apply this schema change? type y to confirm: ";

// Whether the mutation reply names the updated type.
bool confirmed(const std::string& data) {
    auto v = json::parseData(data);
    if (!v) return false;
    auto u = json::readObject(*v, "updateEntity", "");
    return u && *u;
}

}  // namespace

int runEntityAddField(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "entity add-field");
    base::FlagSet& f = cmd.flags;
    std::string& name = f.stringFlag("name", "", "field name \u2014 a plain identifier (required)");
    std::string& type = f.stringFlag("type", "", "canonical type slug: " + canonicalList() + " (required)");
    std::string& label = f.stringFlag("label", "", "human label stored as config.label metadata");
    std::string& editor =
        f.stringFlag("editor", "", "text-field editor: markdown (default), plain (short copy) or html (visual; --type text only)");
    std::string& config =
        f.stringFlag("config", "", "extra field config as a JSON object (merged with --label/--editor/--option)");
    std::string& computedRaw = f.stringFlag(
        "computed", "",
        "derived (computed) field descriptor as JSON: {\"kind\":\"rollup\",\"aggregate\":\"sum\",\"relation\":\"lines\","
        "\"property\":\"total\"}, {\"kind\":\"lookup\",\"path\":[\"customer\"],\"source\":\"name\"} or "
        "{\"kind\":\"formula\",\"expression\":\"round(total / qty, 2)\",\"type\":\"number\"} \u2014 lookup/rollup derive the "
        "field type, a formula declares it, so --type is never used with --computed");
    std::vector<std::string>& optionTexts =
        f.listFlag("option", "select choice Label:value (repeatable; only with --type select; value alone = label=value)",
                   [](std::string_view text) -> Status {
                       if (auto o = parseOption(text); !o) return std::unexpected(o.error());
                       return {};
                   });
    std::string& entityRef =
        f.stringFlag("entity-ref", "", "target entity slug when --type entity (polymorphic blocks omit it)");
    bool& required = f.boolFlag("required", false, "value must be present on every write");
    bool& unique = f.boolFlag("unique", false, "value must be unique across the type's rows");
    bool& isArray = f.boolFlag("is-array", false, "the field holds a list of values");
    bool& localized = f.boolFlag("localized", false, "the field holds per-locale values");
    bool& yes = f.boolFlag("yes", false, "skip the confirmation prompt (non-interactive use)");
    bool& stage = f.boolFlag("stage", false,
                             "stage the change instead of applying it (nothing is live until `entity stage-publish`)");
    std::string& cast = f.stringFlag("cast", "", "STAGED type change: convert the stored values (text|number|boolean)");
    bool& noCast = f.boolFlag("no-cast", false, "STAGED type change: keep the stored values as they are");

    auto pos = cmd.parse(args);
    if (!pos) return 2;
    // The flag set has refused any option that does not read.
    auto options = optionList(optionTexts);
    if (!options) return 2;
    if (pos->size() != 1) return cmd.usage(kUsage);
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& slug = (*pos)[0];

    if (!isSafeIdent(name)) {
        ctx.err << "✗ --name " << quote(name)
                << " must be a plain identifier (letters/digits/underscore, not starting with a digit)\n";
        return 2;
    }
    auto computed = parseComputedFlag(computedRaw);
    if (!computed) {
        ctx.err << "✗ --computed: " << computed.error().message << "\n";
        return 2;
    }

    TypeShape shape{.isArray = false, .localized = localized, .required = required};
    if (*computed) {
        if (!trimSpace(type).empty()) {
            ctx.err << "✗ --computed derives the field type \u2014 drop --type (count \u2192 int, sum/avg/min/max \u2192 "
                       "number, lookup \u2192 the source field's type)\n";
            return 2;
        }
        std::vector<std::string> extra;
        if (required || unique || isArray || localized) extra.push_back("--required/--unique/--is-array/--localized");
        if (!trimSpace(entityRef).empty()) extra.push_back("--entity-ref");
        if (!trimSpace(editor).empty() || !optionTexts.empty()) extra.push_back("--editor/--option");
        if (!trimSpace(config).empty()) extra.push_back("--config (use --label for the display label)");
        if (!extra.empty()) {
            ctx.err << "✗ --computed is a read-only derived field \u2014 these flags do not apply: "
                    << fmt::format("{}", fmt::join(extra, ", ")) << "\n";
            return 2;
        }
    } else {
        NormalizedType nt = normalizeTypeSlug(type);
        if (!nt.error.empty()) {
            ctx.err << "✗ --type " << nt.error << "\n";
            return 2;
        }
        if (!nt.embeddedRef.empty() && !entityRef.empty() && nt.embeddedRef != entityRef) {
            ctx.err << "✗ --type embeds ref " << quote(nt.embeddedRef) << " but --entity-ref says " << quote(entityRef)
                    << " \u2014 pick one\n";
            return 2;
        }
        shape.type = nt.type;
        shape.entityRef = nt.embeddedRef.empty() ? entityRef : nt.embeddedRef;
        shape.isArray = nt.isList || isArray;
        if (shape.type == "entity" && shape.entityRef.empty() && !shape.isArray)
            ctx.err << "! entity field with no --entity-ref resolves as a bare ID until the ref exists (polymorphic blocks "
                       "pass --is-array instead)\n";
    }

    PlatformClient client(ctx, *ep, kWriteTimeoutSeconds);
    auto schema = fetchEntitySchema(client, slug);
    if (!schema) {
        ctx.err << "✗ " << schema.error().message << "\n";
        return 1;
    }
    if (!schema->entity) {
        ctx.err << notFoundLine(slug);
        return 1;
    }
    const EntityType& owner = *schema->entity;
    ctx.out << "entity type " << quote(slug) << " (" << owner.name << "), " << owner.properties.size() << " propert(ies)\n";

    const EntityProperty* existing = nullptr;
    for (const EntityProperty& p : owner.properties)
        if (p.name == name) {
            existing = &p;
            break;
        }

    if (*computed) {
        if (existing && !existing->computed) {
            ctx.err << "✗ field " << quote(name) << " already exists as a STORED field (" << propType(shapeOf(*existing))
                    << ") \u2014 remove it first (`entity remove-field " << slug << " --name " << name
                    << "`), then add the computed one\n";
            return 1;
        }
        auto derived = deriveComputedType(client, slug, owner, **computed);
        if (!derived) {
            ctx.err << "✗ --computed: " << derived.error().message << "\n";
            return 2;
        }
        shape.type = *derived;
        ctx.out << "appends computed field " << quote(name) << " (" << shape.type << ") \u2014 "
                << describeComputed(**computed) << "\n";
    } else if (existing) {
        ctx.out << "\u26a0 field " << quote(name) << " ALREADY EXISTS (" << propType(shapeOf(*existing))
                << ") \u2014 updateEntity upserts by name, so this REPLACES its definition; existing values keep their rows "
                   "but must fit the new type\n";
    } else {
        ctx.out << "appends field " << quote(name) << " (" << propType(shape) << ")\n";
    }

    if (!stage && !yes && !confirmDestructive(ctx, kConfirmPrompt)) return 1;

    Value prop = Value::object();
    prop["name"] = name;
    prop["type"] = shape.type;
    if (shape.isArray) prop["is_array"] = true;
    if (required) prop["required"] = true;
    if (unique) prop["unique"] = true;
    if (localized) prop["localized"] = true;
    if (!shape.entityRef.empty()) prop["entity_ref"] = shape.entityRef;
    auto cfg = buildFieldConfig(config, label, editor, *options, shape.type);
    if (!cfg) {
        ctx.err << "✗ " << cfg.error().message << "\n";
        return 2;
    }
    if (*cfg) prop["config"] = std::move(**cfg);
    if (*computed) prop["computed"] = computedPayload(**computed);

    const bool retype = existing && !existing->computed && !*computed &&
                        storedTypeIdentity(shapeOf(*existing)) != storedTypeIdentity(shape);
    Value input = Value::object();
    input["properties"] = Value::array({prop});

    if (stage) {
        if (retype && base::unicode::trimSpace(cast).empty() && !noCast) {
            ctx.err << "✗ " << slug << "." << name << " changes type (" << propType(shapeOf(*existing)) << " \u2192 "
                    << propType(shape) << "): pass --cast text|number|boolean to convert the stored values, or --no-cast "
                    << "to keep them raw\n";
            return 2;
        }
        std::vector<SchemaDataMigration> migrations;
        if (!base::unicode::trimSpace(cast).empty()) migrations = stageMigrationsArg(name, "", cast);
        if (auto st = stageSchemaChange(client, slug, input, migrations); !st) {
            ctx.err << "✗ " << st.error().message << "\n";
            return 1;
        }
        ctx.out << "✓ staged: " << slug << "." << name << " (" << propType(shape)
                << ") \u2014 NOT live yet; inspect with `entity stage-list`, apply with `entity stage-publish`\n";
        return 0;
    }
    if (retype) {
        ctx.err << "✗ " << slug << "." << name << " changes type (" << propType(shapeOf(*existing)) << " \u2192 "
                << propType(shape) << "): live retypes are destructive \u2014 restage with --stage (and --cast "
                << "text|number|boolean) and publish from the change set\n";
        return 2;
    }
    auto data = client.post(kAddFieldMutation, Value{{"slug", slug}, {"input", input}});
    if (!data) {
        ctx.err << "✗ " << data.error().message << "\n";
        return 1;
    }
    if (!confirmed(*data)) {
        ctx.err << "✗ server did not confirm the schema change\n";
        return 1;
    }
    ctx.out << "✓ field " << (existing ? "replaced" : "appended") << ": " << slug << "." << name << " ("
            << propType(shape) << ") \u2014 schema rebuild fires server-side\n";
    return 0;
}

}  // namespace zarnik::cli::entity
