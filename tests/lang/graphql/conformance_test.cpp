// Every recorded case: the outcome is the one the platform's parser gave, and an accepted document yields the same operations, variables and fragment count.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_value.h"
#include "base/json_writer.h"
#include "lang/graphql/graphql.h"
#include "support/json_text.h"

namespace zarnik::lang::graphql {
namespace {

using json = zarnik::base::json::Value;

std::vector<json> loadCases() {
    std::ifstream in(ZARNIK_SOURCE_DIR "/tests/fixtures/reference/graphql-conformance.jsonl");
    std::vector<json> cases;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) cases.push_back(zarnik::testing::parseUnorderedJson(line));
    return cases;
}

json operationsOf(const Document& doc) {
    json ops = json::array();
    for (const Operation& op : doc.operations) {
        json vars = json::array();
        for (const VariableDefinition& v : op.variables)
            vars.push_back({{"name", v.name}, {"type", v.type.text()}, {"default", v.hasDefault}});
        ops.push_back({{"op", op.name}, {"kind", std::string(kindName(op.kind))}, {"vars", vars}});
    }
    // Keys in order, as the cases are read (parseUnorderedJson).
    return zarnik::base::json::sortKeys(ops);
}

TEST(GraphqlConformance, EveryCaseMatchesThePlatformParser) {
    const std::vector<json> cases = loadCases();
    ASSERT_GE(cases.size(), 200u);
    int accepted = 0, refused = 0;
    for (const json& c : cases) {
        const std::string src = c.at("src").get<std::string>();
        const std::string want = c.at("gqlparser").get<std::string>();
        SCOPED_TRACE("case #" + std::to_string(c.at("id").get<int>()) + ": " + src);
        const Result<Document> got = parse(src);
        if (want == "OK") {
            ++accepted;
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(operationsOf(*got), c.at("vars"));
            EXPECT_EQ(got->fragments.size(), c.at("fragments").get<std::size_t>());
        } else {
            ++refused;
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, want);
        }
    }
    EXPECT_GT(accepted, 50);
    EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace zarnik::lang::graphql
