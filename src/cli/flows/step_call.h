#pragma once
// The typed call of a step whose failures are worded apart: a request that fails carries
// the step's words ("look up handle blog: HTTP 503: down"), while a reply that does not
// decode keeps its decode label alone ("decode handle lookup: ...").
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/errors.h"
#include "base/json_value.h"
#include "cli/gql.h"
#include "cli/platform.h"

namespace zarnik::cli::flows {

// Whether a failure of client.call(..., decodeLabel) is the reply's decoding: only those
// begin with the label, a request's failure begins with its transport's own words.
inline bool isDecodeFailure(const Error& e, std::string_view decodeLabel) {
    return e.message.starts_with(decodeLabel) && e.message.substr(decodeLabel.size()).starts_with(": ");
}

// client.call with a request failure wrapped as "<step>: <cause>"; an empty step leaves it
// as the request gave it.
template <class Parse>
auto callStep(PlatformClient& client, std::string_view step, std::string_view query,
              const std::optional<base::json::Value>& variables, Parse&& parse, std::string_view decodeLabel,
              std::span<const RawVariable> rawVariables = {}) {
    auto r = client.call(query, variables, std::forward<Parse>(parse), decodeLabel, rawVariables);
    if (!r && !step.empty() && !isDecodeFailure(r.error(), decodeLabel))
        return decltype(r)(std::unexpected(wrap(step, r.error())));
    return r;
}

}  // namespace zarnik::cli::flows
