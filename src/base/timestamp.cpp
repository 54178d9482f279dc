/*
 * Parses RFC 3339 text field by field at fixed positions. fixedDigits reads each number and charAt
 * checks each separator; parseTimestamp then validates the date with std::chrono, reads an
 * optional fraction and the zone, and requires that the whole text be consumed. The instant is
 * stored as UTC seconds (the written time less the offset) plus nanoseconds, and the offset itself
 * is kept.
 */
#include "base/timestamp.h"

#include <fmt/format.h>

namespace zarnik::base {
namespace {

// n decimal digits at s[at...], or -1.
int fixedDigits(std::string_view s, std::size_t at, std::size_t n) {
    // Testing at against the size first keeps size minus at from wrapping below zero.
    if (at > s.size() || s.size() - at < n) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool charAt(std::string_view s, std::size_t at, char c) { return at < s.size() && s[at] == c; }

}  // namespace

Result<Timestamp> parseTimestamp(std::string_view s) {
    auto bad = [&] { return failure(fmt::format("parsing time \"{}\" as RFC 3339", s)); };
    // All six fields are read before any check; a field past the end of a short text comes back as
    // -1.
    const int y = fixedDigits(s, 0, 4), mo = fixedDigits(s, 5, 2), d = fixedDigits(s, 8, 2),
              h = fixedDigits(s, 11, 2), mi = fixedDigits(s, 14, 2), sec = fixedDigits(s, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || sec < 0 || !charAt(s, 4, '-') || !charAt(s, 7, '-') ||
        !charAt(s, 10, 'T') || !charAt(s, 13, ':') || !charAt(s, 16, ':'))
        return bad();
    const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(unsigned(mo)),
                                           std::chrono::day(unsigned(d))};
    // year_month_day::ok rejects month 13 and February 29 outside a leap year.
    if (!date.ok() || h > 23 || mi > 59 || sec > 59) return bad();

    std::size_t at = 19;
    std::int32_t nanos = 0;
    if (charAt(s, at, '.')) {
        const std::size_t first = ++at;
        int kept = 0;
        for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at)
            if (kept < 9) nanos = nanos * 10 + (s[at] - '0'), ++kept;
        if (at == first) return bad();
        for (; kept < 9; ++kept) nanos *= 10;
    }

    int offset = 0;
    if (charAt(s, at, 'Z')) {
        ++at;
    } else if (charAt(s, at, '+') || charAt(s, at, '-')) {
        // "+05:30" puts the hours at at+1, the colon at at+3 and the minutes at at+4, giving an
        // offset of 19,800 seconds.
        const int oh = fixedDigits(s, at + 1, 2), om = fixedDigits(s, at + 4, 2);
        if (oh < 0 || om < 0 || !charAt(s, at + 3, ':') || oh > 23 || om > 59) return bad();
        offset = (oh * 3600 + om * 60) * (s[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return bad();
    }
    if (at != s.size()) return bad();

    Timestamp t;
    // The offset is subtracted: 10:00:00+01:00 becomes 09:00:00 UTC.
    t.utcSeconds = std::chrono::sys_days(date) + std::chrono::hours(h) + std::chrono::minutes(mi) +
                   std::chrono::seconds(sec) - std::chrono::seconds(offset);
    t.nanos = nanos;
    t.offsetSeconds = offset;
    return t;
}

}  // namespace zarnik::base
