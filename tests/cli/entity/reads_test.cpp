/*
 * Tests for the read-side entity commands: subcommand dispatch, the types listing, item listings
 * with field selection, filters, paging and JSON output, and counting with its paged fallback.
 * Each test registers canned replies by operation name on a FakePlatform and runs the command
 * through runZarnik, with withEndpoint adding the fake's endpoint to the arguments. It then checks
 * the exit status, stdout, stderr and the recorded requests' operation, document and variables.
 * pagedRows answers each page request from its own limit and offset, so multi-page walks show up
 * as a request count and a final offset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_value.h"
#include "base/json_writer.h"
#include "cli/entity/support.h"
#include "support/cases.h"

namespace zarnik::cli::entity::test {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;

// Rows {"id": "r<n>", "title": "t<n>"} answering the page the request asks for, out of total.
zarnik::testing::Responder pagedRows(std::string listField, long long total) {
    // The lambda captures the list field and total by value, so the responder stays valid after
    // pagedRows returns and can answer any number of page requests.
    return [listField, total](const RecordedRequest& r) {
        // A request with no limit variable reads as 0, so it gets an empty page rather than every
        // row.
        const long long limit = r.variables.value("limit", 0LL);
        const long long offset = r.variables.value("offset", 0LL);
        Json rows = Json::array();
        // Rows run from offset up to whichever comes first, total or offset + limit. For example,
        // limit 100, offset 200 and total 250 give r200 to r249, a short page of 50; an offset at
        // or past total gives an empty array.
        for (long long i = offset; i < total && i < offset + limit; ++i)
            rows.push_back(Json{{"id", "r" + std::to_string(i)}, {"title", "t" + std::to_string(i)}});
        return Reply{.body = dataReply(Json{{listField, rows}})};
    };
}

// With no subcommand the command prints its usage line and exits 2. An unknown word exits 2 and
// names the word, lists every valid subcommand, then adds a hint for that word.
TEST(EntityDispatch, UsageUnknownWordsAndHints) {
    auto none = runZarnik({"entity"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err,
              "usage: zarnik entity <types|schema|items|get|create|update|delete|restore|delete-type|create-type|"
              "restore-type|add-field|set-display-field|count|stage-list|stage-publish|stage-discard> \u2026\n");
    const std::string valid =
        "valid entity subcommands: types | schema | items | get | create | update | create-batch | update-batch | "
        "delete | restore | restore-batch | delete-type | create-type | restore-type | add-field | set-display-field | "
        "remove-field | rename-field | count | stage-list | stage-publish | stage-discard\n";
    // The expected error always ends with an extra newline after the hint. An empty hint, as for
    // "drop", leaves a blank line after the list.
    struct Case {
        std::string word, hint;
    } cases[] = {
        {"list", "to list entity TYPES use: zarnik entity types --json (rows of one type: zarnik entity items <slug>)\n"},
        {"fields", "to see a type's fields use: zarnik entity schema <slug>\n"},
        {"show", "to see a type's fields use: zarnik entity schema <slug>\n"},
        {"drop", ""},
    };
    for (const Case& c : cases) {
        auto r = runZarnik({"entity", c.word});
        EXPECT_EQ(r.status, 2) << c.word;
        EXPECT_EQ(r.err, "zarnik: unknown entity subcommand \"" + c.word + "\"\n" + valid + c.hint + "\n") << c.word;
    }
}

// The types listing prints one line per type: the slug in a fixed-width column, then the name,
// then a description cut to 60 characters. It also covers JSON output, a null list, a stray
// positional, a missing key, control characters, an undecodable reply and a masked key.
TEST(EntityTypes, TextJsonAndUsage) {
    FakePlatform api;
    // 61 characters is one past the cut, so the text output shows 60 'd' and an ellipsis. The
    // second type has no description, so its line has no dash at all.
    const std::string desc61(61, 'd');
    api.on("EntityTypes", dataReply(Json{{"entities", Json::array({Json{{"name", "Blog post"}, {"slug", "blog-post"},
                                                                        {"description", desc61}},
                                                                   Json{{"name", "Person"}, {"slug", "person"}}})}}));
    auto r = runZarnik(withEndpoint(api, {"entity", "types"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "entity types: 2\n  blog-post                Blog post  \u2014 " + std::string(60, 'd') +
                         "\u2026\n  person                   Person\n");
    ASSERT_EQ(api.requests().size(), 1u);
    // The EntityTypes query sends no variables, which the fake records as null.
    EXPECT_TRUE(api.requests()[0].variables.is_null());

    auto j = runZarnik(withEndpoint(api, {"entity", "types", "--json"}));
    EXPECT_EQ(j.status, 0);
    // In JSON output a type with no description still gets a "description" key holding an empty
    // string.
    EXPECT_EQ(zarnik::testing::parseJson(j.out)["types"][1], (Json{{"name", "Person"}, {"slug", "person"}, {"description", ""}}));

    FakePlatform empty;
    // A null entities list is treated as no types and gives an empty "types" array, not an error.
    empty.on("EntityTypes", dataReply(Json{{"entities", nullptr}}));
    auto e = runZarnik(withEndpoint(empty, {"entity", "types", "--json"}));
    EXPECT_EQ(e.out, "{\n  \"types\": []\n}\n");

    auto extra = runZarnik(withEndpoint(api, {"entity", "types", "extra"}));
    EXPECT_EQ(extra.status, 2);
    EXPECT_EQ(extra.err, "zarnik entity types takes no positional arguments\n");
    // Without the endpoint arguments no key is given, and the command refuses with status 2 before
    // any request.
    auto nokey = runZarnik({"entity", "types"});
    EXPECT_EQ(nokey.status, 2);
    EXPECT_EQ(nokey.err, "zarnik entity: --key is required (or export VELMORA_APIKEY)\n");

    FakePlatform forged;
    // The name, slug and description carry tabs, carriage returns and newlines. The text output
    // must show them as backslash escapes, so a server value cannot start a new line that looks
    // like a second "entity types:" header.
    forged.on("EntityTypes", dataReply(Json{{"entities", Json::array({Json{{"name", "N\tx\ny"}, {"slug", "a\r\n  b"},
                                                                           {"description", "d\nentity types: 9"}}})}}));
    auto f = runZarnik(withEndpoint(forged, {"entity", "types"}));
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out, "entity types: 1\n  a\\r\\n  b                 N\\tx\\ny  \u2014 d\\nentity types: 9\n");

    FakePlatform bad;
    // A string where the list should be fails to decode: status 1, and stderr starts with the
    // decode prefix. rfind at position 0 checks only that prefix.
    bad.on("EntityTypes", dataReply(Json{{"entities", "x"}}));
    auto d = runZarnik(withEndpoint(bad, {"entity", "types"}));
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.err.rfind("✗ decode: ", 0), 0u) << d.err;

    // A key in a description is masked before the cut at 60, and the cut falls before the "***".
    const std::string key = "vmr_hostileKey0123456789";
    FakePlatform keyed;
    // The description is 58 'd' plus the 24-character key, 82 characters in all, so it must be
    // cut. A cut at 60 of the raw text would show 58 'd' and the key's first two characters.
    keyed.on("EntityTypes", dataReply(Json{{"entities", Json::array({Json{{"name", "N"}, {"slug", "s"},
                                                                          {"description", std::string(58, 'd') + key}}})}}));
    std::vector<std::string> args = withEndpoint(keyed, {"entity", "types"});
    args.insert(args.end(), {"--key", key});  // the last --key wins
    auto k = runZarnik(args);
    EXPECT_EQ(k.status, 0) << k.err;
    EXPECT_EQ(k.out, "entity types: 1\n  s                        N  \u2014 " + std::string(58, 'd') + "\u2026\n");
}

// Item listings with no --fields select only id and never ask for the schema. With --fields the
// schema is fetched first, so a relation field gets the sub-fields named by --relation-fields. If
// the schema lookup fails, a warning goes to stderr and the fields are requested plainly. Names
// that are not GraphQL names ("2x", "a-b") are dropped without a message.
TEST(EntityItems, DefaultPageAndFieldSelections) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string schemaReply;  // "" = the schema must not be asked
        std::string wantDoc;
        std::string wantOut, wantErr;
    } cases[] = {
        {"id only", {"entity", "items", "blog-post"}, "",
         "query Items($limit: Int, $offset: Int, $search: String) { blogPosts(limit: $limit, offset: $offset, search: "
         "$search) { id } }",
         "blog-post: 3 item(s)\n  1\n  2\n  1500000\n", ""},
        {"relation sub-fields", {"entity", "items", "blog-post", "--fields", "title,author", "--relation-fields", "id,name"},
         blogPostSchema(),
         "query Items($limit: Int, $offset: Int, $search: String) { blogPosts(limit: $limit, offset: $offset, search: "
         "$search) { id title author { id name } } }",
         "blog-post: 3 item(s)\n  1  title=Hello  author=map[id:7 name:Ann]\n  2  title=<nil>\n  1500000\n", ""},
        {"schema failure", {"entity", "items", "blog-post", "--fields", "title,author"}, errorReply("boom"),
         "query Items($limit: Int, $offset: Int, $search: String) { blogPosts(limit: $limit, offset: $offset, search: "
         "$search) { id title author } }",
         "blog-post: 3 item(s)\n  1  title=Hello  author=map[id:7 name:Ann]\n  2  title=<nil>\n  1500000\n",
         "! schema lookup failed (GraphQL error: boom) \u2014 relation fields will be requested as plain scalars\n"},
        {"dropped names", {"entity", "items", "blog-post", "--fields", "title, 2x, a-b"}, blogPostSchema(),
         "query Items($limit: Int, $offset: Int, $search: String) { blogPosts(limit: $limit, offset: $offset, search: "
         "$search) { id title } }",
         "blog-post: 3 item(s)\n  1  title=Hello\n  2  title=<nil>\n  1500000\n", ""},
    };
    // The rows mix an integer id, a string id and 1.5e6, which prints as 1500000. A null title
    // prints as title=<nil>. The third row has no title key, so its line shows only the id. The
    // author object prints as map[...] with keys in sorted order, though the server wrote name
    // first.
    const std::string rows = dataReply(Json{{"blogPosts", Json::array({Json{{"id", 1}, {"title", "Hello"},
                                                                             {"author", {{"name", "Ann"}, {"id", 7}}}},
                                                                        Json{{"id", "2"}, {"title", nullptr}},
                                                                        Json{{"id", 1.5e6}}})}});
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("Items", rows);
        if (!c.schemaReply.empty()) api.on("EntitySchema", c.schemaReply);
        auto r = runZarnik(withEndpoint(api, c.args));
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_EQ(r.out, c.wantOut) << c.name;
        EXPECT_EQ(r.err, c.wantErr) << c.name;
        auto reqs = api.requests();
        // There is one request when the schema is not needed and two when it is. The schema
        // request always comes first and asks by slug.
        ASSERT_EQ(reqs.size(), c.schemaReply.empty() ? 1u : 2u) << c.name;
        if (!c.schemaReply.empty()) {
            EXPECT_EQ(reqs[0].operationName, "EntitySchema");
            EXPECT_EQ(reqs[0].variables, (Json{{"slug", "blog-post"}}));
        }
        EXPECT_EQ(documentOf(reqs.back()), c.wantDoc) << c.name;
        // The default page is limit 20 at offset 0. No search variable is sent, even though the
        // document declares $search.
        EXPECT_EQ(reqs.back().variables, (Json{{"limit", 20}, {"offset", 0}})) << c.name;
    }
}

// The list member is found as the platform's decoder finds a field: its exact name first,
// else a key that differs only in case.
TEST(EntityItems, ListMemberMatchedWithoutRegardToCase) {
    // All three accepted cases print the one row with id 7. In the mixed case, that row comes only
    // from the exactly named "posts" member.
    const std::string listed = "post: 1 item(s)\n  7\n";
    // The third case puts "Posts" with two rows before "posts" and an empty "POSTS" after it. The
    // output shows the single exact-name row, so case-folded matches are used only when no exact
    // key exists. A name that differs by more than case fails with status 1 and nothing on stdout.
    runCommandCases(std::vector<CommandCase>{
        {.label = "capitalised", .args = {"entity", "items", "post"}, .operation = "Items",
         .reply = R"({"data":{"Posts":[{"id":"7"}]}})", .out = listed, .variables = R"({"limit":20,"offset":0})"},
        {.label = "upper case", .args = {"entity", "items", "post"}, .operation = "Items",
         .reply = R"({"data":{"POSTS":[{"id":"7"}]}})", .out = listed, .variables = R"({"limit":20,"offset":0})"},
        {.label = "the exact name wins, before or after", .args = {"entity", "items", "post"}, .operation = "Items",
         .reply = R"({"data":{"Posts":[{"id":"1"},{"id":"2"}],"posts":[{"id":"7"}],"POSTS":[]}})", .out = listed,
         .variables = R"({"limit":20,"offset":0})"},
        {.label = "another name", .args = {"entity", "items", "post"}, .operation = "Items",
         .reply = R"({"data":{"postz":[{"id":"7"}]}})", .status = 1,
         .err = "✗ no \"posts\" field in response \u2014 unknown entity slug?\n", .variables = R"({"limit":20,"offset":0})"},
    });
}

// --where can be read from a file named after "@", and the whitespace and newline around its JSON
// are accepted. The JSON output echoes slug, count, limit, offset and search. The id
// 12345678901234567 is above 2^53, where a double no longer holds every integer, and must print
// with the same digits.
TEST(EntityItems, WhereSearchAndJsonDocument) {
    FakePlatform api;
    api.on("Items", dataReply(Json{{"blogPosts", Json::array({Json{{"title", "x"}, {"id", 12345678901234567}}})}}));
    zarnik::testing::TempDir dir;
    const std::string file = dir.write("where.json", " {\"approved\":{\"eq\":false}} \n");
    auto r = runZarnik(withEndpoint(api, {"entity", "items", "blog-post", "--where", "@" + file, "--search", "hi",
                                          "--limit", "5", "--offset", "10", "--json"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\n  \"slug\": \"blog-post\",\n  \"count\": 1,\n  \"limit\": 5,\n  \"offset\": 10,\n  \"search\": \"hi\",\n"
              "  \"items\": [\n    {\n      \"id\": 12345678901234567,\n      \"title\": \"x\"\n    }\n  ]\n}\n");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The where variable's type name comes from the slug in PascalCase plus "Where", so
    // "blog-post" gives BlogPostWhere. $where is declared only when --where is given; compare the
    // default document above.
    EXPECT_EQ(documentOf(reqs[0]),
              "query Items($where: BlogPostWhere, $limit: Int, $offset: Int, $search: String) { blogPosts(where: $where, "
              "limit: $limit, offset: $offset, search: $search) { id } }");
    // The where value is sent as a parsed JSON object, not as the file's text.
    EXPECT_EQ(reqs[0].variables,
              (Json{{"limit", 5}, {"offset", 10}, {"search", "hi"}, {"where", {{"approved", {{"eq", false}}}}}}));
}

// A document printed from the reply's own text writes the marks that reorder a line as escapes.
TEST(EntityItems, JsonDocumentEscapesMarksThatReorderALine) {
    FakePlatform api;
    // The title holds U+202E, U+2067 and U+200E, which can change how a terminal orders a line's
    // characters.
    api.on("Items", dataReply(Json{{"blogPosts", Json::array({Json{{"title", "a\u202eb\u2067c\u200e"}, {"id", 1}}})}}));
    auto r = runZarnik(withEndpoint(api, {"entity", "items", "blog-post", "--fields", "title", "--json"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The escaped form must appear in the output, and the next check makes sure the raw U+202E
    // does not.
    EXPECT_NE(r.out.find(R"("title": "a\u202eb\u2067c\u200e")"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\u202e"), std::string::npos) << r.out;
}

TEST(EntityItems, RefusalsBeforeAnyRequest) {
    // Each case must fail with status 2. The cases are: invalid --where JSON, --all-fields with
    // --fields, a negative --limit, a missing slug, and slugs whose Where type name would not be a
    // GraphQL name. A name starting with a digit or containing a space is refused only because
    // --where needs that type name; the slug test below lists such slugs without --where.
    zarnik::testing::runCommandCases(std::vector<zarnik::testing::CommandCase>{
        {.label = "entity items blog-post --where {", .args = {"entity", "items", "blog-post", "--where", "{"}, .status = 2, .err = "✗ --where is not valid JSON: {\n"},
        {.label = "entity items blog-post --all-fields --fields title", .args = {"entity", "items", "blog-post", "--all-fields", "--fields", "title"}, .status = 2, .err = "✗ --all-fields and --fields are mutually exclusive \u2014 --all-fields already selects every property\n"},
        {.label = "entity items blog-post --limit -1", .args = {"entity", "items", "blog-post", "--limit", "-1"}, .status = 2, .err = "✗ --limit must be >= 0 (0 = every row)\n"},
        {.label = "entity items", .args = {"entity", "items"}, .status = 2, .err = "usage: zarnik entity items <slug> [--fields a,b] [--all-fields] [--where <json|@file>] [--limit N] [--offset N] "
         "[--search s] [--json] --url \u2026 --key \u2026\n"},
        {.label = "entity items 2fa-codes --where {}", .args = {"entity", "items", "2fa-codes", "--where", "{}"}, .status = 2, .err = "✗ type slug \"2fa-codes\" does not give a GraphQL name (\"2faCodesWhere\")\n"},
        {.label = "entity count my type --where {}", .args = {"entity", "count", "my type", "--where", "{}"}, .status = 2, .err = "✗ type slug \"my type\" does not give a GraphQL name (\"My typeWhere\")\n"},
        {.label = "entity count blog-post --where [1", .args = {"entity", "count", "blog-post", "--where", "[1"}, .status = 2, .err = "✗ --where is not valid JSON: [1\n"},
    });
    // The slug is valid, so with no endpoint arguments the missing key is what stops the command.
    auto nokey = runZarnik({"entity", "items", "blog-post"});
    EXPECT_EQ(nokey.err, "zarnik entity items: --key is required (or export VELMORA_APIKEY)\n");
}

// --limit at both ends of the range a flag can hold.
TEST(EntityItems, LimitAtTheEdgesOfItsRange) {
    using zarnik::testing::CommandCase;
    const std::string none = dataReply(Json{{"blogPosts", Json::array()}});
    // --limit 0 without --all-fields is passed to the server unchanged. The largest 64-bit value
    // is accepted for both --limit and --offset and sent as written.
    const CommandCase cases[] = {
        {.label = "zero", .args = {"entity", "items", "blog-post", "--limit", "0"}, .operation = "Items", .reply = none,
         .out = "blog-post: 0 item(s)\n", .variables = R"({"limit":0,"offset":0})"},
        {.label = "largest", .args = {"entity", "items", "blog-post", "--limit", "9223372036854775807", "--offset",
                                      "9223372036854775807"},
         .operation = "Items", .reply = none, .out = "blog-post: 0 item(s)\n",
         .variables = R"({"limit":9223372036854775807,"offset":9223372036854775807})"},
    };
    zarnik::testing::runCommandCases(cases);
    // One past the 64-bit maximum is refused by the flag parser with status 2 and no request. The
    // message names the flag with a single dash: flag + 2 skips the leading "--", so "--limit"
    // appears as "-limit".
    for (const char* flag : {"--limit", "--offset"}) {
        FakePlatform api;
        auto r = runZarnik(withEndpoint(api, {"entity", "items", "blog-post", flag, "9223372036854775808"}));
        EXPECT_EQ(r.status, 2) << flag;
        EXPECT_EQ(r.err.rfind(std::string("invalid value \"9223372036854775808\" for flag -") + (flag + 2) +
                                  ": parse error\n",
                              0),
                  0u)
            << r.err;
        EXPECT_TRUE(api.requests().empty());
    }
}

TEST(EntityItems, SlugsOfEveryNamingRuleBuildTheirListField) {
    // The slugs cover a leading digit, a space, non-Latin letters and a leading underscore. Each
    // pair gives the list field that slug must turn into.
    const std::pair<std::string, std::string> cases[] = {
        {"2fa-codes", "_faCodeses"},
        {"my type", "myTypes"},
        {"\u0421\u0442\u0430\u0442\u044c\u044f", "statyies"},
        {"_draft", "drafts"},
    };
    for (const auto& [slug, field] : cases) {
        FakePlatform api;
        api.on("Items", dataReply(Json{{field, Json::array({Json{{"id", "a"}}})}}));
        auto r = runZarnik(withEndpoint(api, {"entity", "items", slug}));
        EXPECT_EQ(r.status, 0) << slug << r.err;
        EXPECT_EQ(r.out, slug + ": 1 item(s)\n  a\n");
        ASSERT_EQ(api.requests().size(), 1u);
        // The list field is the first selection that takes arguments, so it appears as "
        // <field>(limit" in the document. The reply under that name must also be the one the
        // command reads.
        EXPECT_NE(documentOf(api.requests()[0]).find(" " + field + "(limit"), std::string::npos) << slug;
    }
}

// --all-fields builds the selection from the schema. A relation whose target resolved gets { id },
// and an unresolved one is selected as a plain field. A localized field also gets <name>_locales,
// and created_at and updated_at are added. A name that is not a GraphQL name is left out with a
// warning.
TEST(EntityItems, AllFieldsExportPagesAndCeiling) {
    FakePlatform api;
    api.on("EntitySchema",
           dataReply(Json{{"entity",
                           {{"slug", "blog-post"},
                            {"properties", Json::array({Json{{"name", "title"}},
                                                        Json{{"name", "author"}, {"entity_ref", "person"},
                                                             {"entity_ref_resolved", true}},
                                                        Json{{"name", "legacy"}, {"entity_ref", "gone"},
                                                             {"entity_ref_resolved", false}},
                                                        Json{{"name", "body"}, {"localized", true}},
                                                        Json{{"name", "bad name"}}})}}}}));
    // With --limit 0 the export pages by 100 until a short page. 250 rows take pages at offsets 0,
    // 100 and 200 (the last returns 50), so there are 4 requests with the schema.
    api.on("Items", pagedRows("blogPosts", 250));
    auto r = runZarnik(withEndpoint(api, {"entity", "items", "blog-post", "--all-fields", "--limit", "0"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "! property \"bad name\" cannot be selected (not a GraphQL name) \u2014 left out\n");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "blog-post: 250 item(s)");
    EXPECT_NE(r.out.find("\n  r249\n"), std::string::npos);
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(documentOf(reqs[1]),
              "query Items($limit: Int, $offset: Int, $search: String) { blogPosts(limit: $limit, offset: $offset, "
              "search: $search) { id title author { id } legacy body body_locales created_at updated_at } }");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reqs[1 + i].variables, (Json{{"limit", 100}, {"offset", 100 * i}}));

    FakePlatform limited;
    limited.on("EntitySchema", blogPostSchema());
    limited.on("Items", pagedRows("blogPosts", 1000));
    // With --limit 150 the export stops once 150 rows are in hand: a page of 100, then one asking
    // only for the remaining 50. The "truncated" key is absent because the limit, not the ceiling,
    // ended the walk.
    auto l = runZarnik(withEndpoint(limited, {"entity", "items", "blog-post", "--all-fields", "--limit", "150", "--json"}));
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(l.err, "");
    Json doc = zarnik::testing::parseJson(l.out);
    EXPECT_EQ(doc["limit"], 150);
    EXPECT_EQ(doc["count"], 150);
    EXPECT_EQ(doc["all_fields"], true);
    EXPECT_FALSE(doc.contains("truncated"));
    auto lr = limited.requests();
    ASSERT_EQ(lr.size(), 3u);
    EXPECT_EQ(lr[2].variables, (Json{{"limit", 50}, {"offset", 100}}));
}

// The export of every row stops at 20000; a type with exactly that many rows is reported as
// cut, since the loop cannot tell.
TEST(EntityItems, AllFieldsStopsAtTheCeiling) {
    // The warning goes to stderr; the JSON document also gains a "truncated" key.
    const std::string warning =
        "! export truncated at the hard ceiling of 20000 row(s) \u2014 narrow with --where or raise the ceiling in "
        "a fresh export\n";
    struct Case {
        long long rows;
        std::string err;
        long long count;
        bool truncated;
    } cases[] = {
        {19999, "", 19999, false},
        {20000, warning, 20000, true},
        {20001, warning, 20000, true},
    };
    // Every case makes 200 full-size page requests plus the schema request, ending at offset
    // 19900. With 19999 rows that last page returns 99 rows and ends the walk normally. With 20000
    // or more it is full, and the walk stops at the ceiling with the warning.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        FakePlatform api;
        api.on("EntitySchema", blogPostSchema());
        api.on("Items", pagedRows("blogPosts", c.rows));
        auto r = runZarnik(withEndpoint(api, {"entity", "items", "blog-post", "--all-fields", "--limit", "0", "--json"}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        Json doc = zarnik::testing::parseJson(r.out);
        EXPECT_EQ(doc["count"], c.count);
        EXPECT_EQ(doc.contains("truncated"), c.truncated);
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 201u);
        EXPECT_EQ(reqs.back().variables, (Json{{"limit", 100}, {"offset", 19900}}));
    }
}

// A --json listing is the document of its rows with every object's keys in byte order,
// whatever order the server wrote them in and over any number of pages.
TEST(EntityItems, JsonListingIsTheSortedDocument) {
    // Each row's keys are written out of byte order, with nested objects, an array of objects, an
    // empty object and an empty array. "Tags" begins with a capital letter, so byte order puts it
    // before "id".
    auto rowsOf = [](long long offset, long long n) {
        Json rows = Json::array();
        for (long long i = offset; i < offset + n; ++i)
            rows.push_back(Json{{"title", "t<" + std::to_string(i) + ">"}, {"id", "r" + std::to_string(i)},
                                {"meta", Json{{"z", i}, {"a", Json::array({Json{{"y", 1}, {"x", 2}}})}, {"e", Json::object()}}},
                                {"Tags", Json::array()}});
        return rows;
    };
    struct Case {
        std::string label;
        std::vector<std::string> extra;
        long long total;
    } cases[] = {
        {"one page", {"--limit", "3"}, 3},
        {"no rows", {"--limit", "3"}, 0},
        {"pages of every row", {"--all-fields", "--limit", "0"}, 230},
        {"no rows at all", {"--all-fields", "--limit", "0"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        api.on("EntitySchema", blogPostSchema());
        // The responder takes c by reference; c stays alive for the whole iteration that uses it.
        api.on("Items", [&](const RecordedRequest& r) {
            const long long offset = r.variables.value("offset", 0LL);
            // The page size is the smaller of the requested limit and the rows left, floored at 0.
            // For total 230, limit 100 and offset 200 it is 30. An offset past the total gives 0.
            const long long n = std::max(0LL, std::min(r.variables.value("limit", 0LL), c.total - offset));
            return Reply{.body = dataReply(Json{{"blogPosts", rowsOf(offset, n)}})};
        });
        // The search text holds a tab, so the echoed "search" value must be escaped exactly as the
        // reference encoder escapes it.
        std::vector<std::string> args{"entity", "items", "blog-post", "--json", "--search", "a\tb"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 0) << r.err;
        base::json::Value doc = base::json::Value::object();
        doc["slug"] = "blog-post";
        doc["count"] = c.total;
        // The --all-fields cases end their arguments with "0" and report limit 0; the others ask
        // for 3.
        doc["limit"] = c.extra.back() == "0" ? 0 : 3;
        doc["offset"] = 0;
        doc["search"] = "a\tb";
        if (c.extra.front() == "--all-fields") doc["all_fields"] = true;
        base::json::Value items = base::json::Value::array();
        // The expected document is built with the library's own sortKeys and encode at indent 2.
        // The command's output must match that encoder byte for byte, with a trailing newline.
        for (const Json& row : rowsOf(0, c.total)) items.push_back(base::json::sortKeys(row));
        doc["items"] = std::move(items);
        EXPECT_EQ(r.out, base::json::encode(doc, 2) + "\n");
    }
}

// Each failure exits 1 and leaves stdout empty: a missing list field, rows that are not objects, a
// server error, and for --all-fields an absent type or a failed schema lookup. An empty schema or
// items string means no reply is registered for that operation.
TEST(EntityItems, FailuresPrintNoPartialList) {
    struct Case {
        std::string name;
        std::vector<std::string> extra;
        std::string schema, items, err;
    } cases[] = {
        {"unknown slug", {}, "", dataReply(Json{{"other", nullptr}}),
         "✗ no \"blogPosts\" field in response \u2014 unknown entity slug?\n"},
        {"rows not objects", {}, "", dataReply(Json{{"blogPosts", Json::array({1})}}),
         "✗ decode rows: [0]: cannot decode number 1 as object\n"},
        {"server error", {}, "", errorReply("nope"), "✗ GraphQL error: nope\n"},
        {"absent type", {"--all-fields"}, dataReply(Json{{"entity", nullptr}}), "",
         "✗ entity \"blog-post\" not found (zarnik entity types lists what exists)\n"},
        {"schema failed", {"--all-fields"}, errorReply("down"), "",
         "✗ --all-fields needs the type schema: GraphQL error: down\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        if (!c.schema.empty()) api.on("EntitySchema", c.schema);
        if (!c.items.empty()) api.on("Items", c.items);
        std::vector<std::string> args{"entity", "items", "blog-post"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
    // A later page that fails leaves nothing printed.
    FakePlatform api;
    // Both paged responders cover 500 rows, so the first two item pages come back full and the
    // walk goes on. The third item reply is the error, and the rows already fetched must not be
    // printed.
    api.on("EntitySchema", blogPostSchema());
    api.on("Items", pagedRows("blogPosts", 500));
    api.on("Items", pagedRows("blogPosts", 500));
    api.on("Items", errorReply("late"));
    auto r = runZarnik(withEndpoint(api, {"entity", "items", "blog-post", "--all-fields", "--limit", "0"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

// count first asks a count field, aliased as "count". When the server says it cannot query that
// field, count falls back to paging ids through the "Page" operation.
TEST(EntityCount, CountFieldPagedFallbackAndFailures) {
    FakePlatform api;
    api.on("Count", dataReply(Json{{"count", 42}}));
    auto r = runZarnik(withEndpoint(api, {"entity", "count", "blog-post"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "42 item(s)\n");
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(documentOf(api.requests()[0]), "query Count($search: String) { count: blogPostsCount(search: $search) }");
    // The variables always carry search (empty by default) and where (null here), even when the
    // document does not declare $where.
    EXPECT_EQ(api.requests()[0].variables, (Json{{"search", ""}, {"where", nullptr}}));

    FakePlatform filtered;
    filtered.on("Count", dataReply(Json{{"count", 3}}));
    auto f = runZarnik(withEndpoint(filtered, {"entity", "count", "blog-post", "--where", R"({"status":{"eq":"p"}})",
                                               "--search", "x"}));
    EXPECT_EQ(f.out, "3 item(s)\n");
    ASSERT_EQ(filtered.requests().size(), 1u);
    EXPECT_EQ(documentOf(filtered.requests()[0]),
              "query Count($where: BlogPostWhere, $search: String) { count: blogPostsCount(where: $where, search: $search) }");
    EXPECT_EQ(filtered.requests()[0].variables, (Json{{"search", "x"}, {"where", {{"status", {{"eq", "p"}}}}}}));

    FakePlatform paged;
    paged.on("Count", errorReply("Cannot query field \"blogPostsCount\" on type \"Query\"."));
    paged.on("Page", pagedRows("blogPosts", 250));
    // The count field is rejected, so 250 rows are counted in pages of 100. That is the Count
    // request plus pages at offsets 0, 100 and 200, four requests in all. The output notes that
    // the number was counted page by page.
    auto p = runZarnik(withEndpoint(paged, {"entity", "count", "blog-post", "--where", "{\"a\":1}"}));
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "250 item(s) (counted page by page \u2014 this type exposes no count field)\n");
    EXPECT_EQ(p.err, "");
    auto pr = paged.requests();
    ASSERT_EQ(pr.size(), 4u);
    EXPECT_EQ(documentOf(pr[1]),
              "query Page($limit: Int, $offset: Int, $where: BlogPostWhere, $search: String) { blogPosts(limit: $limit, "
              "offset: $offset, where: $where, search: $search) { id } }");
    // Each page repeats the search and where values given to the command.
    EXPECT_EQ(pr[3].variables, (Json{{"limit", 100}, {"offset", 200}, {"search", ""}, {"where", {{"a", 1}}}}));

    struct Failure {
        std::string count, page, err;
    } failures[] = {
        {dataReply(Json{{"count", nullptr}}), "", "✗ count field returned no number\n"},
        {dataReply(Json{{"count", "many"}}), "", "✗ count field returned no number\n"},
        {errorReply("denied"), "", "✗ GraphQL error: denied\n"},
        {errorReply("Cannot query field x"), errorReply("down"), "✗ page at offset 0: GraphQL error: down\n"},
        {errorReply("Cannot query field x"), dataReply(Json{{"nope", 1}}),
         "✗ no \"blogPosts\" field in response \u2014 unknown entity slug?\n"},
    };
    for (const Failure& c : failures) {
        FakePlatform a;
        a.on("Count", c.count);
        if (!c.page.empty()) a.on("Page", c.page);
        auto x = runZarnik(withEndpoint(a, {"entity", "count", "blog-post"}));
        EXPECT_EQ(x.status, 1);
        EXPECT_EQ(x.err, c.err);
    }
}

// Pages of 100 ids, at most 1000 of them: a short page ends the walk, and so does the
// thousandth full one.
TEST(EntityCount, PagedCountSaysWhenItStopsAtThePageLimit) {
    // The walk stops at 1000 pages of 100 ids, so it can count at most 100000. Hitting the limit
    // prints this warning, because more rows may exist.
    const std::string stopped = "! counting stopped after 1000 pages \u2014 the real count may be higher\n";
    struct Case {
        long long rows;
        long long counted;
        std::string err;
        std::size_t requests;  // the Count request and the pages
    } cases[] = {
        {99, 99, "", 2},
        {100, 100, "", 3},
        {99999, 99999, "", 1001},
        {100000, 100000, stopped, 1001},
        {1000000, 100000, stopped, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        FakePlatform api;
        api.on("Count", errorReply("Cannot query field"));
        api.on("Page", pagedRows("blogPosts", c.rows));
        auto r = runZarnik(withEndpoint(api, {"entity", "count", "blog-post"}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::to_string(c.counted) + " item(s) (counted page by page \u2014 this type exposes no count field)\n");
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), c.requests);
        // The last page's offset is 100 times the page count less one. For 1001 requests that is
        // 100 * 999 = 99900. Without --where these page variables carry no "where" key.
        EXPECT_EQ(reqs.back().variables, (Json{{"limit", 100}, {"offset", 100 * (static_cast<long long>(c.requests) - 2)},
                                               {"search", ""}}));
    }
}

}  // namespace
}  // namespace zarnik::cli::entity::test
