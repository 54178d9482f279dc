/*
 * End-to-end tests of the entity get command against a fake platform that answers named operations
 * with canned replies and records the requests. A normal run sends a schema lookup, then a Get
 * query whose selection set is built from the schema or the flags. A --slug run sends a lookup
 * query before those two. The tests check exact stdout, stderr and exit status, and the query text
 * of recorded requests. They also cover paging one text property with --field, and writing to a
 * file or to standard output with --out.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

// Reads the file back as raw bytes, so multi-byte characters come back unchanged for comparison.
std::string readBack(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Wraps a row under blogPost, the row field derived from the blog-post slug.
std::string rowReply(const Json& row) { return dataReply(Json{{"blogPost", row}}); }

// The three argument lists must produce identical output. With no field flags, every property is
// selected, just as with --all-fields, and the flag may come before or after the positional
// arguments.
TEST(EntityGet, WholeRecordSelectsEveryPropertyWithLocaleTwins) {
    FakePlatform api;
    // The schema holds a relation, a localized property and a non-ASCII name. That last name
    // cannot be a GraphQL name, so each run warns about it and leaves it out of the selection.
    api.on("EntitySchema",
           dataReply(Json{{"entity",
                           {{"slug", "blog-post"},
                            {"properties",
                             Json::array({Json{{"name", "title"}},
                                          Json{{"name", "author"}, {"entity_ref", "person"}},
                                          Json{{"name", "body"}, {"localized", true}},
                                          Json{{"name", "caf\u00e9"}}})}}}}));
    api.on("Get", rowReply(Json{{"title", "<b>&"}, {"id", "42"}, {"views", 12345678901234567},
                                {"body_locales", {{"fr", "x"}, {"de", "y"}}}}));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"entity", "get", "blog-post", "42"},
                                                 {"entity", "get", "blog-post", "42", "--all-fields"},
                                                 {"entity", "get", "--all-fields", "blog-post", "42"}}) {
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 0) << r.err;
        // The warning goes to stderr on every run while the exit status stays 0.
        EXPECT_EQ(r.err, "! property \"caf\u00e9\" cannot be selected (not a GraphQL name) \u2014 left out\n");
        EXPECT_EQ(r.out,
                  "{\n  \"body_locales\": {\n    \"de\": \"y\",\n    \"fr\": \"x\"\n  },\n  \"id\": \"42\",\n"
                  "  \"title\": \"\\u003cb\\u003e\\u0026\",\n  \"views\": 12345678901234567\n}\n");
    }
    auto reqs = api.requests();
    // Three runs of two requests each; the second request is the first run's Get. The relation
    // selects only its id, the localized property adds its _locales twin, and created_at and
    // updated_at are appended.
    ASSERT_EQ(reqs.size(), 6u);
    EXPECT_EQ(documentOf(reqs[1]),
              "query Get($id: ID!) { blogPost(id: $id) { id title author { id } body body_locales created_at updated_at } }");
    EXPECT_EQ(reqs[1].variables, (Json{{"id", "42"}}));
}

// If the schema lookup fails, --fields names are requested as plain scalars, and with no field
// flags only id and the timestamps are requested. Both cases warn and still exit 0. A null row, a
// missing member, a non-object row and a GraphQL error all exit 1. --relation-fields expands
// author into the listed subfields.
TEST(EntityGet, FieldsSchemaFailureAndNotFound) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string schema, row;
        int status;
        std::string out, err, doc;
    } cases[] = {
        {"fields", {"--fields", "title,author", "--relation-fields", "id,name"}, blogPostSchema(),
         rowReply(Json{{"id", "42"}, {"title", "T"}}), 0, "{\n  \"id\": \"42\",\n  \"title\": \"T\"\n}\n", "",
         "query Get($id: ID!) { blogPost(id: $id) { id title author { id name } } }"},
        {"fields schema failed", {"--fields", "title,author"}, errorReply("x"), rowReply(Json{{"id", "42"}}), 0,
         "{\n  \"id\": \"42\"\n}\n",
         "! schema lookup failed (GraphQL error: x) \u2014 relation fields will be requested as plain scalars\n",
         "query Get($id: ID!) { blogPost(id: $id) { id title author } }"},
        {"whole schema failed", {}, errorReply("x"), rowReply(Json{{"id", "42"}}), 0, "{\n  \"id\": \"42\"\n}\n",
         "! schema lookup failed (GraphQL error: x) \u2014 returning id only; pass --fields for data\n",
         "query Get($id: ID!) { blogPost(id: $id) { id created_at updated_at } }"},
        // The row member's key matches without regard to case, as every reply's keys do.
        {"row member in another case", {"--fields", "title"}, blogPostSchema(),
         dataReply(Json{{"BLOGPOST", {{"id", "42"}, {"title", "T"}}}}), 0, "{\n  \"id\": \"42\",\n  \"title\": \"T\"\n}\n", "",
         "query Get($id: ID!) { blogPost(id: $id) { id title } }"},
        {"absent type", {}, dataReply(Json{{"entity", nullptr}}), rowReply(nullptr), 1, "",
         "✗ blog-post \"42\" not found\n", "query Get($id: ID!) { blogPost(id: $id) { id created_at updated_at } }"},
        {"missing member", {}, dataReply(Json{{"entity", nullptr}}), dataReply(Json::object()), 1, "",
         "✗ blog-post \"42\" not found\n", "query Get($id: ID!) { blogPost(id: $id) { id created_at updated_at } }"},
        {"row not object", {}, dataReply(Json{{"entity", nullptr}}), rowReply(Json::array()), 1, "",
         "✗ decode item: cannot decode array as object\n",
         "query Get($id: ID!) { blogPost(id: $id) { id created_at updated_at } }"},
        {"row error", {}, dataReply(Json{{"entity", nullptr}}), errorReply("bad id"), 1, "",
         "✗ GraphQL error: bad id\n", "query Get($id: ID!) { blogPost(id: $id) { id created_at updated_at } }"},
    };
    for (const Case& c : cases) {
        // A fresh fake platform per case keeps the request log to that case's schema lookup and
        // Get.
        FakePlatform api;
        api.on("EntitySchema", c.schema);
        api.on("Get", c.row);
        std::vector<std::string> args{"entity", "get", "blog-post", "42"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 2u) << c.name;
        EXPECT_EQ(documentOf(reqs[1]), c.doc) << c.name;
    }
}

// --slug first runs GetBySlug with limit 2, which is enough to tell one match from several. Only
// with exactly one row does the command fetch the schema and then run Get by that row's id. Zero
// rows, a null list, two matches or an undecodable reply stop after the lookup. Decode errors name
// the failing path, such as blogPosts[0].id.
TEST(EntityGet, BySlug) {
    const std::string lookupDoc =
        "query GetBySlug($value: String!) {\n  blogPosts(where: {slug: {eq: $value}}, limit: 2) { id slug }\n}";
    struct Case {
        std::string reply;
        int status;
        std::string err;
    } cases[] = {
        {dataReply(Json{{"blogPosts", Json::array({Json{{"id", "9"}, {"slug", "hello"}}})}}), 0, ""},
        {dataReply(Json{{"blogPosts", Json::array()}}), 1,
         "✗ no blog-post with slug \"hello\" (the type needs a top-level slug property for this lookup)\n"},
        {dataReply(Json{{"blogPosts", nullptr}}), 1,
         "✗ no blog-post with slug \"hello\" (the type needs a top-level slug property for this lookup)\n"},
        {dataReply(Json{{"blogPosts", Json::array({Json{{"id", "9"}}, Json{{"id", "10"}}})}}), 1,
         "✗ slug \"hello\" matches 2 blog-post rows (9, 10) \u2014 the slug property is marked unique but the data "
         "is not\n"},
        {dataReply(Json{{"other", Json::array()}}), 1, "✗ decode lookup rows: no \"blogPosts\" field in response\n"},
        {dataReply(Json{{"blogPosts", Json::array({Json{{"id", 9}}})}}), 1,
         "✗ decode lookup rows: blogPosts[0].id: cannot decode number 9 as string\n"},
        {dataReply(Json{{"blogPosts", Json::array({"9"})}}), 1,
         "✗ decode lookup rows: blogPosts[0]: cannot decode string as object\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("GetBySlug", c.reply);
        api.on("EntitySchema", blogPostSchema());
        api.on("Get", rowReply(Json{{"id", "9"}, {"title", "Hello"}}));
        auto r = runZarnik(withEndpoint(api, {"entity", "get", "blog-post", "--slug", "hello", "--fields", "title"}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        ASSERT_FALSE(reqs.empty());
        EXPECT_EQ(documentOf(reqs[0]), lookupDoc);
        EXPECT_EQ(reqs[0].variables, (Json{{"value", "hello"}}));
        if (c.status == 0) {
            EXPECT_EQ(r.out, "{\n  \"id\": \"9\",\n  \"title\": \"Hello\"\n}\n");
            // The second request is the schema lookup and the third is Get with the id that the
            // lookup returned.
            ASSERT_EQ(reqs.size(), 3u);
            EXPECT_EQ(reqs[2].variables, (Json{{"id", "9"}}));
        } else {
            EXPECT_EQ(reqs.size(), 1u);
        }
    }
}

// Every case is refused with status 2 before any request. --fields, --field and --all-fields
// exclude each other. --offset and --length need --field and must be non-negative. --field takes
// one name. A missing id prints both usage forms, while an id combined with --slug prints only the
// slug form.
TEST(EntityGet, RefusalsBeforeAnyRequest) {
    zarnik::testing::runCommandCases(std::vector<zarnik::testing::CommandCase>{
        {.label = "blog-post 42 --fields a --field b", .args = {"entity", "get", "blog-post", "42", "--fields", "a", "--field", "b"}, .status = 2, .err = "zarnik entity get: --fields and --field are mutually exclusive (--fields prints JSON, --field prints one raw "
         "value)\n"},
        {.label = "blog-post 42 --all-fields --field b", .args = {"entity", "get", "blog-post", "42", "--all-fields", "--field", "b"}, .status = 2, .err = "zarnik entity get: --all-fields already selects every property \u2014 drop --fields/--field\n"},
        {.label = "blog-post 42 --field b --length -1", .args = {"entity", "get", "blog-post", "42", "--field", "b", "--length", "-1"}, .status = 2, .err = "zarnik entity get: --offset and --length must be >= 0\n"},
        {.label = "blog-post 42 --field b --offset -1", .args = {"entity", "get", "blog-post", "42", "--field", "b", "--offset", "-1"}, .status = 2, .err = "zarnik entity get: --offset and --length must be >= 0\n"},
        {.label = "blog-post 42 --offset 10", .args = {"entity", "get", "blog-post", "42", "--offset", "10"}, .status = 2, .err = "zarnik entity get: --offset/--length page ONE property \u2014 add --field <name>\n"},
        {.label = "blog-post 42 --length 5", .args = {"entity", "get", "blog-post", "42", "--length", "5"}, .status = 2, .err = "zarnik entity get: --offset/--length page ONE property \u2014 add --field <name>\n"},
        {.label = "blog-post", .args = {"entity", "get", "blog-post"}, .status = 2, .err = "usage: zarnik entity get <slug> <id> [--fields a,b | --all-fields | --field <name> [--offset N] [--length N]] "
         "[--out file] --url \u2026 --key \u2026\n       zarnik entity get <type-slug> --slug <record-slug> [--fields a,b | "
         "--all-fields]\n"},
        {.label = "blog-post 42 --slug x", .args = {"entity", "get", "blog-post", "42", "--slug", "x"}, .status = 2, .err = "usage: zarnik entity get <type-slug> --slug <record-slug> [--fields a,b | --all-fields | --field <name> "
         "[--offset N] [--length N]] [--out file] --url \u2026 --key \u2026\n"},
        {.label = "blog-post 42 --field a,b", .args = {"entity", "get", "blog-post", "42", "--field", "a,b"}, .status = 2, .err = "zarnik entity get: --field \"a,b\" must name exactly one property\n"},
    });
}

// Offsets and lengths count characters, not bytes: each block is 100 characters but 101 bytes.
TEST(EntityGet, FieldWindowsOverALargeText) {
    // 1 MB of text with a two-byte character every 100 characters.
    std::string body;
    for (int i = 0; i < 10000; ++i) body += std::string(99, 'a') + "\u00e9";
    FakePlatform api;
    api.on("EntitySchema", blogPostSchema());
    // views, flag and none supply the non-text cases. One platform serves every case below, so its
    // request log keeps growing.
    api.on("Get", rowReply(Json{{"id", "42"}, {"body", body}, {"views", 3}, {"flag", true}, {"none", nullptr}}));
    zarnik::testing::TempDir dir;
    const std::string out = dir.path() + "/body.txt";
    // The total reported in every trailer is the character count: 10000 blocks of 100.
    const std::string total = std::to_string(1000000);
    // Offset 0 with length 0 prints the whole text with no trailer. Any other window is followed
    // by a bracketed range that gives either the next offset or "complete". An offset past the end
    // is clamped to the total, as 2000000 shows. Numbers, booleans and null are refused with their
    // JSON kind, and an absent property is reported as missing.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"--field", "body", "--offset", "0", "--length", "0"}, 0, body, ""},
        {{"--field", "body", "--length", "100"}, 0,
         std::string(99, 'a') + "\u00e9\n[chars 0-100 of " + total +
             " \u2014 next: --offset 100 \u2014 looking for one spot? use --grep '<text>' --context 5 instead of walking]\n",
         ""},
        {{"--field", "body", "--offset", "999998"}, 0,
         "a\u00e9\n[chars 999998-1000000 of " + total + " \u2014 complete]\n", ""},
        {{"--field", "body", "--offset", "2000000"}, 0, "[chars 1000000-1000000 of " + total + " \u2014 complete]\n", ""},
        {{"--field", "body", "--offset", "99", "--length", "2", "--out", out}, 0,
         "✓ blog-post 42.body \u2192 " + out + " ([chars 99-101 of " + total +
             " \u2014 next: --offset 101 \u2014 looking for one spot? use --grep '<text>' --context 5 instead of walking])\n",
         ""},
        {{"--field", "views"}, 1, "", "✗ blog-post.views is not a text property (JSON float64) \u2014 read it with --fields views\n"},
        {{"--field", "flag"}, 1, "", "✗ blog-post.flag is not a text property (JSON bool) \u2014 read it with --fields flag\n"},
        {{"--field", "none"}, 1, "", "✗ blog-post.none is not a text property (JSON <nil>) \u2014 read it with --fields none\n"},
        {{"--field", "nope"}, 1, "", "✗ blog-post 42 has no property \"nope\" in the response\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"entity", "get", "blog-post", "42"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, c.status) << c.args[1];
        // Comparing with EXPECT_TRUE instead of EXPECT_EQ keeps a failure from dumping the
        // megabyte strings; only the first 200 bytes are shown.
        EXPECT_TRUE(r.out == c.out) << c.args[1] << ": " << r.out.substr(0, 200);
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    // The --out case wrote characters 99 and 100: the é that ends the first block and the first
    // 'a' of the next.
    EXPECT_EQ(readBack(out), "\u00e9a");
    ASSERT_GE(api.requests().size(), 2u);
    // With --field, the Get query selects only id and that one property.
    EXPECT_EQ(documentOf(api.requests()[1]), "query Get($id: ID!) { blogPost(id: $id) { id body } }");

    // Without --field, --out writes the whole row document and reports its size in bytes instead
    // of a character range.
    auto whole = runZarnik(withEndpoint(api, {"entity", "get", "blog-post", "42", "--out", out}));
    EXPECT_EQ(whole.status, 0);
    const std::string written = readBack(out);
    EXPECT_EQ(whole.out, "✓ blog-post 42 \u2192 " + out + " (" + std::to_string(written.size()) + " bytes)\n");
    EXPECT_EQ(zarnik::testing::parseJson(written)["body"], body);

    auto unwritable = runZarnik(withEndpoint(api, {"entity", "get", "blog-post", "42", "--field", "body", "--out",
                                                   dir.path() + "/no/such/dir/x"}));
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.out, "");
    // The message continues with the system's own error text after the path, so only the prefix is
    // compared.
    EXPECT_EQ(unwritable.err.rfind("✗ write " + dir.path() + "/no/such/dir/x: ", 0), 0u) << unwritable.err;
}

// A stored text is printed whole, its bytes as stored; a --out file that cannot be written
// says why with the system's own words.
// "--out -" is standard output: the row's document or the field's text there as it would
// be written to a file, the line that reports it on standard error.
TEST(EntityGet, OutDashIsStandardOutput) {
    FakePlatform api;
    api.on("EntitySchema", blogPostSchema());
    api.on("Get", rowReply(Json{{"id", "42"}, {"body", "a{}"}}));
    // With --field, the raw text goes to stdout with no trailing newline, and the confirmation
    // moves to stderr.
    auto field = runZarnik(withEndpoint(api, {"entity", "get", "blog-post", "42", "--field", "body", "--out", "-"}));
    EXPECT_EQ(field.status, 0) << field.err;
    EXPECT_EQ(field.out, "a{}");
    EXPECT_EQ(field.err, "✓ blog-post 42.body \u2192 - (3 bytes)\n");
    auto row = runZarnik(withEndpoint(api, {"entity", "get", "blog-post", "42", "--out", "-"}));
    EXPECT_EQ(row.status, 0) << row.err;
    EXPECT_EQ(zarnik::testing::parseJson(row.out)["body"], "a{}");
    // The document's byte count depends on its formatting, so only the start of the confirmation
    // is checked.
    EXPECT_TRUE(row.err.starts_with("✓ blog-post 42 \u2192 - (")) << row.err;
}

// Control and escape bytes, CR, tab and DEL in the stored text reach stdout unchanged, with no
// trailer when no window is requested.
TEST(EntityGet, StoredTextAndOutFailures) {
    const std::string css = "a{color:red}\x1b[31m\x07\r\n\tb{}\x7f";
    FakePlatform api;
    api.on("EntitySchema", blogPostSchema());
    api.on("Get", rowReply(Json{{"id", "42"}, {"body", css}}));
    auto raw = runZarnik(withEndpoint(api, {"entity", "get", "blog-post", "42", "--field", "body"}));
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(raw.out, css);

    zarnik::testing::TempDir dir;
    const std::string missing = dir.path() + "/no/such/dir/x.json";
    // Both the whole-row write and the single-field write report the missing directory with the
    // open call's message and print nothing to stdout.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--out", missing}, std::vector<std::string>{"--field", "body", "--out", missing}}) {
        std::vector<std::string> args{"entity", "get", "blog-post", "42"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 1) << extra.size();
        EXPECT_EQ(r.out, "") << extra.size();
        EXPECT_EQ(r.err, "✗ write " + missing + ": open " + missing + ": No such file or directory\n") << extra.size();
    }
}

}  // namespace
}  // namespace zarnik::cli::entity::test

namespace zarnik::cli::entity::test {
namespace {

// A slug starting with a digit yields the row field _faCodes, as in the names tests. The Get reply
// is keyed by that field, and the null schema entity leaves only id and the timestamps selected.
TEST(EntityGet, SlugWithDigitFirstReadsItsSanitizedRowField) {
    FakePlatform api;
    api.on("EntitySchema", dataReply(Json{{"entity", nullptr}}));
    api.on("Get", dataReply(Json{{"_faCodes", {{"id", "1"}}}}));
    auto r = runZarnik(withEndpoint(api, {"entity", "get", "2fa-codes", "1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(api.requests().size(), 2u);
    EXPECT_EQ(documentOf(api.requests()[1]), "query Get($id: ID!) { _faCodes(id: $id) { id created_at updated_at } }");
}

}  // namespace
}  // namespace zarnik::cli::entity::test
