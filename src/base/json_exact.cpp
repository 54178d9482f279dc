// Numbers as the reader takes them: each as a 64-bit integer or a double when that holds it
// as written, else as its own text.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "base/json_internal.h"
#include "base/text_format.h"

namespace zarnik::base::json {

namespace {

// A written number as sign, significant digits (no leading or trailing zeros) and the
// decimal exponent of the first digit: the form shortestDigits gives a double.
ShortestDigits writtenDigits(std::string_view raw) {
    ShortestDigits d;
    std::size_t i = 0;
    if (i < raw.size() && raw[i] == '-') {
        d.negative = true;
        ++i;
    }
    std::string mantissa;
    long long point = 0;  // digits before the decimal point
    for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i, ++point) mantissa += raw[i];
    if (i < raw.size() && raw[i] == '.')
        for (++i; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i) mantissa += raw[i];
    long long exp = 0;
    if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < raw.size() && (raw[i] == '+' || raw[i] == '-')) negExp = raw[i++] == '-';
        // An exponent past any double's range only has to stay past it.
        for (; i < raw.size(); ++i) exp = std::min<long long>(exp * 10 + (raw[i] - '0'), INT_MAX);
        if (negExp) exp = -exp;
    }
    std::size_t lead = mantissa.find_first_not_of('0');
    if (lead == std::string::npos) {
        d.digits = "0";
        return d;
    }
    std::size_t last = mantissa.find_last_not_of('0');
    d.digits = mantissa.substr(lead, last - lead + 1);
    const long long e = point - 1 - static_cast<long long>(lead) + exp;
    d.exp10 = static_cast<int>(std::clamp<long long>(e, INT_MIN / 2, INT_MAX / 2));
    return d;
}

// The number of significant digits of a literal's mantissa (0 for a zero).
std::size_t significantDigits(std::string_view raw) {
    std::size_t count = 0, zeros = 0;
    bool seen = false;
    for (char c : raw) {
        if (c == 'e' || c == 'E') break;
        if (c < '0' || c > '9') continue;
        if (c == '0') {
            if (seen) ++zeros;
            continue;
        }
        if (seen) count += zeros;
        zeros = 0;
        seen = true;
        ++count;
    }
    return count;
}

// Whether d, read from the literal raw, writes back as the same number: its shortest digits
// and their place are the written ones.
bool heldAsWritten(std::string_view raw, double d) {
    // A normal double keeps any 15 significant digits, and they are its shortest form.
    const std::size_t digits = significantDigits(raw);
    if (digits == 0 || (digits <= DBL_DIG && std::fabs(d) >= DBL_MIN)) return true;
    const ShortestDigits written = writtenDigits(raw);
    const ShortestDigits held = shortestDigits(d);
    return held.negative == written.negative && held.digits == written.digits && held.exp10 == written.exp10;
}

// Refuses the first number beyond a double's range, its offset counted from `base`.
struct RangeSink : detail::NullSink {
    std::size_t base = 0;
    Status scalar(std::string_view lit, std::size_t pos, char first, bool) {
        if (first != '-' && (first < '0' || first > '9')) return {};
        double d = 0;
        auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), d);
        // Out of range and at least 1 in magnitude: above the largest double.
        if (ec == std::errc::result_out_of_range && writtenDigits(lit).exp10 >= 0)
            return std::unexpected(detail::syntaxError(base + pos, fmt::format("number {} is out of range", lit)));
        return {};
    }
};

}  // namespace

namespace detail {

// Integers that fit stay integers, except -0: no integer holds its sign, and the writer
// gives negative zero as -0, so it reads as that double.
Value decodeNumber(std::string_view lit) {
    const bool integral = lit.find_first_of(".eE") == std::string_view::npos;
    if (integral) {
        if (lit == "-0") return Value(-0.0);
        if (auto n = rawInt64(lit)) return Value(*n);
        if (lit[0] != '-') {
            std::uint64_t u = 0;
            auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), u);
            if (ec == std::errc() && end == lit.data() + lit.size()) return Value(u);
        }
        // Beyond 64 bits an integer keeps its digits, whatever a double would make of it.
        return numberText(lit);
    }
    double d = 0;
    auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), d);
    if (ec == std::errc() && end == lit.data() + lit.size() && heldAsWritten(lit, d)) return Value(d);
    return numberText(lit);
}

}  // namespace detail

Value numberText(std::string_view written) {
    return Value::binary(std::vector<std::uint8_t>(written.begin(), written.end()), kNumberTextSubtype);
}

bool isNumberText(const Value& v) {
    if (!v.is_binary()) return false;
    const auto& b = v.get_binary();
    return b.has_subtype() && b.subtype() == kNumberTextSubtype;
}

std::string numberTextOf(const Value& v) {
    if (!isNumberText(v)) return "";
    const auto& b = v.get_binary();
    return std::string(b.begin(), b.end());
}

bool isNumber(const Value& v) { return v.is_number() || isNumberText(v); }

std::optional<double> asDouble(const Value& v) {
    if (v.is_number()) return v.get<double>();
    if (!isNumberText(v)) return std::nullopt;
    const std::string text = numberTextOf(v);
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc()) return d;
    // Out of range: below the smallest double it is zero, as a reader through a double makes
    // it; above the largest there is no such double.
    const ShortestDigits written = writtenDigits(text);
    if (written.exp10 < 0) return written.negative ? -0.0 : 0.0;
    return std::nullopt;
}

Status checkDoubleRange(std::string_view text, std::size_t offset) {
    RangeSink sink;
    sink.base = offset;
    auto end = detail::walk(text, 0, sink);
    if (!end) return std::unexpected(end.error());
    return {};
}

}  // namespace zarnik::base::json
