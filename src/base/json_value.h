#pragma once
// The JSON value as the platform reads and writes it: null, a boolean, a number, a string,
// an array or an object, and the numbers kept as written. The reader, the writers, the
// raw-text scanner and the record readers each have a header of their own (json_reader.h,
// json_writer.h, json_raw.h, json_records.h). The value's members are compiled once, in
// base/json; this header includes only standard headers and defines only what member
// access needs.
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
    // members ({{"a", 1}, {"b", 2}}); any other list is an array. A repeated key keeps its
    // last value, at its last place, as the reader keeps it.
    Value(std::initializer_list<Value> list);
    Value(const Value& other);
    Value(Value&& other) noexcept : kind_(other.kind_), written_(other.written_), u_(other.u_) {
        other.kind_ = Kind::Null;
        other.written_ = false;
        other.u_ = 0;
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() {
        if (kind_ >= Kind::NumberText || written_) destroy();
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
    // any integer or double (converted as static_cast would); another kind (a boolean asked
    // for as a number included) throws std::runtime_error.
    template <class T>
    T get() const;
    // A string's text without a copy (a string only; another kind throws).
    const std::string& str() const;
    // An array's elements and an object's members; empty for any other kind. The members of
    // a mutable value come with their keys read-only and their values mutable: a key is
    // changed by erase and set, never in place.
    const Array& elements() const noexcept;
    std::span<const Member> items() const noexcept;
    class MemberRange;
    MemberRange items() noexcept;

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
    // Whether the member (exactly `key`) is there.
    bool contains(std::string_view key) const { return find_ptr(key) != nullptr; }
    // The member's value, or `fallback` when it is absent or null.
    std::string value(std::string_view key, const char* fallback) const;
    std::string value(std::string_view key, const std::string& fallback) const;
    bool value(std::string_view key, bool fallback) const;
    long long value(std::string_view key, long long fallback) const;
    long long value(std::string_view key, int fallback) const { return value(key, static_cast<long long>(fallback)); }
    double value(std::string_view key, double fallback) const;

    // Adding to an array (a null value becomes one).
    void push_back(Value v);
    Value& emplace_back(Value v = Value());
    void reserve(std::size_t n);
    Value& front();
    const Value& front() const;
    Value& back();
    const Value& back() const;
    // Adding a member to an object (a null value becomes one); a member of the same key is
    // replaced, the new one last, as the reader keeps the last of a repeated key. (Assigning
    // through operator[] changes the value where the member stands.)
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
    // integer and double kinds (exactly: 2^53 + 1 is not the double 2^53), a number held as
    // written by its text.
    friend bool operator==(const Value& a, const Value& b);

private:
    friend class Object;
    friend struct Access;
    // The member (exactly `key`), or nullptr.
    const Value* find_ptr(std::string_view key) const;
    Value* find_ptr(std::string_view key);
    void destroy() noexcept;
    Array& arrayRef();
    Object& objectRef();
    double number() const noexcept;

    // A double read from a text other than the one the writers give it (1.0, 1e2) keeps that
    // text beside it, so that a refusal can quote the number as written.
    struct WrittenDouble {
        double d;
        std::string text;
    };

    Kind kind_;
    bool written_ = false;  // a Double that holds a WrittenDouble
    union {
        bool b_;
        std::int64_t i_;
        std::uint64_t u_;
        double d_;
        WrittenDouble* w_;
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

// An object's member as items() of a mutable value hands it out.
struct MemberRef {
    const std::string& first;
    Value& second;
};

// The members of a mutable object, in order (see items()).
class Value::MemberRange {
public:
    class iterator {
    public:
        using value_type = MemberRef;
        using reference = MemberRef;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        iterator() = default;
        explicit iterator(Member* m) : m_(m) {}
        MemberRef operator*() const { return {m_->first, m_->second}; }
        iterator& operator++() {
            ++m_;
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++m_;
            return was;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.m_ == b.m_; }

    private:
        Member* m_ = nullptr;
    };

    MemberRange() = default;
    MemberRange(Member* first, std::size_t n) : first_(first), n_(n) {}
    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(first_ + n_); }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    MemberRef operator[](std::size_t i) const { return {first_[i].first, first_[i].second}; }
    MemberRef front() const { return (*this)[0]; }
    MemberRef back() const { return (*this)[n_ - 1]; }
    // The same members, read-only.
    operator std::span<const Member>() const { return {first_, n_}; }

private:
    Member* first_ = nullptr;
    std::size_t n_ = 0;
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

// A JSON integer that fits int64; a fraction, an exponent form or an out-of-range value
// (held as written or not) gives nothing (the range is checked before any conversion).
std::optional<std::int64_t> asInt64(const Value& v);

// "null", "boolean", "number", "string", "array" or "object".
std::string_view kindName(const Value& v);
std::string_view kindName(Value::Kind k);

}  // namespace zarnik::base::json
