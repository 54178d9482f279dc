#pragma once
// What the tests of the flow operations share: running a command against the fake
// platform and checking the variables it sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::flowops {

using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::RunResult;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;

inline std::vector<std::string> withEndpoint(const FakePlatform& api, std::vector<std::string> args) {
    args.insert(args.end(), {"--url", api.url(), "--key", "vmr_k"});
    return args;
}

// The request's whole variables object against the expected JSON text (key order aside),
// so that a key that must be absent fails the check when it is sent.
inline void expectVariables(const RecordedRequest& r, const std::string& expected) {
    auto want = base::json::parse(expected);
    ASSERT_TRUE(want) << expected;
    EXPECT_EQ(base::json::sortKeys(r.variables), base::json::sortKeys(*want))
        << r.operationName << " sent " << r.variables.dump();
}

inline std::string documentOf(const RecordedRequest& r) {
    return r.json.is_object() && r.json.contains("query") && r.json["query"].is_string()
               ? r.json["query"].get<std::string>()
               : std::string();
}

inline std::vector<std::string> operations(const FakePlatform& api) {
    std::vector<std::string> names;
    for (const auto& r : api.requests()) names.push_back(r.operationName);
    return names;
}

inline const std::string kBoom = R"({"errors":[{"message":"boom"}]})";

}  // namespace zarnik::cli::flowops
