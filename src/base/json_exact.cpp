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

#include "base/json_internal.h"
#include "base/json_raw.h"
#include "base/json_value.h"
#include "base/json_writer.h"

namespace zarnik::base::json {

namespace {

// A written number as its sign, its significant digits (no leading or trailing zeros; the
// first 17 kept, which is as many as the shortest form of a double has) and the decimal
// exponent of the first one. Read in one pass, without allocating: every number that is
// not a 64-bit integer passes here.
struct Written {
    bool negative = false;
    std::size_t count = 0;  // significant digits; 0 for a zero
    char digits[17] = {};
    long long exp10 = 0;
};

Written writtenDigits(std::string_view raw) {
    Written w;
    std::size_t i = 0;
    if (i < raw.size() && raw[i] == '-') {
        w.negative = true;
        ++i;
    }
    std::size_t zeros = 0;       // zeros after the last significant digit so far
    long long place = -1;        // the place of the first significant digit, once seen
    long long position = 0;      // the place of the digit being read, before the point
    std::size_t intDigits = 0;
    for (std::size_t k = i; k < raw.size() && raw[k] >= '0' && raw[k] <= '9'; ++k) ++intDigits;
    position = static_cast<long long>(intDigits) - 1;
    auto digit = [&](char c) {
        if (c == '0') {
            if (w.count) ++zeros;
        } else {
            if (!w.count) place = position;
            for (; zeros; --zeros)
                if (w.count++ < sizeof w.digits) w.digits[w.count - 1] = '0';
            if (w.count++ < sizeof w.digits) w.digits[w.count - 1] = c;
        }
        --position;
    };
    for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i) digit(raw[i]);
    if (i < raw.size() && raw[i] == '.')
        for (++i; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i) digit(raw[i]);
    long long exp = 0;
    if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < raw.size() && (raw[i] == '+' || raw[i] == '-')) negExp = raw[i++] == '-';
        // An exponent past any double's range only has to stay past it.
        for (; i < raw.size(); ++i) exp = std::min<long long>(exp * 10 + (raw[i] - '0'), INT_MAX);
        if (negExp) exp = -exp;
    }
    if (w.count) w.exp10 = place + exp;
    return w;
}

// Whether d, read from the literal raw, writes back as the same number: its shortest digits
// and their place are the written ones.
bool heldAsWritten(std::string_view raw, double d) {
    // A normal double keeps any 15 significant digits: a mantissa of no more than 15 digits
    // in all, the common case, needs no closer look.
    std::size_t mantissaDigits = 0;
    for (char c : raw) {
        if (c == 'e' || c == 'E') break;
        mantissaDigits += c >= '0' && c <= '9';
    }
    if (mantissaDigits <= DBL_DIG && std::fabs(d) >= DBL_MIN) return true;
    const Written w = writtenDigits(raw);
    if (w.count == 0) return true;
    // No double's shortest form has more than 17 digits.
    if (w.count > 17) return false;
    if (w.count <= DBL_DIG && std::fabs(d) >= DBL_MIN) return true;
    // The shortest form in scientific notation, d.ddde±x, read back as digits and exponent.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
    const std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = t.find('e');
    std::size_t n = 0;
    for (char c : t.substr(0, e)) {
        if (c == '.') continue;
        if (n >= w.count || c != w.digits[n]) return false;
        ++n;
    }
    int exp = 0;
    std::from_chars(t.data() + e + (t[e + 1] == '+' ? 2 : 1), t.data() + t.size(), exp);
    return n == w.count && exp == w.exp10;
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
        std::int64_t i = 0;
        auto [iend, iec] = std::from_chars(lit.data(), lit.data() + lit.size(), i);
        if (iec == std::errc() && iend == lit.data() + lit.size()) return Value(i);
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
    if (ec == std::errc() && end == lit.data() + lit.size() && heldAsWritten(lit, d)) {
        // A literal the writers would write otherwise (an exponent, a fraction ending in 0:
        // 1e2, 1.0) keeps its text beside the double, for a refusal to quote as written.
        const bool maybeOther = lit.find_first_of("eE") != std::string_view::npos || lit.back() == '0';
        if (maybeOther && encode(Value(d)) != lit) return Access::writtenDouble(d, lit);
        return Value(d);
    }
    return numberText(lit);
}

}  // namespace detail

Value numberText(std::string_view written) { return Access::numberText(std::string(written)); }

bool isNumberText(const Value& v) { return v.kind() == Value::Kind::NumberText; }

std::string numberTextOf(const Value& v) { return isNumberText(v) ? Access::text(v) : std::string(); }

bool isInteger(const Value& v) { return v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Unsigned; }

bool isDouble(const Value& v) { return v.kind() == Value::Kind::Double; }

bool isNumber(const Value& v) { return isInteger(v) || isDouble(v) || isNumberText(v); }

std::optional<double> asDouble(const Value& v) {
    if (isInteger(v) || isDouble(v)) return v.get<double>();
    if (!isNumberText(v)) return std::nullopt;
    const std::string& text = Access::text(v);
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc()) return d;
    // Out of range: below the smallest double it is zero, as a reader through a double makes
    // it; above the largest there is no such double.
    const Written written = writtenDigits(text);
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
