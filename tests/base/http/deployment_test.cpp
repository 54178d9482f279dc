// What a real deployment puts between the program and the platform: a private CA, a server
// that compresses, redirects that must not carry a request elsewhere, a proxy.
#include "base/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_platform.h"

namespace zarnik::base::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using zarnik::testing::FakePlatform;
using zarnik::testing::RefusingPort;
using zarnik::testing::Reply;
using zarnik::testing::TestCa;

constexpr std::size_t kCap = 1 << 20;

Getenv envOf(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

class Scratch {
public:
    Scratch() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zarnik-http-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ + "/" + name, std::ios::binary) << text;
        return path_ + "/" + name;
    }
    std::string mkdir(const std::string& name) const {
        std::filesystem::create_directory(path_ + "/" + name);
        return path_ + "/" + name;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A server that reads what one recv gives of each connection, writes `reply` and closes,
// as a proxy refusing a request does; it keeps what it read.
class OneShotServer {
public:
    explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("one-shot server: cannot listen");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                int conn = ::accept(fd_, nullptr, nullptr);
                if (conn < 0) continue;
                pollfd c{conn, POLLIN, 0};
                if (::poll(&c, 1, 5000) > 0) {
                    char buf[65536];
                    ssize_t n = ::recv(conn, buf, sizeof buf, 0);
                    seen_.emplace_back(buf, n > 0 ? std::size_t(n) : 0);
                }
                ++served_;  // before the answer, which the client may act on at once
                (void)!::send(conn, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                ::close(conn);
            }
        });
    }
    ~OneShotServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int served() const { return served_; }
    // What the first read of each connection got, in order (read once the server is idle).
    const std::vector<std::string>& reads() const { return seen_; }

private:
    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::vector<std::string> seen_;
    std::thread thread_;
};

// --- the certificates of the environment --------------------------------------------

TEST(HttpTrust, TheEnvironmentsCertificatesAreTrustedInPlaceOfTheStore) {
    TestCa ca;
    FakePlatform api(ca);
    api.onPath("GET", "/ok", Reply{.body = "trusted"});
    Scratch dir;
    const std::string file = dir.write("ca.pem", ca.certificatePem());
    const std::string hashed = dir.mkdir("hashed");
    ca.writeHashed(hashed);
    const std::string empty = dir.mkdir("empty");
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
    };
    const Case trusted[] = {
        {"SSL_CERT_FILE", {{"SSL_CERT_FILE", file}}},
        {"SSL_CERT_DIR", {{"SSL_CERT_DIR", hashed}}},
        {"SSL_CERT_DIR, a list", {{"SSL_CERT_DIR", empty + ":" + hashed}}},
    };
    for (const Case& c : trusted) {
        SCOPED_TRACE(c.name);
        Client client({.timeout = 10s, .getenv = envOf(c.env)});
        auto r = client.send({.method = "GET", .url = api.base() + "/ok"}, kCap);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->body, "trusted");
    }
    // Without them, or with a directory that does not hold the CA, the store decides.
    const Case untrusted[] = {{"no variable", {}}, {"empty variable", {{"SSL_CERT_FILE", ""}}},
                              {"a directory without it", {{"SSL_CERT_DIR", empty}}}};
    for (const Case& c : untrusted) {
        SCOPED_TRACE(c.name);
        Client client({.timeout = 10s, .getenv = envOf(c.env)});
        auto r = client.send({.method = "GET", .url = api.base() + "/ok"}, kCap);
        ASSERT_FALSE(r);
        EXPECT_THAT(r.error().message, StartsWith("Get \"" + api.base() + "/ok\": TLS certificate not trusted: "));
    }
    EXPECT_EQ(api.requests().size(), std::size(trusted));
}

TEST(HttpTrust, CertificatesThatCannotBeReadFailBeforeAnythingIsSent) {
    TestCa ca;
    FakePlatform api(ca);
    Scratch dir;
    const std::string pem = dir.write("ca.pem", ca.certificatePem());
    const std::string noCert = dir.write("junk.pem", "not a certificate\n");
    struct Case {
        std::map<std::string, std::string> env;
        std::string what;
    };
    const Case cases[] = {
        {{{"SSL_CERT_FILE", dir.path() + "/missing.pem"}},
         "SSL_CERT_FILE: cannot read " + dir.path() + "/missing.pem: no such file or directory"},
        {{{"SSL_CERT_FILE", dir.path()}},
         "SSL_CERT_FILE: " + dir.path() + " is a directory (SSL_CERT_DIR names directories)"},
        {{{"SSL_CERT_DIR", dir.path() + "/none"}},
         "SSL_CERT_DIR: cannot read " + dir.path() + "/none: no such file or directory"},
        {{{"SSL_CERT_DIR", dir.path() + ":" + pem}}, "SSL_CERT_DIR: cannot read " + pem + ": not a directory"},
        {{{"SSL_CERT_FILE", noCert}}, "no certificate could be loaded from SSL_CERT_FILE " + noCert},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client({.timeout = 10s, .getenv = envOf(c.env)});
        auto r = client.send({.url = api.base() + "/cms/graphql", .body = "{}"}, kCap);
        ASSERT_FALSE(r);
        EXPECT_THAT(r.error().message, StartsWith("Post \"" + api.base() + "/cms/graphql\": " + c.what));
    }
    EXPECT_TRUE(api.requests().empty());

    // A plain-http request needs no certificate and is not held up by a bad variable.
    FakePlatform plain;
    plain.onPath("GET", "/x", Reply{.body = "plain"});
    Client client({.getenv = envOf({{"SSL_CERT_FILE", dir.path() + "/missing.pem"}})});
    auto r = client.send({.method = "GET", .url = plain.base() + "/x"}, kCap);
    ASSERT_TRUE(r) << r.error().message;
}

// --- compressed replies ---------------------------------------------------------------

TEST(HttpGzip, AskedForAndDecodedOnlyWhenTheRequestSaysSo) {
    FakePlatform api;
    const std::string text(200000, 'a');
    api.onPath("POST", "/q", Reply{.body = text});
    Client client;
    auto asked = client.send({.url = api.base() + "/q", .body = "{}", .acceptGzip = true}, kCap);
    ASSERT_TRUE(asked) << asked.error().message;
    EXPECT_EQ(asked->body, text);
    EXPECT_EQ(asked->header("Content-Encoding"), "gzip");
    auto plain = client.send({.url = api.base() + "/q", .body = "{}"}, kCap);
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->body, text);
    EXPECT_EQ(plain->header("Content-Encoding"), std::nullopt);
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("Accept-Encoding"), "gzip");
    EXPECT_EQ(reqs[1].header("Accept-Encoding"), std::nullopt);

    // Bytes that a server sends compressed unasked are handed over as they came.
    const std::string packed = zarnik::testing::gzipped("archive");
    api.onPath("GET", "/raw", Reply{.body = packed, .headers = {{"Content-Encoding", "gzip"}}});
    auto raw = client.send({.method = "GET", .url = api.base() + "/raw"}, kCap);
    ASSERT_TRUE(raw) << raw.error().message;
    EXPECT_EQ(raw->body, packed);

    // A streamed reply is decoded piece by piece.
    api.onPath("GET", "/stream", Reply{.chunks = {{"one\n"}, {"two\n", 20ms}}});
    std::string seen;
    auto streamed = client.stream({.method = "GET", .url = api.base() + "/stream", .acceptGzip = true},
                                  [&](const Response&, std::string_view data) {
                                      seen += data;
                                      return true;
                                  });
    ASSERT_TRUE(streamed) << streamed.error().message;
    EXPECT_EQ(seen, "one\ntwo\n");

    api.onPath("GET", "/broken", Reply{.body = "not gzip at all", .headers = {{"Content-Encoding", "gzip"}}});
    auto broken = client.send({.method = "GET", .url = api.base() + "/broken", .acceptGzip = true}, kCap);
    ASSERT_FALSE(broken);
    EXPECT_THAT(broken.error().message, StartsWith("read response: undecodable reply: "));
}

// A small reply that inflates far past the cap is cut at the cap of decoded bytes, and the
// rest is never inflated: the transfer ends there.
TEST(HttpGzip, TheCapCountsDecodedBytes) {
    const std::string bomb = zarnik::testing::gzippedZeros(std::size_t(64) << 20);
    ASSERT_LT(bomb.size(), std::size_t(100) << 10);
    FakePlatform api;
    api.onPath("POST", "/bomb", Reply{.body = bomb, .headers = {{"Content-Encoding", "gzip"}}});
    Client client;
    auto r = client.send({.url = api.base() + "/bomb", .body = "{}", .acceptGzip = true}, kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->truncated);
    EXPECT_EQ(r->body.size(), kCap);

    std::size_t handed = 0;
    auto s = client.stream({.url = api.base() + "/bomb", .body = "{}", .acceptGzip = true},
                           [&](const Response&, std::string_view data) {
                               handed += data.size();
                               return handed < kCap;
                           });
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_GE(handed, kCap);
    EXPECT_LT(handed, kCap + (std::size_t(1) << 20));
}

// --- redirects of a request that carries a key or a body --------------------------------

Reply redirect(int status, std::string location) {
    return Reply{.status = status, .body = "moved", .headers = {{"Location", std::move(location)}}};
}

TEST(HttpRedirect, WithinOriginFollowsOnlyRepeatsToTheSameOrigin) {
    struct Case {
        int status;
        bool otherOrigin;
        bool followed;
    };
    const Case cases[] = {
        {307, false, true}, {308, false, true}, {301, false, false}, {302, false, false}, {303, false, false},
        {307, true, false}, {308, true, false}, {301, true, false},  {302, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.otherOrigin ? " to another origin" : ""));
        FakePlatform api;
        FakePlatform other;  // another port: another origin, which must see nothing
        const std::string to = (c.otherOrigin ? other.base() : api.base()) + "/moved/graphql";
        api.onPath("POST", "/cms/graphql", redirect(c.status, c.otherOrigin ? to : "/moved/graphql"));
        api.onPath("POST", "/moved/graphql", Reply{.body = "arrived"});
        other.onPath("POST", "/moved/graphql", Reply{.body = "arrived"});
        Client client;
        auto r = client.send({.url = api.url(),
                              .headers = {{"X-API-Key", "k"}},
                              .body = R"({"value":"S3cr3t"})",
                              .redirects = Redirects::WithinOrigin},
                             kCap);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_TRUE(other.requests().empty());
        if (c.followed) {
            EXPECT_EQ(r->status, 200);
            EXPECT_EQ(r->body, "arrived");
            EXPECT_EQ(r->redirects, 1);
            EXPECT_EQ(r->finalUrl, to);
            ASSERT_EQ(api.requests().size(), 2u);
            EXPECT_EQ(api.requests()[1].body, R"({"value":"S3cr3t"})");
            EXPECT_EQ(api.requests()[1].header("X-API-Key"), "k");
        } else {
            EXPECT_EQ(r->status, c.status);
            EXPECT_EQ(r->redirectTo, to);
            EXPECT_EQ(r->finalUrl, api.url());
            EXPECT_EQ(r->body, "");
            EXPECT_EQ(api.requests().size(), 1u);
        }
    }
}

TEST(HttpRedirect, FromHttpsToPlainHttpIsAnotherOrigin) {
    TestCa ca;
    Scratch dir;
    const std::string pem = dir.write("ca.pem", ca.certificatePem());
    FakePlatform secure(ca);
    FakePlatform plain;
    const std::string down = "http://127.0.0.1:" + std::to_string(plain.port()) + "/cms/graphql";
    secure.onPath("POST", "/cms/graphql", redirect(308, down));
    plain.onPath("POST", "/cms/graphql", Reply{.body = "in the clear"});
    Client client({.getenv = envOf({{"SSL_CERT_FILE", pem}})});
    auto r = client.send({.url = secure.url(), .body = "secret", .redirects = Redirects::WithinOrigin}, kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 308);
    EXPECT_EQ(r->redirectTo, down);
    EXPECT_TRUE(plain.requests().empty());
}

// --- proxies ----------------------------------------------------------------------------

TEST(HttpProxy, FailuresOfAProxiedHopNameTheProxy) {
    RefusingPort dead;
    const std::string deadProxy = "http://user:pw@127.0.0.1:" + std::to_string(dead.port());
    Client viaDead({.timeout = 5s, .getenv = envOf({{"http_proxy", deadProxy}})});
    auto refused = viaDead.send({.url = "http://cms.zarnik-test.invalid/cms/graphql", .body = "{}"}, kCap);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Post \"http://cms.zarnik-test.invalid/cms/graphql\" via proxy http://***@127.0.0.1:" +
                                           std::to_string(dead.port()) + ": connection refused");

    // A host that no_proxy names goes direct, and its failure names no proxy.
    const std::string direct = "http://0.0.0.0:" + std::to_string(dead.port()) + "/cms/graphql";
    Client bypassing({.timeout = 5s, .getenv = envOf({{"http_proxy", deadProxy}, {"no_proxy", "0.0.0.0"}})});
    auto bypassed = bypassing.send({.url = direct, .body = "{}"}, kCap);
    ASSERT_FALSE(bypassed);
    EXPECT_EQ(bypassed.error().message, "Post \"" + direct + "\": connection refused");

    // A proxy that asks for credentials answers the head at once and closes: its answer is
    // read, since the small body went out with the head.
    OneShotServer gate(
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n");
    Client viaGate({.timeout = 5s, .getenv = envOf({{"HTTP_PROXY", gate.url()}, {"HTTPS_PROXY", gate.url()}})});
    for (std::string url : {"http://cms.zarnik-test.invalid/cms/graphql", "https://cms.zarnik-test.invalid/cms/graphql"}) {
        SCOPED_TRACE(url);
        auto r = viaGate.send({.url = url, .body = std::string(2000, 'b')}, kCap);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Post \"" + url + "\" via proxy " + gate.url() + ": proxy authentication required (407)");
    }
    ASSERT_EQ(gate.served(), 2);
    // The plain request reached the proxy whole in one piece: nothing of it came after the
    // proxy had answered and closed.
    EXPECT_THAT(gate.reads()[0], StartsWith("POST http://cms.zarnik-test.invalid/cms/graphql HTTP/1.1\r\n"));
    EXPECT_THAT(gate.reads()[0], ::testing::EndsWith("\r\n\r\n" + std::string(2000, 'b')));
    EXPECT_THAT(gate.reads()[1], StartsWith("CONNECT cms.zarnik-test.invalid:443 HTTP/1.1\r\n"));
}

// Only a proxy asks a client to authenticate to it: a 407 from a server reached directly is
// that server's reply, whatever proxy the environment names for other hosts.
TEST(HttpProxy, AServersOwn407IsItsReply) {
    FakePlatform api;
    api.onPath("POST", "/cms/graphql",
               Reply{.status = 407, .body = "sign in", .headers = {{"Proxy-Authenticate", "Basic realm=\"p\""}}});
    RefusingPort dead;
    const std::map<std::string, std::string> envs[] = {{}, {{"http_proxy", dead.url()}}};
    for (const auto& env : envs) {
        SCOPED_TRACE(env.empty() ? "no proxy" : "a proxy for other hosts");
        Client client({.timeout = 5s, .getenv = envOf(env)});
        auto r = client.send({.url = api.url(), .body = "{}"}, kCap);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->status, 407);
        EXPECT_EQ(r->body, "sign in");
    }
}

TEST(HttpProxy, NoProxyEntriesWithAPortMatchHostAndPort) {
    OneShotServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied");
    RefusingPort dead;  // 0.0.0.0 reaches this machine, where nothing answers on it
    const std::string deadPort = std::to_string(dead.port());
    struct Case {
        std::string noProxy;
        std::string url;
        bool proxied;
    };
    const Case cases[] = {
        // A name covers itself and its subdomains, not a name that merely ends the same way.
        {"zarnik-test.invalid", "http://zarnik-test.invalid/x", false},
        {"zarnik-test.invalid", "http://cms.zarnik-test.invalid/x", false},
        {"zarnik-test.invalid", "http://badzarnik-test.invalid/x", true},
        {".zarnik-test.invalid", "http://badzarnik-test.invalid/x", true},
        {"cms.zarnik-test.invalid:8443", "http://cms.zarnik-test.invalid:8443/x", false},
        {"cms.zarnik-test.invalid:8443", "http://cms.zarnik-test.invalid:8080/x", true},
        {"cms.zarnik-test.invalid:8443", "http://other.zarnik-test.invalid:8443/x", true},
        {"zarnik-test.invalid:80", "http://cms.zarnik-test.invalid/x", false},
        {".zarnik-test.invalid:80, x.example", "http://CMS.zarnik-test.invalid/x", false},
        {"[::2]:8443", "http://[::2]:8443/x", false},
        {"[::2]:8443", "http://[::2]:8444/x", true},
        {"[::2]", "http://[::2]:8444/x", false},
        {"10.0.0.0/8", "http://10.9.8.7:81/x", false},
        {"10.0.0.0/8", "http://11.9.8.7:81/x", true},
        {"0.0.0.0:" + deadPort, "http://0.0.0.0:" + deadPort + "/x", false},
        {"0.0.0.0:1", "http://0.0.0.0:" + deadPort + "/x", true},
    };
    int before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noProxy + " " + c.url);
        Client client({.timeout = 3s, .connectTimeout = 300ms, .getenv = envOf({{"http_proxy", proxy.url()}, {"no_proxy", c.noProxy}})});
        auto r = client.send({.method = "GET", .url = c.url}, kCap);
        if (c.proxied) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(r->body, "proxied");
            EXPECT_EQ(proxy.served(), before + 1);
        } else {
            if (r) {
                EXPECT_NE(r->body, "proxied");
            }
            EXPECT_EQ(proxy.served(), before);
        }
        before = proxy.served();
    }
}

}  // namespace
}  // namespace zarnik::base::http
