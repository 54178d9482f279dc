// The checker's rules for the operators over time.Time and time.Duration operands: what
// each operator accepts with a time or a duration on either side, the type it gives, and
// the exact refusal for what it does not accept.
//
// Durations are not numbers: `d + 1`, `d / 2` and `d % 2` are refused while `d * 2` is a
// duration. An interface {} operand (a value of any type) passes where the other operand
// is of a kind the operator takes, and the result is then unknown; the nil literal is no
// such value (it passes only ==, !=, ?? and membership in an array).
#include <gtest/gtest.h>

#include <string>

#include "lang/expr/expr.h"
#include "lang/expr/test_env.h"

namespace zarnik::lang::expr {
namespace {

// The operands, each with the Go spelling the messages use for it.
struct Operand {
    const char* src;
    const char* type;
};
constexpr Operand kOperands[] = {
    {"t", "time.Time"}, {"d", "time.Duration"}, {"i", "int"},    {"f", "float64"}, {"i64", "int64"},
    {"a", "interface {}"}, {"s", "string"},     {"b", "bool"},   {"nil", "unknown"},
};
constexpr std::size_t kNumOperands = sizeof(kOperands) / sizeof(kOperands[0]);

Environment operandEnv() {
    Environment env;
    env.declare("t", Type::time());
    env.declare("d", Type::duration());
    env.declare("i", Type::int_());
    env.declare("f", Type::float64());
    env.declare("i64", Type::int64());
    env.declare("a", Type::any());
    env.declare("s", Type::string());
    env.declare("b", Type::boolean());
    env.declare("m", Type::mapOf(Type::string(), Type::any()));
    return env;
}

// "= TYPE" for a source that compiles (TYPE: the result's Go spelling), else the first line
// of the error text.
std::string outcome(const std::string& src, const Environment& env, const Options& opts = {}) {
    auto r = compile(src, env, opts);
    if (r) return "= " + r->resultType().name();
    const std::string& m = r.error().message;
    return m.substr(0, m.find('\n'));
}

// A cell of the operator matrices: the result type, or kNo for the refusal
// "invalid operation: OP (mismatched types L and R)" at the operator.
constexpr const char* kNo = "refused";
constexpr const char* T = "time.Time";
constexpr const char* D = "time.Duration";
constexpr const char* B = "bool";
constexpr const char* U = "unknown";
constexpr const char* A = "interface {}";

// One left operand against the right operands in the order of kOperands
// (t, d, i, f, i64, a, s, b, nil). Rows whose left operand is neither a time nor a duration
// give only the first two cells (t and d); the others are no concern here.
struct MatrixRow {
    const char* op;
    const char* left;
    const char* cells[kNumOperands];
};

const MatrixRow kMatrix[] = {
    // right:      t    d    i    f    i64  a    s    b    nil
    {"+", "t",   {kNo, T,   kNo, kNo, kNo, U,   kNo, kNo, kNo}},
    {"+", "d",   {T,   D,   kNo, kNo, kNo, U,   kNo, kNo, kNo}},
    {"+", "i",   {kNo, kNo}},
    {"+", "f",   {kNo, kNo}},
    {"+", "i64", {kNo, kNo}},
    {"+", "a",   {U,   U}},
    {"+", "s",   {kNo, kNo}},
    {"+", "b",   {kNo, kNo}},
    {"+", "nil", {kNo, kNo}},

    {"-", "t",   {D,   T,   kNo, kNo, kNo, U,   kNo, kNo, kNo}},
    {"-", "d",   {kNo, D,   kNo, kNo, kNo, U,   kNo, kNo, kNo}},
    {"-", "i",   {kNo, kNo}},
    {"-", "f",   {kNo, kNo}},
    {"-", "i64", {kNo, kNo}},
    {"-", "a",   {U,   U}},
    {"-", "s",   {kNo, kNo}},
    {"-", "b",   {kNo, kNo}},
    {"-", "nil", {kNo, kNo}},

    // A duration scales by any number and by a duration; a time does not scale.
    {"*", "t",   {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"*", "d",   {kNo, D,   D,   D,   D,   U,   kNo, kNo, kNo}},
    {"*", "i",   {kNo, D}},
    {"*", "f",   {kNo, D}},
    {"*", "i64", {kNo, D}},
    {"*", "a",   {kNo, U}},
    {"*", "s",   {kNo, kNo}},
    {"*", "b",   {kNo, kNo}},
    {"*", "nil", {kNo, kNo}},

    // Division, remainder and powers take numbers only.
    {"/", "t",   {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"/", "d",   {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"/", "i",   {kNo, kNo}},
    {"/", "f",   {kNo, kNo}},
    {"/", "i64", {kNo, kNo}},
    {"/", "a",   {kNo, kNo}},
    {"/", "nil", {kNo, kNo}},
    {"%", "t",   {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"%", "d",   {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"%", "i",   {kNo, kNo}},
    {"%", "i64", {kNo, kNo}},
    {"%", "a",   {kNo, kNo}},
    {"**", "t",  {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"**", "d",  {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"**", "i",  {kNo, kNo}},
    {"**", "a",  {kNo, kNo}},
    {"^", "t",   {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"^", "d",   {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"^", "f",   {kNo, kNo}},
    {"^", "a",   {kNo, kNo}},
    {"..", "t",  {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"..", "d",  {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"..", "i",  {kNo, kNo}},
    {"..", "a",  {kNo, kNo}},

    // Equality: a time with a time, a duration with a duration, anything with a value of any
    // type or with nil; a duration is not an int64 although it holds one.
    {"==", "t",   {B,   kNo, kNo, kNo, kNo, B,   kNo, kNo, B}},
    {"==", "d",   {kNo, B,   kNo, kNo, kNo, B,   kNo, kNo, B}},
    {"==", "i",   {kNo, kNo}},
    {"==", "f",   {kNo, kNo}},
    {"==", "i64", {kNo, kNo}},
    {"==", "a",   {B,   B}},
    {"==", "s",   {kNo, kNo}},
    {"==", "b",   {kNo, kNo}},
    {"==", "nil", {B,   B}},
    {"!=", "t",   {B,   kNo, kNo, kNo, kNo, B,   kNo, kNo, B}},
    {"!=", "d",   {kNo, B,   kNo, kNo, kNo, B,   kNo, kNo, B}},
    {"!=", "i",   {kNo, kNo}},
    {"!=", "i64", {kNo, kNo}},
    {"!=", "a",   {B,   B}},
    {"!=", "nil", {B,   B}},

    // Ordering: a time with a time, a duration with a duration; nil orders with nothing.
    {"<", "t",    {B,   kNo, kNo, kNo, kNo, B,   kNo, kNo, kNo}},
    {"<", "d",    {kNo, B,   kNo, kNo, kNo, B,   kNo, kNo, kNo}},
    {"<", "i",    {kNo, kNo}},
    {"<", "f",    {kNo, kNo}},
    {"<", "i64",  {kNo, kNo}},
    {"<", "a",    {B,   B}},
    {"<", "s",    {kNo, kNo}},
    {"<", "b",    {kNo, kNo}},
    {"<", "nil",  {kNo, kNo}},
    {"<=", "t",   {B,   kNo, kNo, kNo, kNo, B,   kNo, kNo, kNo}},
    {"<=", "d",   {kNo, B,   kNo, kNo, kNo, B,   kNo, kNo, kNo}},
    {"<=", "i",   {kNo, kNo}},
    {"<=", "a",   {B,   B}},
    {"<=", "nil", {kNo, kNo}},
    {">", "t",    {B,   kNo, kNo, kNo, kNo, B,   kNo, kNo, kNo}},
    {">", "d",    {kNo, B,   kNo, kNo, kNo, B,   kNo, kNo, kNo}},
    {">", "i64",  {kNo, kNo}},
    {">", "a",    {B,   B}},
    {">", "s",    {kNo, kNo}},
    {">=", "t",   {B,   kNo, kNo, kNo, kNo, B,   kNo, kNo, kNo}},
    {">=", "d",   {kNo, B,   kNo, kNo, kNo, B,   kNo, kNo, kNo}},
    {">=", "f",   {kNo, kNo}},
    {">=", "a",   {B,   B}},
    {">=", "nil", {kNo, kNo}},

    // Logic takes booleans, string operators strings: neither takes a time or a duration,
    // not even against a value of any type.
    {"&&", "t",  {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"&&", "d",  {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"&&", "a",  {kNo, kNo}},
    {"&&", "b",  {kNo, kNo}},
    {"||", "t",  {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"||", "b",  {kNo, kNo}},
    {"and", "d", {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"and", "a", {kNo, kNo}},
    {"or", "t",  {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"or", "b",  {kNo, kNo}},
    {"contains", "t",   {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"contains", "s",   {kNo, kNo}},
    {"contains", "a",   {kNo, kNo}},
    {"startsWith", "d", {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"startsWith", "s", {kNo, kNo}},
    {"endsWith", "t",   {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"endsWith", "a",   {kNo, kNo}},
    {"matches", "t",    {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"matches", "d",    {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {"matches", "s",    {kNo, kNo}},
    {"matches", "a",    {kNo, kNo}},

    // ?? never fails: the left side's type when the right one fits it (or either is nil),
    // else unknown.
    {"??", "t",   {T,   U,   U,   U,   U,   U,   U,   U,   T}},
    {"??", "d",   {U,   D,   U,   U,   U,   U,   U,   U,   D}},
    {"??", "i",   {U,   U}},
    {"??", "i64", {U,   U}},
    {"??", "a",   {A,   A}},
    {"??", "s",   {U,   U}},
    {"??", "nil", {T,   D}},
};

TEST(ExprTimeOperators, EveryOperandPairOfEachOperator) {
    const Environment env = operandEnv();
    for (const auto& row : kMatrix) {
        const std::string left = row.left;
        std::string leftType;
        for (const auto& o : kOperands)
            if (left == o.src) leftType = o.type;
        ASSERT_FALSE(leftType.empty()) << left;
        for (std::size_t c = 0; c < kNumOperands; ++c) {
            if (!row.cells[c]) continue;
            const std::string src = left + " " + row.op + " " + kOperands[c].src;
            const std::string want =
                row.cells[c] == kNo
                    ? "invalid operation: " + std::string(row.op) + " (mismatched types " + leftType + " and " +
                          kOperands[c].type + ") (1:" + std::to_string(left.size() + 2) + ")"
                    : "= " + std::string(row.cells[c]);
            EXPECT_EQ(outcome(src, env), want) << src;
        }
    }
}

// The refusals of the other shapes, and the operators of one operand.
TEST(ExprTimeOperators, MembershipUnaryAndOtherRefusals) {
    struct Case { const char* src; const char* want; };
    const Case cases[] = {
        // `in` over an array compares with its elements by the equality rule.
        {"t in [t]", "= bool"},
        {"d in [d, d]", "= bool"},
        {"a in [t]", "= bool"},
        {"nil in [d]", "= bool"},
        {"d in [t]", "cannot use time.Duration as type time.Time in array (1:3)"},
        {"t in [d]", "cannot use time.Time as type time.Duration in array (1:3)"},
        {"d in [1]", "cannot use time.Duration as type int in array (1:3)"},
        {"i64 in [d]", "cannot use int64 as type time.Duration in array (1:5)"},
        {"1 in [d]", "cannot use int as type time.Duration in array (1:3)"},
        // `in` over a map checks the key type.
        {"t in m", "cannot use time.Time as type string in map key (1:3)"},
        {"d in m", "cannot use time.Duration as type string in map key (1:3)"},
        // A time is a record: a name may be tested against its fields.
        {"s in t", "= bool"},
        {"a in t", "= bool"},
        {"i in t", "invalid operation: in (mismatched types int and time.Time) (1:3)"},
        {"t in d", "invalid operation: in (mismatched types time.Time and time.Duration) (1:3)"},
        {"a in d", "invalid operation: in (mismatched types interface {} and time.Duration) (1:3)"},
        {"d in s", "invalid operation: in (mismatched types time.Duration and string) (1:3)"},
        {"t not in [d]", "cannot use time.Time as type time.Duration in array (1:7)"},
        // A literal pattern is compiled before the operand types are looked at.
        {"t matches '['", "error parsing regexp: missing closing ]: `[` (1:3)"},
        {"t matches 'x'", "invalid operation: matches (mismatched types time.Time and string) (1:3)"},
        // Unary operators: a duration is no number, a time no boolean.
        {"-d", "invalid operation: - (mismatched type time.Duration) (1:1)"},
        {"+d", "invalid operation: + (mismatched type time.Duration) (1:1)"},
        {"-t", "invalid operation: - (mismatched type time.Time) (1:1)"},
        {"!t", "invalid operation: ! (mismatched type time.Time) (1:1)"},
        {"not d", "invalid operation: not (mismatched type time.Duration) (1:1)"},
        // Results feed the next operator.
        {"t - t + t", "= time.Time"},
        {"t - t - t", "invalid operation: - (mismatched types time.Duration and time.Time) (1:7)"},
        {"d * 2 * 1.5", "= time.Duration"},
        {"(t - t) / 2", "invalid operation: / (mismatched types time.Duration and int) (1:9)"},
        {"t + d > t", "= bool"},
        {"t < t <= t", "= bool"},
        {"d < d < t", "invalid operation: < (mismatched types time.Duration and time.Time) (1:7)"},
        {"t ?? t + d", "Operator (+) and coalesce expressions (?\?) cannot be mixed. Wrap either by parentheses. (1:8)"},
        {"(t ?? t) + d", "= time.Time"},
    };
    const Environment env = operandEnv();
    for (const auto& c : cases) EXPECT_EQ(outcome(c.src, env), c.want) << c.src;
}

// The same rules where the values come from: the builtins date() and duration(), the
// methods of a time and a duration, and the environment's now() (an int64 of seconds, not
// a time), in the flow expression environment.
TEST(ExprTimeOperators, ValuesFromBuiltinsAndMethods) {
    struct Case { const char* src; const char* want; };
    const Case cases[] = {
        {"date(host) - date(host)", "= time.Duration"},
        {"date(host) + duration('1h')", "= time.Time"},
        {"duration('1h') + date(host)", "= time.Time"},
        {"date(host) - duration('1h')", "= time.Time"},
        {"duration('1h') * 2", "= time.Duration"},
        {"now() * duration('1s')", "= time.Duration"},
        {"date(host).Sub(date(host)) > duration('1h')", "= bool"},
        {"date(host).Add(duration('1h')) == date(host)", "= bool"},
        {"duration('90m').Hours() * 2", "= float64"},
        {"date(host).Unix() + 1", "= int"},
        {"date(host) + form.x", "= unknown"},
        {"form.x - date(host)", "= unknown"},
        {"date(host) == nil", "= bool"},
        {"now() + duration('1s')", "invalid operation: + (mismatched types int64 and time.Duration) (1:7)"},
        {"now() > date(host)", "invalid operation: > (mismatched types int64 and time.Time) (1:7)"},
        {"now() == duration('1s')", "invalid operation: == (mismatched types int64 and time.Duration) (1:7)"},
        {"duration('1h') / 2", "invalid operation: / (mismatched types time.Duration and int) (1:16)"},
        {"duration('1h') % 60", "invalid operation: % (mismatched types time.Duration and int) (1:16)"},
        {"date(host) + date(host)", "invalid operation: + (mismatched types time.Time and time.Time) (1:12)"},
        {"date(host) * 2", "invalid operation: * (mismatched types time.Time and int) (1:12)"},
        {"date(host) < duration('1h')", "invalid operation: < (mismatched types time.Time and time.Duration) (1:12)"},
        {"host + date(host)", "invalid operation: + (mismatched types string and time.Time) (1:6)"},
        {"date(host).Sub(duration('1h'))",
         "cannot use time.Duration as argument (type time.Time) to call Sub  (1:16)"},
    };
    const Environment env = testing::partEnvironment(false);
    for (const auto& c : cases) EXPECT_EQ(outcome(c.src, env, testing::partOptions()), c.want) << c.src;
}

}  // namespace
}  // namespace zarnik::lang::expr
