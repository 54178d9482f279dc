#include "safefetch/safe_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "zarnik/build_settings.h"

namespace zarnik::safefetch {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using zarnik::testing::FakePlatform;
using zarnik::testing::Reply;
using zarnik::testing::TestCa;

// "v6 <text>" is the sixteen bytes of an IPv6 text as a resolver may hand them over, the
// mapped form left as IPv6; any other text is parsed.
Address ip(std::string_view text) {
    if (text.starts_with("v6 ")) {
        Address a;
        a.v6 = true;
        EXPECT_EQ(inet_pton(AF_INET6, std::string(text.substr(3)).c_str(), a.bytes.data()), 1) << text;
        return a;
    }
    auto a = Address::parse(text);
    EXPECT_TRUE(a) << text;
    return a.value_or(Address{});
}

const std::vector<std::string> kLoopbackOpen = {"127.0.0.0/8"};

TEST(SsrfAddressRules, IsPublicIPOnBothSidesOfEveryEdge) {
    const std::pair<std::string, bool> cases[] = {
        // loopback, unspecified, this network
        {"127.0.0.1", false}, {"127.255.255.255", false}, {"126.255.255.255", true}, {"128.0.0.0", true},
        {"0.0.0.0", false}, {"0.255.255.255", false}, {"1.0.0.0", true}, {"::1", false}, {"::", false},
        // private
        {"9.255.255.255", true}, {"10.0.0.0", false}, {"10.255.255.255", false}, {"11.0.0.0", true},
        {"172.15.255.255", true}, {"172.16.0.0", false}, {"172.31.255.255", false}, {"172.32.0.0", true},
        {"172.20.0.1", false}, {"172.32.0.1", true},
        {"192.167.255.255", true}, {"192.168.0.0", false}, {"192.168.255.255", false}, {"192.169.0.0", true},
        // shared address space
        {"100.63.255.255", true}, {"100.64.0.0", false}, {"100.127.255.255", false}, {"100.128.0.0", true},
        {"100.128.0.1", true},
        // link-local
        {"169.253.255.255", true}, {"169.254.0.0", false}, {"169.254.169.254", false}, {"169.255.0.0", true},
        // multicast and reserved up to the top
        {"223.255.255.255", true}, {"224.0.0.0", false}, {"224.0.0.251", false}, {"239.255.255.255", false},
        {"240.0.0.1", false}, {"255.255.255.255", false},
        {"8.8.8.8", true}, {"203.0.113.9", true},
        // IPv6 ranges
        {"fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true}, {"fc00::", false}, {"fd00::1", false},
        {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false}, {"fe00::", true},
        {"fe7f:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true}, {"fe80::", false}, {"fe80::1", false},
        {"febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false}, {"fec0::", true},
        {"ff01::1", false}, {"ff02::1", false}, {"ff0e::1", false}, {"feff::1", true},
        {"2001:4860:4860::8888", true}, {"2606:4700::1111", true},
        // IPv6 forms of IPv4 addresses are judged by the IPv4 address
        {"::ffff:127.0.0.1", false}, {"::ffff:10.1.2.3", false}, {"::ffff:8.8.8.8", true},
        {"v6 ::ffff:127.0.0.1", false}, {"v6 ::ffff:10.1.2.3", false}, {"v6 ::ffff:169.254.169.254", false},
        {"v6 ::ffff:0.0.0.0", false}, {"v6 ::ffff:100.64.0.0", false}, {"v6 ::ffff:8.8.8.8", true},
        {"v6 ::fffe:8.8.8.8", true},
        {"::127.0.0.1", false}, {"::10.0.0.1", false}, {"::8.8.8.8", true},
        {"64:ff9b::10.0.0.1", false}, {"64:ff9b::169.254.169.254", false}, {"64:ff9b::8.8.8.8", true},
        {"2002:c0a8:0101::", false}, {"2002:7f00:0001::1", false}, {"2002:0808:0808::", true},
        {"64:ff9b:1::8.8.8.8", false}, {"64:ff9b:1:ffff::1", false}, {"64:ff9b:2::1", true},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(isPublicIP(ip(text)), want) << text;
}

TEST(SsrfAddressRules, TheAllowlistOpensItsRangesOnly) {
    auto prefixes = parseAllowlist(std::vector<std::string>{" 127.0.0.0/8 ", "", "  ", "fd00::/8"});
    ASSERT_TRUE(prefixes) << prefixes.error().message;
    ASSERT_EQ(prefixes->size(), 2u);
    const std::pair<std::string, bool> cases[] = {
        {"127.0.0.1", true}, {"127.9.9.9", true}, {"::ffff:127.0.0.1", true}, {"64:ff9b::127.0.0.1", true},
        {"2002:7f00:1::", true}, {"fd12::1", true},
        {"10.0.0.1", false}, {"::1", false}, {"fc00::1", false}, {"::ffff:10.0.0.1", false},
        {"v6 ::ffff:127.0.0.1", true}, {"v6 ::ffff:10.0.0.1", false},
        {"8.8.8.8", true},  // public anyway
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(isAllowedIP(ip(text), *prefixes), want) << text;
    EXPECT_FALSE(isAllowedIP(ip("127.0.0.1"), {}));

    auto bad = parseAllowlist(std::vector<std::string>{"10.0.0.0/8", " 10.0.0.0/33 "});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message,
              "webhookcore: invalid allowlist CIDR \"10.0.0.0/33\": invalid CIDR address: 10.0.0.0/33");
    auto transport = ssrfSafeTransport(std::vector<std::string>{"nope"});
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error().message,
              "webhookcore: invalid allowlist CIDR \"nope\": invalid CIDR address: nope");
}

TEST(SsrfDialer, EveryResolvedAddressIsCheckedAndTheFirstIsPinned) {
    struct Case {
        std::string name;
        std::vector<std::string> addresses;
        std::string result;  // the address pinned, or the error
    };
    const std::string blocked10 =
        "webhookcore.SSRF: blocked IP 10.0.0.7 for host \"cdn.example\" (not publicly routable; "
        "operator allowlist required): blocked non-public address";
    const Case cases[] = {
        {"public", {"203.0.113.9", "2001:db8::9"}, "203.0.113.9"},
        {"private after public", {"203.0.113.9", "10.0.0.7"}, blocked10},
        {"private first", {"10.0.0.7", "203.0.113.9"}, blocked10},
        {"mapped private", {"203.0.113.9", "::ffff:10.0.0.7"}, blocked10},
        {"mapped private as IPv6", {"203.0.113.9", "v6 ::ffff:10.0.0.7"},
         "webhookcore.SSRF: blocked IP ::ffff:10.0.0.7 for host \"cdn.example\" (not publicly routable; "
         "operator allowlist required): blocked non-public address"},
        {"no address", {}, "webhookcore.SSRF: resolve \"cdn.example\": no address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dial = makeSafeDialer([](const Address& a) { return isAllowedIP(a, {}); },
                                   [&](const std::string& host) -> Result<std::vector<Address>> {
                                       EXPECT_EQ(host, "cdn.example");
                                       std::vector<Address> out;
                                       for (const auto& a : c.addresses) out.push_back(ip(a));
                                       return out;
                                   });
        auto r = dial("cdn.example", 443);
        if (r) {
            EXPECT_EQ(*r, std::vector<std::string>{c.result});
        } else {
            EXPECT_EQ(r.error().message, c.result);
        }
    }
    auto failing = makeSafeDialer([](const Address&) { return true; },
                                  [](const std::string&) -> Result<std::vector<Address>> {
                                      return failure("lookup gone.example: no such host");
                                  });
    auto r = failing("gone.example", 80);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "webhookcore.SSRF: resolve \"gone.example\": lookup gone.example: no such host");
}

TEST(SsrfDownload, RepliesAndLimitsThroughTheCheckedTransport) {
    struct Case {
        std::string name;
        Reply reply;
        std::size_t limit;
        std::string result;  // the bytes, or the error after "!"
    };
    const std::string mib(1 << 20, 'm');
    const Case cases[] = {
        {"small", Reply{.body = "asset"}, 8388608, "asset"},
        {"exactly the limit", Reply{.body = mib}, 1 << 20, mib},
        {"one byte more", Reply{.body = mib + "x"}, 1 << 20, "!remote file is larger than 1 MiB (--from-url cap)"},
        {"streamed past the limit", Reply{.chunks = {{mib}, {mib}, {mib}}}, 1 << 20,
         "!remote file is larger than 1 MiB (--from-url cap)"},
        {"files cap", Reply{.body = std::string(8388609, 'f')}, kFilesFromUrlLimit,
         "!remote file is larger than 8 MiB (--from-url cap)"},
        {"empty", Reply{.body = ""}, 100, "!remote file is empty"},
        {"404", Reply{.status = 404, .body = "nope"}, 100, "!remote answered 404 Not Found"},
        {"500", Reply{.status = 500, .body = "x"}, 100, "!remote answered 500 Internal Server Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform site;
        site.onPath("GET", "/asset.png", c.reply);
        auto r = downloadSiteAsset(site.base() + "/asset.png", c.limit, kLoopbackOpen);
        if (c.result.starts_with("!")) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.result.substr(1));
        } else {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, c.result);
        }
        auto reqs = site.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].method, "GET");
        EXPECT_EQ(reqs[0].header("User-Agent"), "zarnik/" ZARNIK_VERSION);
        EXPECT_EQ(reqs[0].header("Accept"), "*/*");
        EXPECT_EQ(reqs[0].header("X-API-Key"), std::nullopt);
    }
}

TEST(SsrfDownload, UrlsRefusedBeforeAnyNetworkActivity) {
    FakePlatform site;
    const std::string hostPort = "127.0.0.1:" + std::to_string(site.port());
    const std::pair<std::string, std::string> cases[] = {
        {hostPort + "/a.png", hostPort + "/a.png"},
        {"example.com/a.png", "example.com/a.png"},
        {"http:///a.png", "http:///a.png"},
        {"http://", "http://"},
        {"ftp://" + hostPort + "/a.png", "ftp://" + hostPort + "/a.png"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"", ""},
        {"  ", "  "},
        {"bob:s3cret@" + hostPort + "/a", "***@" + hostPort + "/a"},
        {"ftp://bob:s3cret@" + hostPort + "/a", "ftp://***@" + hostPort + "/a"},
    };
    for (const auto& [url, shown] : cases) {
        SCOPED_TRACE(url);
        auto r = downloadSiteAsset(url, 100, kLoopbackOpen);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "--from-url needs an absolute http(s) URL, got \"" + shown + "\"");
    }
    EXPECT_TRUE(site.requests().empty());

    // Blanks around the URL and an upper-case scheme are fine.
    site.onPath("GET", "/a.png", Reply{.body = "png"});
    auto ok = downloadSiteAsset("  HTTP://" + hostPort + "/a.png\n", 100, kLoopbackOpen);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(*ok, "png");

    // A blank or a non-ASCII letter in the path goes out percent-encoded.
    site.onPath("GET", "/a b/caf\u00e9.png", Reply{.body = "spaced"});
    auto spaced = downloadSiteAsset("http://" + hostPort + "/a b/caf\u00e9.png", 100, kLoopbackOpen);
    ASSERT_TRUE(spaced) << spaced.error().message;
    EXPECT_EQ(*spaced, "spaced");
}

TEST(SsrfDownload, WithoutTheAllowlistEveryLoopbackSpellingIsRefusedUnconnected) {
    FakePlatform site;
    site.onPath("GET", "/a", Reply{.body = "secret"});
    const std::string port = std::to_string(site.port());
    for (std::string host : {"127.0.0.1", "localhost", "LOCALHOST", "127.1", "127.0.1",
                             "2130706433", "0177.0.0.1", "0x7f.0.0.1", "0x7f000001", "017700000001",
                             "[::1]", "[::ffff:127.0.0.1]", "[::127.0.0.1]", "[0:0:0:0:0:0:0:1]",
                             "[2002:7f00:1::]", "[64:ff9b::127.0.0.1]"}) {
        SCOPED_TRACE(host);
        const std::string url = "http://" + host + ":" + port + "/a";
        auto r = downloadSiteAsset(url, 100);
        ASSERT_FALSE(r);
        EXPECT_THAT(r.error().message, StartsWith("Get \""));
        EXPECT_THAT(r.error().message, HasSubstr("webhookcore.SSRF: blocked IP "));
        EXPECT_THAT(r.error().message,
                    HasSubstr("(not publicly routable; operator allowlist required): blocked non-public address"));
    }
    // With a trailing dot the name may not resolve at all; either way nothing is dialled.
    auto dotted = downloadSiteAsset("http://localhost.:" + port + "/a", 100);
    ASSERT_FALSE(dotted);
    EXPECT_THAT(dotted.error().message, HasSubstr("webhookcore.SSRF: "));
    for (std::string host : {"10.1.2.3", "172.20.0.1", "192.168.1.1", "169.254.169.254", "100.64.0.1",
                             "0.0.0.0", "[fe80::1]", "[fd00::1]"}) {
        SCOPED_TRACE(host);
        auto r = downloadSiteAsset("http://" + host + "/a", 100);
        ASSERT_FALSE(r);
        std::string bare = host.front() == '[' ? host.substr(1, host.size() - 2) : host;
        EXPECT_EQ(r.error().message, "Get \"http://" + host + "/a\": webhookcore.SSRF: blocked IP " + bare +
                                         " for host \"" + bare +
                                         "\" (not publicly routable; operator allowlist required): "
                                         "blocked non-public address");
    }
    EXPECT_TRUE(site.requests().empty());
}

// A listener on 127.0.0.2 that counts the connections made to it.
class Watcher {
public:
    Watcher() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
        socklen_t len = sizeof addr;
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 4) == 0 &&
              getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        port_ = ntohs(addr.sin_port);
    }
    ~Watcher() { close(fd_); }
    bool ok() const { return ok_; }
    int port() const { return port_; }
    bool connected() const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    bool ok_ = false;
};

TEST(SsrfDownload, RedirectsAreCheckedHopByHop) {
    Watcher inner;
    ASSERT_TRUE(inner.ok());
    const std::string innerUrl = "http://127.0.0.2:" + std::to_string(inner.port()) + "/secret";
    FakePlatform site;
    site.onPath("GET", "/to-inner", Reply{.status = 302, .headers = {{"Location", innerUrl}}});
    site.onPath("GET", "/to-ftp", Reply{.status = 301, .headers = {{"Location", "ftp://127.0.0.1/x"}}});
    site.onPath("GET", "/to-ok", Reply{.status = 307, .headers = {{"Location", "/ok"}}});
    site.onPath("GET", "/ok", Reply{.body = "landed"});
    const std::vector<std::string> onlyFirst = {"127.0.0.1/32"};

    auto r = downloadSiteAsset(site.base() + "/to-inner", 100, onlyFirst);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Get \"" + innerUrl +
                                     "\": webhookcore.SSRF: blocked IP 127.0.0.2 for host \"127.0.0.2\" (not "
                                     "publicly routable; operator allowlist required): blocked non-public address");
    EXPECT_FALSE(inner.connected()) << "a refused address never sees a connection";

    auto ftp = downloadSiteAsset(site.base() + "/to-ftp", 100, onlyFirst);
    ASSERT_FALSE(ftp);
    EXPECT_THAT(ftp.error().message, HasSubstr("unsupported protocol scheme \"ftp\""));

    auto ok = downloadSiteAsset(site.base() + "/to-ok", 100, onlyFirst);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(*ok, "landed");
    EXPECT_EQ(site.requests().size(), 4u);
}

// The file as it is meant: identity is asked for, and a reply encoded anyway is decoded, the
// limit counting decoded bytes, so a small encoded body cannot bring in more than the limit.
TEST(SsrfDownload, AnEncodedReplyIsDecodedAndCappedOnItsDecodedBytes) {
    using zarnik::testing::gzipped;
    using zarnik::testing::gzippedZeros;
    const std::string text(6 << 20, 'a');
    struct Case {
        std::string name;
        Reply reply;
        std::string result;  // the bytes, or the error after "!"
    };
    const Case cases[] = {
        {"gzip anyway", Reply{.body = "console.log(1);\n", .gzip = true}, "console.log(1);\n"},
        {"gzip anyway, chunked", Reply{.chunks = {{"one "}, {"two"}}, .gzip = true}, "one two"},
        {"6 MiB in a few KiB", Reply{.body = gzipped(text), .headers = {{"Content-Encoding", "gzip"}}}, text},
        {"exactly the cap decoded", Reply{.body = gzippedZeros(kFilesFromUrlLimit), .headers = {{"Content-Encoding", "gzip"}}},
         std::string(kFilesFromUrlLimit, '\0')},
        {"9 MiB decoded", Reply{.body = gzippedZeros(9 << 20), .headers = {{"Content-Encoding", "gzip"}}},
         "!remote file is larger than 8 MiB (--from-url cap)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform site;
        site.onPath("GET", "/three.min.js", c.reply);
        auto r = downloadSiteAsset(site.base() + "/three.min.js", kFilesFromUrlLimit, kLoopbackOpen);
        if (c.result.starts_with("!")) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.result.substr(1));
        } else {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(r->size(), c.result.size());
            EXPECT_TRUE(*r == c.result);
        }
        auto reqs = site.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].header("Accept-Encoding"), "identity");
    }
}

// The download trusts the certificates the run's environment names. A .gz file served as
// itself (no Content-Encoding) stays one.
TEST(SsrfDownload, HonoursTheEnvironmentsCertificatesAndKeepsAGzipFile) {
    TestCa ca;
    FakePlatform site(ca);
    const std::string gz = zarnik::testing::gzipped("tar bytes");
    site.onPath("GET", "/b.tar.gz", Reply{.body = gz, .headers = {{"Content-Type", "application/gzip"}}});
    std::string dir = (std::filesystem::temp_directory_path() / "zarnik-ssrf-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string pem = dir + "/ca.pem";
    std::ofstream(pem) << ca.certificatePem();
    auto env = [&](std::map<std::string, std::string> vars) {
        return [vars](std::string_view n) -> std::optional<std::string> {
            auto it = vars.find(std::string(n));
            return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
    };
    auto ok = downloadSiteAsset(site.base() + "/b.tar.gz", 100, kLoopbackOpen, env({{"SSL_CERT_FILE", pem}}));
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(*ok, gz);
    ASSERT_EQ(site.requests().size(), 1u);
    EXPECT_EQ(site.requests()[0].header("Accept-Encoding"), "identity");

    auto untrusted = downloadSiteAsset(site.base() + "/b.tar.gz", 100, kLoopbackOpen);
    ASSERT_FALSE(untrusted);
    EXPECT_THAT(untrusted.error().message, HasSubstr("TLS certificate not trusted: "));
    auto unreadable =
        downloadSiteAsset(site.base() + "/b.tar.gz", 100, kLoopbackOpen, env({{"SSL_CERT_FILE", dir + "/no.pem"}}));
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "Get \"" + site.base() + "/b.tar.gz\": SSL_CERT_FILE: cannot read " + dir +
                                              "/no.pem: no such file or directory");
    EXPECT_EQ(site.requests().size(), 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zarnik::safefetch
