#pragma once
// The environment that flow expressions compile against: the root names the renderer
// provides, the helper functions with their signatures, and the two check entry points
// that the validate command runs over predicates and expression keys. The client never
// evaluates an expression; the environment still binds the helper bodies (expr_helpers.h)
// so that it is the same environment the renderer evaluates in.
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "base/errors.h"
#include "formactions/expr_helpers.h"
#include "lang/expr/expr.h"

namespace zarnik::formactions {

enum class ExprRootKind {
    String,     // string
    StringMap,  // map[string]string
    AnyMap,     // map[string]interface {}
};

struct ExprRoot {
    std::string_view name;
    ExprRootKind kind;
};

// The root names, in the renderer's order.
inline constexpr std::array<ExprRoot, 17> exprRootNames = {{
    {"form", ExprRootKind::AnyMap},
    {"json", ExprRootKind::AnyMap},
    {"xml", ExprRootKind::AnyMap},
    {"query", ExprRootKind::AnyMap},
    {"results", ExprRootKind::AnyMap},
    {"member", ExprRootKind::AnyMap},
    {"params", ExprRootKind::AnyMap},
    {"headers", ExprRootKind::StringMap},
    {"submission", ExprRootKind::AnyMap},
    {"site", ExprRootKind::AnyMap},
    {"cookies", ExprRootKind::AnyMap},
    {"host", ExprRootKind::String},
    {"token_subject", ExprRootKind::String},
    {"raw_body", ExprRootKind::String},
    {"method", ExprRootKind::String},
    {"ip", ExprRootKind::String},
    {"user_agent", ExprRootKind::String},
}};

lang::expr::Type exprRootType(ExprRootKind kind);

struct ExprHelperSignature {
    std::string_view name;
    lang::expr::Type type;  // a function type
};

// The helpers of every expression, in the renderer's order (number ... hmac_sha512_hex).
const std::vector<ExprHelperSignature>& exprHelperSignatures();
// The two helpers only predicates have: bcrypt_matches and token_valid.
const std::vector<ExprHelperSignature>& exprPredicateHelperSignatures();

// The compile option beside the environment: the language's own now() is disabled, so
// now() is the helper, which gives whole seconds.
const lang::expr::Options& exprCompileOptions();

// secret\(\s*['"]([a-zA-Z0-9_-]{1,128})['"]\s*\): a call of secret with a literal name.
const re2::RE2& exprSecretCallRe();

using ExprClock = std::function<std::chrono::system_clock::time_point()>;
// A bound helper body: the call's argument values in, the result or the evaluation error
// out.
using ExprHelper = std::function<Result<ExprValue>(std::span<const ExprValue>)>;

struct ExprEnvironment {
    lang::expr::Environment declared;  // every name with its type: what compile() checks
    ExprMap values;                    // the template context with the roots' defaults
    std::map<std::string, ExprHelper, std::less<>> helpers;
};

// The environment of a template context: (1) the context's entries, (2) each root that is
// missing or null set to its default ("" or an empty map), (3) the helpers, replacing any
// entry of the same name, secret bound to secrets. now() reads clock; without one it fails.
ExprEnvironment exprEnv(const ExprMap& context, const SecretMap& secrets, ExprClock clock = {});
// What the client compiles against: an empty context and no secrets.
ExprEnvironment exprCheckEnv();
// exprCheckEnv plus bcrypt_matches with an empty pepper and token_valid without an
// evaluation context (which answers false).
ExprEnvironment exprPredicateCheckEnv();

// Compile source as a configuration expression / as a predicate, each against a fresh
// environment. The error is the compiler's text, unchanged. Neither demands a result type:
// a predicate need not be a boolean.
Status checkExprSource(std::string_view source);
Status checkPredicateExpr(std::string_view source);

// Compile source against an environment the caller built once (exprCheckEnv or
// exprPredicateCheckEnv) and uses for many sources: compiling reads the environment and
// never changes it, so the outcome is that of a fresh one.
Status checkExprIn(std::string_view source, const ExprEnvironment& env);

// The names of the secrets that source reads with secret('name'), each once, in byte
// order.
std::vector<std::string> exprSecretNames(std::string_view source);

}  // namespace zarnik::formactions
