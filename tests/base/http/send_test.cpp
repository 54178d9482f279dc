// What a request sends and what its reply hands back: the method, headers and body as
// given, the status and headers, the cap, one connection for the client's requests.
#include "base/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "base/http/client_support.h"
#include "support/fake_platform.h"

namespace zarnik::base::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using zarnik::testing::FakePlatform;
using zarnik::testing::Reply;
using zarnik::testing::kCap;
using zarnik::testing::redirect;

TEST(HttpSend, ReturnsStatusHeadersAndBodyAndSendsTheRequestAsGiven) {
    FakePlatform api;
    api.onPath("POST", "/cms/things",
               Reply{.status = 201,
                     .body = "made",
                     .headers = {{"X-Trace", "t1"}, {"Content-Type", "text/plain"}}});
    // The request sets no method, and the server below records it as POST, so POST is what an
    // unset method becomes.
    Client client;
    auto r = client.send({.url = api.base() + "/cms/things?a=1&b=2",
                          .headers = {{"Content-Type", "application/json"}, {"X-API-Key", "k-1"}},
                          .body = R"({"a":1})"},
                         kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 201);
    // The Reply sets no reason phrase, so "Created" is derived from the status 201 alone.
    EXPECT_EQ(r->reason, "Created");
    EXPECT_EQ(r->body, "made");
    EXPECT_FALSE(r->truncated);
    // Header lookup ignores case: "x-trace" and "CONTENT-TYPE" find the headers sent as "X-Trace"
    // and "Content-Type", and a header never sent gives nullopt.
    EXPECT_EQ(r->header("x-trace"), "t1");
    EXPECT_EQ(r->header("CONTENT-TYPE"), "text/plain");
    EXPECT_EQ(r->header("X-Absent"), std::nullopt);
    // Nothing redirects here, so the final URL is the requested one, query included.
    EXPECT_EQ(r->finalUrl, api.base() + "/cms/things?a=1&b=2");

    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/cms/things");
    // The query is split from the path and kept byte for byte, with a and b in their given order.
    EXPECT_EQ(reqs[0].query, "a=1&b=2");
    EXPECT_EQ(reqs[0].body, R"({"a":1})");
    EXPECT_EQ(reqs[0].header("x-api-key"), "k-1");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
}

// One server and one client serve every case, so each case checks the newest request the server
// recorded.
TEST(HttpSend, EachMethodArrivesWithItsBody) {
    struct Case {
        std::string method, body;
    };
    // DELETE is sent both without and with a body, and PATCH and POST are sent empty, so an empty
    // body on any method and a body on DELETE are both covered.
    const Case cases[] = {{"GET", ""},  {"DELETE", ""},         {"PUT", "put-body"}, {"PATCH", ""},
                          {"POST", ""}, {"DELETE", "del-body"}, {"HEAD", ""}};
    FakePlatform api;
    Client client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.body);
        api.onPath(c.method, "/m", Reply{.body = "answer"});
        auto r = client.send({.method = c.method, .url = api.base() + "/m", .body = c.body}, kCap);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->status, 200);
        // A reply to HEAD carries no body, so "answer" is expected for every method but HEAD.
        EXPECT_EQ(r->body, c.method == "HEAD" ? "" : "answer");
        auto last = api.requests().back();
        EXPECT_EQ(last.method, c.method);
        EXPECT_EQ(last.body, c.body);
    }
}

TEST(HttpSend, KeepsAtMostCapBytes) {
    struct Case {
        std::string name;
        Reply reply;
        std::size_t cap;
        std::string body;
        bool truncated;
    };
    // 3 << 20 is 3,145,728 bytes, three times the 1 << 20 (1,048,576) cap of the last case.
    const std::string big(3 << 20, 'x');
    // Traced: the 10-byte body keeps "012345678" and is truncated with cap 9, and comes whole with
    // cap 10 or 11. An empty body under cap 0 is not truncated because nothing was dropped. Chunks
    // "abc" then "def" under cap 4 stop after the "d" of the second chunk.
    const Case cases[] = {
        {"under the cap", Reply{.body = "0123456789"}, 11, "0123456789", false},
        {"exactly the cap", Reply{.body = "0123456789"}, 10, "0123456789", false},
        {"one byte over", Reply{.body = "0123456789"}, 9, "012345678", true},
        {"nothing allowed", Reply{.body = "0123456789"}, 0, "", true},
        {"empty body", Reply{.body = ""}, 0, "", false},
        {"cut inside a chunk", Reply{.chunks = {{"abc"}, {"def", 20ms}, {"ghi", 20ms}}}, 4, "abcd",
         true},
        {"chunked, exactly", Reply{.chunks = {{"abc"}, {"def", 20ms}}}, 6, "abcdef", false},
        {"large body", Reply{.body = big}, 1 << 20, big.substr(0, 1 << 20), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server and client per case keep one case's route and connection out of the next.
        FakePlatform api;
        api.onPath("GET", "/b", c.reply);
        Client client;
        auto r = client.send({.method = "GET", .url = api.base() + "/b"}, c.cap);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->body, c.body);
        EXPECT_EQ(r->truncated, c.truncated);
    }
}

TEST(HttpHeaders, ControlCharactersAreRefusedBeforeSendingAndNeverEchoed) {
    struct Case {
        Header header;
        std::string what;
    };
    // Each bad header is the second of two, after Content-Type, which is why every name error says
    // "header 2". Values holding CR, LF, NUL, another control byte or DEL are refused, and so are
    // names holding a colon, CR LF or a space, or an empty name.
    const Case cases[] = {
        {{"X-API-Key", "s3cr3t\r\nX-Evil: 1"}, "invalid value for header \"X-API-Key\""},
        {{"X-API-Key", "s3cr3t\n"}, "invalid value for header \"X-API-Key\""},
        {{"X-API-Key", "s3cr3t\rx"}, "invalid value for header \"X-API-Key\""},
        {{"X-API-Key", std::string("s3cr3t\0x", 8)}, "invalid value for header \"X-API-Key\""},
        {{"X-API-Key", "s3cr3t\x01"}, "invalid value for header \"X-API-Key\""},
        {{"X-API-Key", "s3cr3t\x7f"}, "invalid value for header \"X-API-Key\""},
        {{"X-API-Key: s3cr3t", "v"}, "invalid header name (header 2)"},
        {{"X-Bad\r\nX-API-Key", "s3cr3t"}, "invalid header name (header 2)"},
        {{"X Bad", "s3cr3t"}, "invalid header name (header 2)"},
        {{"", "s3cr3t"}, "invalid header name (header 2)"},
    };
    FakePlatform api;
    Client client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = client.send(
            {.url = api.url(), .headers = {{"Content-Type", "application/json"}, c.header}}, kCap);
        ASSERT_FALSE(r);
        // The request sets no method, so the message names it Post, quotes the URL and names the
        // header, but never gives its value.
        EXPECT_EQ(r.error().message, "Post \"" + api.url() + "\": " + c.what);
        // The value's text must be absent even where it sits inside the bad name.
        EXPECT_THAT(r.error().message, Not(HasSubstr("s3cr3t")));
    }
    // Every case was refused before any byte went out, so the server saw no request.
    EXPECT_TRUE(api.requests().empty());

    // Tabs are white space a value may hold; obs-text passes too.
    api.onPath("GET", "/ok", Reply{});
    // A tab and a non-ASCII byte sequence in values are accepted, and the tab arrives unchanged.
    auto ok = client.send({.method = "GET",
                           .url = api.base() + "/ok",
                           .headers = {{"X-Tab", "a\tb"}, {"X-Utf8", "é"}}},
                          kCap);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(api.requests().back().header("X-Tab"), "a\tb");
}

TEST(HttpHeaders, NoDefaultsAreAddedBehindTheCallersBack) {
    FakePlatform api;
    api.onPath("POST", "/h", Reply{});
    Client client;
    // Large enough for curl to ask for "Expect: 100-continue" if it were let.
    auto r = client.send({.url = api.base() + "/h",
                          .headers = {{"X-API-Key", "k"}},
                          .body = std::string(2 << 20, 'b')},
                         kCap);
    ASSERT_TRUE(r) << r.error().message;
    // Only the caller's header and User-Agent are expected. Accept, Expect and Content-Type stay
    // absent even though a body is sent.
    auto bare = api.requests().back();
    EXPECT_EQ(bare.header("Accept"), std::nullopt);
    EXPECT_EQ(bare.header("Expect"), std::nullopt);
    EXPECT_EQ(bare.header("Content-Type"), std::nullopt);
    EXPECT_EQ(bare.header("User-Agent"), std::string(userAgent()));
    // 2 << 20 is 2,097,152 bytes, and all of them arrive.
    EXPECT_EQ(bare.body.size(), std::size_t(2 << 20));

    // Headers the caller does give take the place of the defaults: its own Accept and User-Agent
    // arrive as set.
    auto own = client.send({.url = api.base() + "/h",
                            .headers = {{"Accept", "*/*"}, {"User-Agent", "probe/1"}},
                            .body = "b"},
                           kCap);
    ASSERT_TRUE(own) << own.error().message;
    auto set = api.requests().back();
    EXPECT_EQ(set.header("Accept"), "*/*");
    EXPECT_EQ(set.header("User-Agent"), "probe/1");
}

// The fake's server drops empty header values when it parses, so this one reads
// the request head off a bare socket.
TEST(HttpHeaders, AnEmptyValueIsSentEmpty) {
    // addr's port is left at 0, so bind takes any free port, and getsockname reads it back for the
    // URL.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::string head;
    // The thread accepts one connection, reads until the blank line that ends the head, answers
    // 204 with an empty body and closes. Only this thread writes head.
    std::thread server([&] {
        int conn = accept(listener, nullptr, nullptr);
        if (conn < 0) return;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(conn, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, std::size_t(n));
        }
        std::string_view reply = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
        (void)!send(conn, reply.data(), reply.size(), 0);
        close(conn);
    });
    Client client;
    auto r = client.send({.method = "GET",
                          .url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/",
                          .headers = {{"X-Empty", ""}, {"X-Set", "v"}}},
                         kCap);
    // Joining before the checks orders the thread's writes to head before they are read.
    server.join();
    close(listener);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 204);
    // The empty header goes out as its name and a colon with nothing after it, in the given order,
    // right before X-Set.
    EXPECT_THAT(head, HasSubstr("\r\nX-Empty:\r\nX-Set: v\r\n"));
}

TEST(HttpKeepAlive, RequestsOfOneClientShareTheConnection) {
    FakePlatform api;
    api.onPath("GET", "/one", Reply{.body = "1"});
    // /two redirects to /one, so three sends make four requests: GET /one, POST /one, GET /two and
    // the followed GET /one.
    api.onPath("GET", "/two", redirect(302, "/one"));
    Client client;
    ASSERT_TRUE(client.send({.method = "GET", .url = api.base() + "/one"}, kCap));
    ASSERT_TRUE(client.send({.url = api.base() + "/one", .body = "x"}, kCap));
    ASSERT_TRUE(client.send({.method = "GET", .url = api.base() + "/two"}, kCap));
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 4u);
    // The same client-side port on every request means one TCP connection carried all four, the
    // redirect included.
    for (const auto& r : reqs) EXPECT_EQ(r.remotePort, reqs[0].remotePort) << r.path;
}

}  // namespace
}  // namespace zarnik::base::http
