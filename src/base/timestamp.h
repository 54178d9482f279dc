#pragma once
// RFC 3339 instants as the platform writes them: "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)".
// Every field has its fixed width; the date must exist (February 29 only in a leap year), the
// hour is 00..23, minutes and seconds 00..59 (no leap second), an offset is at most 23:59 either
// way, "T" and "Z" are upper case, a fraction has at least one digit and is read to the
// nanosecond (further digits are dropped, not rounded). Nothing may follow.
#include <chrono>
#include <compare>
#include <cstdint>
#include <string_view>

#include "base/errors.h"

namespace zarnik::base {

struct Timestamp {
    // Whole seconds of the instant in UTC and the nanoseconds past them (0..999,999,999).
    // Seconds, not one count of nanoseconds: every year 0000..9999 fits, year 1 included.
    std::chrono::sys_seconds utcSeconds{};
    std::int32_t nanos = 0;
    // The offset the stamp was written in, east of UTC (-86,340..86,340).
    std::int32_t offsetSeconds = 0;

    // Stamps compare as instants: "10:00:00+01:00" equals "09:00:00Z".
    friend bool operator==(const Timestamp& a, const Timestamp& b) {
        return a.utcSeconds == b.utcSeconds && a.nanos == b.nanos;
    }
    friend std::strong_ordering operator<=>(const Timestamp& a, const Timestamp& b) {
        if (auto c = a.utcSeconds <=> b.utcSeconds; c != 0) return c;
        return a.nanos <=> b.nanos;
    }
};

// The error reads `parsing time "<text>" as RFC 3339`.
Result<Timestamp> parseTimestamp(std::string_view text);

}  // namespace zarnik::base
