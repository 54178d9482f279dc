// Which hops go through a proxy (the caller's environment, never loopback) and which
// addresses a resolver lets the client dial.
#include "base/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/http/client_support.h"
#include "base/http/tls_server.h"
#include "support/fake_platform.h"

namespace zarnik::base::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using zarnik::testing::FakePlatform;
using zarnik::testing::RawServer;
using zarnik::testing::RefusingPort;
using zarnik::testing::Reply;
using zarnik::testing::TestCa;
using zarnik::testing::TlsServer;
using zarnik::testing::envOf;
using zarnik::testing::kCap;
using zarnik::testing::kOk;
using zarnik::testing::redirect;

TEST(HttpProxy, LoopbackNeverGoesThroughAProxy) {
    RawServer proxy([](const RawServer::Seen&) { return kOk; });
    RefusingPort closed;
    const std::string port = std::to_string(closed.port());
    const auto env = envOf({{"http_proxy", proxy.base()},
                            {"HTTPS_PROXY", proxy.base()},
                            {"ALL_PROXY", proxy.base()}});
    for (std::string host : {"127.0.0.1", "127.1.2.3", "127.255.255.254", "localhost", "LOCALHOST",
                             "localhost.", "[::1]", "[::ffff:127.0.0.9]"}) {
        for (std::string scheme : {"http", "https"}) {
            SCOPED_TRACE(scheme + "://" + host);
            Client client({.timeout = 5s, .getenv = env});
            auto r = client.send({.method = "GET", .url = scheme + "://" + host + ":" + port + "/x"}, kCap);
            EXPECT_FALSE(r) << "nothing listens there: only a proxy could have answered";
        }
    }
    EXPECT_EQ(proxy.connections(), 0);

    // And a loopback server is reached directly.
    FakePlatform api;
    api.onPath("GET", "/direct", Reply{.body = "direct"});
    Client client({.getenv = env});
    auto r = client.send({.method = "GET", .url = "http://localhost:" + std::to_string(api.port()) + "/direct"},
                         kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "direct");
}

TEST(HttpProxy, ChosenFromTheCallersEnvironmentAsCurlWould) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        std::string url;
        std::string proxied;  // the request line the proxy sees; "" when it sees none
    };
    RawServer proxy([](const RawServer::Seen& s) -> std::optional<std::string> {
        if (s.head.starts_with("CONNECT")) return "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        return kOk;
    });
    const std::string p = proxy.base();
    const std::string plain = "http://zarnik-proxied.invalid/cms/graphql?x=1";
    const std::string tls = "https://zarnik-proxied.invalid/cms/graphql";
    const std::string viaProxy = "GET http://zarnik-proxied.invalid/cms/graphql?x=1 HTTP/1.1";
    const std::string tunnel = "CONNECT zarnik-proxied.invalid:443 HTTP/1.1";
    const Case cases[] = {
        {"http_proxy", {{"http_proxy", p}}, plain, viaProxy},
        {"HTTP_PROXY", {{"HTTP_PROXY", p}}, plain, viaProxy},
        {"lower case first", {{"http_proxy", p}, {"HTTP_PROXY", "http://127.0.0.1:9"}}, plain, viaProxy},
        {"all_proxy", {{"all_proxy", p}}, plain, viaProxy},
        {"ALL_PROXY", {{"ALL_PROXY", p}}, plain, viaProxy},
        {"empty scheme variable falls back", {{"http_proxy", ""}, {"ALL_PROXY", p}}, plain, viaProxy},
        {"https_proxy tunnels", {{"https_proxy", p}}, tls, tunnel},
        {"HTTPS_PROXY tunnels", {{"HTTPS_PROXY", p}}, tls, tunnel},
        {"http_proxy is not for https", {{"http_proxy", p}}, tls, ""},
        {"https_proxy is not for http", {{"https_proxy", p}}, plain, ""},
        {"NO_PROXY names the host", {{"http_proxy", p}, {"NO_PROXY", "zarnik-proxied.invalid"}}, plain, ""},
        {"no_proxy by domain", {{"ALL_PROXY", p}, {"no_proxy", ".invalid"}}, plain, ""},
        {"no_proxy *", {{"http_proxy", p}, {"no_proxy", "*"}}, plain, ""},
        {"no variables", {}, plain, ""},
    };
    int before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client({.timeout = 5s, .getenv = envOf(c.env)});
        auto r = client.send({.method = "GET", .url = c.url}, kCap);
        auto seen = proxy.seen();
        if (c.proxied.empty()) {
            ASSERT_FALSE(r);
            EXPECT_THAT(r.error().message, HasSubstr("cannot resolve host zarnik-proxied.invalid"));
            EXPECT_EQ(int(seen.size()), before);
        } else {
            ASSERT_EQ(int(seen.size()), before + 1);
            EXPECT_THAT(seen.back().head, ::testing::StartsWith(c.proxied + "\r\n"));
            if (c.proxied == viaProxy) {
                EXPECT_TRUE(r && r->body == "ok");
            }
        }
        before = int(seen.size());
    }
    // Without getenv nothing is proxied, whatever the process environment holds.
    Client bare({.timeout = 5s});
    auto r = bare.send({.method = "GET", .url = plain}, kCap);
    ASSERT_FALSE(r);
    EXPECT_EQ(int(proxy.seen().size()), before);
}

TEST(HttpResolver, PinsTheAddressesItReturns) {
    FakePlatform api;
    api.onPath("GET", "/asset", Reply{.body = "bytes"});
    std::vector<std::pair<std::string, int>> asked;
    Client client(
        {.resolve = [&](const std::string& host, int port) -> Result<std::vector<std::string>> {
            asked.emplace_back(host, port);
            return std::vector<std::string>{"127.0.0.1"};
        }});
    const std::string url =
        "http://assets.zarnik-test.invalid:" + std::to_string(api.port()) + "/asset";
    auto r = client.send({.method = "GET", .url = url}, kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "bytes");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(std::string("assets.zarnik-test.invalid"), api.port()));
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].header("Host"),
              "assets.zarnik-test.invalid:" + std::to_string(api.port()));
}

TEST(HttpResolver, ItsRefusalIsTheRequestsErrorAndNothingIsSent) {
    FakePlatform api;
    api.onPath("GET", "/start", redirect(302, "http://inner.zarnik-test.invalid:8080/secret"));
    std::vector<std::string> asked;
    Client client(
        {.resolve = [&](const std::string& host, int) -> Result<std::vector<std::string>> {
            asked.push_back(host);
            if (host == "127.0.0.1") return std::vector<std::string>{host};
            return failure("blocked IP 10.0.0.7 for host \"" + host + "\"");
        }});
    auto r = client.send({.method = "GET", .url = api.base() + "/start"}, kCap);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "Get \"http://inner.zarnik-test.invalid:8080/secret\": blocked IP 10.0.0.7 for host "
              "\"inner.zarnik-test.invalid\"");
    EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1", "inner.zarnik-test.invalid"}));
    EXPECT_EQ(api.requests().size(), 1u);

    Client empty({.resolve = [](const std::string&, int) -> Result<std::vector<std::string>> {
        return std::vector<std::string>{};
    }});
    auto none = empty.send({.method = "GET", .url = "http://nothing.zarnik-test.invalid/"}, kCap);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message,
              "Get \"http://nothing.zarnik-test.invalid/\": no address for host "
              "nothing.zarnik-test.invalid");
}

TEST(HttpResolver, VettedAddressesAreNeverProxied) {
    FakePlatform api;
    api.onPath("GET", "/asset", Reply{.body = "bytes"});
    RefusingPort closed;
    Client client({.resolve = [](const std::string&, int) -> Result<std::vector<std::string>> {
                       return std::vector<std::string>{"127.0.0.1"};
                   },
                   .getenv = envOf({{"http_proxy", closed.url()}, {"ALL_PROXY", closed.url()}})});
    auto r = client.send(
        {.method = "GET",
         .url = "http://cdn.zarnik-test.invalid:" + std::to_string(api.port()) + "/asset"},
        kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "bytes");
}

// --- what a proxied request's failure says ---------------------------------------------

// Each failure of a request through a proxy names the proxy, its credentials masked: those of
// the connection, and those of reading the reply once the proxy had answered its head.
TEST(HttpProxy, EveryFailureOfAProxiedRequestNamesTheProxy) {
    struct Case {
        std::string name;
        std::optional<std::string> reply;  // nullopt: none at all
        bool reset;
        std::string what;  // "" for the read failure's whole text below
        std::string readFailure;
    };
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
    const std::string loop =
        "HTTP/1.1 302 Found\r\nLocation: http://cms.zarnik-test.invalid/again\r\nContent-Length: 0\r\n\r\n";
    const Case cases[] = {
        {"it resets inside the body", head, true, "", "connection failed: Recv failure: Connection reset by peer"},
        {"it closes inside the body", head, false, "", "connection closed before the end of the reply"},
        {"it closes without a reply", std::nullopt, false, "server closed the connection without a reply", ""},
        {"it resets without a reply", std::nullopt, true, "connection failed: Recv failure: Connection reset by peer", ""},
        {"it redirects without end", loop, false, "stopped after 10 redirects", ""},
        {"it answers in another protocol", "SSH-2.0-OpenSSH_9.2\r\n", false,
         "the proxy at {} did not answer in HTTP/1.1 (an HTTP/2-only or non-HTTP port?)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer proxy([&](const RawServer::Seen&) { return c.reply; }, /*closeAfterReply=*/c.reply != loop,
                        /*resetAfterReply=*/c.reset);
        const std::string proxyUrl = "http://user:pw@127.0.0.1:" + std::to_string(proxy.port());
        const std::string masked = "http://***@127.0.0.1:" + std::to_string(proxy.port());
        std::string what = c.what;
        if (auto at = what.find("{}"); at != std::string::npos) what.replace(at, 2, masked);
        Client client({.timeout = 10s, .getenv = envOf({{"http_proxy", proxyUrl}})});
        auto r = client.send({.url = "http://cms.zarnik-test.invalid/cms/graphql", .body = "{}"}, kCap);
        ASSERT_FALSE(r);
        if (!c.readFailure.empty()) {
            EXPECT_EQ(r.error().message, "read response: " + c.readFailure + " via proxy " + masked);
        } else {
            const std::string url = c.reply == loop ? "http://cms.zarnik-test.invalid/again"
                                                    : "http://cms.zarnik-test.invalid/cms/graphql";
            EXPECT_EQ(r.error().message, "Post \"" + url + "\" via proxy " + masked + ": " + what);
        }
    }
}

// A proxy that refuses to open a tunnel says why in its status line or in an error header
// of its own: both are kept.
TEST(HttpProxy, ARefusedTunnelKeepsTheProxysReason) {
    struct Case {
        std::string answer;  // the proxy's head, without the blank line
        std::string what;
    };
    const Case cases[] = {
        {"HTTP/1.1 403 Forbidden\r\nX-Squid-Error: ERR_ACCESS_DENIED 0", "403 Forbidden, ERR_ACCESS_DENIED"},
        {"HTTP/1.1 503 Service Unavailable\r\nProxy-Status: squid; error=dns_error; details=\"no such name\"",
         "503 Service Unavailable, dns_error"},
        {"HTTP/1.1 502 Bad Gateway", "502 Bad Gateway"},
        {"HTTP/1.1 502", "502"},
        {"HTTP/1.1 403 \x1b[2JForbidden\r\nX-Squid-Error: \x1b[2J", "403"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawServer proxy([&](const RawServer::Seen&) { return c.answer + "\r\nContent-Length: 0\r\n\r\n"; });
        Client client({.timeout = 10s, .getenv = envOf({{"https_proxy", proxy.base()}})});
        auto r = client.send({.url = "https://cms.zarnik-test.invalid/cms/graphql", .body = "{}"}, kCap);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Post \"https://cms.zarnik-test.invalid/cms/graphql\" via proxy " + proxy.base() +
                                         ": the proxy refused the tunnel (" + c.what + ")");
    }
}

// A proxy that opens every tunnel it is asked for to one upstream port, whatever host the
// CONNECT names, and says so in a header of its answer.
class TunnelProxy {
public:
    explicit TunnelProxy(int upstream) : upstream_(upstream) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("tunnel proxy: cannot listen");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{listener_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                int conn = ::accept(listener_, nullptr, nullptr);
                if (conn >= 0) relay(conn);
            }
        });
    }
    ~TunnelProxy() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int tunnels() const { return tunnels_; }

private:
    void relay(int conn) {
        std::string head;
        char buf[16384];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{conn, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            ssize_t n = ::recv(conn, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, std::size_t(n));
        }
        int up = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(std::uint16_t(upstream_));
        if (head.starts_with("CONNECT ") && up >= 0 && ::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            ++tunnels_;
            const std::string ok = "HTTP/1.1 200 Connection established\r\nX-Proxy: tunnel\r\n\r\n";
            (void)!::send(conn, ok.data(), ok.size(), MSG_NOSIGNAL);
            for (bool open = true; open && !stop_;) {
                pollfd both[2] = {{conn, POLLIN, 0}, {up, POLLIN, 0}};
                if (::poll(both, 2, 20) <= 0) continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (both[i].revents == 0) continue;
                    ssize_t n = ::recv(both[i].fd, buf, sizeof buf, 0);
                    open = n > 0 && ::send(both[1 - i].fd, buf, std::size_t(n), MSG_NOSIGNAL) == n;
                }
            }
        }
        if (up >= 0) ::close(up);
        ::close(conn);
    }

    int upstream_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> tunnels_{0};
    std::thread thread_;
};

// The proxy's answer to CONNECT is kept apart from the reply: the request is answered by the
// server at the tunnel's end, with its head alone.
TEST(HttpProxy, TheTunnelsAnswerIsNotTheReply) {
    TestCa ca;
    const std::string pem = (std::filesystem::temp_directory_path() / "zarnik-tunnel-ca.pem").string();
    std::ofstream(pem, std::ios::binary) << ca.certificatePem();
    TlsServer server(ca, {.certificate = TestCa::Leaf::OtherHost,
                          .reply = "HTTP/1.1 201 Created\r\nX-Server: tls\r\nContent-Length: 4\r\nConnection: close\r\n\r\nmade"});
    TunnelProxy proxy(server.port());
    Client client({.timeout = 10s, .getenv = envOf({{"https_proxy", proxy.url()}, {"SSL_CERT_FILE", pem}})});
    for (const std::string body : {"", "{}"}) {
        SCOPED_TRACE(body.empty() ? "without a body" : "with a body");
        auto r = client.send({.method = body.empty() ? "GET" : "POST", .url = "https://zarnik-other.invalid/x", .body = body},
                             kCap);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->status, 201);
        EXPECT_EQ(r->reason, "Created");
        EXPECT_EQ(r->body, "made");
        EXPECT_EQ(r->header("X-Server"), "tls");
        EXPECT_EQ(r->header("X-Proxy"), std::nullopt);
    }
    EXPECT_EQ(server.requests(), 2);
    EXPECT_EQ(proxy.tunnels(), 2);
    std::filesystem::remove(pem);
}

}  // namespace
}  // namespace zarnik::base::http
