#pragma once
// Money amounts as the renderer prints them: fixed-point text with a chosen number of
// decimals, correctly rounded, no grouping.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/errors.h"

namespace zarnik::utils {

inline constexpr std::int64_t kMoneyMaxDecimals = 8;

// A number, or a text that must read (after trimming) as a double.
using MoneyInput = std::variant<std::int64_t, double, std::string_view>;

// decimals below 0 count as 0 and above kMoneyMaxDecimals as that. NaN, the infinities
// and unreadable texts fail with "money: not a number: <value as shown>".
Result<std::string> moneyFormat(const MoneyInput& v, std::int64_t decimals);

}  // namespace zarnik::utils
