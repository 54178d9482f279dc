/*
 * Forwards a site command's write to the platform client, passing a not-done message built by
 * notDoneText from subject and verb.
 */
#include "cli/site/site_write.h"

#include "base/json_value.h"

namespace zarnik::cli::site {

Status siteWrite(PlatformClient& client, std::string_view document, const std::optional<base::json::Value>& variables,
                 std::string_view result, std::string_view subject, std::string_view verbed,
                 std::span<const RawVariable> rawVariables, std::size_t items) {
    return client.write(document, variables, result, notDoneText(subject, verbed), rawVariables, items);
}

}  // namespace zarnik::cli::site
