#include "support/fake_platform.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/json_reader.h"
#include "base/json_value.h"

namespace zarnik::testing {
namespace {

// httplib reads a multipart body into its own parsed form and drops the bytes;
// hiding the Content-Type from it keeps the raw body, which tests assert on.
constexpr const char* kHiddenContentType = "X-Fake-Platform-Content-Type";
// httplib would compress a reply itself when asked; the fake does it, so that a test decides.
constexpr const char* kHiddenAcceptEncoding = "X-Fake-Platform-Accept-Encoding";

constexpr std::string_view kGraphQLPath = "/cms/graphql";

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// With the program's own reader, so that a number comes back with the digits it was sent
// with (a test compares them digit for digit) and none is refused.
base::json::Value readRecorded(std::string_view text) {
    auto v = base::json::parse(text);
    return v ? std::move(*v) : base::json::Value();
}

// The value of a parameter after the first ";" of a header: boundary=..., name="...".
std::optional<std::string> headerParam(std::string_view header, std::string_view key) {
    const std::size_t n = header.size();
    std::size_t i = header.find(';');
    while (i != std::string_view::npos && i < n) {
        ++i;
        std::size_t eq = header.find('=', i);
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view name = trim(header.substr(i, eq - i));
        i = eq + 1;
        while (i < n && header[i] == ' ') ++i;
        std::string value;
        if (i < n && header[i] == '"') {
            for (++i; i < n && header[i] != '"'; ++i) {
                if (header[i] == '\\' && i + 1 < n) ++i;
                value += header[i];
            }
            ++i;
        } else {
            std::size_t end = std::min(header.find(';', i), n);
            value = std::string(trim(header.substr(i, end - i)));
            i = end;
        }
        if (iequals(name, key)) return value;
        i = header.find(';', std::min(i, n));
    }
    return std::nullopt;
}

std::vector<FormPart> parseMultipart(std::string_view body, std::string_view boundary) {
    std::vector<FormPart> parts;
    const std::string delim = "--" + std::string(boundary);
    std::size_t pos = body.find(delim);
    while (pos != std::string_view::npos) {
        pos += delim.size();
        if (body.substr(pos, 2) == "--") break;
        if (body.substr(pos, 2) == "\r\n") pos += 2;
        std::size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string_view::npos) break;
        FormPart part;
        std::string_view head = body.substr(pos, headEnd - pos);
        while (!head.empty()) {
            std::size_t eol = head.find("\r\n");
            std::string_view line = head.substr(0, eol);
            std::size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                part.headers.emplace_back(std::string(line.substr(0, colon)),
                                          std::string(trim(line.substr(colon + 1))));
            }
            if (eol == std::string_view::npos) break;
            head.remove_prefix(eol + 2);
        }
        for (const auto& [name, value] : part.headers) {
            if (iequals(name, "Content-Disposition")) {
                part.name = headerParam(value, "name").value_or("");
                part.filename = headerParam(value, "filename");
            } else if (iequals(name, "Content-Type")) {
                part.contentType = value;
            }
        }
        std::size_t start = headEnd + 4;
        std::size_t next = body.find("\r\n" + delim, start);
        if (next == std::string_view::npos) break;
        part.bytes = std::string(body.substr(start, next - start));
        parts.push_back(std::move(part));
        pos = next + 2;
    }
    return parts;
}

// The "query" member of a request body that the JSON parser refuses (a number no double
// holds, such as 1e400, is a parse error to it): the first "query" key and the string that
// follows. The client writes the keys of a request in order, "query" before "variables".
std::string queryMemberOf(std::string_view body) {
    std::size_t at = body.find("\"query\"");
    if (at == std::string_view::npos) return "";
    at += 7;
    while (at < body.size() && (body[at] == ' ' || body[at] == ':' || body[at] == '\n' || body[at] == '\t')) ++at;
    if (at >= body.size() || body[at] != '"') return "";
    std::size_t end = at + 1;
    while (end < body.size() && body[end] != '"') end += body[end] == '\\' ? 2 : 1;
    if (end >= body.size()) return "";
    auto v = readRecorded(body.substr(at, end + 1 - at));
    return v.is_string() ? v.get<std::string>() : "";
}

// A gzip stream written piece by piece: each piece is flushed, so that a reader sees it
// as soon as it is sent.
class GzipWriter {
public:
    GzipWriter() {
        if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("gzip: deflateInit2 failed");
    }
    ~GzipWriter() { deflateEnd(&z_); }
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    // The compressed bytes of `data`; `finish` ends the stream.
    std::string write(std::string_view data, bool finish) {
        std::string out;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z_.avail_in = static_cast<uInt>(data.size());
        char buf[16384];
        int rc = Z_OK;
        do {
            z_.next_out = reinterpret_cast<Bytef*>(buf);
            z_.avail_out = sizeof buf;
            rc = deflate(&z_, finish ? Z_FINISH : Z_SYNC_FLUSH);
            out.append(buf, sizeof buf - z_.avail_out);
        } while (z_.avail_out == 0 || (finish && rc != Z_STREAM_END));
        return out;
    }

private:
    z_stream z_{};
};

Reply jsonReply(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

}  // namespace

std::string gzipped(std::string_view bytes) { return GzipWriter().write(bytes, true); }

std::string gzippedZeros(std::size_t size) {
    GzipWriter w;
    const std::string zeros(std::min<std::size_t>(size, 1 << 20), '\0');
    std::string out;
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = std::min(left, zeros.size());
        left -= n;
        out += w.write(std::string_view(zeros).substr(0, n), false);
    }
    return out + w.write({}, true);
}

// --- the test CA ------------------------------------------------------------------

struct TestCa::Keys {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ~Keys() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

struct TestCa::Identity : TestCa::Keys {};

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "extension");
    X509_EXTENSION_free(ext);
}

// A certificate for `subject` with a new P-256 key, signed by issuer (self-signed when null),
// valid from an hour ago for a week, or over the span given (seconds from now), for the
// names `altNames` gives.
struct Validity {
    long from = -3600;
    long until = 7 * 24 * 3600;
};

void makeCertificate(TestCa::Keys& out, const char* subject, const TestCa::Keys* issuer, long serial,
                     Validity validity = {}, const char* altNames = "IP:127.0.0.1,DNS:localhost") {
    out.key = EVP_EC_gen("P-256");
    check(out.key != nullptr, "key");
    out.cert = X509_new();
    check(out.cert != nullptr, "certificate");
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(out.cert), validity.from);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), validity.until);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME* name = X509_get_subject_name(out.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject), -1, -1, 0);
    X509* issuerCert = issuer ? issuer->cert : out.cert;
    X509_set_issuer_name(out.cert, X509_get_subject_name(issuerCert));
    if (issuer == nullptr) {
        addExtension(out.cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(out.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(out.cert, issuerCert, NID_subject_key_identifier, "hash");
    } else {
        addExtension(out.cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(out.cert, issuerCert, NID_key_usage, "critical,digitalSignature");
        addExtension(out.cert, issuerCert, NID_ext_key_usage, "serverAuth");
        addExtension(out.cert, issuerCert, NID_subject_alt_name, altNames);
        addExtension(out.cert, issuerCert, NID_authority_key_identifier, "keyid");
    }
    check(X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256()) > 0, "signature");
}

}  // namespace

TestCa::TestCa() : ca_(std::make_unique<Keys>()), server_(std::make_unique<Identity>()) {
    makeCertificate(*ca_, "zarnik test CA", nullptr, 1);
    makeCertificate(*server_, "127.0.0.1", ca_.get(), 2);
}

TestCa::~TestCa() = default;

std::string TestCa::certificatePem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio != nullptr && PEM_write_bio_X509(bio, ca_->cert) == 1, "PEM");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, std::size_t(n));
    BIO_free(bio);
    return pem;
}

std::string TestCa::leafPem(Leaf kind) const {
    Keys leaf;
    static std::atomic<long> serial{100};
    if (kind == Leaf::Expired) {
        makeCertificate(leaf, "127.0.0.1", ca_.get(), serial++, {.from = -30 * 24 * 3600, .until = -24 * 3600});
    } else if (kind == Leaf::OtherHost) {
        makeCertificate(leaf, "zarnik-other.invalid", ca_.get(), serial++, {}, "DNS:zarnik-other.invalid");
    } else {
        makeCertificate(leaf, "127.0.0.1", ca_.get(), serial++);
    }
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio != nullptr && PEM_write_bio_X509(bio, leaf.cert) == 1 &&
              PEM_write_bio_PrivateKey(bio, leaf.key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, std::size_t(n));
    BIO_free(bio);
    return pem;
}

void TestCa::writeHashed(const std::string& dir) const {
    char name[32];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca_->cert));
    std::ofstream(dir + "/" + name, std::ios::binary) << certificatePem();
}

std::string operationNameOf(std::string_view doc) {
    auto isNameStart = [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    auto isNameChar = [&](char c) { return isNameStart(c) || (c >= '0' && c <= '9'); };
    std::size_t i = 0;
    const std::size_t n = doc.size();
    auto skipIgnored = [&] {
        while (i < n) {
            char c = doc[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
                ++i;
            } else if (c == '#') {
                while (i < n && doc[i] != '\n') ++i;
            } else {
                break;
            }
        }
    };
    int depth = 0;
    bool inFragment = false;
    while (true) {
        skipIgnored();
        if (i >= n) return "";
        char c = doc[i];
        if (c == '"') {  // strings may hold braces and keywords
            bool block = doc.substr(i, 3) == "\"\"\"";
            i += block ? 3 : 1;
            while (i < n) {
                if (doc[i] == '\\') {
                    i += 2;
                } else if (block ? doc.substr(i, 3) == "\"\"\"" : doc[i] == '"') {
                    i += block ? 3 : 1;
                    break;
                } else {
                    ++i;
                }
            }
        } else if (c == '{') {
            if (depth == 0 && !inFragment) return "";  // the shorthand anonymous query
            ++depth;
            ++i;
        } else if (c == '}') {
            if (--depth == 0) inFragment = false;
            ++i;
        } else if (isNameStart(c)) {
            std::size_t start = i;
            while (i < n && isNameChar(doc[i])) ++i;
            std::string_view word = doc.substr(start, i - start);
            if (depth == 0 && !inFragment) {
                if (word == "query" || word == "mutation" || word == "subscription") {
                    skipIgnored();
                    if (i < n && isNameStart(doc[i])) {
                        std::size_t s = i;
                        while (i < n && isNameChar(doc[i])) ++i;
                        return std::string(doc.substr(s, i - s));
                    }
                    return "";
                }
                if (word == "fragment") inFragment = true;
            }
        } else {
            ++i;
        }
    }
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequals(k, name)) return v;
    }
    return std::nullopt;
}

const FormPart* RecordedRequest::part(std::string_view name) const {
    for (const FormPart& p : parts) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

struct FakePlatform::State {
    std::unique_ptr<httplib::Server> owned;
    httplib::Server& server;
    explicit State(std::unique_ptr<httplib::Server> s) : owned(std::move(s)), server(*owned) {}
    std::thread thread;

    mutable std::mutex mu;
    std::condition_variable wake;
    bool stopping = false;
    std::vector<RecordedRequest> log;
    struct Queue {
        std::deque<Responder> replies;
        // The one reply left has answered already: a reply queued after it comes next.
        bool lastServed = false;
    };
    std::map<std::string, Queue, std::less<>> operations;
    std::map<std::pair<std::string, std::string>, Queue> paths;

    // Waits, unless the server is shutting down; false when cut short.
    bool pause(std::chrono::milliseconds d) {
        if (d.count() <= 0) return true;
        std::unique_lock lock(mu);
        return !wake.wait_for(lock, d, [&] { return stopping; });
    }

    // The queue's next responder; the last one stays to answer every later request.
    static std::optional<Responder> take(Queue& q) {
        if (q.lastServed && q.replies.size() > 1) {
            q.replies.pop_front();
            q.lastServed = false;
        }
        if (q.replies.empty()) return std::nullopt;
        Responder r = q.replies.front();
        if (q.replies.size() > 1)
            q.replies.pop_front();
        else
            q.lastServed = true;
        return r;
    }

    RecordedRequest record(const httplib::Request& req) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        if (std::size_t q = req.target.find('?'); q != std::string::npos)
            rec.query = req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) {
            // httplib adds the peer's address to the request headers itself.
            if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT")
                continue;
            std::string name = iequals(k, kHiddenContentType)      ? "Content-Type"
                               : iequals(k, kHiddenAcceptEncoding) ? "Accept-Encoding"
                                                                   : k;
            rec.headers.emplace_back(std::move(name), v);
        }
        rec.body = req.body;
        rec.remotePort = req.remote_port;
        std::string contentType = rec.header("Content-Type").value_or("");
        if (contentType.rfind("multipart/form-data", 0) == 0) {
            if (auto boundary = headerParam(contentType, "boundary")) {
                rec.parts = parseMultipart(rec.body, *boundary);
            }
            if (const FormPart* ops = rec.part("operations")) rec.json = readRecorded(ops->bytes);
        } else {
            rec.json = readRecorded(rec.body);
        }
        if (rec.json.is_object()) {
            auto q = rec.json.find("query");
            if (q != rec.json.end() && q->is_string()) rec.document = q->get<std::string>();
            auto v = rec.json.find("variables");
            if (v != rec.json.end()) rec.variables = *v;
        } else if (rec.path == kGraphQLPath) {
            // Still answered by its operation; json and variables stay null.
            const FormPart* ops = rec.part("operations");
            rec.document = queryMemberOf(ops ? std::string_view(ops->bytes) : rec.body);
        }
        rec.operationName = operationNameOf(rec.document);
        return rec;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec = record(req);
        std::optional<Responder> responder;
        Reply missing;
        {
            std::lock_guard lock(mu);
            log.push_back(rec);
            auto p = paths.find({rec.method, rec.path});
            if (p != paths.end()) {
                responder = take(p->second);
            } else if (rec.path == kGraphQLPath && rec.method == "POST") {
                auto o = operations.find(rec.operationName);
                if (o != operations.end()) responder = take(o->second);
                missing = jsonReply(
                    500,
                    base::json::Value{{"error", "no fake reply for " + rec.operationName}}.dump());
            } else {
                missing = jsonReply(404, base::json::Value{{"error", "no fake reply for " +
                                                                      rec.method + " " + rec.path}}
                                             .dump());
            }
        }
        Reply reply = responder ? (*responder)(rec) : missing;
        if (!pause(reply.delay)) return;

        res.status = reply.status;
        std::string contentType = "application/json";
        bool encoded = false;
        for (const auto& [k, v] : reply.headers) {
            if (iequals(k, "Content-Type")) {
                contentType = v;
            } else {
                encoded = encoded || iequals(k, "Content-Encoding");
                res.set_header(k.c_str(), v);
            }
        }
        const bool asked = rec.header("Accept-Encoding").value_or("").find("gzip") != std::string::npos;
        const bool compress = !encoded && reply.gzip.value_or(asked) && (!reply.body.empty() || !reply.chunks.empty());
        if (compress) res.set_header("Content-Encoding", "gzip");
        if (reply.chunks.empty()) {
            res.set_content(compress ? gzipped(reply.body) : reply.body, contentType.c_str());
            return;
        }
        auto gzip = compress ? std::make_shared<GzipWriter>() : nullptr;
        res.set_chunked_content_provider(contentType, [this, gzip, chunks = std::move(reply.chunks)](
                                                          std::size_t, httplib::DataSink& sink) {
            auto send = [&](std::string_view data, bool last) {
                std::string packed = gzip ? gzip->write(data, last) : std::string(data);
                // An empty write would end the chunked body early.
                return packed.empty() || sink.write(packed.data(), packed.size());
            };
            for (const Chunk& c : chunks) {
                if (!pause(c.delay)) return false;
                if (!c.data.empty() && !send(c.data, false)) return false;
            }
            if (gzip && !send({}, true)) return false;
            sink.done();
            return true;
        });
    }
};

FakePlatform::FakePlatform() : FakePlatform(nullptr) {}

FakePlatform::FakePlatform(const TestCa& ca) : FakePlatform(&ca) {}

FakePlatform::FakePlatform(const TestCa* ca)
    : state_(std::make_unique<State>(ca ? std::make_unique<httplib::SSLServer>(ca->server().cert, ca->server().key)
                                        : std::make_unique<httplib::Server>())),
      tls_(ca != nullptr) {
    State* s = state_.get();
    if (!s->server.is_valid()) throw std::runtime_error("fake platform: the TLS server cannot start");
    s->server.set_keep_alive_timeout(1);
    // A command keeps one connection for all its requests: the fake does not cut it short.
    s->server.set_keep_alive_max_count(1000000);
    // With Nagle's algorithm on, every reply after the first on a kept-alive connection
    // would wait for the client's delayed acknowledgement.
    s->server.set_tcp_nodelay(true);
    s->server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // The request object is httplib's own non-const local; only the header
        // name changes, before httplib decides how to read the body.
        auto& headers = const_cast<httplib::Request&>(req).headers;
        auto it = headers.find("Content-Type");
        if (it != headers.end() && it->second.rfind("multipart/", 0) == 0) {
            std::string value = it->second;
            headers.erase(it);
            headers.emplace(kHiddenContentType, value);
        }
        if (auto ae = headers.find("Accept-Encoding"); ae != headers.end()) {
            std::string value = ae->second;
            headers.erase(ae);
            headers.emplace(kHiddenAcceptEncoding, value);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [s](const httplib::Request& req, httplib::Response& res) {
        s->handle(req, res);
    };
    s->server.Get(".*", handler);
    s->server.Post(".*", handler);
    s->server.Put(".*", handler);
    s->server.Patch(".*", handler);
    s->server.Delete(".*", handler);
    s->server.Options(".*", handler);
    port_ = s->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake platform: cannot bind 127.0.0.1");
    s->thread = std::thread([s] { s->server.listen_after_bind(); });
    // stop() is a no-op until the loop runs, so the destructor must not race it.
    while (!s->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakePlatform::~FakePlatform() {
    {
        std::lock_guard lock(state_->mu);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    state_->server.stop();
    state_->thread.join();
}

std::string FakePlatform::base() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::string FakePlatform::url() const { return base() + std::string(kGraphQLPath); }

void FakePlatform::on(std::string_view operation, std::string jsonBody) {
    on(operation, jsonReply(200, std::move(jsonBody)));
}

void FakePlatform::on(std::string_view operation, Reply reply) {
    on(operation, Responder([reply = std::move(reply)](const RecordedRequest&) { return reply; }));
}

void FakePlatform::on(std::string_view operation, Responder responder) {
    std::lock_guard lock(state_->mu);
    state_->operations[std::string(operation)].replies.push_back(std::move(responder));
}

void FakePlatform::onPath(std::string_view method, std::string_view path, Reply reply) {
    onPath(method, path,
           Responder([reply = std::move(reply)](const RecordedRequest&) { return reply; }));
}

void FakePlatform::onPath(std::string_view method, std::string_view path, Responder responder) {
    std::lock_guard lock(state_->mu);
    state_->paths[{std::string(method), std::string(path)}].replies.push_back(std::move(responder));
}

std::vector<RecordedRequest> FakePlatform::requests() const {
    std::lock_guard lock(state_->mu);
    return state_->log;
}

RefusingPort::RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("refusing port: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd_);
        throw std::runtime_error("refusing port: cannot bind 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() { ::close(fd_); }

std::string RefusingPort::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace zarnik::testing
