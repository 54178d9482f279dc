#pragma once
// The flow expression language: a compile-only (never evaluating) implementation that
// accepts and refuses exactly what the platform's renderer does. compile() lexes, parses
// and type-checks a source against a declared environment and returns either a Program or the
// platform's error text, byte for byte:
//
//     MESSAGE (LINE:COLUMN)
//      | SOURCE LINE
//      | ....^
//
// (or the bare MESSAGE where the platform prints no position). Positions are counted in
// code points. Nothing here evaluates an expression.
//
// Typical use (the flow expression environment):
//
//     using namespace zarnik::lang::expr;
//     Environment env;
//     env.declare("host", Type::string());
//     env.declare("form", Type::mapOf(Type::string(), Type::any()));
//     env.declare("secret", Type::func({Type::string()}, {Type::string(), Type::error()}));
//     env.declare("now", Type::func({}, {Type::int64()}));
//     Options opts;
//     opts.disableBuiltin("now");
//     auto r = compile("secret(42)", env, opts);
//     if (!r) print(r.error().message);   // "cannot use int as argument ... (1:8)\n | ..."
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace zarnik::lang::expr {

// ---------------------------------------------------------------------------------------
// Types. A Type is a small immutable value describing the type of a value of the language
// (the static type of an environment entry is the type of the value stored under it).
// name() gives Go's spelling, which appears in error messages: "interface {}",
// "map[string]string", "func(interface {}, ...interface {}) (string, error)", ...
class Type {
public:
    enum class Kind {
        Unknown,   // no type at all (prints "unknown"); also the nature after an error
        Nil,       // the literal nil (prints "unknown")
        Any,       // interface {} — the empty interface
        Error,     // the Go error interface (only meaningful as a function result)
        Bool,
        Int, Int8, Int16, Int32, Int64,
        Uint, Uint8, Uint16, Uint32, Uint64,
        Float32, Float64,
        String,
        Array,     // slice []E
        Map,       // map[K]V
        Func,      // func(params) results
        Time,      // time.Time
        Duration,  // time.Duration
        Location,  // *time.Location
    };

    // The default-constructed Type is Unknown.
    Type();

    static Type unknown();
    static Type nil();
    static Type any();
    static Type error();
    static Type boolean();
    static Type int_();      // Go int (64-bit)
    static Type int64();
    static Type float64();
    static Type string();
    static Type bytes();     // []uint8
    static Type time();
    static Type duration();
    static Type location();
    static Type ofKind(Kind k);            // any scalar kind above (not Array/Map/Func)
    static Type arrayOf(Type elem);        // []elem
    static Type mapOf(Type key, Type value);  // map[key]value
    // func(params...) results. When variadic is true the LAST parameter is the element
    // type of the variadic tail: func({any(), any()}, {string(), error()}, true) is
    // "func(interface {}, ...interface {}) (string, error)". Results: none, one, or a
    // value and Type::error() (the pair is typed as its first member when called).
    static Type func(std::vector<Type> params, std::vector<Type> results, bool variadic = false);

    Kind kind() const;
    bool isUnknownLike() const;  // Unknown or Any (both pass every "unknown" check)
    bool isNumber() const;       // any integer or float kind
    bool isInteger() const;
    bool isFloat() const;

    // Array element / map key and value / function parts. Valid only for those kinds.
    const Type& elem() const;    // Array element, Map value
    const Type& key() const;     // Map key
    const std::vector<Type>& params() const;   // Func parameters (variadic tail: element)
    const std::vector<Type>& results() const;  // Func results
    bool variadic() const;

    std::string name() const;    // Go spelling

    bool operator==(const Type& other) const;  // structural identity (Go type identity)

    struct Node;  // implementation detail
private:
    explicit Type(std::shared_ptr<const Node> n);
    std::shared_ptr<const Node> n_;
    friend struct TypeAccess;
};

// ---------------------------------------------------------------------------------------
// The environment: the names an expression may use, as the renderer's map environment
// holds them. Every identifier must resolve (strict mode): let variables, $env, the
// declared entries, then the language's builtins (minus disabled ones); otherwise
// "unknown name NAME".
class Environment {
public:
    // Declares (or replaces) a root name with its static type. Helpers are declared the
    // same way, with a Type::func type; an entry shadows a builtin of the same name.
    Environment& declare(std::string name, Type type);

    // Declares (or replaces) a function with one or more overload signatures (each a
    // Type::func). With one signature this is the same as declare(name, signature).
    // With several, a call tries them in order; the first that fits gives the result
    // type, else the error of the last one is reported.
    Environment& declareFunction(std::string name, std::vector<Type> overloads);

    // Marks one of the language's builtins as unavailable (also possible per compile via
    // Options::disableBuiltin). A declared entry of the same name still resolves.
    Environment& disableBuiltin(std::string name);

    bool has(std::string_view name) const;
    // The declared type of an entry (the first overload for functions), or nullptr.
    const Type* find(std::string_view name) const;
    // Overloads of an entry: one element for plain declarations; empty when undeclared.
    const std::vector<Type>* overloads(std::string_view name) const;
    bool builtinDisabled(std::string_view name) const;

private:
    std::unordered_map<std::string, std::vector<Type>> entries_;
    std::vector<std::string> disabled_;
};

// ---------------------------------------------------------------------------------------
// Compile options beside the environment.
struct Options {
    // Builtins to disable for this compile (union with Environment::disableBuiltin).
    std::vector<std::string> disabledBuiltins;
    Options& disableBuiltin(std::string name) {
        disabledBuiltins.push_back(std::move(name));
        return *this;
    }

    // When set, the result type must be bool: a result of
    // another known type fails with "expected bool, but got T". Unknown-like results
    // pass. The flow checks do NOT use this (predicates need not be boolean); default off.
    bool expectBool = false;

    // A budget of syntax-tree nodes (more nodes: "compilation failed: expression exceeds
    // maximum allowed nodes"); 0 means no budget. Independently of it, sources nested
    // deeper than any real expression are refused with "compilation failed: expression
    // nests too deeply" (the platform has no such limit; it would exhaust its stack).
    std::size_t maxNodes = 10000;
};

// ---------------------------------------------------------------------------------------
// A successful compile.
class Program {
public:
    // One call of a plain name in the source: f(...), x | f(...), or ::f(...), listed in
    // the source order of the called names (method calls x.f(...) are not listed).
    struct Call {
        std::string callee;     // the called name as written ("secret")
        std::size_t offset = 0; // code-point offset of the name token
        std::size_t line = 0;   // 1-based
        std::size_t column = 0; // 1-based, in code points
        bool piped = false;     // x | f(...): the piped value is args[0]
        bool builtin = false;   // resolved to a language builtin, not an environment entry
        // Each argument: its value when it is a string literal ('a', "a", `a`), else
        // nullopt. For secret('name') this is {"name"}.
        std::vector<std::optional<std::string>> args;
    };

    const Type& resultType() const { return result_; }
    const std::vector<Call>& calls() const { return calls_; }

private:
    Type result_;
    std::vector<Call> calls_;
    friend struct ProgramAccess;
};

// Compiles source (UTF-8; invalid bytes count as one U+FFFD character each) against env.
// The error's message is the complete text the platform prints (see the top of this
// file), never ending in a line feed. Never throws for any input; arbitrarily deep
// nesting is refused with a clean error instead of exhausting the stack.
Result<Program> compile(std::string_view source, const Environment& env,
                        const Options& options = {});

}  // namespace zarnik::lang::expr
