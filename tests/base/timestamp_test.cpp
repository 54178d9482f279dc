#include "base/timestamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zarnik::base {
namespace {

TEST(ParseTimestamp, AcceptsEveryFieldUpToItsLimit) {
    struct Case {
        std::string text;
        std::int64_t utc;  // seconds since 1970-01-01T00:00:00Z
        std::int32_t nanos;
        std::int32_t offset;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0, 0, 0},
        {"2023-12-31T00:00:00Z", 1703980800, 0, 0},
        {"2024-01-01T00:00:00Z", 1704067200, 0, 0},
        {"2024-01-31T00:00:00Z", 1706659200, 0, 0},
        // Leap days: 2024 and 2000 have one.
        {"2024-02-29T23:59:59Z", 1709251199, 0, 0},
        {"2000-02-29T00:00:00Z", 951782400, 0, 0},
        {"2024-04-30T12:00:00Z", 1714478400, 0, 0},
        // The far ends of the year field; year 1 is the zero instant other code uses.
        {"0001-01-01T00:00:00Z", -62135596800, 0, 0},
        {"0000-01-01T00:00:00Z", -62167219200, 0, 0},
        {"9999-12-31T23:59:59Z", 253402300799, 0, 0},
        // Fractions: one digit, nine, and more than nine (dropped, not rounded).
        {"1970-01-01T00:00:00.5Z", 0, 500000000, 0},
        {"1970-01-01T00:00:00.000000001Z", 0, 1, 0},
        {"1970-01-01T00:00:00.999999999Z", 0, 999999999, 0},
        {"1970-01-01T00:00:00.1234567899Z", 0, 123456789, 0},
        {"1970-01-01T00:00:00.000Z", 0, 0, 0},
        // Offsets up to 23:59 either way, and the zero offset written out.
        {"1970-01-01T00:00:00+23:59", -86340, 0, 86340},
        {"1970-01-01T00:00:00-23:59", 86340, 0, -86340},
        {"1970-01-01T01:00:00+01:00", 0, 0, 3600},
        {"1970-01-01T00:00:00+00:00", 0, 0, 0},
        {"1970-01-01T00:00:00-00:30", 1800, 0, -1800},
        {"1970-01-01T00:00:00.25+05:30", -19800, 250000000, 19800},
    };
    for (const auto& c : cases) {
        auto t = parseTimestamp(c.text);
        ASSERT_TRUE(t) << c.text << ": " << t.error().message;
        EXPECT_EQ(t->utcSeconds.time_since_epoch().count(), c.utc) << c.text;
        EXPECT_EQ(t->nanos, c.nanos) << c.text;
        EXPECT_EQ(t->offsetSeconds, c.offset) << c.text;
    }
}

TEST(ParseTimestamp, RefusesTheFirstValuePastEachLimit) {
    const char* const cases[] = {
        // Month 0 and 13; day 0, 32 and one past each month's last day.
        "2024-00-10T00:00:00Z", "2024-13-10T00:00:00Z", "2024-12-00T00:00:00Z", "2024-01-32T00:00:00Z",
        "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2024-02-30T00:00:00Z", "2024-03-32T00:00:00Z",
        "2024-04-31T00:00:00Z", "2024-05-32T00:00:00Z", "2024-06-31T00:00:00Z", "2024-07-32T00:00:00Z",
        "2024-08-32T00:00:00Z", "2024-09-31T00:00:00Z", "2024-10-32T00:00:00Z", "2024-11-31T00:00:00Z",
        "2024-12-32T00:00:00Z",
        // Hour 24, minute 60, second 60 (no leap second).
        "2024-01-01T24:00:00Z", "2024-01-01T23:60:00Z", "2024-01-01T23:59:60Z",
        // Offsets past 23:59, or of another shape.
        "2024-01-01T00:00:00+24:00", "2024-01-01T00:00:00-24:00", "2024-01-01T00:00:00+23:60",
        "2024-01-01T00:00:00+0100", "2024-01-01T00:00:00+01", "2024-01-01T00:00:00+01:0",
        "2024-01-01T00:00:00+01:000", "2024-01-01T00:00:00 01:00", "2024-01-01T00:00:00+1:00",
        // Fractions without digits, or written with a comma.
        "2024-01-01T00:00:00.Z", "2024-01-01T00:00:00,5Z", "2024-01-01T00:00:00.5",
        // No zone, a lower-case "t" or "z", a blank for "T", something after the zone.
        "2024-01-01T00:00:00", "2024-01-01t00:00:00Z", "2024-01-01T00:00:00z", "2024-01-01 00:00:00Z",
        "2024-01-01T00:00:00ZZ", "2024-01-01T00:00:00Z ", " 2024-01-01T00:00:00Z",
        // Fields of another width or with other characters.
        "24-01-01T00:00:00Z", "20240-01-01T00:00:00Z", "2024-1-01T00:00:00Z", "2024-01-1T00:00:00Z",
        "2024-01-01T0:00:00Z", "2024-01-01T00:0:00Z", "2024-01-01T00:00:0Z", "2024-01-01T00:00Z",
        "2024/01/01T00:00:00Z", "2024-01-01T00-00-00Z", "+024-01-01T00:00:00Z", "2024-0a-01T00:00:00Z",
        "", "2024", "2024-01-01",
    };
    for (const char* text : cases) {
        auto t = parseTimestamp(text);
        ASSERT_FALSE(t) << text;
        EXPECT_EQ(t.error().message, "parsing time \"" + std::string(text) + "\" as RFC 3339");
    }
}

TEST(ParseTimestamp, ComparesInstantsWhateverTheOffset) {
    auto a = parseTimestamp("2024-05-01T10:00:00+01:00");
    auto b = parseTimestamp("2024-05-01T09:00:00Z");
    auto c = parseTimestamp("2024-05-01T09:00:00.000000001Z");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_LT(*b, *c);
    EXPECT_GT(*c, *a);
}

}  // namespace
}  // namespace zarnik::base
