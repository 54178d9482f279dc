#include "base/http/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace zarnik::testing {
namespace {

SSL_CTX* serverContext(const TestCa& ca, const TlsServer::Setup& setup) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) throw std::runtime_error("tls server: no context");
    const std::string pem = ca.leafPem(setup.certificate);
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    const bool loaded = cert != nullptr && key != nullptr && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                        SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!loaded) {
        SSL_CTX_free(ctx);
        throw std::runtime_error("tls server: cannot load its certificate");
    }
    if (setup.onlyTls10) {
        // What an old appliance offers; the library's defaults would refuse to offer it.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
    }
    if (setup.requireClientCertificate) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    return ctx;
}

}  // namespace

TlsServer::TlsServer(const TestCa& ca, Setup setup) : reply_(std::move(setup.reply)) {
    ctx_ = serverContext(ca, setup);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("tls server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
        // OpenSSL writes with plain send(): a client gone before the server's alert or reply
        // must end the write with EPIPE, not the test process with SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int conn = ::accept(listener_, nullptr, nullptr);
            if (conn >= 0) serve(conn);
        }
    });
}

TlsServer::~TlsServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsServer::base() const { return "https://127.0.0.1:" + std::to_string(port_); }

void TlsServer::serve(int conn) {
    // A client that stops halfway does not hold the server up for long.
    timeval wait{5, 0};
    ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, conn);
    if (SSL_accept(ssl) == 1) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            head.append(buf, std::size_t(n));
        }
        if (head.find("\r\n\r\n") != std::string::npos) {
            ++requests_;
            SSL_write(ssl, reply_.data(), int(reply_.size()));
        }
        SSL_shutdown(ssl);
    } else {
        // The alert that refused the handshake reaches the client before the connection
        // ends: what the client sent meanwhile is read, so that no reset overtakes it.
        ::shutdown(conn, SHUT_WR);
        char buf[4096];
        while (!stop_ && ::recv(conn, buf, sizeof buf, 0) > 0) {
        }
    }
    ERR_clear_error();
    SSL_free(ssl);
    ::close(conn);
}

}  // namespace zarnik::testing
