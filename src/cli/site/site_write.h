#pragma once
// The writes of the site commands (drafts, publishes, deletions, claims): a mutation whose
// result says the write happened, or a failure that says why not.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "base/errors.h"
#include "base/json_value.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

// client.write of `document`, which sends `items` items, with the site commands' wording of a
// write that did not happen: notDoneText(subject, verbed).
Status siteWrite(PlatformClient& client, std::string_view document, const std::optional<base::json::Value>& variables,
                 std::string_view result, std::string_view subject, std::string_view verbed,
                 std::span<const RawVariable> rawVariables = {}, std::size_t items = 1);

}  // namespace zarnik::cli::site
