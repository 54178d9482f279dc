// What a request through a proxy says when it fails: the proxy named in every failure, the
// proxy's own reason for a tunnel it refused, and a tunnel's answer kept apart from the reply.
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
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/http/client_support.h"
#include "base/http/tls_server.h"
#include "support/fake_platform.h"

namespace zarnik::base::http {
namespace {

using namespace std::chrono_literals;
using zarnik::testing::envOf;
using zarnik::testing::kCap;
using zarnik::testing::RawServer;
using zarnik::testing::TestCa;
using zarnik::testing::TlsServer;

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
