/*
 * Builds the typed environment that flow expressions compile in, and the entry points that compile
 * them. A table pairs each helper name with its function type, and bindHelpers binds a body to the
 * same names. exprEnv merges a template context with root defaults, drops entries that shadow
 * helpers, declares each name's type from its value, then declares the helper signatures and binds
 * the helpers. The check entry points compile against an environment with an empty context, using
 * options that disable the language's own now(); the predicate variant adds bcrypt_matches and
 * token_valid. exprSecretNames finds literal secret names by scanning the source text with a
 * regex, without compiling it.
 */
#include "formactions/expr_eval.h"

#include <set>

namespace zarnik::formactions {

using lang::expr::Type;

namespace {

Type anyT() { return Type::any(); }
Type stringT() { return Type::string(); }

// A function type with one argument of any type.
Type unary(Type result) { return Type::func({anyT()}, {std::move(result)}); }

// money, stringmap and secret declare a second, error result beside their value; uuid and now take
// no arguments.
std::vector<ExprHelperSignature> buildHelperSignatures() {
    const Type anyToString = unary(stringT());
    const Type hmacType = Type::func({anyT(), anyT()}, {stringT()});
    return {
        {"number", unary(anyT())},
        {"digits", anyToString},
        {"money", Type::func({anyT(), anyT()}, {stringT(), Type::error()}, true)},
        {"stringmap", Type::func({anyT()}, {anyT(), Type::error()})},
        {"json_decode", unary(anyT())},
        {"base64_encode", anyToString},
        {"base64_decode", anyToString},
        {"uuid", Type::func({}, {stringT()})},
        {"now", Type::func({}, {Type::int64()})},
        {"secret", Type::func({stringT()}, {stringT(), Type::error()})},
        {"md5_hex", anyToString},
        {"sha1_hex", anyToString},
        {"sha256_hex", anyToString},
        {"sha512_hex", anyToString},
        {"hmac_md5_hex", hmacType},
        {"hmac_sha1_hex", hmacType},
        {"hmac_sha256_hex", hmacType},
        {"hmac_sha512_hex", hmacType},
    };
}

// The renderer's static type of a context value is the type of the value itself.
Type typeOfValue(const ExprValue& v) {
    // The cases follow the variant's alternatives: null, bool, integer, double, string, list,
    // string-keyed map, any-keyed map. Null has no static type, so it becomes unknown.
    switch (v.v.index()) {
        case 0: return Type::unknown();
        case 1: return Type::boolean();
        case 2: return Type::int_();
        case 3: return Type::float64();
        case 4: return Type::string();
        case 5: return Type::arrayOf(anyT());
        case 6: return Type::mapOf(stringT(), anyT());
        default: return Type::mapOf(anyT(), anyT());
    }
}

// A root keeps its declared type when the context fills it with a value of that shape
// (a map of texts for headers); anything else is typed by what it is.
Type typeOfRoot(const ExprRoot& root, const ExprValue& v) {
    // Example: headers filled with {"a":"x","b":1} is typed by its value as a map of string to
    // any, not string to string; an empty map keeps the declared type, since it has no non-text
    // entry.
    switch (root.kind) {
        case ExprRootKind::String:
            if (v.get<std::string>()) return exprRootType(root.kind);
            break;
        case ExprRootKind::AnyMap:
            if (v.get<ExprMap>()) return exprRootType(root.kind);
            break;
        case ExprRootKind::StringMap:
            if (auto m = v.get<ExprMap>()) {
                bool texts = true;
                for (const auto& [k, e] : *m) texts = texts && e.get<std::string>() != nullptr;
                if (texts) return exprRootType(root.kind);
            }
            break;
    }
    return typeOfValue(v);
}

ExprValue rootDefault(ExprRootKind kind) {
    return kind == ExprRootKind::String ? ExprValue(std::string()) : ExprValue(ExprMap());
}

// Example failure: "md5_hex: want 1 arguments, got 2".
Status arity(std::string_view name, std::span<const ExprValue> args, std::size_t want) {
    if (args.size() == want) return {};
    return failure(std::string(name) + ": want " + std::to_string(want) + " arguments, got " +
                std::to_string(args.size()));
}

template <class T>
Result<ExprValue> lift(Result<T> r) {
    if (!r) return std::unexpected(r.error());
    return ExprValue(std::move(*r));
}

using Unary = Result<std::string> (*)(const ExprValue&);
using Binary = Result<std::string> (*)(const ExprValue&, const ExprValue&);

// Wraps a one-argument text helper: it checks the arity first, so f never sees a wrong count.
ExprHelper unaryText(std::string_view name, Unary f) {
    return [name, f](std::span<const ExprValue> a) -> Result<ExprValue> {
        if (auto s = arity(name, a, 1); !s) return std::unexpected(s.error());
        return lift(f(a[0]));
    };
}

ExprHelper binaryText(std::string_view name, Binary f) {
    return [name, f](std::span<const ExprValue> a) -> Result<ExprValue> {
        if (auto s = arity(name, a, 2); !s) return std::unexpected(s.error());
        return lift(f(a[0], a[1]));
    };
}

// For helpers that cannot fail: the value f returns is wrapped directly.
template <class F>
ExprHelper unaryValue(std::string_view name, F f) {
    return [name, f](std::span<const ExprValue> a) -> Result<ExprValue> {
        if (auto s = arity(name, a, 1); !s) return std::unexpected(s.error());
        return ExprValue(f(a[0]));
    };
}

// Names and arities here match the signature table in buildHelperSignatures; a helper added to one
// needs an entry in the other, because exprEnv declares from the table and binds from this map.
std::map<std::string, ExprHelper, std::less<>> bindHelpers(const SecretMap& secrets, ExprClock clock) {
    std::map<std::string, ExprHelper, std::less<>> h;
    h["number"] = unaryValue("number", exprNumber);
    h["digits"] = unaryValue("digits", exprDigits);
    h["money"] = [](std::span<const ExprValue> a) -> Result<ExprValue> {
        if (a.empty()) return failure("money: want at least 1 argument, got 0");
        // Arguments after the first are passed on; moneyDecimals reads only the first of them.
        return lift(exprMoney(a[0], a.subspan(1)));
    };
    h["stringmap"] = [](std::span<const ExprValue> a) -> Result<ExprValue> {
        if (auto s = arity("stringmap", a, 1); !s) return std::unexpected(s.error());
        return exprStringmap(a[0]);
    };
    h["json_decode"] = unaryValue("json_decode", exprJsonDecode);
    h["base64_encode"] = unaryValue("base64_encode", exprBase64Encode);
    h["base64_decode"] = unaryValue("base64_decode", exprBase64Decode);
    h["uuid"] = [](std::span<const ExprValue> a) -> Result<ExprValue> {
        if (auto s = arity("uuid", a, 0); !s) return std::unexpected(s.error());
        return lift(exprUuid());
    };
    h["now"] = [clock = std::move(clock)](std::span<const ExprValue> a) -> Result<ExprValue> {
        if (auto s = arity("now", a, 0); !s) return std::unexpected(s.error());
        // With no clock the failure happens at evaluation time; compiling a call to now() still
        // succeeds.
        if (!clock) return failure("now: no clock in this environment");
        return ExprValue(exprNow(clock()));
    };
    // The secrets are copied: the environment may outlive the caller's map.
    h["secret"] = [secrets](std::span<const ExprValue> a) -> Result<ExprValue> {
        if (auto s = arity("secret", a, 1); !s) return std::unexpected(s.error());
        const std::string* name = a[0].get<std::string>();
        // Example: secret(5) fails with "secret: the name must be a string, got int".
        if (name == nullptr) return failure("secret: the name must be a string, got " + typeName(a[0]));
        return lift(exprSecret(secrets, *name));
    };
    h["md5_hex"] = unaryText("md5_hex", exprMd5Hex);
    h["sha1_hex"] = unaryText("sha1_hex", exprSha1Hex);
    h["sha256_hex"] = unaryText("sha256_hex", exprSha256Hex);
    h["sha512_hex"] = unaryText("sha512_hex", exprSha512Hex);
    h["hmac_md5_hex"] = binaryText("hmac_md5_hex", exprHmacMd5Hex);
    h["hmac_sha1_hex"] = binaryText("hmac_sha1_hex", exprHmacSha1Hex);
    h["hmac_sha256_hex"] = binaryText("hmac_sha256_hex", exprHmacSha256Hex);
    h["hmac_sha512_hex"] = binaryText("hmac_sha512_hex", exprHmacSha512Hex);
    return h;
}

}  // namespace

// AnyMap and any value outside the switch both give a map of string to any.
Type exprRootType(ExprRootKind kind) {
    switch (kind) {
        case ExprRootKind::String: return stringT();
        case ExprRootKind::StringMap: return Type::mapOf(stringT(), stringT());
        case ExprRootKind::AnyMap: break;
    }
    return Type::mapOf(stringT(), anyT());
}

const std::vector<ExprHelperSignature>& exprHelperSignatures() {
    // Built once and never freed, so the table stays usable even during static destruction.
    static const auto* table = new std::vector<ExprHelperSignature>(buildHelperSignatures());
    return *table;
}

const std::vector<ExprHelperSignature>& exprPredicateHelperSignatures() {
    static const auto* table = new std::vector<ExprHelperSignature>{
        {"bcrypt_matches", Type::func({anyT(), anyT()}, {Type::boolean()})},
        {"token_valid", Type::func({anyT(), anyT(), anyT()}, {Type::boolean()})},
    };
    return *table;
}

// The same never-freed static as the tables above; only now() is disabled.
const lang::expr::Options& exprCompileOptions() {
    static const auto* options = [] {
        auto* o = new lang::expr::Options();
        o->disableBuiltin("now");
        return o;
    }();
    return *options;
}

const re2::RE2& exprSecretCallRe() {
    static const re2::RE2* re = new re2::RE2(R"(secret\(\s*['"]([a-zA-Z0-9_-]{1,128})['"]\s*\))");
    return *re;
}

// Example: a context {"host":5,"uuid":"x","form":null} declares host as an integer, drops uuid so
// the helper wins, and turns form into an empty map typed as a map of string to any.
ExprEnvironment exprEnv(const ExprMap& context, const SecretMap& secrets, ExprClock clock) {
    ExprEnvironment env;
    env.values = context;
    for (const ExprRoot& root : exprRootNames) {
        auto it = env.values.find(root.name);
        if (it == env.values.end()) {
            env.values.emplace(std::string(root.name), rootDefault(root.kind));
        } else if (it->second.isNull()) {
            it->second = rootDefault(root.kind);
        }
    }
    // Removing helper names before the declaration loop means no context value is declared under a
    // helper's name.
    for (const auto& sig : exprHelperSignatures()) {
        if (auto it = env.values.find(sig.name); it != env.values.end()) env.values.erase(it);
    }

    for (const auto& [name, value] : env.values) {
        const ExprRoot* root = nullptr;
        // A linear search over the root table; the name is declared by typeOfRoot only when it is
        // a root.
        for (const ExprRoot& r : exprRootNames) {
            if (r.name == name) root = &r;
        }
        env.declared.declare(name, root ? typeOfRoot(*root, value) : typeOfValue(value));
    }
    for (const auto& sig : exprHelperSignatures()) env.declared.declare(std::string(sig.name), sig.type);
    env.helpers = bindHelpers(secrets, std::move(clock));
    return env;
}

// Every root holds its default and no clock is bound, so now() would fail if ever evaluated here.
ExprEnvironment exprCheckEnv() { return exprEnv({}, {}); }

ExprEnvironment exprPredicateCheckEnv() {
    ExprEnvironment env = exprCheckEnv();
    for (const auto& sig : exprPredicateHelperSignatures()) env.declared.declare(std::string(sig.name), sig.type);
    // Overrides the body of a name that exprEnv did not bind, so the predicate helpers exist only
    // in this environment.
    env.helpers["bcrypt_matches"] = [](std::span<const ExprValue> a) -> Result<ExprValue> {
        if (auto s = arity("bcrypt_matches", a, 2); !s) return std::unexpected(s.error());
        return ExprValue(exprBcryptMatches("", a[0], a[1]));
    };
    env.helpers["token_valid"] = [](std::span<const ExprValue> a) -> Result<ExprValue> {
        if (auto s = arity("token_valid", a, 3); !s) return std::unexpected(s.error());
        // Without an evaluation context the token is never looked at, so the time is moot.
        return ExprValue(exprTokenValid(nullptr, a[0], a[1], a[2], {}));
    };
    return env;
}

Status checkExprIn(std::string_view source, const ExprEnvironment& env) {
    // The compiled program is discarded; only success or the compiler's error matters.
    auto program = lang::expr::compile(source, env.declared, exprCompileOptions());
    if (!program) return std::unexpected(program.error());
    return {};
}

Status checkExprSource(std::string_view source) { return checkExprIn(source, exprCheckEnv()); }

Status checkPredicateExpr(std::string_view source) { return checkExprIn(source, exprPredicateCheckEnv()); }

// Only calls with a quoted literal name are found; secret(name) with a variable is not. Example:
// "secret('b') + secret(\"a\") + secret('b')" gives ["a", "b"].
std::vector<std::string> exprSecretNames(std::string_view source) {
    std::set<std::string> names;
    re2::StringPiece rest(source.data(), source.size());
    std::string name;
    while (re2::RE2::FindAndConsume(&rest, exprSecretCallRe(), &name)) names.insert(name);
    return {names.begin(), names.end()};
}

}  // namespace zarnik::formactions
