/*
 * End-to-end tests of how the entity schema command handles its arguments, run against a fake
 * platform that records every request. Each case builds the argument list and supplies the
 * endpoint either as --url or through the environment. It then runs the CLI and checks the exit
 * status, both output streams, and which single operation, if any, was sent.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

// entity schema checks its arguments, takes the endpoint from the flags or the environment,
// and reads the definition document with --json, the schema without.
TEST(EntitySchemaFrame, ChecksArgumentsThenReads) {
    // Exit status 2 with this usage line marks a refusal during argument checking. The ellipses
    // are literal output.
    const std::string usage = "usage: zarnik entity schema <slug> [--json] --url \u2026 --key \u2026\n";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        bool envURL;  // the endpoint comes from VELMORA_URL instead of --url
        int status;
        std::string err;
        std::string operation;  // "" when nothing may be sent
    } cases[] = {
        {"json reads the definition", {"blog-post", "--json", "--key", "k"}, false, 1,
         "✗ entity \"blog-post\" not found (zarnik entity types lists what exists)\n", "EntityDefinition"},
        {"url from the environment", {"--key", "k", "blog-post"}, true, 1,
         "✗ entity \"blog-post\" not found (zarnik entity types lists what exists)\n", "EntitySchema"},
        {"no slug", {"--key", "k"}, false, 2, usage, ""},
        {"two slugs", {"a", "b", "--key", "k"}, false, 2, usage, ""},
        {"no key", {"blog-post"}, false, 2, "zarnik entity: --key is required (or export VELMORA_APIKEY)\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        // Both operations answer with a null entity, so every case that reaches the network ends
        // in the not-found message with status 1. The test checks routing and arguments, not
        // decoding.
        api.on("EntityDefinition", dataReply(Json{{"own", nullptr}, {"all", nullptr}}));
        api.on("EntitySchema", dataReply(Json{{"entity", nullptr}}));
        std::vector<std::string> args = {"entity", "schema"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::map<std::string, std::string> env;
        if (c.envURL) {
            env["VELMORA_URL"] = api.url();
        } else {
            args.insert(args.end(), {"--url", api.url()});
        }
        auto r = runZarnik(args, RunOptions{.env = env});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        // Refused cases must not reach the platform at all, so the expectation is an empty request
        // log.
        if (c.operation.empty()) {
            EXPECT_TRUE(reqs.empty());
            continue;
        }
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].operationName, c.operation);
        // Both operations take the slug as their only variable, and the key travels in the
        // X-API-Key header.
        EXPECT_EQ(reqs[0].variables, (Json{{"slug", "blog-post"}}));
        EXPECT_EQ(reqs[0].header("X-API-Key"), std::optional<std::string>("k"));
    }
}

}  // namespace
}  // namespace zarnik::cli::entity::test
