#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/entity/runners.h"
#include "support/cli_harness.h"

namespace zarnik::cli::entity {
namespace {

TEST(EntitySchemaFrame, ChecksArgumentsThenHandsOver) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
        std::string err, handed;
    } cases[] = {
        {{"blog-post", "--json", "--key", "k", "--url", "http://h/g"}, {}, 7, "", "blog-post|json|http://h/g|k"},
        {{"--key", "k", "blog-post"}, {{"VELMORA_URL", "http://e/g"}}, 7, "", "blog-post|text|http://e/g|k"},
        {{"--key", "k"}, {}, 2, "usage: zarnik entity schema <slug> [--json] --url \u2026 --key \u2026\n", ""},
        {{"a", "b", "--key", "k"}, {}, 2, "usage: zarnik entity schema <slug> [--json] --url \u2026 --key \u2026\n", ""},
        {{"blog-post"}, {}, 2, "zarnik entity: --key is required (or export VELMORA_APIKEY)\n", ""},
    };
    for (const Case& c : cases) {
        zarnik::testing::TestContext t("", c.env);
        std::string handed;
        const int st = runEntitySlugQuery(t.ctx(), c.args,
                                          [&](base::FlagSet& flags, const Endpoint& ep, const std::string& slug, bool j) {
                                              EXPECT_EQ(flags.name(), "entity schema");
                                              handed = slug + "|" + (j ? "json" : "text") + "|" + ep.url + "|" + ep.key;
                                              return 7;
                                          });
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(t.err(), c.err);
        EXPECT_EQ(handed, c.handed);
    }
}

}  // namespace
}  // namespace zarnik::cli::entity
