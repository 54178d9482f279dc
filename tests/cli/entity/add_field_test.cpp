#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/entity/add_field.h"
#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

// Key order aside: the client writes object members in sorted order.
inline nlohmann::json plain(const Json& j) { return nlohmann::json::parse(j.dump()); }

const std::string kCanon = "array bcrypt bool boolean date datetime entity int integer json number select string text";
const std::string kPrompt = "apply this schema change? type y to confirm: ";

Json prop(std::string name, std::string type, Json extra = Json::object()) {
    Json p{{"name", std::move(name)}, {"type_slug", std::move(type)}};
    for (auto& [k, v] : extra.items()) p[k] = v;
    return p;
}

std::string schemaOf(const std::string& slug, const std::string& name, Json props) {
    return dataReply(Json{{"entity", {{"name", name}, {"slug", slug}, {"properties", std::move(props)}}}});
}

// order: title, a relation to a person, a list relation, a self relation, a computed total.
std::string orderSchema() {
    return schemaOf("order", "Order",
                    Json::array({prop("title", "string"), prop("customer", "entity", {{"entity_ref", "person"}}),
                                 prop("lines", "entity", {{"entity_ref", "line"}, {"is_array", true}}),
                                 prop("parent", "entity", {{"entity_ref", "order"}}),
                                 prop("total", "number", {{"computed", {{"kind", "formula"}, {"expression", "1"}}}})}));
}

std::string personSchema() {
    return schemaOf("person", "Person",
                    Json::array({prop("name", "string"), prop("age", "integer"), prop("flag", "bool"),
                                 prop("bio", "text", {{"localized", true}}), prop("tags", "string", {{"is_array", true}}),
                                 prop("data", "json"), prop("org", "entity", {{"entity_ref", "org"}})}));
}

const std::string kOk = dataReply(Json{{"updateEntity", {{"slug", "order"}}}});
const std::string kHeadOrder = "entity type \"order\" (Order), 5 propert(ies)\n";

struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string stdinText;
    std::vector<std::pair<std::string, std::string>> replies;  // operation, body; queued in order
    int status;
    std::string out, err;
    std::vector<std::string> ops;  // operations sent, in order
    Json sent;                     // AddField variables; null when none is sent
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        for (const auto& [op, body] : c.replies) api.on(op, body);
        std::vector<std::string> args = {"entity", "add-field"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args), RunOptions{.stdinText = c.stdinText});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        std::vector<std::string> ops;
        Json sent;
        for (const RecordedRequest& q : api.requests()) {
            ops.push_back(q.operationName);
            if (q.operationName == "AddField") {
                sent = q.variables;
                EXPECT_EQ(documentOf(q), "mutation AddField($slug: String!, $input: UpdateEntityInput!) {\n"
                                         "  updateEntity(slug: $slug, input: $input) { slug }\n"
                                         "}");
            }
            if (q.operationName == "EntitySchema" && ops.size() == 1) {
                EXPECT_EQ(q.variables, Json({{"slug", "order"}}));
            }
        }
        EXPECT_EQ(ops, c.ops);
        EXPECT_EQ(plain(sent), plain(c.sent));
    }
}

Json input(Json property) { return Json{{"slug", "order"}, {"input", {{"properties", Json::array({property})}}}}; }

TEST(EntityAddField, StoredFields) {
    const std::vector<std::string> schemaThenAdd = {"EntitySchema", "AddField"};
    runCases({
        {"append asks and sends", {"order", "--name", "note", "--type", "Text", "--label", "Note", "--editor", "plain"}, "y\n",
         {{"EntitySchema", orderSchema()}, {"AddField", kOk}}, 0,
         kHeadOrder + "appends field \"note\" (text)\n" + kPrompt + "✓ field appended: order.note (text) \u2014 schema rebuild fires server-side\n",
         "", schemaThenAdd,
         input({{"name", "note"}, {"type", "text"}, {"config", {{"label", "Note"}, {"editor", "plain"}}}})},
        {"list and flags before slug", {"--required", "order", "--name", "tags", "--type", "[string]", "--unique", "--localized", "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"AddField", kOk}}, 0,
         kHeadOrder + "appends field \"tags\" ([]string (localized) *)\n✓ field appended: order.tags ([]string (localized) *) \u2014 schema rebuild fires server-side\n",
         "", schemaThenAdd,
         input({{"name", "tags"}, {"type", "string"}, {"is_array", true}, {"required", true}, {"unique", true}, {"localized", true}})},
        {"embedded ref", {"order", "--name", "page", "--type", "Entity:Page", "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"AddField", kOk}}, 0,
         kHeadOrder + "appends field \"page\" (entity \u2192page)\n✓ field appended: order.page (entity \u2192page) \u2014 schema rebuild fires server-side\n",
         "", schemaThenAdd, input({{"name", "page"}, {"type", "entity"}, {"entity_ref", "page"}})},
        {"list of refs no warning", {"order", "--name", "pages", "--type", "[entity:page]", "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"AddField", kOk}}, 0,
         kHeadOrder + "appends field \"pages\" ([]entity \u2192page)\n✓ field appended: order.pages ([]entity \u2192page) \u2014 schema rebuild fires server-side\n",
         "", schemaThenAdd, input({{"name", "pages"}, {"type", "entity"}, {"is_array", true}, {"entity_ref", "page"}})},
        {"bare entity warns and still asks", {"order", "--name", "ref", "--type", "entity"}, "n\n",
         {{"EntitySchema", orderSchema()}}, 1, kHeadOrder + "appends field \"ref\" (entity)\n" + kPrompt,
         "! entity field with no --entity-ref resolves as a bare ID until the ref exists (polymorphic blocks pass --is-array instead)\n"
         "✗ aborted \u2014 nothing changed\n",
         {"EntitySchema"}, nullptr},
        {"end of input", {"order", "--name", "note", "--type", "string"}, "",
         {{"EntitySchema", orderSchema()}}, 1, kHeadOrder + "appends field \"note\" (string)\n" + kPrompt,
         "\n✗ aborted: no confirmation (non-interactive stdin \u2014 pass --yes to skip)\n", {"EntitySchema"}, nullptr},
        {"select options", {"order", "--name", "color", "--type", "select", "--option", "Red", "--option", "Dark red: dark_red", "--option", "Red:", "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"AddField", kOk}}, 0,
         kHeadOrder + "appends field \"color\" (select)\n✓ field appended: order.color (select) \u2014 schema rebuild fires server-side\n",
         "", schemaThenAdd,
         input({{"name", "color"}, {"type", "select"},
                {"config", {{"options", Json::array({{{"label", "Red"}, {"value", "Red"}}, {{"label", "Dark red"}, {"value", "dark_red"}},
                                                     {{"label", "Red:"}, {"value", "Red:"}}})}}}})},
        {"config null and label", {"order", "--name", "n", "--type", "string", "--config", "null", "--label", "Title", "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"AddField", kOk}}, 0,
         kHeadOrder + "appends field \"n\" (string)\n✓ field appended: order.n (string) \u2014 schema rebuild fires server-side\n", "",
         schemaThenAdd, input({{"name", "n"}, {"type", "string"}, {"config", {{"label", "Title"}}}})},
        {"replace same type", {"order", "--name", "title", "--type", "string", "--required"}, "yes\n",
         {{"EntitySchema", orderSchema()}, {"AddField", kOk}}, 0,
         kHeadOrder + "\u26a0 field \"title\" ALREADY EXISTS (string) \u2014 updateEntity upserts by name, so this REPLACES its definition; existing values keep their rows but must fit the new type\n" +
             kPrompt + "✓ field replaced: order.title (string *) \u2014 schema rebuild fires server-side\n",
         "", schemaThenAdd, input({{"name", "title"}, {"type", "string"}, {"required", true}})},
        {"name compares exactly", {"order", "--name", "Title", "--type", "int", "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"AddField", kOk}}, 0,
         kHeadOrder + "appends field \"Title\" (int)\n✓ field appended: order.Title (int) \u2014 schema rebuild fires server-side\n", "",
         schemaThenAdd, input({{"name", "Title"}, {"type", "int"}})},
        {"live retype refused", {"order", "--name", "title", "--type", "[string]", "--yes"}, "",
         {{"EntitySchema", orderSchema()}}, 2,
         kHeadOrder + "\u26a0 field \"title\" ALREADY EXISTS (string) \u2014 updateEntity upserts by name, so this REPLACES its definition; existing values keep their rows but must fit the new type\n",
         "✗ order.title changes type (string \u2192 []string): live retypes are destructive \u2014 restage with --stage (and --cast text|number|boolean) and publish from the change set\n",
         {"EntitySchema"}, nullptr},
        {"localized is a retype", {"order", "--name", "title", "--type", "string", "--localized", "--yes"}, "",
         {{"EntitySchema", orderSchema()}}, 2,
         kHeadOrder + "\u26a0 field \"title\" ALREADY EXISTS (string) \u2014 updateEntity upserts by name, so this REPLACES its definition; existing values keep their rows but must fit the new type\n",
         "✗ order.title changes type (string \u2192 string (localized)): live retypes are destructive \u2014 restage with --stage (and --cast text|number|boolean) and publish from the change set\n",
         {"EntitySchema"}, nullptr},
        {"ref change is no retype", {"order", "--name", "customer", "--type", "entity", "--entity-ref", "client", "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"AddField", kOk}}, 0,
         kHeadOrder + "\u26a0 field \"customer\" ALREADY EXISTS (entity \u2192person) \u2014 updateEntity upserts by name, so this REPLACES its definition; existing values keep their rows but must fit the new type\n"
                      "✓ field replaced: order.customer (entity \u2192client) \u2014 schema rebuild fires server-side\n",
         "", schemaThenAdd, input({{"name", "customer"}, {"type", "entity"}, {"entity_ref", "client"}})},
    });
}

TEST(EntityAddField, ErrorsWhereTheyBelong) {
    const std::string usage =
        "usage: zarnik entity add-field <slug> --name <n> (--type <t> | --computed '<json>') [--label s] [--editor markdown|plain|html] "
        "[--option Label:value]... [--config '{\u2026}'] [--entity-ref r] [--required] [--unique] [--is-array] [--localized] [--yes] --url \u2026 --key \u2026\n";
    runCases({
        {"no slug", {"--name", "x", "--type", "string"}, "", {}, 2, "", usage, {}, nullptr},
        {"bad name", {"order", "--name", "1x", "--type", "string"}, "", {}, 2, "",
         "✗ --name \"1x\" must be a plain identifier (letters/digits/underscore, not starting with a digit)\n", {}, nullptr},
        {"empty type", {"order", "--name", "x"}, "", {}, 2, "", "✗ --type is required (canonical: " + kCanon + ")\n", {}, nullptr},
        {"unknown type", {"order", "--name", "x", "--type", "widget"}, "", {}, 2, "",
         "✗ --type \"widget\" is not a canonical type (canonical: " + kCanon + ")\n", {}, nullptr},
        {"two refs", {"order", "--name", "x", "--type", "entity:page", "--entity-ref", "post"}, "", {}, 2, "",
         "✗ --type embeds ref \"page\" but --entity-ref says \"post\" \u2014 pick one\n", {}, nullptr},
        {"computed with type", {"order", "--name", "x", "--type", "int", "--computed", R"({"kind":"rollup","aggregate":"count","relation":"lines"})"}, "", {}, 2, "",
         "✗ --computed derives the field type \u2014 drop --type (count \u2192 int, sum/avg/min/max \u2192 number, lookup \u2192 the source field's type)\n", {}, nullptr},
        {"computed flags", {"order", "--name", "x", "--unique", "--option", "a", "--config", "{}", "--computed", R"({"kind":"rollup","aggregate":"count","relation":"lines"})"}, "", {}, 2, "",
         "✗ --computed is a read-only derived field \u2014 these flags do not apply: --required/--unique/--is-array/--localized, --editor/--option, --config (use --label for the display label)\n", {}, nullptr},
        {"bad descriptor", {"order", "--name", "x", "--computed", R"({"kind":"lookup","path":["a","b","c","d"],"source":"x"})"}, "", {}, 2, "",
         "✗ --computed: path must list 1..3 relation hops\n", {}, nullptr},
        {"editor after lookup and question", {"order", "--name", "x", "--type", "string", "--editor", "plain"}, "y\n",
         {{"EntitySchema", orderSchema()}}, 2, kHeadOrder + "appends field \"x\" (string)\n" + kPrompt,
         "✗ --editor applies only to --type text (got \"string\")\n", {"EntitySchema"}, nullptr},
        {"not found", {"order", "--name", "x", "--type", "string"}, "", {{"EntitySchema", dataReply(Json{{"entity", nullptr}})}}, 1, "",
         "✗ entity \"order\" not found (zarnik entity types lists what exists)\n", {"EntitySchema"}, nullptr},
        {"schema error", {"order", "--name", "x", "--type", "string"}, "", {{"EntitySchema", errorReply("boom")}}, 1, "",
         "✗ GraphQL error: boom\n", {"EntitySchema"}, nullptr},
        {"mutation error", {"order", "--name", "x", "--type", "string", "--yes"}, "", {{"EntitySchema", orderSchema()}, {"AddField", errorReply("nope")}}, 1,
         kHeadOrder + "appends field \"x\" (string)\n", "✗ GraphQL error: nope\n", {"EntitySchema", "AddField"}, input({{"name", "x"}, {"type", "string"}})},
        {"null update", {"order", "--name", "x", "--type", "string", "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"AddField", dataReply(Json{{"updateEntity", nullptr}})}}, 1,
         kHeadOrder + "appends field \"x\" (string)\n", "✗ server did not confirm the schema change\n", {"EntitySchema", "AddField"},
         input({{"name", "x"}, {"type", "string"}})},
    });
}

// The flag checks and the property object need no server.
TEST(EntityAddField, ChecksAndPropertyWithoutAServer) {
    struct Case {
        std::string name;
        AddFieldOptions options;
        std::string err;
        Json property;    // null when the checks refuse
        std::string bad;  // fieldProperty's error when it refuses
    } cases[] = {
        {"list of embedded refs", {.name = "pages", .type = " [Entity:Page] ", .required = true, .unique = true}, "",
         Json{{"name", "pages"}, {"type", "entity"}, {"is_array", true}, {"required", true}, {"unique", true}, {"entity_ref", "page"}}, ""},
        {"bare entity warns", {.name = "ref", .type = "entity", .localized = true},
         "! entity field with no --entity-ref resolves as a bare ID until the ref exists (polymorphic blocks pass --is-array instead)\n",
         Json{{"name", "ref"}, {"type", "entity"}, {"localized", true}}, ""},
        {"options and label", {.name = "size", .type = "select", .label = "Size", .optionTexts = {"Small:s", "m"}}, "",
         Json{{"name", "size"}, {"type", "select"},
              {"config", {{"label", "Size"}, {"options", Json::array({{{"label", "Small"}, {"value", "s"}}, {{"label", "m"}, {"value", "m"}}})}}}},
         ""},
        {"computed keeps no stored flags", {.name = "n", .computed = R"({"kind":"rollup","aggregate":"count","relation":"lines"})", .localized = true},
         "✗ --computed is a read-only derived field \u2014 these flags do not apply: --required/--unique/--is-array/--localized\n", nullptr, ""},
        {"name", {.name = "1x", .type = "string"},
         "✗ --name \"1x\" must be a plain identifier (letters/digits/underscore, not starting with a digit)\n", nullptr, ""},
        {"editor only on text", {.name = "t", .type = "string", .editor = "plain"}, "", Json(), "--editor applies only to --type text (got \"string\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zarnik::testing::TestContext t;
        auto request = checkAddField(t.ctx(), c.options);
        EXPECT_EQ(t.err(), c.err);
        EXPECT_EQ(t.out(), "");
        if (c.property.is_null() && c.bad.empty()) {
            EXPECT_FALSE(request);
            continue;
        }
        ASSERT_TRUE(request);
        auto prop = fieldProperty(c.options, *request);
        if (!c.bad.empty()) {
            ASSERT_FALSE(prop);
            EXPECT_EQ(prop.error().message, c.bad);
            continue;
        }
        ASSERT_TRUE(prop) << prop.error().message;
        EXPECT_EQ(plain(*prop), plain(c.property));
    }
}

TEST(EntityAddField, BlankOptionIsAParseError) {
    FakePlatform api;
    auto r = runZarnik(withEndpoint(api, {"entity", "add-field", "order", "--name", "c", "--type", "select", "--option", " "}));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("invalid value \" \" for flag -option: option must not be empty\nUsage of entity add-field:\n")) << r.err;
    EXPECT_TRUE(api.requests().empty());
}

TEST(EntityAddField, ComputedFields) {
    const std::string person = personSchema();
    const std::string count = R"({"kind":"rollup","aggregate":"count","relation":"lines"})";
    auto lookup = [](std::string path, std::string source) {
        return R"({"kind":"lookup","path":)" + path + R"(,"source":")" + source + "\"}";
    };
    runCases({
        {"rollup count", {"order", "--name", "n", "--computed", count, "--label", "Lines", "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"AddField", kOk}}, 0,
         kHeadOrder + "appends computed field \"n\" (int) \u2014 rollup count(lines)\n✓ field appended: order.n (int) \u2014 schema rebuild fires server-side\n",
         "", {"EntitySchema", "AddField"},
         input({{"name", "n"}, {"type", "int"}, {"config", {{"label", "Lines"}}},
                {"computed", {{"kind", "rollup"}, {"aggregate", "count"}, {"relation", "lines"}}}})},
        {"formula replaces computed", {"order", "--name", "total", "--computed", R"({"kind":"formula","expression":"a*b","type":"Number"})"}, "y\n",
         {{"EntitySchema", orderSchema()}, {"AddField", kOk}}, 0,
         kHeadOrder + "appends computed field \"total\" (number) \u2014 formula a*b \u2192 number\n" + kPrompt +
             "✓ field replaced: order.total (number) \u2014 schema rebuild fires server-side\n",
         "", {"EntitySchema", "AddField"},
         input({{"name", "total"}, {"type", "number"}, {"computed", {{"kind", "formula"}, {"expression", "a*b"}}}})},
        {"computed over stored", {"order", "--name", "title", "--computed", count}, "", {{"EntitySchema", orderSchema()}}, 1, kHeadOrder,
         "✗ field \"title\" already exists as a STORED field (string) \u2014 remove it first (`entity remove-field order --name title`), then add the computed one\n",
         {"EntitySchema"}, nullptr},
        {"lookup integer is int", {"order", "--name", "age", "--computed", lookup(R"(["customer"])", "age"), "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"EntitySchema", person}, {"AddField", kOk}}, 0,
         kHeadOrder + "appends computed field \"age\" (int) \u2014 lookup customer \u2192 age\n✓ field appended: order.age (int) \u2014 schema rebuild fires server-side\n",
         "", {"EntitySchema", "EntitySchema", "AddField"},
         input({{"name", "age"}, {"type", "int"}, {"computed", {{"kind", "lookup"}, {"path", {"customer"}}, {"source", "age"}}}})},
        {"lookup bool", {"order", "--name", "f", "--computed", lookup(R"(["customer"])", "flag"), "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"EntitySchema", person}, {"AddField", kOk}}, 0,
         kHeadOrder + "appends computed field \"f\" (bool) \u2014 lookup customer \u2192 flag\n✓ field appended: order.f (bool) \u2014 schema rebuild fires server-side\n",
         "", {"EntitySchema", "EntitySchema", "AddField"},
         input({{"name", "f"}, {"type", "bool"}, {"computed", {{"kind", "lookup"}, {"path", {"customer"}}, {"source", "flag"}}}})},
        {"lookup localized source", {"order", "--name", "b", "--computed", lookup(R"(["customer"])", "bio"), "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"EntitySchema", person}}, 2, kHeadOrder,
         "✗ --computed: source \"bio\" must be a plain scalar (not a list, not localized, not computed)\n", {"EntitySchema", "EntitySchema"}, nullptr},
        {"lookup json source", {"order", "--name", "b", "--computed", lookup(R"(["customer"])", "data"), "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"EntitySchema", person}}, 2, kHeadOrder,
         "✗ --computed: source \"data\" has type \"json\" \u2014 a lookup reads only scalars (string, text, number, int, boolean, date, datetime, select)\n",
         {"EntitySchema", "EntitySchema"}, nullptr},
        {"lookup missing source", {"order", "--name", "b", "--computed", lookup(R"(["customer"])", "nope"), "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"EntitySchema", person}}, 2, kHeadOrder,
         "✗ --computed: source \"nope\" is not a field of person\n", {"EntitySchema", "EntitySchema"}, nullptr},
        {"lookup list hop after owner only", {"order", "--name", "b", "--computed", lookup(R"(["lines"])", "x"), "--yes"}, "",
         {{"EntitySchema", orderSchema()}}, 2, kHeadOrder,
         "✗ --computed: hop 1: \"lines\" must be a single relation (type entity, not a list, with a target data type)\n", {"EntitySchema"}, nullptr},
        {"lookup unknown hop", {"order", "--name", "b", "--computed", lookup(R"(["nope"])", "x"), "--yes"}, "",
         {{"EntitySchema", orderSchema()}}, 2, kHeadOrder, "✗ --computed: hop 1: \"nope\" is not a field of order\n", {"EntitySchema"}, nullptr},
        {"lookup self", {"order", "--name", "b", "--computed", lookup(R"(["parent"])", "title"), "--yes"}, "",
         {{"EntitySchema", orderSchema()}}, 2, kHeadOrder,
         "✗ --computed: hop 1: \"parent\" points back at order \u2014 a lookup must not revisit a data type\n", {"EntitySchema"}, nullptr},
        {"two hops back to owner are sent", {"order", "--name", "b", "--computed", lookup(R"(["parent","customer"])", "name"), "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"EntitySchema", orderSchema()}, {"EntitySchema", person}, {"AddField", kOk}}, 0,
         kHeadOrder + "appends computed field \"b\" (string) \u2014 lookup parent \u2192 customer \u2192 name\n✓ field appended: order.b (string) \u2014 schema rebuild fires server-side\n",
         "", {"EntitySchema", "EntitySchema", "EntitySchema", "AddField"},
         input({{"name", "b"}, {"type", "string"}, {"computed", {{"kind", "lookup"}, {"path", {"parent", "customer"}}, {"source", "name"}}}})},
        {"hop target missing", {"order", "--name", "b", "--computed", lookup(R"(["customer"])", "name"), "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"EntitySchema", dataReply(Json{{"entity", nullptr}})}}, 2, kHeadOrder,
         "✗ --computed: hop 1: data type \"person\" not found\n", {"EntitySchema", "EntitySchema"}, nullptr},
        {"hop request fails", {"order", "--name", "b", "--computed", lookup(R"(["customer"])", "name"), "--yes"}, "",
         {{"EntitySchema", orderSchema()}, {"EntitySchema", errorReply("down")}}, 2, kHeadOrder,
         "✗ --computed: hop 1: GraphQL error: down\n", {"EntitySchema", "EntitySchema"}, nullptr},
    });
}

}  // namespace
}  // namespace zarnik::cli::entity::test

namespace zarnik::cli::entity::test {
namespace {

// A staged add asks nothing and goes out as a change set; a staged retype needs --cast or
// --no-cast, and a --cast value always becomes the field's one migration.
TEST(EntityAddField, Staged) {
    const std::string kStaged = dataReply(Json{{"stageEntityDefinition", {{"slug", "order"}, {"updated_at", "2026-12-01T10:00:00Z"}}}});
    const std::string retypeHead =
        kHeadOrder + "\u26a0 field \"title\" ALREADY EXISTS (string) \u2014 updateEntity upserts by name, so this REPLACES its definition; existing values keep their rows but must fit the new type\n";
    const std::string tail = " \u2014 NOT live yet; inspect with `entity stage-list`, apply with `entity stage-publish`\n";
    struct StagedCase {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::string out, err;
        Json sent;  // StageSchema variables; null when not sent
    };
    const StagedCase cases[] = {
        {"append", {"order", "--name", "note", "--type", "text", "--stage"}, 0,
         kHeadOrder + "appends field \"note\" (text)\n✓ staged: order.note (text)" + tail, "",
         Json{{"slug", "order"}, {"input", {{"properties", Json::array({{{"name", "note"}, {"type", "text"}}})}}}}},
        {"retype needs a cast", {"order", "--name", "title", "--type", "[string]", "--stage"}, 2, retypeHead,
         "✗ order.title changes type (string \u2192 []string): pass --cast text|number|boolean to convert the stored values, or --no-cast to keep them raw\n",
         nullptr},
        {"retype with a cast", {"order", "--name", "title", "--type", "[string]", "--stage", "--cast", "text"}, 0,
         retypeHead + "✓ staged: order.title ([]string)" + tail, "",
         Json{{"slug", "order"},
              {"input", {{"properties", Json::array({{{"name", "title"}, {"type", "string"}, {"is_array", true}}})}}},
              {"migrations", Json::array({{{"from", "title"}, {"cast", "text"}}})}}},
        {"retype kept raw", {"order", "--name", "title", "--type", "[string]", "--stage", "--no-cast"}, 0,
         retypeHead + "✓ staged: order.title ([]string)" + tail, "",
         Json{{"slug", "order"}, {"input", {{"properties", Json::array({{{"name", "title"}, {"type", "string"}, {"is_array", true}}})}}}}},
    };
    for (const StagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("EntitySchema", orderSchema());
        api.on("StageSchema", kStaged);
        std::vector<std::string> args = {"entity", "add-field"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        Json sent;
        for (const RecordedRequest& q : api.requests()) {
            EXPECT_NE(q.operationName, "AddField");
            if (q.operationName == "StageSchema") sent = q.variables;
        }
        EXPECT_EQ(plain(sent), plain(c.sent));
    }
}

}  // namespace
}  // namespace zarnik::cli::entity::test
