#pragma once
// An HTTPS server on 127.0.0.1 for the handshakes the fake platform does not make: a
// certificate of the test CA's other kinds (past its end date, for another host), a server
// that speaks only TLS 1.0, one that requires a client certificate. Each connection gets the
// handshake and, when it succeeds, `reply` once the request head is in; then it is closed.
#include <atomic>
#include <string>
#include <thread>

#include "support/fake_platform.h"

namespace zarnik::testing {

class TlsServer {
public:
    struct Setup {
        TestCa::Leaf certificate = TestCa::Leaf::Valid;
        bool onlyTls10 = false;
        bool requireClientCertificate = false;
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    };
    TlsServer(const TestCa& ca, Setup setup);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::string base() const;  // "https://127.0.0.1:<port>"
    int port() const { return port_; }
    // Requests whose head was read (after a handshake that succeeded).
    int requests() const { return requests_; }

private:
    void serve(int conn);

    void* ctx_ = nullptr;  // SSL_CTX*, kept out of this header
    int listener_ = -1;
    int port_ = 0;
    std::string reply_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace zarnik::testing
