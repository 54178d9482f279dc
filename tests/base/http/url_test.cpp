// The URLs a request may go to, how they are named in a failure (credentials masked), and
// the plainest transport failures.
#include "base/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "base/http/client_support.h"
#include "support/fake_platform.h"

namespace zarnik::base::http {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::RawServer;
using zarnik::testing::RefusingPort;
using zarnik::testing::kCap;
using zarnik::testing::kOk;

TEST(HttpUrl, OnlyParsableHttpAndHttpsUrlsAreSent) {
    FakePlatform api;
    const std::string hostPort = "127.0.0.1:" + std::to_string(api.port());
    struct Case {
        std::string url;
        std::string checked;  // checkUrl's message
    };
    const Case cases[] = {
        {"ftp://" + hostPort + "/x", "unsupported protocol scheme \"ftp\""},
        {"FILE:///etc/passwd", "unsupported protocol scheme \"file\""},
        {"gopher://" + hostPort + "/", "unsupported protocol scheme \"gopher\""},
        {hostPort + "/cms/graphql",
         "parse \"" + hostPort + "/cms/graphql\": missing protocol scheme"},
        {"", "parse \"\": missing protocol scheme"},
        {"http:///cms/graphql", "parse \"http:///cms/graphql\": missing host"},
        {"http://", "parse \"http://\": missing host"},
        {"http://[::1/x", "parse \"http://[::1/x\": bad IPv6 address"},
        {"http://u:pw@h:99999/",
         "parse \"http://***@h:99999/\": port number was not a decimal number between 0 and 65535"},
        {"http://a b/", "parse \"http://a b/\": bad hostname"},
    };
    Client client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto checked = checkUrl(c.url);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message, c.checked);
        auto sent = client.send({.url = c.url}, kCap);
        ASSERT_FALSE(sent);
        EXPECT_THAT(sent.error().message,
                    ::testing::StartsWith("Post \"" + redactUrl(c.url) + "\": "));
    }
    EXPECT_TRUE(api.requests().empty());
    EXPECT_EQ(client.send({.url = "ftp://" + hostPort + "/x"}, kCap).error().message,
              "Post \"ftp://" + hostPort + "/x\": unsupported protocol scheme \"ftp\"");
    for (std::string ok :
         {"http://127.0.0.1:1/x", "HTTPS://example.com", "https://[::1]:8443/cms/graphql"}) {
        EXPECT_TRUE(checkUrl(ok)) << ok;
    }
}

TEST(HttpUrl, CredentialsInUrlsAreMasked) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://alice:s3cret@host/x", "http://***@host/x"},
        {"https://token@h:8443", "https://***@h:8443"},
        {"http://a:b@c@h/x?y", "http://***@h/x?y"},
        {"http://h/p@x", "http://h/p@x"},
        {"http://h?q=a@b", "http://h?q=a@b"},
        {"http://h#f@g", "http://h#f@g"},
        {"not a url", "not a url"},
        // No scheme, or a shape that does not parse: masked all the same.
        {"alice:s3cret@host/cms/graphql", "***@host/cms/graphql"},
        {"alice:s3cret@host:8080", "***@host:8080"},
        {"//alice:s3cret@host/x", "//***@host/x"},
        {"alice:s3cret@host/x?next=http://y", "***@host/x?next=http://y"},
        {"http:alice:s3cret@host", "***@host"},
        {"http://alice:s3cret@[::1/x", "http://***@[::1/x"},
        {"host/p@x", "host/p@x"},
        // user:password outside a well-formed authority.
        {"http//admin:hunter2@host/x", "http//***@host/x"},
        {"http:/admin:hunter2@host/x", "http:/***@host/x"},
        {"http:///admin:hunter2@host/x", "http:///***@host/x"},
        {"https:\\\\admin:hunter2@host", "***@host"},
        {"http://h/x?next=http://u:p@evil/", "http://h/x?next=http://***@evil/"},
        {"http://h/p:q@x", "http://h/***@x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redactUrl(in), out) << in;

    // In any text: a run ending in "@" that holds a colon, however the text around it reads.
    const std::pair<std::string, std::string> texts[] = {
        {"got \"http://u:pw@h/cms\" (an endpoint)", "got \"http://***@h/cms\" (an endpoint)"},
        {"url: http:/admin:hunter2@host/x", "url: http:/***@host/x"},
        {"a:b@c d:e@f", "***@c ***@f"},
        {"u:p@q:r@h", "***@***@h"},
        {"mail me at a@b.example, or c@d", "mail me at a@b.example, or c@d"},
        {"@:x", "@:x"},
        {":@", "***@"},
        {"", ""},
    };
    for (const auto& [in, out] : texts) EXPECT_EQ(maskUrlCredentials(in), out) << in;

    const std::pair<std::string, std::string> unparsable[] = {
        {"http:alice:s3cret@host/x", "parse \"***@host/x\": missing host"},
        {"//alice:s3cret@host/x", "parse \"//***@host/x\": missing protocol scheme"},
        {"http:/alice:s3cret@host", "parse \"http:/***@host\": missing host"},
        {"http//admin:hunter2@host/x", "parse \"http//***@host/x\": missing protocol scheme"},
        {"http:/admin:hunter2@host/x", "parse \"http:/***@host/x\": missing host"},
        {"http:///admin:hunter2@host/x", "parse \"http:///***@host/x\": missing host"},
        {"alice:s3cret@host:8080/x", "unsupported protocol scheme \"alice\""},
    };
    for (const auto& [url, err] : unparsable) EXPECT_EQ(checkUrl(url).error().message, err) << url;

    RefusingPort closed;
    const std::string hostPort = "127.0.0.1:" + std::to_string(closed.port());
    Client client;
    auto r = client.send({.url = "http://alice:s3cret@" + hostPort + "/cms/graphql"}, kCap);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Post \"http://***@" + hostPort + "/cms/graphql\": connection refused");
}

TEST(HttpUrl, ThePathIsSentAsWritten) {
    RawServer server([](const RawServer::Seen&) { return kOk; });
    Client client;
    for (std::string path : {"/a/../b/./c", "/cms/graphql/..", "/x/%2e%2e/y", "/./"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(client.send({.url = server.base() + path, .body = "{}"}, kCap));
        EXPECT_THAT(server.seen().back().head, ::testing::StartsWith("POST " + path + " HTTP/1.1\r\n"));
    }
}

TEST(HttpTransport, FailuresSayWhatHappened) {
    RefusingPort closed;
    Client client;
    auto refused = client.send({.method = "GET", .url = closed.url() + "/cms/graphql"}, kCap);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Get \"" + closed.url() + "/cms/graphql\": connection refused");

    auto unknown =
        client.send({.method = "DELETE", .url = "http://zarnik-no-such-host.invalid/x"}, kCap);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message,
              "Delete \"http://zarnik-no-such-host.invalid/x\": cannot resolve host "
              "zarnik-no-such-host.invalid");
}

// A reply that is not an HTTP/1 head, or one past the client's limits, is named for what it
// is, not by the library's words ("Received HTTP/0.9 when not allowed", "Out of memory").
TEST(HttpTransport, RepliesNotReadAsHttp1SayWhy) {
    auto manyHeaders = [] {
        std::string head = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < 4000; ++i) head += "X-Filler-" + std::to_string(i) + ": " + std::string(80, 'f') + "\r\n";
        return head + "Content-Length: 2\r\n\r\nok";
    };
    struct Case {
        std::string name;
        std::string reply;  // written, then the connection is closed
        std::string what;   // after the server's host and port, or "" for the whole text
    };
    const std::string notHttp1 = " did not answer in HTTP/1.1 (an HTTP/2-only or non-HTTP port?)";
    const Case cases[] = {
        // An HTTP/2 server's SETTINGS frame, the first thing it writes.
        {"an HTTP/2-only port", std::string("\x00\x00\x12\x04\x00\x00\x00\x00\x00", 9), notHttp1},
        {"another protocol", "SSH-2.0-OpenSSH_9.2\r\n", notHttp1},
        {"one header past the limit",
         "HTTP/1.1 200 OK\r\nX-Big: " + std::string(200000, 'b') + "\r\nContent-Length: 2\r\n\r\nok",
         "the reply's headers are too large"},
        {"headers past the limit together", manyHeaders(), "the reply's headers are too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([&](const RawServer::Seen&) -> std::optional<std::string> { return c.reply; },
                         /*closeAfterReply=*/true);
        Client client({.timeout = std::chrono::seconds(10)});
        const std::string url = server.base() + "/cms/graphql";
        auto r = client.send({.url = url, .body = "{}"}, kCap);
        ASSERT_FALSE(r);
        const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
        EXPECT_EQ(r.error().message, "Post \"" + url + "\": " +
                                         (c.what == notHttp1 ? "the server at " + hostPort + notHttp1 : c.what));
    }
}

}  // namespace
}  // namespace zarnik::base::http
