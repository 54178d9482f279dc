/*
 * Tests the restore and restore-batch commands. They read records shaped the way the read commands
 * print them, convert them into the stored shape, and send them in one RestoreEntityRecords
 * mutation after an EntitySchema lookup for the type. Most tests run the whole command against a
 * FakePlatform that serves canned replies per operation and records every request; others call the
 * conversion and normalising helpers directly. Input that cannot be read or has no usable id fails
 * with status 2 before any request. A failed schema lookup stops before the write, and the
 * restored count must match the number of rows sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/entity/restore.h"
#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

// Variables go out with their keys in byte order; compare them in that order.
using zarnik::testing::sorted;

// The exact mutation text the second request must carry. It selects restored and ids, but only
// restored is judged, as the "ids not read" case shows.
constexpr const char* kRestoreDoc =
    "mutation RestoreEntityRecords($slug: String!, $rows: [RestoreEntityRowInput!]!) "
    "{ restoreEntityRecords(slug: $slug, rows: $rows) { restored ids } }";
// Printed to stderr with status 2 when restore gets other than two arguments after the command.
constexpr const char* kRestoreUsage =
    "usage: zarnik entity restore <type-slug> <record.json|-> --url \u2026 --key \u2026\n"
    "       record = one item as `entity get` prints it (id + properties + created_at/updated_at + <prop>_locales)\n";
// The restore-batch counterpart, printed with status 2 and no request when the argument count is
// wrong.
constexpr const char* kBatchUsage = "usage: zarnik entity restore-batch <type-slug> <rows.json|-> --url \u2026 --key \u2026\n";
// Reported for a missing, null, non-string or blank id, before any request is made; restore-batch
// prefixes it with "row N: ", counting from zero.
constexpr const char* kNoId = "record has no id \u2014 a before-image must carry the original primary key";

// An article type with every kind of property the conversion treats apart.
std::string articleSchema() {
    // Each property exercises one conversion, as kStoredData shows. title is localized, so its
    // _locales twin replaces it. meta is json, so its text is parsed. author is a single relation,
    // so its object becomes its id. tags is a relation list, so elements with an id become the id
    // and the rest stay whole. blocks has no entity_ref and legacy's ref is unresolved, so both
    // are normalised as blocks. views is a plain number.
    return dataReply(Json{
        {"entity",
         {{"name", "Article"},
          {"slug", "article"},
          {"properties",
           Json::array({Json{{"name", "title"}, {"type_slug", "string"}, {"localized", true}},
                        Json{{"name", "meta"}, {"type_slug", "json"}},
                        Json{{"name", "author"}, {"type_slug", "entity"}, {"entity_ref", "person"}},
                        Json{{"name", "tags"}, {"type_slug", "entity"}, {"entity_ref", "tag"}, {"is_array", true}},
                        Json{{"name", "blocks"}, {"type_slug", "entity"}, {"is_array", true}},
                        Json{{"name", "legacy"},
                             {"type_slug", "entity"},
                             {"entity_ref", "gone"},
                             {"entity_ref_resolved", false},
                             {"is_array", true}},
                        Json{{"name", "views"}, {"type_slug", "number"}}})}}}});
}

// A successful restore reply with count n; the command compares n with the number of rows it sent.
std::string restoredReply(int n) {
    return dataReply(Json{{"restoreEntityRecords", {{"restored", n}, {"ids", Json::array()}}}});
}

// A record as the read shape gives it: relations as objects, a localized title with its
// twin, JSON as text, blocks with GraphQL type names.
const char* kRecord = R"({
  "__typename": "Article",
  "id": "a1",
  "title": "Hello",
  "title_locales": {"en": "Hello", "de": "Hallo"},
  "meta": "{\"seo\":{\"index\":true},\"rank\":12345678901234567}",
  "author": {"id": "p7", "name": "Ann"},
  "tags": [{"id": "t1", "name": "x"}, {"name": "no id"}, "t3"],
  "blocks": [
    {"__typename": "HeroBlock", "HeroBlock_title": "Hi", "heroBlock_image": {"id": "m1", "url": "/m1.png"},
     "HeroBlock_caption_locales": "{\"en\":\"Cap\"}", "HeroBlock_caption": "Cap"},
    {"__typename": "FAQItem", "items": [{"q": "Why", "q_locales": {"en": "Why"}, "ref": {"id": "r1"}}],
     "note_locales": 5},
    "loose"
  ],
  "legacy": [{"__typename": "OldBlock", "OldBlock_x": 1}],
  "views": 12345678901234567,
  "extra": {"kept": true},
  "created_at": " 2026-01-02T03:04:05Z ",
  "updated_at": ""
})";

// The data member expected from kRecord. __typename, id and the timestamps leave data, and unknown
// members such as extra pass through. Inside blocks, __typename becomes a kebab type, the
// "HeroBlock_" prefix is dropped from member names (heroBlock_image as well), and the caption
// twin's text is parsed and replaces caption. The FAQItem's nested q_locales replaces q and ref
// becomes "r1". note_locales stays because it has no base member, and the bare "loose" element is
// kept.
const Json kStoredData = zarnik::testing::parseJson(R"({
  "author": "p7",
  "blocks": [
    {"caption": {"en": "Cap"}, "image": "m1", "title": "Hi", "type": "hero-block"},
    {"items": [{"q": {"en": "Why"}, "ref": "r1"}], "note_locales": 5, "type": "f-a-q-item"},
    "loose"
  ],
  "extra": {"kept": true},
  "legacy": [{"type": "old-block", "x": 1}],
  "meta": {"rank": 12345678901234567, "seo": {"index": true}},
  "tags": ["t1", {"name": "no id"}, "t3"],
  "title": {"de": "Hallo", "en": "Hello"},
  "views": 12345678901234567
})");

// One record through the whole command: exactly two requests, first the schema lookup for the
// slug, then the mutation.
TEST(EntityRestore, RecordIntoStoredShape) {
    FakePlatform api;
    api.on("EntitySchema", articleSchema());
    api.on("RestoreEntityRecords", restoredReply(1));
    auto r = runZarnik(withEndpoint(api, {"entity", "restore", "article", "-"}), RunOptions{.stdinText = kRecord});
    EXPECT_EQ(r.status, 0) << r.err;
    // The success line names the type slug and the record's id.
    EXPECT_EQ(r.out, "✓ restored article a1\n");
    EXPECT_EQ(r.err, "");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].operationName, "EntitySchema");
    EXPECT_EQ(reqs[0].variables, (Json{{"slug", "article"}}));
    EXPECT_EQ(documentOf(reqs[1]), kRestoreDoc);
    // A row's members go in their input's order: id, data, created_at, updated_at.
    const Json want = {
        {"rows", Json::array({Json{{"id", "a1"}, {"data", sorted(kStoredData)}, {"created_at", "2026-01-02T03:04:05Z"}}})},
        {"slug", "article"}};
    // created_at arrives with blanks around it and is sent trimmed; the empty updated_at is left
    // out of the row altogether.
    EXPECT_EQ(reqs[1].variables, want);
    // Integers travel as their digits, the one inside the JSON text included.
    EXPECT_NE(reqs[1].body.find("\"rank\":12345678901234567"), std::string::npos);
    EXPECT_NE(reqs[1].body.find("\"views\":12345678901234567"), std::string::npos);
}

// Calls the conversion directly with a map from a parsed schema, or with nullptr to convert
// without one.
TEST(EntityRestore, LocaleTwinsAndPlainValues) {
    Json props = Json::array({Json{{"name", "title"}, {"type_slug", "string"}, {"localized", true}},
                              Json{{"name", "summary"}, {"type_slug", "text"}},
                              Json{{"name", "meta"}, {"type_slug", "json"}}});
    // parseEntitySchema takes the reply's data object; this entity has no name and still parses.
    auto schema = parseEntitySchema(Json{{"entity", {{"slug", "post"}, {"properties", props}}}});
    ASSERT_TRUE(schema.has_value());
    // The property lookup the converter takes by pointer; nullptr in the no-schema case.
    const PropertyMap map = propertyMap(schema->entity->properties);
    struct Case {
        std::string name;
        Json record;
        bool withMap;
        Json data;
    } cases[] = {
        {"twin as text of an object", {{"id", "1"}, {"title", "Hi"}, {"title_locales", "{\"en\":\"Hi\"}"}}, true,
         {{"title", {{"en", "Hi"}}}}},
        {"twin as text that is not JSON", {{"id", "1"}, {"title", "Hi"}, {"title_locales", "plain"}}, true,
         {{"title", "plain"}}},
        {"null twin", {{"id", "1"}, {"title", "Hi"}, {"title_locales", nullptr}}, true,
         {{"title", "Hi"}, {"title_locales", nullptr}}},
        {"twin of an unlocalized property is data", {{"id", "1"}, {"summary", "S"}, {"summary_locales", {{"en", "S"}}}},
         true, {{"summary", "S"}, {"summary_locales", {{"en", "S"}}}}},
        {"twin without its base member", {{"id", "1"}, {"other_locales", {{"en", "x"}}}}, true,
         {{"other_locales", {{"en", "x"}}}}},
        {"empty JSON text stays", {{"id", "1"}, {"meta", ""}}, true, {{"meta", ""}}},
        {"JSON text of a list", {{"id", "1"}, {"meta", "[1,2]"}}, true, {{"meta", Json::array({1, 2})}}},
        {"no schema: twins with a base, values unchanged",
         {{"id", "1"}, {"title", "Hi"}, {"title_locales", {{"en", "Hi"}}}, {"meta", "{}"}, {"lone_locales", "{}"}},
         false,
         {{"lone_locales", "{}"}, {"meta", "{}"}, {"title", {{"en", "Hi"}}}}},
    };
    // With a map, a localized property's twin replaces its base whenever the twin is not null:
    // text that parses as JSON becomes the parsed value, and other text such as "plain" replaces
    // the base as it is. A null twin leaves both members, and the twin of an unlocalized property
    // or of a missing base stays as data. JSON properties parse their text, except an empty text,
    // which stays "". Without a map, a twin replaces a base that is present, but no JSON text is
    // parsed.
    for (const Case& c : cases) {
        auto row = entityRecordToRestoreRow(c.record, c.withMap ? &map : nullptr);
        ASSERT_TRUE(row.has_value()) << c.name;
        // No timestamps were given, so the row holds only id and data.
        EXPECT_EQ(restoreRowJSON(*row), (Json{{"id", "1"}, {"data", c.data}})) << c.name;
    }
}

TEST(EntityRestore, Normalisers) {
    // A hyphen goes before every capital after the first, and all is lowercased. Each capital of a
    // run counts, so FAQItem gives f-a-q-item, and a digit stays with the word before it, so
    // Hero2Block gives hero2-block.
    EXPECT_EQ(pascalToKebab("HeroBlock"), "hero-block");
    EXPECT_EQ(pascalToKebab("FAQItem"), "f-a-q-item");
    EXPECT_EQ(pascalToKebab("Hero2Block"), "hero2-block");
    // A nested x_locales map replaces x whatever the order of the members.
    for (const char* text : {R"({"x":"a","x_locales":{"en":"a"}})", R"({"x_locales":{"en":"a"},"x":"a"})"})
        EXPECT_EQ(normalizeNestedStoredValue(zarnik::testing::parseJson(text)), (Json{{"x", {{"en", "a"}}}})) << text;
    // Nested, a twin given as text is not parsed, so it replaces nothing and both members are
    // kept.
    EXPECT_EQ(normalizeNestedStoredValue(Json{{"x", "a"}, {"x_locales", "[1]"}}), (Json{{"x", "a"}, {"x_locales", "[1]"}}));
    EXPECT_EQ(normalizeNestedStoredValue(Json("{\"id\":\"t\"}")), Json("{\"id\":\"t\"}"));  // texts are not parsed
    // A block member's string __typename becomes type in kebab form, and its twin object replaces
    // the base.
    EXPECT_EQ(normalizeBlockMember(Json{{"__typename", "Card"}, {"title_locales", {{"en", "T"}}}, {"title", "T"}}),
              (Json{{"title", {{"en", "T"}}}, {"type", "card"}}));
    // A __typename that is not a string is dropped and no type member is added.
    EXPECT_EQ(normalizeBlockMember(Json{{"__typename", 7}, {"a", 1}}), (Json{{"a", 1}}));
    // An object whose id is empty keeps its whole shape rather than becoming "".
    EXPECT_EQ(flattenRelationValue(Json{{"id", ""}}, false), (Json{{"id", ""}}));
    // A value that is already a plain string comes back unchanged.
    EXPECT_EQ(flattenRelationValue(Json("p1"), true), Json("p1"));
}

// The record comes as a file path, inline JSON text, or "-" for stdin; blanks around "-" still
// select stdin.
TEST(EntityRestore, OneRecordOutcomes) {
    // Holds rec.json for the life of the test, and its path doubles as the missing-file case's
    // directory.
    zarnik::testing::TempDir dir;
    const std::string file = dir.write("rec.json", R"({"id":"7","title":"T"})");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string stdinText, schemaReply, restoreReply;
        int status;
        std::string out, err;
        std::size_t requests;
    } cases[] = {
        {"file", {file}, "", articleSchema(), restoredReply(1), 0, "✓ restored article 7\n", "", 2},
        {"inline", {R"(  {"id":" 8 "})"}, "", articleSchema(), restoredReply(1), 0, "✓ restored article  8 \n", "", 2},
        {"stdin with blanks", {" - "}, R"({"id":"9"})", articleSchema(), restoredReply(1), 0, "✓ restored article 9\n",
         "", 2},
        {"absent type converts without a map", {file}, "", dataReply(Json{{"entity", nullptr}}), restoredReply(1), 0,
         "✓ restored article 7\n", "", 2},
        // Only the count is checked: ids of another kind fail nothing.
        {"ids not read", {file}, "", articleSchema(),
         dataReply(Json{{"restoreEntityRecords", {{"restored", 1}, {"ids", Json::array({7, nullptr, 1.5})}}}}), 0,
         "✓ restored article 7\n", "", 2},
        {"schema lookup fails", {file}, "", errorReply("boom"), "", 1, "",
         "✗ schema lookup failed (GraphQL error: boom) \u2014 nothing restored\n", 1},
        {"schema reply undecodable", {file}, "", dataReply(Json{{"entity", 5}}), "", 1, "",
         "✗ schema lookup failed (decode schema: entity: cannot decode number 5 as object) \u2014 nothing restored\n", 1},
        {"restore refused", {file}, "", articleSchema(), errorReply("duplicate key"), 1, "",
         "✗ GraphQL error: duplicate key\n", 2},
        {"count short", {file}, "", articleSchema(), restoredReply(0), 1, "",
         "✗ server restored 0 of 1 row(s) \u2014 the batch was NOT fully applied\n", 2},
        {"null result", {file}, "", articleSchema(), dataReply(Json{{"restoreEntityRecords", nullptr}}), 1, "",
         "✗ server restored 0 of 1 row(s) \u2014 the batch was NOT fully applied\n", 2},
        {"no data", {file}, "", articleSchema(), Json{{"data", nullptr}}.dump(), 1, "",
         "✗ decode restore result: the reply carried no data\n", 2},
        {"bad count", {file}, "", articleSchema(), dataReply(Json{{"restoreEntityRecords", {{"restored", "1"}}}}), 1, "",
         "✗ decode restore result: restoreEntityRecords.restored: cannot decode string as integer\n", 2},
        {"array refused", {"[]"}, "", "", "", 2, "", "✗ record must be a JSON object: cannot decode array as object\n", 0},
        {"nested too deep", {"-"}, "{\"id\":\"1\",\"a\":" + std::string(1000, '[') + std::string(1000, ']') + "}", "", "", 2,
         "", "✗ record must be a JSON object: nested deeper than 1000 levels at offset 1013\n", 0},
        {"not JSON", {"{nope"}, "", "", "", 2, "", "", 0},
        {"null has no id", {"-"}, "null", "", "", 2, "", std::string("✗ ") + kNoId + "\n", 0},
        {"blank id before any request", {R"({"id":"  ","title":"x"})"}, "", "", "", 2, "",
         std::string("✗ ") + kNoId + "\n", 0},
        {"number id", {R"({"id":5})"}, "", "", "", 2, "", std::string("✗ ") + kNoId + "\n", 0},
        {"missing file", {dir.path() + "/none.json"}, "", "", "", 1, "", "", 0},
        {"usage", {}, "", "", "", 2, "", kRestoreUsage, 0},
        {"usage three", {"a", "b"}, "", "", "", 2, "", kRestoreUsage, 0},
    };
    // Status 2 and no request for input that cannot be read or has no id, and status 1 for
    // failures after the server is reached. requests is 0 when the input is refused, 1 when the
    // schema lookup fails, and 2 otherwise. In "inline" the id " 8 " passes the blank check and is
    // printed with its blanks. The depth case opens the object at offset 0 and its brackets from
    // offset 14, so the 1000th bracket, the one that opens level 1001, is at offset 1013.
    for (const Case& c : cases) {
        FakePlatform api;
        if (!c.schemaReply.empty()) api.on("EntitySchema", c.schemaReply);
        if (!c.restoreReply.empty()) api.on("RestoreEntityRecords", c.restoreReply);
        std::vector<std::string> args{"entity", "restore"};
        // "usage" leaves out the type slug so that restore gets no arguments; "usage three" gets
        // the slug plus two more.
        if (c.name != "usage") args.push_back("article");
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args), RunOptions{.stdinText = c.stdinText});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        // A failing case with no exact message ("not JSON", "missing file") checks only the "✗ "
        // prefix, since its text comes from the parser or from the file read.
        if (c.err.empty() && c.status != 0)
            EXPECT_TRUE(r.err.starts_with("✗ ")) << c.name << ": " << r.err;
        else
            EXPECT_EQ(r.err, c.err) << c.name;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), c.requests) << c.name;
        // Nothing is written after a failed schema lookup.
        if (c.requests == 1) {
            EXPECT_EQ(reqs[0].operationName, "EntitySchema") << c.name;
        }
    }
    // Without the endpoint options the command has no key and stops with status 2 before doing
    // anything else.
    auto nokey = runZarnik({"entity", "restore", "article", file});
    EXPECT_EQ(nokey.status, 2);
    EXPECT_EQ(nokey.err, "zarnik entity restore: --key is required (or export VELMORA_APIKEY)\n");
}

// The same conversion applies row by row; the input is a JSON array or an {items:[…]} envelope
// whose other members are ignored.
TEST(EntityRestoreBatch, Outcomes) {
    const std::string two = R"([{"id":"1","title":"A","title_locales":{"en":"A"}},{"id":"2","author":{"id":"p"}}])";
    // The first row's twin replaces title, and the second row's author object becomes its id.
    const Json twoRows = Json::array({Json{{"id", "1"}, {"data", {{"title", {{"en", "A"}}}}}},
                                      Json{{"id", "2"}, {"data", {{"author", "p"}}}}});
    struct Case {
        std::string name;
        std::string arg, stdinText, schemaReply, restoreReply;
        int status;
        std::string out, err;
        Json rows;  // null: no restore request
        std::size_t requests;
    } cases[] = {
        {"array", two, "", articleSchema(), restoredReply(2), 0, "✓ restored 2 article row(s)\n", "", twoRows, 2},
        {"items envelope", "-", R"({"items":)" + two + R"(,"count":2,"next":null})", articleSchema(), restoredReply(2), 0,
         "✓ restored 2 article row(s)\n", "", twoRows, 2},
        {"short count", two, "", articleSchema(), restoredReply(1), 1, "",
         "✗ server restored 1 of 2 row(s) \u2014 the batch was NOT fully applied\n", twoRows, 2},
        {"schema lookup fails", two, "", errorReply("down"), "", 1, "",
         "✗ schema lookup failed (GraphQL error: down) \u2014 nothing restored\n", nullptr, 1},
        {"empty items", R"({"items":[]})", "", "", "", 0, "✓ nothing to restore (0 rows)\n", "", nullptr, 0},
        {"null", "-", "null", "", "", 0, "✓ nothing to restore (0 rows)\n", "", nullptr, 0},
        {"no items member", R"({"id":"1"})", "", "", "", 2, "",
         "✗ rows must be a JSON array or the {items:[\u2026]} envelope `entity items --json` prints \u2014 one record "
         "goes to `entity restore`\n",
         nullptr, 0},
        {"items not a list", R"({"items":3})", "", "", "", 2, "",
         "✗ rows must be a JSON array or an {items:[\u2026]} envelope: items: cannot decode number 3 as array\n",
         nullptr, 0},
        {"element not an object", R"([{"id":"1"},2])", "", "", "", 2, "",
         "✗ rows must be a JSON array: [1]: cannot decode number 2 as object\n", nullptr, 0},
        {"nested too deep", "-", "[" + std::string(1000, '[') + std::string(1000, ']') + "]", "", "", 2, "",
         "✗ rows must be a JSON array: nested deeper than 1000 levels at offset 1000\n", nullptr, 0},
        {"row 3 blank id", R"([{"id":"a"},{"id":"b"},{"id":"c"},{"id":"   "}])", "", "", "", 2, "",
         std::string("✗ row 3: ") + kNoId + "\n", nullptr, 0},
        {"number id", R"([{"id":1}])", "", "", "", 2, "", std::string("✗ row 0: ") + kNoId + "\n", nullptr, 0},
        {"null element", R"([{"id":"a"},null])", "", "", "", 2, "", std::string("✗ row 1: ") + kNoId + "\n", nullptr,
         0},
    };
    // "empty items" and "null" both finish with status 0 and no request at all, not even the
    // schema lookup. Shape errors name the offending index, here [1]. In "row 3 blank id" the
    // first three rows pass and the fourth, counted from zero, fails the trimmed blank check. A
    // null element counts as a row with no id.
    for (const Case& c : cases) {
        FakePlatform api;
        if (!c.schemaReply.empty()) api.on("EntitySchema", c.schemaReply);
        if (!c.restoreReply.empty()) api.on("RestoreEntityRecords", c.restoreReply);
        auto r = runZarnik(withEndpoint(api, {"entity", "restore-batch", "article", c.arg}),
                           RunOptions{.stdinText = c.stdinText});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), c.requests) << c.name;
        // Only a run that reached the write has its document and rows checked.
        if (c.requests == 2) {
            EXPECT_EQ(documentOf(reqs[1]), kRestoreDoc) << c.name;
            EXPECT_EQ(reqs[1].variables, (Json{{"rows", c.rows}, {"slug", "article"}})) << c.name;
        }
    }
    // One or three arguments after the command print the batch usage and send nothing.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"entity", "restore-batch", "article"},
          std::vector<std::string>{"entity", "restore-batch", "article", "a", "b"}}) {
        FakePlatform api;
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, kBatchUsage);
        EXPECT_TRUE(api.requests().empty());
    }
    // Without the endpoint options there is no key, and restore-batch names itself in the message.
    auto nokey = runZarnik({"entity", "restore-batch", "article", "[]"});
    EXPECT_EQ(nokey.status, 2);
    EXPECT_EQ(nokey.err, "zarnik entity restore-batch: --key is required (or export VELMORA_APIKEY)\n");
}

// The rows travel in the restore input's own member order and every number with the digits
// it was written with, whether a double would round it, hold it or not hold it at all.
TEST(EntityRestore, RowsGoOutInInputOrderWithTheirWrittenNumbers) {
    // Checks the exact bytes of the rows variable rather than the parsed value, so both member
    // order and number spelling are tested.
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::string input;
        std::string rows;  // the exact bytes of the rows variable
    } cases[] = {
        {"one record",
         {"entity", "restore", "article", "-"},
         R"({"updated_at":"2026-02-01T00:00:00Z","views":12345678901234567890123,"id":"a1","ratio":0.1000000000000000055,)"
         R"("plain":1.50,"created_at":"2026-01-01T00:00:00Z","z":1,"a":-9223372036854775809})",
         R"([{"id":"a1","data":{"a":-9223372036854775809,"plain":1.5,"ratio":0.1000000000000000055,)"
         R"("views":12345678901234567890123,"z":1},"created_at":"2026-01-01T00:00:00Z","updated_at":"2026-02-01T00:00:00Z"}])"},
        {"batch",
         {"entity", "restore-batch", "article", "-"},
         R"([{"updated_at":"u","id":"1","n":18446744073709551616},{"id":"2","created_at":"c","n":2.5e3}])",
         R"([{"id":"1","data":{"n":18446744073709551616},"updated_at":"u"},{"id":"2","data":{"n":2500},"created_at":"c"}])"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("EntitySchema", articleSchema());
        // The count must equal the rows sent, or the run fails on a short count.
        api.on("RestoreEntityRecords", restoredReply(c.label == "batch" ? 2 : 1));
        auto r = runZarnik(withEndpoint(api, c.args), RunOptions{.stdinText = c.input});
        EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 2u) << c.label;
        // The trailing comma in the search pins the end of the rows bytes, so no extra digits or
        // members can follow them unseen.
        EXPECT_NE(reqs[1].body.find("\"rows\":" + c.rows + ","), std::string::npos) << c.label << ": " << reqs[1].body;
    }
}

}  // namespace
}  // namespace zarnik::cli::entity::test
