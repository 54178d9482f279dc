// What a TLS failure tells the user: a certificate that is not trusted (and what to do), one
// past its end date, one for another host, a server that offers only an old protocol, one
// that requires a client certificate.
#include "base/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "base/http/client_support.h"
#include "base/http/tls_server.h"
#include "support/fake_platform.h"

namespace zarnik::base::http {
namespace {

using namespace std::chrono_literals;
using zarnik::testing::envOf;
using zarnik::testing::FakePlatform;
using zarnik::testing::kCap;
using zarnik::testing::Reply;
using zarnik::testing::TestCa;
using zarnik::testing::TlsServer;

// The test CA's certificate in a file of its own, for SSL_CERT_FILE.
class CaFile {
public:
    explicit CaFile(const TestCa& ca) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zarnik-tls-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        std::ofstream(path(), std::ios::binary) << ca.certificatePem();
    }
    ~CaFile() { std::filesystem::remove_all(dir_); }
    std::string path() const { return dir_ + "/ca.pem"; }

private:
    std::string dir_;
};

TEST(HttpTls, AFailedHandshakeSaysWhatWentWrong) {
    TestCa ca;
    CaFile trusted(ca);
    struct Case {
        std::string name;
        TlsServer::Setup setup;
        bool trustCa;
        std::string what;  // "" for a handshake that succeeds
    };
    const Case cases[] = {
        {"a valid certificate", {}, true, ""},
        {"a CA nobody trusts here", {}, false,
         "TLS certificate not trusted: unable to get local issuer certificate; trust its CA with SSL_CERT_FILE or "
         "SSL_CERT_DIR"},
        {"past its end date", {.certificate = TestCa::Leaf::Expired}, true,
         "TLS certificate expired: the server's certificate is past its end date"},
        {"for another host", {.certificate = TestCa::Leaf::OtherHost}, true,
         "TLS certificate name mismatch: the server's certificate is not for 127.0.0.1"},
        {"only TLS 1.0", {.onlyTls10 = true}, true,
         "TLS handshake failed: the server offers only TLS 1.0 or 1.1, which this program does not accept (TLS 1.2 "
         "or later)"},
        {"a client certificate required", {.requireClientCertificate = true}, true,
         "TLS handshake failed: the server requires a client certificate, which this program does not send"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(ca, c.setup);
        Client client({.timeout = 10s,
                       .getenv = envOf(c.trustCa ? std::map<std::string, std::string>{{"SSL_CERT_FILE", trusted.path()}}
                                                 : std::map<std::string, std::string>{})});
        const std::string url = server.base() + "/cms/graphql";
        auto r = client.send({.url = url, .body = "{}"}, kCap);
        if (c.what.empty()) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(r->body, "ok");
            EXPECT_EQ(server.requests(), 1);
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Post \"" + url + "\": " + c.what);
        EXPECT_EQ(server.requests(), 0);
    }
}

// A server that asks for a client certificate but lets the handshake end without one
// answers a page that says so: the request fails naming it, over https only.
TEST(HttpTls, TheServersPageAskingForAClientCertificateNamesIt) {
    TestCa ca;
    CaFile trusted(ca);
    const Reply page{.status = 400,
                     .body = "<html>\r\n<head><title>400 No required SSL certificate was sent</title></head>\r\n<body>\r\n"
                             "<center><h1>400 Bad Request</h1></center>\r\n<center>No required SSL certificate was "
                             "sent</center>\r\n</body>\r\n</html>\r\n",
                     .headers = {{"Content-Type", "text/html"}}};
    FakePlatform secure(ca);
    secure.onPath("POST", "/cms/graphql", page);
    Client client({.timeout = 10s, .getenv = envOf({{"SSL_CERT_FILE", trusted.path()}})});
    auto r = client.send({.url = secure.url(), .body = "{}"}, kCap);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Post \"" + secure.url() +
                                     "\": the server requires a client certificate, which this program does not send "
                                     "(it answered 400: No required SSL certificate was sent)");

    // Any other 400 is the server's reply, as is this page from a plain-http server.
    secure.onPath("POST", "/other", Reply{.status = 400, .body = "{\"error\":\"BAD\"}"});
    auto other = client.send({.url = secure.base() + "/other", .body = "{}"}, kCap);
    ASSERT_TRUE(other) << other.error().message;
    EXPECT_EQ(other->status, 400);
    FakePlatform plain;
    plain.onPath("POST", "/cms/graphql", page);
    auto clear = client.send({.url = plain.url(), .body = "{}"}, kCap);
    ASSERT_TRUE(clear) << clear.error().message;
    EXPECT_EQ(clear->status, 400);
}

}  // namespace
}  // namespace zarnik::base::http
