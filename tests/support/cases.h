#pragma once
// What every command test shares: the endpoint arguments, reading back what the fake was
// sent, and one runner for a table of command cases (reply -> status, out, err, variables).
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_value.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"
#include "support/json_text.h"

namespace zarnik::testing {

using Json = base::json::Value;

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
// The value with object keys in byte order at every depth: two values compare equal
// regardless of key order, and a recorded body (the client writes keys sorted) compares as sent.
Json sorted(const Json& v);

// The request's whole variables object against the expected JSON text (key order aside), so
// that a key that must be absent fails the check when it is sent.
void expectVariables(const RecordedRequest& r, std::string_view expected);

RunOptions withStdin(std::string text, bool terminal = false);
RunOptions withEnv(std::map<std::string, std::string> env);

std::string dataReply(const Json& data);
std::string errorReply(std::string_view message);
// A reply whose body is an event stream of JSON lines (Content-Type application/x-ndjson).
Reply ndjsonReply(std::string body);

// What a case's command line is given after its args.
enum class Appended {
    UrlAndKey,  // --url <the fake's endpoint> --key vmr_k
    Url,        // --url alone: a run without a key
    Nothing,    // a group word alone, with no flag after it
};

// One run of a command against a fresh fake platform.
struct CommandCase {
    std::string label;              // traced on failure; the command line when empty
    std::vector<std::string> args;  // the command line; `appended` says what follows it
    std::string operation = {};     // the operation the reply answers; "" for none
    std::string reply = {};
    int status = 0;
    std::string out = {};
    std::string err = {};
    // JSON of the first request's variables (compared whole); "" when no request may be sent
    // (unless `sent` lists the requests).
    std::string variables = {};
    RunOptions options = {};
    // How many requests the run must send in all; unchecked when not set.
    std::optional<std::size_t> requests = {};
    // Further replies (operation, body), queued in order after `operation`/`reply`.
    std::vector<std::pair<std::string, std::string>> replies = {};
    // The operation names of every request sent, in order; unchecked when empty.
    std::vector<std::string> operations = {};
    // JSON of the variables of every request, in order (each compared whole, key order
    // aside); when not empty it replaces `variables`.
    std::vector<std::string> sent = {};
    Appended appended = Appended::UrlAndKey;
    // When not empty, standard error must start with it (the flag parser's own listing follows)
    // and `err` is not compared.
    std::string errStart = {};
};

// Runs each case and checks its status, both streams, what was sent (the first request or
// every one) and, where the case says, the operations in order and how many requests were sent.
void runCommandCases(std::span<const CommandCase> cases);

}  // namespace zarnik::testing
