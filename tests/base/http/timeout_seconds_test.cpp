// A command's --timeout in seconds as the client's options: none for 0 or less, and a value
// beyond a century held at a century, so that a deadline cannot overflow the clock.
#include "base/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "support/fake_platform.h"

namespace zarnik::base::http {
namespace {

using namespace std::chrono_literals;
using zarnik::testing::FakePlatform;
using zarnik::testing::Reply;

constexpr long long kCentury = 100LL * 365 * 24 * 3600;

TEST(TimeoutSeconds, NoneForZeroOrLessAndAtMostACentury) {
    struct Case {
        long long seconds;
        std::chrono::milliseconds timeout;
    };
    const Case cases[] = {
        {0, 0ms},
        {-1, 0ms},
        {std::numeric_limits<long long>::min(), 0ms},
        {1, 1000ms},
        {30, 30000ms},
        {kCentury, std::chrono::seconds(kCentury)},
        {kCentury + 1, std::chrono::seconds(kCentury)},
        // Far beyond what milliseconds hold: held at a century, not wrapped around.
        {std::numeric_limits<long long>::max() / 999, std::chrono::seconds(kCentury)},
        {std::numeric_limits<long long>::max(), std::chrono::seconds(kCentury)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(timeoutSeconds(c.seconds).timeout, c.timeout);
    }
}

// A request under the longest time-out a user can give is sent and answered: its deadline is
// a time the clock can hold.
TEST(TimeoutSeconds, TheLongestTimeoutStillLetsARequestThrough) {
    FakePlatform api;
    api.onPath("GET", "/slow", Reply{.body = "done", .delay = 200ms});
    Client client(timeoutSeconds(std::numeric_limits<long long>::max()));
    auto r = client.send({.method = "GET", .url = api.base() + "/slow"}, 1 << 20);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "done");
}

}  // namespace
}  // namespace zarnik::base::http
