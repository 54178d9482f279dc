/*
 * Exercises the entity write commands end to end: single create, update and delete, the
 * create-batch and update-batch commands, and the value and id formatting helpers. Each case sets
 * up a FakePlatform whose replies are keyed by operation name, by request path or by a Responder.
 * It runs the command through runZarnik with withEndpoint(api, args) and checks the exit status,
 * stdout and stderr. It then checks the recorded requests' GraphQL document, variables or raw
 * body. In these cases usage mistakes exit 2, refused input and unconfirmed or failed writes exit
 * 1, and refused payloads send no request at all.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <vector>

#include "cli/entity/schema.h"
#include "cli/entity/write.h"
#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

// Exact document a create of slug "blog-post" sends: the slug becomes BlogPost in both the input
// type and the mutation field, and only id is selected. The batch tests compare against it too.
constexpr const char* kCreateDoc = "mutation Create($input: BlogPostInput!) { createBlogPost(input: $input) { id } }";
// Update takes the id as ID! and its own BlogPostUpdateInput type.
constexpr const char* kUpdateDoc =
    "mutation Update($id: ID!, $input: BlogPostUpdateInput!) { updateBlogPost(id: $id, input: $input) { id } }";

TEST(EntityWrite, CreateAndUpdate) {
    zarnik::testing::TempDir dir;
    // The padding around the object is accepted. 12345678901234567 is above 2^53
    // (9007199254740992), so a round trip through a double would change its digits; the body check
    // in the loop looks for them verbatim.
    const std::string post = dir.write("post.json", " {\"title\":\"Hi\",\"views\":12345678901234567} \n");
    // Truncated object, refused as invalid JSON before any request.
    const std::string broken = dir.write("broken.json", "{\"title\":");
    // The outer object plus 1000 arrays gives 1001 levels, one past the limit the error names.
    const std::string deep = dir.write("deep.json", "{\"a\":" + std::string(1000, '[') + std::string(1000, ']') + "}");
    // Notable rows: --quiet prints only the id and may come before or after the positionals, and a
    // numeric id 77 prints as "77". A null reply is a success without an id, but under --quiet it
    // fails because there is no id to print. "update stdin" shows an array is sent as the input
    // unchanged. Slugs whose derived name is not a GraphQL name, including one that tries to
    // splice in extra GraphQL, are rejected with status 2 before sending.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string stdinText, reply;
        int status;
        std::string out, err;
        Json vars;  // null: nothing sent
        std::string doc;
    } cases[] = {
        {"create", {"entity", "create", "blog-post", post}, "", dataReply(Json{{"createBlogPost", {{"id", "p1"}}}}), 0,
         "✓ create blog-post id=p1\n", "", Json{{"input", {{"title", "Hi"}, {"views", 12345678901234567}}}}, kCreateDoc},
        {"quiet first", {"entity", "create", "--quiet", "blog-post", post}, "",
         dataReply(Json{{"createBlogPost", {{"id", 77}}}}), 0, "77\n", "",
         Json{{"input", {{"title", "Hi"}, {"views", 12345678901234567}}}}, kCreateDoc},
        {"quiet after", {"entity", "create", "blog-post", post, "--quiet"}, "",
         dataReply(Json{{"createBlogPost", {{"id", "p1"}}}}), 0, "p1\n", "",
         Json{{"input", {{"title", "Hi"}, {"views", 12345678901234567}}}}, kCreateDoc},
        {"data flag", {"entity", "create", "blog-post", "--data", post}, "",
         dataReply(Json{{"createBlogPost", {{"id", "p1"}}}}), 0, "✓ create blog-post id=p1\n", "",
         Json{{"input", {{"title", "Hi"}, {"views", 12345678901234567}}}}, kCreateDoc},
        {"update stdin", {"entity", "update", "blog-post", "42", "-"}, "[1, 2]",
         dataReply(Json{{"updateBlogPost", {{"id", "42"}}}}), 0, "✓ update blog-post id=42\n", "",
         Json{{"id", "42"}, {"input", Json::array({1, 2})}}, kUpdateDoc},
        {"null reply", {"entity", "update", "blog-post", "42", post}, "", dataReply(Json{{"updateBlogPost", nullptr}}), 0,
         "✓ update blog-post\n", "", Json{{"id", "42"}, {"input", {{"title", "Hi"}, {"views", 12345678901234567}}}},
         kUpdateDoc},
        {"null reply quiet", {"entity", "update", "blog-post", "42", post, "--quiet"}, "",
         dataReply(Json{{"updateBlogPost", nullptr}}), 1, "", "✗ mutation returned no id\n",
         Json{{"id", "42"}, {"input", {{"title", "Hi"}, {"views", 12345678901234567}}}}, kUpdateDoc},
        {"server error", {"entity", "create", "blog-post", post}, "", errorReply("title is required"), 1, "",
         "✗ GraphQL error: title is required\n", Json{{"input", {{"title", "Hi"}, {"views", 12345678901234567}}}},
         kCreateDoc},
        {"not json", {"entity", "create", "blog-post", broken}, "", "", 1, "", "✗ " + broken + " is not valid JSON\n",
         nullptr, ""},
        {"stdin not json", {"entity", "create", "blog-post", "-"}, "nope", "", 1, "", "✗ stdin is not valid JSON\n",
         nullptr, ""},
        {"nested too deep", {"entity", "update", "blog-post", "1", deep}, "", "", 1, "",
         "✗ " + deep + " is nested deeper than 1000 levels\n", nullptr, ""},
        {"too many", {"entity", "create", "blog-post", "--data", post, "extra"}, "", "", 2, "",
         "usage: zarnik entity create <slug> <data.json|-> [--data <file|->] --url \u2026 --key \u2026\n", nullptr, ""},
        {"update usage", {"entity", "update", "blog-post", post}, "", "", 2, "",
         "usage: zarnik entity update <slug> <id> <data.json|-> [--data <file|->] --url \u2026 --key \u2026\n", nullptr, ""},
        {"bad slug", {"entity", "create", "2fa-codes", post}, "", "", 2, "",
         "✗ type slug \"2fa-codes\" does not give a GraphQL name (\"2faCodesInput\")\n", nullptr, ""},
        {"mutation injection", {"entity", "create", "x(input:{}){id} other", post}, "", "", 2, "",
         "✗ type slug \"x(input:{}){id} other\" does not give a GraphQL name (\"X(input:{}){id} otherInput\")\n",
         nullptr, ""},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        // Cases refused before sending have no reply. Otherwise both operations get the same
        // reply, since each case sends at most one request.
        if (!c.reply.empty()) {
            api.on("Create", c.reply);
            api.on("Update", c.reply);
        }
        auto r = runZarnik(withEndpoint(api, c.args), RunOptions{.stdinText = c.stdinText});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        auto reqs = api.requests();
        // A null `vars` means the command must stop before any request.
        if (c.vars.is_null()) {
            EXPECT_TRUE(reqs.empty()) << c.name;
            continue;
        }
        // Exactly one request, checked for its document and its decoded variables.
        ASSERT_EQ(reqs.size(), 1u) << c.name;
        EXPECT_EQ(documentOf(reqs[0]), c.doc) << c.name;
        EXPECT_EQ(reqs[0].variables, c.vars) << c.name;
        // Integers travel as their digits, never through a double.
        if (c.vars.dump().find("12345678901234567") != std::string::npos) {
            EXPECT_NE(reqs[0].body.find("12345678901234567"), std::string::npos) << c.name;
        }
    }
    // Without withEndpoint no key is given; the message names the environment variable that can
    // supply it instead.
    auto nokey = runZarnik({"entity", "update", "blog-post", "1", post});
    EXPECT_EQ(nokey.err, "zarnik entity update: --key is required (or export VELMORA_APIKEY)\n");
}

TEST(EntityWrite, CyrillicSlugBuildsTransliteratedNames) {
    FakePlatform api;
    // The fake answers under createStatyy, the field name the Cyrillic slug turns into.
    api.on("Create", dataReply(Json{{"createStatyy", {{"id", "s"}}}}));
    auto r = runZarnik(withEndpoint(api, {"entity", "create", "\u0421\u0442\u0430\u0442\u044c\u044f", "-"}),
                       RunOptions{.stdinText = "{}"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(api.requests().size(), 1u);
    // The transliterated name is used for both the input type and the mutation field.
    EXPECT_EQ(documentOf(api.requests()[0]), "mutation Create($input: StatyyInput!) { createStatyy(input: $input) { id } }");
}

// true and the string "42" both confirm the delete. Null, a missing member, data null, false and
// {"deleted":false} do not. The success line takes the id from the command line, not from the
// reply.
TEST(EntityDelete, Outcomes) {
    struct Case {
        std::string reply;
        int status;
        std::string out, err;
    } cases[] = {
        {dataReply(Json{{"deleteBlogPost", true}}), 0, "✓ deleted blog-post 42\n", ""},
        {dataReply(Json{{"deleteBlogPost", "42"}}), 0, "✓ deleted blog-post 42\n", ""},
        // A delete the reply does not report was not done.
        {dataReply(Json{{"deleteBlogPost", nullptr}}), 1, "", "✗ decode: deleteBlogPost: the reply carried no result\n"},
        {dataReply(Json::object()), 1, "", "✗ decode: deleteBlogPost: the reply carried no result\n"},
        {R"({"data":null})", 1, "", "✗ decode: the reply carried no data\n"},
        {dataReply(Json{{"deleteBlogPost", false}}), 1, "", "✗ blog-post 42 was not deleted (server answered false)\n"},
        {dataReply(Json{{"deleteBlogPost", {{"deleted", false}}}}), 1, "",
         "✗ blog-post 42 was not deleted (server answered false)\n"},
        {errorReply("no row"), 1, "", "✗ GraphQL error: no row\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("Delete", c.reply);
        auto r = runZarnik(withEndpoint(api, {"entity", "delete", "blog-post", "42"}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        ASSERT_EQ(api.requests().size(), 1u);
        // The delete document has no selection set; its result is read as a scalar or an object.
        EXPECT_EQ(documentOf(api.requests()[0]), "mutation Delete($id: ID!) { deleteBlogPost(id: $id) }");
        EXPECT_EQ(api.requests()[0].variables, (Json{{"id", "42"}}));
    }
    // A missing id is a usage error, exit 2.
    auto usage = runZarnik({"entity", "delete", "blog-post"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "usage: zarnik entity delete <slug> <id> --url \u2026 --key \u2026\n");
}

// Replies to each mutation with id "n<index>", or an error for the indexes in `failing`.
zarnik::testing::Responder numbered(std::string field, std::vector<int> failing) {
    // Counter held by shared_ptr so every copy of the responder shares one count. i is the 0-based
    // order in which requests arrive, and `failing` is matched against that rather than against
    // item positions. For example, the third request with field "createBlogPost" gets
    // {"createBlogPost":{"id":"n2"}}.
    auto count = std::make_shared<int>(0);
    return [=](const RecordedRequest&) {
        const int i = (*count)++;
        for (int f : failing)
            if (f == i) return Reply{.body = errorReply("item " + std::to_string(i) + " refused")};
        return Reply{.body = dataReply(Json{{field, {{"id", "n" + std::to_string(i)}}}})};
    };
}

// The output has one "index<TAB>id" line per done item and then "k/n item(s) created". In "stop at
// failure", item 2 fails, so only three requests go out and the summary is 2/5. With
// --continue-on-error all five go out and it is 4/5. With --json a JSON summary of ids and failed
// entries replaces the tab lines, and stderr carries the item error without the failed-count line.
// A null array item is sent as input null.
TEST(EntityBatch, PayloadFormsAndSummaries) {
    struct Case {
        std::string name;
        std::vector<std::string> flags;
        std::string payload;
        std::vector<int> failing;
        int status;
        std::string out, err;
        std::vector<Json> inputs;
    } cases[] = {
        {"array", {}, R"([{"a":1},{"a":2}])", {}, 0, "0\tn0\n1\tn1\n2/2 item(s) created\n", "",
         {Json{{"a", 1}}, Json{{"a", 2}}}},
        {"single object", {}, R"( {"a":1} )", {}, 0, "0\tn0\n1/1 item(s) created\n", "", {Json{{"a", 1}}}},
        {"array with null", {}, "[null]", {}, 0, "0\tn0\n1/1 item(s) created\n", "", {nullptr}},
        {"ndjson", {"--ndjson"}, "{\"a\":1}\r\n\n  {\"a\":2}\n", {}, 0, "0\tn0\n1\tn1\n2/2 item(s) created\n", "",
         {Json{{"a", 1}}, Json{{"a", 2}}}},
        {"stop at failure", {"--ndjson"}, "{\"a\":0}\n{\"a\":1}\n{\"a\":2}\n{\"a\":3}\n{\"a\":4}\n", {2}, 1,
         "0\tn0\n1\tn1\n2/5 item(s) created\n", "✗ #2: GraphQL error: item 2 refused\n1 item(s) failed\n",
         {Json{{"a", 0}}, Json{{"a", 1}}, Json{{"a", 2}}}},
        {"continue", {"--ndjson", "--continue-on-error"}, "{\"a\":0}\n{\"a\":1}\n{\"a\":2}\n{\"a\":3}\n{\"a\":4}\n", {2}, 1,
         "0\tn0\n1\tn1\n3\tn3\n4\tn4\n4/5 item(s) created\n", "✗ #2: GraphQL error: item 2 refused\n1 item(s) failed\n",
         {Json{{"a", 0}}, Json{{"a", 1}}, Json{{"a", 2}}, Json{{"a", 3}}, Json{{"a", 4}}}},
        {"json", {"--ndjson", "--json", "--timeout", "0"}, "{\"a\":0}\n{\"a\":1}\n{\"a\":2}\n", {1}, 1,
         "{\n  \"slug\": \"blog-post\",\n  \"ids\": [\n    \"n0\"\n  ],\n  \"failed\": [\n    {\n      \"idx\": 1,\n"
         "      \"error\": \"GraphQL error: item 1 refused\"\n    }\n  ]\n}\n",
         "✗ #1: GraphQL error: item 1 refused\n", {Json{{"a", 0}}, Json{{"a", 1}}}},
        // A time-out of 0 or less is none; the largest one a flag holds is kept as a long wait.
        {"timeout negative", {"--timeout", "-1"}, R"({"a":1})", {}, 0, "0\tn0\n1/1 item(s) created\n", "", {Json{{"a", 1}}}},
        {"timeout largest", {"--timeout", "9223372036854775807"}, R"({"a":1})", {}, 0, "0\tn0\n1/1 item(s) created\n", "",
         {Json{{"a", 1}}}},
    };
    // Flags go after the "-" payload argument.
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("Create", numbered("createBlogPost", c.failing));
        std::vector<std::string> args{"entity", "create-batch", "blog-post", "-"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = runZarnik(withEndpoint(api, args), RunOptions{.stdinText = c.payload});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        auto reqs = api.requests();
        // Request count equals items actually sent: up to and including the failing item when
        // stopping, all of them when continuing.
        ASSERT_EQ(reqs.size(), c.inputs.size()) << c.name;
        for (std::size_t i = 0; i < reqs.size(); ++i) {
            EXPECT_EQ(documentOf(reqs[i]), kCreateDoc);
            EXPECT_EQ(reqs[i].variables, (Json{{"input", c.inputs[i]}})) << c.name << " #" << i;
        }
    }
}

// 9223372036854775808 is one past the largest signed 64-bit value, which the previous test
// accepts. It fails flag parsing with exit 2 and nothing is sent. Only the start of stderr is
// checked.
TEST(EntityBatch, TimeoutPastTheIntegerRangeIsAParseError) {
    for (const char* kind : {"create-batch", "update-batch"}) {
        FakePlatform api;
        auto r = runZarnik(withEndpoint(api, {"entity", kind, "blog-post", "-", "--timeout", "9223372036854775808"}),
                           RunOptions{.stdinText = R"({"id":"1"})"});
        EXPECT_EQ(r.status, 2) << kind;
        EXPECT_TRUE(r.err.starts_with("invalid value \"9223372036854775808\" for flag -timeout: parse error\n")) << r.err;
        EXPECT_TRUE(api.requests().empty()) << kind;
    }
}

// Item 0: "id" is removed and the remaining members form the input. Item 1: its "data" object is
// the input and "note" is dropped. Items 2 to 4 fail their id checks: a number, a missing id and
// an empty string. With --continue-on-error all five are tried but only two requests go out, so
// the numbered ids are n0 and n1 and the summary is 2/5 with 3 failed.
TEST(EntityBatch, UpdateItems) {
    FakePlatform api;
    api.on("Update", numbered("updateBlogPost", {}));
    auto r = runZarnik(withEndpoint(api, {"entity", "update-batch", "blog-post", "-", "--continue-on-error"}),
                       RunOptions{.stdinText = R"([{"title":"T","id":"7","b":[2,1]},)"
                                               R"({"id":"8","data":{"title":"D"},"note":"ignored"},)"
                                               R"({"id":7,"title":"x"},{"title":"no id"},{"id":""}])"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "0\tn0\n1\tn1\n2/5 item(s) updated\n");
    EXPECT_EQ(r.err,
              "✗ #2: item id must be a non-empty string\n✗ #3: each update-batch item needs an \"id\"\n"
              "✗ #4: item id must be a non-empty string\n3 item(s) failed\n");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(documentOf(reqs[0]), kUpdateDoc);
    EXPECT_EQ(reqs[0].variables, (Json{{"id", "7"}, {"input", {{"b", {2, 1}}, {"title", "T"}}}}));
    EXPECT_EQ(reqs[1].variables, (Json{{"id", "8"}, {"input", {{"title", "D"}}}}));
}

TEST(EntityBatch, PayloadRefusalsSendNothing) {
    // 201 characters; the error quotes its first 120 (the brace plus 119 x's) followed by an
    // ellipsis.
    const std::string longLine = "{" + std::string(200, 'x');
    // 1001 nested arrays, one level past the limit.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    struct Case {
        std::vector<std::string> flags;
        std::string payload;
        std::string err;
    } cases[] = {
        {{}, "  \n ", "✗ stdin: the payload is empty\n"},
        {{"--ndjson"}, "{}\n\n" + longLine + "\n{}", "✗ stdin: line 3 is not valid JSON: {" + std::string(119, 'x') + "\u2026\n"},
        {{}, "[1, {}]", "✗ stdin: item #0 is not a JSON object\n"},
        {{}, "[]", "✗ stdin: no items\n"},
        {{}, "[{}", "✗ stdin: parse array: "},
        {{}, "{", "✗ stdin: not valid JSON\n"},
        {{}, "{\"a\":" + deep + "}", "✗ stdin: nested deeper than 1000 levels\n"},
        {{"--ndjson"}, "{}\n" + deep, "✗ stdin: line 2 is nested deeper than 1000 levels: " + std::string(120, '[') + "\u2026\n"},
        {{}, "[" + deep + "]", "✗ stdin: parse array: nested deeper than 1000 levels at offset 1000\n"},
        {{}, "\"text\"", "✗ stdin: item #0 is not a JSON object\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        std::vector<std::string> args{"entity", "create-batch", "blog-post", "-"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = runZarnik(withEndpoint(api, args), RunOptions{.stdinText = c.payload});
        EXPECT_EQ(r.status, 1) << c.payload;
        // Only a prefix of stderr is compared, so rows such as "[{}" give just the start of the
        // message.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.payload;
        EXPECT_TRUE(api.requests().empty());
    }
    // update-batch without a payload argument prints its usage, which explains the id member and
    // the nested data form, and exits 2.
    auto usage = runZarnik({"entity", "update-batch", "blog-post"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err,
              "usage: zarnik entity update-batch <type-slug> <items.json|-> [--ndjson] [--continue-on-error] [--json] "
              "--url \u2026 --key \u2026\n       each item = {\"id\": \"\u2026\", \u2026partial fields\u2026} (a nested "
              "\"data\" object is the payload when present)\n");
    // Without an endpoint no key is given; the message names create-batch and the environment
    // variable.
    auto nokey = runZarnik({"entity", "create-batch", "blog-post", "-"});
    EXPECT_EQ(nokey.err, "zarnik entity create-batch: --key is required (or export VELMORA_APIKEY)\n");
}

// The payload goes out as the user wrote it: digits, decimals, repeated keys and key order
// survive; only white space between tokens goes.
TEST(EntityWrite, PayloadTravelsAsWritten) {
    zarnik::testing::TempDir dir;
    // A decimal with more digits than a double keeps, a 30-digit integer and the key "a" twice.
    // `compact` is the same text with the white space between tokens removed.
    const std::string spaced =
        "{ \"price\": 19.990000000000000213,\n  \"n\": 123456789012345678901234567890, \"a\": 1, \"a\": 2 }\n";
    const std::string compact = R"({"price":19.990000000000000213,"n":123456789012345678901234567890,"a":1,"a":2})";
    const std::string file = dir.write("p.json", spaced);
    // 1e400 is beyond the double range; it must still be sent as written.
    const std::string huge = dir.write("e.json", R"({"e": 1e400})");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string stdinText;
        // In the last row the members of a flat update-batch item are sent sorted (a, m, z),
        // without "id", and with the later duplicate "a" kept. Nested m keeps its own order, and
        // values keep their text, e.g. 1.50. The "data" row, by contrast, keeps the payload's
        // order and duplicates.
        std::vector<std::string> inputs;  // the "input" member of each request, as sent
    } cases[] = {
        {"create file", {"entity", "create", "blog-post", file}, "", {compact}},
        {"create exponent past a double", {"entity", "create", "blog-post", huge}, "", {R"({"e":1e400})"}},
        {"update stdin", {"entity", "update", "blog-post", "42", "-"}, spaced, {compact}},
        {"update --data", {"entity", "update", "blog-post", "42", "--data", file}, "", {compact}},
        {"create-batch array", {"entity", "create-batch", "blog-post", "-"}, "[" + spaced + ", {\"b\": 1.0}]",
         {compact, R"({"b":1.0})"}},
        {"create-batch object", {"entity", "create-batch", "blog-post", "-"}, spaced, {compact}},
        {"create-batch ndjson", {"entity", "create-batch", "blog-post", "-", "--ndjson"}, compact + "\n{\"b\": 2E+3}\n",
         {compact, R"({"b":2E+3})"}},
        {"update-batch data", {"entity", "update-batch", "blog-post", "-"},
         "[{\"id\": \"7\", \"data\": " + spaced + "}]", {compact}},
        {"update-batch members sorted, values as written", {"entity", "update-batch", "blog-post", "-"},
         R"([{"z": 1.50, "id": "7", "m": {"y": 1, "b": 123456789012345678901234567890}, "a": 1, "a": 1e400}])",
         {R"({"a":1e400,"m":{"y":1,"b":123456789012345678901234567890},"z":1.50})"}},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("Create", dataReply(Json{{"createBlogPost", {{"id", "p1"}}}}));
        api.on("Update", dataReply(Json{{"updateBlogPost", {{"id", "42"}}}}));
        // A body with a number past a double does not decode in the fake; it is answered by
        // path, with the result of either write.
        api.onPath("POST", "/cms/graphql",
                   Reply{.body = dataReply(Json{{"createBlogPost", {{"id", "p1"}}}, {"updateBlogPost", {{"id", "42"}}}})});
        auto r = runZarnik(withEndpoint(api, c.args), RunOptions{.stdinText = c.stdinText});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), c.inputs.size()) << c.name;
        // The trailing "}}" closes the variables and the body, so the input must match as a whole
        // final member, not as a prefix of a longer one.
        for (std::size_t i = 0; i < reqs.size(); ++i)
            EXPECT_NE(reqs[i].body.find("\"input\":" + c.inputs[i] + "}}"), std::string::npos)
                << c.name << " #" << i << ": " << reqs[i].body;
    }
}

// A reply whose data is missing or not an object did not confirm the write.
TEST(EntityWrite, ReplyWithoutDataObjectIsADecodeError) {
    // data null, a string and a number are all decode errors; the number's value appears in the
    // message.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"data":null})", "✗ decode: the reply carried no data\n"},
        {R"({"data":"done"})", "✗ decode: cannot decode string as object\n"},
        {R"({"data":7})", "✗ decode: cannot decode number 7 as object\n"},
    };
    // Checked for create and for update with --quiet: --quiet changes neither the message nor the
    // empty stdout.
    for (const auto& [reply, err] : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"entity", "create", "blog-post", "-"},
              std::vector<std::string>{"entity", "update", "blog-post", "42", "-", "--quiet"}}) {
            FakePlatform api;
            api.on("Create", reply);
            api.on("Update", reply);
            auto r = runZarnik(withEndpoint(api, args), RunOptions{.stdinText = "{}"});
            EXPECT_EQ(r.status, 1) << reply << " " << args[1];
            EXPECT_EQ(r.out, "") << reply << " " << args[1];
            EXPECT_EQ(r.err, err) << reply << " " << args[1];
        }
    }
}

// With nobody reading standard output, a batch stops instead of sending the rest.
TEST(EntityBatch, StopsWhenOutputIsGone) {
    for (const char* kind : {"create-batch", "update-batch"}) {
        FakePlatform api;
        api.on("Create", numbered("createBlogPost", {}));
        api.on("Update", numbered("updateBlogPost", {}));
        RunOptions o{.stdinText = R"([{"id":"1"},{"id":"2"},{"id":"3"}])"};
        // Writes to stdout fail. The first item's id line cannot be written, so the batch stops
        // after exactly one request and exits 1.
        o.stdoutFails = true;
        auto r = runZarnik(withEndpoint(api, {"entity", kind, "blog-post", "-"}), o);
        EXPECT_EQ(r.status, 1) << kind;
        EXPECT_EQ(api.requests().size(), 1u) << kind;
    }
}

// The batches' --timeout is the time-out of their requests: a reply slower than it fails
// the item, one within it does not.
TEST(EntityBatch, TimeoutGivenIsTheOneUsed) {
    // With "--timeout 1", a 100 ms reply arrives in time and a 1500 ms one does not.
    struct Case {
        const char* kind;
        const char* operation;
        const char* field;
        std::chrono::milliseconds delay;
        int status;
    } cases[] = {
        {"create-batch", "Create", "createBlogPost", std::chrono::milliseconds(1500), 1},
        {"create-batch", "Create", "createBlogPost", std::chrono::milliseconds(100), 0},
        {"update-batch", "Update", "updateBlogPost", std::chrono::milliseconds(1500), 1},
        {"update-batch", "Update", "updateBlogPost", std::chrono::milliseconds(100), 0},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on(c.operation, Reply{.body = dataReply(Json{{c.field, {{"id", "9"}}}}), .delay = c.delay});
        auto r = runZarnik(withEndpoint(api, {"entity", c.kind, "blog-post", "-", "--timeout", "1"}),
                           RunOptions{.stdinText = R"({"id":"1","a":1})"});
        EXPECT_EQ(r.status, c.status) << c.kind << " " << c.delay.count() << ": " << r.err;
        if (c.status == 0) {
            // kind[0] picks "created" for create-batch and "updated" for update-batch.
            EXPECT_EQ(r.out, std::string("0\t9\n1/1 item(s) ") + (c.kind[0] == 'c' ? "created" : "updated") + "\n");
        } else {
            // The failure text between the item marker and the count is not fixed, so only its
            // start and end are checked.
            EXPECT_TRUE(r.err.starts_with("\u2717 #0: ")) << r.err;
            EXPECT_TRUE(r.err.ends_with("1 item(s) failed\n")) << r.err;
        }
    }
}

// An NDJSON line may be as long as the cap, not a byte longer.
TEST(EntityBatch, NDJSONLineCap) {
    // 16777216 bytes, the size named in the error message.
    constexpr std::size_t kCap = 16 * 1024 * 1024;
    // Six bytes before the x's and two after, so the line is exactly kCap bytes, not counting its
    // newline.
    const std::string atCap = "{\"a\":\"" + std::string(kCap - 8, 'x') + "\"}";
    ASSERT_EQ(atCap.size(), kCap);
    FakePlatform api;
    api.on("Create", numbered("createBlogPost", {}));
    auto ok = runZarnik(withEndpoint(api, {"entity", "create-batch", "blog-post", "-", "--ndjson"}),
                        RunOptions{.stdinText = atCap + "\n"});
    EXPECT_EQ(ok.status, 0) << ok.err.substr(0, 200);
    EXPECT_EQ(api.requests().size(), 1u);

    FakePlatform past;
    auto r = runZarnik(withEndpoint(past, {"entity", "create-batch", "blog-post", "-", "--ndjson"}),
                       RunOptions{.stdinText = "{}\n" + atCap.substr(0, kCap - 2) + "x\"}\n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ stdin: read NDJSON: line 2 is longer than 16777216 bytes\n");
    EXPECT_TRUE(past.requests().empty());
}

// formatValue writes 1234567 in exponent form but 123456 plainly, prints null as <nil> and arrays
// space-separated in brackets. Objects print as map[...] with keys sorted, so b before a comes out
// as a then b.
TEST(EntityValues, TextRenderingAndMutationIds) {
    const std::pair<Json, std::string> cases[] = {
        {Json("a b"), "a b"},
        {Json(1234567), "1.234567e+06"},
        {Json(0.00001), "1e-05"},
        {Json(3.5), "3.5"},
        {Json(123456), "123456"},
        {Json(nullptr), "<nil>"},
        {Json::array({1, "x", true}), "[1 x true]"},
        {Json{{"b", 2}, {"a", Json::array({})}}, "map[a:[] b:2]"},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(formatValue(v), want) << v.dump();
    // Unlike formatValue, formatId writes 1234567 in full.
    EXPECT_EQ(formatId(Json(1234567)), "1234567");
    EXPECT_EQ(formatId(Json(2.5)), "2.5");
    // extractMutationID skips a null member and an object whose id is null, and returns the first
    // non-null id found, here 12. It returns "" when no member has an id or the text is empty.
    EXPECT_EQ(extractMutationID(R"({"a":null,"b":{"id":null},"c":{"id":12}})"), "12");
    EXPECT_EQ(extractMutationID(R"({"a":{"x":1}})"), "");
    EXPECT_EQ(extractMutationID(""), "");
}

}  // namespace
}  // namespace zarnik::cli::entity::test
