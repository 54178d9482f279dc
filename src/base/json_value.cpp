// The value type: its storage, member index, access and comparison.
#include <bit>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/json_value.h"
#include "base/json_writer.h"

namespace zarnik::base::json {

namespace {

// An object is indexed once it has more members than a scan of their keys costs to hash
// (the keys' lengths are compared first, so a scan of a few dozen keys is cheap); most
// objects, a reply's rows among them, stay below it and keep no index.
constexpr std::size_t kIndexFrom = 32;

std::size_t hashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Throws, e.g. "JSON value is string, not number", for every typed read of a value of another
// kind.
[[noreturn]] void wrongKind(Value::Kind k, const char* want) {
    // A number held as written is a number to every reader, but no arithmetic type holds it.
    const std::string_view kind = k == Value::Kind::NumberText ? "number held as written" : kindName(k);
    throw std::runtime_error("JSON value is " + std::string(kind) + ", not " + want);
}

// Shared null returned by the const operator[] for an absent member or element, so a lookup there
// never inserts.
const Value kNull;
// Shared empty array returned by elements() for a value that is not an array.
const Value::Array kNoElements;

}  // namespace

// ---- the object's members ----

Value::Object::Object(const Object& other) : members_(other.members_), index_(other.index_) {}

Value::Object::~Object() = default;

// Builds an open-addressed table of at least twice as many slots as members, a power of two: 33
// members give bit_ceil(66) = 128 slots. A slot holds a member's position plus one, so 0 marks it
// empty.
void Value::Object::reindex() {
    index_.clear();
    if (members_.size() <= kIndexFrom) return;
    const std::size_t slots = std::bit_ceil(members_.size() * 2);
    index_.assign(slots, 0);
    for (std::size_t i = 0; i < members_.size(); ++i) indexAdd(i);
}

// Linear probing; the mask works because the slot count is a power of two, and the loop ends
// because the table is kept at most half full.
void Value::Object::indexAdd(std::size_t i) {
    const std::size_t mask = index_.size() - 1;
    for (std::size_t at = hashKey(members_[i].first) & mask;; at = (at + 1) & mask) {
        if (index_[at] == 0) {
            index_[at] = static_cast<std::uint32_t>(i + 1);
            return;
        }
        // A key already indexed keeps its first member.
        if (members_[index_[at] - 1].first == members_[i].first) return;
    }
}

// Returns members_.size() when the key is absent. Both paths find the first member with the key:
// the scan stops at it, and indexAdd keeps the first of duplicate keys.
std::size_t Value::Object::find(std::string_view key) const {
    if (index_.empty()) {
        for (std::size_t i = 0; i < members_.size(); ++i)
            if (members_[i].first == key) return i;
        return members_.size();
    }
    const std::size_t mask = index_.size() - 1;
    for (std::size_t at = hashKey(key) & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = index_[at];
        if (slot == 0) return members_.size();
        if (members_[slot - 1].first == key) return slot - 1;
    }
}

// While the table stays at most half full the new member is added to it; past that the index is
// rebuilt. The 33rd member builds 128 slots, the 64th still fits (128 <= 128), the 65th rebuilds
// to bit_ceil(130) = 256.
void Value::Object::append(std::string key, Value v) {
    members_.emplace_back(std::move(key), std::move(v));
    if (!index_.empty() && members_.size() * 2 <= index_.size()) {
        indexAdd(members_.size() - 1);
        return;
    }
    if (members_.size() > kIndexFrom) reindex();
}

// A key already last is overwritten in place; any other present key is erased and appended again,
// so after set the key is always the last member.
Value& Value::Object::set(std::string_view key, Value v) {
    const std::size_t i = find(key);
    if (i + 1 == members_.size()) {
        members_[i].second = std::move(v);
        return members_[i].second;
    }
    // The key is copied before erase, since `key` may view the very member's key that erase frees.
    std::string owned(key);
    if (i < members_.size()) erase(owned);
    append(std::move(owned), std::move(v));
    return members_.back().second;
}

// Every member after the erased one moves down a place, so the whole index is rebuilt rather than
// patched.
bool Value::Object::erase(std::string_view key) {
    const std::size_t i = find(key);
    if (i == members_.size()) return false;
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
    reindex();
    return true;
}

// The index built for the old members says nothing of the new ones, hence the rebuild.
void Value::Object::assign(std::vector<Member>&& members) {
    members_ = std::move(members);
    reindex();
}

// ---- construction and destruction ----

Value::Value(const char* s) : kind_(Kind::String), s_(new std::string(s)) {}
Value::Value(std::string s) : kind_(Kind::String), s_(new std::string(std::move(s))) {}
Value::Value(std::string_view s) : kind_(Kind::String), s_(new std::string(s)) {}
Value::Value(Array elements) : kind_(Kind::Array), a_(new Array(std::move(elements))) {}

// Each string becomes a string element, in order.
Value::Value(const std::vector<std::string>& strings) : kind_(Kind::Array), a_(new Array()) {
    a_->reserve(strings.size());
    for (const auto& s : strings) a_->emplace_back(s);
}

Value::Value(const std::vector<std::int64_t>& numbers) : kind_(Kind::Array), a_(new Array()) {
    a_->reserve(numbers.size());
    for (std::int64_t n : numbers) a_->emplace_back(n);
}

// The list becomes an object only when every element is a two-element array led by a string:
// {{"a", 1}, {"b", 2}} gives {"a": 1, "b": 2}, {{"a", 1}, 3} an array. An empty list leaves
// `members` true and so makes an empty object.
Value::Value(std::initializer_list<Value> list) : Value() {
    bool members = true;
    for (const Value& e : list)
        if (!e.is_array() || e.a_->size() != 2 || !(*e.a_)[0].is_string()) {
            members = false;
            break;
        }
    if (!members) {
        *this = Value(Array(list));
        return;
    }
    kind_ = Kind::Object;
    o_ = new Object();
    o_->reserve(list.size());
    for (const Value& e : list) {
        const std::string& key = *(*e.a_)[0].s_;
        // A repeated key takes the later value and moves to the end: {{"a", 1}, {"b", 2}, {"a",
        // 3}} gives {"b": 2, "a": 3}.
        if (o_->find(key) == o_->size()) o_->append(key, (*e.a_)[1]);
        else o_->set(key, (*e.a_)[1]);
    }
}

// u_ is copied bit for bit first and then replaced by a deep copy when it points to owned storage;
// with written_ set the payload is a WrittenDouble whatever kind_ says.
Value::Value(const Value& other) : kind_(other.kind_), written_(other.written_), u_(other.u_) {
    if (written_) {
        w_ = new WrittenDouble(*other.w_);
        return;
    }
    switch (kind_) {
        case Kind::NumberText:
        case Kind::String: s_ = new std::string(*other.s_); break;
        case Kind::Array: a_ = new Array(*other.a_); break;
        case Kind::Object: o_ = new Object(*other.o_); break;
        default: break;
    }
}

// The copy is made before *this is touched, so a throw while copying leaves *this as it was.
Value& Value::operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    // The old contents may hold `other` (a value assigned one of its own members): take
    // other's first.
    const Kind k = other.kind_;
    const bool written = other.written_;
    const std::uint64_t u = other.u_;
    other.kind_ = Kind::Null;
    other.written_ = false;
    other.u_ = 0;
    // Relies on the kinds that own a pointer being NumberText and those declared after it; the
    // others have nothing to free.
    if (kind_ >= Kind::NumberText || written_) destroy();
    kind_ = k;
    written_ = written;
    u_ = u;
    return *this;
}

namespace {

// The container a value holds, seen apart from the value while it is taken down.
struct Container {
    // The kind tells which of Array or Object `p` points to.
    Value::Kind kind = Value::Kind::Null;
    void* p = nullptr;
};

}  // namespace

// Takes the tree down depth first, always at the last element, so that every element freed
// is a scalar, a string or an empty container. The way back up is kept in the tree itself:
// the element a walk steps into stays in its place and holds, for as long as the walk is
// below it, the container above its own parent (pointer reversal). So nothing is asked of
// the allocator and no call nests deeper than two levels, whatever the depth.
void Value::destroy() noexcept {
    if (written_) {
        delete w_;
        written_ = false;
        kind_ = Kind::Null;
        u_ = 0;
        return;
    }
    if (kind_ == Kind::String || kind_ == Kind::NumberText) {
        delete s_;
        kind_ = Kind::Null;
        u_ = 0;
        return;
    }
    auto ptrOf = [](const Value& v) { return v.kind_ == Kind::Array ? static_cast<void*>(v.a_) : static_cast<void*>(v.o_); };
    auto lastOf = [](Container c) -> Value* {
        if (c.kind == Kind::Array) {
            auto* a = static_cast<Array*>(c.p);
            return a->empty() ? nullptr : &a->back();
        }
        Member* m = static_cast<Object*>(c.p)->last();
        return m ? &m->second : nullptr;
    };
    auto popLast = [](Container c) {
        if (c.kind == Kind::Array) static_cast<Array*>(c.p)->pop_back();
        else static_cast<Object*>(c.p)->popLast();
    };
    auto nonEmpty = [](const Value& v) {
        return (v.kind_ == Kind::Array && !v.a_->empty()) || (v.kind_ == Kind::Object && v.o_->size() != 0);
    };
    // This value is made null at once; from here on only cur and up reach the tree.
    Container cur{kind_, ptrOf(*this)};
    Container up;  // the container above cur; its last element leads back further up
    kind_ = Kind::Null;
    u_ = 0;
    for (;;) {
        if (Value* last = lastOf(cur)) {
            // Stepping down: the last element keeps its place but now holds up's kind and pointer
            // as the way back. For [[1]], the inner array becomes that link (holding the empty
            // container), up becomes the outer array and cur the inner one.
            if (nonEmpty(*last)) {
                const Container down{last->kind_, ptrOf(*last)};
                last->kind_ = up.kind;
                last->u_ = reinterpret_cast<std::uintptr_t>(up.p);
                up = cur;
                cur = down;
            } else {
                popLast(cur);
            }
            continue;
        }
        // cur is empty here, so deleting it frees nothing below it. In [[1]], after 1 is popped
        // the inner array is deleted, the link in the outer array gives back the empty container
        // and is popped, and then the outer array is deleted.
        if (cur.kind == Kind::Array) delete static_cast<Array*>(cur.p);
        else delete static_cast<Object*>(cur.p);
        // The empty container stored at the first step down marks the top of the tree.
        if (up.kind == Kind::Null) return;
        Value* link = lastOf(up);
        const Container above{link->kind_, reinterpret_cast<void*>(static_cast<std::uintptr_t>(link->u_))};
        link->kind_ = Kind::Null;
        link->u_ = 0;
        popLast(up);
        cur = up;
        up = above;
    }
}

Value Value::object() {
    Value v;
    v.kind_ = Kind::Object;
    v.o_ = new Object();
    return v;
}

// Throws when any element is not a key and value pair, e.g. object({1, 2}).
Value Value::object(std::initializer_list<Value> members) {
    if (members.size() == 0) return object();
    Value v(members);
    if (!v.is_object()) throw std::runtime_error("JSON object built from a list that is not of members");
    return v;
}

Value Value::array() { return Value(Array()); }
Value Value::array(std::initializer_list<Value> elements) { return Value(Array(elements)); }

// A null value becomes an empty array to be filled; any other kind throws.
Value::Array& Value::arrayRef() {
    if (kind_ == Kind::Null) *this = array();
    if (kind_ != Kind::Array) wrongKind(kind_, "array");
    return *a_;
}

Value::Object& Value::objectRef() {
    if (kind_ == Kind::Null) *this = object();
    if (kind_ != Kind::Object) wrongKind(kind_, "object");
    return *o_;
}

// ---- reading ----

template <>
std::string Value::get<std::string>() const {
    if (kind_ != Kind::String) wrongKind(kind_, "string");
    return *s_;
}

template <>
bool Value::get<bool>() const {
    if (kind_ != Kind::Boolean) wrongKind(kind_, "boolean");
    return b_;
}

namespace {
// A double read as an integer type is truncated toward zero (2.9 reads as 2); a number held as
// written reaches the default and throws.
template <class T>
T arithmetic(Value::Kind k, std::int64_t i, std::uint64_t u, double d) {
    switch (k) {
        case Value::Kind::Integer: return static_cast<T>(i);
        case Value::Kind::Unsigned: return static_cast<T>(u);
        case Value::Kind::Double: return static_cast<T>(d);
        default: wrongKind(k, "number");
    }
}
}  // namespace

// number() is passed so that a double stored with its written form reads as its value.
#define ZARNIK_JSON_GET_NUMBER(T) \
    template <>                   \
    T Value::get<T>() const {     \
        return arithmetic<T>(kind_, i_, u_, number()); \
    }
ZARNIK_JSON_GET_NUMBER(int)
ZARNIK_JSON_GET_NUMBER(long)
ZARNIK_JSON_GET_NUMBER(long long)
ZARNIK_JSON_GET_NUMBER(unsigned)
ZARNIK_JSON_GET_NUMBER(unsigned long)
ZARNIK_JSON_GET_NUMBER(unsigned long long)
ZARNIK_JSON_GET_NUMBER(double)
#undef ZARNIK_JSON_GET_NUMBER

double Value::number() const noexcept { return written_ ? w_->d : d_; }

// Returns a reference to the stored text; get<std::string> returns a copy.
const std::string& Value::str() const {
    if (kind_ != Kind::String) wrongKind(kind_, "string");
    return *s_;
}

const Value::Array& Value::elements() const noexcept { return kind_ == Kind::Array ? *a_ : kNoElements; }

std::span<const Member> Value::items() const noexcept {
    if (kind_ != Kind::Object) return {};
    return o_->members();
}

Value::MemberRange Value::items() noexcept {
    if (kind_ != Kind::Object) return {};
    auto m = o_->members();
    return {m.data(), m.size()};
}

// Null counts 0, a scalar 1, a container its elements or members.
std::size_t Value::size() const noexcept {
    switch (kind_) {
        case Kind::Null: return 0;
        case Kind::Array: return a_->size();
        case Kind::Object: return o_->size();
        default: return 1;
    }
}

// Turns a null value into an object, and appends an absent key with a null value, so a read
// through this operator can add members.
Value& Value::operator[](std::string_view key) {
    Object& o = objectRef();
    const std::size_t i = o.find(key);
    if (i < o.size()) return o.members()[i].second;
    o.append(std::string(key), Value());
    return o.members().back().second;
}

const Value& Value::operator[](std::string_view key) const {
    const Value* m = find_ptr(key);
    return m ? *m : kNull;
}

// Grows the array with nulls up to i: an array of 2 elements indexed at 5 ends with 6, elements 2
// to 5 null.
Value& Value::operator[](std::size_t i) {
    Array& a = arrayRef();
    if (i >= a.size()) a.resize(i + 1);
    return a[i];
}

const Value& Value::operator[](std::size_t i) const {
    if (kind_ != Kind::Array || i >= a_->size()) return kNull;
    return (*a_)[i];
}

Value& Value::at(std::string_view key) {
    Value* m = find_ptr(key);
    if (!m) throw std::out_of_range("JSON object has no member " + std::string(key));
    return *m;
}

// The const_cast only shares the lookup; at does not change the value.
const Value& Value::at(std::string_view key) const { return const_cast<Value*>(this)->at(key); }

Value& Value::at(std::size_t i) {
    if (kind_ != Kind::Array || i >= a_->size()) throw std::out_of_range("JSON array has no element " + std::to_string(i));
    return (*a_)[i];
}

const Value& Value::at(std::size_t i) const { return const_cast<Value*>(this)->at(i); }

const Value* Value::find_ptr(std::string_view key) const {
    if (kind_ != Kind::Object) return nullptr;
    const std::size_t i = o_->find(key);
    return i < o_->size() ? &o_->members()[i].second : nullptr;
}

Value* Value::find_ptr(std::string_view key) {
    return const_cast<Value*>(static_cast<const Value*>(this)->find_ptr(key));
}

// An absent or null member gives the fallback; a member of another kind throws through get, e.g.
// {"n": "x"}.value("n", 0LL).
std::string Value::value(std::string_view key, const char* fallback) const {
    const Value* m = find_ptr(key);
    return m && !m->is_null() ? m->get<std::string>() : std::string(fallback);
}

std::string Value::value(std::string_view key, const std::string& fallback) const {
    const Value* m = find_ptr(key);
    return m && !m->is_null() ? m->get<std::string>() : fallback;
}

bool Value::value(std::string_view key, bool fallback) const {
    const Value* m = find_ptr(key);
    return m && !m->is_null() ? m->get<bool>() : fallback;
}

long long Value::value(std::string_view key, long long fallback) const {
    const Value* m = find_ptr(key);
    return m && !m->is_null() ? m->get<long long>() : fallback;
}

double Value::value(std::string_view key, double fallback) const {
    const Value* m = find_ptr(key);
    return m && !m->is_null() ? m->get<double>() : fallback;
}

// ---- changing ----

void Value::push_back(Value v) { arrayRef().push_back(std::move(v)); }

Value& Value::emplace_back(Value v) { return arrayRef().emplace_back(std::move(v)); }

// On an object the members are reserved; otherwise a null value becomes an array and any other
// kind throws.
void Value::reserve(std::size_t n) {
    if (kind_ == Kind::Object) o_->reserve(n);
    else arrayRef().reserve(n);
}

// Goes through at, so an empty or non-array value throws instead of reading past the end.
Value& Value::front() { return at(std::size_t{0}); }
const Value& Value::front() const { return at(std::size_t{0}); }

Value& Value::back() {
    if (kind_ != Kind::Array || a_->empty()) throw std::out_of_range("JSON array is empty");
    return a_->back();
}

const Value& Value::back() const { return const_cast<Value*>(this)->back(); }

Value& Value::set(std::string_view key, Value v) { return objectRef().set(key, std::move(v)); }

// Returns the count removed, 0 or 1; a value that is not an object is left alone.
std::size_t Value::erase(std::string_view key) { return kind_ == Kind::Object && o_->erase(key) ? 1 : 0; }

void Value::erase(std::size_t i) {
    if (kind_ != Kind::Array || i >= a_->size()) throw std::out_of_range("JSON array has no element " + std::to_string(i));
    a_->erase(a_->begin() + static_cast<std::ptrdiff_t>(i));
}

// A container is replaced by an empty one of its kind and a string is emptied; other kinds keep
// their value.
void Value::clear() noexcept {
    switch (kind_) {
        case Kind::Array: *this = Value(Array()); break;
        case Kind::Object: *this = object(); break;
        case Kind::String: s_->clear(); break;
        default: break;
    }
}

// ---- iteration ----

Value::iterator Value::begin() noexcept {
    // An iterator carries an element pointer for arrays and a member pointer for objects, the
    // other null; a scalar gets the default iterator, so begin equals end.
    if (kind_ == Kind::Array) return {a_->data(), nullptr};
    if (kind_ == Kind::Object) return {nullptr, o_->members().data()};
    return {};
}

Value::iterator Value::end() noexcept {
    if (kind_ == Kind::Array) return {a_->data() + a_->size(), nullptr};
    if (kind_ == Kind::Object) return {nullptr, o_->members().data() + o_->size()};
    return {};
}

Value::const_iterator Value::begin() const noexcept { return const_cast<Value*>(this)->begin(); }
Value::const_iterator Value::end() const noexcept { return const_cast<Value*>(this)->end(); }

// An absent key gives the end, since Object::find returns members().size().
Value::iterator Value::find(std::string_view key) {
    if (kind_ != Kind::Object) return end();
    const std::size_t i = o_->find(key);
    return {nullptr, o_->members().data() + i};
}

Value::const_iterator Value::find(std::string_view key) const { return const_cast<Value*>(this)->find(key); }

std::string Value::dump(int indent) const { return encode(*this, indent); }

// Numbers of different storage compare by value; any other pair of different kinds is unequal.
bool operator==(const Value& a, const Value& b) {
    using K = Value::Kind;
    auto number = [](K k) { return k == K::Integer || k == K::Unsigned || k == K::Double; };
    if (a.kind_ != b.kind_) {
        if (!number(a.kind_) || !number(b.kind_)) return false;
        if (a.kind_ == K::Double || b.kind_ == K::Double) {
            // An integer and a double: equal only when the double is that very integer, which
            // a conversion of the integer to a double (2^53 + 1 to 2^53) would not tell.
            const double d = a.kind_ == K::Double ? a.number() : b.number();
            const Value& n = a.kind_ == K::Double ? b : a;
            // 2^63 bounds the doubles that convert to int64; the range is checked before the cast,
            // since converting an out-of-range double is undefined.
            constexpr double kTwo63 = 9223372036854775808.0;
            if (!(d == std::trunc(d))) return false;  // a fraction, or NaN
            // For 9007199254740993 and 9007199254740992.0 the double converts to ...992, which
            // differs, so they are unequal.
            if (n.kind_ == K::Integer) return d >= -kTwo63 && d < kTwo63 && static_cast<std::int64_t>(d) == n.i_;
            return d >= 0 && d < 2 * kTwo63 && static_cast<std::uint64_t>(d) == n.u_;
        }
        // A signed integer and an unsigned one: equal only when the signed one is not negative.
        const Value& s = a.kind_ == K::Integer ? a : b;
        const Value& u = a.kind_ == K::Integer ? b : a;
        // -1 against 18446744073709551615 would match after a cast; the sign check keeps them
        // apart.
        return s.i_ >= 0 && static_cast<std::uint64_t>(s.i_) == u.u_;
    }
    switch (a.kind_) {
        case K::Null: return true;
        case K::Boolean: return a.b_ == b.b_;
        case K::Integer: return a.i_ == b.i_;
        case K::Unsigned: return a.u_ == b.u_;
        // NaN is unequal to itself, as with plain doubles.
        case K::Double: return a.number() == b.number();
        case K::NumberText:
        // Numbers held as written compare as text, so "1.0" and "1.00" differ.
        case K::String: return *a.s_ == *b.s_;
        case K::Array: return *a.a_ == *b.a_;
        case K::Object: {
            auto am = a.o_->members();
            auto bm = b.o_->members();
            // Objects are equal only with the same keys in the same order.
            if (am.size() != bm.size()) return false;
            for (std::size_t i = 0; i < am.size(); ++i)
                if (am[i].first != bm[i].first || !(am[i].second == bm[i].second)) return false;
            return true;
        }
    }
    return false;
}

// All four number storages report "number", so refusals do not expose how a number is held.
std::string_view kindName(Value::Kind k) {
    switch (k) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Boolean: return "boolean";
        case Value::Kind::Integer:
        case Value::Kind::Unsigned:
        case Value::Kind::Double:
        case Value::Kind::NumberText: return "number";
        case Value::Kind::String: return "string";
        case Value::Kind::Array: return "array";
        case Value::Kind::Object: return "object";
    }
    // Reached only for a value outside the listed kinds.
    return "null";
}

}  // namespace zarnik::base::json
