// Numbers kept as written: the reading mode that holds a number a double or a 64-bit
// integer would change as its own text.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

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

// The value of one number literal (the text has passed check()).
Value exactNumber(std::string_view raw) {
    const bool integral = raw.find_first_of(".eE") == std::string_view::npos;
    if (integral) {
        if (auto n = rawInt64(raw)) return *n;
        std::uint64_t u = 0;
        auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), u);
        if (ec == std::errc() && end == raw.data() + raw.size()) return u;
        // Beyond 64 bits an integer keeps its digits, whatever a double would make of it.
        return numberText(raw);
    }
    double d = 0;
    auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), d);
    if (ec != std::errc() || end != raw.data() + raw.size()) return numberText(raw);
    const ShortestDigits written = writtenDigits(raw);
    if (written.digits == "0") return d;
    const ShortestDigits held = shortestDigits(d);
    if (held.negative == written.negative && held.digits == written.digits && held.exp10 == written.exp10) return d;
    return numberText(raw);
}

Value buildExact(Cursor& c) {
    const char first = c.peek();
    if (first == '{') {
        Value o = Value::object();
        c.enterObject();
        auto& members = static_cast<detail::Members&>(o.get_ref<Value::object_t&>());
        std::string key;
        while (c.nextMember(key)) {
            Value v = buildExact(c);
            // A repeated key keeps its last member, at the last member's place, as parse does.
            if (auto it = o.find(key); it != o.end()) o.erase(it);
            members.emplace_back(std::move(key), std::move(v));
        }
        return o;
    }
    if (first == '[') {
        Value a = Value::array();
        c.enterArray();
        while (c.nextElement()) a.push_back(buildExact(c));
        return a;
    }
    if (first == '-' || (first >= '0' && first <= '9')) return exactNumber(c.skip());
    if (first == '"') {
        std::string s;
        c.string(s);
        return Value(std::move(s));
    }
    // A literal; after a fault the cursor stands at the end and the caller drops what was
    // built.
    auto v = c.value();
    return v ? std::move(*v) : Value();
}

}  // namespace

Result<Value> parseExact(std::string_view text) {
    try {
        // One pass: the cursor checks each step as it builds.
        {
            Cursor c(text);
            Value v = buildExact(c);
            if (c.finished()) return v;
            release(v);
        }
        // Not JSON: check words the fault as parse does.
        if (auto st = check(text); !st) return std::unexpected(st.error());
        Cursor c(text);
        return buildExact(c);
    } catch (const std::bad_alloc&) {
        return failure("out of memory");
    }
}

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

}  // namespace zarnik::base::json
