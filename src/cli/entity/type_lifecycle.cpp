/*
 * Implements four entity-type commands, each a LeafSpec whose run function checks its arguments,
 * builds a GraphQL variables Value and sends one write through the PlatformClient. create-type
 * builds an input from flags or from JSON type specs. restore-type and delete-type first read the
 * type's current state with a query: restore-type works out which properties to remove, and
 * delete-type shows what it will delete before asking. set-display-field reads back the value the
 * server stored and compares it with the one it sent. The only state the commands share is the
 * mutation and usage text constants.
 */
#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "base/json_records.h"
#include "base/json_value.h"
#include "base/text_format.h"
#include "base/try.h"
#include "base/unicode.h"
#include "cli/entity/definition.h"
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

// The reply asks only for the slug; postCreateType just needs createEntity to come back as an
// object.
constexpr std::string_view kCreateTypeMutation =
    "mutation CreateType($input: CreateEntityInput!) {\n"
    "  createEntity(input: $input) { slug }\n"
    "}";
constexpr std::string_view kRestoreTypeMutation =
    "mutation RestoreType($slug: String!, $input: UpdateEntityInput!) {\n"
    "  updateEntity(slug: $slug, input: $input) { slug }\n"
    "}";
// Unlike the restore mutation, this one asks for displayField back so setDisplayField can compare
// the stored value with the one it sent.
constexpr std::string_view kSetDisplayFieldMutation =
    "mutation SetDisplayField($slug: String!, $input: UpdateEntityInput!) {\n"
    "  updateEntity(slug: $slug, input: $input) { slug displayField }\n"
    "}";
// deleteEntity returns a scalar, which parseDeleted reads as a boolean; $force is always sent, as
// false when --force is absent.
constexpr std::string_view kDeleteTypeMutation =
    "mutation DeleteType($slug: String!, $force: Boolean) {\n"
    "  deleteEntity(slug: $slug, force: $force)\n"
    "}";

constexpr std::string_view kCreateTypeUsage =
    "<slug> --name <n> [--field name:type]... [--description d] [--extends slug] --url \u2026 --key \u2026\n"
    "       zarnik entity create-type [<slug>] --from <type.json|JSON|-> --url \u2026 --key \u2026";
constexpr std::string_view kCreateFromUsage =
    "usage: zarnik entity create-type [<slug>] --from <type.json|JSON|-> --url \u2026 --key \u2026";
constexpr std::string_view kRestoreUsage =
    "<slug> <definition.json|-> --url \u2026 --key \u2026\n"
    "       definition = the `entity schema <slug> --json` shape";
constexpr std::string_view kDisplayUsage =
    "<type> <field|slug|id> --url \u2026 --key \u2026\n"
    "       zarnik entity set-display-field <type> --clear --url \u2026 --key \u2026";
constexpr std::string_view kDeleteUsage = "<slug> [--yes] [--force] --url \u2026 --key \u2026";

// The confirmed object is thrown away: only success matters, and a failure from confirmedWrite is
// passed on unchanged.
Status postCreateType(PlatformClient& client, const Value& input) {
    auto created = confirmedWrite(client, kCreateTypeMutation, Value{{"input", input}}, "createEntity", "object",
                                  "server did not confirm the create");
    if (!created) return std::unexpected(created.error());
    return {};
}

// loadTypeSpecs accepts a path, - or inline JSON and yields one or more specs. Specs are posted
// one at a time and the first failure ends the loop. Types created before it stay created, so with
// three specs and a bad second one, the first exists and the third is never sent.
int createFrom(Context& ctx, PlatformClient& client, const std::string& from, std::span<const std::string> pos) {
    auto specs = loadTypeSpecs(ctx, from);
    if (!specs) return printFailure(ctx, specs.error());
    // A positional slug replaces the slug of the only spec; with two or more specs it is refused
    // with exit 2. createType has already refused more than one positional.
    if (pos.size() == 1) {
        if (specs->size() != 1) return printFailure(ctx, "a positional slug only works with a single type definition", 2);
        (*specs)[0].slug = pos[0];
    }
    for (const TypeSpec& spec : *specs) {
        auto in = typeSpecInput(spec);
        // A definition that cannot become an input is a usage error (exit 2), prefixed with the
        // quoted type slug.
        if (!in) return printFailure(ctx, wrap("type " + quote(spec.slug), in.error()), 2);
        if (auto st = postCreateType(client, in->input); !st) return printFailure(ctx, st.error());
        printLine(ctx.out, "✓ entity type created: {} ({}), {} propert(ies)", spec.slug, spec.name, in->propertyCount);
    }
    // The summary line is printed only when there is more than one spec; a single type already got
    // its own ✓ line.
    if (specs->size() > 1)
        printLine(ctx.out, "{} type(s) created \u2014 schema rebuild fires server-side after each", specs->size());
    return 0;
}

// Every text flag defaults to empty, and createType treats empty as not given.
void createTypeFlags(LeafFlags& f, CreateTypeOptions& o) {
    f.text(o.name, "name", "human-readable type name (required unless --from carries it)");
    f.text(o.description, "description", "type description");
    f.text(o.extends, "extends", "parent entity slug for property inheritance");
    f.text(o.displayField, "display-field",
           "property rendered as the record title in the admin lists (default: the type's slug; 'id' forces the ID "
           "column)");
    f.text(o.from, "from",
           "JSON type definition: a file path, - for stdin, or the JSON itself: "
           "{slug,name,properties:[\u2026]} or an array of them");
    f.list(o.fields, "field",
           "property spec name:type (repeatable), e.g. --field title:string --field cover:entity:media");
}

int createType(LeafContext& ctx, const CreateTypeOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& name = o.name;
    const std::string& description = o.description;
    const std::string& extends = o.extends;
    const std::string& displayField = o.displayField;
    const std::string& from = o.from;
    const std::vector<std::string>& fields = o.fields;
    // In --from mode the flag conflicts are refused before the positional count is checked. --name
    // is tested after trimming, so a whitespace-only --name does not conflict, but any non-empty
    // --description, --extends or --display-field does.
    if (!from.empty()) {
        if (!fields.empty()) return printFailure(ctx, "--from carries the properties \u2014 drop the --field flags", 2);
        if (!trimSpace(name).empty() || !description.empty() || !extends.empty() || !displayField.empty())
            return printFailure(
                ctx, "--from carries the whole definition \u2014 drop --name/--description/--extends/--display-field", 2);
        if (args.size() > 1) return ctx.refuseLine(kCreateFromUsage);
        return createFrom(ctx, client, from, args);
    }

    // The arity is kAnyArgs, so the exactly-one-slug rule for flag mode is enforced here rather
    // than by the leaf.
    if (args.size() != 1) return ctx.usage();
    if (trimSpace(name).empty()) return printFailure(ctx, "--name is required (the human-readable type name)", 2);
    Value props = Value::array();
    // Field specs keep their command-line order and errors are numbered from 1: a bad third
    // --field reports "--field #3".
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto p = parseFieldSpec(fields[i]);
        if (!p) return printFailure(ctx, fmt::format("--field #{} {}: {}", i + 1, quote(fields[i]), p.error().message), 2);
        props.push_back(std::move(*p));
    }
    const std::string& slug = args[0];
    // Keys are snake_case to match CreateEntityInput. The name is checked trimmed but sent as
    // typed; the display field is trimmed and left out when blank.
    Value input = Value::object();
    input["name"] = name;
    input["slug"] = slug;
    if (!description.empty()) input["description"] = description;
    if (!extends.empty()) input["extends"] = extends;
    if (const std::string d(trimSpace(displayField)); !d.empty()) input["display_field"] = d;
    // The count is taken before props is moved into the input, because it is still needed for the
    // success line.
    const std::size_t n = props.size();
    if (n > 0) input["properties"] = std::move(props);
    if (auto st = postCreateType(client, input); !st) return printFailure(ctx, st.error());
    printLine(ctx.out,
              "✓ entity type created: {} ({}), {} propert(ies) \u2014 schema rebuild fires server-side; add rows with "
              "entity create {} <data.json>",
              slug, name, n, slug);
    return 0;
}

}  // namespace

// create-type checks its positionals once the endpoint is known, after the --from conflicts.
const LeafSpec<CreateTypeOptions> kEntityCreateType{
    .info = {.path = "entity create-type",
             .usageArgs = std::string(kCreateTypeUsage),
             .arity = kAnyArgs,
             .timeout = {kWriteTimeoutSeconds}},
    .help = {.synopsis =
                 "zarnik entity create-type <slug> --name <n> [--field name:type]... [--description d]\n"
                 "[--extends slug] [--display-field f] --url … --key …\n"
                 "zarnik entity create-type [<slug>] --from <type.json|JSON|-> --url … --key …"},
    .flags = createTypeFlags,
    .run = createType,
};

namespace {

// The arity is exactly(2), so args[0] (the slug) and args[1] (the definition source) always exist.
int restoreType(LeafContext& ctx, const NoOptions&, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];

    auto specs = loadTypeSpecs(ctx, args[1]);
    if (!specs) return printFailure(ctx, specs.error());
    if (specs->size() != 1)
        return printFailure(ctx, "restore-type takes ONE type definition (an array is for create-type)", 2);
    const TypeSpec& spec = (*specs)[0];
    // A definition with no slug takes the command's slug; a different slug is refused, because
    // this mutation cannot rename.
    if (!spec.slug.empty() && spec.slug != slug)
        return printFailure(ctx,
                            fmt::format("the definition names type {} but the command targets {} \u2014 restore-type "
                                        "cannot rename a type",
                                        quote(spec.slug), quote(slug)),
                            2);
    // The current definition is fetched for two reasons: to refuse a type that does not exist (own
    // is empty) and to learn which properties it has now.
    auto def = fetchEntityDefinition(client, slug);
    if (!def) return printFailure(ctx, def.error());
    if (!def->own)
        return printFailure(ctx, fmt::format("entity {} not found \u2014 create-type --from restores a DELETED type; "
                                             "restore-type only rewrites an existing one",
                                             quote(slug)));
    auto input = typeSpecUpdateInput(spec);
    if (!input) return printFailure(ctx, input.error(), 2);
    // Removed means every current own property whose name is not among the definition's trimmed
    // names. With title, body and cover stored and a definition holding title and body,
    // remove_properties is ["cover"]. Stored names are compared as they are.
    std::vector<std::string> kept;
    for (const TypeSpecProperty& p : spec.properties) kept.emplace_back(trimSpace(p.name));
    Value removed = Value::array();
    for (const EntityProperty& p : def->own->properties)
        if (std::find(kept.begin(), kept.end(), p.name) == kept.end()) removed.push_back(p.name);
    if (!removed.empty()) {
        // The count goes to stderr, so stdout carries only the final ✓ line.
        printLine(ctx.err, "  {} property definition(s) removed (row values stay in the JSONB payload)", removed.size());
        (*input)["remove_properties"] = std::move(removed);
    }
    auto restored = confirmedWrite(client, kRestoreTypeMutation, Value{{"slug", slug}, {"input", *input}},
                                   "updateEntity", "object", "server did not confirm the definition restore");
    if (!restored) return printFailure(ctx, restored.error());
    printLine(ctx.out, "✓ restored type {}", slug);
    return 0;
}

}  // namespace

const LeafSpec<NoOptions> kEntityRestoreType{
    .info = {.path = "entity restore-type",
             .usageArgs = std::string(kRestoreUsage),
             .arity = exactly(2),
             .timeout = {kWriteTimeoutSeconds}},
    .help = {.synopsis = "zarnik entity restore-type <slug> <definition.json|-> --url … --key …"},
    .run = restoreType,
};

namespace {

int setDisplayField(LeafContext& ctx, const DisplayFieldOptions& o, std::span<const std::string> args,
                    PlatformClient& client) {
    const bool clear = o.clear;
    const std::string& slug = args[0];
    // With --clear the value stays empty, and the mutation sends display_field "" to reset it.
    std::string value;
    if (!clear) {
        value = std::string(trimSpace(args[1]));
        std::string ident = value;
        // Hyphens become underscores only in the copy checked by isSafeIdent; the value sent keeps
        // them. So "cover-image" passes as cover_image but is sent as "cover-image". The literals
        // slug and id bypass the check.
        std::replace(ident.begin(), ident.end(), '-', '_');
        if (value != "slug" && value != "id" && !isSafeIdent(ident))
            return printFailure(
                ctx,
                fmt::format("display field {} is not identifier-safe (use a property name, `slug`, `id`, or --clear)",
                            quote(value)),
                2);
    }
    constexpr std::string_view kNotConfirmed = "server did not confirm the change";
    auto updated = confirmedWrite(client, kSetDisplayFieldMutation,
                                  Value{{"slug", slug}, {"input", {{"display_field", value}}}}, "updateEntity", "object",
                                  kNotConfirmed);
    if (!updated) return printFailure(ctx, updated.error());
    std::string shown;
    // A reply with no readable updateEntity.displayField counts as not confirmed, even though the
    // write returned an object.
    if (!json::readText(*updated, "displayField", "updateEntity", shown)) return printFailure(ctx, kNotConfirmed);
    // The type as it stands after the write: another display field than the one sent (a
    // field left for --clear) is a change that did not happen.
    if (shown != value) {
        // When clearing, an empty shown value matches the empty value sent, so only a non-empty
        // answer reaches this failure.
        const std::string answered = "displayField " + quote(shown);
        return printFailure(ctx, clear ? notDoneText("the display field of " + slug, "cleared", answered)
                                       : notDoneText("the display field of " + slug, "set to " + quote(value), answered));
    }
    if (clear)
        printLine(ctx.out, "✓ display field cleared for {} (default chain: user choice \u2192 slug \u2192 id)", slug);
    else
        printLine(ctx.out, "✓ display field for {} set to {}", slug, quote(shown));
    return 0;
}

}  // namespace

const LeafSpec<DisplayFieldOptions> kEntitySetDisplayField{
    .info = {.path = "entity set-display-field",
             .usageArgs = std::string(kDisplayUsage),
             .arity = between(1, 2),
             .timeout = {kWriteTimeoutSeconds}},
    .help = {.synopsis = "zarnik entity set-display-field <type> <field|slug|id> | --clear --url … --key …"},
    .flags =
        [](LeafFlags& f, DisplayFieldOptions& o) {
            f.boolean(o.clear, "clear", "reset to the default (the type's slug property, falling back to id)");
        },
    // A type and a field, or the type alone with --clear.
    .check =
        [](LeafContext& ctx, DisplayFieldOptions& o, std::span<const std::string> args) {
            // between(1, 2) lets either count through the arity check; here --clear requires
            // exactly one argument and its absence exactly two.
            return args.size() == (o.clear ? 1u : 2u) ? 0 : ctx.usage();
        },
    .run = setDisplayField,
};

namespace {

// What delete-type reads of the type before it asks: its name and how many properties it has.
struct TypeToDelete {
    std::string name;
    std::size_t propertyCount = 0;
};

// The schema reply's entity; none when the slug names no type.
Result<std::optional<TypeToDelete>> parseTypeToDelete(const Value& data) {
    auto entity = json::readObject(data, "entity", "");
    if (!entity) return std::unexpected(entity.error());
    if (!*entity) return std::nullopt;
    TypeToDelete t;
    ZARNIK_TRY(json::readText(**entity, "name", "entity", t.name));
    // The question counts the properties; what each one holds is not read.
    struct Property {};
    std::vector<Property> properties;
    ZARNIK_TRY(json::readObjectList(**entity, "properties", "entity", properties,
                                    [](const Value&, const std::string&, Property&) -> Status { return {}; }));
    t.propertyCount = properties.size();
    return t;
}

// deleteEntity must decode as a boolean. A false value is not an error here; deleteType turns it
// into "server did not confirm the delete".
Result<bool> parseDeleted(const Value& data) {
    bool deleted = false;
    ZARNIK_TRY(json::readBool(data, "deleteEntity", "", deleted));
    return deleted;
}

int deleteType(LeafContext& ctx, const DeleteTypeOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const bool yes = o.yes;
    const bool force = o.force;
    const std::string& slug = args[0];
    // The schema query runs before any prompt, so a missing type fails without asking and the
    // prompt can show the type's name and property count.
    auto type = client.call(kEntitySchemaQuery, Value{{"slug", slug}}, parseTypeToDelete);
    if (!type) return printFailure(ctx, type.error());
    if (!*type) return printFailure(ctx, notFoundMessage(slug));
    printLine(ctx.out, "entity type {} ({}), {} propert(ies) \u2014 deleting it also deletes EVERY data row of this type",
              quote(slug), (*type)->name, (*type)->propertyCount);
    // Declining returns 1 without printing a failure; --yes skips the prompt entirely.
    if (!yes && !confirmDestructive(ctx, "type y to confirm: ")) return 1;
    auto deleted = client.call(kDeleteTypeMutation, Value{{"slug", slug}, {"force", force}}, parseDeleted,
                               "decode delete result");
    if (!deleted) return printFailure(ctx, deleted.error());
    // A request that succeeded but answered false is still reported as a failure.
    if (!*deleted) return printFailure(ctx, "server did not confirm the delete");
    printLine(ctx.out, "✓ entity type deleted: {} (its data went with it)", slug);
    return 0;
}

}  // namespace

// kOneArg guarantees that args[0] exists in deleteType.
const LeafSpec<DeleteTypeOptions> kEntityDeleteType{
    .info = {.path = "entity delete-type",
             .usageArgs = std::string(kDeleteUsage),
             .arity = kOneArg,
             .timeout = {kWriteTimeoutSeconds}},
    .flags =
        [](LeafFlags& f, DeleteTypeOptions& o) {
            // Without --yes, confirmDestructive needs an answer from input, so non-interactive
            // runs must pass this flag.
            f.boolean(o.yes, "yes", "skip the confirmation prompt (non-interactive use)");
            f.boolean(o.force, "force",
                      "delete even when other types still reference it (the server answers ENTITY_DELETE_HAS_REFS "
                      "otherwise)");
        },
    .run = deleteType,
};

}  // namespace zarnik::cli::entity
