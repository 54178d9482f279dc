#pragma once
// Shared by the tenant command tests: running a command against the fake platform and
// reading back what it was sent.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::tenant {

inline std::vector<std::string> withEndpoint(const zarnik::testing::FakePlatform& api, std::vector<std::string> args) {
    args.insert(args.end(), {"--url", api.url(), "--key", "vmr_k"});
    return args;
}

// The value as the wire carries it: object keys in byte order.
inline base::json::Value parsed(std::string_view text) {
    auto v = base::json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? base::json::sortKeys(*v) : base::json::Value();
}

inline zarnik::testing::RunOptions withStdin(std::string text, bool terminal = false) {
    zarnik::testing::RunOptions o;
    o.stdinText = std::move(text);
    o.stdinIsTerminal = terminal;
    return o;
}

inline std::vector<std::string> operations(const zarnik::testing::FakePlatform& api) {
    std::vector<std::string> ops;
    for (const auto& r : api.requests()) ops.push_back(r.operationName);
    return ops;
}

}  // namespace zarnik::cli::tenant
