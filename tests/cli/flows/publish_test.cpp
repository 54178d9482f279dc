/*
 * Runs the publish and unpublish commands against the fake platform with one reply per case. Each
 * case checks the exit status, stdout and stderr, and that exactly one request with the expected
 * document and a slug-only variables object went out. Further tests check that usage and key
 * errors send nothing, and that flags may appear anywhere with the environment filling the
 * endpoint.
 */
#include <gtest/gtest.h>

#include "cli/flows/flows_support.h"

namespace zarnik::cli::flowstest {
namespace {

// One reply to give the command, with its HTTP status and body, and the exit status and output it
// should produce.
struct Outcome {
    std::string name;
    Reply reply;
    int status;
    std::string out;
    std::string err;
};

// Every case runs the command on slug x with --timeout 0, on a fresh platform, under a trace
// naming the command and the case.
void runOutcomes(const std::string& command, const std::string& operation, const std::string& document,
                 const std::vector<Outcome>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(command + ": " + c.name);
        FakePlatform api;
        api.on(operation, c.reply);
        auto r = runZarnik({command, "x", "--url", api.url(), "--key", "vmr_k", "--timeout", "0"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].operationName, operation);
        EXPECT_EQ(documentOf(reqs[0]), document);
        expectVariables(reqs[0], R"({"slug":"x"})");
    }
}

// A published value of false, or a null result, exits 1 and quotes the returned slug with escapes,
// empty when there is no result. An HTTP error status prints the reply's error and detail members
// joined by a dash. A wrong type or a missing data member is a decode failure.
TEST(Publish, Outcomes) {
    runOutcomes(
        "publish", "ZarnikPublishFlowDoc", kPublishDoc,
        {
            {"published", Reply{.body = R"({"data":{"publishFlowDoc":{"slug":"x","published":true}}})"}, 0,
             "✓ flow published: x\n", ""},
            {"a number beyond a double unread",
             Reply{.body = R"({"data":{"publishFlowDoc":{"slug":"x","published":true,"v":1e400}},"extensions":{"n":1e400}})"},
             0, "✓ flow published: x\n", ""},
            {"not published", Reply{.body = R"({"data":{"publishFlowDoc":{"slug":"x","published":false}}})"}, 1, "",
             "✗ publish x: server reported the flow NOT published (flow_slug \"x\")\n"},
            {"not published, quoted as %q",
             Reply{.body = R"({"data":{"publishFlowDoc":{"slug":"a\"b\n","published":false}}})"}, 1, "",
             "✗ publish x: server reported the flow NOT published (flow_slug \"a\\\"b\\n\")\n"},
            {"no result object", Reply{.body = R"({"data":{"publishFlowDoc":null}})"}, 1, "",
             "✗ publish x: server reported the flow NOT published (flow_slug \"\")\n"},
            {"GraphQL error", Reply{.body = kBoom}, 1, "", "✗ publish x: GraphQL error: boom \u2014 code: E1\n"},
            {"HTTP status", Reply{.status = 403, .body = R"({"error":"FORBIDDEN","detail":"scope"})"}, 1, "",
             "✗ publish x: HTTP 403: FORBIDDEN \u2014 scope\n"},
            {"wrong shape", Reply{.body = R"({"data":{"publishFlowDoc":{"slug":"x","published":"yes"}}})"}, 1, "",
             "✗ publish x: decode publish result: publishFlowDoc.published: cannot decode string as boolean\n"},
            {"no data", Reply{.body = R"({})"}, 1, "",
             "✗ publish x: decode publish result: " + std::string("the reply carried no data") + "\n"},
        });
}

// unpublished false, or unpublished absent, is not an error: it exits 0 and says the flow was
// already unpublished. A null or absent result object exits 1, because the platform did not say
// what it did.
TEST(Unpublish, Outcomes) {
    runOutcomes(
        "unpublish", "ZarnikUnpublishFlowDoc", kUnpublishDoc,
        {
            {"was live", Reply{.body = R"({"data":{"unpublishFlowDoc":{"slug":"x","unpublished":true}}})"}, 0,
             "✓ flow unpublished (kept as a draft): x\n", ""},
            {"was not live", Reply{.body = R"({"data":{"unpublishFlowDoc":{"slug":"x","unpublished":false}}})"}, 0,
             "\u2022 flow was already unpublished: x\n", ""},
            {"GraphQL error", Reply{.body = kBoom}, 1, "",
             "✗ unpublish x: GraphQL error: boom \u2014 code: E1\n"},
            {"HTTP status", Reply{.status = 500, .body = ""}, 1, "", "✗ unpublish x: HTTP 500: \n"},
            {"unpublished absent", Reply{.body = R"({"data":{"unpublishFlowDoc":{"slug":"x"}}})"}, 0,
             "\u2022 flow was already unpublished: x\n", ""},
            {"wrong shape", Reply{.body = R"({"data":{"unpublishFlowDoc":[]}})"}, 1, "",
             "✗ unpublish x: decode unpublish result: unpublishFlowDoc: cannot decode array as object\n"},
            // Without the result object the platform did not say what it did.
            {"null result", Reply{.body = R"({"data":{"unpublishFlowDoc":null}})"}, 1, "",
             "✗ unpublish x: decode unpublish result: unpublishFlowDoc: the reply carried no result\n"},
            {"absent result", Reply{.body = R"({"data":{}})"}, 1, "",
             "✗ unpublish x: decode unpublish result: unpublishFlowDoc: the reply carried no result\n"},
            {"no data", Reply{.body = R"({"data":null})"}, 1, "",
             "✗ unpublish x: decode unpublish result: the reply carried no data\n"},
        });
}

// Every case exits 2 with no stdout. Zero slugs or two slugs print the usage line. No key, or an
// empty --key= even with the URL taken from VELMORA_URL, asks for a key. The platform is shared by
// all cases, so the final check covers every run of the command.
TEST(PublishAndUnpublish, UsageAndKeyErrorsSendNoRequest) {
    for (const std::string command : {"publish", "unpublish"}) {
        const std::string usage = "usage: zarnik " + command + " <slug> --url <graphql> --key <vmr_\u2026>\n";
        struct Case {
            std::vector<std::string> args;
            std::map<std::string, std::string> env;
            std::string err;
        };
        FakePlatform api;
        const Case cases[] = {
            {{"--url", api.url(), "--key", "k"}, {}, usage},
            {{"a", "b", "--url", api.url(), "--key", "k"}, {}, usage},
            {{"a", "--url", api.url()}, {}, "zarnik " + command + ": --key is required (or export VELMORA_APIKEY)\n"},
            {{"a", "--key="}, {{"VELMORA_URL", api.url()}},
             "zarnik " + command + ": --key is required (or export VELMORA_APIKEY)\n"},
        };
        for (const auto& c : cases) {
            std::vector<std::string> args{command};
            args.insert(args.end(), c.args.begin(), c.args.end());
            auto r = runZarnik(args, withEnv(c.env));
            EXPECT_EQ(r.status, 2) << command;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
        // A non-numeric --timeout is refused during flag parsing, before any request.
        auto r = runZarnik({command, "a", "--timeout", "x", "--url", api.url(), "--key", "k"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
        EXPECT_TRUE(api.requests().empty()) << command;
    }
}

// Single-dash flags, including the -flag=value form, are accepted before and after the slug. The
// --url is taken from VELMORA_URL, and the -key on the command line wins over VELMORA_APIKEY, as
// the X-API-Key header shows.
TEST(Publish, FlagsMayFollowTheSlugAndTheEnvironmentFillsTheEndpoint) {
    FakePlatform api;
    api.on("ZarnikPublishFlowDoc", R"({"data":{"publishFlowDoc":{"slug":"blog","published":true}}})");
    auto r = runZarnik({"publish", "-timeout=5", "blog", "-key", "vmr_a"},
                       withEnv({{"VELMORA_URL", api.url()}, {"VELMORA_APIKEY", "vmr_env"}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ flow published: blog\n");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("X-API-Key"), "vmr_a");
    expectVariables(reqs[0], R"({"slug":"blog"})");
}

}  // namespace
}  // namespace zarnik::cli::flowstest
