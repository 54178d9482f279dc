// No request is delivered twice: a resend after body bytes went out is refused, and a
// kept-alive connection that closed while idle is replaced.
#include "base/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/http/client_support.h"
#include "base/http/sequential_server.h"
#include "support/fake_platform.h"

namespace zarnik::base::http {
namespace {

using namespace std::chrono_literals;
using zarnik::testing::SequentialServer;
using zarnik::testing::kCap;
using zarnik::testing::kOk;

// The guarantee that lets every request share the client's connection: curl resends a
// request on a new connection when a reused one dies, and that is allowed only while no
// byte of the body was handed over.
TEST(HttpOnce, AWrittenRequestThatGotNoReplyIsNotResent) {
    using Action = SequentialServer::Action;
    struct Case {
        std::string name;
        std::string method;
        std::string word;  // as the message names the method
        std::string body;
    };
    const Case cases[] = {
        {"POST", "POST", "Post", "create"},
        {"PUT", "PUT", "Put", "replace"},
        {"large POST", "POST", "Post", std::string(3 << 20, 'b')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequentialServer server([](const SequentialServer::Seen& s) -> Action {
            if (s.head.find(" /mutate ") != std::string::npos) return {};
            return {SequentialServer::kOk};
        });
        Client client({.timeout = 10s});
        ASSERT_TRUE(client.send({.method = "GET", .url = server.base() + "/warm"}, kCap));
        auto r = client.send({.method = c.method, .url = server.base() + "/mutate", .body = c.body}, kCap);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message,
                  c.word + " \"" + server.base() + "/mutate\": " + std::string(kMayHaveBeenApplied));
        int mutations = 0;
        for (const auto& s : server.seen()) {
            if (s.head.find(" /mutate ") == std::string::npos) continue;
            ++mutations;
            EXPECT_EQ(s.connection, 0) << "it rode the kept-alive connection";
            EXPECT_EQ(s.body.size(), c.body.size());
        }
        EXPECT_EQ(mutations, 1);
        // The client stays usable.
        EXPECT_TRUE(client.send({.method = "GET", .url = server.base() + "/after"}, kCap));
    }
}

TEST(HttpOnce, AConnectionClosedWhileIdleIsReplacedAndTheRequestGoesOutOnce) {
    using Action = SequentialServer::Action;
    // The first reply says nothing of closing; the server closes the connection after it.
    SequentialServer server([](const SequentialServer::Seen& s) -> Action {
        return {SequentialServer::kOk, s.connection == 0};
    });
    Client client({.timeout = 10s});
    ASSERT_TRUE(client.send({.url = server.base() + "/first", .body = "one"}, kCap));
    for (int i = 0; i < 5000 && server.closed() < 1; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(server.closed(), 1);
    auto r = client.send({.url = server.base() + "/second", .body = "two"}, kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "ok");
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].connection, 1);
    EXPECT_EQ(seen[1].body, "two");
    EXPECT_EQ(server.connections(), 2);
}

TEST(HttpOnce, ManyPostsShareOneConnection) {
    SequentialServer server([](const SequentialServer::Seen&) -> SequentialServer::Action {
        return {SequentialServer::kOk};
    });
    Client client({.timeout = 30s});
    constexpr int kPosts = 2000;
    for (int i = 0; i < kPosts; ++i) {
        auto r = client.send({.url = server.base() + "/m", .body = "row " + std::to_string(i)}, kCap);
        ASSERT_TRUE(r) << i << ": " << r.error().message;
    }
    EXPECT_EQ(server.seen().size(), std::size_t(kPosts));
    EXPECT_LE(server.connections(), 2);
}

}  // namespace
}  // namespace zarnik::base::http
