#include "cli/entity/type_lifecycle.h"

#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/unicode.h"
#include "cli/entity/definition.h"
#include "cli/entity/fields.h"
#include "cli/entity/runners.h"
#include "cli/entity/schema.h"
#include "cli/entity/schema_change.h"
#include "cli/env.h"
#include "cli/input.h"
#include "cli/leaf.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using base::quote;
using base::unicode::trimSpace;
using json::Value;

namespace {

constexpr std::string_view kCreateTypeMutation =
    "mutation CreateType($input: CreateEntityInput!) {\n"
    "  createEntity(input: $input) { slug }\n"
    "}";
constexpr std::string_view kRestoreTypeMutation =
    "mutation RestoreType($slug: String!, $input: UpdateEntityInput!) {\n"
    "  updateEntity(slug: $slug, input: $input) { slug }\n"
    "}";
constexpr std::string_view kSetDisplayFieldMutation =
    "mutation SetDisplayField($slug: String!, $input: UpdateEntityInput!) {\n"
    "  updateEntity(slug: $slug, input: $input) { slug displayField }\n"
    "}";
constexpr std::string_view kDeleteTypeMutation =
    "mutation DeleteType($slug: String!, $force: Boolean) {\n"
    "  deleteEntity(slug: $slug, force: $force)\n"
    "}";

constexpr std::string_view kCreateTypeUsage =
    "entity create-type <slug> --name <n> [--field name:type]... [--description d] [--extends slug] --url \u2026 --key \u2026\n"
    "       zarnik entity create-type [<slug>] --from <type.json|JSON|-> --url \u2026 --key \u2026";
constexpr std::string_view kCreateFromUsage = "entity create-type [<slug>] --from <type.json|JSON|-> --url \u2026 --key \u2026";
constexpr std::string_view kRestoreUsage =
    "entity restore-type <slug> <definition.json|-> --url \u2026 --key \u2026\n"
    "       definition = the `entity schema <slug> --json` shape";
constexpr std::string_view kDisplayUsage =
    "entity set-display-field <type> <field|slug|id> --url \u2026 --key \u2026\n"
    "       zarnik entity set-display-field <type> --clear --url \u2026 --key \u2026";
constexpr std::string_view kDeleteUsage = "entity delete-type <slug> [--yes] [--force] --url \u2026 --key \u2026";

Status postCreateType(PlatformClient& client, const Value& input) {
    auto data = client.post(kCreateTypeMutation, Value{{"input", input}});
    if (!data) return std::unexpected(data.error());
    if (!replyObject(*data, "createEntity")) return zarnik::failure("server did not confirm the create");
    return {};
}

int createFrom(Context& ctx, PlatformClient& client, const std::string& from, std::span<const std::string> pos) {
    auto specs = loadTypeSpecs(ctx, from);
    if (!specs) {
        ctx.err << "✗ " << specs.error().message << "\n";
        return 1;
    }
    if (pos.size() == 1) {
        if (specs->size() != 1) {
            ctx.err << "✗ a positional slug only works with a single type definition\n";
            return 2;
        }
        (*specs)[0].slug = pos[0];
    }
    for (const TypeSpec& spec : *specs) {
        auto in = typeSpecInput(spec);
        if (!in) {
            ctx.err << "✗ type " << quote(spec.slug) << ": " << in.error().message << "\n";
            return 2;
        }
        if (auto st = postCreateType(client, in->input); !st) {
            ctx.err << "✗ " << st.error().message << "\n";
            return 1;
        }
        ctx.out << "✓ entity type created: " << spec.slug << " (" << spec.name << "), " << in->propertyCount
                << " propert(ies)\n";
    }
    if (specs->size() > 1) ctx.out << specs->size() << " type(s) created \u2014 schema rebuild fires server-side after each\n";
    return 0;
}

}  // namespace

// create-type checks its positionals once the endpoint is known, after the --from conflicts.
const LeafInfo kEntityCreateTypeInfo{
    .path = "entity create-type", .usage = std::string(kCreateTypeUsage), .arity = kAnyArgs, .timeout = {kWriteTimeoutSeconds}};
const LeafInfo kEntityRestoreTypeInfo{
    .path = "entity restore-type", .usage = std::string(kRestoreUsage), .arity = exactly(2), .timeout = {kWriteTimeoutSeconds}};
const LeafInfo kEntitySetDisplayFieldInfo{.path = "entity set-display-field",
                                          .usage = std::string(kDisplayUsage),
                                          .arity = between(1, 2),
                                          .timeout = {kWriteTimeoutSeconds}};
const LeafInfo kEntityDeleteTypeInfo{
    .path = "entity delete-type", .usage = std::string(kDeleteUsage), .arity = kOneArg, .timeout = {kWriteTimeoutSeconds}};

namespace {

struct CreateTypeOptions {
    std::string name;
    std::string description;
    std::string extends;
    std::string displayField;
    std::string from;
    std::vector<std::string> fields;
};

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
    if (!from.empty()) {
        if (!fields.empty()) {
            ctx.err << "✗ --from carries the properties \u2014 drop the --field flags\n";
            return 2;
        }
        if (!trimSpace(name).empty() || !description.empty() || !extends.empty() || !displayField.empty()) {
            ctx.err << "✗ --from carries the whole definition \u2014 drop --name/--description/--extends/--display-field\n";
            return 2;
        }
        if (args.size() > 1) {
            ctx.err << "usage: zarnik " << kCreateFromUsage << "\n";
            return 2;
        }
        return createFrom(ctx, client, from, args);
    }

    if (args.size() != 1) {
        ctx.err << "usage: zarnik " << kCreateTypeUsage << "\n";
        return 2;
    }
    if (trimSpace(name).empty()) {
        ctx.err << "✗ --name is required (the human-readable type name)\n";
        return 2;
    }
    Value props = Value::array();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto p = parseFieldSpec(fields[i]);
        if (!p) {
            ctx.err << "✗ --field #" << i + 1 << " " << quote(fields[i]) << ": " << p.error().message << "\n";
            return 2;
        }
        props.push_back(std::move(*p));
    }
    const std::string& slug = args[0];
    Value input = Value::object();
    input["name"] = name;
    input["slug"] = slug;
    if (!description.empty()) input["description"] = description;
    if (!extends.empty()) input["extends"] = extends;
    if (const std::string d(trimSpace(displayField)); !d.empty()) input["display_field"] = d;
    const std::size_t n = props.size();
    if (n > 0) input["properties"] = std::move(props);
    if (auto st = postCreateType(client, input); !st) {
        ctx.err << "✗ " << st.error().message << "\n";
        return 1;
    }
    ctx.out << "✓ entity type created: " << slug << " (" << name << "), " << n
            << " propert(ies) \u2014 schema rebuild fires server-side; add rows with entity create " << slug << " <data.json>\n";
    return 0;
}

const LeafSpec<CreateTypeOptions> kCreateType{
    .info = kEntityCreateTypeInfo,
    .flags = createTypeFlags,
    .run = createType,
};

int restoreType(LeafContext& ctx, const NoOptions&, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];

    auto specs = loadTypeSpecs(ctx, args[1]);
    if (!specs) {
        ctx.err << "✗ " << specs.error().message << "\n";
        return 1;
    }
    if (specs->size() != 1) {
        ctx.err << "✗ restore-type takes ONE type definition (an array is for create-type)\n";
        return 2;
    }
    const TypeSpec& spec = (*specs)[0];
    if (!spec.slug.empty() && spec.slug != slug) {
        ctx.err << "✗ the definition names type " << quote(spec.slug) << " but the command targets " << quote(slug)
                << " \u2014 restore-type cannot rename a type\n";
        return 2;
    }
    auto def = fetchEntityDefinition(client, slug);
    if (!def) {
        ctx.err << "✗ " << def.error().message << "\n";
        return 1;
    }
    if (!def->own) {
        ctx.err << "✗ entity " << quote(slug)
                << " not found \u2014 create-type --from restores a DELETED type; restore-type only rewrites an existing one\n";
        return 1;
    }
    auto input = typeSpecUpdateInput(spec);
    if (!input) {
        ctx.err << "✗ " << input.error().message << "\n";
        return 2;
    }
    std::vector<std::string> kept;
    for (const TypeSpecProperty& p : spec.properties) kept.emplace_back(trimSpace(p.name));
    Value removed = Value::array();
    for (const EntityProperty& p : def->own->properties)
        if (std::find(kept.begin(), kept.end(), p.name) == kept.end()) removed.push_back(p.name);
    if (!removed.empty()) {
        ctx.err << "  " << removed.size() << " property definition(s) removed (row values stay in the JSONB payload)\n";
        (*input)["remove_properties"] = std::move(removed);
    }
    auto data = client.post(kRestoreTypeMutation, Value{{"slug", slug}, {"input", *input}});
    if (!data) {
        ctx.err << "✗ " << data.error().message << "\n";
        return 1;
    }
    if (!replyObject(*data, "updateEntity")) {
        ctx.err << "✗ server did not confirm the definition restore\n";
        return 1;
    }
    ctx.out << "✓ restored type " << slug << "\n";
    return 0;
}

const LeafSpec<NoOptions> kRestoreType{.info = kEntityRestoreTypeInfo, .run = restoreType};

struct DisplayFieldOptions {
    bool clear = false;
};

int setDisplayField(LeafContext& ctx, const DisplayFieldOptions& o, std::span<const std::string> args,
                    PlatformClient& client) {
    const bool clear = o.clear;
    const std::string& slug = args[0];
    std::string value;
    if (!clear) {
        value = std::string(trimSpace(args[1]));
        std::string ident = value;
        std::replace(ident.begin(), ident.end(), '-', '_');
        if (value != "slug" && value != "id" && !isSafeIdent(ident)) {
            ctx.err << "✗ display field " << quote(value)
                    << " is not identifier-safe (use a property name, `slug`, `id`, or --clear)\n";
            return 2;
        }
    }
    auto data = client.post(kSetDisplayFieldMutation, Value{{"slug", slug}, {"input", {{"display_field", value}}}});
    if (!data) {
        ctx.err << "✗ " << data.error().message << "\n";
        return 1;
    }
    auto updated = replyObject(*data, "updateEntity");
    std::string shown;
    if (updated && !json::readText(*updated, "displayField", "updateEntity", shown)) updated.reset();
    if (!updated) {
        ctx.err << "✗ server did not confirm the change\n";
        return 1;
    }
    if (clear)
        ctx.out << "✓ display field cleared for " << slug << " (default chain: user choice \u2192 slug \u2192 id)\n";
    else
        ctx.out << "✓ display field for " << slug << " set to " << quote(shown) << "\n";
    return 0;
}

const LeafSpec<DisplayFieldOptions> kSetDisplayField{
    .info = kEntitySetDisplayFieldInfo,
    .flags =
        [](LeafFlags& f, DisplayFieldOptions& o) {
            f.boolean(o.clear, "clear", "reset to the default (the type's slug property, falling back to id)");
        },
    // A type and a field, or the type alone with --clear.
    .check =
        [](LeafContext& ctx, DisplayFieldOptions& o, std::span<const std::string> args) {
            if (args.size() == (o.clear ? 1u : 2u)) return 0;
            ctx.err << "usage: zarnik " << kDisplayUsage << "\n";
            return 2;
        },
    .run = setDisplayField,
};

struct DeleteTypeOptions {
    bool yes = false;
    bool force = false;
};

int deleteType(LeafContext& ctx, const DeleteTypeOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const bool yes = o.yes;
    const bool force = o.force;
    const std::string& slug = args[0];
    auto data = client.post(kEntitySchemaQuery, Value{{"slug", slug}});
    if (!data) {
        ctx.err << "✗ " << data.error().message << "\n";
        return 1;
    }
    // Only the name, the slug and the number of properties are read.
    std::string typeName;
    std::size_t count = 0;
    bool found = false;
    Status st = [&]() -> Status {
        auto v = json::parseData(*data);
        if (!v) return std::unexpected(v.error());
        auto e = json::readObject(*v, "entity", "");
        if (!e) return std::unexpected(e.error());
        if (!*e) return {};
        found = true;
        if (auto s = json::readText(**e, "name", "entity", typeName); !s) return s;
        auto props = json::readArray(**e, "properties", "entity");
        if (!props) return std::unexpected(props.error());
        if (*props) {
            for (std::size_t i = 0; i < (*props)->size(); ++i) {
                const Value& p = (**props)[i];
                const std::string at = json::elementPath("entity.properties", i);
                if (!p.is_null() && !p.is_object()) return json::refuse(at, p, "object");
                std::string ignored;
                if (!p.is_null())
                    if (auto s = json::readText(p, "name", at, ignored); !s) return s;
            }
            count = (*props)->size();
        }
        return {};
    }();
    if (!st) {
        ctx.err << "✗ decode: " << st.error().message << "\n";
        return 1;
    }
    if (!found) {
        ctx.err << notFoundLine(slug);
        return 1;
    }
    ctx.out << "entity type " << quote(slug) << " (" << typeName << "), " << count
            << " propert(ies) \u2014 deleting it also deletes EVERY data row of this type\n";
    if (!yes && !confirmDestructive(ctx, "type y to confirm: ")) return 1;
    auto reply = client.post(kDeleteTypeMutation, Value{{"slug", slug}, {"force", force}});
    if (!reply) {
        ctx.err << "✗ " << reply.error().message << "\n";
        return 1;
    }
    bool deleted = false;
    Status rst = [&]() -> Status {
        auto v = json::parseData(*reply);
        if (!v) return std::unexpected(v.error());
        return json::readBool(*v, "deleteEntity", "", deleted);
    }();
    if (!rst) {
        ctx.err << "✗ decode delete result: " << rst.error().message << "\n";
        return 1;
    }
    if (!deleted) {
        ctx.err << "✗ server did not confirm the delete\n";
        return 1;
    }
    ctx.out << "✓ entity type deleted: " << slug << " (its data went with it)\n";
    return 0;
}

const LeafSpec<DeleteTypeOptions> kDeleteType{
    .info = kEntityDeleteTypeInfo,
    .flags =
        [](LeafFlags& f, DeleteTypeOptions& o) {
            f.boolean(o.yes, "yes", "skip the confirmation prompt (non-interactive use)");
            f.boolean(o.force, "force",
                      "delete even when other types still reference it (the server answers ENTITY_DELETE_HAS_REFS "
                      "otherwise)");
        },
    .run = deleteType,
};

}  // namespace

int runEntityTypeCreate(Context& ctx, std::span<const std::string> args) { return runLeaf(ctx, kCreateType, args); }
int runEntityRestoreType(Context& ctx, std::span<const std::string> args) { return runLeaf(ctx, kRestoreType, args); }
int runEntitySetDisplayField(Context& ctx, std::span<const std::string> args) {
    return runLeaf(ctx, kSetDisplayField, args);
}
int runEntityTypeDelete(Context& ctx, std::span<const std::string> args) { return runLeaf(ctx, kDeleteType, args); }

}  // namespace zarnik::cli::entity
