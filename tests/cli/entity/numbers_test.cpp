// Numbers that a double or a 64-bit integer would change keep the digits they were written
// with, through every entity command that reads, restructures and sends them again; a number
// a double holds keeps its shortest form.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

const std::string kRow =
    R"({"id":"r1","big":12345678901234567890123,"neg":-9223372036854775809,"fine":0.1000000000000000055,)"
    R"("plain":1.50,"small":42,"nested":{"u":18446744073709551616}})";

TEST(EntityNumbers, RowsPrintWithTheirWrittenDigits) {
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::string operation, reply;
        std::string out;
    } cases[] = {
        {"items --json",
         {"entity", "items", "post", "--json"},
         "Items",
         R"({"data":{"posts":[)" + kRow + "]}}",
         "{\n  \"slug\": \"post\",\n  \"count\": 1,\n  \"limit\": 20,\n  \"offset\": 0,\n  \"items\": [\n    {\n"
         "      \"big\": 12345678901234567890123,\n      \"fine\": 0.1000000000000000055,\n      \"id\": \"r1\",\n"
         "      \"neg\": -9223372036854775809,\n      \"nested\": {\n        \"u\": 18446744073709551616\n      },\n"
         "      \"plain\": 1.5,\n      \"small\": 42\n    }\n  ]\n}\n"},
        {"items text",
         {"entity", "items", "post", "--fields", "big,fine,plain"},
         "Items",
         R"({"data":{"posts":[)" + kRow + "]}}",
         "post: 1 item(s)\n  r1  big=12345678901234567890123  fine=0.1000000000000000055  plain=1.5\n"},
        {"get",
         {"entity", "get", "post", "r1", "--fields", "big,neg,fine,plain,small,nested"},
         "Get",
         R"({"data":{"post":)" + kRow + "}}",
         "{\n  \"big\": 12345678901234567890123,\n  \"fine\": 0.1000000000000000055,\n  \"id\": \"r1\",\n"
         "  \"neg\": -9223372036854775809,\n  \"nested\": {\n    \"u\": 18446744073709551616\n  },\n"
         "  \"plain\": 1.5,\n  \"small\": 42\n}\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("EntitySchema", dataReply(Json{{"entity", nullptr}}));
        api.on(c.operation, c.reply);
        auto r = runZarnik(withEndpoint(api, c.args));
        EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.label;
    }
}

// The schema commands send what the user or the server wrote: the digits stay, a
// condition's number becomes the text of its digits, and 1e400 is no reason to refuse.
TEST(EntityNumbers, DefinitionsAreSentWithTheirWrittenDigits) {
    const std::string ownSchema =
        R"({"data":{"own":{"name":"Post","slug":"post","properties":[{"name":"n","type_slug":"number",)"
        R"("config":"{\"max\":12345678901234567890123,\"step\":0.1000000000000000055,\"min\":1.50}"}]},)"
        R"("all":{"properties":[{"name":"n"}]}}})";
    const std::string schema = R"({"data":{"entity":{"name":"Post","slug":"post","properties":[]}}})";
    const std::string ok = R"({"data":{"updateEntity":{"slug":"post"}}})";
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> replies;
        std::vector<std::string> sent;  // each must appear in the last request's body
    } cases[] = {
        {"rename-field re-sends the stored config",
         {"entity", "rename-field", "post", "--from", "n", "--to", "m", "--yes"},
         {{"EntityOwnSchema", ownSchema}, {"ChangeFields", ok}},
         {R"("config":{"max":12345678901234567890123,"min":1.5,"step":0.1000000000000000055})"}},
        {"add-field --config",
         {"entity", "add-field", "post", "--name", "n", "--type", "number", "--yes", "--config",
          R"({"max":12345678901234567890123,"step":0.1000000000000000055,"huge":1e400})"},
         {{"EntitySchema", schema}, {"AddField", ok}},
         {R"("huge":1e400)", R"("max":12345678901234567890123)", R"("step":0.1000000000000000055)"}},
        {"create-type --from",
         {"entity", "create-type", "--from",
          R"({"slug":"t","name":"T","properties":[{"name":"n","type":"number","config":{"max":1e400,"step":0.1000000000000000055},)"
          R"("conditions":[{"field":"a","operator":"eq","value":12345678901234567890123}]}]})"},
         {{"CreateType", R"({"data":{"createEntity":{"slug":"t"}}})"}},
         {R"("max":1e400)", R"("step":0.1000000000000000055)", R"("value":"12345678901234567890123")"}},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        for (const auto& [op, body] : c.replies) api.on(op, body);
        auto r = runZarnik(withEndpoint(api, c.args));
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), c.replies.size()) << c.label << ": " << r.err;
        for (const std::string& s : c.sent)
            EXPECT_NE(reqs.back().body.find(s), std::string::npos) << c.label << ": " << s << " in " << reqs.back().body;
        // A body the fake cannot read back (1e400) gets its error reply; no refusal comes before.
        EXPECT_EQ(r.err.find("out of range"), std::string::npos) << c.label << ": " << r.err;
    }
}

}  // namespace
}  // namespace zarnik::cli::entity::test
