// The Go type model: interned types with Go's spellings, the method sets of the time
// package types that builtins return, assignability.
#include <map>

#include "lang/expr/internal.h"

namespace zarnik::lang::expr::detail {

// Linear search by exact name; the first match wins, and nullptr means the type has no such
// method.
const GoMethod* GoType::method(std::string_view name) const {
    for (const auto& m : methods)
        if (m.name == name) return &m;
    return nullptr;
}

// Searches this table and then each base_ in turn, so a table layered on the universe also sees
// its types, and a local type hides a base type with the same spelling.
const GoType* TypeTable::find(std::string_view str) const {
    for (const TypeTable* t = this; t; t = t->base_) {
        auto it = t->types_.find(str);
        if (it != t->types_.end()) return it->second.get();
    }
    return nullptr;
}

// Each type lives on the heap and is owned by the map, so the returned pointer stays valid as the
// map grows. The key is the type's spelling.
GoType* TypeTable::add(GoType t) {
    auto p = std::make_unique<GoType>(std::move(t));
    GoType* raw = p.get();
    types_.emplace(raw->str, std::move(p));
    return raw;
}

// Types are identified by their spelling: an existing entry here or in a base table is returned
// instead of a new one. Equal spellings therefore yield the same pointer, which assignable and
// toPublic compare directly.
const GoType* TypeTable::intern(GoType t) {
    if (const GoType* known = find(t.str)) return known;
    return add(std::move(t));
}

namespace {

// Maps the scalar kinds to Go's names; every other kind yields "invalid".
const char* kindName(GoKind k) {
    switch (k) {
    case GoKind::Bool: return "bool";
    case GoKind::Int: return "int";
    case GoKind::Int8: return "int8";
    case GoKind::Int16: return "int16";
    case GoKind::Int32: return "int32";
    case GoKind::Int64: return "int64";
    case GoKind::Uint: return "uint";
    case GoKind::Uint8: return "uint8";
    case GoKind::Uint16: return "uint16";
    case GoKind::Uint32: return "uint32";
    case GoKind::Uint64: return "uint64";
    case GoKind::Uintptr: return "uintptr";
    case GoKind::Float32: return "float32";
    case GoKind::Float64: return "float64";
    case GoKind::String: return "string";
    default: return "invalid";
    }
}

}  // namespace

// Each scalar is marked named and flagged as a builtin integer (uintptr included) or float, then
// interned, so repeated calls return one pointer.
const GoType* TypeTable::scalar(GoKind k) {
    GoType t;
    t.kind = k;
    t.str = kindName(k);
    t.named = true;
    switch (k) {
    case GoKind::Int: case GoKind::Int8: case GoKind::Int16: case GoKind::Int32: case GoKind::Int64:
    case GoKind::Uint: case GoKind::Uint8: case GoKind::Uint16: case GoKind::Uint32: case GoKind::Uint64:
    case GoKind::Uintptr:
        t.builtinInt = true;
        break;
    case GoKind::Float32: case GoKind::Float64:
        t.builtinFloat = true;
        break;
    default:
        break;
    }
    return intern(std::move(t));
}

// The spelling is "[]" plus the element's, e.g. []uint8.
const GoType* TypeTable::sliceOf(const GoType* e) {
    GoType t;
    t.kind = GoKind::Slice;
    t.str = "[]" + e->str;
    t.elem = e;
    return intern(std::move(t));
}

// For a string key and an interface {} value the spelling is "map[string]interface {}".
const GoType* TypeTable::mapOf(const GoType* k, const GoType* v) {
    GoType t;
    t.kind = GoKind::Map;
    t.str = "map[" + k->str + "]" + v->str;
    t.key = k;
    t.elem = v;
    return intern(std::move(t));
}

const GoType* TypeTable::ptrTo(const GoType* e) {
    GoType t;
    t.kind = GoKind::Ptr;
    t.str = "*" + e->str;
    t.elem = e;
    return intern(std::move(t));
}

const GoType* TypeTable::funcOf(std::vector<const GoType*> in, std::vector<const GoType*> out, bool variadic) {
    GoType t;
    t.kind = GoKind::Func;
    // The variadic flag is kept only when the last parameter is a slice; otherwise the function is
    // spelled and stored as non-variadic.
    t.variadic = variadic && !in.empty() && in.back()->kind == GoKind::Slice;
    std::string s = "func(";
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (i) s += ", ";
        // The variadic tail prints as "..." plus the slice's element spelling, so in {interface
        // {}, []interface {}} gives "func(interface {}, ...interface {})".
        if (t.variadic && i + 1 == in.size()) {
            s += "...";
            s += in[i]->elem->str;
        } else {
            s += in[i]->str;
        }
    }
    s += ")";
    // No results add nothing, one result follows after a space, and several are parenthesized, as
    // in "(string, error)".
    if (out.size() == 1) {
        s += ' ';
        s += out[0]->str;
    } else if (out.size() > 1) {
        s += " (";
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (i) s += ", ";
            s += out[i]->str;
        }
        s += ")";
    }
    t.str = std::move(s);
    t.in = std::move(in);
    t.out = std::move(out);
    return intern(std::move(t));
}

namespace go {
namespace {

// The time package's types and their method sets, added to the table being built.
void addTimeTypes(TypeTable& u) {
    // These go through add rather than intern, which builds each time type and its link to an
    // element directly.
    auto declare = [&u](GoKind kind, std::string str, bool named, const GoType* elem = nullptr) {
        GoType t;
        t.kind = kind;
        t.str = std::move(str);
        t.named = named;
        t.elem = elem;
        return u.add(std::move(t));
    };
    GoType* time = declare(GoKind::Struct, "time.Time", true);
    GoType* dur = declare(GoKind::Int64, "time.Duration", true);
    GoType* loc = declare(GoKind::Struct, "time.Location", true);
    // *time.Location is built by hand, with loc as its element, instead of through ptrTo.
    GoType* locPtr = declare(GoKind::Ptr, "*time.Location", false, loc);
    GoType* month = declare(GoKind::Int, "time.Month", true);
    GoType* weekday = declare(GoKind::Int, "time.Weekday", true);

    // The scalars are interned into the table under construction, so the method signatures share
    // the universe's pointers.
    const GoType* I = u.scalar(GoKind::Int);
    const GoType* I64 = u.scalar(GoKind::Int64);
    const GoType* F = u.scalar(GoKind::Float64);
    const GoType* S = u.scalar(GoKind::String);
    const GoType* B = u.scalar(GoKind::Bool);
    // This relies on buildUniverse adding "error" before calling addTimeTypes; otherwise E would
    // be null.
    const GoType* E = u.find("error");
    const GoType* bytes = u.sliceOf(u.scalar(GoKind::Uint8));
    // The receiver is inserted as the first parameter, so each method's type is a function whose
    // in[0] is its receiver.
    auto meth = [&u](const GoType* recv, std::vector<const GoType*> in, std::vector<const GoType*> out) {
        in.insert(in.begin(), recv);
        return u.funcOf(std::move(in), std::move(out), false);
    };
    auto tm = [&](std::vector<const GoType*> in, std::vector<const GoType*> out) {
        return meth(time, std::move(in), std::move(out));
    };
    // The methods are listed in byte order of name; GoString precedes GobEncode because 'S' sorts
    // before 'b'.
    time->methods = {
        {"Add", tm({dur}, {time})},
        {"AddDate", tm({I, I, I}, {time})},
        {"After", tm({time}, {B})},
        {"AppendBinary", tm({bytes}, {bytes, E})},
        {"AppendFormat", tm({bytes, S}, {bytes})},
        {"AppendText", tm({bytes}, {bytes, E})},
        {"Before", tm({time}, {B})},
        {"Clock", tm({}, {I, I, I})},
        {"Compare", tm({time}, {I})},
        {"Date", tm({}, {I, month, I})},
        {"Day", tm({}, {I})},
        {"Equal", tm({time}, {B})},
        {"Format", tm({S}, {S})},
        {"GoString", tm({}, {S})},
        {"GobEncode", tm({}, {bytes, E})},
        {"Hour", tm({}, {I})},
        {"ISOWeek", tm({}, {I, I})},
        {"In", tm({locPtr}, {time})},
        {"IsDST", tm({}, {B})},
        {"IsZero", tm({}, {B})},
        {"Local", tm({}, {time})},
        {"Location", tm({}, {locPtr})},
        {"MarshalBinary", tm({}, {bytes, E})},
        {"MarshalJSON", tm({}, {bytes, E})},
        {"MarshalText", tm({}, {bytes, E})},
        {"Minute", tm({}, {I})},
        {"Month", tm({}, {month})},
        {"Nanosecond", tm({}, {I})},
        {"Round", tm({dur}, {time})},
        {"Second", tm({}, {I})},
        {"String", tm({}, {S})},
        {"Sub", tm({time}, {dur})},
        {"Truncate", tm({dur}, {time})},
        {"UTC", tm({}, {time})},
        {"Unix", tm({}, {I64})},
        {"UnixMicro", tm({}, {I64})},
        {"UnixMilli", tm({}, {I64})},
        {"UnixNano", tm({}, {I64})},
        {"Weekday", tm({}, {weekday})},
        {"Year", tm({}, {I})},
        {"YearDay", tm({}, {I})},
        {"Zone", tm({}, {S, I})},
        {"ZoneBounds", tm({}, {time, time})},
    };
    // The struct's fields are recorded with their types alongside its method set.
    time->fields = {{"wall", u.scalar(GoKind::Uint64)}, {"ext", I64}, {"loc", locPtr}};
    auto dm = [&](std::vector<const GoType*> in, std::vector<const GoType*> out) {
        return meth(dur, std::move(in), std::move(out));
    };
    dur->methods = {
        {"Abs", dm({}, {dur})},
        {"Hours", dm({}, {F})},
        {"Microseconds", dm({}, {I64})},
        {"Milliseconds", dm({}, {I64})},
        {"Minutes", dm({}, {F})},
        {"Nanoseconds", dm({}, {I64})},
        {"Round", dm({dur}, {dur})},
        {"Seconds", dm({}, {F})},
        {"String", dm({}, {S})},
        {"Truncate", dm({dur}, {dur})},
    };
    // String is placed on the pointer type *time.Location; the time.Location struct itself gets
    // only fields.
    locPtr->methods = {{"String", meth(locPtr, {}, {S})}};
    loc->fields = {{"name", S}, {"extend", S}, {"cacheStart", I64}, {"cacheEnd", I64}};
    month->methods = {{"String", meth(month, {}, {S})}};
    weekday->methods = {{"String", meth(weekday, {}, {S})}};
}

// The root table has no base. The scalars come first, then interface {} and error, and the time
// types last because they look up scalars and error by spelling.
TypeTable buildUniverse() {
    TypeTable u(nullptr);
    for (GoKind k : {GoKind::Bool, GoKind::Int, GoKind::Int8, GoKind::Int16, GoKind::Int32, GoKind::Int64,
                     GoKind::Uint, GoKind::Uint8, GoKind::Uint16, GoKind::Uint32, GoKind::Uint64, GoKind::Uintptr,
                     GoKind::Float32, GoKind::Float64, GoKind::String})
        u.scalar(k);
    GoType any;
    any.kind = GoKind::Interface;
    any.str = "interface {}";
    u.add(std::move(any));
    GoType error;
    error.kind = GoKind::Interface;
    error.str = "error";
    error.named = true;
    // One method separates error from the empty interface in assignable, which accepts any value
    // only for zero-method interfaces.
    error.numInterfaceMethods = 1;
    u.add(std::move(error));
    addTimeTypes(u);
    return u;
}

// Looks up a universe type by its spelling; the result is null when no such spelling was built.
const GoType* fixed(std::string_view str) { return universe().find(str); }

}  // namespace

// A function-local static, so the universe is built once on first use, and that initialization is
// thread-safe under C++11.
const TypeTable& universe() {
    static const TypeTable u = buildUniverse();
    return u;
}

const GoType* scalar(GoKind k) { return fixed(kindName(k)); }
// Each accessor caches its pointer on first call; the universe is const after construction, so the
// pointer never changes.
const GoType* boolT() { static const GoType* const t = fixed("bool"); return t; }
const GoType* intT() { static const GoType* const t = fixed("int"); return t; }
const GoType* int64T() { static const GoType* const t = fixed("int64"); return t; }
const GoType* uint8T() { static const GoType* const t = fixed("uint8"); return t; }
const GoType* float64T() { static const GoType* const t = fixed("float64"); return t; }
const GoType* stringT() { static const GoType* const t = fixed("string"); return t; }
const GoType* anyT() { static const GoType* const t = fixed("interface {}"); return t; }
const GoType* errorT() { static const GoType* const t = fixed("error"); return t; }
const GoType* timeT() { static const GoType* const t = fixed("time.Time"); return t; }
const GoType* durationT() { static const GoType* const t = fixed("time.Duration"); return t; }
const GoType* locationT() { static const GoType* const t = fixed("time.Location"); return t; }
const GoType* locationPtrT() { static const GoType* const t = fixed("*time.Location"); return t; }

// A value is assignable on pointer identity, which interning makes spelling identity, or when the
// target is an interface with no methods. int to interface {} is true, int to error is false, and
// a null on either side gives false.
bool assignable(const GoType* v, const GoType* t) {
    if (!v || !t) return false;
    if (v == t) return true;
    if (t->kind == GoKind::Interface) {
        if (t->numInterfaceMethods == 0) return true;
        return false;  // only error itself implements error among the types used here
    }
    return false;
}

}  // namespace go

// Converts a public Type into an interned GoType. Unknown and Nil give nullptr, and an unknown
// part of a composite becomes interface {}, so arrayOf(unknown()) yields []interface {}.
const GoType* TypeTable::fromPublic(const Type& t) {
    using namespace go;
    auto orAny = [](const GoType* g) { return g ? g : anyT(); };
    switch (t.kind()) {
    case Type::Kind::Unknown: return nullptr;
    case Type::Kind::Nil: return nullptr;
    case Type::Kind::Any: return anyT();
    case Type::Kind::Error: return errorT();
    case Type::Kind::Bool: return boolT();
    case Type::Kind::Int: return intT();
    case Type::Kind::Int8: return scalar(GoKind::Int8);
    case Type::Kind::Int16: return scalar(GoKind::Int16);
    case Type::Kind::Int32: return scalar(GoKind::Int32);
    case Type::Kind::Int64: return int64T();
    case Type::Kind::Uint: return scalar(GoKind::Uint);
    case Type::Kind::Uint8: return uint8T();
    case Type::Kind::Uint16: return scalar(GoKind::Uint16);
    case Type::Kind::Uint32: return scalar(GoKind::Uint32);
    case Type::Kind::Uint64: return scalar(GoKind::Uint64);
    case Type::Kind::Float32: return scalar(GoKind::Float32);
    case Type::Kind::Float64: return float64T();
    case Type::Kind::String: return stringT();
    case Type::Kind::Array: return sliceOf(orAny(fromPublic(t.elem())));
    case Type::Kind::Map: return mapOf(orAny(fromPublic(t.key())), orAny(fromPublic(t.elem())));
    case Type::Kind::Func: {
        std::vector<const GoType*> in, out;
        const auto& ps = t.params();
        for (std::size_t i = 0; i < ps.size(); ++i) {
            const GoType* p = orAny(fromPublic(ps[i]));
            // The public variadic tail holds the element type, but the Go form needs a slice, so
            // it is wrapped here and funcOf prints it back as "...". func({any(), any()},
            // {string(), error()}, true) becomes "func(interface {}, ...interface {}) (string,
            // error)".
            if (t.variadic() && i + 1 == ps.size()) p = sliceOf(p);
            in.push_back(p);
        }
        for (const auto& r : t.results()) out.push_back(orAny(fromPublic(r)));
        return funcOf(std::move(in), std::move(out), t.variadic());
    }
    case Type::Kind::Time: return timeT();
    case Type::Kind::Duration: return durationT();
    case Type::Kind::Location: return locationPtrT();
    }
    return nullptr;
}

namespace go {

Type toPublic(const GoType* t) {
    if (!t) return Type::unknown();
    // The time types are matched by pointer before the switch, because time.Duration has kind
    // Int64 and would otherwise become int64.
    if (t == timeT()) return Type::time();
    if (t == durationT()) return Type::duration();
    if (t == locationPtrT()) return Type::location();
    if (t == errorT()) return Type::error();
    switch (t->kind) {
    case GoKind::Bool: return Type::boolean();
    // A named integer such as time.Month has builtinInt unset, so it takes the ofKind(Int) branch.
    case GoKind::Int: return t->builtinInt ? Type::int_() : Type::ofKind(Type::Kind::Int);
    case GoKind::Int8: return Type::ofKind(Type::Kind::Int8);
    case GoKind::Int16: return Type::ofKind(Type::Kind::Int16);
    case GoKind::Int32: return Type::ofKind(Type::Kind::Int32);
    case GoKind::Int64: return Type::int64();
    case GoKind::Uint: return Type::ofKind(Type::Kind::Uint);
    case GoKind::Uint8: return Type::ofKind(Type::Kind::Uint8);
    case GoKind::Uint16: return Type::ofKind(Type::Kind::Uint16);
    case GoKind::Uint32: return Type::ofKind(Type::Kind::Uint32);
    case GoKind::Uint64: return Type::ofKind(Type::Kind::Uint64);
    // uintptr has no public kind and maps to Uint64, so a round trip yields uint64.
    case GoKind::Uintptr: return Type::ofKind(Type::Kind::Uint64);
    case GoKind::Float32: return Type::ofKind(Type::Kind::Float32);
    case GoKind::Float64: return Type::float64();
    case GoKind::String: return Type::string();
    // error is caught above; every other interface becomes any.
    case GoKind::Interface: return Type::any();
    case GoKind::Slice: return Type::arrayOf(toPublic(t->elem));
    case GoKind::Map: return Type::mapOf(toPublic(t->key), toPublic(t->elem));
    case GoKind::Func: {
        std::vector<Type> in, out;
        // The stored variadic tail is a slice, so it is unwrapped to its element to match the
        // public convention.
        for (std::size_t i = 0; i < t->in.size(); ++i) {
            const GoType* p = t->in[i];
            if (t->variadic && i + 1 == t->in.size()) p = p->elem;
            in.push_back(toPublic(p));
        }
        for (const GoType* r : t->out) out.push_back(toPublic(r));
        return Type::func(std::move(in), std::move(out), t->variadic);
    }
    // Every remaining kind, such as the time.Location struct, becomes any; *time.Location is
    // caught above.
    default:
        return Type::any();
    }
}

}  // namespace go
}  // namespace zarnik::lang::expr::detail
