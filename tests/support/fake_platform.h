#pragma once
// A real HTTP server on 127.0.0.1 that plays the platform for tests: it answers
// GraphQL requests by operation name and plain paths by method and path, from
// queues of canned replies, and records every request it receives. It compresses a reply
// with gzip when the request asks for it, as a server in front of the platform may, and
// serves HTTPS with a certificate of a TestCa when given one.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_value.h"
#include "support/json_text.h"

namespace zarnik::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Every member has an initializer, so designated initializers may leave any out.

struct Chunk {
    std::string data{};
    std::chrono::milliseconds delay{0};  // before this piece is sent
};

struct Reply {
    int status = 200;
    std::string body{};
    HeaderList headers{};                // a Content-Type here replaces application/json
    std::chrono::milliseconds delay{0};  // before the status line is sent
    std::vector<Chunk> chunks{};         // when not empty: a chunked body, `body` unused
    // Whether the body goes out gzip-compressed (Content-Encoding: gzip; a chunked body is
    // flushed chunk by chunk): unset, when the request's Accept-Encoding names gzip; true,
    // whatever it asked; false, never. A reply whose headers set Content-Encoding is sent
    // as given.
    std::optional<bool> gzip{};
};

// The gzip form of bytes, as the fake sends a compressed reply.
std::string gzipped(std::string_view bytes);
// A gzip member that inflates to `size` zero bytes, made without holding them.
std::string gzippedZeros(std::size_t size);

// A certificate authority made for one test when it is built (a fresh key, never written
// anywhere but where the test asks), and a server certificate it signs for 127.0.0.1 and
// localhost.
class TestCa {
public:
    TestCa();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;
    // The CA's certificate as PEM, for SSL_CERT_FILE.
    std::string certificatePem() const;
    // Writes it into `dir` under its subject hash ("<hash>.0"), for SSL_CERT_DIR.
    void writeHashed(const std::string& dir) const;

    struct Keys;      // a key and its certificate
    struct Identity;  // the server's certificate and key
    const Identity& server() const { return *server_; }

    // A new certificate for a server of a test's own, signed by the CA, and its key, as
    // PEM (the certificate first): valid for 127.0.0.1 and localhost, past its end date, or
    // valid but for another host only (zarnik-other.invalid).
    enum class Leaf { Valid, Expired, OtherHost };
    std::string leafPem(Leaf kind) const;

private:
    std::unique_ptr<Keys> ca_;
    std::unique_ptr<Identity> server_;
};

// One part of a multipart/form-data request.
struct FormPart {
    std::string name{};
    std::optional<std::string> filename{};  // present for file parts
    std::string contentType{};
    HeaderList headers{};  // the part's own headers as sent
    std::string bytes{};
};

struct RecordedRequest {
    std::string method{};
    std::string path{};
    std::string query{};  // the raw text after "?"
    // In name order, and without headers whose value is empty: the server parses
    // them so and keeps neither.
    HeaderList headers{};
    std::string body{};
    // The body, or the "operations" part; null when not JSON or when it holds a number no
    // double holds (1e400): such a request is still answered by its operation name.
    base::json::Value json{};
    std::string document{};              // the GraphQL document text; empty when there is none
    std::string operationName{};         // from the document text; empty when anonymous
    base::json::Value variables{};  // null when absent
    std::vector<FormPart> parts{};       // multipart requests, in order
    int remotePort = 0;                  // tells one client connection from another

    // Case-insensitive; the first header of that name.
    std::optional<std::string> header(std::string_view name) const;
    const FormPart* part(std::string_view name) const;
};

using Responder = std::function<Reply(const RecordedRequest&)>;

class FakePlatform {
public:
    FakePlatform();
    // Serves HTTPS with the server certificate that `ca` signed.
    explicit FakePlatform(const TestCa& ca);
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    std::string url() const;   // the GraphQL endpoint: base() + "/cms/graphql"
    std::string base() const;  // "http://127.0.0.1:<port>", "https://…" with a TestCa
    int port() const { return port_; }

    // Replies to the GraphQL operation of that name, queued: each request takes the
    // next one, and the last one repeats until another is queued behind it. An operation
    // without replies gets a 500.
    void on(std::string_view operation, std::string jsonBody);
    void on(std::string_view operation, Reply reply);
    void on(std::string_view operation, Responder responder);

    // The same for any other method and path (the query string is not matched).
    void onPath(std::string_view method, std::string_view path, Reply reply);
    void onPath(std::string_view method, std::string_view path, Responder responder);

    std::vector<RecordedRequest> requests() const;

private:
    explicit FakePlatform(const TestCa* ca);
    struct State;
    std::unique_ptr<State> state_;
    int port_ = 0;
    bool tls_ = false;
};

// A port on 127.0.0.1 that refuses every connection for as long as the object lives: its
// socket is bound but never listens, so nothing else can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }
    std::string url() const;  // "http://127.0.0.1:<port>"

private:
    int fd_ = -1;
    int port_ = 0;
};

// The name of the first operation in a GraphQL document, "" for an anonymous one.
std::string operationNameOf(std::string_view document);

}  // namespace zarnik::testing
