// libcurl is loaded at the first request. When it cannot be loaded the request fails with
// the loader's reason and the run ends as any failed request does; a run that sends nothing
// never notices. The program runs as a child process whose loader finds, first on its
// path, a file named libcurl.so.4 that is no library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::runBinary;
using zarnik::testing::TempDir;

// runBinary with LD_LIBRARY_PATH set to dir for the child (the variable is inherited).
zarnik::testing::RunResult runWithLibraryPath(const std::string& dir, const std::vector<std::string>& args) {
    const char* was = std::getenv("LD_LIBRARY_PATH");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
    auto r = runBinary(args);
    if (saved)
        ::setenv("LD_LIBRARY_PATH", saved->c_str(), 1);
    else
        ::unsetenv("LD_LIBRARY_PATH");
    return r;
}

TEST(CurlLoad, ALibcurlThatCannotBeLoadedFailsTheRequestWithTheReason) {
    TempDir dir;
    dir.write("libcurl.so.4", "not a library");
    FakePlatform api;
    auto r = runWithLibraryPath(dir.path(), {"flow", "list", "--url", api.url(), "--key", "vmr_k"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string head = "✗ build request: parse \"" + api.url() + "\": cannot load libcurl.so.4: " + dir.path() +
                             "/libcurl.so.4: ";
    EXPECT_TRUE(r.err.starts_with(head)) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(api.requests().size(), 0u);

    // validate sends nothing and never loads it.
    const std::string flow = dir.write("flow.json", R"({"version":2,"nodes":[],"edges":[]})");
    auto offline = runWithLibraryPath(dir.path(), {"validate", flow});
    auto expected = runBinary({"validate", flow});
    EXPECT_EQ(offline.status, expected.status);
    EXPECT_EQ(offline.out, expected.out);
    EXPECT_EQ(offline.err, expected.err);
    EXPECT_EQ(offline.err.find("libcurl"), std::string::npos);
}

}  // namespace
}  // namespace zarnik::cli
