#pragma once
// What the commands that change a type's definition share: the confirmation they ask for and
// the reading of the mutation's reply.
#include <string_view>

#include "base/errors.h"
#include "base/json_value.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

inline constexpr std::string_view kSchemaChangePrompt = "apply this schema change? type y to confirm: ";

// A write whose reply must name what it wrote: the result member `result` there, not null,
// of the kind `want` ("object", or "" for any), and not saying that the write did not
// happen (writeRefused). A failed request fails as the call words it; a reply that does not
// confirm the write (no data, data that does not decode, a result that is null, absent,
// of another kind or refused) fails with `unconfirmed`, the command's own text.
Result<base::json::Value> confirmedWrite(PlatformClient& client, std::string_view document,
                                         const base::json::Value& variables, std::string_view result,
                                         std::string_view want, std::string_view unconfirmed);

}  // namespace zarnik::cli::entity
