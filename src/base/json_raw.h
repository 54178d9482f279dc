#pragma once
// JSON as text: the raw-text scanner (checks, re-layouts, member spans) and the cursor that
// reads a document in place. Both work on the bytes without building a value of the whole
// text, so strings and numbers come out byte for byte as they went in (indent, which prints,
// aside: see there).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace zarnik::base::json {

class Value;

// ---- raw text ----

bool valid(std::string_view text);
// Whether `text` is one JSON value that only its nesting, deeper than kMaxDepth, keeps from
// being read: a refusal says "nested deeper than 1000 levels" for it, not "not valid JSON".
bool nestedTooDeep(std::string_view text);
// "nested deeper than 1000 levels", for the refusals of such a text.
std::string nestedTooDeepText();
// Why a text that valid() refuses is refused, in the words of a refusal that names the text
// ("<name> is <reason>"): nestedTooDeepText() when only its nesting keeps it from being
// read, else "not valid JSON".
std::string invalidReason(std::string_view text);
// The reason `text` is not one JSON value, with the same messages as parse.
Status check(std::string_view text);

// Insignificant white space removed.
Result<std::string> compact(std::string_view text);

// Re-indented, for printing: each member and element on its own line, which begins with
// `prefix` and then `indent` once per level; the first line has no prefix; empty objects and
// arrays stay {} and []; white space around the value is dropped. Strings keep their bytes
// but for the marks that reorder or break a line on a terminal (U+061C, U+200E, U+200F,
// U+2028-U+202E, U+2066-U+2069), which are written as \u escapes, as encode writes them.
Result<std::string> indent(std::string_view text, std::string_view prefix, std::string_view indent);

// The exact bytes of the value of the top-level member `name` of an object, matched as
// member() matches. Absent (or `text` is null): no span. Not an object: an error.
Result<std::optional<std::string_view>> memberSpan(std::string_view text, std::string_view name);

// The members of an object in document order: each key decoded, each value as its exact
// bytes. The text null has no members; any other kind fails ("cannot decode array as object").
struct RawMember {
    std::string key;
    std::string_view value;
};
Result<std::vector<RawMember>> objectMembers(std::string_view text);

// The elements of an array as their exact bytes; null has none, another kind fails.
Result<std::vector<std::string_view>> arrayElements(std::string_view text);

// The kind of a well-formed value from its first byte, as kindName names it; "" when the
// text holds no value.
std::string_view rawKind(std::string_view text);

// For a checker that must refuse what a reader that takes every number through a double
// refuses (see asDouble): the first number of the well-formed value `text` beyond a
// double's range, as "syntax error at offset N: number 1e400 is out of range", N counted
// from `offset` (where the text stands in a document).
Status checkDoubleRange(std::string_view text, std::size_t offset = 0);

// ---- reading in place ----
// For decoders of documents that people write. A Cursor reads each value where it stands
// in the text instead of building a value of the whole document, so a refusal names a
// value as it was written (rawTypeError: "cannot decode number 60.0 as integer"), and a
// member that the decoder does not read is only stepped over, whatever it holds. Each step
// checks the syntax of what it reads, so a decoder that reads or skips every value, and
// then asks finished(), has checked the whole text in the same pass; after the first fault
// the cursor stands at the end (peek gives '\0', skip an empty view, and every loop ends),
// and check() words the fault.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // The first byte of the value at the cursor: '{', '[', '"', 't', 'f', 'n', or '-' or a
    // digit for a number.
    char peek();
    // Steps over the value at the cursor and returns its exact text.
    std::string_view skip();
    // Decodes the string at the cursor into out (replacing it).
    void string(std::string& out);
    // Builds the value at the cursor with parse's rules; errors name offsets into the
    // whole text.
    Result<Value> value();
    // The whole text the cursor reads.
    std::string_view text() const { return text_; }

    // At '{': steps in. Then each nextMember gives the next key (the cursor then stands at
    // its value, which the caller reads or skips) until it returns false past the '}'.
    void enterObject();
    bool nextMember(std::string& key);
    // At '[': steps in. Then each nextElement stands the cursor at the next element, until
    // it returns false past the ']'.
    void enterArray();
    bool nextElement();
    // At '[': the number of its elements, without moving (for reserving room first). The
    // count reads the structure only: exact for JSON text; for other text some number no
    // larger than the text's length.
    std::size_t countElements();

    // Whether a step met text that is not JSON (or nested deeper than kMaxDepth).
    bool failed() const { return failed_; }
    // After the last value: true when no step failed and only white space follows.
    bool finished();
    // The offset of the cursor in the text: after peek, where the value at the cursor
    // begins; after a value is read or skipped, just past it.
    std::size_t offset() const { return pos_; }

private:
    bool more(char close);
    bool enter(char open);
    void fail();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<bool> first_;  // per open container: no member or element read yet
    bool failed_ = false;
};

// The decoding failure of a value given as its exact text, as typeError words it for a
// value: "<path>: cannot decode number 1.50 as integer", the number as written.
Error rawTypeError(std::string_view path, std::string_view raw, std::string_view want);

// A number literal without fraction or exponent that fits int64.
std::optional<std::int64_t> rawInt64(std::string_view raw);

}  // namespace zarnik::base::json
