/*
 * Builds a multipart/form-data body in one string: createPart writes the boundary line and the
 * headers, write, writeField and appendFrom add the part's bytes, and close writes the closing
 * boundary. The started_ and closed_ flags set the order of calls: bytes need a part begun, and
 * nothing may follow close. Each append that can grow the body runs through guarded, so a shortage
 * of memory comes back as a failure instead of an exception. appendFrom instead cuts the body back
 * to its size on entry whenever it fails.
 */
#include "base/multipart.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <cstdint>

#include <algorithm>
#include <cerrno>

#include <new>
#include <stdexcept>

#include "base/memory.h"

namespace zarnik::base::multipart {
namespace {

// The body can only fail to grow; that is the one failure a write reports.
template <class F>
Status guarded(F&& f) {
    // Only allocation failures are caught; any other exception from f passes through. When a later
    // append in f fails, the earlier ones stay in the body.
    try {
        f();
        return {};
    } catch (const std::bad_alloc&) {
        return failure("out of memory");
    } catch (const std::length_error&) {
        return failure("out of memory");
    }
}

}  // namespace

std::string escapeValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass with no lookahead, so each character is handled once: a"b LF c becomes a\"b%0Ac.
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
    if (RAND_bytes(bytes, sizeof bytes) != 1) return failure("no random bytes for the boundary");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof bytes);
    for (unsigned char b : bytes) {
        // High nibble first, so byte 0x3a writes "3a"; 30 bytes give the 60 digits.
        out += kHex[b >> 4];
        out += kHex[b & 0xf];
    }
    return out;
}

Result<Writer> Writer::create() {
    auto boundary = randomBoundary();
    // The random source's failure is passed on unchanged.
    if (!boundary) return std::unexpected(boundary.error());
    return Writer(std::move(*boundary));
}

Writer::Writer(std::string boundary) : boundary_(std::move(boundary)) {}

std::string Writer::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

void Writer::reserve(std::size_t extra) {
    try {
        // Nothing happens when the room left already holds extra bytes. Huge pages are asked for
        // only behind the unused tail that the coming writes will fill.
        if (body_.capacity() - body_.size() >= extra) return;
        body_.reserve(body_.size() + extra);
        // The file bytes are written into the room once and read once: huge pages spare
        // the faults of first touch, which cost more than the copying.
        memory::adviseHugePages(body_.data() + body_.size(), body_.capacity() - body_.size());
    } catch (...) {
        // Only a hint: the writes that follow report a real shortage.
    }
}

Status Writer::createPart(const std::vector<http::Header>& headers) {
    if (closed_) return failure("multipart: writer closed");
    return guarded([&] {
        // Every part but the first starts with CRLF, which ends the previous part's bytes.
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
        // Set only once the whole header block is written, inside guarded; on failure it keeps its
        // old value.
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
    if (closed_) return failure("multipart: writer closed");
    if (!started_) return failure("multipart: no part begun");
    return guarded([&] { body_.append(bytes); });
}

std::expected<std::size_t, ReadFailure> Writer::appendFrom(int fd, std::size_t sizeHint,
                                                           std::size_t limit) {
    // EINVAL stands for a call out of order: no part begun, or the writer closed.
    if (closed_ || !started_) return std::unexpected(ReadFailure{ReadFailure::kSystem, EINVAL});
    const std::size_t start = body_.size();
    std::size_t used = 0;
    bool atEnd = false;
    int error = 0;
    // The room to ask for next: the hint and one byte more at first, then the size so far
    // again, never more than one byte past the limit.
    std::size_t room = std::min(sizeHint, limit) + 1;
    // With sizeHint 1000 and limit 4096 the first pass asks for 1001 bytes; a 1000-byte file fills
    // 1000 of them, the next read returns 0 inside that room, and 1000 is returned after one pass.
    try {
        while (!atEnd && error == 0) {
            // room is capped at limit + 1 - used, so used can pass the limit only by reaching
            // exactly limit + 1. That extra byte tells a longer file from one of exactly limit
            // bytes.
            if (used > limit) {
                body_.resize(start);
                return std::unexpected(ReadFailure{ReadFailure::kTooLarge, 0});
            }
            // With limit 4096, used 4000 and room 65536, room becomes 97, so the last byte taken
            // can be byte 4097.
            room = std::min(room, limit + 1 - used);
            // The callback's size can be the grown capacity rather than the size asked for
            // (some standard libraries pass that), so reading stops at the size asked for.
            const std::size_t want = start + used + room;
            // The callback returns the new length, so bytes past what was read are dropped without
            // being zero-filled; afterwards the body holds start + used bytes.
            body_.resize_and_overwrite(want, [&](char* p, std::size_t n) {
                std::size_t end = start + used;
                const std::size_t stop = std::min(n, want);
                while (end < stop) {
                    ssize_t got = ::read(fd, p + end, stop - end);
                    if (got == 0) {
                        atEnd = true;
                        break;
                    }
                    if (got < 0) {
                        // An interrupted read is retried; any other error ends both loops, and the
                        // body is cut back below.
                        if (errno == EINTR) continue;
                        error = errno;
                        break;
                    }
                    end += static_cast<std::size_t>(got);
                }
                used = end - start;
                return end;
            });
            // The next pass asks for as much again as has been read, never less than 64 KiB: after
            // 100000 bytes it asks for 100000 more, cut to the limit at the top of the loop.
            room = std::max<std::size_t>(used, 65536);
        }
    } catch (...) {
        // Shrinking back to start needs no memory, so the rollback cannot itself fail here.
        body_.resize(start);
        return std::unexpected(ReadFailure{ReadFailure::kOutOfMemory, 0});
    }
    if (error != 0) {
        body_.resize(start);
        return std::unexpected(ReadFailure{ReadFailure::kSystem, error});
    }
    if (used > limit) {
        body_.resize(start);
        return std::unexpected(ReadFailure{ReadFailure::kTooLarge, 0});
    }
    return used;
}

Status Writer::close() {
    if (closed_) return failure("multipart: writer closed");
    // closed_ is set only when every append succeeds; after a failure the writer still counts as
    // open.
    auto ok = guarded([&] {
        body_ += "\r\n--";
        body_ += boundary_;
        body_ += "--\r\n";
    });
    if (ok) closed_ = true;
    return ok;
}

}  // namespace zarnik::base::multipart
