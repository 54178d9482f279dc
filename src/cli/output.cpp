#include "cli/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace zarnik::cli {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendByteEscape(std::string& out, unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

void appendC1Escape(std::string& out, unsigned char second) {
    out += "\\u00";
    out += kHex[second >> 4];
    out += kHex[second & 0xF];
}

// Bytes that lead a UTF-8 sequence, and how many continuation bytes follow them.
int continuationCount(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) return 1;
    if (c >= 0xE0 && c <= 0xEF) return 2;
    if (c >= 0xF0 && c <= 0xF4) return 3;
    return 0;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The escape rule over a whole text; `field` adds tab, line feed and carriage return.
std::string escapeText(std::string_view text, bool field) {
    std::string out;
    out.reserve(text.size());
    int need = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isContinuation(c)) {
            if (need > 0) {
                --need;
                out += static_cast<char>(c);
            } else if (c <= 0x9F) {
                appendByteEscape(out, c);
            } else {
                out += static_cast<char>(c);
            }
            continue;
        }
        need = 0;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                appendC1Escape(out, next);
                ++i;
                continue;
            }
        }
        if (field && (c == '\t' || c == '\n' || c == '\r')) {
            out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
            continue;
        }
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            appendByteEscape(out, c);
            continue;
        }
        need = continuationCount(c);
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

std::string visibleText(std::string_view text) { return escapeText(text, false); }

std::string visibleField(std::string_view text) { return escapeText(text, true); }

// ---- TerminalBuf ----

TerminalBuf::~TerminalBuf() { finishPending(); }

bool TerminalBuf::pass(const char* s, std::size_t n) {
    return n == 0 || dest_->sputn(s, static_cast<std::streamsize>(n)) == static_cast<std::streamsize>(n);
}

bool TerminalBuf::finishPending() {
    if (!pendingC2_) return true;
    pendingC2_ = false;
    return pass("\xC2", 1);
}

// The same rule as escapeText, kept across writes: a sequence may be split between two.
bool TerminalBuf::put(std::string_view bytes) {
    std::size_t run = 0;  // start of the bytes that pass unchanged
    std::string esc;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        esc.clear();
        if (pendingC2_) {
            pendingC2_ = false;
            if (c >= 0x80 && c <= 0x9F) {
                appendC1Escape(esc, c);
                need_ = 0;
            } else {
                if (!pass("\xC2", 1)) return false;
                --i;  // judge this byte afresh
                need_ = 1;
                run = i + 1;
                continue;
            }
        } else if (isContinuation(c)) {
            if (need_ > 0) {
                --need_;
                continue;
            }
            if (c > 0x9F) continue;
            appendByteEscape(esc, c);
        } else {
            need_ = 0;
            if (c == 0xC2) {
                if (!pass(bytes.data() + run, i - run)) return false;
                pendingC2_ = true;
                run = i + 1;
                continue;
            }
            if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
                appendByteEscape(esc, c);
            } else {
                need_ = continuationCount(c);
                continue;
            }
        }
        if (!pass(bytes.data() + run, i - run) || !pass(esc.data(), esc.size())) return false;
        run = i + 1;
    }
    return pass(bytes.data() + run, bytes.size() - run);
}

TerminalBuf::int_type TerminalBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return put(std::string_view(&ch, 1)) ? c : traits_type::eof();
}

std::streamsize TerminalBuf::xsputn(const char* s, std::streamsize n) {
    return put(std::string_view(s, static_cast<std::size_t>(n))) ? n : 0;
}

int TerminalBuf::sync() { return dest_->pubsync(); }

// ---- DescriptorOutBuf ----

DescriptorOutBuf::DescriptorOutBuf(int fd, bool lineBuffered) : fd_(fd), lineBuffered_(lineBuffered) {
    setp(buf_, buf_ + sizeof buf_);
}

DescriptorOutBuf::~DescriptorOutBuf() { drain(); }

bool DescriptorOutBuf::writeAll(const char* s, std::size_t n) {
    while (n > 0) {
        if (error_ != 0) return false;
        const ssize_t w = ::write(fd_, s, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        s += w;
        n -= static_cast<std::size_t>(w);
    }
    return error_ == 0;
}

bool DescriptorOutBuf::drain() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(buf_, buf_ + sizeof buf_);
    return writeAll(buf_, n);
}

DescriptorOutBuf::int_type DescriptorOutBuf::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    if (lineBuffered_ && traits_type::to_char_type(c) == '\n' && !drain()) return traits_type::eof();
    return c;
}

std::streamsize DescriptorOutBuf::xsputn(const char* s, std::streamsize n) {
    if (error_ != 0) return 0;
    const auto size = static_cast<std::size_t>(n);
    const auto room = static_cast<std::size_t>(epptr() - pptr());
    if (size <= room) {
        std::memcpy(pptr(), s, size);
        pbump(static_cast<int>(size));
    } else {
        // Larger than the room left: what is buffered goes first, then these bytes directly.
        if (!drain() || !writeAll(s, size)) return 0;
    }
    if (lineBuffered_ && std::string_view(s, size).find('\n') != std::string_view::npos && !drain()) return 0;
    return n;
}

int DescriptorOutBuf::sync() { return drain() ? 0 : -1; }

// ---- stored texts and files ----

void writeStored(Context& ctx, std::string_view bytes) {
    std::ostream& raw = ctx.storedOut ? *ctx.storedOut : ctx.out;
    ctx.out.flush();
    raw.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    raw.flush();
    // A refused write must show on the stream the command checks.
    if (!raw.good()) ctx.out.setstate(std::ios::badbit);
}

bool outputOk(const Context& ctx) {
    if (!ctx.out.good()) return false;
    return !ctx.storedOut || ctx.storedOut->good();
}

Status writeOutFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return failure(fmt::format("open {}: {}", path, std::strerror(errno)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return failure(fmt::format("write {}: {}", path, std::strerror(e)));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return failure(fmt::format("close {}: {}", path, std::strerror(errno)));
    return {};
}

}  // namespace zarnik::cli
