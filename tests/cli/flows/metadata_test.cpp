/*
 * Tests the flow building blocks directly: applyHandleMetadataVars, which adds handle metadata to
 * a create's variables, and saveFlowDoc, publishFlow and unpublishFlow called on one shared
 * PlatformClient. A last test checks that the publish command accepts any --timeout value.
 * Variable objects are compared with sorted keys, so key order never matters.
 */
#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "cli/bundle.h"
#include "cli/flows/flow_docs.h"
#include "cli/platform.h"
#include "cli/flows/flows_support.h"
#include "support/json_text.h"

namespace zarnik::cli::flowstest {
namespace {

namespace json = base::json;
using flows::applyHandleMetadataVars;
using flows::publishFlow;
using flows::saveFlowDoc;
using flows::unpublishFlow;

// What a handle create carries beyond slug and name.
TEST(ApplyHandleMetadataVars, AddsOnlyWhatIsGivenAndFileModeAlways) {
    // name is set yet appears in no expected output, which shows the name is never added by this
    // call.
    VelflowHandle bare;
    bare.slug = "s";
    bare.name = "never added here";

    // Every optional member is set to false or empty, to show that given values are sent even when
    // false or empty. An empty fileMode is sent as "" in place of auto.
    VelflowHandle full = bare;
    full.enabledCors = false;
    full.allowedOrigins = std::vector<std::string>{"https://a", ""};
    full.acceptFiles = false;
    full.fileMode = "";
    full.onGetMode = "";
    full.onGetParams = std::vector<std::string>{};

    VelflowHandle modeOnly = bare;
    modeOnly.onGetMode = "redirect";

    struct Case {
        std::string name;
        std::optional<VelflowHandle> handle;
        std::string want;
    };
    // file_mode auto is added whenever a handle exists without a fileMode. Without a handle
    // nothing is added beyond the slug already present.
    const Case cases[] = {
        {"no handle object: nothing", std::nullopt, R"({"slug":"s"})"},
        {"a handle without metadata: file_mode auto", bare, R"({"slug":"s","file_mode":"auto"})"},
        {"given members, false and empty values included", full,
         R"({"slug":"s","enabled_cors":false,"allowed_origins":["https://a",""],"accept_files":false,)"
         R"("file_mode":"","on_get_mode":"","on_get_params":[]})"},
        {"on a create the GET mode travels alone", modeOnly,
         R"({"slug":"s","on_get_mode":"redirect","file_mode":"auto"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // vars starts with only the slug, so anything else in the expected object was added by the
        // call.
        json::Value vars = json::Value::object();
        vars["slug"] = "s";
        applyHandleMetadataVars(vars, c.handle);
        EXPECT_EQ(json::sortKeys(vars), json::sortKeys(*json::parse(c.want))) << vars.dump();
    }
}

// The building blocks that later commands call, used directly on one client.
TEST(FlowClient, OneClientServesEveryRequestOfARun) {
    // saveFlowDoc alone issues the first four operations: it looks up the doc, reads the handle
    // metadata, updates the handle and saves. The update uses id 7 from the metadata reply and
    // keeps its on_get_mode of render, alongside the file's on_get_params. The save then sends the
    // slug and the flow text exactly as given.
    FakePlatform api;
    api.on("ZarnikFlowDoc", handleFound("blog"));
    api.on("ZarnikHandleMeta", R"({"data":{"flows":[{"id":"7","slug":"blog","on_get_mode":"render"}]}})");
    api.on("ZarnikUpdateHandle", kPatched);
    api.on("ZarnikSaveFlowDoc", kSaved);
    api.on("ZarnikPublishFlowDoc", R"({"data":{"publishFlowDoc":{"slug":"blog","published":true}}})");
    api.on("ZarnikUnpublishFlowDoc", R"({"data":{"unpublishFlowDoc":{"slug":"blog","unpublished":true}}})");

    zarnik::testing::TestContext t;
    PlatformClient c(t.ctx(), Endpoint{api.url(), "vmr_k"}, 30);
    VelflowFile file;
    file.flow = "{\"nodes\": []}";
    file.handle = VelflowHandle{};
    file.handle->onGetParams = std::vector<std::string>{"to"};

    auto saved = saveFlowDoc(t.ctx(), c, file, "blog");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, "blog");
    ASSERT_TRUE(publishFlow(c, "blog"));
    auto unpublished = unpublishFlow(c, "blog");
    ASSERT_TRUE(unpublished) << unpublished.error().message;
    EXPECT_TRUE(*unpublished);
    // Of all six calls, only the handle update writes to stdout.
    EXPECT_EQ(t.out(), "✓ handle metadata updated: blog\n");
    EXPECT_EQ(t.err(), "");

    auto reqs = api.requests();
    ASSERT_EQ(operations(api), (std::vector<std::string>{"ZarnikFlowDoc", "ZarnikHandleMeta", "ZarnikUpdateHandle",
                                                         "ZarnikSaveFlowDoc", "ZarnikPublishFlowDoc",
                                                         "ZarnikUnpublishFlowDoc"}));
    expectVariables(reqs[2], R"({"id":"7","on_get_mode":"render","on_get_params":["to"]})");
    expectVariables(reqs[3], R"({"slug":"blog","flow":"{\"nodes\": []}"})");
}

TEST(FlowClient, AnyTimeoutIsAccepted) {
    // Zero and negative mean no bound; the largest value must not overflow the deadline.
    for (const std::string t : {"0", "-5", "9223372036854775807"}) {
        FakePlatform api;
        api.on("ZarnikPublishFlowDoc", R"({"data":{"publishFlowDoc":{"slug":"x","published":true}}})");
        // The key is given as plain k; these cases pass it without the vmr_ prefix.
        auto r = runZarnik({"publish", "x", "--timeout", t, "--url", api.url(), "--key", "k"});
        EXPECT_EQ(r.status, 0) << t << ": " << r.err;
        EXPECT_EQ(r.out, "✓ flow published: x\n");
    }
}

}  // namespace
}  // namespace zarnik::cli::flowstest
