#include "cli/entity/schema_change.h"

#include <string>

#include "base/json_value.h"

namespace zarnik::cli::entity {

namespace json = base::json;

namespace {
// The label the call puts before every reply it could not read; no failure of the request
// itself (encoding, transport, HTTP, "decode response", GraphQL errors) begins with it.
constexpr std::string_view kReplyLabel = "decode";
}  // namespace

Result<json::Value> confirmedWrite(PlatformClient& client, std::string_view document, const json::Value& variables,
                                   std::string_view result, std::string_view want, std::string_view unconfirmed) {
    auto written = client.mutation(document, variables, result, want, kReplyLabel);
    if (!written) {
        const std::string& message = written.error().message;
        if (message.starts_with(kReplyLabel) && message.substr(kReplyLabel.size()).starts_with(": "))
            return zarnik::failure(std::string(unconfirmed));
        return written;
    }
    if (writeRefused(*written)) return zarnik::failure(std::string(unconfirmed));
    return written;
}

}  // namespace zarnik::cli::entity
