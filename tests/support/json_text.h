#pragma once
// JSON text as the tests read it, and how GoogleTest prints a value. A test reads JSON text
// with parseJson (or parseUnorderedJson for a comparison that ignores member order), which
// reads with the program's own reader and fails loudly where the text is not JSON.
//
// Every test file that names a JSON value includes this header, directly or through
// fake_platform.h: GoogleTest then prints a value through the one PrintTo below in all of
// them alike.
#include <iosfwd>
#include <optional>
#include <string_view>

#include "base/json_value.h"

namespace zarnik::testing {

// The value of a JSON text, members in their order; a text that is not JSON (or not UTF-8)
// throws std::runtime_error with the reader's message.
base::json::Value parseJson(std::string_view text);
// The same without throwing: nothing for a text that is not JSON.
std::optional<base::json::Value> parseJsonOrNothing(std::string_view text);
// The value with the members of every object in byte order of the keys, so that two such
// values compare equal whatever the order their texts give the members in.
base::json::Value parseUnorderedJson(std::string_view text);
std::optional<base::json::Value> parseUnorderedJsonOrNothing(std::string_view text);

}  // namespace zarnik::testing

namespace zarnik::base::json {
// How GoogleTest prints a value in a failure message (found by argument-dependent lookup):
// the value's compact text.
void PrintTo(const Value& value, std::ostream* os);
}  // namespace zarnik::base::json
