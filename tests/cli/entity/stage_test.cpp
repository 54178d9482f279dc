#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "cli/entity/stage.h"
#include "cli/entity/support.h"
#include "cli/platform.h"

namespace zarnik::cli::entity::test {
namespace {

// Variables go out with their keys in byte order; compare them in that order.
Json sorted(const Json& v) { return zarnik::base::json::sortKeys(v); }

constexpr const char* kStageDoc =
    "mutation StageSchema($slug: String!, $input: UpdateEntityInput!, $migrations: [SchemaDataMigrationInput!]) "
    "{ stageEntityDefinition(slug: $slug, input: $input, migrations: $migrations) { slug updated_at } }";

TEST(StageSchemaChange, RequestAndOutcomes) {
    const Json input = {{"properties", Json::array({Json{{"name", "views"}, {"type_slug", "number"},
                                                         {"config", {{"max", 12345678901234567}}}}})}};
    const Json staged = Json{{"stageEntityDefinition", {{"slug", "post"}, {"updated_at", "2026-03-05T14:07:00Z"}}}};
    struct Case {
        std::string name;
        std::vector<SchemaDataMigration> migrations;
        std::string reply;
        std::string error;  // empty: success
        Json vars;
    } cases[] = {
        {"no migrations", {}, dataReply(staged), "", Json{{"slug", "post"}, {"input", input}}},
        {"rename", stageMigrationsArg("title", "headline", ""), dataReply(staged), "",
         Json{{"slug", "post"}, {"input", input}, {"migrations", Json::array({Json{{"from", "title"}, {"to", "headline"}}})}}},
        {"cast", stageMigrationsArg("views", " ", "number"), dataReply(staged), "",
         Json{{"slug", "post"}, {"input", input}, {"migrations", Json::array({Json{{"from", "views"}, {"cast", "number"}}})}}},
        {"two", {{"a", "b", ""}, {"c", "", "text"}}, dataReply(staged), "",
         Json{{"slug", "post"},
              {"input", input},
              {"migrations", Json::array({Json{{"from", "a"}, {"to", "b"}}, Json{{"from", "c"}, {"cast", "text"}}})}}},
        {"null result", {}, dataReply(Json{{"stageEntityDefinition", nullptr}}), "server did not confirm the staged change",
         Json{{"slug", "post"}, {"input", input}}},
        {"no data", {}, Json{{"data", nullptr}}.dump(), "server did not confirm the staged change",
         Json{{"slug", "post"}, {"input", input}}},
        {"wrong shape", {}, dataReply(Json{{"stageEntityDefinition", {{"slug", 5}}}}),
         "server did not confirm the staged change", Json{{"slug", "post"}, {"input", input}}},
        {"server error", {}, errorReply("type is locked"), "GraphQL error: type is locked",
         Json{{"slug", "post"}, {"input", input}}},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("StageSchema", c.reply);
        zarnik::testing::TestContext tc;
        PlatformClient client(tc.ctx(), Endpoint{api.url(), "vmr_k"}, 60);
        auto st = stageSchemaChange(client, "post", input, c.migrations);
        if (c.error.empty())
            EXPECT_TRUE(st.has_value()) << c.name << ": " << st.error().message;
        else
            EXPECT_EQ(st ? std::string() : st.error().message, c.error) << c.name;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u) << c.name;
        EXPECT_EQ(documentOf(reqs[0]), kStageDoc) << c.name;
        EXPECT_EQ(reqs[0].variables, sorted(c.vars)) << c.name;
        EXPECT_NE(reqs[0].body.find("12345678901234567"), std::string::npos) << c.name;
        EXPECT_EQ(tc.out() + tc.err(), "") << c.name;
    }
}

TEST(StageSchemaChange, MigrationsArgKeepsValues) {
    auto m = stageMigrationsArg(" title ", "Headline", "");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(schemaDataMigrationJSON(m[0]), (Json{{"from", " title "}, {"to", "Headline"}}));
}

}  // namespace
}  // namespace zarnik::cli::entity::test
