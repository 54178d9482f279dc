#pragma once
// The helper functions of the flow expression environment. The platform's renderer calls
// them while a flow runs; the client only declares them to the compiler (expr_eval.h),
// but their bodies belong to the environment and keep the renderer's contracts.
//
// Values are the renderer's loosely typed values, in a variant of our own rather than a
// JSON value: the helpers tell integers from doubles, and stringmap exists for maps whose
// keys are not strings, which JSON cannot hold.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <re2/re2.h>

#include "base/errors.h"

namespace zarnik::formactions {

struct ExprValue;
using ExprList = std::vector<ExprValue>;
using ExprMap = std::map<std::string, ExprValue, std::less<>>;
// A map with keys of any type, as decoders of loosely typed data produce; stringmap turns
// it into an ExprMap.
using ExprAnyKeyMap = std::vector<std::pair<ExprValue, ExprValue>>;

struct ExprValue {
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, ExprList, ExprMap,
                 ExprAnyKeyMap>
        v;

    ExprValue() : v(nullptr) {}
    ExprValue(std::nullptr_t) : v(nullptr) {}
    ExprValue(bool b) : v(b) {}
    ExprValue(int i) : v(std::int64_t{i}) {}
    ExprValue(std::int64_t i) : v(i) {}
    ExprValue(double d) : v(d) {}
    ExprValue(const char* s) : v(std::string(s)) {}
    ExprValue(std::string_view s) : v(std::string(s)) {}
    ExprValue(std::string s) : v(std::move(s)) {}
    ExprValue(ExprList l) : v(std::move(l)) {}
    ExprValue(ExprMap m) : v(std::move(m)) {}
    ExprValue(ExprAnyKeyMap m) : v(std::move(m)) {}

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(v); }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&v);
    }

    bool operator==(const ExprValue&) const = default;
};

using SecretMap = std::map<std::string, std::string, std::less<>>;

// What the renderer hands the predicate helpers. The client's check environment has none.
struct EvalCtx {
    std::string pepper;
    std::string tenantId;
    std::function<std::string(std::string_view tenantId)> tokenSecret;
    SecretMap secrets;
};

// "^[a-zA-Z0-9_-]{1,128}$": a valid secret name.
const re2::RE2& secretRefNameRe();
// "^\$2[aby]\$\d{2}\$[./A-Za-z0-9]{53}$": a whole bcrypt hash of the 2a, 2b or 2y kind.
const re2::RE2& bcryptHashAnchoredRe();

// The renderer's default text of a value: null prints "<nil>", strings as they are,
// numbers in their shortest round-trip form (1e+06, 0.0001), true and false as words,
// lists as [a b] and maps as map[k:v k2:v2] with the keys sorted.
std::string formatValue(const ExprValue& v);
// The renderer's name of a value's type: "<nil>", "bool", "int", "float64", "string",
// "[]interface {}", "map[string]interface {}", "map[interface {}]interface {}".
std::string typeName(const ExprValue& v);
// The text every helper reads from a value: null is the empty string, else formatValue.
std::string sprintActual(const ExprValue& v);

// number(v): null gives null; an integer or a double gives itself; otherwise the trimmed
// text read as a 64-bit integer, else as a double, else null.
ExprValue exprNumber(const ExprValue& v);
// digits(v): the ASCII digits of the text of v, in order; null gives "".
std::string exprDigits(const ExprValue& v);
// money(v, decimals...): v as fixed-point text. decimals is the first further value (an
// integer, a truncated double, or a text read as an integer; 2 otherwise). Null v gives
// "". Fails with "money: not a number: <formatValue of v>".
Result<std::string> exprMoney(const ExprValue& v, std::span<const ExprValue> rest);
// stringmap(v): maps with keys of any type become string-keyed maps, recursively through
// maps and lists; a key that is not a string fails with
// "stringmap: key <formatValue of the key> is not a string (<typeName of the key>)". Other
// values come back as they are.
Result<ExprValue> exprStringmap(const ExprValue& v);
// json_decode(v): the trimmed text of v as JSON (numbers as doubles); null for null,
// empty text, text that is not one JSON value, or nesting deeper than 1000 levels.
ExprValue exprJsonDecode(const ExprValue& v);
// base64_encode(v) / base64_decode(v): standard Base64 with padding. Null gives "", and so
// does text that does not decode.
std::string exprBase64Encode(const ExprValue& v);
std::string exprBase64Decode(const ExprValue& v);
// uuid(): a random version-4 UUID, 36 lower-case characters. Fails only when the system's
// random source does.
Result<std::string> exprUuid();
// now(): whole seconds since 1970-01-01 00:00 UTC at the given time.
std::int64_t exprNow(std::chrono::system_clock::time_point now);
// secret(name): the value of a tenant secret. Fails with
// "SECRET_NOT_FOUND: invalid secret name "<name>"" (quoted) or "SECRET_NOT_FOUND:
// secret://<name>".
Result<std::string> exprSecret(const SecretMap& secrets, std::string_view name);

// md5_hex ... sha512_hex (v): lower-case hex digests of the text of v.
Result<std::string> exprMd5Hex(const ExprValue& v);
Result<std::string> exprSha1Hex(const ExprValue& v);
Result<std::string> exprSha256Hex(const ExprValue& v);
Result<std::string> exprSha512Hex(const ExprValue& v);
// hmac_md5_hex ... hmac_sha512_hex (key, v): lower-case hex HMACs keyed with the text of key.
Result<std::string> exprHmacMd5Hex(const ExprValue& key, const ExprValue& v);
Result<std::string> exprHmacSha1Hex(const ExprValue& key, const ExprValue& v);
Result<std::string> exprHmacSha256Hex(const ExprValue& key, const ExprValue& v);
Result<std::string> exprHmacSha512Hex(const ExprValue& key, const ExprValue& v);

// bcrypt_matches(candidate, hash), predicates only: true when the candidate has 1 to 72
// bytes, the hash is a whole bcrypt hash and it is the hash of the peppered candidate.
bool exprBcryptMatches(std::string_view pepper, const ExprValue& candidate, const ExprValue& hash);
// token_valid(token, purpose, memberHash), predicates only: false without a context or its
// tokenSecret, or when the tenant's secret is empty; else whether the member token holds
// at now.
bool exprTokenValid(const EvalCtx* ctx, const ExprValue& token, const ExprValue& purpose,
                    const ExprValue& memberHash, std::chrono::system_clock::time_point now);

}  // namespace zarnik::formactions
