#pragma once
// JSON as the platform reads and writes it. nlohmann holds the values; the reader, the
// writer and the raw-text scanner are ours, because the platform's rules differ from
// nlohmann's (escaping, number forms, case-insensitive member names) and because hostile
// nesting must fail cleanly instead of overflowing the stack of a recursive parser.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors.h"

namespace zarnik::base::json {

// Object members keep their order: records are built field by field in declaration order,
// and maps are put in key order with sortKeys before they are written.
using Value = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that the reader and the scanner accept. nlohmann's
// copy, comparison and dump recurse once per level; a sanitized debug build runs out of an
// 8 MiB stack near 4000 levels, so the limit stays well below that. Real documents nest a
// few dozen levels at most.
inline constexpr int kMaxDepth = 1000;

// ---- reading ----

// Strict JSON: one value with only white space around it. No number loses a digit and none
// is refused: integers that fit int64 (or, when positive, uint64) stay integers; a number a
// double holds as written is that double (its shortest form may drop zeros: 0.10, 2.5e3);
// every other one (an integer beyond 64 bits, a decimal with more digits than a double
// keeps, one beyond a double's range such as 1e400 or 1e-400) is held as its written text
// (see "numbers kept as written" below). The literal -0 reads as negative zero. Invalid
// UTF-8 in strings and lone \u surrogates read as U+FFFD. Of a repeated member name only the
// last member is kept, in its place. Errors name the byte offset ("syntax error at offset
// 7: ...").
Result<Value> parse(std::string_view text);

// Frees a value's contents (leaving it empty) without asking for memory: the value's own
// destructor first gathers a container's elements into a new list, which cannot be had
// when memory has run out, the moment a half-built or large value is dropped.
void release(Value& v) noexcept;

// ---- writing ----

// Compact with indent < 0, else `indent` blanks per level, no prefix, no trailing line feed;
// empty arrays and objects stay [] and {}. Object members in the order the value holds them.
// Strings escape " \ and the C0 controls (\n \r \t \b \f, others \u00XX), DEL and the C1
// controls U+0080..U+009F as \u00XX, also < > & and U+2028 U+2029; invalid UTF-8 is written
// as \ufffd. Integers as their digits; doubles
// in their shortest form, without a fraction when integral and in exponent form below 1e-6
// and from 1e21 (1e-7, 1e+21); a number held as its written text as that text. A value that
// JSON cannot hold (NaN, an infinity, other binary) is written as null: use encodeChecked
// where such a value can reach the writer. nlohmann's own dump() knows nothing of numbers
// held as text (it writes them as byte lists): never use it on a value that was read.
std::string encode(const Value& v, int indent = -1);

// encode, refusing NaN, the infinities and binary values ("unsupported value: NaN").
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

// ---- raw text ----
// These work on the bytes without building values; strings and numbers come out byte for
// byte as they went in.

bool valid(std::string_view text);
// The reason `text` is not one JSON value, with the same messages as parse.
Status check(std::string_view text);

// Insignificant white space removed.
Result<std::string> compact(std::string_view text);

// Re-indented: each member and element on its own line, which begins with `prefix` and then
// `indent` once per level; the first line has no prefix; empty objects and arrays stay {}
// and []; white space around the value is dropped.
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

// ---- numbers kept as written ----
// The reader keeps a number that neither a 64-bit integer nor a double holds as written (an
// integer beyond 64 bits, a decimal with more digits than a double keeps, one beyond a
// double's range: 1e400, 1e-400) as its written text, in a binary value of the subtype
// kNumberTextSubtype. Every writer puts it back as those digits; kindName calls it a number,
// and the record readers refuse it where they want one of a kind it does not fit, naming it
// as written ("n: cannot decode number 1e400 as integer"). Code that looks at a value's
// kind asks isNumber, not nlohmann's is_number, so that such a number is never taken for
// something else.
inline constexpr std::uint64_t kNumberTextSubtype = 0x4e54;

// The value holding a number's written text (as the reader makes it).
Value numberText(std::string_view written);
// Whether v is such a value, and its text ("" when it is not one).
bool isNumberText(const Value& v);
std::string numberTextOf(const Value& v);
// Whether v is a number of any form: an integer, a double or a number held as written.
bool isNumber(const Value& v);
// A number as the nearest double, as a reader that takes every number through a double
// sees it (one below the smallest double is zero); nothing for another kind and for a
// number beyond a double's range.
std::optional<double> asDouble(const Value& v);
// For a checker that must refuse what such a reader refuses: the first number of the
// well-formed value `text` beyond a double's range, as "syntax error at offset N: number
// 1e400 is out of range", N counted from `offset` (where the text stands in a document).
Status checkDoubleRange(std::string_view text, std::size_t offset = 0);
// ---- end of numbers kept as written ----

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

// ---- members and record decoding ----

// Whether a member key names `name` under the platform's decoding rule: exactly, or
// without regard to case (simple case folding).
bool keyMatches(std::string_view key, std::string_view name);

// The member `name` of an object (see keyMatches); when several keys match, the last one,
// as the platform's decoder lets a later member overwrite an earlier one. nullptr when
// absent or when obj is not an object.
const Value* member(const Value& obj, std::string_view name);

// For decoders that walk an object's members once: the index in `fields` of the field that
// `key` fills (an exact name first, else the first that matches without regard to case).
std::optional<std::size_t> matchField(std::string_view key, std::span<const std::string_view> fields);

// "null", "boolean", "number", "string", "array" or "object".
std::string_view kindName(const Value& v);

// The decoding failure of a value of the wrong kind: "<path>: cannot decode number 2.5 as
// integer"; with an empty path "cannot decode array as <want>".
Error typeError(std::string_view path, const Value& got, std::string_view want);

// ---- record fields ----
// Read the member `name` of obj into a field of a decoded record: an absent or null member
// leaves the field as it is, a value of another kind fails with typeError naming the
// member's path (`parent`.`name`, or `name` alone). Text lists are appended to, and a null
// element reads as "".
Status readText(const Value& obj, std::string_view name, std::string_view parent, std::string& out);
Status readText(const Value& obj, std::string_view name, std::string_view parent, std::optional<std::string>& out);
Status readBool(const Value& obj, std::string_view name, std::string_view parent, bool& out);
Status readInt(const Value& obj, std::string_view name, std::string_view parent, std::int64_t& out);
Status readTextList(const Value& obj, std::string_view name, std::string_view parent, std::vector<std::string>& out);
Status readTextList(const Value& obj, std::string_view name, std::string_view parent,
                    std::optional<std::vector<std::string>>& out);

// ---- reply decoding helpers ----
// Every reply decoder is built from these, so that paths and refusals read alike.

// The member `name` (see member), or nullptr when it is absent or null.
const Value* given(const Value& obj, std::string_view name);

// "parent.name", or "name" alone when parent is empty.
std::string memberPath(std::string_view parent, std::string_view name);
// "parent[i]".
std::string elementPath(std::string_view parent, std::size_t i);

// typeError as the failure of a Result.
std::unexpected<Error> refuse(std::string_view path, const Value& got, std::string_view want);

// The raw "data" text of a reply as an object. A reply without data ("") fails with "the
// reply carried no data"; another kind than an object is refused.
Result<Value> parseData(std::string_view data);

// The member `name` of obj when it is an object (or array): nullptr when absent or null, a
// refusal naming memberPath(parent, name) when it is of another kind.
Result<const Value*> readObject(const Value& obj, std::string_view name, std::string_view parent);
Result<const Value*> readArray(const Value& obj, std::string_view name, std::string_view parent);

// The result member `name` of a reply's data, which a command prints or uses: absent or
// null fails with "<name>: the reply carried no result" (the write or read was not
// reported, so nothing may be printed from zero values); an object when `want` is
// "object", else any kind.
Result<const Value*> readResult(const Value& data, std::string_view name, std::string_view want = "object");

// Each element of the list member `name` of obj decoded by parse(element, path, item) into
// a new item appended to out: an absent or null list adds nothing, a null element adds a
// zero item, an element that is not an object is refused with its path ("name[2]").
template <class T, class Parse>
Status readObjectList(const Value& obj, std::string_view name, std::string_view parent, std::vector<T>& out,
                      Parse parse) {
    auto list = readArray(obj, name, parent);
    if (!list) return std::unexpected(list.error());
    if (!*list) return {};
    const std::string at = memberPath(parent, name);
    out.reserve(out.size() + (*list)->size());
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        const Value& e = (**list)[i];
        const std::string path = elementPath(at, i);
        T item;
        if (!e.is_null()) {
            if (!e.is_object()) return refuse(path, e, "object");
            if (auto st = parse(e, path, item); !st) return st;
        }
        out.push_back(std::move(item));
    }
    return {};
}

// A number member as a double (integers included, a number held as written as its nearest
// double, zero below the smallest one); one above the largest double is refused as written
// ("n: cannot decode number 1e400 as number").
Status readDouble(const Value& obj, std::string_view name, std::string_view parent, double& out);

// A JSON integer that fits int64; a fraction, an exponent form or an out-of-range value
// (held as written or not) gives nothing (the range is checked before any conversion).
std::optional<std::int64_t> asInt64(const Value& v);

}  // namespace zarnik::base::json
