#pragma once
// JSON output of the list and detail commands: one indented document and a line feed on
// stdout, and nothing else.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/flags.h"
#include "base/json_value.h"

namespace zarnik::cli {

// Writes v indented by two blanks and a line feed to stdout and returns 0; on an encoding
// failure prints "✗ encode json: <cause>" on stderr and returns 1.
int printJSON(Context& ctx, const base::json::Value& v);
// The same document on `to` (standard error, where a file written on request took standard
// output).
int printJSON(Context& ctx, const base::json::Value& v, std::ostream& to);

// Defines --json on the set.
bool& jsonFlag(base::FlagSet& flags);

// The list, or an empty one when absent: a top-level list of a document is written as []
// when absent, never as null.
template <class T>
std::vector<T> emptyIfAbsent(const std::optional<std::vector<T>>& list) {
    return list ? *list : std::vector<T>{};
}
template <class T>
const std::vector<T>& emptyIfAbsent(const std::vector<T>& list) {
    return list;
}

// A JSON array of the list, [] when empty.
base::json::Value jsonArray(const std::vector<base::json::Value>& items);

// The texts as a JSON array of strings.
base::json::Value textList(const std::vector<std::string>& items);

}  // namespace zarnik::cli
