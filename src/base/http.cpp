#include "base/http.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <initializer_list>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/build.h"
#include "base/memory.h"
#include "base/netaddr.h"

namespace zarnik::base::http {
namespace {

// A redirect's own body is read only this far; past it the connection is dropped
// rather than drained, so a hostile redirect cannot stall the run.
constexpr std::size_t kRedirectBodySlurp = 2048;

// The receive buffer of a streamed body (a backup archive, an event stream): curl's default
// of 16 KiB costs a read and a poll per 16 KiB, which is slower than the disk it feeds.
constexpr long kStreamBufferSize = 512 * 1024;

// A request body below this size goes out in the same write as its head, so that a server
// or proxy that answers the head at once and closes (a 407, a 413) is read rather than
// reset by the body arriving after it closed. curl joins them for bodies it is handed whole.
constexpr std::size_t kJoinedBody = 64 * 1024;

// The send buffer of a large request body (an upload): fewer, larger writes.
constexpr std::size_t kLargeBody = 1024 * 1024;
constexpr long kUploadBufferSize = 512 * 1024;

// A reply body from this size up readies the heap for what its reader builds from it, about
// this many bytes for each of its own (a reply decoded into values, or rows held as printed).
constexpr std::size_t kLargeReply = 1024 * 1024;
constexpr std::size_t kDecodedPerBodyByte = 4;

// The page a server that wants a client certificate answers when it was sent none.
constexpr std::string_view kNoClientCertificate = "No required SSL certificate was sent";

// Dropped when a redirect leaves the origin they were given for.
constexpr std::string_view kCredentialHeaders[] = {"X-API-Key", "Authorization", "Cookie"};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

bool hasHeader(const std::vector<Header>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const Header& h) { return iequals(h.name, name); });
}

void dropHeader(std::vector<Header>& headers, std::string_view name) {
    std::erase_if(headers, [&](const Header& h) { return iequals(h.name, name); });
}

// "POST" -> "Post": errors name the method the way a sentence would.
std::string methodWord(std::string_view method) {
    std::string w = lower(method.empty() ? std::string_view("GET") : method);
    w[0] = char(w[0] - 'a' + 'A');
    return w;
}

// RFC 9110 token characters: what a header name or a method may be made of.
bool isTokenChar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar((unsigned char)c); });
}

// CR and LF would let a value smuggle further headers; the other controls have no
// business in a value either. Horizontal tab is legal white space.
bool isCleanValue(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char ch) {
        auto c = (unsigned char)ch;
        return (c < 0x20 && c != '\t') || c == 0x7f;
    });
}

std::string lowerFirst(std::string s) {
    if (!s.empty()) s[0] = lowerAscii(s[0]);
    return s;
}

std::string formatDuration(std::chrono::milliseconds d) {
    auto ms = d.count();
    if (ms < 1000) return fmt::format("{}ms", ms);
    if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
    std::string frac = fmt::format("{:03}", ms % 1000);
    while (frac.back() == '0') frac.pop_back();
    return fmt::format("{}.{}s", ms / 1000, frac);
}

bool isLoopback(const std::string& host) {
    if (iequals(host, "localhost") || iequals(host, "localhost.")) return true;
    unsigned char addr[16];
    if (inet_pton(AF_INET, host.c_str(), addr) == 1) return addr[0] == 127;
    if (inet_pton(AF_INET6, host.c_str(), addr) == 1) {
        static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::equal(addr, addr + 12, kMapped)) return addr[12] == 127;
        return std::all_of(addr, addr + 15, [](unsigned char b) { return b == 0; }) &&
               addr[15] == 1;
    }
    return false;
}

bool isIpLiteral(const std::string& host) {
    unsigned char addr[16];
    return inet_pton(AF_INET, host.c_str(), addr) == 1 ||
           inet_pton(AF_INET6, host.c_str(), addr) == 1;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// --- libcurl ---------------------------------------------------------------------

// libcurl is opened at its first use rather than linked: with the libraries it depends
// on it is most of the shared objects the program would otherwise map and relocate at
// every start, and a run that sends no request (version, help, validate) never needs
// it. Its initialisation sets up OpenSSL, so that too waits for the first request.
struct Curl {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_dup) url_dup = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_strerror) url_strerror = nullptr;
};

struct CurlLoad {
    Curl curl;
    std::string error;  // empty once every function was found
};

template <class F>
bool bindSymbol(void* library, const char* name, F& fn, std::string& error) {
    fn = reinterpret_cast<F>(dlsym(library, name));
    if (fn == nullptr && error.empty()) error = fmt::format("libcurl has no {}", name);
    return fn != nullptr;
}

// The soname of the libcurl the program is built against (Debian's libcurl4).
constexpr const char* kCurlLibrary = "libcurl.so.4";

const CurlLoad& curlLoad() {
    static const CurlLoad loaded = [] {
        CurlLoad l;
        void* library = dlopen(kCurlLibrary, RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            l.error = fmt::format("cannot load {}: {}", kCurlLibrary, why ? why : "unknown error");
            return l;
        }
        Curl& c = l.curl;
        bindSymbol(library, "curl_global_init", c.global_init, l.error);
        bindSymbol(library, "curl_easy_init", c.easy_init, l.error);
        bindSymbol(library, "curl_easy_cleanup", c.easy_cleanup, l.error);
        bindSymbol(library, "curl_easy_reset", c.easy_reset, l.error);
        bindSymbol(library, "curl_easy_setopt", c.easy_setopt, l.error);
        bindSymbol(library, "curl_easy_perform", c.easy_perform, l.error);
        bindSymbol(library, "curl_easy_getinfo", c.easy_getinfo, l.error);
        bindSymbol(library, "curl_easy_strerror", c.easy_strerror, l.error);
        bindSymbol(library, "curl_free", c.free, l.error);
        bindSymbol(library, "curl_slist_append", c.slist_append, l.error);
        bindSymbol(library, "curl_slist_free_all", c.slist_free_all, l.error);
        bindSymbol(library, "curl_url", c.url, l.error);
        bindSymbol(library, "curl_url_cleanup", c.url_cleanup, l.error);
        bindSymbol(library, "curl_url_dup", c.url_dup, l.error);
        bindSymbol(library, "curl_url_get", c.url_get, l.error);
        bindSymbol(library, "curl_url_set", c.url_set, l.error);
        bindSymbol(library, "curl_url_strerror", c.url_strerror, l.error);
        // The library stays loaded for the life of the process.
        return l;
    }();
    return loaded;
}

// Whether libcurl could be loaded; every other use of lib() comes after this said yes.
bool haveCurl() { return curlLoad().error.empty(); }
const Curl& lib() { return curlLoad().curl; }

// --- URLs ------------------------------------------------------------------------

struct UrlFree {
    void operator()(CURLU* u) const { lib().url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// One parsed address of a hop.
struct Target {
    UrlHandle handle;
    std::string text;    // as sent
    std::string scheme;  // lower case
    std::string host;    // without the brackets of an IPv6 literal
    int port = 0;        // the scheme's default when the URL names none
};

std::string urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
    char* s = nullptr;
    if (lib().url_get(u, part, &s, flags) != CURLUE_OK || s == nullptr) return {};
    std::string out(s);
    lib().free(s);
    return out;
}

// Fills in a Target from a parsed handle; refuses what we will not talk to.
Result<Target> describe(UrlHandle handle) {
    Target t;
    t.scheme = lower(urlPart(handle.get(), CURLUPART_SCHEME));
    if (t.scheme != "http" && t.scheme != "https") {
        return failure(fmt::format("unsupported protocol scheme \"{}\"", t.scheme));
    }
    t.host = urlPart(handle.get(), CURLUPART_HOST);
    if (t.host.size() >= 2 && t.host.front() == '[' && t.host.back() == ']') {
        t.host = t.host.substr(1, t.host.size() - 2);
    }
    if (t.host.empty()) return failure("missing host");
    std::string port = urlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    std::from_chars(port.data(), port.data() + port.size(), t.port);
    t.text = urlPart(handle.get(), CURLUPART_URL);
    t.handle = std::move(handle);
    return t;
}

Result<Target> parseTarget(std::string_view url) {
    // curl's own parser is lenient where a typo should be caught: it reads
    // "host:8080/x" as an odd scheme and "http:///x" as a host "x".
    std::size_t colon = url.find(':');
    bool schemeOk = colon != std::string_view::npos && colon > 0 &&
                    ((url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z')) &&
                    std::all_of(url.begin(), url.begin() + colon, [](char c) {
                        return std::isalnum((unsigned char)c) || c == '+' || c == '-' || c == '.';
                    });
    if (!schemeOk) return failure("missing protocol scheme");
    std::string scheme = lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") {
        return failure(fmt::format("unsupported protocol scheme \"{}\"", scheme));
    }
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//") || rest.size() == 2 ||
        std::string_view("/?#").find(rest[2]) != std::string_view::npos) {
        return failure("missing host");
    }
    if (url.find('\0') != std::string_view::npos) return failure("invalid control character in URL");

    if (!haveCurl()) return failure(curlLoad().error);
    UrlHandle handle(lib().url());
    if (!handle) return failure("out of memory");
    // The path goes out as written: dot segments are the server's to interpret.
    CURLUcode rc =
        lib().url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_PATH_AS_IS);
    if (rc != CURLUE_OK) return failure(lowerFirst(lib().url_strerror(rc)));
    return describe(std::move(handle));
}

// The Location of a redirect, resolved against the URL that answered with it.
Result<Target> resolveLocation(const Target& from, const std::string& location) {
    UrlHandle handle(lib().url_dup(from.handle.get()));
    if (!handle) return failure("out of memory");
    CURLUcode rc =
        lib().url_set(handle.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) {
        return failure(fmt::format("bad redirect location \"{}\": {}", redactUrl(location),
                                lowerFirst(lib().url_strerror(rc))));
    }
    return describe(std::move(handle));
}

bool sameOrigin(const Target& a, const Target& b) {
    return a.scheme == b.scheme && iequals(a.host, b.host) && a.port == b.port;
}

// The user:password of a URL goes on with its origin, as the key does: a hop to the same
// origin that names none of its own is sent with them. False when they cannot be copied.
bool carryUserinfo(const Target& from, Target& to) {
    if (!urlPart(to.handle.get(), CURLUPART_USER).empty()) return true;
    const std::string user = urlPart(from.handle.get(), CURLUPART_USER);
    if (user.empty()) return true;
    const std::string password = urlPart(from.handle.get(), CURLUPART_PASSWORD);
    if (lib().url_set(to.handle.get(), CURLUPART_USER, user.c_str(), 0) != CURLUE_OK) return false;
    if (!password.empty() && lib().url_set(to.handle.get(), CURLUPART_PASSWORD, password.c_str(), 0) != CURLUE_OK)
        return false;
    to.text = urlPart(to.handle.get(), CURLUPART_URL);
    return !to.text.empty();
}

// Whoever answers a hop in HTTP, in words: the proxy for a plain-http hop through one
// ("the proxy at http://…"), else the server ("the server at host:port", an IPv6 address in
// brackets).
std::string answering(const Target& target, const std::string& proxy) {
    if (!proxy.empty() && target.scheme == "http") return "the proxy at " + redactUrl(proxy);
    if (target.host.find(':') != std::string::npos) return fmt::format("the server at [{}]:{}", target.host, target.port);
    return fmt::format("the server at {}:{}", target.host, target.port);
}

// --- one transfer ----------------------------------------------------------------

struct Upload;

struct Transfer {
    Response head;  // status line and headers of the response being read
    bool headDone = false;  // the final response's head is complete: its body is being read
    bool inBody = false;
    bool chasing = false;  // this response is a redirect we follow: its body is noise
    std::size_t skipped = 0;

    std::string* body = nullptr;
    std::size_t cap = 0;
    const Client::OnData* onData = nullptr;

    bool stopped = false;  // we ended the transfer on purpose
    std::optional<std::string> failure;

    // A hop that opens a tunnel through a proxy: the heads that come before the connection
    // is up are the proxy's answer to CONNECT, kept apart so that a refusal can give its reason.
    bool tunnelled = false;
    bool connected = false;  // the connection, and any tunnel, is up: what follows is the reply
    Response tunnel;
    Upload* upload = nullptr;  // the request body, for a request that has one
    // The request's no-progress bound: what had moved when the progress callback last
    // looked, and when it last saw that change.
    std::chrono::milliseconds stallAfter{0};
    std::function<std::chrono::steady_clock::time_point()> clock;
    std::size_t moved = 0;  // bytes of heads and bodies handed over, every hop's response
    curl_off_t seen = -1;
    std::chrono::steady_clock::time_point lastMove{};
    bool stalled = false;
};

void parseStatusLine(std::string_view line, Response& r) {
    // "HTTP/1.1 404 Not Found", "HTTP/2 200"
    r.status = 0;
    r.reason.clear();
    std::size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return;
    std::string_view rest = line.substr(sp + 1);
    std::size_t i = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9')
        r.status = r.status * 10 + (rest[i++] - '0');
    if (i < rest.size() && rest[i] == ' ') r.reason = std::string(rest.substr(i + 1));
    while (!r.reason.empty() && (r.reason.back() == ' ' || r.reason.back() == '\t'))
        r.reason.pop_back();
}

std::string_view trimWhite(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// A head of the proxy's answer to CONNECT: its status line and headers.
void onTunnelHeader(std::string_view line, Response& r) {
    if (line.starts_with("HTTP/")) {
        r.headers.clear();
        parseStatusLine(trimWhite(line), r);
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        r.headers.push_back({std::string(line.substr(0, colon)), std::string(trimWhite(line.substr(colon + 1)))});
    }
}

size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
    auto& t = *static_cast<Transfer*>(userdata);
    std::string_view line(data, size * count);
    t.moved += line.size();
    try {
        if (t.tunnelled && !t.connected) {
            onTunnelHeader(line, t.tunnel);
        } else if (line.starts_with("HTTP/")) {
            // A new response begins (after an interim 1xx, or the first one).
            t.head.headers.clear();
            t.inBody = false;
            t.headDone = false;
            parseStatusLine(trimWhite(line), t.head);
        } else if (trimWhite(line).empty()) {
            // The blank line ends a head; an interim 1xx head is followed by another.
            if (t.head.status >= 200) {
                t.headDone = true;
                t.chasing = isRedirect(t.head.status) && t.head.header("Location").has_value();
            }
        } else if (!t.inBody) {  // headers after the body are trailers: not ours
            std::size_t colon = line.find(':');
            if (colon != std::string_view::npos && colon > 0) {
                t.head.headers.push_back({std::string(line.substr(0, colon)),
                                          std::string(trimWhite(line.substr(colon + 1)))});
            }
        }
    } catch (...) {
        t.failure = "out of memory";
        return 0;
    }
    return size * count;
}

// Room for a body whose length the head announced, up to the cap, so that it is read
// without growing; a large one first readies the heap for what its reader will build.
void reserveForBody(Transfer& t) noexcept {
    auto length = t.head.header("Content-Length");
    if (!length) return;
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
    if (ec != std::errc() || end != length->data() + length->size()) return;
    n = std::min(n, t.cap);
    if (n >= kLargeReply) memory::prepareHeap(n * kDecodedPerBodyByte);
    try {
        t.body->reserve(t.body->size() + n);
    } catch (...) {
        // Only a hint: the appends that follow report a real shortage.
    }
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
    auto& t = *static_cast<Transfer*>(userdata);
    std::string_view chunk(data, size * count);
    t.moved += chunk.size();
    if (!t.inBody) {
        t.inBody = true;
        if (!t.headDone) t.chasing = isRedirect(t.head.status) && t.head.header("Location").has_value();
        if (!t.chasing && t.onData == nullptr) reserveForBody(t);
    }
    if (chunk.empty()) return 0;
    if (t.chasing) {
        t.skipped += chunk.size();
        if (t.skipped <= kRedirectBodySlurp) return chunk.size();
        t.stopped = true;
        return 0;
    }
    try {
        if (t.onData != nullptr) {
            if ((*t.onData)(t.head, chunk)) return chunk.size();
            t.stopped = true;
            return 0;
        }
        std::size_t room = t.cap - t.body->size();
        if (chunk.size() <= room) {
            t.body->append(chunk);
            return chunk.size();
        }
        t.body->append(chunk.substr(0, room));
        t.head.truncated = true;
        t.stopped = true;
        return 0;
    } catch (const std::bad_alloc&) {
        // An exception must not unwind through curl's C frames.
        t.failure = "reading the body: out of memory";
        return 0;
    } catch (const std::exception& e) {
        t.failure = fmt::format("reading the body: {}", e.what());
        return 0;
    } catch (...) {
        t.failure = "reading the body failed";
        return 0;
    }
}

// curl calls this about once a second while a transfer waits, and after each piece that
// moves: a transfer on which nothing has moved (no byte sent or received, raw or decoded)
// for the request's no-progress bound is ended.
int onProgress(void* userdata, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto& t = *static_cast<Transfer*>(userdata);
    const auto now = t.clock();
    const curl_off_t moved = dlnow + ulnow + curl_off_t(t.moved);
    if (moved != t.seen) {
        t.seen = moved;
        t.lastMove = now;
        return 0;
    }
    if (now - t.lastMove < t.stallAfter) return 0;
    t.stalled = true;
    return 1;
}

// The request body, handed to curl as it asks for it. curl rewinds it only to send the
// request again on a new connection (a reused one closed after the request went out); a
// body of which some byte was handed over may have reached the server, so that rewind is
// refused and the transfer fails instead. Going back to the start before anything was
// handed over is harmless and allowed.
struct Upload {
    std::string_view body;
    std::size_t offset = 0;
    bool joined = false;  // handed to curl whole, to go out with the head
    int attempts = 0;
    bool resendRefused = false;
};

size_t onRead(char* buffer, size_t size, size_t count, void* userdata) {
    auto& u = *static_cast<Upload*>(userdata);
    std::size_t n = std::min(size * count, u.body.size() - u.offset);
    if (n > 0) std::memcpy(buffer, u.body.data() + u.offset, n);
    u.offset += n;
    return n;
}

int onSeek(void* userdata, curl_off_t offset, int origin) {
    auto& u = *static_cast<Upload*>(userdata);
    if (u.offset == 0 && origin == SEEK_SET && offset == 0) return CURL_SEEKFUNC_OK;
    u.resendRefused = true;
    return CURL_SEEKFUNC_FAIL;
}

// Called before each attempt to send the request, once the connection (and any tunnel) is
// up. A second attempt after body bytes were handed over is a resend: refused before
// anything goes out, whichever way curl came to it.
int onPrereq(void* userdata, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(userdata);
    t.connected = true;
    if (t.upload == nullptr) return CURL_PREREQFUNC_OK;
    Upload& u = *t.upload;
    // A body joined to its head went out with the first attempt.
    if (u.attempts++ == 0 || (u.offset == 0 && !u.joined)) return CURL_PREREQFUNC_OK;
    u.resendRefused = true;
    return CURL_PREREQFUNC_ABORT;
}

// Methods that change nothing on the server: sending one of them twice does no harm.
bool isSafeMethod(std::string_view m) {
    return m == "GET" || m == "HEAD" || m == "OPTIONS" || m == "TRACE";
}

struct SlistFree {
    void operator()(curl_slist* l) const { lib().slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

bool append(Slist& list, const std::string& line) {
    curl_slist* next = lib().slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    list.release();
    list.reset(next);
    return true;
}

// The wire headers: the request's own, with curl's defaults (Accept, Expect, a form
// Content-Type) suppressed unless the request sets them itself.
Result<Slist> headerList(const std::vector<Header>& headers) {
    Slist list;
    for (const Header& h : headers) {
        // "Name:" would tell curl to drop the header; "Name;" sends it empty.
        if (!append(list, h.value.empty() ? h.name + ";" : h.name + ": " + h.value)) {
            return failure("out of memory");
        }
    }
    for (std::string_view name : {"Accept", "Expect", "Content-Type"}) {
        if (!hasHeader(headers, name) && !append(list, std::string(name) + ":")) {
            return failure("out of memory");
        }
    }
    if (!hasHeader(headers, "User-Agent") &&
        !append(list, "User-Agent: " + std::string(userAgent()))) {
        return failure("out of memory");
    }
    return list;
}

bool refusedConnection(long err) {
#ifdef _WIN32
    if (err == WSAECONNREFUSED) return true;
#endif
    return err == ECONNREFUSED;
}

// A CURLOPT_RESOLVE line: "host:port:addr,[v6addr]".
std::string pinEntry(const std::string& host, int port, const std::vector<std::string>& addresses) {
    std::string entry = fmt::format("{}:{}:", host, port);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string& a = addresses[i];
        if (i > 0) entry += ',';
        entry += a.find(':') != std::string::npos ? "[" + a + "]" : a;
    }
    return entry;
}

// The limits one hop ran under, to tell which of them ended it.
struct Timing {
    bool bounded = false;
    std::chrono::milliseconds remaining{0};  // of the total budget, when this hop began
    std::chrono::milliseconds connectTimeout{0};
    std::string timedOut;
};

// The certificates HTTPS trusts in place of the defaults, from the caller's environment:
// SSL_CERT_FILE (a file of PEM certificates) and SSL_CERT_DIR (directories of hashed
// certificates, separated by ":"). Empty: the system's store.
struct Trust {
    std::string file;
    std::string dirs;
};

Trust trustFrom(const Options& options) {
    Trust t;
    if (!options.getenv) return t;
    if (auto v = options.getenv("SSL_CERT_FILE")) t.file = *v;
    if (auto v = options.getenv("SSL_CERT_DIR")) t.dirs = *v;
    return t;
}

std::string systemError(int err) { return lowerFirst(std::strerror(err)); }

// Why the certificates the environment names cannot be used; "" when they can be read.
std::string unreadableTrust(const Trust& t) {
    if (!t.file.empty()) {
        int fd = ::open(t.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fmt::format("SSL_CERT_FILE: cannot read {}: {}", t.file, systemError(errno));
        struct stat st {};
        const bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        ::close(fd);
        if (dir) return fmt::format("SSL_CERT_FILE: {} is a directory (SSL_CERT_DIR names directories)", t.file);
    }
    std::string_view dirs = t.dirs;
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty()) continue;
        DIR* handle = ::opendir(dir.c_str());
        if (handle == nullptr) return fmt::format("SSL_CERT_DIR: cannot read {}: {}", dir, systemError(errno));
        ::closedir(handle);
    }
    return {};
}

// Who a failed hop was talking to, for the words of its failure.
struct Peer {
    std::string host;       // the host the URL names, asked for by name in its certificate
    std::string answering;  // who answers in HTTP: "the server at host:port", or the proxy
    const Response* tunnel = nullptr;  // the proxy's answer to CONNECT, when there was one
    bool inHead = false;  // a reply's status line had come in, and its head had not ended
};

// A proxy's refusal of a tunnel: its status, with its reason phrase and its error name
// where it gave them ("403 Forbidden, ERR_ACCESS_DENIED").
std::string tunnelRefusal(long status, const Response* answer) {
    std::string text = std::to_string(status);
    if (answer == nullptr || answer->status != status) return text;
    std::string_view reason = answer->reason;
    if (reason.size() > 100) reason = reason.substr(0, 100);
    if (!reason.empty() && isCleanValue(reason)) text += " " + std::string(reason);
    if (auto name = proxyErrorName(*answer); name && !name->empty()) text += ", " + *name;
    return text;
}

// The TLS library's words for a handshake, read as what the user can act on; "" for
// words it has no reading of.
std::string tlsReading(std::string_view detail) {
    // TLS 1.3 names a missing client certificate in its alert; an older protocol's
    // ServerKeyExchange is signed in a way the library no longer accepts, or its version is
    // below the library's least.
    if (detail.find("alert certificate required") != std::string_view::npos)
        return "the server requires a client certificate, which this program does not send";
    if (detail.find("legacy sigalg") != std::string_view::npos ||
        detail.find("unsupported protocol") != std::string_view::npos) {
        return "the server offers only TLS 1.0 or 1.1, which this program does not accept (TLS 1.2 or later)";
    }
    return {};
}

// A certificate the server presented and verification refused, by OpenSSL's reason
// (X509_V_ERR_*): expired, not yet valid, for another host (which curl checks itself, its
// words naming the "target host name"), or from an issuer nobody trusts here.
std::string certificateFailure(CURL* curl, std::string_view detail, const std::string& host) {
    long verify = 0;
    lib().easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
    constexpr long kNotYetValid = 9, kExpired = 10, kHostMismatch = 62, kIpMismatch = 64;
    const bool otherHost = verify == kHostMismatch || verify == kIpMismatch ||
                           detail.find("target host name") != std::string_view::npos;
    if (verify == kExpired) return "TLS certificate expired: the server's certificate is past its end date";
    if (verify == kNotYetValid) {
        return "TLS certificate not yet valid: the server's certificate starts later (is this machine's clock right?)";
    }
    if (otherHost) {
        return fmt::format("TLS certificate name mismatch: the server's certificate is not for {}", host);
    }
    constexpr std::string_view kProblem = "SSL certificate problem: ";
    if (detail.starts_with(kProblem)) detail.remove_prefix(kProblem.size());
    return fmt::format("TLS certificate not trusted: {}; trust its CA with SSL_CERT_FILE or SSL_CERT_DIR", detail);
}

// What a failed transfer did, in words, from curl's code and error buffer.
std::string failureText(CURL* curl, CURLcode rc, const char* errbuf, const Peer& peer, const Timing& timing,
                        const Trust& trust) {
    const std::string& host = peer.host;
    long osErr = 0;
    lib().easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErr);
    std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : lib().easy_strerror(rc);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    // curl refuses a reply head past its limits: one header line (which it reports as
    // running out of memory, saying nothing more), or all of them together.
    if ((rc == CURLE_OUT_OF_MEMORY && peer.inHead) || detail.starts_with("Too large response headers")) {
        return "the reply's headers are too large";
    }
    if (rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR) {
        if (std::string reading = tlsReading(detail); !reading.empty()) return "TLS handshake failed: " + reading;
    }
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return fmt::format("cannot resolve host {}", host);
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "cannot resolve the proxy: " + detail;
        case CURLE_COULDNT_CONNECT:
        case CURLE_RECV_ERROR: {
            // A proxy that answered the tunnel's CONNECT with anything but success.
            long connectCode = 0;
            lib().easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
            if (connectCode == 407) return "proxy authentication required (407)";
            if (connectCode >= 300)
                return fmt::format("the proxy refused the tunnel ({})", tunnelRefusal(connectCode, peer.tunnel));
            if (rc == CURLE_RECV_ERROR) return "connection failed: " + detail;
            return refusedConnection(osErr) ? std::string("connection refused")
                                            : "cannot connect: " + detail;
        }
        case CURLE_OPERATION_TIMEDOUT: {
            // Which limit struck: the connect one, unless the total budget was spent.
            curl_off_t spentUs = 0;
            lib().easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &spentUs);
            bool totalHit = timing.bounded && spentUs / 1000 >= timing.remaining.count();
            return (!totalHit && timing.connectTimeout.count() > 0)
                       ? fmt::format("connect timed out after {}",
                                     formatDuration(timing.connectTimeout))
                       : timing.timedOut;
        }
        case CURLE_SSL_CONNECT_ERROR:
            return "TLS handshake failed: " + detail;
        case CURLE_PEER_FAILED_VERIFICATION:
            return certificateFailure(curl, detail, host);
        case CURLE_GOT_NOTHING:
            return "server closed the connection without a reply";
        case CURLE_PARTIAL_FILE:
            return "connection closed before the end of the reply";
        case CURLE_SEND_ERROR:
            return "connection failed: " + detail;
        case CURLE_SSL_CACERT_BADFILE:
            if (!trust.file.empty() || !trust.dirs.empty()) {
                return fmt::format("no certificate could be loaded from {}: {}",
                                   trust.file.empty() ? "SSL_CERT_DIR " + trust.dirs : "SSL_CERT_FILE " + trust.file,
                                   detail);
            }
            return detail;
        case CURLE_BAD_CONTENT_ENCODING:
            return "undecodable reply: " + detail;
        case CURLE_WEIRD_SERVER_REPLY:
            return "malformed reply: " + detail;
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return "HTTP/2 error: " + detail;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // What answered was not an HTTP/1 status line: bytes of HTTP/2 or of no HTTP at all.
            if (detail.find("HTTP/0.9") != std::string::npos) {
                return fmt::format("{} did not answer in HTTP/1.1 (an HTTP/2-only or non-HTTP port?)", peer.answering);
            }
            return detail;
        default:
            return detail;
    }
}

// The proxy for a hop, as curl would pick it from its environment variables, but read
// through the caller's getenv: the scheme's own variable, lower case first, then
// all_proxy/ALL_PROXY. An empty value counts as unset.
struct ProxyChoice {
    std::string proxy;  // "" for none, the hop's host being in no_proxy included
};

// An entry of no_proxy split into its host (without the brackets of an IPv6 address) and
// port; port 0 when it names none. "[::1]:8443" and "cms.test:8443" name one, "::1",
// "[::1]" and "cms.test" do not.
std::pair<std::string_view, int> noProxyEntry(std::string_view entry) {
    std::string_view host = entry;
    std::string_view port;
    if (entry.starts_with('[')) {
        const std::size_t close = entry.find(']');
        if (close == std::string_view::npos) return {entry, 0};
        host = entry.substr(1, close - 1);
        if (entry.substr(close + 1).starts_with(':')) port = entry.substr(close + 2);
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
        const std::size_t colon = entry.find(':');
        host = entry.substr(0, colon);
        port = entry.substr(colon + 1);
    }
    int n = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || n <= 0)
        return {entry.starts_with('[') ? host : entry, 0};
    return {host, n};
}

// Whether a no_proxy host (a name, which also covers its subdomains, with or without a
// leading "." or "*."; an address; an address prefix such as 10.0.0.0/8; "*") covers `host`.
bool noProxyCovers(std::string_view entry, const std::string& host) {
    if (entry == "*") return true;
    if (auto address = netaddr::Address::parse(host)) {
        if (entry.find('/') != std::string_view::npos) {
            auto prefix = netaddr::Prefix::parse(entry);
            return prefix && prefix->contains(*address);
        }
        auto literal = netaddr::Address::parse(entry);
        return literal && *literal == *address;
    }
    if (entry.starts_with("*.")) entry.remove_prefix(2);
    else if (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.empty()) return false;
    if (iequals(entry, host)) return true;
    return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
           iequals(std::string_view(host).substr(host.size() - entry.size()), entry);
}

ProxyChoice proxyFor(const Options& options, const std::string& scheme, const std::string& host, int port) {
    auto first = [&](std::initializer_list<std::string_view> names) -> std::string {
        for (std::string_view n : names) {
            auto v = options.getenv(n);
            if (v && !v->empty()) return *v;
        }
        return {};
    };
    ProxyChoice c;
    c.proxy = scheme == "https" ? first({"https_proxy", "HTTPS_PROXY"}) : first({"http_proxy", "HTTP_PROXY"});
    if (c.proxy.empty()) c.proxy = first({"all_proxy", "ALL_PROXY"});
    // Matched here rather than by curl, which reads no port in an entry, so that the
    // program knows which hops went through the proxy and names it only in their failures.
    const std::string noProxy = first({"no_proxy", "NO_PROXY"});
    std::string_view entries = noProxy;
    while (!entries.empty() && !c.proxy.empty()) {
        const std::size_t comma = entries.find(',');
        std::string_view entry = trimWhite(entries.substr(0, comma));
        entries = comma == std::string_view::npos ? std::string_view() : entries.substr(comma + 1);
        auto [entryHost, entryPort] = noProxyEntry(entry);
        if ((entryPort == 0 || entryPort == port) && noProxyCovers(entryHost, host)) c.proxy.clear();
    }
    return c;
}

struct Hop {
    std::string method;
    std::vector<Header> headers;
    std::string_view body;  // the request's own bytes: a large upload is never copied
};

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    for (const Header& h : headers) {
        if (iequals(h.name, name)) return h.value;
    }
    return std::nullopt;
}

std::optional<std::string> proxyErrorName(const Response& answer) {
    std::string_view name;
    if (auto squid = answer.header("X-Squid-Error")) {
        const std::string_view v = trimWhite(*squid);
        name = v.substr(0, v.find_first_of(" \t"));
        return isToken(name) && name.size() <= 64 ? std::string(name) : std::string();
    }
    auto status = answer.header("Proxy-Status");
    if (!status) return std::nullopt;
    const std::string_view v = *status;
    for (std::size_t at = v.find(';'); at != std::string_view::npos; at = v.find(';', at + 1)) {
        std::string_view param = trimWhite(v.substr(at + 1));
        if (!param.starts_with("error=")) continue;
        param.remove_prefix(6);
        if (param.starts_with('"')) {
            param.remove_prefix(1);
            name = param.substr(0, param.find('"'));
        } else {
            name = param.substr(0, param.find_first_of(";, \t"));
        }
        return isToken(name) && name.size() <= 64 ? std::string(name) : std::string();
    }
    return std::nullopt;
}

std::string maskUrlCredentials(std::string_view text) {
    static constexpr std::string_view kEnds = " \t\r\n\"'`@/\\?#&=;,()<>[]{}|";
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
        std::size_t begin = text.find_last_of(kEnds, at == 0 ? 0 : at - 1);
        begin = (begin == std::string_view::npos || at == 0) ? 0 : begin + 1;
        if (begin < copied) begin = copied;
        std::string_view run = text.substr(begin, at - begin);
        if (run.find(':') == std::string_view::npos) continue;
        out.append(text.substr(copied, begin - copied));
        out += "***";
        copied = at;
    }
    out.append(text.substr(copied));
    return out;
}

Error requestFailure(std::string_view method, std::string_view url, std::string_view what) {
    return Error{maskUrlCredentials(fmt::format("{} \"{}\": {}", methodWord(method), redactUrl(url), what))};
}

std::string redactUrl(std::string_view url) {
    // The authority starts after "scheme://", after a leading "//", or, in a text that
    // names no scheme ("user:pw@host/x"), at the start: its user (and password) is masked
    // even without a colon; maskUrlCredentials then catches user:password in any other
    // shape ("http:/u:p@h"), so a typo never puts them in a message.
    std::size_t start = 0;
    std::size_t sep = url.find("://");
    if (sep != std::string_view::npos && url.find_first_of("/?#") == sep + 1) {
        start = sep + 3;
    } else if (url.starts_with("//")) {
        start = 2;
    }
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string_view::npos) end = url.size();
    std::size_t at = url.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return maskUrlCredentials(url);
    return maskUrlCredentials(std::string(url.substr(0, start)) + "***" +
                              std::string(url.substr(start + at)));
}

Options timeoutSeconds(long long seconds) {
    constexpr long long kCentury = 100LL * 365 * 24 * 3600;
    Options o;
    if (seconds > 0) o.timeout = std::chrono::seconds(std::min(seconds, kCentury));
    return o;
}

std::string_view userAgent() {
    static const std::string agent = "zarnik/" + std::string(build::version());
    return agent;
}

Status checkUrl(std::string_view url) {
    auto target = parseTarget(url);
    if (target) return {};
    if (target.error().message.starts_with("unsupported protocol scheme")) {
        return std::unexpected(target.error());
    }
    return failure(fmt::format("parse \"{}\": {}", redactUrl(url), target.error().message));
}

bool isSameOrigin(std::string_view a, std::string_view b) {
    auto first = parseTarget(a);
    auto second = parseTarget(b);
    return first && second && sameOrigin(*first, *second);
}

Client::Client(Options options) : options_(std::move(options)) {
    if (!haveCurl()) return;
    static std::once_flag once;
    std::call_once(once, [] { lib().global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = lib().easy_init();
}

Client::~Client() {
    if (curl_ != nullptr) lib().easy_cleanup(curl_);
}

Result<Response> Client::send(const Request& request, std::size_t cap) {
    return run(request, cap, nullptr);
}

Result<Response> Client::stream(const Request& request, const OnData& onData) {
    return run(request, 0, &onData);
}

Result<Response> Client::run(const Request& request, std::size_t cap, const OnData* onData) {
    if (options_.beforeSend) options_.beforeSend();
    const std::string verb = methodWord(request.method);
    // user:password is masked wherever it shows, in the URL or in what curl said.
    auto failAt = [&](const std::string& url, const std::string& what) {
        return std::unexpected(requestFailure(request.method, url, what));
    };
    // A hop that went through a proxy names it: the failure may well be the proxy's.
    auto failVia = [&](const std::string& url, const std::string& proxy, const std::string& what) {
        if (proxy.empty()) return failAt(url, what);
        return failure(maskUrlCredentials(
            fmt::format("{} \"{}\" via proxy {}: {}", verb, redactUrl(url), redactUrl(proxy), what)));
    };
    const Trust trust = trustFrom(options_);

    // Refuse bad headers before anything is sent, and never repeat a value: it may
    // be the API key.
    for (std::size_t i = 0; i < request.headers.size(); ++i) {
        const Header& h = request.headers[i];
        if (!isToken(h.name))
            return failAt(request.url, fmt::format("invalid header name (header {})", i + 1));
        if (!isCleanValue(h.value)) {
            return failAt(request.url, fmt::format("invalid value for header \"{}\"", h.name));
        }
    }
    if (!request.method.empty() && !isToken(request.method)) {
        return failAt(request.url, "invalid method");
    }
    auto first = parseTarget(request.url);
    if (!first) return failAt(request.url, first.error().message);
    if (curl_ == nullptr) return failAt(request.url, "cannot create a curl handle");
    CURL* curl = curl_;

    using Clock = std::chrono::steady_clock;
    const auto now = [this] { return options_.now ? options_.now() : Clock::now(); };
    const std::chrono::milliseconds budget = request.timeout.value_or(options_.timeout);
    const bool bounded = budget.count() > 0;
    const Clock::time_point deadline = bounded ? now() + budget : Clock::time_point::max();
    const std::string timedOut = fmt::format("request timed out after {}", formatDuration(budget));

    Target target = std::move(*first);
    Hop hop{request.method.empty() ? "GET" : request.method, request.headers, request.body};
    for (int redirects = 0;; ++redirects) {
        // Proxies come from the caller's environment only; curl never reads the process
        // environment, since both options are always set. Loopback is never proxied, nor
        // are vetted addresses: a proxy would dial something else.
        ProxyChoice proxy;
        if (options_.getenv && !options_.resolve && !isLoopback(target.host))
            proxy = proxyFor(options_, target.scheme, target.host, target.port);
        // Every failure of a hop that goes through a proxy names it.
        auto fail = [&](const std::string& what) { return failVia(target.text, proxy.proxy, what); };

        std::chrono::milliseconds remaining{0};
        if (bounded) {
            remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
            if (remaining.count() <= 0) return fail(timedOut);
        }

        Slist pinned;
        if (options_.resolve) {
            auto addresses = options_.resolve(target.host, target.port);
            if (!addresses) return failAt(target.text, addresses.error().message);
            if (addresses->empty())
                return failAt(target.text, fmt::format("no address for host {}", target.host));
            // Pin the vetted addresses so curl dials exactly those; an IP literal is
            // dialled as written.
            if (!isIpLiteral(target.host) &&
                !append(pinned, pinEntry(target.host, target.port, *addresses))) {
                return failAt(target.text, "out of memory");
            }
            if (bounded) {  // the lookup spent part of the budget
                remaining =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
                if (remaining.count() <= 0) return failAt(target.text, timedOut);
            }
        }

        auto headers = headerList(hop.headers);
        if (!headers) return fail(headers.error().message);

        const Timing timing{bounded, remaining, options_.connectTimeout, timedOut};
        Transfer t;
        std::string body;
        t.body = &body;
        t.cap = cap;
        t.onData = onData;
        t.stallAfter = request.noProgress.after;
        t.clock = request.noProgress.now ? request.noProgress.now : now;
        char errbuf[CURL_ERROR_SIZE] = {0};

        // A reset keeps the open connections, the DNS and TLS session caches.
        lib().easy_reset(curl);
        lib().easy_setopt(curl, CURLOPT_URL, target.text.c_str());
        lib().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        lib().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        lib().easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
        lib().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        lib().easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        lib().easy_setopt(curl, CURLOPT_HTTPHEADER, headers->get());
        // A tunnel's CONNECT answer comes to onHeader, which keeps it apart from the reply.
        t.tunnelled = !proxy.proxy.empty() && target.scheme == "https";
        lib().easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, t.tunnelled ? 0L : 1L);
        lib().easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        lib().easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        lib().easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        lib().easy_setopt(curl, CURLOPT_WRITEDATA, &t);
#ifdef _WIN32
        // Elsewhere curl's default bundle is the system store already.
        lib().easy_setopt(curl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
        if (bounded) lib().easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(remaining.count()));
        if (options_.connectTimeout.count() > 0) {
            lib().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                             long(options_.connectTimeout.count()));
        }
        lib().easy_setopt(curl, CURLOPT_PROXY, proxy.proxy.c_str());
        // no_proxy is matched above; curl must not apply an environment's list of its own.
        lib().easy_setopt(curl, CURLOPT_NOPROXY, "");
        // The certificates of the environment, for the server and for an https proxy; one
        // that cannot be read fails the hop before anything is sent.
        if (target.scheme == "https" || lower(proxy.proxy).starts_with("https:")) {
            if (std::string why = unreadableTrust(trust); !why.empty()) return fail(why);
        }
        if (!trust.file.empty()) {
            lib().easy_setopt(curl, CURLOPT_CAINFO, trust.file.c_str());
            lib().easy_setopt(curl, CURLOPT_PROXY_CAINFO, trust.file.c_str());
        }
        if (!trust.dirs.empty()) {
            lib().easy_setopt(curl, CURLOPT_CAPATH, trust.dirs.c_str());
            lib().easy_setopt(curl, CURLOPT_PROXY_CAPATH, trust.dirs.c_str());
        }
        if (request.acceptGzip) {
            lib().easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
        } else if (request.acceptIdentity) {
            // Any value set here also has curl decode what the reply's Content-Encoding names.
            lib().easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "identity");
        }
        if (t.stallAfter.count() > 0) {
            t.lastMove = t.clock();  // the wait for the first byte counts from here
            lib().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            lib().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
            lib().easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        }
        lib().easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
        if (onData != nullptr) lib().easy_setopt(curl, CURLOPT_BUFFERSIZE, kStreamBufferSize);
        if (pinned) lib().easy_setopt(curl, CURLOPT_RESOLVE, pinned.get());

        const std::string& m = hop.method;
        Upload upload{hop.body};
        if (m == "HEAD") {
            lib().easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else if (hop.body.empty() && m != "POST" && m != "PUT" && m != "PATCH") {
            lib().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            if (m != "GET") lib().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, m.c_str());
        } else {
            lib().easy_setopt(curl, CURLOPT_POST, 1L);
            lib().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(hop.body.size()));
            upload.joined = !hop.body.empty() && hop.body.size() < kJoinedBody;
            if (upload.joined) {
                lib().easy_setopt(curl, CURLOPT_POSTFIELDS, hop.body.data());
            } else {
                lib().easy_setopt(curl, CURLOPT_READFUNCTION, onRead);
                lib().easy_setopt(curl, CURLOPT_READDATA, &upload);
                lib().easy_setopt(curl, CURLOPT_SEEKFUNCTION, onSeek);
                lib().easy_setopt(curl, CURLOPT_SEEKDATA, &upload);
            }
            t.upload = &upload;
            if (hop.body.size() >= kLargeBody)
                lib().easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
            if (m != "POST") lib().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, m.c_str());
        }
        // curl resends a request whose body it never had to read without asking, so a
        // bodiless request that is not safe to repeat never rides a reused connection.
        if (hop.body.empty() && !isSafeMethod(m)) lib().easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        if (t.upload != nullptr || t.tunnelled) {
            lib().easy_setopt(curl, CURLOPT_PREREQFUNCTION, onPrereq);
            lib().easy_setopt(curl, CURLOPT_PREREQDATA, &t);
        }

        CURLcode rc = lib().easy_perform(curl);
        if (t.failure) return fail(*t.failure);
        if (upload.resendRefused) return fail(std::string(kMayHaveBeenApplied));
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.stopped)) {
            const Peer peer{target.host, answering(target, proxy.proxy), t.tunnelled ? &t.tunnel : nullptr,
                            t.head.status > 0 && !t.headDone};
            std::string what = t.stalled ? "timed out: no data for " + formatDuration(t.stallAfter)
                                         : failureText(curl, rc, errbuf, peer, timing, trust);
            // Once the reply's head is in, the request has been answered: what fails now
            // is the reading of its body.
            if (t.headDone && !t.chasing) {
                if (!proxy.proxy.empty()) what += " via proxy " + redactUrl(proxy.proxy);
                return failure(maskUrlCredentials("read response: " + what));
            }
            return fail(what);
        }

        Response& r = t.head;
        if (r.status == 0) {
            long code = 0;
            lib().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
            r.status = int(code);
        }
        // Only a proxy asks a client to authenticate to it; its page is no reply of the server.
        if (r.status == 407 && !proxy.proxy.empty()) return fail("proxy authentication required (407)");
        // A server that asks for a client certificate in the handshake but lets it go on
        // without one answers with a page of its own that says so.
        if (onData == nullptr && r.status == 400 && target.scheme == "https" &&
            body.find(kNoClientCertificate) != std::string::npos) {
            return fail(fmt::format("the server requires a client certificate, which this program does not send "
                                    "(it answered 400: {})",
                                    kNoClientCertificate));
        }
        r.finalUrl = target.text;
        r.redirects = redirects;
        if (!proxy.proxy.empty()) r.proxy = maskUrlCredentials(redactUrl(proxy.proxy));
        std::optional<std::string> location =
            isRedirect(r.status) ? r.header("Location") : std::nullopt;
        if (!location) {
            r.body = std::move(body);
            return std::move(r);
        }

        auto next = resolveLocation(target, *location);
        if (!next) return fail(next.error().message);
        if (request.redirects == Redirects::WithinOrigin &&
            !((r.status == 307 || r.status == 308) && sameOrigin(target, *next))) {
            r.redirectTo = next->text;
            return std::move(r);
        }
        if (redirects == kMaxRedirects) {
            return fail(fmt::format("stopped after {} redirects", kMaxRedirects));
        }
        if (!sameOrigin(target, *next)) {
            for (std::string_view name : kCredentialHeaders) dropHeader(hop.headers, name);
        } else if (!carryUserinfo(target, *next)) {
            return fail("out of memory");
        }
        // 301, 302 and 303 turn a request with a body into a GET; 307 and 308 repeat it.
        if (r.status != 307 && r.status != 308 && hop.method != "GET" && hop.method != "HEAD") {
            hop.method = "GET";
            hop.body = {};
            dropHeader(hop.headers, "Content-Type");
            dropHeader(hop.headers, "Content-Length");
        }
        target = std::move(*next);
    }
}

}  // namespace zarnik::base::http
