// The type checker: walks the tree depth-first, left to right, and keeps the first error.
// A nature is what the checker knows of a node's value: a type, unknown, or nil.
#include <functional>

#include "lang/expr/internal.h"

namespace zarnik::lang::expr::detail {

namespace {

using go::anyT;

// Declared ahead so that a Nature can point at the builtin or custom function it names.
struct Builtin;

// Natures are small values copied freely. ref points into the Checker's store_, and func points
// into the static builtin list or the Checker's customs_, so a Nature must not outlive the Checker
// that made it.
struct Nature {
    const GoType* type = nullptr;  // nullptr: unknown (or nil when nil is set)
    bool nil = false;
    const Nature* ref = nullptr;   // array element nature / predicate out nature
    const Builtin* func = nullptr; // callee is a builtin or a custom function
    bool method = false;           // obtained from a method: the receiver is In(0)

    GoKind kind() const { return type ? type->kind : GoKind::Invalid; }
    // Only the empty interface counts as any; an interface with methods is a known type.
    bool isAny() const { return type && type->kind == GoKind::Interface && type->numMethods() == 0; }
    // Both a missing type and interface {} count as unknown and pass most checks, with the kind
    // left to run time. nil is not unknown.
    bool isUnknown() const { return (!type && !nil) || isAny(); }
    bool isInteger() const { return type && type->builtinInt; }
    bool isFloat() const { return type && type->builtinFloat; }
    bool isNumber() const { return isInteger() || isFloat(); }
    bool isTime() const { return type && type == go::timeT(); }
    bool isDuration() const { return type && type == go::durationT(); }
    bool isBool() const { return kind() == GoKind::Bool; }
    bool isString() const { return kind() == GoKind::String; }
    bool isArray() const { return kind() == GoKind::Slice; }
    // A byte slice: a slice whose element type is exactly uint8, as a Bytes literal has.
    bool isBytes() const { return isArray() && type->elem == go::uint8T(); }
    bool isMap() const { return kind() == GoKind::Map; }
    bool isStruct() const { return kind() == GoKind::Struct; }
    bool isFunc() const { return kind() == GoKind::Func; }
    bool isPointer() const { return kind() == GoKind::Ptr; }
    std::string str() const { return type ? type->str : "unknown"; }

    // nil goes to any pointer, interface, func, map or slice. Otherwise both types must be known
    // and share a kind unless the target is an interface, and go::assignable decides the rest. So
    // int to float64 fails here; callers that allow it handle it before calling.
    bool assignableTo(const Nature& t) const {
        if (nil) {
            switch (t.kind()) {
            case GoKind::Ptr: case GoKind::Interface: case GoKind::Func: case GoKind::Map: case GoKind::Slice:
                return true;
            default:
                break;
            }
        }
        if (!type || !t.type) return false;
        if (type->kind != t.type->kind && t.type->kind != GoKind::Interface) return false;
        return go::assignable(type, t.type);
    }

    // Permissive by design: unknown or nil on either side passes, as do two numbers of any widths,
    // two durations, two times or any two slices. int == float64 is accepted; string == int falls
    // to assignableTo, where the kinds differ, and fails.
    bool comparableTo(const Nature& r) const {
        return isUnknown() || r.isUnknown() || nil || r.nil || (isNumber() && r.isNumber()) ||
               (isDuration() && r.isDuration()) || (isTime() && r.isTime()) ||
               (isArray() && r.isArray()) || assignableTo(r);
    }
};

// Wraps a type with no nil flag, ref or func; a null type gives an unknown nature.
Nature of(const GoType* t) {
    Nature n;
    n.type = t;
    return n;
}

// The shared unknown nature. error() returns it too, so a failed subtree reads as unknown to its
// parents and rarely causes a second complaint.
const Nature kUnknown{};
Nature nilNature() {
    Nature n;
    n.nil = true;
    return n;
}

enum class Check { Bool, String, Integer, Number, Map, Array, Time, Duration };

// True when the nature passes any one of the listed tests. An unknown nature passes none of them,
// which maybeCompatible relies on.
bool isAnyOf(const Nature& n, std::initializer_list<Check> cs) {
    for (Check c : cs) {
        switch (c) {
        case Check::Bool: if (n.isBool()) return true; break;
        case Check::String: if (n.isString()) return true; break;
        case Check::Integer: if (n.isInteger()) return true; break;
        case Check::Number: if (n.isNumber()) return true; break;
        case Check::Map: if (n.isMap()) return true; break;
        case Check::Array: if (n.isArray()) return true; break;
        case Check::Time: if (n.isTime()) return true; break;
        case Check::Duration: if (n.isDuration()) return true; break;
        }
    }
    return false;
}

// Lets an operator through when both sides are unknown, or one is unknown and the other is of an
// accepted kind. For <, x < 3 with x unknown passes; x < true does not and falls to mismatch.
bool maybeCompatible(const Nature& l, const Nature& r, std::initializer_list<Check> cs) {
    const bool lu = l.isUnknown(), ru = r.isUnknown();
    return (lu && ru) || (lu && isAnyOf(r, cs)) || (ru && isAnyOf(l, cs));
}

// ---------------------------------------------------------------------------------------
// Builtins.
using Validator = std::function<std::optional<std::string>(const std::vector<const GoType*>&, const GoType*&)>;

// Kind decides how a call is checked. Predicate builtins are handled by builtinNode, Validate ones
// by running validate over the argument types, Typed ones by trying each signature in types, and
// get by checkBuiltinGet.
struct Builtin {
    enum class Kind { Predicate, Validate, Typed, Get };
    std::string name;
    Kind kind = Kind::Typed;
    std::vector<const GoType*> types;
    Validator validate;

    const GoType* type() const;
};

// Prints a null type as Go's fmt prints a nil with %s.
std::string tstr(const GoType* t) { return t ? t->str : "%!s(<nil>)"; }
GoKind tkind(const GoType* t) { return t ? t->kind : GoKind::Invalid; }
// True for every int, uint and float kind, judged by kind alone.
bool numericKind(GoKind k) {
    switch (k) {
    case GoKind::Float32: case GoKind::Float64: case GoKind::Int: case GoKind::Int8: case GoKind::Int16:
    case GoKind::Int32: case GoKind::Int64: case GoKind::Uint: case GoKind::Uint8: case GoKind::Uint16:
    case GoKind::Uint32: case GoKind::Uint64:
        return true;
    default:
        return false;
    }
}

// For example, nargs(1, 3) gives "invalid number of arguments (expected 1, got 3)".
std::string nargs(std::size_t want, std::size_t got) {
    return "invalid number of arguments (expected " + std::to_string(want) + ", got " + std::to_string(got) + ")";
}

// The builtins and the types of their signatures, built once and then only read.
struct BuiltinSet {
    // Builtin signature types live in a table over the Go universe; each Checker's own table is
    // layered on this one.
    TypeTable types{&go::universe()};
    const GoType* untyped = nullptr;  // the type of a builtin that has no signature of its own
    std::vector<Builtin> list;
};

// Builds every builtin in one pass. The order of list is the search order of findBuiltin, which
// returns the first entry with a matching name.
BuiltinSet buildBuiltins() {
    BuiltinSet set;
    TypeTable& types = set.types;
    auto funcOf = [&types](std::vector<const GoType*> in, std::vector<const GoType*> out, bool variadic) {
        return types.funcOf(std::move(in), std::move(out), variadic);
    };
    auto sliceOf = [&types](const GoType* e) { return types.sliceOf(e); };
    // A variadic func taking a slice of any and returning any and error. A builtin with no
    // signature of its own reports this as its type.
    set.untyped = funcOf({sliceOf(anyT())}, {anyT(), go::errorT()}, true);
    set.list = [&] {
        const GoType* A = anyT();
        const GoType* S = go::stringT();
        const GoType* I = go::intT();
        const GoType* B = go::boolT();
        const GoType* F = go::float64T();
        const GoType* AA = sliceOf(A);
        const GoType* SS = sliceOf(S);
        // Predicate parameter types: one argument in, and a bool or any out.
        const GoType* predBool = funcOf({A}, {B}, false);
        const GoType* predAny = funcOf({A}, {A}, false);
        std::vector<Builtin> t;
        auto pred = [&](const char* name, const GoType* type) {
            Builtin b;
            b.name = name;
            b.kind = Builtin::Kind::Predicate;
            b.types = {type};
            t.push_back(std::move(b));
        };
        auto typed = [&](const char* name, std::vector<const GoType*> types) {
            Builtin b;
            b.name = name;
            b.kind = Builtin::Kind::Typed;
            b.types = std::move(types);
            t.push_back(std::move(b));
        };
        auto validated = [&](const char* name, Validator v) {
            Builtin b;
            b.name = name;
            b.kind = Builtin::Kind::Validate;
            b.validate = std::move(v);
            t.push_back(std::move(b));
        };
        // These signatures serve when a predicate builtin is checked through checkFunction, as sum
        // is when its predicate yields no result; builtinNode checks the usual forms by hand.
        for (const char* n : {"all", "none", "any", "one"}) pred(n, funcOf({AA, predBool}, {B}, false));
        pred("filter", funcOf({AA, predBool}, {AA}, false));
        pred("map", funcOf({AA, predAny}, {AA}, false));
        pred("find", funcOf({AA, predBool}, {A}, false));
        pred("findIndex", funcOf({AA, predBool}, {I}, false));
        pred("findLast", funcOf({AA, predBool}, {A}, false));
        pred("findLastIndex", funcOf({AA, predBool}, {I}, false));
        pred("count", funcOf({AA, predBool}, {I}, false));
        pred("sum", funcOf({AA, predBool}, {I}, false));
        pred("groupBy", funcOf({AA, predAny}, {types.mapOf(A, AA)}, false));
        pred("sortBy", funcOf({AA, predBool, S}, {AA}, false));
        pred("reduce", funcOf({AA, funcOf({A, A}, {A}, false), A}, {A}, false));

        // An interface argument passes because its value is known only at run time. len of an int
        // gives "invalid argument for len (type int)".
        validated("len", [](const auto& args, const GoType*& out) -> std::optional<std::string> {
            if (args.size() != 1) return nargs(1, args.size());
            switch (tkind(args[0])) {
            case GoKind::Slice: case GoKind::Map: case GoKind::String: case GoKind::Interface:
                out = go::intT();
                return std::nullopt;
            default:
                return "invalid argument for len (type " + tstr(args[0]) + ")";
            }
        });
        typed("type", {funcOf({A}, {S}, false)});
        // The result keeps the argument's own type, so abs of an int8 is int8.
        validated("abs", [](const auto& args, const GoType*& out) -> std::optional<std::string> {
            if (args.size() != 1) return nargs(1, args.size());
            const GoKind k = tkind(args[0]);
            if (numericKind(k) || k == GoKind::Interface) {
                out = args[0];
                return std::nullopt;
            }
            return "invalid argument for abs (type " + tstr(args[0]) + ")";
        });
        for (const char* n : {"ceil", "floor", "round"}) {
            std::string name = n;
            // The result is float64 for every accepted argument, int included.
            validated(n, [name](const auto& args, const GoType*& out) -> std::optional<std::string> {
                if (args.size() != 1) return nargs(1, args.size());
                const GoKind k = tkind(args[0]);
                if (numericKind(k) || k == GoKind::Interface) {
                    out = go::float64T();
                    return std::nullopt;
                }
                return "invalid argument for " + name + " (type " + tstr(args[0]) + ")";
            });
        }
        for (const char* n : {"int", "float"}) {
            std::string name = n;
            // Strings are accepted besides numbers and interfaces; the result is int or float64
            // according to the name.
            validated(n, [name](const auto& args, const GoType*& out) -> std::optional<std::string> {
                if (args.size() != 1) return nargs(1, args.size());
                const GoKind k = tkind(args[0]);
                if (numericKind(k) || k == GoKind::Interface || k == GoKind::String) {
                    out = name == "int" ? go::intT() : go::float64T();
                    return std::nullopt;
                }
                return "invalid argument for " + name + " (type " + tstr(args[0]) + ")";
            });
        }
        typed("string", {funcOf({A}, {S}, false)});
        // checkFunction tries these signatures in order and keeps the first that fits, so both the
        // one-argument and two-argument forms check.
        typed("trim", {funcOf({S}, {S}, false), funcOf({S, S}, {S}, false)});
        typed("trimPrefix", {funcOf({S, S}, {S}, false), funcOf({S}, {S}, false)});
        typed("trimSuffix", {funcOf({S, S}, {S}, false), funcOf({S}, {S}, false)});
        typed("upper", {funcOf({S}, {S}, false)});
        typed("lower", {funcOf({S}, {S}, false)});
        typed("split", {funcOf({S, S}, {SS}, false), funcOf({S, S, I}, {SS}, false)});
        typed("splitAfter", {funcOf({S, S}, {SS}, false), funcOf({S, S, I}, {SS}, false)});
        typed("replace", {funcOf({S, S, S, I}, {S}, false), funcOf({S, S, S}, {S}, false)});
        typed("repeat", {funcOf({S, I}, {S}, false)});
        typed("join", {funcOf({SS, S}, {S}, false), funcOf({AA, S}, {S}, false), funcOf({AA}, {S}, false),
                       funcOf({SS, S}, {S}, false), funcOf({SS}, {S}, false)});
        typed("indexOf", {funcOf({S, S}, {I}, false)});
        typed("lastIndexOf", {funcOf({S, S}, {I}, false)});
        typed("hasPrefix", {funcOf({S, S}, {B}, false)});
        typed("hasSuffix", {funcOf({S, S}, {B}, false)});
        for (const char* n : {"max", "min", "mean", "median"}) {
            std::string name = n;
            // Arguments are judged one by one after stripping one pointer level. The first
            // interface or slice argument ends the check with an any result, and a non-numeric
            // argument before it fails. If all are numeric, the result is the first argument's
            // type: max(1, 2.5) is int, and max(x, "s") with x unknown passes.
            validated(n, [name](const auto& args, const GoType*& out) -> std::optional<std::string> {
                if (args.empty()) return "not enough arguments to call " + name;
                for (const GoType* arg : args) {
                    const GoType* d = arg && arg->kind == GoKind::Ptr ? arg->elem : arg;
                    const GoKind k = tkind(d);
                    if (k == GoKind::Interface || k == GoKind::Slice) {
                        out = anyT();
                        return std::nullopt;
                    }
                    if (!numericKind(k)) return "invalid argument for " + name + " (type " + tstr(arg) + ")";
                }
                out = args[0];
                return std::nullopt;
            });
        }
        typed("toJSON", {funcOf({A}, {S}, false)});
        typed("fromJSON", {funcOf({S}, {A}, false)});
        typed("toBase64", {funcOf({S}, {S}, false)});
        typed("fromBase64", {funcOf({S}, {S}, false)});
        // No argument, or one assignable to *time.Location, gives time. Anything else is reported
        // as an argument-count error, even a single argument of the wrong type.
        validated("now", [](const auto& args, const GoType*& out) -> std::optional<std::string> {
            if (args.empty() || (args.size() == 1 && args[0] && go::assignable(args[0], go::locationPtrT()))) {
                out = go::timeT();
                return std::nullopt;
            }
            return "invalid number of arguments (expected 0, got " + std::to_string(args.size()) + ")";
        });
        typed("duration", {funcOf({S}, {go::durationT(), go::errorT()}, false)});
        // A leading location argument is not counted: date(loc, a, b, c) has n = 3 and passes,
        // while date(a, b, c, d) has n = 4 and fails. The other arguments' types are not checked.
        validated("date", [](const auto& argsIn, const GoType*& out) -> std::optional<std::string> {
            if (argsIn.empty()) return std::string("invalid number of arguments (expected at least 1, got 0)");
            std::size_t n = argsIn.size();
            if (argsIn[0] && go::assignable(argsIn[0], go::locationPtrT())) --n;
            if (n > 3) return "invalid number of arguments (expected at most 3, got " + std::to_string(n) + ")";
            out = go::timeT();
            return std::nullopt;
        });
        typed("timezone", {funcOf({S}, {go::locationPtrT(), go::errorT()}, false)});
        for (const char* n : {"first", "last"}) {
            std::string name = n;
            // A slice gives its element type (first of a string slice is string); an interface
            // gives any.
            validated(n, [name](const auto& args, const GoType*& out) -> std::optional<std::string> {
                if (args.size() != 1) return nargs(1, args.size());
                switch (tkind(args[0])) {
                case GoKind::Interface: out = anyT(); return std::nullopt;
                case GoKind::Slice: out = args[0]->elem; return std::nullopt;
                default: return "cannot get " + name + " element from " + tstr(args[0]);
                }
            });
        }
        {
            // get carries no signature; builtinNode sends it to checkBuiltinGet.
            Builtin b;
            b.name = "get";
            b.kind = Builtin::Kind::Get;
            t.push_back(std::move(b));
        }
        // The first argument must be an interface or a slice, and the second an interface or a
        // signed integer kind. The result is the first argument's type.
        validated("take", [](const auto& args, const GoType*& out) -> std::optional<std::string> {
            if (args.size() != 2) return nargs(2, args.size());
            switch (tkind(args[0])) {
            case GoKind::Interface: case GoKind::Slice: break;
            default: return "cannot take from " + tstr(args[0]);
            }
            switch (tkind(args[1])) {
            case GoKind::Interface: case GoKind::Int: case GoKind::Int8: case GoKind::Int16: case GoKind::Int32:
            case GoKind::Int64:
                break;
            default: return "cannot take " + tstr(args[1]) + " elements";
            }
            out = args[0];
            return std::nullopt;
        });
        // Builds a one-argument validator from the accepted kinds, a fixed result type and a
        // message whose %s receives the argument's type. For example, keys of an int gives "cannot
        // get keys from int".
        auto oneArg = [&](const char* n, std::initializer_list<GoKind> kinds, const GoType* result, std::string msg) {
            std::vector<GoKind> ks(kinds);
            validated(n, [ks, result, msg](const auto& args, const GoType*& out) -> std::optional<std::string> {
                if (args.size() != 1) return nargs(1, args.size());
                for (GoKind k : ks)
                    if (tkind(args[0]) == k) {
                        out = result;
                        return std::nullopt;
                    }
                std::string m = msg;
                m.replace(m.find("%s"), 2, tstr(args[0]));
                return m;
            });
        };
        oneArg("keys", {GoKind::Interface, GoKind::Map}, AA, "cannot get keys from %s");
        oneArg("values", {GoKind::Interface, GoKind::Map}, AA, "cannot get values from %s");
        oneArg("toPairs", {GoKind::Interface, GoKind::Map}, AA, "cannot transform %s to pairs");
        oneArg("fromPairs", {GoKind::Interface, GoKind::Slice}, types.mapOf(A, A), "cannot transform %s from pairs");
        oneArg("reverse", {GoKind::Interface, GoKind::Slice}, AA, "cannot reverse %s");
        oneArg("uniq", {GoKind::Interface, GoKind::Slice}, AA, "cannot uniq %s");
        // Every argument must be an interface or a slice; the result is a slice of any whatever
        // the element types.
        validated("concat", [AA](const auto& args, const GoType*& out) -> std::optional<std::string> {
            if (args.empty()) return std::string("invalid number of arguments (expected at least 1, got 0)");
            for (const GoType* a : args) {
                const GoKind k = tkind(a);
                if (k != GoKind::Interface && k != GoKind::Slice) return "cannot concat " + tstr(a);
            }
            out = AA;
            return std::nullopt;
        });
        oneArg("flatten", {GoKind::Interface, GoKind::Slice}, AA, "cannot flatten %s");
        const GoType* IS = sliceOf(I);
        const GoType* FS = sliceOf(F);
        // Signatures are tried in order, and every one of them gives a slice of any.
        typed("sort", {funcOf({AA, S}, {AA}, false), funcOf({IS, S}, {AA}, false), funcOf({FS, S}, {AA}, false),
                       funcOf({SS, S}, {AA}, false), funcOf({AA}, {AA}, false), funcOf({FS}, {AA}, false),
                       funcOf({SS}, {AA}, false), funcOf({IS}, {AA}, false)});
        // Each bit operation takes two ints and gives an int; bitnot below takes one.
        for (const char* n : {"bitand", "bitor", "bitxor", "bitnand", "bitshl", "bitshr", "bitushr"})
            typed(n, {funcOf({I, I}, {I}, false)});
        typed("bitnot", {funcOf({I}, {I}, false)});
        return t;
    }();
    return set;
}

// A function-local static: built once on first use, even when threads race, and only read
// afterwards.
const BuiltinSet& builtinSet() {
    static const BuiltinSet set = buildBuiltins();
    return set;
}

const std::vector<Builtin>& builtins() { return builtinSet().list; }

// Builtins with no signature of their own (the Validate ones and get) report the shared untyped
// variadic function type.
const GoType* Builtin::type() const { return types.empty() ? builtinSet().untyped : types[0]; }

// A linear scan by name; the first match wins.
const Builtin* findBuiltin(std::string_view name) {
    for (const auto& b : builtins())
        if (b.name == name) return &b;
    return nullptr;
}

// ---------------------------------------------------------------------------------------

struct VarScope {
    // A name bound by a variable declarator, live only while that declarator's body is checked.
    std::string name;
    Nature nature;
};

// What a predicate body sees: the nature of the collection it runs over, for the bare pointer, and
// its named pointers such as index and acc.
struct PredicateScope {
    Nature collection;
    std::vector<VarScope> vars;
};

// One Checker checks one tree and records only the first error. Every nature and custom function
// it makes is kept in a deque, whose elements do not move, so pointers into them stay valid until
// the check ends.
class Checker {
public:
    // Holds a reference to the config, so the config must outlive the checker. Without an
    // environment, only builtins and local bindings resolve.
    Checker(const ParseConfig& cfg) : cfg_(cfg) {
        if (cfg.env) env_ = cfg.env;
    }

    // Walks the whole tree, then returns the first recorded error before judging the result type.
    // When a bool is expected, only a known non-bool result fails, so an unknown or interface {}
    // result passes.
    CheckResult run(Node* root, bool expectBool) {
        Nature nt = visit(root);
        CheckResult r;
        if (err_) {
            r.err = err_;
            return r;
        }
        if (expectBool && !nt.isUnknown() && nt.kind() != GoKind::Bool) {
            r.err = PosError{"expected bool, but got " + nt.str(), 0, false};
            return r;
        }
        // A nil result is reported as the public nil type; any other result goes through toPublic.
        r.type = nt.nil ? Type::nil() : go::toPublic(nt.type);
        return r;
    }

private:
    // Copies a nature into store_ and returns its stable address, for use as another nature's ref.
    const Nature* keep(const Nature& n) { return &store_.emplace_back(n); }

    // The type is always a slice of any, and the element's own nature travels in ref. So [1, 2]
    // has a slice-of-any type, yet elem() still gives int.
    Nature makeArrayOf(const Nature& n) {
        Nature a = of(types_.sliceOf(anyT()));
        a.ref = keep(n);
        return a;
    }

    // A map gives its value type and a pointer its pointee; a slice prefers ref over its declared
    // element. Anything else, unknown included, gives unknown.
    Nature elem(const Nature& n) {
        switch (n.kind()) {
        case GoKind::Ptr: return of(n.type->elem);
        case GoKind::Map: return of(n.type->elem);
        case GoKind::Slice: return n.ref ? *n.ref : of(n.type->elem);
        default: return kUnknown;
        }
    }
    Nature key(const Nature& n) { return n.kind() == GoKind::Map ? of(n.type->key) : kUnknown; }
    // Strips every pointer level, so a pointer to a pointer to T becomes T.
    Nature deref(const Nature& n) {
        if (n.type && n.type->kind == GoKind::Ptr) {
            const GoType* t = n.type;
            while (t->kind == GoKind::Ptr) t = t->elem;
            return of(t);
        }
        return n;
    }

    ZARNIK_EXPR_NOINLINE Nature errorText(const Node* node, const char* msg) { return error(node, msg); }
    // msg must end with an open parenthesis, which this closes: "predicate should return boolean
    // (got " plus "int" plus ")".
    ZARNIK_EXPR_NOINLINE Nature errorGot(const Node* node, const char* msg, const Nature& got) {
        return error(node, msg + got.str() + ")");
    }

    // Keeps only the first error, and later calls still return unknown. Checking goes on to the
    // end of the tree without replacing the message, and a null node gives position 0.
    ZARNIK_EXPR_NOINLINE Nature error(const Node* node, std::string msg) {
        if (!err_) err_ = PosError{std::move(msg), node ? node->loc : 0, true};
        return kUnknown;
    }

    // A name is a variable only when the environment has exactly one type for it; two or more make
    // it a custom function. A nil-typed entry becomes the nil nature.
    bool envGet(std::string_view name, Nature& out) {
        if (!env_) return false;
        const auto* ov = env_->overloads(name);
        if (!ov || ov->size() != 1) return false;
        const Type& t = ov->front();
        if (t.kind() == Type::Kind::Nil) {
            out = nilNature();
        } else {
            out = of(types_.fromPublic(t));
        }
        return true;
    }

    // Each call appends a fresh Builtin holding every overload type, so a name used three times
    // makes three entries, all kept until the check ends.
    const Builtin* customFunction(std::string_view name) {
        if (!env_) return nullptr;
        const auto* ov = env_->overloads(name);
        if (!ov || ov->size() < 2) return nullptr;
        Builtin& b = customs_.emplace_back();
        b.name = std::string(name);
        b.kind = Builtin::Kind::Typed;
        for (const auto& t : *ov) b.types.push_back(types_.fromPublic(t));
        return &b;
    }

    // A builtin the config disables is treated as absent, so its name falls through to "unknown
    // name".
    const Builtin* enabledBuiltin(std::string_view name) {
        if (cfg_.isDisabled(name)) return nullptr;
        return findBuiltin(name);
    }

    // Scans from the newest binding back to the oldest.
    bool lookupVariable(std::string_view name, Nature& out) {
        for (auto it = vars_.rbegin(); it != vars_.rend(); ++it)
            if (it->name == name) {
                out = it->nature;
                return true;
            }
        return false;
    }

    // Resolution order is environment variables, then custom functions, then enabled builtins, so
    // an environment name hides a builtin of the same name. withBuiltins is false for $env.name,
    // which sees only environment variables.
    Nature ident(const Node* node, std::string_view name, bool strict, bool withBuiltins) {
        Nature nt;
        if (envGet(name, nt)) return nt;
        if (withBuiltins) {
            if (const Builtin* f = customFunction(name)) {
                Nature n = of(f->type());
                n.func = f;
                return n;
            }
            if (const Builtin* f = enabledBuiltin(name)) {
                Nature n = of(f->type());
                n.func = f;
                return n;
            }
        }
        if (strict) return error(node, "unknown name " + std::string(name));
        return kUnknown;
    }

    Nature visit(Node* node) {
        // A null child, such as an absent optional part, is unknown rather than an error.
        if (!node) return kUnknown;
        switch (node->kind) {
        case NodeKind::Nil: return nilNature();
        case NodeKind::Identifier: return identifierNode(node);
        case NodeKind::Integer: return of(go::intT());
        case NodeKind::Float: return of(go::float64T());
        case NodeKind::Bool: return of(go::boolT());
        case NodeKind::String: return of(go::stringT());
        case NodeKind::Bytes: return of(types_.sliceOf(go::uint8T()));
        case NodeKind::Unary: return unaryNode(node);
        case NodeKind::Binary: return binaryNode(node);
        case NodeKind::Member: return memberNode(node);
        case NodeKind::Slice: return sliceNode(node);
        case NodeKind::Call: return callNode(node);
        case NodeKind::Builtin: return builtinNode(node);
        case NodeKind::Predicate: return predicateNode(node);
        case NodeKind::Pointer: return pointerNode(node);
        case NodeKind::VariableDeclarator: return variableDeclaratorNode(node);
        // A sequence takes the nature of its last expression; an empty sequence is unknown.
        case NodeKind::Sequence: {
            Nature last;
            for (Node* n : node->list) last = visit(n);
            return last;
        }
        case NodeKind::Conditional: return conditionalNode(node);
        case NodeKind::Array: return arrayNode(node);
        // A map literal is always a map from string to any; its pairs are visited only to check
        // their parts.
        case NodeKind::Map:
            for (Node* p : node->list) visit(p);
            return of(types_.mapOf(go::stringT(), anyT()));
        // A pair's own nature is never used; nil only fills the slot.
        case NodeKind::Pair:
            visit(node->a);
            visit(node->b);
            return nilNature();
        }
        return kUnknown;
    }

    // Local bindings come before the environment. A bare $env is unknown here; calling it is
    // refused in callNode.
    ZARNIK_EXPR_NOINLINE Nature identifierNode(Node* node) {
        Nature v;
        if (lookupVariable(node->str, v)) return v;
        if (node->str == "$env") return kUnknown;
        return ident(node, node->str, true, true);
    }

    // not and ! accept bool or unknown and give bool. + and - keep a number's own type and leave
    // unknown as unknown, while -"a" gives "invalid operation: - (mismatched type string)".
    ZARNIK_EXPR_NOINLINE Nature unaryNode(Node* node) {
        Nature nt = deref(visit(node->a));
        const std::string& op = node->str;
        if (op == "!" || op == "not") {
            if (nt.isBool() || nt.isUnknown()) return of(go::boolT());
        } else if (op == "+" || op == "-") {
            if (nt.isNumber()) return nt;
            if (nt.isUnknown()) return kUnknown;
        }
        return error(node, "invalid operation: " + op + " (mismatched type " + nt.str() + ")");
    }

    // A left-deep chain of binary operators (a + b + c ...) is walked without recursion
    // along its left spine; the order of visits and errors is unchanged.
    Nature binaryNode(Node* node) {
        // For (a + b) + c the spine holds [(a + b) + c, a + b]. a is visited first, then b and c
        // in turn, each combined into the running left nature.
        std::vector<Node*> spine;
        Node* n = node;
        while (n && n->kind == NodeKind::Binary) {
            spine.push_back(n);
            n = n->a;
        }
        Nature left = visit(n);
        for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
            Nature right = visit((*it)->b);
            left = combineBinary(*it, left, right);
        }
        return left;
    }

    // Both operands are dereferenced first, so a pointer to int plus an int checks as int plus
    // int. Each operator branch returns when its rule holds and otherwise falls through to
    // mismatch; only an unknown operator reports differently.
    ZARNIK_EXPR_NOINLINE Nature combineBinary(Node* node, const Nature& lv, const Nature& rv) {
        Nature l = deref(lv);
        Nature r = deref(rv);
        const std::string& op = node->str;
        const Nature boolN = of(go::boolT());
        // Called only when both sides are numbers: int with int gives int, and a float on either
        // side gives float64, so 1 + 2.5 is float64.
        auto promote = [&]() -> Nature {
            if (l.isUnknown() || r.isUnknown()) return kUnknown;
            if (l.isFloat() || r.isFloat()) return of(go::float64T());
            return of(go::intT());
        };
        if (op == "==" || op == "!=") {
            if (l.comparableTo(r)) return boolN;
        } else if (op == "or" || op == "||" || op == "and" || op == "&&") {
            // Two unknowns, or one unknown beside a bool, pass as bool.
            if (l.isBool() && r.isBool()) return boolN;
            if (maybeCompatible(l, r, {Check::Bool})) return boolN;
        } else if (op == "<" || op == ">" || op == ">=" || op == "<=") {
            if ((l.isNumber() && r.isNumber()) || (l.isString() && r.isString()) ||
                (l.isTime() && r.isTime()) || (l.isDuration() && r.isDuration()))
                return boolN;
            if (maybeCompatible(l, r, {Check::Number, Check::String, Check::Time, Check::Duration})) return boolN;
        } else if (op == "-") {
            if (l.isNumber() && r.isNumber()) return promote();
            if (l.isTime() && r.isTime()) return of(go::durationT());
            if (l.isTime() && r.isDuration()) return of(go::timeT());
            if (l.isDuration() && r.isDuration()) return of(go::durationT());
            // An unknown operand beside a number, time or duration gives unknown, since one side
            // does not fix the result kind.
            if (maybeCompatible(l, r, {Check::Number, Check::Time, Check::Duration})) return kUnknown;
        } else if (op == "*") {
            if (l.isNumber() && r.isNumber()) return promote();
            if ((l.isNumber() && r.isDuration()) || (l.isDuration() && r.isNumber()) ||
                (l.isDuration() && r.isDuration()))
                return of(go::durationT());
            if (maybeCompatible(l, r, {Check::Number, Check::Duration})) return kUnknown;
        } else if (op == "/" || op == "**" || op == "^") {
            // Division and powers always give float64, even for 4 / 2.
            if (l.isNumber() && r.isNumber()) return of(go::float64T());
            if (maybeCompatible(l, r, {Check::Number})) return of(go::float64T());
        } else if (op == "%") {
            if (l.isInteger() && r.isInteger()) return of(go::intT());
            if (maybeCompatible(l, r, {Check::Integer})) return of(go::intT());
        } else if (op == "+") {
            if (l.isNumber() && r.isNumber()) return promote();
            if (l.isString() && r.isString()) return of(go::stringT());
            if ((l.isTime() && r.isDuration()) || (l.isDuration() && r.isTime())) return of(go::timeT());
            if (l.isDuration() && r.isDuration()) return of(go::durationT());
            if (maybeCompatible(l, r, {Check::Number, Check::String, Check::Time, Check::Duration})) return kUnknown;
        } else if (op == "in") {
            // A string or unknown on the left of a struct is accepted as bool.
            if ((l.isString() || l.isUnknown()) && r.isStruct()) return boolN;
            if (r.isMap()) {
                Nature k = key(r);
                // A known key of the wrong type fails, for example 1 in a map keyed by string.
                if (!l.isUnknown() && !l.assignableTo(k))
                    return error(node, "cannot use " + l.str() + " as type " + k.str() + " in map key");
                return boolN;
            }
            if (r.isArray()) {
                Nature e = elem(r);
                // Uses comparableTo, so 1 in [1.5] passes while "a" in [1] fails.
                if (!l.comparableTo(e))
                    return error(node, "cannot use " + l.str() + " as type " + e.str() + " in array");
                return boolN;
            }
            if (l.isUnknown() && isAnyOf(r, {Check::String, Check::Array, Check::Map})) return boolN;
            if (r.isUnknown()) return boolN;
        } else if (op == "matches") {
            // A literal pattern is first checked by goRegexpError; a refused pattern records that
            // error and gives unknown.
            if (node->b && node->b->kind == NodeKind::String && regexRefused(node)) return kUnknown;
            if ((l.isString() || l.isBytes()) && r.isString()) return boolN;
            if (maybeCompatible(l, r, {Check::String})) return boolN;
        } else if (op == "contains" || op == "startsWith" || op == "endsWith") {
            if (l.isString() && r.isString()) return boolN;
            if (maybeCompatible(l, r, {Check::String})) return boolN;
        } else if (op == "..") {
            if ((l.isInteger() && r.isInteger()) || maybeCompatible(l, r, {Check::Integer}))
                return makeArrayOf(of(go::intT()));
        } else if (op == "??") {
            if (l.nil && !r.nil) return r;
            if (!l.nil && r.nil) return l;
            if (l.nil && r.nil) return nilNature();
            if (r.assignableTo(l)) return l;
            return kUnknown;
        } else {
            return error(node, "unknown operator (" + op + ")");
        }
        return mismatch(node, l, r);
    }

    ZARNIK_EXPR_NOINLINE Nature mismatch(const Node* node, const Nature& l, const Nature& r) {
        return error(node, "invalid operation: " + node->str + " (mismatched types " + l.str() + " and " + r.str() + ")");
    }

    ZARNIK_EXPR_NOINLINE bool regexRefused(const Node* node) {
        if (auto e = goRegexpError(node->b->str)) {
            error(node, *e);
            return true;
        }
        return false;
    }

    // True for $env only when no local variable of that name exists.
    bool isEnvIdent(const Node* n) {
        if (!n || n->kind != NodeKind::Identifier || n->str != "$env") return false;
        Nature v;
        return !lookupVariable("$env", v);
    }

    // $env.name looks the name up among environment variables only, strictly unless the node is
    // marked optional. $env with a key that is not a string literal is unknown.
    ZARNIK_EXPR_NOINLINE Nature memberNode(Node* node) {
        if (node->a && node->a->kind == NodeKind::Identifier && node->a->str == "$env") {
            if (node->b && node->b->kind == NodeKind::String) {
                bool strict = !node->optional;
                return ident(node, node->b->str, strict, false);
            }
            return kUnknown;
        }
        // Both sides are visited before anything is judged, so an error inside the property
        // expression is recorded first.
        Nature base = visit(node->a);
        Nature prop = visit(node->b);
        if (base.isUnknown()) return kUnknown;
        const bool named = node->b && node->b->kind == NodeKind::String;
        if (named) {
            const std::string& name = node->b->str;
            if (base.nil) return error(node, "type nil has no field " + name);
            if (base.type) {
                // Methods are looked up on the type before dereferencing. A method of a
                // non-interface type is marked, so checkArguments skips its receiver parameter;
                // interface methods are not marked.
                if (const GoMethod* m = base.type->method(name)) {
                    Nature mn = of(m->type);
                    mn.method = base.type->kind != GoKind::Interface;
                    return mn;
                }
            }
        }
        base = deref(base);
        switch (base.kind()) {
        case GoKind::Map:
            // The key must be assignable to the map's key type; m[1] on a map keyed by string
            // fails at the key node.
            if (!prop.assignableTo(key(base)) && !prop.isUnknown())
                return error(node->b, "cannot use " + prop.str() + " to get an element from " + base.str());
            return elem(base);
        case GoKind::Slice:
            if (!prop.isInteger() && !prop.isUnknown())
                return error(node->b, "array elements can only be selected using an integer (got " + prop.str() + ")");
            return elem(base);
        case GoKind::Struct:
            // Only direct fields with the exact name match; a missing one falls through to the
            // errors below.
            if (named) {
                for (const auto& f : base.type->fields)
                    if (f.name == node->b->str) return of(f.type);
            }
            break;
        default:
            break;
        }
        if (named) {
            if (node->method) return error(node, "type " + base.str() + " has no method " + node->b->str);
            return error(node, "type " + base.str() + " has no field " + node->b->str);
        }
        return error(node, "type " + base.str() + "[" + prop.str() + "] is undefined");
    }

    // Only strings and slices can be sliced. The result keeps the sliced value's whole nature, so
    // an array literal's ref survives s[1:].
    ZARNIK_EXPR_NOINLINE Nature sliceNode(Node* node) {
        Nature nt = visit(node->a);
        if (nt.isUnknown()) return kUnknown;
        switch (nt.kind()) {
        case GoKind::String: case GoKind::Slice: break;
        default: return error(node, "cannot slice " + nt.str());
        }
        if (node->b) {
            Nature from = visit(node->b);
            if (!from.isInteger() && !from.isUnknown())
                return error(node->b, "non-integer slice index " + from.str());
        }
        if (node->c) {
            Nature to = visit(node->c);
            if (!to.isInteger() && !to.isUnknown()) return error(node->c, "non-integer slice index " + to.str());
        }
        return nt;
    }

    // A builtin or custom function goes to checkFunction. A plain func value goes to
    // checkArguments under a name taken from the callee: the identifier, or the member's field
    // name, or else "function".
    ZARNIK_EXPR_NOINLINE Nature callNode(Node* node) {
        if (isEnvIdent(node->a)) return error(node, "map[string]interface {} is not callable");
        Nature nt = visit(node->a);
        if (nt.isUnknown()) return kUnknown;
        if (nt.func) return checkFunction(nt.func, node, node->list);
        std::string fnName = "function";
        if (node->a && node->a->kind == NodeKind::Identifier) fnName = node->a->str;
        if (node->a && node->a->kind == NodeKind::Member && node->a->b && node->a->b->kind == NodeKind::String)
            fnName = node->a->b->str;
        if (nt.nil) return error(node, fnName + " is nil; cannot call nil as function");
        if (nt.kind() == GoKind::Func) {
            std::optional<PosError> e;
            Nature out = checkArguments(fnName, nt, node->list, node, e);
            // The argument error is kept only when no earlier error exists, the same rule error()
            // follows.
            if (e) {
                if (!err_) err_ = e;
                return kUnknown;
            }
            return out;
        }
        return error(node, nt.str() + " is not callable");
    }

    // Validate builtins receive the argument types, with unknown mapped to interface {}, so len(x)
    // for an unknown x sees an interface and passes. Typed functions try each signature in order
    // and keep the first that checks. When none does, the last signature's error is kept.
    ZARNIK_EXPR_NOINLINE Nature checkFunction(const Builtin* f, Node* node, std::vector<Node*>& args) {
        if (f->kind == Builtin::Kind::Validate) {
            std::vector<const GoType*> types;
            for (Node* a : args) {
                Nature n = visit(a);
                types.push_back(n.isUnknown() ? anyT() : n.type);
            }
            const GoType* out = nullptr;
            if (auto e = f->validate(types, out)) return error(node, *e);
            return of(out);
        }
        // A function with no signature of its own, get included, is checked against the untyped
        // variadic signature.
        if (f->types.empty()) {
            std::optional<PosError> e;
            Nature out = checkArguments(f->name, of(f->type()), args, node, e);
            if (e) {
                if (!err_) err_ = e;
                return kUnknown;
            }
            return out;
        }
        std::optional<PosError> lastErr;
        for (const GoType* t : f->types) {
            std::optional<PosError> e;
            Nature out = checkArguments(f->name, of(t), args, node, e);
            if (e) {
                lastErr = e;
                continue;
            }
            return out;
        }
        if (lastErr) {
            if (!err_) err_ = lastErr;
            return kUnknown;
        }
        return error(node, "no matching overload for " + f->name);
    }

    // The result shape is checked first: no result or more than two results are refused. Then
    // arity is checked; a variadic function needs all its fixed parameters, and a method's
    // receiver is not counted.
    ZARNIK_EXPR_NOINLINE Nature checkArguments(const std::string& name, const Nature& fn, std::vector<Node*>& args, Node* node,
                          std::optional<PosError>& err) {
        if (fn.isUnknown()) return kUnknown;
        const GoType* ft = fn.type;
        const std::size_t numOut = ft->out.size();
        if (numOut == 0) {
            err = posError("func ", name, " doesn't return value", node->loc);
            return kUnknown;
        }
        if (numOut > 2) {
            err = posError("func ", name, " returns more then two values", node->loc);
            return kUnknown;
        }
        std::size_t fnNumIn = ft->in.size();
        std::size_t offset = 0;
        if (fn.method) {
            --fnNumIn;
            offset = 1;
        }
        const bool variadic = ft->variadic;
        std::optional<PosError> arity;
        if (variadic) {
            // With fnNumIn 3 and a variadic function, args.size() + 1 < 3 refuses fewer than two
            // arguments: the final variadic slot may be empty.
            if (args.size() + 1 < fnNumIn)
                arity = posError("not enough arguments to call ", name, "", node->loc);
        } else {
            if (args.size() > fnNumIn) arity = posError("too many arguments to call ", name, "", node->loc);
            if (args.size() < fnNumIn) arity = posError("not enough arguments to call ", name, "", node->loc);
        }
        const Nature out0 = of(ft->out[0]);
        // On an arity error the arguments are still visited, so an error inside them is recorded
        // first, and the first result type is returned.
        if (arity) {
            for (Node* a : args) visit(a);
            err = arity;
            return out0;
        }
        for (std::size_t i = 0; i < args.size(); ++i) {
            Nature arg = visit(args[i]);
            Nature in;
            // Arguments at or past the variadic position are checked against the element type of
            // the last parameter.
            if (variadic && i + 1 >= fnNumIn) {
                in = of(ft->in[ft->in.size() - 1]->elem);
            } else {
                in = of(ft->in[i + offset]);
            }
            // An integer argument for a float parameter is accepted and its literals are rewritten
            // as floats. A different integer width is accepted too, so int8 passes for int.
            if (in.isFloat() && arg.isInteger()) {
                integersToFloats(args[i]);
                continue;
            }
            if (in.isInteger() && arg.isInteger() && arg.kind() != in.kind()) continue;
            // nil is accepted here only for pointer or interface parameters. nil for a string
            // parameter gives "cannot use nil as argument (type string) to call f".
            if (arg.nil) {
                if (in.kind() == GoKind::Ptr || in.kind() == GoKind::Interface) continue;
                err = argumentError("nil", in, name, "", args[i]);
                return kUnknown;
            }
            bool ok = arg.assignableTo(in);
            // A pointer argument may also match through its pointee, so a pointer to int fits an
            // int parameter.
            if (!ok && arg.isPointer()) ok = deref(arg).assignableTo(in);
            if (!ok && !arg.isUnknown()) {
                err = argumentError(arg.str(), in, name, " ", args[i]);
                return kUnknown;
            }
        }
        return out0;
    }

    // An integer argument for a float parameter: the platform turns the integer literals of
    // the argument (through unary operators and + - *) into float literals, which later
    // checks of the same tree (another overload) then see.
    static void integersToFloats(Node* n) {
        // For -2 * x + 1 passed to a float parameter, 1 and then 2 become float literals. x, and
        // anything under other operators, is left as it is.
        while (n) {
            switch (n->kind) {
            case NodeKind::Integer:
                n->kind = NodeKind::Float;
                n->fval = static_cast<double>(n->ival);
                return;
            case NodeKind::Unary:
                n = n->a;
                continue;
            case NodeKind::Binary:
                if (n->str == "+" || n->str == "-" || n->str == "*") {
                    integersToFloats(n->b);  // right operands are shallow; the left spine loops
                    n = n->a;
                    continue;
                }
                return;
            default:
                return;
            }
        }
    }

    ZARNIK_EXPR_NOINLINE static PosError posError(const char* pre, const std::string& name, const char* post,
                                                  std::size_t loc) {
        // For example, posError("func ", "f", " doesn't return value", loc) gives "func f doesn't
        // return value".
        return PosError{pre + name + post, loc, true};
    }

    ZARNIK_EXPR_NOINLINE static PosError argumentError(const std::string& what, const Nature& in,
                                                       const std::string& name, const char* tail, const Node* arg) {
        return PosError{"cannot use " + what + " as argument (type " + in.str() + ") to call " + name + tail,
                        arg ? arg->loc : 0, true};
    }

    // The predicate's nature: func(interface {}) T with the body's nature kept.
    struct PredicateInfo {
        bool valid = false;    // one input, one output
        Nature out;            // Out(0) as a plain Go type nature
        Nature body;           // PredicateOut
    };

    // Valid only for func natures made by predicateNode (ref set) with one parameter and one
    // result. A predicate whose body is nil has no result and is invalid.
    PredicateInfo predicateInfo(const Nature& p) {
        PredicateInfo info;
        if (!p.isFunc() || !p.ref) return info;
        if (p.type->out.size() != 1 || p.type->in.size() != 1) return info;
        info.valid = true;
        info.out = of(p.type->out[0]);
        info.body = *p.ref;
        return info;
    }

    // The body is visited inside the scope that visitPredicate pushed, so pointers resolve. The
    // predicate is typed as a func of one any parameter, with a result of the body's type (any for
    // unknown, none for nil), and the body's full nature, array ref included, is kept in ref.
    ZARNIK_EXPR_NOINLINE Nature predicateNode(Node* node) {
        Nature nt = visit(node->a);
        std::vector<const GoType*> out;
        if (nt.isUnknown()) {
            out.push_back(anyT());
        } else if (!nt.nil) {
            out.push_back(nt.type);
        }
        Nature n = of(types_.funcOf({anyT()}, std::move(out), false));
        n.ref = keep(nt);
        return n;
    }

    // Refers only to the innermost predicate. An empty name means the element of that predicate's
    // collection, so over a string slice it is string; any other name is one of that predicate's
    // named pointers.
    ZARNIK_EXPR_NOINLINE Nature pointerNode(Node* node) {
        if (predicates_.empty()) return error(node, "cannot use pointer accessor outside predicate");
        const PredicateScope& scope = predicates_.back();
        if (node->str.empty()) {
            if (scope.collection.isUnknown()) return kUnknown;
            if (scope.collection.kind() == GoKind::Slice) return elem(scope.collection);
            return error(node, "cannot use " + scope.collection.str() + " as array");
        }
        for (const auto& v : scope.vars)
            if (v.name == node->str) return v.nature;
        return error(node, "unknown pointer #" + node->str);
    }

    // A new name may not hide an environment variable, custom function, enabled builtin or earlier
    // binding. The value is checked before the name is bound, so with no other x, let x = x + 1
    // reports x as an unknown name. The binding is dropped after the body.
    ZARNIK_EXPR_NOINLINE Nature variableDeclaratorNode(Node* node) {
        Nature tmp;
        if (envGet(node->str, tmp)) return error(node, "cannot redeclare " + node->str);
        if (env_ && env_->overloads(node->str) && env_->overloads(node->str)->size() > 1)
            return error(node, "cannot redeclare function " + node->str);
        if (enabledBuiltin(node->str)) return error(node, "cannot redeclare builtin " + node->str);
        if (lookupVariable(node->str, tmp)) return error(node, "cannot redeclare variable " + node->str);
        Nature value = visit(node->a);
        vars_.push_back(VarScope{node->str, value});
        Nature body = visit(node->b);
        vars_.pop_back();
        return body;
    }

    // nil on one branch takes the other branch's nature. Otherwise the then-branch nature is kept
    // when it is assignable to the else-branch nature, and the result is unknown when it is not.
    // Arrays with different element natures keep only the slice type, so true ? [1] : ["a"] loses
    // its element nature.
    ZARNIK_EXPR_NOINLINE Nature conditionalNode(Node* node) {
        Nature c = visit(node->a);
        if (!c.isBool() && !c.isUnknown())
            return error(node->a, "non-bool expression (type " + c.str() + ") used as condition");
        Nature t1 = visit(node->b);
        Nature t2 = visit(node->c);
        if (t1.nil && !t2.nil) return t2;
        if (!t1.nil && t2.nil) return t1;
        if (t1.nil && t2.nil) return nilNature();
        if (t1.assignableTo(t2)) {
            if (t1.isArray() && t2.isArray() && (t1.ref || t2.ref)) {
                const Nature e1 = elem(t1), e2 = elem(t2);
                if (e1.type != e2.type || e1.nil != e2.nil) return of(t1.type);
            }
            return t1;
        }
        return kUnknown;
    }

    // Elements agree when each has the same kind as the one before it, and then the last element's
    // nature becomes the element nature. So [1, 2] keeps int, and [1, "a"] becomes a plain slice
    // of any. An empty literal keeps an unknown element.
    ZARNIK_EXPR_NOINLINE Nature arrayNode(Node* node) {
        Nature prev;
        bool same = true;
        for (std::size_t i = 0; i < node->list.size(); ++i) {
            Nature curr = visit(node->list[i]);
            if (i > 0 && curr.kind() != prev.kind()) same = false;
            prev = curr;
        }
        if (same) return makeArrayOf(prev);
        return of(types_.sliceOf(anyT()));
    }

    ZARNIK_EXPR_NOINLINE Nature takesOnlyArray(const Node* at, const std::string& name, const Nature& c) {
        return error(at, "builtin " + name + " takes only array (got " + c.str() + ")");
    }

    // The first argument, dereferenced. A known non-array fails at that argument, or at the
    // builtin when it has none, and `failed` tells the caller to return at once.
    ZARNIK_EXPR_NOINLINE Nature collectionOf(Node* node, const std::string& name, bool& failed) {
        failed = false;
        Nature c = deref(visit(node->list.empty() ? nullptr : node->list[0]));
        if (!c.isArray() && !c.isUnknown()) {
            failed = true;
            return takesOnlyArray(node->list.empty() ? node : node->list[0], name, c);
        }
        return c;
    }

    // The scope covers only the predicate argument; the collection was visited outside it.
    Nature visitPredicate(Node* pred, const Nature& collection, std::vector<VarScope> vars) {
        predicates_.push_back(PredicateScope{collection, std::move(vars)});
        Nature p = visit(pred);
        predicates_.pop_back();
        return p;
    }

    // Predicate builtins are checked by hand. The collection comes first, then the predicate in a
    // scope holding map's index or reduce's index and acc, then the shape and result rules for
    // each name. get goes to checkBuiltinGet and any other name to checkFunction.
    ZARNIK_EXPR_NOINLINE Nature builtinNode(Node* node) {
        const std::string& name = node->str;
        const Nature intN = of(go::intT());
        auto argAt = [&](std::size_t i) -> Node* { return i < node->list.size() ? node->list[i] : nullptr; };
        auto shapeError = [&]() { return errorText(argAt(1) ? argAt(1) : node, "predicate should has one input and one output param"); };
        auto boolCheck = [&](const PredicateInfo& pi) -> std::optional<Nature> {
            if (!pi.out.isBool() && !pi.out.isUnknown()) return errorGot(argAt(1), "predicate should return boolean (got ", pi.out);
            return std::nullopt;
        };
        bool failed = false;
        if (name == "all" || name == "none" || name == "any" || name == "one" || name == "filter" ||
            name == "find" || name == "findLast" || name == "findIndex" || name == "findLastIndex" ||
            name == "groupBy" || name == "map" || name == "count" || name == "sum" || name == "sortBy" ||
            name == "reduce") {
            Nature collection = collectionOf(node, name, failed);
            if (failed) return collection;
            // count with only a collection gives int, with no predicate needed.
            if (name == "count" && node->list.size() == 1) return intN;
            // sum without exactly two arguments gives the element nature, so sum([1, 2]) is int.
            if (name == "sum" && node->list.size() != 2) {
                if (collection.isUnknown()) return kUnknown;
                return elem(collection);
            }
            std::vector<VarScope> vars;
            if (name == "map") vars = {{"index", intN}};
            if (name == "reduce") vars = {{"index", intN}, {"acc", kUnknown}};
            Nature p = visitPredicate(argAt(1), collection, std::move(vars));
            PredicateInfo pi = predicateInfo(p);
            if (name == "sortBy" || name == "reduce") {
                if (node->list.size() == 3) {
                    Nature order = visit(node->list[2]);
                    if (name == "sortBy" && !order.isString() && !order.isUnknown())
                        return errorGot(node->list[2], "sortBy order argument must be a string (got ", order);
                }
                if (name == "reduce") {
                    // reduce gives the body's nature. Its acc pointer is unknown, so the body is
                    // not checked against the initial value.
                    if (p.isFunc() && p.ref && p.type->out.size() == 1) return *p.ref;
                    return errorText(argAt(1), "predicate should has two input and one output param");
                }
                if (!pi.valid) return shapeError();
                return collection;
            }
            if (name == "sum") {
                // A sum with a predicate takes the predicate's result type, so sum([1, 2], # *
                // 1.5) is float64.
                if (pi.valid) return pi.out;
                // No result from the predicate: the builtin's own signature decides.
                return checkFunction(findBuiltin("sum"), node, node->list);
            }
            if (!pi.valid) return shapeError();
            // map keeps the body's full nature as the element, so map([1, 2], # > 1) is an array
            // of bool.
            if (name == "map") return makeArrayOf(pi.body);
            if (name == "groupBy") return of(types_.mapOf(anyT(), types_.sliceOf(anyT())));
            if (auto e = boolCheck(pi)) return *e;
            if (name == "all" || name == "none" || name == "any" || name == "one") return of(go::boolT());
            if (name == "count" || name == "findIndex" || name == "findLastIndex") return intN;
            // filter keeps the collection's element nature, with an unknown collection giving a
            // plain slice of any.
            if (name == "filter") {
                if (collection.isUnknown()) return of(types_.sliceOf(anyT()));
                return makeArrayOf(elem(collection));
            }
            // find, findLast
            if (collection.isUnknown()) return kUnknown;
            return elem(collection);
        }
        if (name == "get") return checkBuiltinGet(node);
        if (const Builtin* b = findBuiltin(name)) return checkFunction(b, node, node->list);
        return error(node, "unknown builtin " + name);
    }

    // get(x, k) checks like indexing, but on $env it never reports an unknown name. get($env,
    // "name") gives the environment variable's nature, or unknown when there is none.
    ZARNIK_EXPR_NOINLINE Nature checkBuiltinGet(Node* node) {
        if (node->list.size() != 2) return error(node, nargs(2, node->list.size()));
        Nature base = visit(node->list[0]);
        Nature prop = visit(node->list[1]);
        if (isEnvIdent(node->list[0])) {
            if (node->list[1] && node->list[1]->kind == NodeKind::String) {
                Nature nt;
                if (envGet(node->list[1]->str, nt)) return nt;
            }
            return kUnknown;
        }
        if (base.isUnknown()) return kUnknown;
        switch (base.kind()) {
        case GoKind::Slice:
            if (!prop.isInteger() && !prop.isUnknown())
                return error(node->list[1], "non-integer slice index " + prop.str());
            return elem(base);
        case GoKind::Map:
            if (!prop.assignableTo(key(base)) && !prop.isUnknown())
                return error(node->list[1], "cannot use " + prop.str() + " to get an element from " + base.str());
            return elem(base);
        default:
            break;
        }
        return error(node->list[0], "type " + base.str() + " does not support indexing");
    }

    const ParseConfig& cfg_;
    // Null when the config has no environment.
    const Environment* env_ = nullptr;
    // The first error found, never replaced.
    std::optional<PosError> err_;
    std::vector<VarScope> vars_;
    std::vector<PredicateScope> predicates_;
    // A deque, so the addresses keep() hands out stay valid as it grows.
    std::deque<Nature> store_;
    // Custom function entries, kept at stable addresses for the natures that point at them.
    std::deque<Builtin> customs_;
    TypeTable types_{&builtinSet().types};  // the types this check makes
};

}  // namespace

// A fresh Checker per tree, so no state carries between checks. The tree itself may be changed by
// integersToFloats.
CheckResult check(Node* root, const ParseConfig& config, bool expectBool) {
    Checker c(config);
    return c.run(root, expectBool);
}

}  // namespace zarnik::lang::expr::detail
