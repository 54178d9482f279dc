#include "base/multipart.h"

#include <openssl/rand.h>

#include <new>
#include <stdexcept>

namespace zarnik::base::multipart {
namespace {

// The body can only fail to grow; that is the one failure a write reports.
template <class F>
Status guarded(F&& f) {
    try {
        f();
        return {};
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::length_error&) {
        return fail("out of memory");
    }
}

}  // namespace

std::string escapeValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            default: out += c;
        }
    }
    return out;
}

std::string formDisposition(std::string_view name) {
    return "form-data; name=\"" + escapeValue(name) + "\"";
}

std::string formDisposition(std::string_view name, std::string_view fileName) {
    return formDisposition(name) + "; filename=\"" + escapeValue(fileName) + "\"";
}

Result<std::string> randomBoundary() {
    unsigned char bytes[30];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return fail("no random bytes for the boundary");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof bytes);
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xf];
    }
    return out;
}

Result<Writer> Writer::create() {
    auto boundary = randomBoundary();
    if (!boundary) return std::unexpected(boundary.error());
    return Writer(std::move(*boundary));
}

Writer::Writer(std::string boundary) : boundary_(std::move(boundary)) {}

std::string Writer::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

void Writer::reserve(std::size_t extra) {
    try {
        body_.reserve(body_.size() + extra);
    } catch (...) {
        // Only a hint: the writes that follow report a real shortage.
    }
}

Status Writer::createPart(const std::vector<http::Header>& headers) {
    if (closed_) return fail("multipart: writer closed");
    return guarded([&] {
        body_ += started_ ? "\r\n--" : "--";
        body_ += boundary_;
        body_ += "\r\n";
        for (const http::Header& h : headers) {
            body_ += h.name;
            body_ += ": ";
            body_ += h.value;
            body_ += "\r\n";
        }
        body_ += "\r\n";
        started_ = true;
    });
}

Status Writer::writeField(std::string_view name, std::string_view value) {
    if (auto ok = createPart({{"Content-Disposition", formDisposition(name)}}); !ok) return ok;
    return write(value);
}

Status Writer::createFormFile(std::string_view name, std::string_view fileName) {
    return createPart({{"Content-Disposition", formDisposition(name, fileName)},
                       {"Content-Type", "application/octet-stream"}});
}

Status Writer::write(std::string_view bytes) {
    if (closed_) return fail("multipart: writer closed");
    if (!started_) return fail("multipart: no part begun");
    return guarded([&] { body_.append(bytes); });
}

Status Writer::close() {
    if (closed_) return fail("multipart: writer closed");
    auto ok = guarded([&] {
        body_ += "\r\n--";
        body_ += boundary_;
        body_ += "--\r\n";
    });
    if (ok) closed_ = true;
    return ok;
}

}  // namespace zarnik::base::multipart
