// Which hops go through a proxy (the caller's environment, never loopback) and which
// addresses a resolver lets the client dial.
#include "base/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/http/client_support.h"
#include "support/fake_platform.h"

namespace zarnik::base::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using zarnik::testing::FakePlatform;
using zarnik::testing::RawServer;
using zarnik::testing::RefusingPort;
using zarnik::testing::Reply;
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

}  // namespace
}  // namespace zarnik::base::http
