/*
 * Implements the helper functions of flow expressions and the text form of expression values that
 * they rely on. formatValue and sprintActual print values in the renderer's style, and most
 * helpers read their argument through that text: hashes, base64, digits and bcrypt hash the
 * printed form. json_decode parses with a non-recursive SAX builder capped at a nesting depth, and
 * stringmap recursively turns any-keyed maps into string-keyed ones. The secret and token helpers
 * take their data from the caller (a secret map, an evaluation context) and report absence as an
 * error or as false.
 */
#include "formactions/expr_helpers.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/text_format.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "seal/base64.h"
#include "seal/member_token.h"
#include "utils/digest.h"
#include "utils/money.h"
#include "utils/number_text.h"
#include "utils/password.h"

namespace zarnik::formactions {

// Anchored at both ends, so a name must consist entirely of 1 to 128 letters, digits, '_' or '-'.
const re2::RE2& secretRefNameRe() {
    static const re2::RE2* re = new re2::RE2(R"(^[a-zA-Z0-9_-]{1,128}$)");
    return *re;
}

// Anchored: "$2a$", "$2b$" or "$2y$", a two-digit cost, a '$', then exactly 53 characters of the
// bcrypt alphabet.
const re2::RE2& bcryptHashAnchoredRe() {
    static const re2::RE2* re = new re2::RE2(R"(^\$2[aby]\$\d{2}\$[./A-Za-z0-9]{53}$)");
    return *re;
}

namespace {

// The renderer prints maps with their keys in order; keys of mixed types go by kind first
// (null, bool, integer, double, string, then containers), then by value.
bool keyLess(const ExprValue& a, const ExprValue& b) {
    // Kinds go by variant index, so the integer 5 sorts before the double 1.0.
    if (a.v.index() != b.v.index()) return a.v.index() < b.v.index();
    // Booleans order false before true.
    if (auto x = a.get<bool>()) return !*x && *b.get<bool>();
    if (auto x = a.get<std::int64_t>()) return *x < *b.get<std::int64_t>();
    if (auto x = a.get<double>()) return *x < *b.get<double>();
    if (auto x = a.get<std::string>()) return *x < *b.get<std::string>();
    // Containers of the same kind compare equal, so the stable sort leaves them in the map's own
    // order.
    return false;
}

void appendValue(std::string& out, const ExprValue& v);

// Prints "map[k1:v1 k2:v2]", entries in the order given.
void appendEntries(std::string& out, const std::vector<std::pair<const ExprValue*, const ExprValue*>>& entries) {
    out += "map[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ' ';
        appendValue(out, *entries[i].first);
        out += ':';
        appendValue(out, *entries[i].second);
    }
    out += ']';
}

void appendValue(std::string& out, const ExprValue& v) {
    // Strings are printed without quotes: a list holding 1 and "a" prints as "[1 a]", and null
    // prints as "<nil>".
    if (v.isNull()) {
        out += "<nil>";
    } else if (auto b = v.get<bool>()) {
        out += *b ? "true" : "false";
    } else if (auto i = v.get<std::int64_t>()) {
        out += std::to_string(*i);
    } else if (auto d = v.get<double>()) {
        out += base::formatDouble(*d);
    } else if (auto s = v.get<std::string>()) {
        out += *s;
    } else if (auto l = v.get<ExprList>()) {
        out += '[';
        for (std::size_t k = 0; k < l->size(); ++k) {
            if (k > 0) out += ' ';
            appendValue(out, (*l)[k]);
        }
        out += ']';
    } else if (auto m = v.get<ExprMap>()) {
        // String-keyed maps print in the map's own iteration order; only any-keyed maps are sorted
        // by keyLess first.
        out += "map[";
        bool first = true;
        for (const auto& [key, value] : *m) {
            if (!first) out += ' ';
            first = false;
            out += key;
            out += ':';
            appendValue(out, value);
        }
        out += ']';
    } else if (auto am = v.get<ExprAnyKeyMap>()) {
        std::vector<std::pair<const ExprValue*, const ExprValue*>> entries;
        entries.reserve(am->size());
        for (const auto& [key, value] : *am) entries.emplace_back(&key, &value);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& x, const auto& y) { return keyLess(*x.first, *y.first); });
        appendEntries(out, entries);
    }
}

std::string trimmedText(const ExprValue& v) {
    // The text form with surrounding whitespace removed, for the helpers that parse text.
    return std::string(base::unicode::trimSpace(sprintActual(v)));
}

// The decimals argument of money: an integer as it is, a double truncated toward zero
// (saturating, NaN counting as absent), a text read as an integer; 2 otherwise.
std::int64_t moneyDecimals(std::span<const ExprValue> rest) {
    constexpr std::int64_t kDefault = 2;
    if (rest.empty()) return kDefault;
    const ExprValue& d = rest.front();
    // Examples: 3 stays 3; 2.9 becomes 2; -5.5 becomes -1; 1e20 becomes 1e9; "4" becomes 4; "x"
    // and true fall back to 2.
    if (auto i = d.get<std::int64_t>()) return *i;
    if (auto f = d.get<double>()) {
        if (std::isnan(*f)) return kDefault;
        // Only the clamped range 0..8 matters downstream; saturate instead of overflowing.
        return static_cast<std::int64_t>(std::clamp(std::trunc(*f), -1.0, 1e9));
    }
    if (auto s = d.get<std::string>()) {
        return utils::parseInt64(base::unicode::trimSpace(*s)).value_or(kDefault);
    }
    return kDefault;
}

Result<ExprValue> stringKeyed(const ExprValue& v);

// Converts each value of an already string-keyed map, keeping its keys.
Result<ExprMap> convertedMap(const ExprMap& m) {
    ExprMap out;
    for (const auto& [key, value] : m) {
        auto c = stringKeyed(value);
        if (!c) return std::unexpected(c.error());
        out.emplace(key, std::move(*c));
    }
    return out;
}

// Recurses through lists and maps; scalars come back unchanged.
Result<ExprValue> stringKeyed(const ExprValue& v) {
    if (auto am = v.get<ExprAnyKeyMap>()) {
        ExprMap out;
        for (const auto& [key, value] : *am) {
            const std::string* name = key.get<std::string>();
            if (name == nullptr) {
                // Example: an integer key 1 fails with "stringmap: key 1 is not a string (int)",
                // and the whole conversion fails.
                return failure("stringmap: key " + formatValue(key) + " is not a string (" + typeName(key) + ")");
            }
            auto c = stringKeyed(value);
            if (!c) return std::unexpected(c.error());
            out.insert_or_assign(*name, std::move(*c));
        }
        return ExprValue(std::move(out));
    }
    if (auto m = v.get<ExprMap>()) {
        auto out = convertedMap(*m);
        if (!out) return std::unexpected(out.error());
        return ExprValue(std::move(*out));
    }
    if (auto l = v.get<ExprList>()) {
        ExprList out;
        out.reserve(l->size());
        for (const auto& e : *l) {
            auto c = stringKeyed(e);
            if (!c) return std::unexpected(c.error());
            out.push_back(std::move(*c));
        }
        return ExprValue(std::move(out));
    }
    return v;
}

// Builds an ExprValue from parser events without recursion, so the nesting limit is the
// only bound on depth.
class JsonBuilder {
public:
    using json = nlohmann::json;
    // Values are copied, compared, printed and destroyed recursively, so their depth must
    // stay far from what a thread's stack holds (the renderer's own decoder allows 10000
    // levels; real data nests a few).
    static constexpr std::size_t kMaxDepth = 1000;

    ExprValue result;

    bool null() { return scalar(ExprValue()); }
    bool boolean(bool b) { return scalar(ExprValue(b)); }
    // Integers are stored as doubles, so json_decode("3") yields the float 3.0, not an integer.
    bool number_integer(json::number_integer_t i) { return scalar(ExprValue(static_cast<double>(i))); }
    bool number_unsigned(json::number_unsigned_t u) { return scalar(ExprValue(static_cast<double>(u))); }
    bool number_float(json::number_float_t d, const std::string&) {
        // The parser reads out-of-range literals as infinities; the renderer refuses them.
        if (!std::isfinite(d)) return false;
        return scalar(ExprValue(d));
    }
    bool string(std::string& s) { return scalar(ExprValue(std::move(s))); }
    // Binary values are refused, which stops the parse; json_decode then yields null.
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(ExprValue(ExprMap())); }
    // The key waits here until put stores the value that follows it.
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(ExprValue(ExprList())); }
    bool end_array() { return close(); }
    // Returning false stops the parse; json_decode then yields null.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool scalar(ExprValue v) {
        put(std::move(v));
        return true;
    }
    // Where the next value goes: the top container, or the result when there is none.
    ExprValue* put(ExprValue v) {
        // A value outside any container is the whole document.
        if (stack_.empty()) {
            result = std::move(v);
            return &result;
        }
        ExprValue& top = *stack_.back();
        if (auto* list = std::get_if<ExprList>(&top.v)) {
            list->push_back(std::move(v));
            return &list->back();
        }
        // A repeated key keeps its last value, as the renderer's decoder does.
        auto& map = std::get<ExprMap>(top.v);
        auto [it, inserted] = map.insert_or_assign(std::move(key_), std::move(v));
        return &it->second;
    }
    bool open(ExprValue container) {
        // 1000 open containers are accepted; opening the 1001st fails, and json_decode returns
        // null.
        if (stack_.size() >= kMaxDepth) return false;
        // Containers below the top never change while a child is open, so the pointers
        // on the stack stay valid.
        stack_.push_back(put(std::move(container)));
        return true;
    }
    bool close() {
        // The parser pairs each end event with a start event, so the stack is never empty here.
        stack_.pop_back();
        return true;
    }

    std::vector<ExprValue*> stack_;
    std::string key_;
};

Result<std::string> hexDigestOf(utils::DigestAlgo algo, const ExprValue& v) {
    // Hashes the text form, so null hashes as the empty text and the number 1 hashes as "1".
    auto d = utils::digest(algo, sprintActual(v));
    if (!d) return std::unexpected(d.error());
    return utils::hexLower(*d);
}

Result<std::string> hexHmacOf(utils::DigestAlgo algo, const ExprValue& key, const ExprValue& v) {
    auto d = utils::hmac(algo, sprintActual(key), sprintActual(v));
    if (!d) return std::unexpected(d.error());
    return utils::hexLower(*d);
}

}  // namespace

// Prints a whole value, containers included, in the format described at appendValue.
std::string formatValue(const ExprValue& v) {
    std::string out;
    appendValue(out, v);
    return out;
}

std::string typeName(const ExprValue& v) {
    // The same index order as typeOfValue; these names appear in the helpers' error messages.
    switch (v.v.index()) {
        case 0: return "<nil>";
        case 1: return "bool";
        case 2: return "int";
        case 3: return "float64";
        case 4: return "string";
        case 5: return "[]interface {}";
        case 6: return "map[string]interface {}";
        default: return "map[interface {}]interface {}";
    }
}

std::string sprintActual(const ExprValue& v) {
    // Null prints as empty text here, unlike formatValue's "<nil>".
    if (v.isNull()) return {};
    if (auto s = v.get<std::string>()) return *s;
    return formatValue(v);
}

ExprValue exprNumber(const ExprValue& v) {
    // Nulls and numbers pass through unchanged; every other value is read from its trimmed text.
    if (v.isNull() || v.get<std::int64_t>() || v.get<double>()) return v;
    const std::string text = trimmedText(v);
    // Integers are tried first: "42" gives the integer 42, " 4.5 " gives 4.5, and "abc" or true
    // gives null.
    if (auto i = utils::parseInt64(text)) return *i;
    if (auto d = utils::parseFloat64(text)) return *d;
    return nullptr;
}

// Keeps only ASCII digits of the text form: "a-12.5" gives "125".
std::string exprDigits(const ExprValue& v) {
    std::string out;
    for (char c : sprintActual(v)) {
        if (c >= '0' && c <= '9') out += c;
    }
    return out;
}

Result<std::string> exprMoney(const ExprValue& v, std::span<const ExprValue> rest) {
    // Null formats as empty text; bools and containers fall through to the error below.
    if (v.isNull()) return std::string();
    const std::int64_t decimals = moneyDecimals(rest);
    if (auto i = v.get<std::int64_t>()) return utils::moneyFormat(*i, decimals);
    if (auto d = v.get<double>()) return utils::moneyFormat(*d, decimals);
    if (auto s = v.get<std::string>()) return utils::moneyFormat(std::string_view(*s), decimals);
    return failure("money: not a number: " + formatValue(v));
}

Result<ExprValue> exprStringmap(const ExprValue& v) { return stringKeyed(v); }

// Every failure, whether empty input, a byte-order mark, bad syntax, too deep a nesting, a
// non-finite number or a thrown exception, yields null rather than an error.
ExprValue exprJsonDecode(const ExprValue& v) {
    if (v.isNull()) return nullptr;
    // Invalid bytes read as U+FFFD, as the renderer's decoder reads them inside strings
    // (outside strings they stay a syntax error either way).
    const std::string text = base::utf8::sanitize(trimmedText(v));
    // The parser would skip a byte-order mark that the renderer refuses.
    if (text.empty() || text.starts_with("\xEF\xBB\xBF")) return nullptr;
    JsonBuilder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text, &builder);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) return nullptr;
    return std::move(builder.result);
}

std::string exprBase64Encode(const ExprValue& v) {
    // Null encodes to empty text; other values encode their text form with standard padded base64.
    if (v.isNull()) return {};
    return seal::base64Encode(sprintActual(v), seal::Base64::StdPadded);
}

std::string exprBase64Decode(const ExprValue& v) {
    if (v.isNull()) return {};
    // Null gives empty text; input that does not decode also yields empty text instead of an
    // error.
    return seal::base64Decode(trimmedText(v), seal::Base64::StdPadded).value_or(std::string());
}

// Sixteen random bytes, with the version and variant bits set, printed as lowercase hex in
// 8-4-4-4-12 groups.
Result<std::string> exprUuid() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) return failure("uuid: no random bytes available");
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    const std::string hex = utils::hexLower(std::string_view(reinterpret_cast<const char*>(b), sizeof b));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

std::int64_t exprNow(std::chrono::system_clock::time_point now) {
    // Rounds down, so a time half a second before the epoch gives -1, not 0.
    return std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
}

Result<std::string> exprSecret(const SecretMap& secrets, std::string_view name) {
    // The name is checked before any lookup, so "a b" fails as invalid even if the map has such a
    // key; both errors start with SECRET_NOT_FOUND.
    if (!re2::RE2::PartialMatch(name, secretRefNameRe())) {
        return failure("SECRET_NOT_FOUND: invalid secret name " + base::quote(name));
    }
    auto it = secrets.find(name);
    if (it == secrets.end()) return failure("SECRET_NOT_FOUND: secret://" + std::string(name));
    return it->second;
}

Result<std::string> exprMd5Hex(const ExprValue& v) { return hexDigestOf(utils::DigestAlgo::MD5, v); }
Result<std::string> exprSha1Hex(const ExprValue& v) { return hexDigestOf(utils::DigestAlgo::SHA1, v); }
Result<std::string> exprSha256Hex(const ExprValue& v) { return hexDigestOf(utils::DigestAlgo::SHA256, v); }
Result<std::string> exprSha512Hex(const ExprValue& v) { return hexDigestOf(utils::DigestAlgo::SHA512, v); }

Result<std::string> exprHmacMd5Hex(const ExprValue& key, const ExprValue& v) {
    return hexHmacOf(utils::DigestAlgo::MD5, key, v);
}
Result<std::string> exprHmacSha1Hex(const ExprValue& key, const ExprValue& v) {
    return hexHmacOf(utils::DigestAlgo::SHA1, key, v);
}
Result<std::string> exprHmacSha256Hex(const ExprValue& key, const ExprValue& v) {
    return hexHmacOf(utils::DigestAlgo::SHA256, key, v);
}
Result<std::string> exprHmacSha512Hex(const ExprValue& key, const ExprValue& v) {
    return hexHmacOf(utils::DigestAlgo::SHA512, key, v);
}

// Both arguments are read as text; false comes back for an empty candidate, a malformed hash or a
// mismatch, never an error.
bool exprBcryptMatches(std::string_view pepper, const ExprValue& candidate, const ExprValue& hash) {
    const std::string c = sprintActual(candidate);
    const std::string h = sprintActual(hash);
    // bcrypt reads no more than 72 bytes; a longer candidate would match on its prefix.
    if (c.empty() || c.size() > 72) return false;
    if (!re2::RE2::PartialMatch(h, bcryptHashAnchoredRe())) return false;
    return utils::checkPasswordHashPeppered(c, h, pepper);
}

bool exprTokenValid(const EvalCtx* ctx, const ExprValue& token, const ExprValue& purpose,
                    const ExprValue& memberHash, std::chrono::system_clock::time_point now) {
    // Without a context or a secret source the answer is false, so expressions checked offline
    // never verify a token.
    if (ctx == nullptr || !ctx->tokenSecret) return false;
    const std::string secret = ctx->tokenSecret(ctx->tenantId);
    // An empty secret also answers false before verification.
    if (secret.empty()) return false;
    return seal::verifyMemberToken(secret, ctx->tenantId, sprintActual(token), sprintActual(purpose),
                                   sprintActual(memberHash), now);
}

}  // namespace zarnik::formactions
