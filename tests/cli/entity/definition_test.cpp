/*
 * Tests for entity type definitions in the CLI: printing a type with `entity schema` (plain and
 * --json), reading printed documents back through `create-type --from` and `restore-type`, and the
 * per-property and per-type input builders. Each command test registers a canned reply per GraphQL
 * operation on a FakePlatform and runs runZarnik against it. It then checks stdout, stderr, exit
 * status and the variables of each recorded request. pageOwn is the stored definition, while
 * kWritten and kPageProperties are the printed document and the inputs it must turn back into.
 * This ties schema output to create and restore input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_writer.h"
#include "cli/entity/definition.h"
#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

// Key order aside: the client writes object members in sorted order.
using zarnik::testing::sorted;

// A definition reply of page: extends base, a labelled plain title, a select with options, a
// list relation, a computed lookup, a broken config, conditions and rules, one inherited name.
Json pageOwn() {
    // The stored form keeps each config as a JSON string, including one that does not decode ("not
    // json"). The select holds options both inside config and at top level, and the lookup carries
    // an empty aggregate. Each of these shows up differently in kWritten and kPageProperties.
    return Json{{"name", "Page"},
                {"slug", "page"},
                {"description", "A page"},
                {"extends", "base"},
                {"implements", nullptr},
                {"displayField", "title"},
                {"permissions", nullptr},
                {"properties",
                 Json::array({Json{{"name", "title"},
                                   {"type_slug", "string"},
                                   {"required", true},
                                   {"unique", true},
                                   {"config", R"({"label":"Title","editor":"plain","max":12345678901234567})"}},
                              Json{{"name", "kind"},
                                   {"type_slug", "select"},
                                   {"config", R"({"options":[{"label":"Old","value":"old"}]})"},
                                   {"options", Json::array({{{"label", "News"}, {"value", "news"}}})},
                                   {"conditions", Json::array({{{"field", "title"}, {"operator", "neq"}, {"value", "x"}}})},
                                   {"validation", Json::array({{{"type", "min"}, {"value", "10"}, {"message", "m"}, {"expression", "e"}}})}},
                              Json{{"name", "refs"}, {"type_slug", "entity"}, {"is_array", true}, {"entity_ref", "post"}, {"entity_ref_resolved", true}},
                              Json{{"name", "author"},
                                   {"type_slug", "string"},
                                   {"computed", {{"kind", "lookup"}, {"path", {"refs"}}, {"source", "name"}, {"aggregate", ""}}}},
                              Json{{"name", "raw"}, {"type_slug", "json"}, {"config", "not json"}, {"localized", true}}})}};
}

// The "all" list adds created_by to names already in own. Any name in all but not in own is
// printed under inherited_properties, which is why only created_by appears there.
std::string definitionReply(const Json& own) {
    Json all{{"properties", Json::array({{{"name", "created_by"}}, {{"name", "title"}}, {{"name", "kind"}}})}};
    return dataReply(Json{{"own", own}, {"all", all}});
}

// This is the exact --json output. Plural is derived from the slug. Null implements and
// permissions print as empty arrays, and displayField becomes display_field and type_slug becomes
// type. The config label is also lifted to the property, an absent required prints false, and
// config strings are decoded with keys sorted and big numbers kept digit for digit. The empty
// aggregate is dropped, and the undecodable config stays a plain string.
const char* kWritten = R"({
  "name": "Page",
  "slug": "page",
  "description": "A page",
  "plural": "pages",
  "extends": "base",
  "implements": [],
  "display_field": "title",
  "permissions": [],
  "properties": [
    {
      "name": "title",
      "type": "string",
      "label": "Title",
      "required": true,
      "unique": true,
      "config": {
        "editor": "plain",
        "label": "Title",
        "max": 12345678901234567
      }
    },
    {
      "name": "kind",
      "type": "select",
      "required": false,
      "options": [
        {
          "label": "News",
          "value": "news"
        }
      ],
      "config": {
        "options": [
          {
            "label": "Old",
            "value": "old"
          }
        ]
      },
      "conditions": [
        {
          "field": "title",
          "operator": "neq",
          "value": "x"
        }
      ],
      "validation": [
        {
          "type": "min",
          "value": "10",
          "message": "m",
          "expression": "e"
        }
      ]
    },
    {
      "name": "refs",
      "type": "entity",
      "required": false,
      "is_array": true,
      "entity_ref": "post",
      "entity_ref_resolved": true
    },
    {
      "name": "author",
      "type": "string",
      "required": false,
      "computed": {
        "kind": "lookup",
        "path": [
          "refs"
        ],
        "source": "name"
      }
    },
    {
      "name": "raw",
      "type": "json",
      "required": false,
      "localized": true,
      "config": "not json"
    }
  ],
  "inherited_properties": [
    "created_by"
  ]
}
)";

// What a printed page document gives back as property inputs.
const Json kPageProperties = Json::array(
    {Json{{"name", "title"}, {"type", "string"}, {"required", true}, {"unique", true},
          {"config", {{"label", "Title"}, {"editor", "plain"}, {"max", 12345678901234567}}}},
     Json{{"name", "kind"}, {"type", "select"}, {"config", {{"options", Json::array({{{"label", "News"}, {"value", "news"}}})}}},
          {"conditions", Json::array({{{"field", "title"}, {"operator", "neq"}, {"value", "x"}}})},
          {"validation", Json::array({{{"type", "min"}, {"value", "10"}, {"message", "m"}, {"expression", "e"}}})}},
     Json{{"name", "refs"}, {"type", "entity"}, {"is_array", true}, {"entity_ref", "post"}},
     Json{{"name", "author"}, {"type", "string"}, {"computed", {{"kind", "lookup"}, {"path", {"refs"}}, {"source", "name"}}}},
     Json{{"name", "raw"}, {"type", "json"}, {"localized", true}, {"config", "not json"}}});

// The config is the decoded value: members in key order at every depth, numbers as stored.
TEST(EntityDefinition, SchemaJsonConfigSortedWithItsDigits) {
    // Each pair is a stored config string and its expected printing at property depth. Members are
    // sorted at every depth, and numbers keep their stored digits (1.50, 2E+3, integers past 64
    // bits). Arrays keep their order, and for a duplicate key the last value wins.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"z":1,"a":{"y":2,"b":3}})", "{\n        \"a\": {\n          \"b\": 3,\n          \"y\": 2\n        },\n"
                                          "        \"z\": 1\n      }"},
        {R"({"n":12345678901234567890,"big":123456789012345678901234567890,"f":1.50,"e":2E+3})",
         "{\n        \"big\": 123456789012345678901234567890,\n        \"e\": 2E+3,\n        \"f\": 1.50,\n"
         "        \"n\": 12345678901234567890\n      }"},
        {R"([{"b":1,"a":2},"x"])", "[\n        {\n          \"a\": 2,\n          \"b\": 1\n        },\n        \"x\"\n      ]"},
        {R"({"a":1,"a":2})", "{\n        \"a\": 2\n      }"},
    };
    for (const auto& [config, printed] : cases) {
        // This is a minimal definition with a single property, so the config line can only come
        // from that property.
        Json own{{"name", "Page"},
                 {"slug", "page"},
                 {"properties", Json::array({Json{{"name", "v"}, {"type_slug", "number"}, {"config", config}}})}};
        FakePlatform api;
        api.on("EntityDefinition", definitionReply(own));
        // The --json flag selects the EntityDefinition operation rather than EntitySchema.
        auto r = runZarnik(withEndpoint(api, {"entity", "schema", "page", "--json"}));
        ASSERT_EQ(r.status, 0) << r.err;
        // The config is searched for with six spaces of indent, because it sits inside an object
        // in the properties array.
        EXPECT_NE(r.out.find("      \"config\": " + printed + "\n"), std::string::npos) << config << "\n" << r.out;
    }
}

TEST(EntityDefinition, SchemaJsonRoundTrip) {
    FakePlatform api;
    api.on("EntityDefinition", definitionReply(pageOwn()));
    auto r = runZarnik(withEndpoint(api, {"entity", "schema", "page", "--json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output must match kWritten byte for byte, including the trailing newline.
    EXPECT_EQ(r.out, kWritten);
    ASSERT_EQ(api.requests().size(), 1u);
    // The lookup sends only the slug as a variable.
    EXPECT_EQ(api.requests()[0].variables, Json({{"slug", "page"}}));

    // The printed document recreates the deleted type ...
    FakePlatform api2;
    api2.on("CreateType", dataReply(Json{{"createEntity", {{"slug", "page"}}}}));
    // "-" makes create-type read the printed document from stdin.
    auto c = runZarnik(withEndpoint(api2, {"entity", "create-type", "--from", "-"}), RunOptions{.stdinText = r.out});
    EXPECT_EQ(c.status, 0) << c.err;
    // The count is 5: only the own properties are created, and inherited_properties is not sent.
    EXPECT_EQ(c.out, "✓ entity type created: page (Page), 5 propert(ies)\n");
    ASSERT_EQ(api2.requests().size(), 1u);
    // Both sides are key-sorted, so only content is compared. Create input drops plural,
    // inherited_properties, implements and permissions. In kind, the top-level options replace the
    // options in config, and fields that are false or resolved are left out.
    EXPECT_EQ(sorted(api2.requests()[0].variables),
              sorted(Json({{"input",
                     {{"slug", "page"}, {"name", "Page"}, {"description", "A page"}, {"extends", "base"}, {"display_field", "title"},
                      {"properties", kPageProperties}}}})));

    // ... and rolls an existing one back, dropping what the document lacks.
    zarnik::testing::TempDir dir;
    const std::string file = dir.write("page.json", r.out);
    // The current type has two properties that the document lacks, so the restore must remove
    // them.
    Json current = pageOwn();
    current["properties"].push_back(Json{{"name", "extra"}, {"type_slug", "int"}});
    current["properties"].push_back(Json{{"name", "more"}, {"type_slug", "int"}});
    FakePlatform api3;
    api3.on("EntityDefinition", definitionReply(current));
    api3.on("RestoreType", dataReply(Json{{"updateEntity", {{"slug", "page"}}}}));
    // restore-type fetches the current definition first (request 0) and then sends RestoreType,
    // which is why two requests are expected.
    auto u = runZarnik(withEndpoint(api3, {"entity", "restore-type", "page", file}));
    EXPECT_EQ(u.status, 0) << u.err;
    EXPECT_EQ(u.out, "✓ restored type page\n");
    // The removal count goes to stderr, so stdout carries only the success line.
    EXPECT_EQ(u.err, "  2 property definition(s) removed (row values stay in the JSONB payload)\n");
    ASSERT_EQ(api3.requests().size(), 2u);
    EXPECT_EQ(api3.requests()[1].operationName, "RestoreType");
    // In restore input the slug sits outside input, extends is not sent, and implements is sent as
    // an explicit empty array. The two extra names are listed under remove_properties in their
    // current order.
    EXPECT_EQ(sorted(api3.requests()[1].variables),
              sorted(Json({{"slug", "page"},
                    {"input",
                     {{"name", "Page"}, {"description", "A page"}, {"display_field", "title"}, {"implements", Json::array()},
                      {"properties", kPageProperties}, {"remove_properties", {"extra", "more"}}}}})));
}

// The plain view uses the EntitySchema operation with an "entity" key. Each row holds the name
// padded to a column, then the type with flags such as unique or localized, then a trailing * for
// required. Unflagged rows keep trailing spaces from the padding, and an entity array prints as
// []entity followed by →ref.
TEST(EntityDefinition, PlainView) {
    Json entity = pageOwn();
    FakePlatform api;
    api.on("EntitySchema", dataReply(Json{{"entity", entity}}));
    auto r = runZarnik(withEndpoint(api, {"entity", "schema", "page"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Page (page) \u2014 5 properties; plural query field: pages\n"
              "  title                    string (unique) *\n"
              "  kind                     select        \n"
              "  refs                     []entity \u2192post\n"
              "  author                   string        \n"
              "  raw                      json (localized)\n");
    // The undecodable raw config gives no warning in the plain view.
    EXPECT_EQ(r.err, "");
}

// A null entity, or a null own together with a null all, counts as not found, and GraphQL errors
// are passed on after their prefix. Either way the exit status is 1 and stdout stays empty. The
// --json flag may come before or after the slug.
TEST(EntityDefinition, SchemaFailures) {
    struct Case {
        std::vector<std::string> args;
        std::string op, reply, err;
    } cases[] = {
        {{"page"}, "EntitySchema", dataReply(Json{{"entity", nullptr}}), "✗ entity \"page\" not found (zarnik entity types lists what exists)\n"},
        {{"page", "--json"}, "EntityDefinition", dataReply(Json{{"own", nullptr}, {"all", nullptr}}),
         "✗ entity \"page\" not found (zarnik entity types lists what exists)\n"},
        {{"page"}, "EntitySchema", errorReply("denied"), "✗ GraphQL error: denied\n"},
        {{"--json", "page"}, "EntityDefinition", errorReply("denied"), "✗ GraphQL error: denied\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on(c.op, c.reply);
        std::vector<std::string> args = {"entity", "schema"};
        // The case arguments are appended after "entity schema".
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// The property cases cover several rules. The bracket type "[entity:page]" expands to entity,
// is_array and entity_ref, and a conflicting entity_ref is an error. An empty type falls back to
// type_slug, lowercased. A top-level editor folds into config only for text, and a null config is
// dropped. Condition values become strings: null gives "", objects give compact JSON, and 2.5e-7
// gives plain decimal. Computed fields are trimmed and lose their type, and a computed spec with
// no kind is dropped.
TEST(EntityDefinition, PropertyInputs) {
    struct Case {
        std::string doc;  // one property object
        std::string want;  // compact input, or "!" + error
    } cases[] = {
        {R"({"name":"refs","type":"[entity:page]"})", R"({"name":"refs","type":"entity","is_array":true,"entity_ref":"page"})"},
        {R"({"name":"refs","type":"[entity:page]","entity_ref":"post"})", "!type embeds ref \"page\" but entity_ref says \"post\" \u2014 pick one"},
        {R"({"name":"n","type":"","type_slug":"INT"})", R"({"name":"n","type":"int"})"},
        {R"({"name":"n"})", "!type is required"},
        {R"({"name":"2n","type":"int"})", "!name must be a plain identifier (letters/digits/underscore, not starting with a digit)"},
        {R"({"name":"n","type":"widget"})", "!\"widget\" is not a canonical type (canonical: array bcrypt bool boolean date datetime entity int integer json number select string text)"},
        {R"({"name":"b","type":"text","editor":"html","config":null})", R"({"name":"b","type":"text","config":{"editor":"html"}})"},
        {R"({"name":"b","type":"string","editor":"html"})", "!--editor applies only to --type text (got \"string\")"},
        {R"({"name":"c","type":"json","config":[1,2]})", R"({"name":"c","type":"json","config":[1,2]})"},
        {R"({"name":"f","type":"text","conditions":[{"field":"a","operator":"eq","value":true},{"field":"b","operator":"gt","value":10},{"field":"c","operator":"lt","value":0.5},{"field":"d","operator":"eq","value":null},{"field":"e","operator":"in","value":{"x":[1]}},{"field":"g","operator":"eq","value":12345678901234567890},{"field":"h","operator":"eq","value":2.5e-7}]})",
         R"({"name":"f","type":"text","conditions":[{"field":"a","operator":"eq","value":"true"},{"field":"b","operator":"gt","value":"10"},{"field":"c","operator":"lt","value":"0.5"},{"field":"d","operator":"eq","value":""},{"field":"e","operator":"in","value":"{\"x\":[1]}"},{"field":"g","operator":"eq","value":"12345678901234567890"},{"field":"h","operator":"eq","value":"0.00000025"}]})"},
        {R"({"name":"t","type":"formula_is_not","computed":{}})", "!\"formula_is_not\" is not a canonical type (canonical: array bcrypt bool boolean date datetime entity int integer json number select string text)"},
        {R"({"name":"t","type":"number","computed":{"kind":" formula ","expression":" a+b ","type":"number"}})",
         R"({"name":"t","type":"number","computed":{"kind":"formula","expression":"a+b"}})"},
        {R"({"name":"t","type":"number","computed":{"type":"number"}})", R"({"name":"t","type":"number"})"},
    };
    for (const Case& c : cases) {
        // Each property is wrapped in a one-type document. The "--from" argument names the source
        // in parse errors, so every case must parse and only typeSpecPropertyInput may fail.
        auto specs = parseTypeSpecs(R"({"slug":"x","properties":[)" + c.doc + "]}", "--from");
        ASSERT_TRUE(specs) << c.doc << ": " << specs.error().message;
        auto p = typeSpecPropertyInput((*specs)[0].properties[0]);
        // A leading "!" marks an expected error message, which is compared in full after the mark.
        if (c.want.starts_with("!")) {
            ASSERT_FALSE(p) << c.doc;
            EXPECT_EQ(p.error().message, c.want.substr(1));
        } else {
            ASSERT_TRUE(p) << c.doc << ": " << p.error().message;
            EXPECT_EQ(base::json::encode(*p), c.want);
        }
    }
}

// The slug is trimmed before checking, so " Blog_Post " passes. A leading digit or a dot is
// rejected, and a blank slug or name counts as missing. Property errors carry the 1-based position
// and the name.
TEST(EntityDefinition, CreateInputChecks) {
    struct Case {
        std::string doc, error;  // error empty: accepted
    } cases[] = {
        {R"({"slug":"blog-post","name":"B"})", ""},
        {R"({"slug":" Blog_Post ","name":"B"})", ""},
        {R"({"slug":"1post","name":"B"})", "slug \"1post\" is not kebab-case/identifier-safe"},
        {R"({"slug":"post.x","name":"B"})", "slug \"post.x\" is not kebab-case/identifier-safe"},
        {R"({"slug":"  ","name":"B"})", "slug is required"},
        {R"({"slug":"p","name":" "})", "name is required"},
        {R"({"slug":"p","name":"P","properties":[{"name":"ok","type":"int"},{"name":"bad one","type":"int"}]})",
         "property #2 \"bad one\": name must be a plain identifier (letters/digits/underscore, not starting with a digit)"},
    };
    for (const Case& c : cases) {
        auto specs = parseTypeSpecs(c.doc, "--from");
        ASSERT_TRUE(specs) << c.doc;
        auto in = typeSpecInput((*specs)[0]);
        if (c.error.empty()) {
            EXPECT_TRUE(in) << c.doc << ": " << in.error().message;
        } else {
            ASSERT_FALSE(in) << c.doc;
            EXPECT_EQ(in.error().message, c.error);
        }
    }
    // Permission fields are trimmed, a blank user_id is left out, and an entry whose action is
    // blank is dropped entirely.
    auto perms = parseTypeSpecs(
        R"({"slug":"p","name":"P","permissions":[{"action":" read ","role":" editor ","user_id":" ","effect":"allow"},{"action":"  ","role":"x"}]})",
        "--from");
    ASSERT_TRUE(perms);
    auto in = typeSpecInput((*perms)[0]);
    ASSERT_TRUE(in);
    // The compact encoding shows that absent optional fields (description, properties) are not
    // sent at all.
    EXPECT_EQ(base::json::encode(in->input),
              R"({"slug":"p","name":"P","permissions":[{"action":"read","role":"editor","effect":"allow"}]})");
}

// The argument may be inline JSON (after leading spaces), "-" for stdin, or a file path, and the
// document may be an array or a single object. Key names match regardless of case, and
// printed-only fields such as plural and inherited_properties are accepted. Empty input is an
// error naming its source, and decode errors say "parse <source>: " followed by the field path.
// Inline text is named --from.
TEST(EntityDefinition, ReadingDocuments) {
    zarnik::testing::TempDir dir;
    const std::string blank = dir.write("blank.json", "  \n ");
    const std::string bad = dir.write("bad.json", "{\"slug\": 5}");
    struct Case {
        std::string arg, stdinText;
        std::size_t count;
        std::string error;
    } cases[] = {
        {"  [{\"slug\":\"a\"},{\"SLUG\":\"b\"}]", "", 2, ""},
        {"[]", "", 0, ""},
        {"-", " {\"slug\":\"a\",\"plural\":\"as\",\"inherited_properties\":[\"x\"]} ", 1, ""},
        {"-", "  ", 0, "- is empty"},
        {blank, "", 0, blank + " is empty"},
        {bad, "", 0, "parse " + bad + ": slug: cannot decode number 5 as string"},
        {"{\"slug\":", "", 0, "parse --from: "},
    };
    for (const Case& c : cases) {
        // The TestContext supplies the stdin text that "-" reads.
        zarnik::testing::TestContext ctx(c.stdinText);
        auto r = loadTypeSpecs(ctx.ctx(), c.arg);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.arg << ": " << r.error().message;
            EXPECT_EQ(r->size(), c.count);
        } else {
            ASSERT_FALSE(r) << c.arg;
            // The match is on the prefix only, because the parser's own message follows "parse
            // --from: ".
            EXPECT_TRUE(r.error().message.starts_with(c.error)) << c.arg << ": " << r.error().message;
        }
    }
}

}  // namespace
}  // namespace zarnik::cli::entity::test
