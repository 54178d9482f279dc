/*
 * Tests the expression layer that form actions type-check and evaluate. It covers the fixed list
 * of root names, the check environments from exprCheckEnv and exprPredicateCheckEnv, the runtime
 * environment that exprEnv builds from a request context and a secret map, the static scan for
 * literal secret names, and the two check entry points. Check environments hold only zero values
 * and declared types, so checking an expression needs no request data. The predicate environment
 * is the ordinary one plus bcrypt_matches and token_valid. A conformance run replays a fixture of
 * reference outcomes through both entry points and compares the results as text.
 */
#include "formactions/expr_eval.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zarnik::formactions {
namespace {

using Clock = std::chrono::system_clock;

// Renders a name's declared type as text, so a missing declaration becomes "<undeclared>" and the
// tables below can compare it like any other type.
std::string typeOf(const ExprEnvironment& env, std::string_view name) {
    const lang::expr::Type* t = env.declared.find(name);
    return t ? t->name() : "<undeclared>";
}

// The vector comparison checks the order as well as the set, so reordering or renaming a root
// fails here.
TEST(ExprRootNames, AreTheRenderersSeventeenInItsOrder) {
    std::vector<std::string> names;
    for (const auto& r : exprRootNames) names.emplace_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"form", "json", "xml", "query", "results", "member", "params",
                                               "headers", "submission", "site", "cookies", "host",
                                               "token_subject", "raw_body", "method", "ip", "user_agent"}));
}

// The last two rows show that the ordinary environment leaves out the predicate helpers. Only
// exprPredicateCheckEnv declares them.
TEST(ExprCheckEnv, DeclaresEveryRootAndHelperWithItsType) {
    const ExprEnvironment env = exprCheckEnv();
    const std::pair<const char*, const char*> cases[] = {
        {"host", "string"},
        {"ip", "string"},
        {"method", "string"},
        {"raw_body", "string"},
        {"user_agent", "string"},
        {"token_subject", "string"},
        {"headers", "map[string]string"},
        {"form", "map[string]interface {}"},
        {"json", "map[string]interface {}"},
        {"xml", "map[string]interface {}"},
        {"query", "map[string]interface {}"},
        {"results", "map[string]interface {}"},
        {"member", "map[string]interface {}"},
        {"params", "map[string]interface {}"},
        {"submission", "map[string]interface {}"},
        {"site", "map[string]interface {}"},
        {"cookies", "map[string]interface {}"},
        {"number", "func(interface {}) interface {}"},
        {"json_decode", "func(interface {}) interface {}"},
        {"digits", "func(interface {}) string"},
        {"base64_encode", "func(interface {}) string"},
        {"base64_decode", "func(interface {}) string"},
        {"md5_hex", "func(interface {}) string"},
        {"sha1_hex", "func(interface {}) string"},
        {"sha256_hex", "func(interface {}) string"},
        {"sha512_hex", "func(interface {}) string"},
        {"money", "func(interface {}, ...interface {}) (string, error)"},
        {"stringmap", "func(interface {}) (interface {}, error)"},
        {"uuid", "func() string"},
        {"now", "func() int64"},
        {"secret", "func(string) (string, error)"},
        {"hmac_md5_hex", "func(interface {}, interface {}) string"},
        {"hmac_sha1_hex", "func(interface {}, interface {}) string"},
        {"hmac_sha256_hex", "func(interface {}, interface {}) string"},
        {"hmac_sha512_hex", "func(interface {}, interface {}) string"},
        {"bcrypt_matches", "<undeclared>"},
        {"token_valid", "<undeclared>"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(typeOf(env, name), type) << name;
    // Each root value is the zero value of its declared type: empty text for the string roots and
    // an empty map for the map roots.
    EXPECT_EQ(env.values.at("host"), ExprValue(""));
    EXPECT_EQ(env.values.at("headers"), ExprValue(ExprMap{}));
    // Both size checks tie the environment to the root list and to exprHelperSignatures, so adding
    // a root or helper without a declaration fails here.
    EXPECT_EQ(env.values.size(), exprRootNames.size());
    EXPECT_EQ(env.helpers.size(), exprHelperSignatures().size());
}

TEST(ExprPredicateCheckEnv, AddsTheTwoPredicateHelpers) {
    const ExprEnvironment env = exprPredicateCheckEnv();
    EXPECT_EQ(typeOf(env, "bcrypt_matches"), "func(interface {}, interface {}) bool");
    EXPECT_EQ(typeOf(env, "token_valid"), "func(interface {}, interface {}, interface {}) bool");
    EXPECT_EQ(typeOf(env, "secret"), "func(string) (string, error)");
    // With no pepper the hash is checked against the bare candidate; with no evaluation
    // context no token is ever valid.
    const ExprValue bcryptArgs[] = {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"};
    // The check environment binds no pepper, so the hash is compared against the bare candidate
    // text.
    EXPECT_EQ(env.helpers.at("bcrypt_matches")(bcryptArgs), ExprValue(true));
    const ExprValue tokenArgs[] = {"token", "login", "hash"};
    EXPECT_EQ(env.helpers.at("token_valid")(tokenArgs), ExprValue(false));
}

// The language's built-in now is disabled, so the name now reaches the helper declared as func()
// int64, which reads the environment's clock. With expectBool false, a plain expression may
// produce a value of any type.
TEST(ExprCompileOptions, DisableTheLanguagesOwnNow) {
    EXPECT_EQ(exprCompileOptions().disabledBuiltins, std::vector<std::string>{"now"});
    EXPECT_FALSE(exprCompileOptions().expectBool);
}

// The context mixes a null root, a root of an unexpected type, keys that no root names, and
// entries named secret and now that collide with helpers.
TEST(ExprEnv, CopiesTheContextFillsMissingRootsAndLetsHelpersWin) {
    const ExprMap context = {
        {"form", ExprMap{{"email", "a@b.c"}}},
        {"host", nullptr},
        {"ip", 7},
        {"headers", ExprMap{{"X-Token", "t"}}},
        {"cookies", ExprMap{{"n", 1}}},
        {"extra", 2.5},
        {"tags", ExprList{"a"}},
        {"secret", "shadowed"},
        {"now", 0},
    };
    // The second argument is the secret map that the bound secret helper reads from.
    const ExprEnvironment env = exprEnv(context, {{"smtp_pass", "hunter2"}});
    EXPECT_EQ(env.values.at("form"), context.at("form"));
    // A null root is replaced by its zero value, here empty text, instead of staying null.
    EXPECT_EQ(env.values.at("host"), ExprValue(""));
    // A root missing from the context is filled in, here member with an empty map.
    EXPECT_EQ(env.values.at("member"), ExprValue(ExprMap{}));
    // Context entries that share a helper's name are dropped from the values, so the name resolves
    // to the helper alone.
    EXPECT_EQ(env.values.count("secret"), 0u);
    EXPECT_EQ(env.values.count("now"), 0u);

    // Declared types follow the supplied values. So ip is declared int, not string, and extra and
    // tags, which name no root, still get declared.
    const std::pair<const char*, const char*> types[] = {
        {"form", "map[string]interface {}"},
        {"host", "string"},
        {"ip", "int"},  // a context value keeps its own type
        {"headers", "map[string]string"},
        {"extra", "float64"},
        {"tags", "[]interface {}"},
        {"secret", "func(string) (string, error)"},
        {"now", "func() int64"},
    };
    for (const auto& [name, type] : types) EXPECT_EQ(typeOf(env, name), type) << name;

    const ExprValue known[] = {"smtp_pass"};
    EXPECT_EQ(env.helpers.at("secret")(known), ExprValue("hunter2"));
    const ExprValue unknown[] = {"other"};
    auto r = env.helpers.at("secret")(unknown);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "SECRET_NOT_FOUND: secret://other");
}

TEST(ExprEnv, HeadersWithValuesOtherThanTextAreAMapOfAnything) {
    // The headers type is chosen from the content. Text values give map[string]string, and a
    // single non-text value makes it a map of anything.
    const ExprEnvironment env = exprEnv({{"headers", ExprMap{{"n", 1}}}}, {});
    EXPECT_EQ(typeOf(env, "headers"), "map[string]interface {}");
}

TEST(ExprEnv, BoundHelpersRunTheirBodies) {
    // The third argument supplies the clock, so now returns a fixed value instead of the system
    // time.
    const ExprEnvironment env =
        exprEnv({}, {}, [] { return Clock::time_point(std::chrono::seconds(1'700'000'123)); });
    // now yields whole seconds as int64, here exactly the seconds given to the clock.
    EXPECT_EQ(env.helpers.at("now")({}), ExprValue(std::int64_t{1'700'000'123}));
    const ExprValue money[] = {3.14159, 2};
    // The second argument sets the decimals: 3.14159 with 2 gives "3.14".
    EXPECT_EQ(env.helpers.at("money")(money), ExprValue("3.14"));
    const ExprValue digits[] = {"a1-b2 (c3)"};
    EXPECT_EQ(env.helpers.at("digits")(digits), ExprValue("123"));
    const ExprValue hmac[] = {"Jefe", "what do ya want for nothing?"};
    EXPECT_EQ(env.helpers.at("hmac_sha256_hex")(hmac),
              ExprValue("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));

    // exprCheckEnv has no clock, so now fails when called instead of falling back to the system
    // time.
    auto noClock = exprCheckEnv().helpers.at("now")({});
    ASSERT_FALSE(noClock);
    EXPECT_EQ(noClock.error().message, "now: no clock in this environment");
    const ExprValue two[] = {1, 2};
    // Argument counts are checked at call time as well: sha256_hex takes one argument, so two give
    // an error.
    EXPECT_FALSE(env.helpers.at("sha256_hex")(two));
    const ExprValue notText[] = {42};
    // secret needs text, so an int argument fails instead of being converted.
    EXPECT_FALSE(env.helpers.at("secret")(notText));
}

// Results are deduplicated and sorted by byte value. For example, '-' (0x2D) sorts before 'Z'
// (0x5A), '_' (0x5F) and 'a' (0x61), and 'b','a','b' gives a,b.
TEST(ExprSecretNames, ListsLiteralNamesOnceInByteOrder) {
    // No name is listed for a variable argument, a name over 128 bytes, a dot, an empty name, a
    // blank between secret and its parenthesis, or empty source.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"secret('b') + secret('a') + secret('b')", {"a", "b"}},
        {"secret(\"smtp_pass\")", {"smtp_pass"}},
        {"secret(\"mixed')", {"mixed"}},  // the quotes need not match
        {"secret( 'spaced'\t)", {"spaced"}},
        {"secret('Z') + secret('_') + secret('a') + secret('-')", {"-", "Z", "_", "a"}},
        {"secret(name)", {}},
        {"secret('" + std::string(129, 'n') + "')", {}},
        {"secret('" + std::string(128, 'n') + "')", {std::string(128, 'n')}},
        {"secret('smtp.pass')", {}},
        {"secret('')", {}},
        {"secret ('a')", {}},
        {"", {}},
    };
    for (const auto& [source, want] : cases) EXPECT_EQ(exprSecretNames(source), want) << source;
}

// Every byte as a character of the name, as the blank around it and as its quote: names
// are letters, digits, '_' and '-'; the blanks are space, tab, line feed, form feed and
// carriage return; the quotes ' and ".
TEST(ExprSecretNames, NameBlankAndQuoteClassesByteByByte) {
    // Same byte class as the secret-name rule; it decides the expected result for every byte.
    auto nameByte = [](int b) {
        return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '-';
    };
    const std::string blanks = " \t\n\f\r";
    // Each of the 256 bytes is tried three ways: inside a name, as padding around a quoted name,
    // and as the quote itself.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const std::string name = std::string("a") + c + "z";
        using Names = std::vector<std::string>;
        EXPECT_EQ(exprSecretNames("secret('" + name + "')"), nameByte(b) ? Names{name} : Names{}) << b;
        // Only these five bytes count as blanks. Vertical tab (0x0B), for example, leaves the call
        // unmatched.
        const bool blank = c != 0 && blanks.find(c) != std::string::npos;
        EXPECT_EQ(exprSecretNames(std::string("secret(") + c + "'k'" + c + ")"), blank ? Names{"k"} : Names{}) << b;
        const bool quote = c == '\'' || c == '"';
        EXPECT_EQ(exprSecretNames(std::string("secret(") + c + "k" + c + ")"), quote ? Names{"k"} : Names{}) << b;
    }
}

// exprSecretCallRe holds the name in its one capture group. PartialMatch finds the call inside a
// longer expression and skips the blanks around the quotes.
TEST(ExprSecretCallRe, CapturesTheName) {
    std::string name;
    EXPECT_TRUE(re2::RE2::PartialMatch("x + secret( \"k-1\" ) + y", exprSecretCallRe(), &name));
    EXPECT_EQ(name, "k-1");
}

// Roots, helpers with their arity, and names outside the environment, checked through
// both entry points.
TEST(CheckExprSource, AcceptsTheEnvironmentAndRefusesWhatIsOutsideIt) {
    // Every accepted source must pass both entry points, because the predicate environment only
    // adds names to the ordinary one.
    for (const char* ok : {"form.email", "headers['X-Token']", "raw_body", "secret('smtp_pass')",
                           "money(form.price)", "money(form.price, 0)", "now()", "now() + 1", "1 + 1",
                           "sha256_hex(form.a)", "hmac_sha256_hex(site.key, raw_body)", "uuid()",
                           // Two durations are ordered like numbers.
                           "duration('1h') > duration('1m')", "duration(form.a) <= duration('1m')"}) {
        // The error message is printed only when a check fails, to show why a valid source was
        // refused.
        EXPECT_TRUE(checkExprSource(ok)) << ok << ": " << checkExprSource(ok).error().message;
        EXPECT_TRUE(checkPredicateExpr(ok)) << ok;
    }
    // Each message gives the error, the position as (line:column), the source, and a caret line
    // padded with dots to the column. For example, column 8 in secret(42) gives seven dots before
    // the caret.
    const std::pair<const char*, const char*> errors[] = {
        {"session.user", "unknown name session (1:1)\n | session.user\n | ^"},
        {"secret(42)", "cannot use int as argument (type string) to call secret  (1:8)\n | secret(42)\n | .......^"},
        {"sha256_hex('a', 'b')", "too many arguments to call sha256_hex (1:1)\n | sha256_hex('a', 'b')\n | ^"},
        {"money(price)", "unknown name price (1:7)\n | money(price)\n | ......^"},
        {"duration('1h') > 1",
         "invalid operation: > (mismatched types time.Duration and int) (1:16)\n | duration('1h') > 1\n | ...............^"},
        {"duration('1h') < now()",
         "invalid operation: < (mismatched types time.Duration and int64) (1:16)\n | duration('1h') < now()\n | ...............^"},
        {"bcrypt_matches(form.password, member.hash)",
         "unknown name bcrypt_matches (1:1)\n | bcrypt_matches(form.password, member.hash)\n | ^"},
    };
    for (const auto& [source, want] : errors) {
        auto r = checkExprSource(source);
        ASSERT_FALSE(r) << source;
        EXPECT_EQ(r.error().message, want);
    }
    // The same bcrypt_matches source that the ordinary check refuses with "unknown name" passes
    // the predicate check.
    EXPECT_TRUE(checkPredicateExpr("bcrypt_matches(form.password, member.hash)"));
    EXPECT_TRUE(checkPredicateExpr("token_valid(form.t, 'p', member.hash)"));
}

// One fixture row: its physical line number, the source, and the expected outcome for each entry
// point. An outcome is "OK" or the exact error message.
struct ConformanceCase {
    int line = 0;
    std::string src, expr, pred;
};

std::vector<ConformanceCase> loadConformance() {
    // If the file cannot be opened, no lines are read and the size assertion in the test fails.
    std::ifstream in(ZARNIK_SOURCE_DIR "/tests/fixtures/reference/expr-conformance.jsonl");
    std::vector<ConformanceCase> cases;
    std::string text;
    // line also counts blank lines, so reported numbers match the file even though blank lines are
    // skipped.
    for (int line = 1; std::getline(in, text); ++line) {
        if (text.empty()) continue;
        // A bad line is recorded as a failure and skipped, so the remaining cases still run.
        auto parsed = zarnik::testing::parseUnorderedJsonOrNothing(text);
        if (!parsed) {
            ADD_FAILURE() << "line " << line << " is not JSON";
            continue;
        }
        const auto& j = *parsed;
        ConformanceCase c;
        c.line = line;
        // When a row has no pred member, the predicate check is expected to give the same outcome
        // as expr.
        c.src = j.at("src").get<std::string>();
        c.expr = j.at("expr").get<std::string>();
        // The predicate outcome is given only where it differs.
        c.pred = j.contains("pred") ? j.at("pred").get<std::string>() : c.expr;
        cases.push_back(std::move(c));
    }
    return cases;
}

// The renderer follows a few messages with a stack trace of its own process, which no
// other program can reproduce; the cases mark the spot with a last line
// "<... stack trace follows>", and only the message before it is compared.
std::optional<std::string_view> messageBeforeTrace(std::string_view want) {
    // The marker must be the final line: rfind finds the last "\n<", and the suffix check confirms
    // it is the trace marker.
    const auto cut = want.rfind("\n<");
    if (cut == std::string_view::npos || !want.ends_with(" stack trace follows>")) return std::nullopt;
    return want.substr(0, cut);
}

::testing::AssertionResult sameOutcome(const Status& got, std::string_view want) {
    // A success is rendered as "OK", so successes and errors are compared in the same text form.
    const std::string text = got ? "OK" : got.error().message;
    if (text == want) return ::testing::AssertionSuccess();
    // With a marker, the got message may equal the text before it or continue on further lines.
    // For example, "boom\n<... stack trace follows>" accepts "boom" and "boom\nmore".
    if (auto message = messageBeforeTrace(want)) {
        if (text == *message || text.starts_with(std::string(*message) + "\n")) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got:\n" << text << "\nwant:\n" << want;
}

TEST(ExprConformance, EveryReferenceCaseGivesTheRenderersOutcome) {
    const auto cases = loadConformance();
    // Requiring more than 400 cases catches an empty or truncated fixture that would otherwise
    // pass with nothing checked.
    ASSERT_GT(cases.size(), 400u);
    for (const auto& c : cases) {
        EXPECT_TRUE(sameOutcome(checkExprSource(c.src), c.expr)) << "line " << c.line << ": " << c.src;
        EXPECT_TRUE(sameOutcome(checkPredicateExpr(c.src), c.pred)) << "line " << c.line << " (predicate): " << c.src;
    }
}

}  // namespace
}  // namespace zarnik::formactions
