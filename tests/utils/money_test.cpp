#include "utils/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zarnik::utils {
namespace {

struct Case {
    MoneyInput v;
    std::int64_t decimals;
    std::string want;
};

TEST(MoneyFormat, PrintsCorrectlyRoundedFixedPoint) {
    const Case cases[] = {
        {3.14159, 2, "3.14"},
        {std::string_view("1e3"), 0, "1000"},
        {2.5, 0, "2"},      // an exact tie rounds to even
        {3.5, 0, "4"},
        {0.125, 2, "0.12"},
        {2.675, 2, "2.67"},  // the double below 2.675 that the text names
        {1.005, 2, "1.00"},
        {-1.5, 0, "-2"},
        {-12.345678, 3, "-12.346"},
        {1234567.891, 2, "1234567.89"},  // no grouping
        {0.1, 8, "0.10000000"},
        {std::int64_t{42}, 2, "42.00"},
        {std::int64_t{-7}, 0, "-7"},
        // Integers keep every digit, also past what a double holds.
        {std::int64_t{9007199254740993}, 1, "9007199254740993.0"},
        {std::string_view("  12.5\n"), 2, "12.50"},
        {std::string_view("-0x1p-1"), 1, "-0.5"},
    };
    for (const auto& c : cases) {
        auto r = moneyFormat(c.v, c.decimals);
        ASSERT_TRUE(r) << c.want;
        EXPECT_EQ(*r, c.want);
    }
}

TEST(MoneyFormat, ClampsDecimalsToZeroThroughEight) {
    const Case cases[] = {
        {1.23456789123, 12, "1.23456789"},
        {1.23456789123, 8, "1.23456789"},
        {std::int64_t{5}, 9, "5.00000000"},
        {9.99, -1, "10"},
        {9.99, std::numeric_limits<std::int64_t>::min(), "10"},
        {9.99, std::numeric_limits<std::int64_t>::max(), "9.99000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(moneyFormat(c.v, c.decimals), c.want);
}

TEST(MoneyFormat, AmountsThatRoundToZeroCarryNoMinusSign) {
    EXPECT_EQ(moneyFormat(-0.001, 2), "0.00");
    EXPECT_EQ(moneyFormat(-0.0, 0), "0");
    EXPECT_EQ(moneyFormat(std::string_view("-0"), 2), "0.00");
    EXPECT_EQ(moneyFormat(-0.005, 2), "-0.01");  // the double lies just beyond -0.005
}

TEST(MoneyFormat, HandlesTheWholeRangeOfDoubles) {
    auto big = moneyFormat(std::numeric_limits<double>::max(), 8);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), 309u + 1 + 8);
    EXPECT_EQ(big->substr(0, 6), "179769");
    EXPECT_EQ(big->substr(big->size() - 9), ".00000000");
    EXPECT_EQ(moneyFormat(std::numeric_limits<double>::denorm_min(), 8), "0.00000000");
}

TEST(MoneyFormat, RefusesWhatIsNotAFiniteNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<MoneyInput, std::string> cases[] = {
        {std::string_view("abc"), "money: not a number: abc"},
        {std::string_view(""), "money: not a number: "},
        {std::string_view(" 12 eur"), "money: not a number:  12 eur"},
        {std::string_view("1,50"), "money: not a number: 1,50"},
        {std::string_view("1e400"), "money: not a number: 1e400"},
        {std::string_view("NaN"), "money: not a number: NaN"},
        {std::string_view("-inf"), "money: not a number: -inf"},
        {std::numeric_limits<double>::quiet_NaN(), "money: not a number: NaN"},
        {inf, "money: not a number: +Inf"},
        {-inf, "money: not a number: -Inf"},
    };
    for (const auto& [v, want] : cases) {
        auto r = moneyFormat(v, 2);
        ASSERT_FALSE(r) << want;
        EXPECT_EQ(r.error().message, want);
    }
}

}  // namespace
}  // namespace zarnik::utils
