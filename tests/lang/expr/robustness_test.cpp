// No input crashes the compiler: huge and deeply nested sources, invalid UTF-8, random
// token soup. Deep nesting is refused with a clean error; the recursion that remains fits
// in a small thread stack.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include "lang/expr/expr.h"
#include "lang/expr/test_env.h"

namespace zarnik::lang::expr {
namespace {

const Environment& env() {
    static const Environment e = testing::partEnvironment(true);
    return e;
}

std::string outcome(std::string_view src) {
    auto r = compile(src, env(), testing::partOptions());
    return r ? "OK" : r.error().message;
}

std::string firstLine(std::string_view src) {
    std::string m = outcome(src);
    return m.substr(0, m.find('\n'));
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Concatenation without operator+ on literals (GCC 12 warns falsely on those).
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) out += p;
    return out;
}

constexpr std::size_t kMiB = 1 << 20;
const char* const kTooDeep = "compilation failed: expression nests too deeply";

TEST(ExprRobustness, MegabyteOfOpenersIsRefusedCleanly) {
    for (const char* opener : {"(", "[", "-", "!", "not ", "len(", "secret(", "form.a[", "1 ? 2 : "}) {
        const std::string src = repeat(opener, kMiB / std::string_view(opener).size());
        const std::string got = firstLine(src);
        EXPECT_EQ(got.rfind(kTooDeep, 0), 0u) << opener << ": " << got.substr(0, 120);
    }
    // A map literal cannot nest without parentheses: the second "{" is not a key.
    EXPECT_EQ(firstLine(repeat("{", kMiB)).rfind("a map key must be", 0), 0u);
}

TEST(ExprRobustness, MegabyteStringLiteral) {
    const std::string body = repeat("abcdefgh", kMiB / 8);
    EXPECT_EQ(outcome(cat({"'", body, "'"})), "OK");
    EXPECT_EQ(outcome(cat({"`", body, "`"})), "OK");
    EXPECT_EQ(outcome(cat({"secret('", body, "')"})), "OK");
    EXPECT_EQ(firstLine(cat({"'", body})), cat({"literal not terminated (1:", std::to_string(body.size() + 2), ")"}));
    EXPECT_EQ(firstLine(cat({repeat("'a' + ", 100000), "'a'"})).rfind("compilation failed: expression exceeds maximum allowed nodes", 0), 0u);
}

TEST(ExprRobustness, LongFlatSourcesCompile) {
    // Left-deep chains are walked without recursion: 2400 terms (under the node budget).
    EXPECT_EQ(outcome(repeat("form.x + ", 2399) + "form.x"), "OK");
    EXPECT_EQ(outcome(repeat("host == 'a' || ", 2499) + "host == 'b'"), "OK");
    EXPECT_EQ(outcome(cat({repeat(" ", kMiB), "1"})), "OK");
    EXPECT_EQ(outcome(cat({"1", repeat(" ", kMiB)})), "OK");
    EXPECT_EQ(outcome(cat({"// ", repeat("x", kMiB), "\n1"})), "OK");
}

TEST(ExprRobustness, ModerateNestingStillCompiles) {
    EXPECT_EQ(outcome(repeat("(", 200) + "1" + repeat(")", 200)), "OK");
    EXPECT_EQ(outcome(repeat("len(", 200) + "host" + repeat(")", 200)).rfind("invalid argument for len", 0), 0u);
    EXPECT_EQ(outcome(repeat("[", 200) + repeat("]", 200)), "OK");
    EXPECT_EQ(outcome("form" + repeat(".a", 400)), "OK");
    EXPECT_EQ(outcome(repeat("host == 'a' ? 1 : ", 200) + "2"), "OK");
    EXPECT_EQ(outcome(repeat("if form.a { 1 } else ", 200) + "{ 2 }"), "OK");
}

// The parser nests at most 256 levels (the whole expression is the first) and the checker
// walks trees at most 512 high: each row compiles at its deepest and is refused one level
// further, with the column of the token that went one level too deep.
TEST(ExprRobustness, NestingIsRefusedOneLevelPastTheLimit) {
    struct Case {
        const char* open;
        const char* leaf;
        const char* close;
        std::size_t deepest;
        const char* tooDeep;  // the first line one level deeper
    };
    const Case cases[] = {
        {"(", "1", ")", 255, "compilation failed: expression nests too deeply (1:257)"},
        {"[", "1", "]", 255, "compilation failed: expression nests too deeply (1:257)"},
        {"-", "1", "", 255, "compilation failed: expression nests too deeply (1:257)"},
        {"!", "true", "", 255, "compilation failed: expression nests too deeply (1:257)"},
        {"not ", "true", "", 255, "compilation failed: expression nests too deeply (1:1025)"},
        {"{a: ", "1", "}", 255, "compilation failed: expression nests too deeply (1:1025)"},
        {"2 ** ", "1", "", 255, "compilation failed: expression nests too deeply (1:1281)"},
        {"form.a[", "1", "]", 255, "compilation failed: expression nests too deeply (1:1793)"},
        {"secret(", "'a'", ")", 255, "compilation failed: expression nests too deeply (1:1793)"},
        {"true ? 2 : ", "1", "", 255, "compilation failed: expression nests too deeply (1:2813)"},
        // An if's else branch is one level below the if itself.
        {"if true { 1 } else ", "{ 2 }", "", 254, "compilation failed: expression nests too deeply (1:4830)"},
    };
    for (const Case& c : cases) {
        auto source = [&](std::size_t n) { return cat({repeat(c.open, n), c.leaf, repeat(c.close, n)}); };
        SCOPED_TRACE(c.open);
        EXPECT_EQ(outcome(source(c.deepest)), "OK");
        EXPECT_EQ(firstLine(source(c.deepest + 1)), c.tooDeep);
    }
    // A member chain is not nested in the parser; its height is: 511 members on a root
    // make a tree 512 high.
    EXPECT_EQ(outcome("form" + repeat(".a", 511)), "OK");
    EXPECT_EQ(firstLine("form" + repeat(".a", 512)), "compilation failed: expression nests too deeply (1:1028)");
}

TEST(ExprRobustness, InvalidUtf8) {
    // An invalid byte is one character, U+FFFD; it is printed as the raw byte in the snippet.
    EXPECT_EQ(outcome("ab\xff"), "unrecognized character: U+FFFD '\xef\xbf\xbd' (1:3)\n | ab\xff\n | ..^");
    EXPECT_EQ(outcome("'\xff\xfe'"), "OK");
    EXPECT_EQ(outcome("`\xc3`"), "OK");
    EXPECT_EQ(outcome("1 // \xff\xfe\n+ 1"), "OK");
    EXPECT_EQ(firstLine("'\xe2\x82' + 1"), "invalid operation: + (mismatched types string and int) (1:6)");
    EXPECT_EQ(firstLine("\xed\xa0\x80"), "unrecognized character: U+FFFD '\xef\xbf\xbd' (1:1)");
    EXPECT_EQ(firstLine("form.a \xc0\xaf"), "unrecognized character: U+FFFD '\xef\xbf\xbd' (1:8)");
    EXPECT_EQ(firstLine("secret('\xff') + 1"), "invalid operation: + (mismatched types string and int) (1:13)");
    EXPECT_EQ(firstLine("'a\xff' b"), "unexpected token Identifier(\"b\") (1:6)");
    EXPECT_EQ(firstLine("'a' 'b\xff'"), "unexpected token String(\"b\xef\xbf\xbd\") (1:5)");
    EXPECT_EQ(firstLine("b'\xff' b'x'"), "unexpected token Bytes(\"x\") (1:6)");
    EXPECT_EQ(firstLine("1 b'\xff'"), "unexpected token Bytes(\"\\xff\") (1:3)");
    std::string all;
    for (int b = 0x80; b < 0x100; ++b) all += static_cast<char>(b);
    EXPECT_NE(outcome(all), "OK");
    EXPECT_EQ(outcome(cat({"'", all, "'"})), "OK");
}

TEST(ExprRobustness, ControlCharactersAndNul) {
    EXPECT_EQ(firstLine(std::string("\x07")), "unrecognized character: U+0007 (1:1)");
    EXPECT_EQ(firstLine(std::string("1 +\0 2", 6)), "unrecognized character: U+0000 (1:4)");
    EXPECT_EQ(outcome(std::string("'a\0b'", 5)), "OK");
}

// Random soups of tokens and bytes: the compiler returns, and the same input gives the
// same answer twice.
TEST(ExprRobustness, RandomSoup) {
    const char* const pieces[] = {
        "(", ")", "[", "]", "{", "}", ",", ";", ":", "::", "?", "?.", "??", ".", "..", "#", "##", "|", "||",
        "&&", "&", "!", "!=", "=", "==", "<", "<=", ">", ">=", "+", "-", "*", "**", "/", "%", "^", " ", "\n",
        "\t", "'", "\"", "`", "\\", "0", "1", "0x", "1e", "1.5", "_", "$env", "form", "host", "headers",
        "secret", "now", "len", "map", "filter", "reduce", "sortBy", "let", "if", "else", "not", "in",
        "matches", "contains", "and", "or", "true", "false", "nil", "'a'", "'['", "\"\\u{1F600}\"", "b'x'",
        "x", "y", "/*", "*/", "//", "\xff", "\xc3\xa9", "é", "日本", "#index", "#acc", ".x", "date", "get",
        "upper", "money", "number", "1 % 0", "sum", "count", "groupBy", "toJSON", "?:"};
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), len(1, 24);
    for (int iter = 0; iter < 20000; ++iter) {
        std::string src;
        const std::size_t n = len(rng);
        for (std::size_t i = 0; i < n; ++i) src += pieces[pick(rng)];
        const std::string a = outcome(src);
        const std::string b = outcome(src);
        ASSERT_EQ(a, b) << src;
        ASSERT_FALSE(a.empty()) << src;
        ASSERT_NE(a.back(), '\n') << src;
    }
}

#if defined(__unix__) || defined(__APPLE__)
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
constexpr std::size_t kSmallStack = 32u << 20;  // sanitized and unoptimised frames are much larger
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kSmallStack = 32u << 20;
#else
constexpr std::size_t kSmallStack = 512u << 10;
#endif
#else
constexpr std::size_t kSmallStack = 512u << 10;
#endif

// In an optimised build the deepest sources the limits let through still fit in a
// 512 KiB stack (half of the Windows default for a main thread).
TEST(ExprRobustness, DeepestAcceptedSourcesFitInASmallStack) {
    struct Job {
        bool done = false;
        static void* run(void* p) {
            auto* job = static_cast<Job*>(p);
            const char* const openers[] = {"(", "[", "-", "not ", "len(", "secret(", "form.a[", "1 ? 2 : ",
                                           "filter(form.x, ", "if true { 1 } else "};
            for (const char* o : openers) {
                for (std::size_t n : {100, 250, 255, 256, 300, 600}) outcome(repeat(o, n) + "1" + repeat(")", n));
            }
            outcome("form" + repeat(".a", 510));
            outcome("form" + repeat(".a", 600));
            outcome(repeat("form.x + ", 2400) + "1");
            outcome(repeat("x ?? ", 500) + "1");
            job->done = true;
            return nullptr;
        }
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kSmallStack);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, &Job::run, &job), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(job.done);
}
#endif

}  // namespace
}  // namespace zarnik::lang::expr
