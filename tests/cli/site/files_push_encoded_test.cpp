#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/site/files_push.h"
#include "safefetch/safe_fetch.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::gzipped;
using zarnik::testing::gzippedZeros;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::TestContext;

// A --from-url source that a server sends gzip-encoded although identity was asked for is
// stored as the file it is, and the 8 MiB cap counts its decoded bytes: a small encoded body
// that inflates past the cap is refused. The real download runs, its address check opened
// for the loopback fake through the check's own seam.
TEST(FilesPushFromUrl, AnEncodedReplyIsStoredDecoded) {
    const std::string script = "export const three = () => 3;\n";
    struct Case {
        std::string name;
        Reply source;
        int status;
        std::string err;
        std::string stored;  // the bytes of the upload's file part
    };
    const Case cases[] = {
        {"encoded anyway", Reply{.body = gzipped(script), .headers = {{"Content-Encoding", "gzip"}}}, 0, "", script},
        {"not encoded", Reply{.body = script}, 0, "", script},
        {"9 MiB decoded from a few KiB", Reply{.body = gzippedZeros(9 << 20), .headers = {{"Content-Encoding", "gzip"}}},
         1, "✗ (url) {cdn}/three.js: read: remote file is larger than 8 MiB (--from-url cap)\n\n1/1 file(s) failed\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api, cdn;
        for (const char* op : {"TemplateInventory", "StaticInventory"}) api.on(op, R"({"data":{"live":[],"draft":[]}})");
        api.on("UploadSiteStatic", R"({"data":{"uploadSiteStatic":{"status":"ok"}}})");
        cdn.onPath("GET", "/three.js", c.source);
        TestContext tc;
        const std::vector<std::string> args{"--from-url", cdn.base() + "/three.js", "--path", "vendor/three.js",
                                            "--url",      api.url(),                "--key",  "vmr_k"};
        auto fetch = [](std::string_view url, std::size_t limit) {
            return safefetch::downloadSiteAsset(url, limit, std::vector<std::string>{"127.0.0.1/32"});
        };
        EXPECT_EQ(runLeaf(tc.ctx(), kFilesPush, args, FilesPushOptions{.fetch = fetch}), c.status) << tc.err();
        std::string err = c.err;
        if (auto at = err.find("{cdn}"); at != std::string::npos) err.replace(at, 5, cdn.base());
        EXPECT_EQ(tc.err(), err);
        ASSERT_EQ(cdn.requests().size(), 1u);
        EXPECT_EQ(cdn.requests()[0].header("Accept-Encoding"), "identity");
        std::vector<std::string> stored;
        for (const RecordedRequest& r : api.requests())
            if (const auto* part = r.part("0")) stored.push_back(part->bytes);
        EXPECT_EQ(stored, c.stored.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.stored});
    }
}

}  // namespace
}  // namespace zarnik::cli::site
