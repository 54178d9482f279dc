#include "utils/money.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "base/unicode.h"
#include "utils/number_text.h"

namespace zarnik::utils {

namespace {

Error notANumber(std::string_view shown) {
    return Error("money: not a number: " + std::string(shown));
}

// A result whose digits are all zero gets no minus sign: an amount that rounds to nothing
// is no debt, and "-0.00" on a receipt reads as one.
void dropNegativeZero(std::string& s) {
    if (s.empty() || s[0] != '-') return;
    if (s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
}

std::string formatDouble(double v, int decimals) {
    // Room for the 309 integer digits of the largest double, the point, the decimals and
    // the sign.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s = ec == std::errc() ? std::string(buf, end) : std::string();
    dropNegativeZero(s);
    return s;
}

// Integers are exact, also beyond the 53 bits a double holds.
std::string formatInt(std::int64_t v, int decimals) {
    std::string s = std::to_string(v);
    if (decimals > 0) {
        s += '.';
        s.append(static_cast<std::size_t>(decimals), '0');
    }
    return s;
}

}  // namespace

Result<std::string> moneyFormat(const MoneyInput& v, std::int64_t decimals) {
    int places = static_cast<int>(std::clamp<std::int64_t>(decimals, 0, kMoneyMaxDecimals));
    if (const auto* i = std::get_if<std::int64_t>(&v)) return formatInt(*i, places);

    double d = 0;
    if (const auto* f = std::get_if<double>(&v)) {
        d = *f;
        if (std::isnan(d)) return std::unexpected(notANumber("NaN"));
        if (std::isinf(d)) return std::unexpected(notANumber(d > 0 ? "+Inf" : "-Inf"));
    } else {
        std::string_view text = std::get<std::string_view>(v);
        auto parsed = parseFloat64(base::unicode::trimSpace(text));
        if (!parsed || !std::isfinite(*parsed)) return std::unexpected(notANumber(text));
        d = *parsed;
    }
    return formatDouble(d, places);
}

}  // namespace zarnik::utils
