#pragma once
// JSON as the platform reads and writes it: the value type, and the reader, writers and
// raw-text scanner, which are ours because the platform's rules differ from the common ones
// (escaping, number forms, case-insensitive member names) and because hostile nesting must
// fail cleanly instead of overflowing the stack of a recursive parser. The value's members
// are compiled once, in base/json; this header defines only what member access needs.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <iterator>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace zarnik::base::json {

class Value;
// An object's member: its key and its value.
using Member = std::pair<std::string, Value>;

// A JSON value: null, a boolean, a 64-bit integer (signed, or unsigned: the reader makes
// one only above the signed range), a double, a number held as its written text (see
// "numbers kept as written" below), a string, an array, or an object whose members keep
// the order they were given in (records are built field by field in declaration order;
// maps are put in key order with sortKeys before they are written). An object past a few
// dozen members keeps a hash index of its keys, so finding or adding a member costs the
// same in an object of 100,000 members as in one of ten. Destroying a value never asks for
// memory and never recurses, however deep it nests.
class Value {
public:
    enum class Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Double, NumberText, String, Array, Object };
    using Array = std::vector<Value>;
    class Object;
    template <bool Const>
    class Iterator;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    Value() noexcept : kind_(Kind::Null), u_(0) {}
    Value(std::nullptr_t) noexcept : Value() {}
    Value(bool b) noexcept : kind_(Kind::Boolean), b_(b) {}
    Value(int i) noexcept : kind_(Kind::Integer), i_(i) {}
    Value(long i) noexcept : kind_(Kind::Integer), i_(i) {}
    Value(long long i) noexcept : kind_(Kind::Integer), i_(i) {}
    Value(unsigned u) noexcept : kind_(Kind::Unsigned), u_(u) {}
    Value(unsigned long u) noexcept : kind_(Kind::Unsigned), u_(u) {}
    Value(unsigned long long u) noexcept : kind_(Kind::Unsigned), u_(u) {}
    Value(double d) noexcept : kind_(Kind::Double), d_(d) {}
    Value(const char* s);
    Value(std::string s);
    Value(std::string_view s);
    Value(Array elements);
    Value(const std::vector<std::string>& strings);
    Value(const std::vector<std::int64_t>& numbers);
    // A list of two-element lists that each begin with a string is an object of those
    // members ({{"a", 1}, {"b", 2}}); any other list is an array.
    Value(std::initializer_list<Value> list);
    Value(const Value& other);
    Value(Value&& other) noexcept : kind_(other.kind_), u_(other.u_) {
        other.kind_ = Kind::Null;
        other.u_ = 0;
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() {
        if (kind_ >= Kind::NumberText) destroy();
    }

    static Value object();
    static Value object(std::initializer_list<Value> members);
    static Value array();
    static Value array(std::initializer_list<Value> elements);

    Kind kind() const noexcept { return kind_; }
    bool is_null() const noexcept { return kind_ == Kind::Null; }
    bool is_boolean() const noexcept { return kind_ == Kind::Boolean; }
    bool is_string() const noexcept { return kind_ == Kind::String; }
    bool is_array() const noexcept { return kind_ == Kind::Array; }
    bool is_object() const noexcept { return kind_ == Kind::Object; }

    // The value as T: std::string of a string, bool of a boolean, and the arithmetic types of
    // any integer or double (converted as static_cast would); another kind throws
    // std::runtime_error.
    template <class T>
    T get() const;
    // A string's text without a copy (a string only; another kind throws).
    const std::string& str() const;
    // An array's elements and an object's members; empty for any other kind.
    const Array& elements() const noexcept;
    std::span<const Member> items() const noexcept;
    std::span<Member> items() noexcept;

    // Elements of an array, members of an object; 0 for null and 1 for another kind.
    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }

    // Member access. The const forms give a null value for an absent member or element (or
    // a value of another kind); the others make a null value an object (or an array) and
    // add the member (or the elements up to i) that is missing.
    Value& operator[](std::string_view key);
    Value& operator[](const char* key) { return (*this)[std::string_view(key)]; }
    Value& operator[](const std::string& key) { return (*this)[std::string_view(key)]; }
    const Value& operator[](std::string_view key) const;
    const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    const Value& operator[](const std::string& key) const { return (*this)[std::string_view(key)]; }
    Value& operator[](std::size_t i);
    Value& operator[](int i) { return (*this)[static_cast<std::size_t>(i)]; }
    const Value& operator[](std::size_t i) const;
    const Value& operator[](int i) const { return (*this)[static_cast<std::size_t>(i)]; }
    // The same, throwing std::out_of_range for an absent member or element.
    Value& at(std::string_view key);
    const Value& at(std::string_view key) const;
    Value& at(std::size_t i);
    const Value& at(std::size_t i) const;
    // The member (exactly `key`), or nullptr.
    const Value* find_ptr(std::string_view key) const;
    Value* find_ptr(std::string_view key);
    bool contains(std::string_view key) const { return find_ptr(key) != nullptr; }
    std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    // The member's value, or `fallback` when it is absent or null.
    std::string value(std::string_view key, const char* fallback) const;
    std::string value(std::string_view key, const std::string& fallback) const;
    bool value(std::string_view key, bool fallback) const;
    long long value(std::string_view key, long long fallback) const;
    double value(std::string_view key, double fallback) const;

    // Adding to an array (a null value becomes one).
    void push_back(Value v);
    Value& emplace_back(Value v = Value());
    void reserve(std::size_t n);
    Value& front();
    const Value& front() const;
    Value& back();
    const Value& back() const;
    // Adding a member to an object (a null value becomes one); an existing member keeps its
    // place and takes the new value.
    Value& set(std::string_view key, Value v);
    // Removes the member `key`; the number removed.
    std::size_t erase(std::string_view key);
    // Removes the element i of an array.
    void erase(std::size_t i);
    void clear() noexcept;

    // The elements of an array or the values of an object (with key() and value() on the
    // iterator); an empty range for any other kind.
    iterator begin() noexcept;
    iterator end() noexcept;
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;
    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;

    // encode(*this, indent): the platform's writing (see encode).
    std::string dump(int indent = -1) const;

    // Equal kinds and contents, members in the same order; numbers by value across the
    // integer and double kinds, a number held as written by its text.
    friend bool operator==(const Value& a, const Value& b);

private:
    friend class Object;
    friend struct Access;
    void destroy() noexcept;
    Array& arrayRef();
    Object& objectRef();

    Kind kind_;
    union {
        bool b_;
        std::int64_t i_;
        std::uint64_t u_;
        double d_;
        std::string* s_;
        Array* a_;
        Object* o_;
    };
};

// The members of an object, in order, with the index of their keys once there are more
// than a few dozen.
class Value::Object {
public:
    Object() = default;
    Object(const Object& other);
    Object& operator=(const Object&) = delete;
    ~Object();

    std::span<const Member> members() const noexcept { return members_; }
    std::span<Member> members() noexcept { return members_; }
    std::size_t size() const noexcept { return members_.size(); }
    // The position of the member `key`, or size().
    std::size_t find(std::string_view key) const;
    // Appends a member (the caller knows the key is new).
    void append(std::string key, Value v);
    // Adds the member, or gives the existing one the value.
    Value& set(std::string_view key, Value v);
    bool erase(std::string_view key);
    void reserve(std::size_t n) { members_.reserve(n); }
    // Takes the members of a list whose keys are all different, in their order.
    void assign(std::vector<Member>&& members);
    // For the destruction of a value: the last member, and its removal.
    Member* last() noexcept { return members_.empty() ? nullptr : &members_.back(); }
    void popLast() noexcept { members_.pop_back(); }

private:
    void reindex();
    void indexAdd(std::size_t i);

    std::vector<Member> members_;
    std::vector<std::uint32_t> index_;  // open addressing: a member's position + 1, 0 free
};

template <bool Const>
class Value::Iterator {
public:
    using V = std::conditional_t<Const, const Value, Value>;
    using M = std::conditional_t<Const, const Member, Member>;
    using value_type = Value;
    using reference = V&;
    using pointer = V*;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    Iterator() = default;
    Iterator(V* element, M* member) : element_(element), member_(member) {}
    operator Iterator<true>() const
        requires(!Const)
    {
        return {element_, member_};
    }

    V& operator*() const { return element_ ? *element_ : member_->second; }
    V* operator->() const { return &**this; }
    V& value() const { return **this; }
    // The member's key; an array's element has none (empty).
    const std::string& key() const {
        static const std::string none;
        return member_ ? member_->first : none;
    }
    Iterator& operator++() {
        if (element_) ++element_;
        else ++member_;
        return *this;
    }
    Iterator operator++(int) {
        Iterator was = *this;
        ++*this;
        return was;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
        return a.element_ == b.element_ && a.member_ == b.member_;
    }

private:
    V* element_ = nullptr;
    M* member_ = nullptr;
};

template <> std::string Value::get<std::string>() const;
template <> bool Value::get<bool>() const;
template <> int Value::get<int>() const;
template <> long Value::get<long>() const;
template <> long long Value::get<long long>() const;
template <> unsigned Value::get<unsigned>() const;
template <> unsigned long Value::get<unsigned long>() const;
template <> unsigned long long Value::get<unsigned long long>() const;
template <> double Value::get<double>() const;

// Deepest nesting of arrays and objects that the reader and the scanner accept. Copy and
// comparison of a value recurse once per level; a sanitized debug build runs out of an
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

// ---- writing ----

// Compact with indent < 0, else `indent` blanks per level, no prefix, no trailing line feed;
// empty arrays and objects stay [] and {}. Object members in the order the value holds them.
// Strings escape " \ and the C0 controls (\n \r \t \b \f, others \u00XX), DEL and the C1
// controls U+0080..U+009F as \u00XX, also < > & and U+2028 U+2029; invalid UTF-8 is written
// as \ufffd. Integers as their digits; doubles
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
// double's range: 1e400, 1e-400) as its written text, a value of the kind NumberText. Every
// writer puts it back as those digits; kindName calls it a number, and the record readers
// refuse it where they want one of a kind it does not fit, naming it as written ("n: cannot
// decode number 1e400 as integer"). Code that looks at a value's kind asks isNumber (or
// isInteger, isDouble), so that such a number is never taken for something else.

// The value holding a number's written text (as the reader makes it).
Value numberText(std::string_view written);
// Whether v is such a value, and its text ("" when it is not one).
bool isNumberText(const Value& v);
std::string numberTextOf(const Value& v);
// Whether v is a number of any form: an integer, a double or a number held as written.
bool isNumber(const Value& v);
// Whether v is a 64-bit integer (signed or unsigned); a double, or a number held as
// written, is not.
bool isInteger(const Value& v);
// Whether v is a double (a number with a fraction or an exponent that a double holds).
bool isDouble(const Value& v);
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
std::string_view kindName(Value::Kind k);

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
