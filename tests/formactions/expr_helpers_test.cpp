/*
 * Tests the helper functions behind the expression names by calling them directly, without an
 * environment. Expected texts follow the renderer's printing of values, so the cases pin down
 * float formats, map key order, error wording and refusals at the edges. Bcrypt hashes for the
 * tests are made with the system's crypt_r. Member tokens are built with the seal module, and an
 * EvalCtx supplies the tenant id and a tokenSecret callback that exprTokenValid uses to look up
 * the secret.
 */
#include "formactions/expr_helpers.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "seal/member_token.h"
#include "seal/sealing.h"
#include "utils/password.h"

namespace zarnik::formactions {
namespace {

using Clock = std::chrono::system_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// In these cases a whole double prints without a point (60). A single significant digit at 1e6
// prints as 1e+06, while 123456 prints in full. Small values switch to exponent form between
// 0.0001 and 0.00001.
TEST(ExprValueText, PrintsValuesAsTheRendererDoes) {
    // In these examples, map keys are printed sorted. For the any-key map, the bool key comes
    // first, then the int, then the float, then the text key.
    const std::tuple<ExprValue, std::string, std::string> cases[] = {
        // value, formatValue, typeName
        {nullptr, "<nil>", "<nil>"},
        {true, "true", "bool"},
        {-42, "-42", "int"},
        {3.14, "3.14", "float64"},
        {60.0, "60", "float64"},
        {1e6, "1e+06", "float64"},
        {123456.0, "123456", "float64"},
        {0.0001, "0.0001", "float64"},
        {0.00001, "1e-05", "float64"},
        {"text", "text", "string"},
        {ExprList{1, "a", nullptr, ExprList{}}, "[1 a <nil> []]", "[]interface {}"},
        {ExprMap{{"b", ExprList{"x"}}, {"a", 1}}, "map[a:1 b:[x]]", "map[string]interface {}"},
        {ExprAnyKeyMap{{"b", 1}, {2, "x"}, {true, nullptr}, {1.5, 0}}, "map[true:<nil> 2:x 1.5:0 b:1]",
         "map[interface {}]interface {}"},
    };
    for (const auto& [v, text, type] : cases) {
        EXPECT_EQ(formatValue(v), text);
        EXPECT_EQ(typeName(v), type) << text;
        // sprintActual matches formatValue except for null, which it prints as empty text instead
        // of "<nil>".
        EXPECT_EQ(sprintActual(v), v.isNull() ? "" : text);
    }
}

// Numbers pass through unchanged. Text is trimmed of blanks, then read as an integer if it is one,
// otherwise as a double. Anything else, including partly numeric text, gives null.
TEST(ExprNumber, KeepsNumbersAndReadsTexts) {
    const std::pair<ExprValue, ExprValue> cases[] = {
        {nullptr, nullptr},
        {7, 7},
        {2.5, 2.5},
        {"42", 42},
        {" -17\t", -17},
        {"3.5", 3.5},
        {"1e3", 1000.0},
        {"9223372036854775808", 9223372036854775808.0},  // past 64 bits: a double
        {"12abc", nullptr},
        {"", nullptr},
        {true, nullptr},
        {ExprList{1}, nullptr},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(exprNumber(in), want) << formatValue(in);
    // The kind of the result is checked as well: integer text gives an int64, and exponent text
    // gives a double.
    EXPECT_TRUE(exprNumber("42").get<std::int64_t>());
    EXPECT_TRUE(exprNumber("1e3").get<double>());
}

// Numbers are reduced through their printed text, so -12 gives "12" and 3.5 gives "35".
TEST(ExprDigits, KeepsOnlyAsciiDigits) {
    EXPECT_EQ(exprDigits("a1-b2 (c3)"), "123");
    EXPECT_EQ(exprDigits("+49 (0) 30 1234-567"), "490301234567");
    EXPECT_EQ(exprDigits("٣٤ ５"), "");  // digits of other scripts are not ASCII digits
    EXPECT_EQ(exprDigits(-12), "12");
    EXPECT_EQ(exprDigits(3.5), "35");
    EXPECT_EQ(exprDigits(nullptr), "");
}

// The value is read as in exprNumber, and null gives empty text. The decimals come from the first
// extra value only. A double is truncated toward zero and an unreadable value falls back to 2. The
// count is clamped to 0..8, which is why both 12 and 1e300 give eight places.
TEST(ExprMoney, FormatsWithTheRequestedDecimals) {
    struct Case {
        ExprValue v;
        ExprList rest;
        std::string want;
    };
    // The -2.5 case gives -2, so a half is not rounded away from zero. The -0.004 case gives
    // "0.00" with no minus sign.
    const Case cases[] = {
        {3.14159, {2}, "3.14"},
        {"1e3", {0}, "1000"},
        {nullptr, {}, ""},
        {nullptr, {"junk"}, ""},
        {12, {}, "12.00"},           // two decimals when absent
        {1.23456, {1.9}, "1.2"},     // a double is truncated
        {1.23456, {-0.9}, "1"},
        {1.23456, {" 3 "}, "1.235"}, // a text is read as an integer
        {1.23456, {"3.5"}, "1.23"},  // ... or ignored
        {1.23456, {true}, "1.23"},
        {1.23456, {nullptr}, "1.23"},
        {1.23456, {std::numeric_limits<double>::quiet_NaN()}, "1.23"},
        {1.23456, {1e300}, "1.23456000"},
        {1.23456, {-5}, "1"},
        {1.23456, {12}, "1.23456000"},
        {1.23456, {3, 0, "x"}, "1.235"},  // values after the first are ignored
        {"  -2.5 ", {0}, "-2"},
        {-0.004, {2}, "0.00"},
    };
    for (const auto& c : cases) {
        auto r = exprMoney(c.v, c.rest);
        ASSERT_TRUE(r) << formatValue(c.v) << ": " << r.error().message;
        EXPECT_EQ(*r, c.want) << formatValue(c.v) << " " << formatValue(c.rest);
    }
}

// The failure message prints the refused value with formatValue, so lists and maps appear in their
// printed form.
TEST(ExprMoney, RefusesWhatIsNotANumber) {
    const std::pair<ExprValue, std::string> cases[] = {
        {"abc", "money: not a number: abc"},
        {"", "money: not a number: "},
        {true, "money: not a number: true"},
        {ExprList{1, 2}, "money: not a number: [1 2]"},
        {ExprMap{{"amount", 1}}, "money: not a number: map[amount:1]"},
        {std::numeric_limits<double>::infinity(), "money: not a number: +Inf"},
        {"NaN", "money: not a number: NaN"},
    };
    for (const auto& [v, want] : cases) {
        auto r = exprMoney(v, {});
        ASSERT_FALSE(r) << want;
        EXPECT_EQ(r.error().message, want);
    }
}

// Any-key maps are converted to string-keyed maps at every depth, through lists and maps alike.
// Values that are not maps, such as 5 or an already string-keyed map, come back unchanged.
TEST(ExprStringmap, GivesEveryMapStringKeys) {
    const ExprValue in = ExprList{
        ExprAnyKeyMap{{"name", "a"}, {"tags", ExprList{ExprAnyKeyMap{{"k", 1}}}}},
        ExprMap{{"inner", ExprAnyKeyMap{{"x", nullptr}}}},
        5,
    };
    const ExprValue want = ExprList{
        ExprMap{{"name", "a"}, {"tags", ExprList{ExprMap{{"k", 1}}}}},
        ExprMap{{"inner", ExprMap{{"x", nullptr}}}},
        5,
    };
    EXPECT_EQ(exprStringmap(in), want);
    for (const ExprValue& plain : {ExprValue(nullptr), ExprValue("s"), ExprValue(1.5), ExprValue(ExprMap{})}) {
        EXPECT_EQ(exprStringmap(plain), plain);
    }
}

// The message names the first offending key with its printed value and type name. It also finds
// keys nested inside a list, inside a map.
TEST(ExprStringmap, NamesTheFirstKeyThatIsNotAString) {
    const std::pair<ExprValue, std::string> cases[] = {
        {ExprAnyKeyMap{{1, "a"}}, "stringmap: key 1 is not a string (int)"},
        {ExprAnyKeyMap{{"ok", 1}, {2.5, "a"}}, "stringmap: key 2.5 is not a string (float64)"},
        {ExprAnyKeyMap{{true, "a"}}, "stringmap: key true is not a string (bool)"},
        {ExprAnyKeyMap{{nullptr, "a"}}, "stringmap: key <nil> is not a string (<nil>)"},
        {ExprList{ExprMap{{"deep", ExprAnyKeyMap{{7, 1}}}}}, "stringmap: key 7 is not a string (int)"},
    };
    for (const auto& [v, want] : cases) {
        auto r = exprStringmap(v);
        ASSERT_FALSE(r) << want;
        EXPECT_EQ(r.error().message, want);
    }
}

// Every number decodes as a double, so 1 becomes 1.0. A non-text input is first turned into its
// printed text, so 7 reads as 7.0. Trailing text, trailing commas, single quotes, comments, a
// byte-order mark and out-of-range numbers all give null instead of an error.
TEST(ExprJsonDecode, ReadsOneJsonValueWithDoubles) {
    const std::pair<ExprValue, ExprValue> cases[] = {
        {R"( {"a": [1, "x", null, true], "b": {"c": -2.5}} )",
         ExprMap{{"a", ExprList{1.0, "x", nullptr, true}}, {"b", ExprMap{{"c", -2.5}}}}},
        {"42", 42.0},
        {"18446744073709551616", 18446744073709551616.0},
        {R"({"k": 1, "k": 2})", ExprMap{{"k", 2.0}}},  // the last of a repeated key
        {"\"a\xff\"", "a\xEF\xBF\xBD"},                 // an invalid byte reads as U+FFFD
        {"1e-400", 0.0},
        {7, 7.0},  // the text of any value is read
        {true, true},
        {nullptr, nullptr},
        {"", nullptr},
        {" \n ", nullptr},
        {"nul", nullptr},
        {"{} x", nullptr},
        {"[1,]", nullptr},
        {"{'a': 1}", nullptr},
        {"/* c */ 1", nullptr},
        {"\xEF\xBB\xBF{}", nullptr},  // no byte-order mark
        {"1e400", nullptr},           // beyond a double
        {"[1e400]", nullptr},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(exprJsonDecode(in), want) << formatValue(in);
    // Even an integer literal like 3 comes back as a double, not an int.
    EXPECT_TRUE(exprJsonDecode("3").get<double>());
}

// nested(n) builds n arrays around one object, that is n+1 levels. So 999 gives 1000 levels, which
// is accepted, and 1000 gives 1001, which is refused.
TEST(ExprJsonDecode, RefusesNestingBeyondAThousandLevels) {
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + "{\"k\": 1}" + std::string(depth, ']');
    };
    const ExprValue deep = exprJsonDecode(nested(999));
    ASSERT_TRUE(deep.get<ExprList>());
    // What the other helpers do to a value of the deepest kind must not exhaust the stack.
    const ExprValue copy = deep;
    // Copying, comparing, printing and stringmap must each get through a value 1000 levels deep.
    EXPECT_EQ(copy, deep);
    EXPECT_EQ(formatValue(deep), std::string(999, '[') + "map[k:1]" + std::string(999, ']'));
    EXPECT_EQ(exprStringmap(deep), deep);

    // An unclosed run of a million brackets must also give null without exhausting the stack.
    EXPECT_EQ(exprJsonDecode(nested(1000)), nullptr);
    EXPECT_EQ(exprJsonDecode(std::string(1'000'000, '[')), nullptr);
}

// Decoding trims blanks at both ends and accepts a line feed inside, but not a space. Every
// refusal gives empty text, not an error.
TEST(ExprBase64, EncodesTextAndDecodesTrimmedText) {
    EXPECT_EQ(exprBase64Encode("hello"), "aGVsbG8=");
    EXPECT_EQ(exprBase64Encode(42), "NDI=");
    EXPECT_EQ(exprBase64Encode(""), "");
    EXPECT_EQ(exprBase64Encode(nullptr), "");
    EXPECT_EQ(exprBase64Decode(" aGVsbG8=\n"), "hello");
    EXPECT_EQ(exprBase64Decode("aGVs\nbG8="), "hello");
    EXPECT_EQ(exprBase64Decode("aGVsbG8"), "");   // padding is required
    EXPECT_EQ(exprBase64Decode("aGVs bG8="), ""); // inner blanks are not
    EXPECT_EQ(exprBase64Decode("aGVsbG8-"), "");  // the URL alphabet is not
    EXPECT_EQ(exprBase64Decode(nullptr), "");
}

TEST(ExprUuid, IsARandomVersionFourUuid) {
    // The pattern requires 4 as the version digit and 8, 9, a or b as the variant digit. The two
    // calls must differ.
    const re2::RE2 shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    auto a = exprUuid();
    auto b = exprUuid();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(re2::RE2::FullMatch(*a, shape)) << *a;
    EXPECT_TRUE(re2::RE2::FullMatch(*b, shape)) << *b;
    EXPECT_NE(*a, *b);
}

TEST(ExprNow, GivesWholeSecondsOfTheGivenTime) {
    EXPECT_EQ(exprNow(Clock::time_point(seconds(1'700'000'000) + milliseconds(999))), 1'700'000'000);
    EXPECT_EQ(exprNow(Clock::time_point()), 0);
    // Seconds are floored, so half a second before the epoch gives -1, not 0.
    EXPECT_EQ(exprNow(Clock::time_point(milliseconds(-500))), -1);  // floor, not toward zero
}

TEST(ExprSecret, ReadsValidNamesFromTheSecrets) {
    const SecretMap secrets = {{"smtp_pass", "hunter2"}, {"API-key-2", "k"}, {std::string(128, 'n'), "long"}};
    EXPECT_EQ(exprSecret(secrets, "smtp_pass"), "hunter2");
    EXPECT_EQ(exprSecret(secrets, "API-key-2"), "k");
    EXPECT_EQ(exprSecret(secrets, std::string(128, 'n')), "long");

    const std::pair<std::string, std::string> failures[] = {
        {"missing", "SECRET_NOT_FOUND: secret://missing"},
        {"Smtp_pass", "SECRET_NOT_FOUND: secret://Smtp_pass"},
        {"smtp.pass", R"(SECRET_NOT_FOUND: invalid secret name "smtp.pass")"},
        {"", R"(SECRET_NOT_FOUND: invalid secret name "")"},
        {std::string(129, 'n'), "SECRET_NOT_FOUND: invalid secret name \"" + std::string(129, 'n') + "\""},
        {"smtp_pass\n", R"(SECRET_NOT_FOUND: invalid secret name "smtp_pass\n")"},
        {"a b\"", R"(SECRET_NOT_FOUND: invalid secret name "a b\"")"},
        {"pässword", R"(SECRET_NOT_FOUND: invalid secret name "pässword")"},
    };
    for (const auto& [name, want] : failures) {
        auto r = exprSecret(secrets, name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message, want);
    }
}

TEST(ExprDigests, HashTheTextOfTheValue) {
    EXPECT_EQ(exprMd5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(exprSha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(exprSha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(exprSha512Hex("abc"),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(exprMd5Hex(nullptr), "d41d8cd98f00b204e9800998ecf8427e");  // null is the empty text
    EXPECT_EQ(exprSha256Hex(42), exprSha256Hex("42"));
    EXPECT_EQ(exprSha256Hex(true), exprSha256Hex("true"));
}

// Key and message are both the printed text of their values, so null keys with an empty key and 7
// matches "7".
TEST(ExprDigests, HmacsAreKeyedWithTheTextOfTheKey) {
    const ExprValue key = "Jefe", msg = "what do ya want for nothing?";
    EXPECT_EQ(exprHmacMd5Hex(key, msg), "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(exprHmacSha1Hex(key, msg), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(exprHmacSha256Hex(key, msg), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(exprHmacSha512Hex(key, msg),
              "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
              "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
    EXPECT_EQ(exprHmacSha256Hex(nullptr, nullptr),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
    EXPECT_EQ(exprHmacSha256Hex(7, 8), exprHmacSha256Hex("7", "8"));
}

// Secret names are letters, digits, '_' and '-': every byte is tried in a name.
bool nameByte(int b) {
    // Same byte class as the secret-name pattern; used to compare the pattern and exprSecret byte
    // by byte.
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '-';
}

TEST(SecretRefNameRe, AcceptsOnlyWholeNamesOfTheNameSet) {
    for (const std::string& ok : {std::string("a"), std::string("smtp_pass"), std::string("A-9_z"), std::string(128, 'x')}) {
        EXPECT_TRUE(re2::RE2::PartialMatch(ok, secretRefNameRe())) << ok;
    }
    for (const std::string& bad : {std::string(""), std::string("a.b"), std::string(" a"), std::string("a\n"),
                                   std::string("ä"), std::string(129, 'x'), std::string("secret://a")}) {
        EXPECT_FALSE(re2::RE2::PartialMatch(bad, secretRefNameRe())) << bad;
    }
    for (int b = 0; b < 256; ++b) {
        const std::string name = std::string("a") + static_cast<char>(b) + "z";
        EXPECT_EQ(re2::RE2::PartialMatch(name, secretRefNameRe()), nameByte(b)) << b;
        // exprSecret applies the same name rule as the pattern for every byte, not only the
        // lookup.
        EXPECT_EQ(exprSecret({{name, "v"}}, name).has_value(), nameByte(b)) << b;
    }
}

// Builds a bcrypt setting from the prefix, cost 04 and a 22-character salt. crypt_data is
// allocated on the heap because the structure is large. A failed crypt_r gives empty text.
std::string bcryptOf(const std::string& input, const char* prefix = "$2b$") {
    const std::string setting = std::string(prefix) + "04$abcdefghijklmnopqrstuu";
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_r(input.c_str(), setting.c_str(), data.get());
    return out ? std::string(out) : std::string();
}

TEST(BcryptHashAnchoredRe, AcceptsWholeHashesOfThreeKinds) {
    // The tests only pass this hash around; its contents are never taken apart.
    const std::string body = "05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
    for (const char* kind : {"$2a$", "$2b$", "$2y$"}) {
        EXPECT_TRUE(re2::RE2::PartialMatch(kind + body, bcryptHashAnchoredRe())) << kind;
    }
    // Refused forms include the 2x kind, a missing letter, a one-digit cost, one character too
    // many or too few, a leading space and a trailing line feed.
    for (const std::string& bad : {"$2x$" + body, "$2$" + body, "$2a$5$" + body.substr(3),
                                  "$2a$" + body + "x", "$2a$" + body.substr(0, body.size() - 1),
                                  " $2a$" + body, "$2a$" + body + "\n"}) {
        EXPECT_FALSE(re2::RE2::PartialMatch(bad, bcryptHashAnchoredRe())) << bad;
    }
}

// The arguments are the pepper, the candidate (whose printed text is checked) and the hash. A null
// candidate never matches.
TEST(ExprBcryptMatches, ChecksTheTextOfTheCandidateUnderThePepper) {
    EXPECT_TRUE(exprBcryptMatches("", "U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
    EXPECT_FALSE(exprBcryptMatches("", "U*V", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));

    // crypt_r reads a C string, so a NUL inside the peppered input would cut it short. The loop
    // appends '+' until the input has no NUL.
    std::string pepper = "pepper";
    // A pepper under which the peppered input of "1234" holds no NUL byte.
    while (utils::pepperedInput("1234", pepper)->find('\0') != std::string::npos) pepper += "+";
    const std::string hash = bcryptOf(*utils::pepperedInput("1234", pepper));
    EXPECT_TRUE(exprBcryptMatches(pepper, "1234", hash));
    EXPECT_TRUE(exprBcryptMatches(pepper, 1234, hash));  // the text of a number
    EXPECT_FALSE(exprBcryptMatches("", "1234", hash));
    EXPECT_FALSE(exprBcryptMatches(pepper, "12345", hash));
    EXPECT_FALSE(exprBcryptMatches(pepper, nullptr, hash));
}

TEST(ExprBcryptMatches, RefusesCandidatesAndHashesOutOfShape) {
    // Candidates longer than 72 bytes are refused. An empty candidate is refused even against the
    // hash of empty text.
    const std::string at72(72, 'p');
    const std::string hash72 = bcryptOf(at72);
    EXPECT_TRUE(exprBcryptMatches("", at72, hash72));
    // bcrypt itself reads 72 bytes, so a longer candidate would pass on its prefix.
    EXPECT_FALSE(exprBcryptMatches("", at72 + "q", hash72));
    EXPECT_FALSE(exprBcryptMatches("", "", bcryptOf("")));

    // The system's bcrypt accepts the 2x kind; the helper does not.
    const std::string hash2x = bcryptOf("pw", "$2x$");
    // The assertion makes sure the system really produced a 2x hash before the helper's refusal of
    // it is tested.
    ASSERT_EQ(hash2x.substr(0, 4), "$2x$");
    EXPECT_TRUE(utils::checkPasswordHashPeppered("pw", hash2x, ""));
    EXPECT_FALSE(exprBcryptMatches("", "pw", hash2x));
    EXPECT_FALSE(exprBcryptMatches("", "pw", bcryptOf("pw") + "\n"));
    // A list holding a valid hash is not itself a hash.
    EXPECT_FALSE(exprBcryptMatches("", "pw", ExprList{bcryptOf("pw")}));
}

// Builds a sealed member token whose text is purpose.expiry.member-7.code. The code is an HMAC
// over secret, tenant, purpose, expiry, member and hash, so changing any of them breaks the token.
// before is ten seconds ahead of expiry.
struct TokenFixture {
    std::string secret = "tenant-secret";
    std::string tenant = "tenant-1";
    std::int64_t expiry = 1'700'000'000;
    Clock::time_point before = Clock::time_point(seconds(1'700'000'000 - 10));

    std::string token(const std::string& purpose, const std::string& hash) const {
        const std::string code = seal::memberTokenHMAC(secret, tenant, purpose, expiry, "member-7", hash);
        return seal::testing::sealToken(purpose + "." + std::to_string(expiry) + ".member-7." + code,
                                        seal::memberTokenKey(secret), "0123456789ab");
    }
};

TEST(ExprTokenValid, ChecksTheTokenWithTheTenantsSecret) {
    TokenFixture f;
    std::vector<std::string> asked;
    EvalCtx ctx;
    ctx.tenantId = f.tenant;
    // Records each tenant the check asks about, so the test can verify the secret is fetched once,
    // for the context's tenant.
    ctx.tokenSecret = [&](std::string_view tenant) {
        asked.emplace_back(tenant);
        return f.secret;
    };
    const std::string t = f.token("login", "$2b$hash");
    EXPECT_TRUE(exprTokenValid(&ctx, t, "login", "$2b$hash", f.before));
    EXPECT_EQ(asked, std::vector<std::string>{"tenant-1"});
    EXPECT_FALSE(exprTokenValid(&ctx, t, "reset", "$2b$hash", f.before));
    EXPECT_FALSE(exprTokenValid(&ctx, t, "login", "$2b$other", f.before));
    // before plus eleven seconds is one second past expiry.
    EXPECT_FALSE(exprTokenValid(&ctx, t, "login", "$2b$hash", f.before + seconds(11)));
    EXPECT_FALSE(exprTokenValid(&ctx, t, "login", nullptr, f.before));
    EXPECT_FALSE(exprTokenValid(&ctx, ExprList{t}, "login", "$2b$hash", f.before));

    // The token is unchanged, but the secret is now looked up for a different tenant, so the code
    // no longer matches.
    ctx.tenantId = "tenant-2";  // the code binds the token to its tenant
    EXPECT_FALSE(exprTokenValid(&ctx, t, "login", "$2b$hash", f.before));
}

TEST(ExprTokenValid, IsFalseWithoutASecretToCheckWith) {
    TokenFixture f;
    const std::string t = f.token("login", "h");
    // With no context, no callback, or a callback that returns empty text, the check fails instead
    // of verifying against nothing.
    EXPECT_FALSE(exprTokenValid(nullptr, t, "login", "h", f.before));
    EvalCtx ctx;
    ctx.tenantId = f.tenant;
    EXPECT_FALSE(exprTokenValid(&ctx, t, "login", "h", f.before));
    ctx.tokenSecret = [](std::string_view) { return std::string(); };
    EXPECT_FALSE(exprTokenValid(&ctx, t, "login", "h", f.before));
}

}  // namespace
}  // namespace zarnik::formactions
