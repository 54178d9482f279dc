#pragma once
// The writers of base/json: a value to JSON text with the platform's escaping and number
// forms, and the copy with every object's keys in byte order.
#include <cstddef>
#include <string>

#include "base/errors.h"
#include "base/json_value.h"

namespace zarnik::base::json {

// Compact with indent < 0, else `indent` blanks per level, no prefix, no trailing line feed;
// empty arrays and objects stay [] and {}. Object members in the order the value holds them.
// Strings escape " \ and the C0 controls (\n \r \t \b \f, others \u00XX), DEL and the C1
// controls U+0080..U+009F as \u00XX, also < > &, U+2028 U+2029 and the other marks that
// reorder a line on a terminal (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069);
// invalid UTF-8 is written as \ufffd. Integers as their digits; doubles
// in their shortest form, without a fraction when integral and in exponent form below 1e-6
// and from 1e21 (1e-7, 1e+21); a number held as its written text as that text. A double
// that JSON cannot hold (NaN, an infinity) is written as null: use encodeChecked where such
// a value can reach the writer.
std::string encode(const Value& v, int indent = -1);

// encode, refusing NaN and the infinities ("unsupported value: NaN").
Result<std::string> encodeChecked(const Value& v, int indent = -1);

// encodeChecked that also refuses a string (an object key included) that is not valid
// UTF-8 instead of writing \ufffd for its bad bytes: "string is not valid UTF-8 (byte
// offset 2)", the offset into that string. For a text sent to another program, where a
// replaced byte would go unnoticed; display keeps encode's replacement.
Result<std::string> encodeStrict(const Value& v, int indent = -1);

// A copy in which every object, at every depth, has its members in byte order of the keys:
// the order in which the platform's writer puts the keys of a map.
Value sortKeys(const Value& v);

// Appends what encodeChecked(sortKeys(v), indent) writes, without making the copy, as the
// value reads where it stands `depth` levels deep in an indented document: each line after
// the first begins with indent * (depth + its own level) blanks. A refused value appends
// nothing.
Status appendSorted(std::string& out, const Value& v, int indent, std::size_t depth = 0);

}  // namespace zarnik::base::json
