#pragma once
// Replies a broken or hostile platform may send, made from what a test already has: the
// document of the request being answered, or the reply a sound platform would send.
//   resultFields   the response keys of the operation's top-level fields
//   resultsReply   {"data":{<each of them>: <one value>}}: every result null, false, ...
//   rewriteJSON    a JSON value written back with each string and each number replaced by
//                  JSON text of the caller's (raw bytes allowed: invalid UTF-8, a number no
//                  double holds), so that a reply can carry what a JSON library refuses
//   jsonStringText a string as JSON text with its bytes kept (only '"', '\\' and controls
//                  escaped), for the rewrites above
//   unescapeJSON   the bytes a JSON text's strings stand for, escapes undone in place, so
//                  that a printed document can be searched for a value it carries
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "support/json_text.h"

namespace zarnik::testing {

// The response keys (the alias where one is given) of the top-level fields of the first
// operation in a GraphQL document, in order; fragment spreads and the __typename field are
// left out.
std::vector<std::string> resultFields(std::string_view document);

// {"data":{...}} with every top-level field of the document's operation set to the JSON
// text `value` ("null", "false", "\"x\"", "1e400").
std::string resultsReply(std::string_view document, std::string_view value);

// What each scalar of a value becomes: the JSON text to write in its place.
struct JsonRewrite {
    std::function<std::string(const std::string&)> string;      // null: the string as it is
    std::function<std::string(const base::json::Value&)> number;  // null: the number as it is
};

// The value as JSON text, object keys in their order and unchanged, with every string
// value and every number written as the rewrite says.
std::string rewriteJSON(const base::json::Value& value, const JsonRewrite& rewrite);

// A JSON string literal holding exactly these bytes: '"', '\\' and bytes below 0x20 are
// escaped, every other byte (U+202E, bytes that are not UTF-8) is written as it is.
std::string jsonStringText(std::string_view bytes);

// The text with every JSON string escape (\n, \t, \", \\, \u001b, surrogate pairs, ...)
// replaced by the bytes it stands for; everything else is kept byte for byte.
std::string unescapeJSON(std::string_view text);

}  // namespace zarnik::testing
