#pragma once
// HTTP(S) over libcurl. A Client keeps one curl handle, and with it the open
// connections, for the whole run. Redirects are followed here rather than by curl
// so that the credential headers never travel to an origin they were not meant for.
//
// Failures read `<Method> "<url>": <what>`, with the URL's user:password masked, and
// `<Method> "<url>" via proxy <proxy>: <what>` when the hop went through a proxy; once the
// final reply's head has arrived, a failure while reading its body (the connection closed
// before the end, the time-out struck) reads "read response: <what>", followed by
// " via proxy <proxy>" for a proxied hop. <what> says what the user can act on rather than
// the library's words: a tunnel the proxy refused with its status, reason and error name; a
// certificate not trusted (and the variables that trust its CA), expired or for another
// host; a server that offers only an old TLS version or requires a client certificate; a
// server that does not answer in HTTP/1; a reply head past the library's limits.
//
// HTTPS verifies the server against the system's certificate store, or against the
// certificates that SSL_CERT_FILE (a file of PEM certificates) and SSL_CERT_DIR (directories
// of hashed certificates, separated by ":") name in the caller's environment; one that
// cannot be read fails the request before it is sent.
//
// Every request rides the client's open connection when it has one, and no request is ever
// delivered twice: curl may send a request again on a new connection when a reused one
// turns out dead, which is harmless while nothing of it went out, but once any byte of its
// body was handed over the resend is refused and the request fails with
// kMayHaveBeenApplied, since the server may have acted on the first copy.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace zarnik::base::http {

// Every member has an initializer, so designated initializers may leave any out.

struct Header {
    std::string name{};
    std::string value{};
};

// What a request does with a redirect (301, 302, 303, 307, 308 with a Location).
enum class Redirects {
    // Followed up to kMaxRedirects, to any origin: the credential headers stay behind once a
    // hop leaves the origin (the URL's user:password go on only to the same origin), and
    // 301, 302 and 303 turn a request with a body into a GET.
    Follow,
    // Followed only when it is a 307 or 308 (method and body repeated) to the same origin
    // (scheme, host and port); any other one ends the request as its response, its body
    // unread and `redirectTo` set. For requests that carry a key or a body.
    WithinOrigin,
};

struct Request {
    std::string method = "POST";
    std::string url{};
    std::vector<Header> headers{};
    std::string body{};
    // Bounds this request, redirects and reading included, in place of the client's
    // Options::timeout (0 or less: none); unset: the client's.
    std::optional<std::chrono::milliseconds> timeout{};
    Redirects redirects = Redirects::Follow;
    // Asks for a gzip-compressed reply (Accept-Encoding: gzip) and decodes it as it arrives:
    // the cap, `body` and onData all count and see the decoded bytes. Unset: no encoding is
    // asked for and the bytes are handed over as received.
    bool acceptGzip = false;
    // Asks for the reply unencoded (Accept-Encoding: identity) and decodes one that comes
    // encoded anyway (gzip, deflate, ...), so that, as with acceptGzip, the cap, `body` and
    // onData count and see the decoded bytes. Ignored when acceptGzip is set.
    bool acceptIdentity = false;
    // Ends the transfer once no byte has moved for `after`: the wait for the first byte of
    // each hop counts, and every byte sent or received starts the wait again. It fails as
    // "timed out: no data for <after>" ("read response: ..." once the reply's head is in).
    // Measured on `now` when set, else on the client's clock. 0: no such bound. A transfer
    // that keeps moving is bounded by `timeout` alone.
    struct NoProgress {
        std::chrono::milliseconds after{0};
        std::function<std::chrono::steady_clock::time_point()> now{};
    };
    NoProgress noProgress{};
};

// What a request that went out on a connection that then closed without a reply fails with.
inline constexpr std::string_view kMayHaveBeenApplied =
    "the connection closed after the request was sent; it may have been applied and was not resent";

struct Response {
    int status = 0;
    std::string reason{};  // as the server wrote it; HTTP/2 has none
    std::vector<Header> headers{};
    std::string body{};
    bool truncated = false;  // the body went past the cap and the rest was dropped
    std::string finalUrl{};  // where the last redirect led
    int redirects = 0;       // how many were followed to get there
    // A redirect that Redirects::WithinOrigin did not follow: its Location, resolved
    // against finalUrl (which sent it); empty otherwise.
    std::string redirectTo{};
    // The proxy the last hop went through, its user:password masked; empty when none.
    std::string proxy{};

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// The proxy's own name for an answer it marks as its own: the first word of X-Squid-Error
// (sent by widely used proxies), else the error parameter of a Proxy-Status entry (RFC 9209;
// a token or a quoted string). nullopt when the answer carries neither mark; "" when the
// name is no token of at most 64 characters, which no message repeats.
std::optional<std::string> proxyErrorName(const Response& answer);

// Resolves the host of every new hop and vets its addresses before anything is
// dialled: it returns the addresses the connection may use (IP literals), or the
// error that ends the request. A host written as an IP literal is passed too, and
// curl then dials that literal.
using Resolver = std::function<Result<std::vector<std::string>>(const std::string& host, int port)>;

// A variable of the caller's environment, nullopt when unset.
using Getenv = std::function<std::optional<std::string>(std::string_view)>;

struct Options {
    // Bounds a whole request, redirects and reading included; 0 or less: none.
    std::chrono::milliseconds timeout{0};
    // Bounds each connection set-up (TLS handshake included); 0: only `timeout`.
    std::chrono::milliseconds connectTimeout{0};
    // When set, every host goes through it and no proxy is used (the certificate variables
    // still are).
    Resolver resolve{};
    // Where the proxy variables (http_proxy, HTTPS_PROXY, ALL_PROXY, NO_PROXY, ...) and
    // SSL_CERT_FILE and SSL_CERT_DIR are read from; unset: no proxy and the system's
    // certificate store. The process environment is never read directly. no_proxy is
    // matched here: a name (its subdomains too), an address, a prefix (10.0.0.0/8) or "*",
    // each with an optional port ("cms.test:8443": that host and port only).
    Getenv getenv{};
    // What `timeout` is measured against between hops; unset: the steady clock. Each
    // transfer is bounded by what remains of the budget by this clock when it starts.
    std::function<std::chrono::steady_clock::time_point()> now{};
    // Called before each request is sent: the command's output is flushed there, so that
    // what it printed reaches its reader before the wait for the reply.
    std::function<void()> beforeSend{};
};

// Options for a command's --timeout value in seconds: 0 or less means no time-out, and a
// value beyond a century is held at a century so that deadlines cannot overflow the clock.
Options timeoutSeconds(long long seconds);

inline constexpr int kMaxRedirects = 10;

// Sent when the request sets no User-Agent of its own: "zarnik/" and the version string.
std::string_view userAgent();

class Client {
public:
    explicit Client(Options options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Keeps at most `cap` bytes of the body; the rest is not read and `truncated` is set.
    // An https server's 400 page saying that no client certificate was sent is a failure
    // naming that requirement.
    Result<Response> send(const Request& request, std::size_t cap);

    // Hands the final response's body to onData as it arrives, with the response's
    // status and headers in `head`; onData returning false ends the transfer, which
    // is not an error. The returned Response has an empty body.
    using OnData = std::function<bool(const Response& head, std::string_view data)>;
    Result<Response> stream(const Request& request, const OnData& onData);

private:
    Result<Response> run(const Request& request, std::size_t cap, const OnData* onData);

    Options options_;
    void* curl_ = nullptr;  // CURL*, kept out of this header
};

// Whether a request could be sent to `url`: it parses, names a host, and its scheme
// is http or https. The message does not carry the method.
Status checkUrl(std::string_view url);

// Whether two URLs name the same origin as the client parses them: scheme, host (without
// regard to case) and port (the scheme's default when none is written). False when either
// is not one the client would send a request to.
bool isSameOrigin(std::string_view a, std::string_view b);

// The URL with any user:password (or user) replaced by "***", for messages; beyond the
// authority of a well-formed URL, maskUrlCredentials covers every other shape.
std::string redactUrl(std::string_view url);

// Any text (a URL of whatever shape, a whole message) with every "user:password@" replaced
// by "***@": a run of characters ending in "@" that holds a ":", taken back to the start, a
// blank, a quote, "@" or one of / \ ? # & = ; , ( ) < > [ ] { } |. So "http//u:p@h" and
// "http:/u:p@h" read "http//***@h" and "http:/***@h"; "a@b" without a colon stays.
std::string maskUrlCredentials(std::string_view text);

// A request's failure as the client words it: `<Method> "<url>": <what>` ("Post", "Get"),
// the URL redacted and any user:password in the text masked.
Error requestFailure(std::string_view method, std::string_view url, std::string_view what);

}  // namespace zarnik::base::http
