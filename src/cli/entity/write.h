#pragma once
// The payload readers and reply reading of the row writes, apart from their runners.
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/json_value.h"
#include "cli/gql.h"

namespace zarnik::cli::entity {

// The id in a mutation's reply data: the first member object whose "id" is present and not
// null, rendered as text (an integral number as its digits); "" when there is none.
std::string extractMutationID(std::string_view data);
std::string mutationID(const base::json::Value& data);

// A batch payload's items as raw JSON: NDJSON lines, an array's elements, or one value. Each
// item is an object or null.
Result<std::vector<std::string>> parseBatchItems(std::string_view payload, bool ndjson);

// The variables of one item: create {"input": item}; update {"id", "input"} from the item's
// "id" and its "data" member or, without one, its other members in key order. The input is
// raw JSON, each value as the item wrote it.
struct BatchVariables {
    base::json::Value variables;
    std::vector<RawVariable> raw;
};
Result<BatchVariables> batchItemVariables(std::string_view kind, std::string_view item);

}  // namespace zarnik::cli::entity
