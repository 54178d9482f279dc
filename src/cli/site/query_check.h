#pragma once
// `query check`: runs one document of the query library, or of a query file, against the
// endpoint and reports its GraphQL errors, without saving anything.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/gql.h"
#include "cli/leaf.h"
#include "cli/platform.h"
#include "lang/graphql/graphql.h"

namespace zarnik::cli::site {

// Replies are read up to this size; the rest is cut off.
inline constexpr std::size_t kQueryCheckReplyCap = 16 * 1024 * 1024;

// One executed reply: the data member's raw JSON text ("" when absent or null) and the
// GraphQL errors as received.
struct GqlExecution {
    std::string data;
    std::vector<GqlErrorItem> errors;
    int status = 200;  // the HTTP status of a reply that carried its errors with another
};

// Sends the document with the variables once and keeps the GraphQL errors as data, those of
// a reply with an error status too. Fails on transport errors, "read response: ", "HTTP <status>:
// <body text>" (a reply that is not success and carries no GraphQL error) and "decode
// response: ".
Result<GqlExecution> gqlExecute(PlatformClient& client, std::string_view query,
                                const std::optional<base::json::Value>& variables,
                                std::span<const RawVariable> rawVariables = {});

// The value that stands in for an unknown variable of the type: "" for ID and String, 0 for
// Int and Float, false for Boolean, [] for a list, {} for any other named type; a non-null
// type takes its inner type's value.
base::json::Value zeroGraphQLValue(const lang::graphql::TypeRef& type);

// A zero value for every variable declared without a default by the document's operations;
// a later operation's declaration replaces an earlier one.
Result<base::json::Value> emptyVariablesFor(std::string_view query);

struct QueryForCheck {
    std::string name;
    std::string query;
};

// The argument as an entry file (its first entry), or as a library name (the draft entry
// with `draft`, else the live one).
Result<QueryForCheck> loadQueryForCheck(PlatformClient& client, const std::string& argument, bool draft);

// The `query check` leaf.
struct QueryCheckOptions {
    std::string vars;
    bool emptyVars = false;
    bool draft = false;
    bool json = false;
};
extern const LeafSpec<QueryCheckOptions> kQueryCheck;

}  // namespace zarnik::cli::site
