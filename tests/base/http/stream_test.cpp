// A reply body handed over as it arrives, and a body that does not arrive whole.
#include "base/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/http/client_support.h"
#include "support/fake_platform.h"

namespace zarnik::base::http {
namespace {

using namespace std::chrono_literals;
using zarnik::testing::FakePlatform;
using zarnik::testing::RawServer;
using zarnik::testing::Reply;
using zarnik::testing::kCap;
using zarnik::testing::redirect;

// The reply comes in three pieces 30 ms apart, and the callback receives the reply head with each
// piece as it arrives.
TEST(HttpStream, HandsOverThePiecesInOrderWithTheHead) {
    FakePlatform api;
    api.onPath("POST", "/events",
               Reply{.status = 202,
                     .headers = {{"Content-Type", "application/x-ndjson"}},
                     .chunks = {{"one\n"}, {"two\n", 30ms}, {"three\n", 30ms}}});
    Client client({.timeout = 5s});
    std::vector<std::string> pieces;
    std::vector<int> statuses;
    auto r = client.stream({.url = api.base() + "/events", .body = "{}"},
                           [&](const Response& head, std::string_view data) {
                               statuses.push_back(head.status);
                               EXPECT_EQ(head.header("content-type"), "application/x-ndjson");
                               pieces.emplace_back(data);
                               return true;
                           });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 202);
    // Data handed to the callback is not also kept in the result, so the result's body is empty.
    EXPECT_EQ(r->body, "");
    std::string joined;
    for (const auto& p : pieces) joined += p;
    EXPECT_EQ(joined, "one\ntwo\nthree\n");
    ASSERT_FALSE(pieces.empty());
    // Pieces may be merged or split in transit, so only the joined text and the start of the first
    // piece are checked.
    EXPECT_THAT(pieces[0], ::testing::StartsWith("one\n"));
    // Every call sees the same head, with status 202.
    EXPECT_THAT(statuses, ::testing::Each(202));
}

TEST(HttpStream, ReturningFalseEndsTheTransferWithoutAnError) {
    FakePlatform api;
    // Were the stop ignored, the stalled second piece would run into the time-out.
    api.onPath("GET", "/download", Reply{.chunks = {{"first"}, {"second", 20s}}});
    Client client({.timeout = 3s});
    std::string seen;
    auto r = client.stream({.method = "GET", .url = api.base() + "/download"},
                           [&](const Response&, std::string_view data) {
                               seen += data;
                               // Returning false after the first piece stops the transfer, and the
                               // result is still a success carrying the reply's status.
                               return false;
                           });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
    // Only "first" is seen: the stop came before "second", which the server holds back 20 s, well
    // past the 3 s time-out.
    EXPECT_EQ(seen, "first");
}

// What the reader of the body throws ends the transfer as a failure worded for it: memory
// that ran out as the other readers word it, anything else by its own text.
TEST(HttpStream, AThrowingReaderFailsTheTransfer) {
    FakePlatform api;
    api.onPath("GET", "/download", Reply{.body = "data"});
    struct Case {
        std::string label;
        std::function<void()> raise;
        std::string cause;
    } cases[] = {
        {"memory", [] { throw std::bad_alloc(); }, "reading the body: out of memory"},
        {"another error", [] { throw std::runtime_error("disk full"); }, "reading the body: disk full"},
        {"not an exception", [] { throw 7; }, "reading the body failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own client, so no case runs on what an earlier failure left behind.
        Client client({.timeout = 5s});
        auto r = client.stream({.method = "GET", .url = api.base() + "/download"},
                               [&](const Response&, std::string_view) -> bool {
                                   c.raise();
                                   return true;
                               });
        ASSERT_FALSE(r);
        // The message has a prefix before the cause, so only its end is checked. bad_alloc reads
        // "out of memory", a std::exception gives its own text, and any other thrown value gets a
        // fixed wording.
        EXPECT_THAT(r.error().message, ::testing::EndsWith(c.cause));
    }
}

TEST(HttpStream, RedirectBodiesAreNotHandedOver) {
    FakePlatform api;
    api.onPath("GET", "/old", redirect(302, "/new"));
    api.onPath("GET", "/new", Reply{.status = 404, .body = "gone"});
    Client client;
    std::string seen;
    auto r = client.stream({.method = "GET", .url = api.base() + "/old"},
                           [&](const Response& head, std::string_view data) {
                               // After the 302 from /old, the callback is called only for the 404
                               // at /new, so the redirect's body never reaches it.
                               EXPECT_EQ(head.status, 404);
                               seen += data;
                               return true;
                           });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 404);
    // finalUrl names the target of the redirect, not the URL first asked for.
    EXPECT_EQ(r->finalUrl, api.base() + "/new");
    EXPECT_EQ(seen, "gone");
}

TEST(HttpReadResponse, ABodyCutShortIsAReadFailure) {
    struct Case {
        std::string name;
        std::string reply;  // written, then the connection is closed
        std::string err;
    };
    // A Content-Length of 100 with ten bytes sent fails as a body cut short. So does a chunked
    // body that ends after a 5-byte chunk without its zero-length last chunk.
    const Case cases[] = {
        {"shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b",
         "read response: connection closed before the end of the reply"},
        {"a chunked body without its last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
         "read response: connection closed before the end of the reply"},
        {"no reply at all", "", "server closed the connection without a reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(
            [&](const RawServer::Seen&) -> std::optional<std::string> {
                if (c.reply.empty()) return std::nullopt;
                return c.reply;
            },
            /*closeAfterReply=*/true);
        Client client({.timeout = 5s});
        std::string url = server.base() + "/cms/graphql";
        auto r = client.send({.url = url, .body = "{}"}, kCap);
        ASSERT_FALSE(r);
        // Only the no-reply case is prefixed with the method and URL. A reply cut short carries
        // the "read response:" text alone.
        EXPECT_EQ(r.error().message, c.reply.empty() ? "Post \"" + url + "\": " + c.err : c.err);
    }
}

}  // namespace
}  // namespace zarnik::base::http
