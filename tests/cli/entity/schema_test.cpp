/*
 * Checks how an entity schema reply is decoded and which queries fetch it, against a fake
 * platform. The first test wraps one fixture type under "entity", decodes it and reads back each
 * kind of field. It also covers a null entity and a type error whose message carries the JSON
 * path. The second test registers canned replies by operation name and runs fetchEntityDefinition,
 * then fetchEntitySchema, through one client. It then checks the recorded variables and the exact
 * query text of both requests, in call order.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json_reader.h"
#include "cli/entity/schema.h"
#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

// Fixture type that sets every decoded field. The fourth property reuses the name "title" so the
// map check can see which entry wins. "author" sets entity_ref together with an explicit
// entity_ref_resolved of false.
const std::string kType = R"({
  "name": "Blog post", "slug": "blog-post", "description": "d", "extends": "page", "implements": ["seo"],
  "displayField": "title",
  "permissions": [{"role": "editor", "action": "write", "user_id": "u1", "effect": "allow"}],
  "properties": [
    {"name": "title", "type_slug": "string", "required": true, "unique": true, "config": "{\"max\":80}",
     "conditions": [{"field": "kind", "operator": "eq", "value": "x"}],
     "validation": [{"type": "regex", "value": "^a", "message": "m", "expression": "e"}]},
    {"name": "tags", "type_slug": "select", "is_array": true, "options": [{"label": "A", "value": "a"}]},
    {"name": "author", "type_slug": "entity", "entity_ref": "person", "entity_ref_resolved": false,
     "computed": {"kind": "lookup", "path": ["a", "b"], "source": "s", "aggregate": "sum", "relation": "r",
                  "property": "p", "expression": "x"}},
    {"name": "title", "type_slug": "text", "localized": true}
  ]})";

TEST(EntitySchemaDecode, EveryFieldOfATypeAndItsProperties) {
    // The fixture is a bare type object, so string concatenation wraps it into the {"entity": ...}
    // shape the decoder reads.
    auto data = base::json::parse(R"({"entity":)" + kType + "}");
    ASSERT_TRUE(data);
    auto s = parseEntitySchema(*data);
    // On failure the decoder's message is printed, so a broken fixture names the path that failed.
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_TRUE(s->entity);
    const EntityType& t = *s->entity;
    EXPECT_EQ(t.extends, "page");
    EXPECT_EQ(t.implements, std::vector<std::string>{"seo"});
    EXPECT_EQ(t.displayField, "title");
    ASSERT_EQ(t.permissions.size(), 1u);
    EXPECT_EQ(t.permissions[0].userId, "u1");
    ASSERT_EQ(t.properties.size(), 4u);
    EXPECT_TRUE(t.properties[0].required && t.properties[0].unique);
    EXPECT_EQ(t.properties[0].config, "{\"max\":80}");
    EXPECT_EQ(t.properties[0].conditions[0].op, "eq");
    EXPECT_EQ(t.properties[0].validation[0].expression, "e");
    EXPECT_EQ(t.properties[1].options[0].value, "a");
    // entityRefResolved is optional, so an explicit false differs from an absent key. With it
    // false, the property must not count as a relation even though entity_ref is set.
    EXPECT_EQ(t.properties[2].entityRefResolved, std::optional<bool>(false));
    EXPECT_FALSE(t.properties[2].isRelation());
    ASSERT_TRUE(t.properties[2].computed);
    EXPECT_EQ(t.properties[2].computed->path, (std::vector<std::string>{"a", "b"}));
    // The later property of a name wins in the map.
    PropertyMap map = propertyMap(t.properties);
    // Entry 0 has no localized flag and entry 3 does, so a localized result shows that the fourth
    // entry replaced the first.
    EXPECT_TRUE(map.at("title")->localized);

    // A null entity decodes successfully, with the entity left empty rather than reported as an
    // error.
    auto absent = parseEntitySchema(*base::json::parse(R"({"entity":null})"));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->entity);
    // One mistyped field fails the whole decode. The path in the message counts array positions
    // from zero.
    auto wrong = parseEntitySchema(*base::json::parse(R"({"entity":{"properties":[{"required":"yes"}]}})"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "entity.properties[0].required: cannot decode string as boolean");
}

// EntityDefinition answers both aliases at once: "own" holds the full fixture and "all" holds only
// property names, including one name the fixture lacks.
TEST(EntitySchemaFetch, SchemaAndDefinitionQueries) {
    FakePlatform api;
    api.on("EntityDefinition", dataReply(Json{{"own", zarnik::testing::parseJson(kType)},
                                              {"all", {{"properties", Json::array({Json{{"name", "title"}},
                                                                                   Json{{"name", "seo_title"}}})}}}}));
    // A numeric slug makes the schema fetch fail. Its error keeps the decoder's path behind a
    // "decode schema:" prefix.
    api.on("EntitySchema", R"({"data":{"entity":{"slug":7}}})");
    zarnik::testing::TestContext t;
    PlatformClient client(t.ctx(), Endpoint{api.url(), "k"}, 30);
    auto d = fetchEntityDefinition(client, "blog-post");
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(d->own->name, "Blog post");
    // allPropertyNames comes from the "all" alias and keeps that list's order.
    EXPECT_EQ(d->allPropertyNames, (std::vector<std::string>{"title", "seo_title"}));
    auto s = fetchEntitySchema(client, "blog-post");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "decode schema: entity.slug: cannot decode number 7 as string");
    auto reqs = api.requests();
    // The failed decode still leaves its request on record, so both fetches show up in the order
    // they were called.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].variables, (Json{{"slug", "blog-post"}}));
    // Selection set shared by both documents. The comparison is on exact text, so the field order,
    // spacing and newlines here must match what the fetches send.
    const std::string type = R"(
    name slug description extends implements displayField
    permissions { role action user_id effect }
    properties {
      name type_slug required unique is_array localized entity_ref entity_ref_resolved config
      options { label value }
      computed { kind path source aggregate relation property expression }
      conditions { field operator value }
      validation { type value message expression }
    }
  })";
    // The definition query selects the type twice under aliases. "own", with includeInherited
    // false, carries the full field list; "all", with includeInherited true, carries only property
    // names.
    EXPECT_EQ(documentOf(reqs[0]), "query EntityDefinition($slug: String!) {\n  own: entity(slug: $slug, includeInherited: false) {" +
                                       type + "\n  all: entity(slug: $slug, includeInherited: true) {\n    properties { name }\n  }\n}");
    // The schema query asks for the same field list once, with no alias and no inherited flag.
    EXPECT_EQ(documentOf(reqs[1]), "query EntitySchema($slug: String!) {\n  entity(slug: $slug) {" + type + "\n}");
}

}  // namespace
}  // namespace zarnik::cli::entity::test
