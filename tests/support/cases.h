#pragma once
// What every command test shares: the endpoint arguments, reading back what the fake was
// sent, and one runner for a table of command cases (reply -> status, out, err, variables).
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::testing {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kTestKey = "vmr_k";

// args followed by --url <the fake's endpoint> --key vmr_k.
std::vector<std::string> withEndpoint(const FakePlatform& api, std::vector<std::string> args);
// The same with an endpoint of the test's own (a path beside the fake's, an unreachable one).
std::vector<std::string> withEndpoint(std::string_view url, std::vector<std::string> args);

// The operation names of the requests the fake received, in order.
std::vector<std::string> operations(const FakePlatform& api);

// The GraphQL document text of a request ("" when the body has none).
std::string documentOf(const RecordedRequest& r);

// JSON text as a value with object keys in byte order at every depth (as the wire has them
// once sorted); a text that does not parse fails the test.
Json parsed(std::string_view text);

// The request's whole variables object against the expected JSON text (key order aside), so
// that a key that must be absent fails the check when it is sent.
void expectVariables(const RecordedRequest& r, std::string_view expected);

RunOptions withStdin(std::string text, bool terminal = false);
RunOptions withEnv(std::map<std::string, std::string> env);

std::string dataReply(const Json& data);
std::string errorReply(std::string_view message);
// A reply whose body is an event stream of JSON lines (Content-Type application/x-ndjson).
Reply ndjsonReply(std::string body);

// One run of a command against a fresh fake platform.
struct CommandCase {
    std::string label;
    std::vector<std::string> args;  // the command line; --url and --key are appended
    std::string operation = {};     // the operation the reply answers; "" for none
    std::string reply = {};
    int status = 0;
    std::string out = {};
    std::string err = {};
    // JSON of the first request's variables (compared whole); "" when no request may be sent.
    std::string variables = {};
    RunOptions options = {};
    // How many requests the run must send in all; unchecked when not set.
    std::optional<std::size_t> requests = {};
};

// Runs each case and checks its status, both streams, what was sent first and, where the
// case says, how many requests were sent.
void runCommandCases(std::span<const CommandCase> cases);

}  // namespace zarnik::testing
