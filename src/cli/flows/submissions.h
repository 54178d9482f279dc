#pragma once
// The rows that public forms posted to a site flow, kept by the platform under the flow's
// slug for a limited time. Every payload is shown as a JSON object with the values of
// sensitive keys hidden unless asked for.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json_value.h"
#include "cli/command.h"

namespace zarnik::cli::flows {

// Keys whose lower-cased form begins with one of these are sensitive.
inline constexpr std::string_view kSensitiveKeyPrefixes[] = {"password", "secret", "token"};

struct SubmissionView {
    std::string id;
    std::string formName;
    std::string routePath;
    std::string createdAt;
    std::string ip;         // left out of JSON when empty
    std::string userAgent;  // left out of JSON when empty
    base::json::Value payload = base::json::Value::object();
};

bool isSensitiveKey(std::string_view key);

// Every sensitive key's whole value replaced by "[redacted]", at any depth; untouched with
// showSecrets.
base::json::Value maskPayload(const base::json::Value& v, bool showSecrets);

// The stored payload as an object: absent or null gives {}; a JSON string is decoded once
// more; a text that is not JSON gives {"_raw": text} (redacted whole, unless showSecrets,
// when it mentions a password, secret or token); another kind of value gives
// {"_raw": value}. Then masked and narrowed to `fields` (empty: all keys).
base::json::Value decodeSubmissionPayload(const base::json::Value* raw, bool showSecrets,
                                          const std::vector<std::string>& fields);

// "-" for an empty object, else key=value pairs in key order joined by two blanks, each
// value in its plain text form: a text as it is, null as "<nil>", a list as "[a b]", an
// object as "map[k:v]" with its keys in order, a number as formatDouble prints a double.
std::string formatPayload(const base::json::Value& payload);

extern const Command kSubmissionsCommand;


}  // namespace zarnik::cli::flows
