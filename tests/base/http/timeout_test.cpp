// The time-out of a request: what it bounds, how it is worded, and a request's own in
// place of the client's.
#include "base/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/http/client_support.h"
#include "support/fake_platform.h"
#include "support/test_clock.h"

namespace zarnik::base::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using zarnik::testing::FakePlatform;
using zarnik::testing::Reply;
using zarnik::testing::TestClock;
using zarnik::testing::kCap;
using zarnik::testing::redirect;

// The time-out leaves seconds for the head to come in on a loaded machine, and the stalls
// outlast it by seconds more; each case waits it out, so they run side by side.
TEST(HttpTimeout, ARequestThatOutlivesTheTimeoutFails) {
    struct Case {
        std::string name;
        Reply reply;
        bool streamed;
    };
    const Case cases[] = {
        {"no reply head in time", Reply{.delay = 20s}, false},
        {"body stalls", Reply{.chunks = {{"a"}, {"b", 20s}}}, false},
        {"stream stalls", Reply{.chunks = {{"a"}, {"b", 20s}}}, true},
        {"body stalls before its first byte", Reply{.chunks = {{"", 20s}, {"b"}}}, false},
    };
    constexpr std::size_t kCases = std::size(cases);
    std::vector<std::unique_ptr<FakePlatform>> apis;
    std::vector<Result<Response>> results(kCases, failure("not run"));
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < kCases; ++i) {
        apis.push_back(std::make_unique<FakePlatform>());
        apis[i]->on("Slow", cases[i].reply);
        runs.emplace_back([&, i] {
            Client client({.timeout = 2500ms});
            Request req{.url = apis[i]->url(), .body = R"({"query":"query Slow { x }"})"};
            results[i] = cases[i].streamed
                             ? client.stream(req, [](const Response&, std::string_view) { return true; })
                             : client.send(req, kCap);
        });
    }
    for (std::thread& t : runs) t.join();
    for (std::size_t i = 0; i < kCases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(results[i]);
        // Once the head is in, what failed is the reading of the body.
        EXPECT_EQ(results[i].error().message, c.name == "no reply head in time"
                                                  ? "Post \"" + apis[i]->url() + "\": request timed out after 2.5s"
                                                  : "read response: request timed out after 2.5s");
    }
}

TEST(HttpTimeout, ZeroOrNegativeMeansNone) {
    for (auto timeout : {0ms, -5ms}) {
        FakePlatform api;
        api.onPath("GET", "/late", Reply{.body = "late", .delay = 400ms});
        Client client({.timeout = timeout});
        auto r = client.send({.method = "GET", .url = api.base() + "/late"}, kCap);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->body, "late");
    }
}

// The first hop spends the budget on the test's clock; the second answers after 3 s, well
// within a whole budget. What remains bounds the second hop, and none left means it is not
// sent: a client that gave each hop the whole budget would see /b answer.
TEST(HttpTimeout, TheBudgetCoversEveryRedirect) {
    struct Case {
        std::string name;
        std::chrono::milliseconds spent;  // of 10 s, by the first hop
        std::size_t secondHops;          // requests /b received
    };
    const Case cases[] = {
        {"all but 300 ms spent", 9700ms, 1},
        {"all spent", 10s, 0},
        {"more than all spent", 11s, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClock clock;
        FakePlatform api;
        api.onPath("GET", "/a", [&](const zarnik::testing::RecordedRequest&) {
            clock.spend(c.spent);
            return redirect(302, "/b");
        });
        api.onPath("GET", "/b", Reply{.body = "b", .delay = 3s});
        Client client({.timeout = 10s, .now = clock.now()});
        auto r = client.send({.method = "GET", .url = api.base() + "/a"}, kCap);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Get \"" + api.base() + "/b\": request timed out after 10s");
        std::size_t second = 0;
        for (const auto& req : api.requests()) second += req.path == "/b";
        EXPECT_EQ(second, c.secondHops);
    }
}

// The budget in the failure's words: milliseconds below a second, else seconds with as many
// decimals as it needs. The lookup spends it all, so nothing is dialled.
TEST(HttpTimeout, TheFailureNamesTheBudget) {
    struct Case {
        std::chrono::milliseconds budget;
        std::string text;
    };
    const Case cases[] = {
        {1ms, "1ms"},      {999ms, "999ms"},    {1000ms, "1s"},      {1500ms, "1.5s"},
        {1250ms, "1.25s"}, {1050ms, "1.05s"},   {1005ms, "1.005s"},  {2001ms, "2.001s"},
        {90s, "90s"},      {100500ms, "100.5s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TestClock clock;
        Client client({.timeout = c.budget,
                       .resolve = [&](const std::string&, int) -> Result<std::vector<std::string>> {
                           clock.spend(c.budget);
                           return std::vector<std::string>{"127.0.0.1"};
                       },
                       .now = clock.now()});
        auto r = client.send({.method = "GET", .url = "http://127.0.0.1:1/x"}, kCap);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Get \"http://127.0.0.1:1/x\": request timed out after " + c.text);
    }
}

TEST(HttpOnce, ARequestTimeoutReplacesTheClients) {
    FakePlatform api;
    api.onPath("GET", "/slow", Reply{.body = "late", .delay = 400ms});
    Client client({.timeout = 100ms});
    auto clientBound = client.send({.method = "GET", .url = api.base() + "/slow"}, kCap);
    ASSERT_FALSE(clientBound);
    EXPECT_THAT(clientBound.error().message, HasSubstr("request timed out after 100ms"));
    auto own = client.send({.method = "GET", .url = api.base() + "/slow", .timeout = 5s}, kCap);
    ASSERT_TRUE(own) << own.error().message;
    EXPECT_EQ(own->body, "late");
    auto tighter = client.send({.method = "GET", .url = api.base() + "/slow", .timeout = 50ms}, kCap);
    ASSERT_FALSE(tighter);
    EXPECT_THAT(tighter.error().message, HasSubstr("request timed out after 50ms"));
    Client unbounded;
    EXPECT_TRUE(unbounded.send({.method = "GET", .url = api.base() + "/slow", .timeout = 0ms}, kCap));
}

}  // namespace
}  // namespace zarnik::base::http
