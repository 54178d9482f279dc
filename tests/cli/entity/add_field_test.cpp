/*
 * Tests for the `entity add-field` command, which fetches the target type's schema, describes the
 * change, asks for confirmation unless --yes is given, and then sends either an AddField mutation
 * or a StageSchema change set. Most cases run the whole command through runCommandCases against a
 * fake platform that answers each operation name with canned replies, and compare the exit status,
 * stdout, stderr, the operations issued in order and the JSON variables each one sent. Two tests
 * call checkAddField and then fieldProperty directly, with no server, to cover the flag checks and
 * the property object. Local refusals exit 2, while aborts and server-side failures mostly exit 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/entity/add_field.h"
#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;
using zarnik::testing::sorted;
using zarnik::testing::withStdin;

// The canonical type list exactly as the refusals print it; cases compare stderr in full, so
// changing the accepted types means changing this text too.
const std::string kCanon = "array bcrypt bool boolean date datetime entity int integer json number select string text";
// The prompt ends without a newline, and the typed answer is not echoed, so expected stdout runs
// straight from this text into the next line, e.g. kPrompt + "✓ field appended…".
const std::string kPrompt = "apply this schema change? type y to confirm: ";

// Builds one property the way the schema reply reports it, under the key "type_slug" rather than
// the "type" key the command sends; each key in extra is copied in after name and type_slug, e.g.
// prop("lines", "entity", {{"entity_ref", "line"}, {"is_array", true}}) yields a list relation to
// line.
Json prop(std::string name, std::string type, Json extra = Json::object()) {
    Json p{{"name", std::move(name)}, {"type_slug", std::move(type)}};
    for (auto&& [k, v] : extra.items()) p[k] = v;
    return p;
}

std::string schemaOf(const std::string& slug, const std::string& name, Json props) {
    // Wraps the properties in the {"entity": {name, slug, properties}} shape that an EntitySchema
    // reply carries, and serializes it through dataReply.
    return dataReply(Json{{"entity", {{"name", name}, {"slug", slug}, {"properties", std::move(props)}}}});
}

// order: title, a relation to a person, a list relation, a self relation, a computed total.
std::string orderSchema() {
    // Five properties, matching the "5 propert(ies)" in kHeadOrder; customer is the one usable
    // lookup hop, lines is refused as a hop because it is a list, parent points back at order
    // itself, and total is already computed so a formula can replace it.
    return schemaOf("order", "Order",
                    Json::array({prop("title", "string"), prop("customer", "entity", {{"entity_ref", "person"}}),
                                 prop("lines", "entity", {{"entity_ref", "line"}, {"is_array", true}}),
                                 prop("parent", "entity", {{"entity_ref", "order"}}),
                                 prop("total", "number", {{"computed", {{"kind", "formula"}, {"expression", "1"}}}})}));
}

std::string personSchema() {
    // Seven properties, each chosen for a lookup source rule: age (integer) comes out as int, flag
    // as bool, bio is refused as localized, data is refused as json, and name is read through the
    // two-hop path.
    return schemaOf("person", "Person",
                    Json::array({prop("name", "string"), prop("age", "integer"), prop("flag", "bool"),
                                 prop("bio", "text", {{"localized", true}}), prop("tags", "string", {{"is_array", true}}),
                                 prop("data", "json"), prop("org", "entity", {{"entity_ref", "org"}})}));
}

// A successful mutation reply; the command needs updateEntity to be non-null, since a null
// updateEntity fails with "server did not confirm the schema change".
const std::string kOk = dataReply(Json{{"updateEntity", {{"slug", "order"}}}});
// The first stdout line once the target schema has arrived; it is printed before any later refusal
// (retype, stored-over-computed, lookup hops) but never when the flag checks refuse before a
// request.
const std::string kHeadOrder = "entity type \"order\" (Order), 5 propert(ies)\n";

// What add-field asks first: the target type's schema (and each lookup hop's after it).
const std::string kAskOrder = R"({"slug":"order"})";
// Sent as the second EntitySchema request when a lookup hop follows order.customer to person.
const std::string kAskPerson = R"({"slug":"person"})";

// The AddField variables for one property, as JSON text.
std::string input(Json property) {
    // Every command case targets order, so the AddField variables are always slug "order" plus
    // input.properties holding just the one property; the property uses "type", not the
    // "type_slug" key of prop().
    return Json{{"slug", "order"}, {"input", {{"properties", Json::array({property})}}}}.dump();
}

// Stored (non-computed) fields: how type spellings, flags and options turn into the sent property,
// and when the command appends, replaces, asks or refuses.
TEST(EntityAddField, StoredFields) {
    // Every successful case issues exactly these two operations in this order, the schema fetch
    // always first.
    const std::vector<std::string> schemaThenAdd = {"EntitySchema", "AddField"};
    // Worked mappings: "Text" is sent as text, with --label and --editor going into config;
    // "[string]" becomes type string plus is_array; "Entity:Page" becomes entity with entity_ref
    // page; "--option Dark red: dark_red" gives label "Dark red" and value "dark_red", while
    // "Red:" keeps "Red:" as both. A name matching an existing field, compared case-sensitively
    // ("Title" vs "title"), becomes a replace, which is refused with status 2 when the type
    // changes, and adding --localized counts as a type change but a new entity_ref does not. The
    // trailing * in each description shows up with --required.
    runCommandCases(std::vector<CommandCase>{
        {.label = "append asks and sends", .args = {"entity", "add-field", "order", "--name", "note", "--type", "Text", "--label", "Note", "--editor", "plain"},
         .status = 0, .out = kHeadOrder + "appends field \"note\" (text)\n" + kPrompt + "✓ field appended: order.note (text) \u2014 schema rebuild fires server-side\n",
         .options = withStdin("y\n"), .replies = {{"EntitySchema", orderSchema()}, {"AddField", kOk}},
         .operations = schemaThenAdd, .sent = {kAskOrder, input({{"name", "note"}, {"type", "text"}, {"config", {{"label", "Note"}, {"editor", "plain"}}}})}},
        {.label = "list and flags before slug", .args = {"entity", "add-field", "--required", "order", "--name", "tags", "--type", "[string]", "--unique", "--localized", "--yes"},
         .status = 0, .out = kHeadOrder + "appends field \"tags\" ([]string (localized) *)\n✓ field appended: order.tags ([]string (localized) *) \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntitySchema", orderSchema()}, {"AddField", kOk}},
         .operations = schemaThenAdd, .sent = {kAskOrder, input({{"name", "tags"}, {"type", "string"}, {"is_array", true}, {"required", true}, {"unique", true}, {"localized", true}})}},
        {.label = "embedded ref", .args = {"entity", "add-field", "order", "--name", "page", "--type", "Entity:Page", "--yes"},
         .status = 0, .out = kHeadOrder + "appends field \"page\" (entity \u2192page)\n✓ field appended: order.page (entity \u2192page) \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntitySchema", orderSchema()}, {"AddField", kOk}},
         .operations = schemaThenAdd, .sent = {kAskOrder, input({{"name", "page"}, {"type", "entity"}, {"entity_ref", "page"}})}},
        {.label = "list of refs no warning", .args = {"entity", "add-field", "order", "--name", "pages", "--type", "[entity:page]", "--yes"},
         .status = 0, .out = kHeadOrder + "appends field \"pages\" ([]entity \u2192page)\n✓ field appended: order.pages ([]entity \u2192page) \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntitySchema", orderSchema()}, {"AddField", kOk}},
         .operations = schemaThenAdd, .sent = {kAskOrder, input({{"name", "pages"}, {"type", "entity"}, {"is_array", true}, {"entity_ref", "page"}})}},
        {.label = "bare entity warns and still asks", .args = {"entity", "add-field", "order", "--name", "ref", "--type", "entity"},
         .status = 1, .out = kHeadOrder + "appends field \"ref\" (entity)\n" + kPrompt,
         .err = "! entity field with no --entity-ref resolves as a bare ID until the ref exists (polymorphic blocks pass --is-array instead)\n"
             "✗ aborted \u2014 nothing changed\n",
         .options = withStdin("n\n"), .replies = {{"EntitySchema", orderSchema()}},
         .operations = {"EntitySchema"}, .sent = {kAskOrder}},
        {.label = "end of input", .args = {"entity", "add-field", "order", "--name", "note", "--type", "string"},
         .status = 1, .out = kHeadOrder + "appends field \"note\" (string)\n" + kPrompt,
         .err = "\n✗ aborted: no confirmation (non-interactive stdin \u2014 pass --yes to skip)\n",
         .replies = {{"EntitySchema", orderSchema()}},
         .operations = {"EntitySchema"}, .sent = {kAskOrder}},
        {.label = "select options", .args = {"entity", "add-field", "order", "--name", "color", "--type", "select", "--option", "Red", "--option", "Dark red: dark_red", "--option", "Red:", "--yes"},
         .status = 0, .out = kHeadOrder + "appends field \"color\" (select)\n✓ field appended: order.color (select) \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntitySchema", orderSchema()}, {"AddField", kOk}},
         .operations = schemaThenAdd, .sent = {kAskOrder, input({{"name", "color"}, {"type", "select"},
                {"config", {{"options", Json::array({{{"label", "Red"}, {"value", "Red"}}, {{"label", "Dark red"}, {"value", "dark_red"}},
                                                     {{"label", "Red:"}, {"value", "Red:"}}})}}}})}},
        {.label = "config null and label", .args = {"entity", "add-field", "order", "--name", "n", "--type", "string", "--config", "null", "--label", "Title", "--yes"},
         .status = 0, .out = kHeadOrder + "appends field \"n\" (string)\n✓ field appended: order.n (string) \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntitySchema", orderSchema()}, {"AddField", kOk}},
         .operations = schemaThenAdd, .sent = {kAskOrder, input({{"name", "n"}, {"type", "string"}, {"config", {{"label", "Title"}}}})}},
        {.label = "replace same type", .args = {"entity", "add-field", "order", "--name", "title", "--type", "string", "--required"},
         .status = 0, .out = kHeadOrder + "\u26a0 field \"title\" ALREADY EXISTS (string) \u2014 updateEntity upserts by name, so this REPLACES its definition; existing values keep their rows but must fit the new type\n" +
             kPrompt + "✓ field replaced: order.title (string *) \u2014 schema rebuild fires server-side\n",
         .options = withStdin("yes\n"), .replies = {{"EntitySchema", orderSchema()}, {"AddField", kOk}},
         .operations = schemaThenAdd, .sent = {kAskOrder, input({{"name", "title"}, {"type", "string"}, {"required", true}})}},
        {.label = "name compares exactly", .args = {"entity", "add-field", "order", "--name", "Title", "--type", "int", "--yes"},
         .status = 0, .out = kHeadOrder + "appends field \"Title\" (int)\n✓ field appended: order.Title (int) \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntitySchema", orderSchema()}, {"AddField", kOk}},
         .operations = schemaThenAdd, .sent = {kAskOrder, input({{"name", "Title"}, {"type", "int"}})}},
        {.label = "live retype refused", .args = {"entity", "add-field", "order", "--name", "title", "--type", "[string]", "--yes"},
         .status = 2, .out = kHeadOrder + "\u26a0 field \"title\" ALREADY EXISTS (string) \u2014 updateEntity upserts by name, so this REPLACES its definition; existing values keep their rows but must fit the new type\n",
         .err = "✗ order.title changes type (string \u2192 []string): live retypes are destructive \u2014 restage with --stage (and --cast text|number|boolean) and publish from the change set\n",
         .replies = {{"EntitySchema", orderSchema()}},
         .operations = {"EntitySchema"}, .sent = {kAskOrder}},
        {.label = "localized is a retype", .args = {"entity", "add-field", "order", "--name", "title", "--type", "string", "--localized", "--yes"},
         .status = 2, .out = kHeadOrder + "\u26a0 field \"title\" ALREADY EXISTS (string) \u2014 updateEntity upserts by name, so this REPLACES its definition; existing values keep their rows but must fit the new type\n",
         .err = "✗ order.title changes type (string \u2192 string (localized)): live retypes are destructive \u2014 restage with --stage (and --cast text|number|boolean) and publish from the change set\n",
         .replies = {{"EntitySchema", orderSchema()}},
         .operations = {"EntitySchema"}, .sent = {kAskOrder}},
        {.label = "ref change is no retype", .args = {"entity", "add-field", "order", "--name", "customer", "--type", "entity", "--entity-ref", "client", "--yes"},
         .status = 0, .out = kHeadOrder + "\u26a0 field \"customer\" ALREADY EXISTS (entity \u2192person) \u2014 updateEntity upserts by name, so this REPLACES its definition; existing values keep their rows but must fit the new type\n"
             "✓ field replaced: order.customer (entity \u2192client) \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntitySchema", orderSchema()}, {"AddField", kOk}},
         .operations = schemaThenAdd, .sent = {kAskOrder, input({{"name", "customer"}, {"type", "entity"}, {"entity_ref", "client"}})}},
    });
}

// Each refusal surfaces at the stage that detects it: flag checks refuse with status 2 before any
// request, --editor on a non-text type only after the schema fetch and the prompt, and server
// problems with status 1.
TEST(EntityAddField, ErrorsWhereTheyBelong) {
    // Printed whole to stderr when the slug argument is missing; this case issues no request.
    const std::string usage =
        "usage: zarnik entity add-field <slug> --name <n> (--type <t> | --computed '<json>') [--label s] [--editor markdown|plain|html] "
        "[--option Label:value]... [--config '{\u2026}'] [--entity-ref r] [--required] [--unique] [--is-array] [--localized] [--yes] --url \u2026 --key \u2026\n";
    // In "editor after lookup and question" the answer "y" is supplied yet no AddField goes out,
    // because the editor check runs after confirmation. "computed flags" lists all three flag
    // groups since --unique, --option and --config are all given. A path of four hops is refused
    // locally against the 1..3 limit. An entity that comes back null, a GraphQL error and a null
    // updateEntity each exit 1, with the GraphQL message passed through.
    runCommandCases(std::vector<CommandCase>{
        {.label = "no slug", .args = {"entity", "add-field", "--name", "x", "--type", "string"},
         .status = 2, .err = usage},
        {.label = "bad name", .args = {"entity", "add-field", "order", "--name", "1x", "--type", "string"},
         .status = 2, .err = "✗ --name \"1x\" must be a plain identifier (letters/digits/underscore, not starting with a digit)\n"},
        {.label = "empty type", .args = {"entity", "add-field", "order", "--name", "x"},
         .status = 2, .err = "✗ --type is required (canonical: " + kCanon + ")\n"},
        {.label = "unknown type", .args = {"entity", "add-field", "order", "--name", "x", "--type", "widget"},
         .status = 2, .err = "✗ --type \"widget\" is not a canonical type (canonical: " + kCanon + ")\n"},
        {.label = "two refs", .args = {"entity", "add-field", "order", "--name", "x", "--type", "entity:page", "--entity-ref", "post"},
         .status = 2, .err = "✗ --type embeds ref \"page\" but --entity-ref says \"post\" \u2014 pick one\n"},
        {.label = "computed with type", .args = {"entity", "add-field", "order", "--name", "x", "--type", "int", "--computed", R"({"kind":"rollup","aggregate":"count","relation":"lines"})"},
         .status = 2,
         .err = "✗ --computed derives the field type \u2014 drop --type (count \u2192 int, sum/avg/min/max \u2192 number, lookup \u2192 the source field's type)\n"},
        {.label = "computed flags", .args = {"entity", "add-field", "order", "--name", "x", "--unique", "--option", "a", "--config", "{}", "--computed", R"({"kind":"rollup","aggregate":"count","relation":"lines"})"},
         .status = 2,
         .err = "✗ --computed is a read-only derived field \u2014 these flags do not apply: --required/--unique/--is-array/--localized, --editor/--option, --config (use --label for the display label)\n"},
        {.label = "bad descriptor", .args = {"entity", "add-field", "order", "--name", "x", "--computed", R"({"kind":"lookup","path":["a","b","c","d"],"source":"x"})"},
         .status = 2, .err = "✗ --computed: path must list 1..3 relation hops\n"},
        {.label = "editor after lookup and question", .args = {"entity", "add-field", "order", "--name", "x", "--type", "string", "--editor", "plain"},
         .status = 2, .out = kHeadOrder + "appends field \"x\" (string)\n" + kPrompt,
         .err = "✗ --editor applies only to --type text (got \"string\")\n",
         .options = withStdin("y\n"), .replies = {{"EntitySchema", orderSchema()}},
         .operations = {"EntitySchema"}, .sent = {kAskOrder}},
        {.label = "not found", .args = {"entity", "add-field", "order", "--name", "x", "--type", "string"},
         .status = 1, .err = "✗ entity \"order\" not found (zarnik entity types lists what exists)\n",
         .replies = {{"EntitySchema", dataReply(Json{{"entity", nullptr}})}},
         .operations = {"EntitySchema"}, .sent = {kAskOrder}},
        {.label = "schema error", .args = {"entity", "add-field", "order", "--name", "x", "--type", "string"},
         .status = 1, .err = "✗ GraphQL error: boom\n",
         .replies = {{"EntitySchema", errorReply("boom")}},
         .operations = {"EntitySchema"}, .sent = {kAskOrder}},
        {.label = "mutation error", .args = {"entity", "add-field", "order", "--name", "x", "--type", "string", "--yes"},
         .status = 1, .out = kHeadOrder + "appends field \"x\" (string)\n",
         .err = "✗ GraphQL error: nope\n",
         .replies = {{"EntitySchema", orderSchema()}, {"AddField", errorReply("nope")}},
         .operations = {"EntitySchema", "AddField"}, .sent = {kAskOrder, input({{"name", "x"}, {"type", "string"}})}},
        {.label = "null update", .args = {"entity", "add-field", "order", "--name", "x", "--type", "string", "--yes"},
         .status = 1, .out = kHeadOrder + "appends field \"x\" (string)\n",
         .err = "✗ server did not confirm the schema change\n",
         .replies = {{"EntitySchema", orderSchema()}, {"AddField", dataReply(Json{{"updateEntity", nullptr}})}},
         .operations = {"EntitySchema", "AddField"}, .sent = {kAskOrder, input({{"name", "x"}, {"type", "string"}})}},
    });
}

// Appending, replacing and adding a computed field (with or without lookup hops) all write
// through the one AddField document.
TEST(EntityAddField, WritesThroughTheAddFieldDocument) {
    // The exact mutation text, whitespace included; any change to the document's layout fails this
    // test.
    const std::string document =
        "mutation AddField($slug: String!, $input: UpdateEntityInput!) {\n"
        "  updateEntity(slug: $slug, input: $input) { slug }\n"
        "}";
    // One row per kind of write; the four rows share the document and differ only in flags and in
    // how many schema fetches come before the mutation.
    const struct {
        std::string name;
        std::vector<std::string> args;
        // One reply per EntitySchema request in the order they are asked; the lookup row needs
        // order's schema and then person's for the customer hop.
        std::vector<std::string> schemas;  // EntitySchema replies, in order
    } cases[] = {
        {"append", {"order", "--name", "note", "--type", "text"}, {orderSchema()}},
        {"replace", {"order", "--name", "title", "--type", "string", "--required"}, {orderSchema()}},
        {"computed", {"order", "--name", "n", "--computed", R"({"kind":"rollup","aggregate":"count","relation":"lines"})"}, {orderSchema()}},
        {"lookup", {"order", "--name", "age", "--computed", R"({"kind":"lookup","path":["customer"],"source":"age"})"},
         {orderSchema(), personSchema()}},
    };
    // Each case builds its own FakePlatform, so recorded requests never carry over between cases.
    for (const auto& c : cases) {
        // Labels any failure inside the loop with the case name.
        SCOPED_TRACE(c.name);
        FakePlatform api;
        // Several replies registered under one operation name are handed out in registration
        // order, one per request.
        for (const std::string& schema : c.schemas) api.on("EntitySchema", schema);
        api.on("AddField", kOk);
        std::vector<std::string> args = {"entity", "add-field"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // --yes is appended to every case, so none of them prompts or needs stdin.
        args.push_back("--yes");
        auto r = runZarnik(withEndpoint(api, args));
        // Streams the captured stderr on failure, which names the refusal if the command stopped
        // early.
        EXPECT_EQ(r.status, 0) << r.err;
        auto reqs = api.requests();
        // ASSERT rather than EXPECT because back() on an empty list would be undefined.
        ASSERT_FALSE(reqs.empty());
        // Only the last request is checked; the ones before it are the schema fetches.
        EXPECT_EQ(reqs.back().operationName, "AddField");
        EXPECT_EQ(documentOf(reqs.back()), document);
    }
}

// The flag checks and the property object need no server.
TEST(EntityAddField, ChecksAndPropertyWithoutAServer) {
    // One direct call of checkAddField followed by fieldProperty, with no TestContext server
    // behind it.
    struct Case {
        std::string name;
        AddFieldOptions options;
        // The exact stderr checkAddField writes; a warning can appear here while the request still
        // succeeds, as in "bare entity warns".
        std::string err;
        // Null together with an empty bad means checkAddField itself must refuse.
        Json property;    // null when the checks refuse
        // Non-empty when checkAddField accepts but fieldProperty refuses; this message has no "✗ "
        // prefix and no trailing newline, unlike the stderr text.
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
    // Cases are checked in two stages, returning early at whichever stage is expected to refuse.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh context per case, so the out() and err() captures start empty.
        zarnik::testing::TestContext t;
        auto request = checkAddField(t.ctx(), c.options);
        EXPECT_EQ(t.err(), c.err);
        // The checks write only to stderr, never to stdout, whether they accept or refuse.
        EXPECT_EQ(t.out(), "");
        // A refusal by checkAddField is expected only when there is neither a property to compare
        // nor a fieldProperty message.
        if (c.property.is_null() && c.bad.empty()) {
            EXPECT_FALSE(request);
            continue;
        }
        ASSERT_TRUE(request);
        // Builds the sent property from the raw options and the checked request; it returns either
        // the property or an error whose message is compared below.
        auto prop = fieldProperty(c.options, *request);
        if (!c.bad.empty()) {
            ASSERT_FALSE(prop);
            EXPECT_EQ(prop.error().message, c.bad);
            continue;
        }
        // Streams fieldProperty's message if it refused unexpectedly.
        ASSERT_TRUE(prop) << prop.error().message;
        // Compared after sorting so that key order in the built object cannot fail the test.
        EXPECT_EQ(sorted(*prop), sorted(c.property));
    }
}

// Every value of each enumerated flag value is taken, and the one beyond it refused.
TEST(EntityAddField, EnumeratedValues) {
    // Walks each accepted value of --type, --editor, the rollup aggregate and the formula type,
    // each followed by one value just outside the set.
    struct Case {
        AddFieldOptions options;
        // A refusal starting with "✗" is checkAddField's stderr; any other non-empty text is
        // fieldProperty's error message.
        std::string refusal;  // "" when the value is taken
    };
    std::vector<Case> cases;
    // Every canonical type, plus an uppercase spelling, a list spelling and an embedded ref;
    // entityRef "page" is set on all of them, and it equals the embedded ref in "entity:page", so
    // the two-refs conflict does not fire.
    for (const char* type : {"array", "bcrypt", "bool", "boolean", "date", "datetime", "entity", "int", "integer", "json",
                             "number", "select", "string", "text", "STRING", "[int]", "entity:page"})
        cases.push_back({.options = {.name = "f", .type = type, .entityRef = "page"}, .refusal = ""});
    // Refused by checkAddField, with the canonical list repeated in the message.
    cases.push_back({.options = {.name = "f", .type = "widget"},
                     .refusal = "✗ --type \"widget\" is not a canonical type (canonical: " + kCanon + ")\n"});
    // Each editor is paired with type text, the only type --editor applies to.
    for (const char* editor : {"markdown", "plain", "html"})
        cases.push_back({.options = {.name = "f", .type = "text", .editor = editor}, .refusal = ""});
    // An unknown editor passes checkAddField and is only refused by fieldProperty, which is why
    // this refusal has no "✗" prefix.
    cases.push_back({.options = {.name = "f", .type = "text", .editor = "rich"},
                     .refusal = "--editor must be \"markdown\", \"plain\" or \"html\", got \"rich\""});
    // sum, avg, min and max carry a "property" to aggregate over, e.g. the descriptor for sum
    // reads {"kind":"rollup","relation":"lines","property":"total","aggregate":"sum"}.
    for (const char* aggregate : {"sum", "avg", "min", "max"})
        cases.push_back({.options = {.name = "f", .computed = std::string(R"({"kind":"rollup","relation":"lines","property":"total","aggregate":")") + aggregate + "\"}"},
                         .refusal = ""});
    // count needs no property, only the relation.
    cases.push_back({.options = {.name = "f", .computed = R"({"kind":"rollup","relation":"lines","aggregate":"count"})"}, .refusal = ""});
    // An aggregate outside count|sum|avg|min|max is refused by checkAddField.
    cases.push_back({.options = {.name = "f", .computed = R"({"kind":"rollup","relation":"lines","property":"total","aggregate":"median"})"},
                     .refusal = "✗ --computed: aggregate must be count|sum|avg|min|max (got \"median\")\n"});
    // A formula's "type" must be number, string or boolean; the next case shows date refused.
    for (const char* type : {"number", "string", "boolean"})
        cases.push_back({.options = {.name = "f", .computed = std::string(R"({"kind":"formula","expression":"1","type":")") + type + "\"}"},
                         .refusal = ""});
    cases.push_back({.options = {.name = "f", .computed = R"({"kind":"formula","expression":"1","type":"date"})"},
                     .refusal = "✗ --computed: a formula needs \"type\": number|string|boolean (got \"date\")\n"});
    // A lookup descriptor passes both calls here without any schema; the hop and source checks in
    // ComputedFields need the server's schemas.
    cases.push_back({.options = {.name = "f", .computed = R"({"kind":"lookup","path":["customer"],"source":"name"})"}, .refusal = ""});
    for (const Case& c : cases) {
        // At most two of the three are non-empty in any case, so the label reads e.g. "textrich"
        // or the descriptor JSON alone.
        const std::string label = c.options.type + c.options.editor + c.options.computed;
        zarnik::testing::TestContext t;
        auto request = checkAddField(t.ctx(), c.options);
        // Refusals marked "✗" come from checkAddField, so fieldProperty is not reached.
        if (c.refusal.starts_with("✗")) {
            EXPECT_FALSE(request) << label;
            EXPECT_EQ(t.err(), c.refusal) << label;
            continue;
        }
        // The captured stderr explains an unexpected refusal by checkAddField.
        ASSERT_TRUE(request) << label << ": " << t.err();
        auto prop = fieldProperty(c.options, *request);
        // An empty refusal means both stages accept; anything else must be fieldProperty's exact
        // message.
        if (c.refusal.empty()) {
            EXPECT_TRUE(prop) << label << ": " << prop.error().message;
        } else {
            ASSERT_FALSE(prop) << label;
            EXPECT_EQ(prop.error().message, c.refusal) << label;
        }
    }
}

// A blank --option is refused while the flags are parsed, before any request and before the
// command's own checks.
TEST(EntityAddField, BlankOptionIsAParseError) {
    FakePlatform api;
    // " " is blank, so the error below is expected even though the type is select.
    auto r = runZarnik(withEndpoint(api, {"entity", "add-field", "order", "--name", "c", "--type", "select", "--option", " "}));
    EXPECT_EQ(r.status, 2);
    // Only the start is compared, because the flag usage listing that follows is long.
    EXPECT_TRUE(r.err.starts_with("invalid value \" \" for flag -option: option must not be empty\nUsage of entity add-field:\n")) << r.err;
    // The parse error stops the run before the schema fetch.
    EXPECT_TRUE(api.requests().empty());
}

// Computed fields: the sent type is derived from the descriptor, and lookup hops are resolved by
// fetching each hop's target schema in turn.
TEST(EntityAddField, ComputedFields) {
    // Served for every hop that lands on person.
    const std::string person = personSchema();
    // A count rollup over lines, which the command types as int.
    const std::string count = R"({"kind":"rollup","aggregate":"count","relation":"lines"})";
    // path is raw JSON array text, so lookup(R"(["customer"])", "age") yields
    // {"kind":"lookup","path":["customer"],"source":"age"}.
    auto lookup = [](std::string path, std::string source) {
        return R"({"kind":"lookup","path":)" + path + R"(,"source":")" + source + "\"}";
    };
    // Worked results: count gives int and --label goes into config; a formula with type "Number"
    // is sent as type number with "type" dropped from the computed object; an integer source gives
    // int. A computed field over the stored title exits 1 and asks for remove-field first. Hop
    // refusals exit 2 and name the hop; the list hop "lines", an unknown hop and the single self
    // hop "parent" fail without fetching a second schema. "parent" followed by "customer" is
    // accepted and fetches order's schema twice before person's, and a missing hop target or a
    // failed hop request is reported under "hop 1:" with status 2.
    runCommandCases(std::vector<CommandCase>{
        {.label = "rollup count", .args = {"entity", "add-field", "order", "--name", "n", "--computed", count, "--label", "Lines", "--yes"},
         .status = 0, .out = kHeadOrder + "appends computed field \"n\" (int) \u2014 rollup count(lines)\n✓ field appended: order.n (int) \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntitySchema", orderSchema()}, {"AddField", kOk}},
         .operations = {"EntitySchema", "AddField"}, .sent = {kAskOrder, input({{"name", "n"}, {"type", "int"}, {"config", {{"label", "Lines"}}},
                {"computed", {{"kind", "rollup"}, {"aggregate", "count"}, {"relation", "lines"}}}})}},
        {.label = "formula replaces computed", .args = {"entity", "add-field", "order", "--name", "total", "--computed", R"({"kind":"formula","expression":"a*b","type":"Number"})"},
         .status = 0, .out = kHeadOrder + "appends computed field \"total\" (number) \u2014 formula a*b \u2192 number\n" + kPrompt +
             "✓ field replaced: order.total (number) \u2014 schema rebuild fires server-side\n",
         .options = withStdin("y\n"), .replies = {{"EntitySchema", orderSchema()}, {"AddField", kOk}},
         .operations = {"EntitySchema", "AddField"}, .sent = {kAskOrder, input({{"name", "total"}, {"type", "number"}, {"computed", {{"kind", "formula"}, {"expression", "a*b"}}}})}},
        {.label = "computed over stored", .args = {"entity", "add-field", "order", "--name", "title", "--computed", count},
         .status = 1, .out = kHeadOrder,
         .err = "✗ field \"title\" already exists as a STORED field (string) \u2014 remove it first (`entity remove-field order --name title`), then add the computed one\n",
         .replies = {{"EntitySchema", orderSchema()}},
         .operations = {"EntitySchema"}, .sent = {kAskOrder}},
        {.label = "lookup integer is int", .args = {"entity", "add-field", "order", "--name", "age", "--computed", lookup(R"(["customer"])", "age"), "--yes"},
         .status = 0, .out = kHeadOrder + "appends computed field \"age\" (int) \u2014 lookup customer \u2192 age\n✓ field appended: order.age (int) \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntitySchema", orderSchema()}, {"EntitySchema", person}, {"AddField", kOk}},
         .operations = {"EntitySchema", "EntitySchema", "AddField"}, .sent = {kAskOrder, kAskPerson, input({{"name", "age"}, {"type", "int"}, {"computed", {{"kind", "lookup"}, {"path", {"customer"}}, {"source", "age"}}}})}},
        {.label = "lookup bool", .args = {"entity", "add-field", "order", "--name", "f", "--computed", lookup(R"(["customer"])", "flag"), "--yes"},
         .status = 0, .out = kHeadOrder + "appends computed field \"f\" (bool) \u2014 lookup customer \u2192 flag\n✓ field appended: order.f (bool) \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntitySchema", orderSchema()}, {"EntitySchema", person}, {"AddField", kOk}},
         .operations = {"EntitySchema", "EntitySchema", "AddField"}, .sent = {kAskOrder, kAskPerson, input({{"name", "f"}, {"type", "bool"}, {"computed", {{"kind", "lookup"}, {"path", {"customer"}}, {"source", "flag"}}}})}},
        {.label = "lookup localized source", .args = {"entity", "add-field", "order", "--name", "b", "--computed", lookup(R"(["customer"])", "bio"), "--yes"},
         .status = 2, .out = kHeadOrder,
         .err = "✗ --computed: source \"bio\" must be a plain scalar (not a list, not localized, not computed)\n",
         .replies = {{"EntitySchema", orderSchema()}, {"EntitySchema", person}},
         .operations = {"EntitySchema", "EntitySchema"}, .sent = {kAskOrder, kAskPerson}},
        {.label = "lookup json source", .args = {"entity", "add-field", "order", "--name", "b", "--computed", lookup(R"(["customer"])", "data"), "--yes"},
         .status = 2, .out = kHeadOrder,
         .err = "✗ --computed: source \"data\" has type \"json\" \u2014 a lookup reads only scalars (string, text, number, int, boolean, date, datetime, select)\n",
         .replies = {{"EntitySchema", orderSchema()}, {"EntitySchema", person}},
         .operations = {"EntitySchema", "EntitySchema"}, .sent = {kAskOrder, kAskPerson}},
        {.label = "lookup missing source", .args = {"entity", "add-field", "order", "--name", "b", "--computed", lookup(R"(["customer"])", "nope"), "--yes"},
         .status = 2, .out = kHeadOrder,
         .err = "✗ --computed: source \"nope\" is not a field of person\n",
         .replies = {{"EntitySchema", orderSchema()}, {"EntitySchema", person}},
         .operations = {"EntitySchema", "EntitySchema"}, .sent = {kAskOrder, kAskPerson}},
        {.label = "lookup list hop after owner only", .args = {"entity", "add-field", "order", "--name", "b", "--computed", lookup(R"(["lines"])", "x"), "--yes"},
         .status = 2, .out = kHeadOrder,
         .err = "✗ --computed: hop 1: \"lines\" must be a single relation (type entity, not a list, with a target data type)\n",
         .replies = {{"EntitySchema", orderSchema()}},
         .operations = {"EntitySchema"}, .sent = {kAskOrder}},
        {.label = "lookup unknown hop", .args = {"entity", "add-field", "order", "--name", "b", "--computed", lookup(R"(["nope"])", "x"), "--yes"},
         .status = 2, .out = kHeadOrder,
         .err = "✗ --computed: hop 1: \"nope\" is not a field of order\n",
         .replies = {{"EntitySchema", orderSchema()}},
         .operations = {"EntitySchema"}, .sent = {kAskOrder}},
        {.label = "lookup self", .args = {"entity", "add-field", "order", "--name", "b", "--computed", lookup(R"(["parent"])", "title"), "--yes"},
         .status = 2, .out = kHeadOrder,
         .err = "✗ --computed: hop 1: \"parent\" points back at order \u2014 a lookup must not revisit a data type\n",
         .replies = {{"EntitySchema", orderSchema()}},
         .operations = {"EntitySchema"}, .sent = {kAskOrder}},
        {.label = "two hops back to owner are sent", .args = {"entity", "add-field", "order", "--name", "b", "--computed", lookup(R"(["parent","customer"])", "name"), "--yes"},
         .status = 0, .out = kHeadOrder + "appends computed field \"b\" (string) \u2014 lookup parent \u2192 customer \u2192 name\n✓ field appended: order.b (string) \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntitySchema", orderSchema()}, {"EntitySchema", orderSchema()}, {"EntitySchema", person}, {"AddField", kOk}},
         .operations = {"EntitySchema", "EntitySchema", "EntitySchema", "AddField"}, .sent = {kAskOrder, kAskOrder, kAskPerson, input({{"name", "b"}, {"type", "string"}, {"computed", {{"kind", "lookup"}, {"path", {"parent", "customer"}}, {"source", "name"}}}})}},
        {.label = "hop target missing", .args = {"entity", "add-field", "order", "--name", "b", "--computed", lookup(R"(["customer"])", "name"), "--yes"},
         .status = 2, .out = kHeadOrder,
         .err = "✗ --computed: hop 1: data type \"person\" not found\n",
         .replies = {{"EntitySchema", orderSchema()}, {"EntitySchema", dataReply(Json{{"entity", nullptr}})}},
         .operations = {"EntitySchema", "EntitySchema"}, .sent = {kAskOrder, kAskPerson}},
        {.label = "hop request fails", .args = {"entity", "add-field", "order", "--name", "b", "--computed", lookup(R"(["customer"])", "name"), "--yes"},
         .status = 2, .out = kHeadOrder,
         .err = "✗ --computed: hop 1: GraphQL error: down\n",
         .replies = {{"EntitySchema", orderSchema()}, {"EntitySchema", errorReply("down")}},
         .operations = {"EntitySchema", "EntitySchema"}, .sent = {kAskOrder, kAskPerson}},
    });
}

}  // namespace
}  // namespace zarnik::cli::entity::test

namespace zarnik::cli::entity::test {
namespace {

// A staged add asks nothing and goes out as a change set; a staged retype needs --cast or
// --no-cast, and a --cast value always becomes the field's one migration.
TEST(EntityAddField, Staged) {
    // The reply a successful StageSchema request gets; the command echoes neither the slug nor the
    // timestamp in what these cases check.
    const std::string kStaged = dataReply(Json{{"stageEntityDefinition", {{"slug", "order"}, {"updated_at", "2026-12-01T10:00:00Z"}}}});
    // What a staged retype of title prints before refusing or staging, the same warning the live
    // replace prints.
    const std::string retypeHead =
        kHeadOrder + "\u26a0 field \"title\" ALREADY EXISTS (string) \u2014 updateEntity upserts by name, so this REPLACES its definition; existing values keep their rows but must fit the new type\n";
    // Every successful staged line ends with this, pointing at the separate listing and publishing
    // commands.
    const std::string tail = " \u2014 NOT live yet; inspect with `entity stage-list`, apply with `entity stage-publish`\n";
    // Shared by all four cases; "retype needs a cast" never issues StageSchema, as its operations
    // list shows.
    const std::vector<std::pair<std::string, std::string>> replies = {{"EntitySchema", orderSchema()}, {"StageSchema", kStaged}};
    // Staged runs skip the AddField mutation and send StageSchema after the schema fetch.
    const std::vector<std::string> schemaThenStage = {"EntitySchema", "StageSchema"};
    // No case passes --yes and none prompts, since staging asks nothing. An append sends the same
    // slug and properties shape as AddField. A retype with neither --cast nor --no-cast is refused
    // with status 2 before staging. "--cast text" adds one migration {"from": "title", "cast":
    // "text"}, and --no-cast sends no migrations key at all.
    runCommandCases(std::vector<CommandCase>{
        {.label = "append", .args = {"entity", "add-field", "order", "--name", "note", "--type", "text", "--stage"},
         .status = 0, .out = kHeadOrder + "appends field \"note\" (text)\n✓ staged: order.note (text)" + tail,
         .replies = replies, .operations = schemaThenStage,
         .sent = {kAskOrder, Json{{"slug", "order"}, {"input", {{"properties", Json::array({{{"name", "note"}, {"type", "text"}}})}}}}.dump()}},
        {.label = "retype needs a cast", .args = {"entity", "add-field", "order", "--name", "title", "--type", "[string]", "--stage"},
         .status = 2, .out = retypeHead,
         .err = "✗ order.title changes type (string \u2192 []string): pass --cast text|number|boolean to convert the stored values, or --no-cast to keep them raw\n",
         .replies = replies, .operations = {"EntitySchema"}, .sent = {kAskOrder}},
        {.label = "retype with a cast", .args = {"entity", "add-field", "order", "--name", "title", "--type", "[string]", "--stage", "--cast", "text"},
         .status = 0, .out = retypeHead + "✓ staged: order.title ([]string)" + tail,
         .replies = replies, .operations = schemaThenStage,
         .sent = {kAskOrder, Json{{"slug", "order"},
                                  {"input", {{"properties", Json::array({{{"name", "title"}, {"type", "string"}, {"is_array", true}}})}}},
                                  {"migrations", Json::array({{{"from", "title"}, {"cast", "text"}}})}}.dump()}},
        {.label = "retype kept raw", .args = {"entity", "add-field", "order", "--name", "title", "--type", "[string]", "--stage", "--no-cast"},
         .status = 0, .out = retypeHead + "✓ staged: order.title ([]string)" + tail,
         .replies = replies, .operations = schemaThenStage,
         .sent = {kAskOrder,
                  Json{{"slug", "order"}, {"input", {{"properties", Json::array({{{"name", "title"}, {"type", "string"}, {"is_array", true}}})}}}}.dump()}},
    });
}

}  // namespace
}  // namespace zarnik::cli::entity::test
