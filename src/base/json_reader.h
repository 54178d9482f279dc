#pragma once
// The reader of base/json: JSON text to a value, with the platform's rules for numbers
// and repeated member names, and nesting checked on a stack of its own so that hostile
// input fails cleanly instead of overflowing the native one.
#include <string_view>

#include "base/errors.h"
#include "base/json_value.h"

namespace zarnik::base::json {

// Strict JSON: one value with only white space around it. No number loses a digit and none
// is refused: integers that fit int64 (or, when positive, uint64) stay integers; a number a
// double holds as written is that double (its shortest form may drop zeros: 0.10, 2.5e3);
// every other one (an integer beyond 64 bits, a decimal with more digits than a double
// keeps, one beyond a double's range such as 1e400 or 1e-400) is held as its written text
// (see "numbers kept as written" in json_value.h). The literal -0 reads as negative zero. Invalid
// UTF-8 in strings and lone \u surrogates read as U+FFFD. Of a repeated member name only the
// last member is kept, in its place. Errors name the byte offset ("syntax error at offset
// 7: ...").
Result<Value> parse(std::string_view text);

}  // namespace zarnik::base::json
