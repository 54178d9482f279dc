#include "cli/entity/add_field.h"

#include <optional>
#include <ostream>
#include <vector>

#include <fmt/format.h>

#include "base/json_value.h"
#include "base/text_format.h"
#include "base/unicode.h"
#include "cli/entity/computed.h"
#include "cli/entity/fields.h"
#include "cli/entity/leaves.h"
#include "cli/entity/schema.h"
#include "cli/entity/schema_change.h"
#include "cli/entity/stage.h"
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

constexpr std::string_view kAddFieldMutation =
    "mutation AddField($slug: String!, $input: UpdateEntityInput!) {\n"
    "  updateEntity(slug: $slug, input: $input) { slug }\n"
    "}";

void addFieldFlags(LeafFlags& f, AddFieldOptions& o) {
    f.text(o.name, "name", "field name \u2014 a plain identifier (required)");
    f.text(o.type, "type", "canonical type slug: " + canonicalList() + " (required)");
    f.text(o.label, "label", "human label stored as config.label metadata");
    f.text(o.editor, "editor",
           "text-field editor: markdown (default), plain (short copy) or html (visual; --type text only)");
    f.text(o.config, "config", "extra field config as a JSON object (merged with --label/--editor/--option)");
    f.text(o.computed, "computed",
           "derived (computed) field descriptor as JSON: {\"kind\":\"rollup\",\"aggregate\":\"sum\",\"relation\":\"lines\","
           "\"property\":\"total\"}, {\"kind\":\"lookup\",\"path\":[\"customer\"],\"source\":\"name\"} or "
           "{\"kind\":\"formula\",\"expression\":\"round(total / qty, 2)\",\"type\":\"number\"} \u2014 lookup/rollup derive the "
           "field type, a formula declares it, so --type is never used with --computed");
    f.list(o.optionTexts, "option",
           "select choice Label:value (repeatable; only with --type select; value alone = label=value)",
           [](std::string_view text) -> Status {
               if (auto opt = parseOption(text); !opt) return std::unexpected(opt.error());
               return {};
           });
    f.text(o.entityRef, "entity-ref", "target entity slug when --type entity (polymorphic blocks omit it)");
    f.boolean(o.required, "required", "value must be present on every write");
    f.boolean(o.unique, "unique", "value must be unique across the type's rows");
    f.boolean(o.isArray, "is-array", "the field holds a list of values");
    f.boolean(o.localized, "localized", "the field holds per-locale values");
    f.boolean(o.yes, "yes", "skip the confirmation prompt (non-interactive use)");
    f.boolean(o.stage, "stage", "stage the change instead of applying it (nothing is live until `entity stage-publish`)");
    f.text(o.cast, "cast", "STAGED type change: convert the stored values (text|number|boolean)");
    f.boolean(o.noCast, "no-cast", "STAGED type change: keep the stored values as they are");
}

}  // namespace

std::optional<FieldRequest> checkAddField(Context& ctx, const AddFieldOptions& o) {
    if (!isSafeIdent(o.name)) {
        printFailure(ctx, "--name " + quote(o.name) +
                              " must be a plain identifier (letters/digits/underscore, not starting with a digit)");
        return std::nullopt;
    }
    auto computed = parseComputedFlag(o.computed);
    if (!computed) {
        printFailure(ctx, wrap("--computed", computed.error()));
        return std::nullopt;
    }
    // The flag set has refused any option that does not read.
    auto options = optionList(o.optionTexts);
    if (!options) {
        printFailure(ctx, options.error(), 2);
        return std::nullopt;
    }
    FieldRequest request{.shape = {.localized = o.localized, .required = o.required},
                         .computed = std::move(*computed),
                         .options = std::move(*options)};
    if (request.computed) {
        if (!trimSpace(o.type).empty()) {
            printFailure(ctx, "--computed derives the field type \u2014 drop --type (count \u2192 int, sum/avg/min/max \u2192 "
                              "number, lookup \u2192 the source field's type)");
            return std::nullopt;
        }
        std::vector<std::string> extra;
        if (o.required || o.unique || o.isArray || o.localized) extra.push_back("--required/--unique/--is-array/--localized");
        if (!trimSpace(o.entityRef).empty()) extra.push_back("--entity-ref");
        if (!trimSpace(o.editor).empty() || !o.optionTexts.empty()) extra.push_back("--editor/--option");
        if (!trimSpace(o.config).empty()) extra.push_back("--config (use --label for the display label)");
        if (!extra.empty()) {
            printFailure(ctx, fmt::format("--computed is a read-only derived field \u2014 these flags do not apply: {}",
                                          fmt::join(extra, ", ")));
            return std::nullopt;
        }
        return request;
    }
    const NormalizedType nt = normalizeTypeSlug(o.type);
    if (!nt.error.empty()) {
        printFailure(ctx, "--type " + nt.error);
        return std::nullopt;
    }
    if (!nt.embeddedRef.empty() && !o.entityRef.empty() && nt.embeddedRef != o.entityRef) {
        printFailure(ctx, fmt::format("--type embeds ref {} but --entity-ref says {} \u2014 pick one", quote(nt.embeddedRef),
                                      quote(o.entityRef)));
        return std::nullopt;
    }
    TypeShape& shape = request.shape;
    shape.type = nt.type;
    shape.entityRef = nt.embeddedRef.empty() ? o.entityRef : nt.embeddedRef;
    shape.isArray = nt.isList || o.isArray;
    if (shape.type == "entity" && shape.entityRef.empty() && !shape.isArray)
        ctx.err << "! entity field with no --entity-ref resolves as a bare ID until the ref exists (polymorphic blocks "
                   "pass --is-array instead)\n";
    return request;
}

namespace {

// The first property of the type with exactly that name.
const EntityProperty* findProperty(const EntityType& owner, std::string_view name) {
    for (const EntityProperty& p : owner.properties)
        if (p.name == name) return &p;
    return nullptr;
}

// The line that pictures the change before it is confirmed.
void printFieldPicture(Context& ctx, const std::string& name, const FieldRequest& request, const EntityProperty* existing) {
    if (request.computed)
        printLine(ctx.out, "appends computed field {} ({}) \u2014 {}", quote(name), request.shape.type,
                  describeComputed(*request.computed));
    else if (existing)
        printLine(ctx.out,
                  "\u26a0 field {} ALREADY EXISTS ({}) \u2014 updateEntity upserts by name, so this REPLACES its "
                  "definition; existing values keep their rows but must fit the new type",
                  quote(name), propType(shapeOf(*existing)));
    else
        printLine(ctx.out, "appends field {} ({})", quote(name), propType(request.shape));
}

}  // namespace

Result<Value> fieldProperty(const AddFieldOptions& o, const FieldRequest& request) {
    Value prop = propertyInput(o.name, request.shape, o.unique);
    auto cfg = buildFieldConfig(o.config, o.label, o.editor, request.options, request.shape.type);
    if (!cfg) return std::unexpected(cfg.error());
    if (*cfg) prop["config"] = std::move(**cfg);
    if (request.computed) prop["computed"] = computedPayload(*request.computed);
    return prop;
}

namespace {

// Stages the change or applies it live, and says which. A change of a stored field's stored
// shape is refused live, and staged only with a decision about the stored values.
int applyAddField(Context& ctx, const AddFieldOptions& o, const std::string& slug, const FieldRequest& request,
                  const EntityProperty* existing, Value prop, PlatformClient& client) {
    const TypeShape& shape = request.shape;
    const bool retype = existing && !existing->computed && !request.computed &&
                        storedTypeIdentity(shapeOf(*existing)) != storedTypeIdentity(shape);
    const std::string field = slug + "." + o.name;
    Value input = Value::object();
    input["properties"] = Value::array({std::move(prop)});

    if (o.stage) {
        const bool cast = !trimSpace(o.cast).empty();
        if (retype && !cast && !o.noCast)
            return printFailure(ctx,
                                fmt::format("{} changes type ({} \u2192 {}): pass --cast text|number|boolean to convert the "
                                            "stored values, or --no-cast to keep them raw",
                                            field, propType(shapeOf(*existing)), propType(shape)),
                                2);
        std::vector<SchemaDataMigration> migrations;
        if (cast) migrations = stageMigrationsArg(o.name, "", o.cast);
        if (auto st = stageSchemaChange(client, slug, input, migrations); !st) return printFailure(ctx, st.error());
        printLine(ctx.out,
                  "✓ staged: {} ({}) \u2014 NOT live yet; inspect with `entity stage-list`, apply with `entity "
                  "stage-publish`",
                  field, propType(shape));
        return 0;
    }
    if (retype)
        return printFailure(ctx,
                            fmt::format("{} changes type ({} \u2192 {}): live retypes are destructive \u2014 restage with "
                                        "--stage (and --cast text|number|boolean) and publish from the change set",
                                        field, propType(shapeOf(*existing)), propType(shape)),
                            2);
    auto done = confirmedWrite(client, kAddFieldMutation, Value{{"slug", slug}, {"input", input}}, "updateEntity",
                               "object", "server did not confirm the schema change");
    if (!done) return printFailure(ctx, done.error());
    printLine(ctx.out, "✓ field {}: {} ({}) \u2014 schema rebuild fires server-side", existing ? "replaced" : "appended",
              field, propType(shape));
    return 0;
}

int addField(LeafContext& ctx, const AddFieldOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];
    auto request = checkAddField(ctx, o);
    if (!request) return 2;

    auto schema = fetchEntitySchema(client, slug);
    if (!schema) return printFailure(ctx, schema.error());
    if (!schema->entity) return printFailure(ctx, notFoundMessage(slug));
    const EntityType& owner = *schema->entity;
    printLine(ctx.out, "entity type {} ({}), {} propert(ies)", quote(slug), owner.name, owner.properties.size());
    const EntityProperty* existing = findProperty(owner, o.name);

    if (request->computed) {
        if (existing && !existing->computed)
            return printFailure(ctx, fmt::format("field {} already exists as a STORED field ({}) \u2014 remove it first "
                                                 "(`entity remove-field {} --name {}`), then add the computed one",
                                                 quote(o.name), propType(shapeOf(*existing)), slug, o.name));
        auto derived = deriveComputedType(client, slug, owner, *request->computed);
        if (!derived) return printFailure(ctx, wrap("--computed", derived.error()), 2);
        request->shape.type = *derived;
    }
    printFieldPicture(ctx, o.name, *request, existing);
    if (!o.stage && !o.yes && !confirmDestructive(ctx, kSchemaChangePrompt)) return 1;

    // A config that does not fit is reported only now, after the lookup and the question.
    auto prop = fieldProperty(o, *request);
    if (!prop) return printFailure(ctx, prop.error(), 2);
    return applyAddField(ctx, o, slug, *request, existing, std::move(*prop), client);
}

}  // namespace

const LeafSpec<AddFieldOptions> kEntityAddField{
    .info = {.path = "entity add-field",
             .usageArgs = "<slug> --name <n> (--type <t> | --computed '<json>') [--label s] "
                          "[--editor markdown|plain|html] [--option Label:value]... [--config '{\u2026}'] [--entity-ref r] "
                          "[--required] [--unique] [--is-array] [--localized] [--yes] --url \u2026 --key \u2026",
             .arity = kOneArg,
             .timeout = {kWriteTimeoutSeconds}},
    .help = {.synopsis =
                 "zarnik entity add-field <slug> --name <n> (--type <t> | --computed '<json>') [--label s]\n"
                 "[--editor markdown|plain|html] [--option Label:value]...\n"
                 "[--config '{…}'] [--entity-ref r] [--required] [--unique]\n"
                 "[--is-array] [--localized] [--stage [--cast text|number|boolean\n"
                 "| --no-cast]] [--yes] --url … --key …"},
    .flags = addFieldFlags,
    .run = addField,
};

}  // namespace zarnik::cli::entity
