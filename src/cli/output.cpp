#include "cli/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"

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

bool isControl(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

// Code points that reorder or break a line on a terminal: the Arabic letter mark U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069, and the line and paragraph separators
// U+2028 and U+2029.
bool lineBreakingMark(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

void appendCodePointEscape(std::string& out, char32_t cp) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

// The display rule of visibleText over a whole text, byte by byte as TerminalBuf applies it
// to a stream.
std::string escapeDisplay(std::string_view text) {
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
        if (isControl(c)) {
            appendByteEscape(out, c);
            continue;
        }
        need = continuationCount(c);
        out += static_cast<char>(c);
    }
    return out;
}

// The rule of visibleField over a whole text: the display rule, and tab, line feed, carriage return and the
// marks that reorder a line. A byte that is not part of a valid UTF-8 sequence (a stray
// continuation byte, an overlong form, a surrogate, a lead byte without its continuation,
// 0xC0, 0xC1, 0xF5-0xFF) is shown as its \xNN escape, so the text shown is the text sent.
std::string escapeField(std::string_view text) {
    constexpr bool field = true;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (field && (c == '\t' || c == '\n' || c == '\r')) {
                out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
            } else if (isControl(c)) {
                appendByteEscape(out, c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const base::utf8::Decoded d = base::utf8::decode(text, i);
        if (!d.valid) {
            appendByteEscape(out, c);
            ++i;
            continue;
        }
        if (d.cp >= 0x80 && d.cp <= 0x9F) {
            appendC1Escape(out, static_cast<unsigned char>(d.cp));
        } else if (field && lineBreakingMark(d.cp)) {
            appendCodePointEscape(out, d.cp);
        } else {
            out.append(text.substr(i, d.len));
        }
        i += d.len;
    }
    return out;
}

}  // namespace

std::string visibleText(std::string_view text) { return escapeDisplay(text); }

std::string visibleField(std::string_view text) { return escapeField(text); }

// ---- SecretMask ----

void SecretMask::set(std::string_view secret) {
    forms_.clear();
    lead_.clear();
    if (secret.size() < 6) return;
    auto add = [&](std::string form) {
        if (form.empty() || std::find(forms_.begin(), forms_.end(), form) != forms_.end()) return;
        if (lead_.find(form[0]) == std::string::npos) lead_ += form[0];
        forms_.push_back(std::move(form));
    };
    add(std::string(secret));
    if (auto quoted = base::json::encodeChecked(base::json::Value(std::string(secret)));
        quoted && quoted->size() >= 2) {
        add(quoted->substr(1, quoted->size() - 2));
    }
    add(visibleField(secret));
    std::stable_sort(forms_.begin(), forms_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

SecretMask::Hit SecretMask::find(std::string_view text, std::size_t from, bool final) const {
    for (std::size_t i = from; i < text.size(); ++i) {
        // The forms nearly always share their first byte: memchr finds the candidates.
        if (lead_.size() == 1) {
            const void* p = std::memchr(text.data() + i, lead_[0], text.size() - i);
            if (p == nullptr) return {};
            i = static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
        } else if (lead_.find(text[i]) == std::string::npos) {
            continue;
        }
        const std::string_view rest = text.substr(i);
        // Most candidates differ from every form in their second byte.
        if (rest.size() >= 2 && forms_.size() == 1 && rest[1] != forms_[0][1]) continue;
        for (const std::string& form : forms_) {
            if (rest.size() >= form.size()) {
                if (rest.starts_with(form)) return {i, form.size()};
            } else if (!final && std::string_view(form).starts_with(rest)) {
                // A longer form may still complete here; it is preferred to a shorter one
                // found now, so that where a write ends never changes what is printed.
                return {i, 0};
            }
        }
    }
    return {};
}

std::string SecretMask::apply(std::string_view text, std::vector<std::size_t>* marks) const {
    if (!active()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t shown = 0;
    for (Hit hit; (hit = find(text, shown, true)).at != std::string_view::npos; shown = hit.at + hit.length) {
        out.append(text.substr(shown, hit.at - shown));
        if (marks) marks->push_back(out.size());
        out += "***";
    }
    out.append(text.substr(shown));
    return out;
}

namespace {

// `at`, or the start of the "***" of the mask that a cut at `at` would split.
std::size_t outsideMarks(std::span<const std::size_t> marks, std::size_t at) {
    for (const std::size_t m : marks)
        if (m < at && at < m + 3) return m;
    return at;
}

std::string cutMasked(std::string masked, std::span<const std::size_t> marks, std::size_t n) {
    // Where the character after the first n starts; the end when there are no more.
    std::size_t at = 0;
    for (std::size_t chars = 0; at < masked.size() && chars < n; ++chars) at += base::utf8::decode(masked, at).len;
    if (at >= masked.size()) return masked;
    // A "***" is three characters of one byte each.
    return base::utf8::truncate(masked, n - (at - outsideMarks(marks, at)));
}

}  // namespace

std::string displayCut(const Context& ctx, std::string_view text, std::size_t n) {
    std::vector<std::size_t> marks;
    std::string masked = ctx.maskText ? ctx.maskText(text, &marks) : std::string(text);
    return cutMasked(std::move(masked), marks, n);
}

std::string displayCut(std::string_view text, std::size_t n, const SecretMask& mask) {
    std::vector<std::size_t> marks;
    std::string masked = mask.apply(text, &marks);
    return cutMasked(std::move(masked), marks, n);
}

std::string displayCutBytes(std::string_view text, std::size_t maxBytes, const SecretMask& mask) {
    std::vector<std::size_t> marks;
    std::string s = mask.apply(text, &marks);
    if (s.size() <= maxBytes) return s;
    std::size_t cut = maxBytes;
    // A continuation byte at the cut means a character straddles it.
    while (cut > 0 && isContinuation(static_cast<unsigned char>(s[cut]))) --cut;
    s.resize(outsideMarks(marks, cut));
    return s + "\u2026";
}

// ---- TerminalBuf ----

TerminalBuf::~TerminalBuf() {
    write({}, true);
    finishPending();
}

bool TerminalBuf::pass(const char* s, std::size_t n) {
    return n == 0 || dest_->sputn(s, static_cast<std::streamsize>(n)) == static_cast<std::streamsize>(n);
}

bool TerminalBuf::finishPending() {
    if (!pendingC2_) return true;
    pendingC2_ = false;
    return pass("\xC2", 1);
}

// The secret is masked before the escapes, on the bytes as written.
// Kept out of line: the plain path of xsputn stays short.
[[gnu::noinline]] bool TerminalBuf::write(std::string_view bytes, bool final) {
    if (held_.empty()) return mask_.active() ? masked(bytes, final) : put(bytes);
    std::string joined = std::move(held_);
    held_.clear();
    joined.append(bytes);
    return masked(joined, final);
}

bool TerminalBuf::masked(std::string_view text, bool final) {
    std::size_t shown = 0;
    while (shown < text.size()) {
        const SecretMask::Hit hit = mask_.find(text, shown, final);
        if (hit.at == std::string_view::npos) break;
        if (!put(text.substr(shown, hit.at - shown))) return false;
        if (hit.length == 0) {
            held_.assign(text.substr(hit.at));
            return true;
        }
        if (!put("***")) return false;
        shown = hit.at + hit.length;
    }
    return put(text.substr(shown));
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Bytes that print as they are whatever came before them (outside a pending 0xC2): printable
// ASCII, tab and line feed.
constexpr bool plainByte(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n'; }

// The end of the run of plain bytes at s[i], judged 16 bytes to a step where the processor
// has SSE2 and 8 to a step otherwise.
[[gnu::always_inline]] inline std::size_t plainRunEnd(const char* s, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    // Shifted by 0x60, printable ASCII (0x20..0x7E) is exactly the signed bytes below -33;
    // shifted by 0x77, tab and line feed are exactly those below -126.
    const __m128i toPrintable = _mm_set1_epi8(0x60), printableLimit = _mm_set1_epi8(-33);
    const __m128i toSpace = _mm_set1_epi8(0x77), spaceLimit = _mm_set1_epi8(-126);
    auto oddBytes = [&](std::size_t at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        const __m128i plain = _mm_or_si128(_mm_cmplt_epi8(_mm_add_epi8(x, toPrintable), printableLimit),
                                           _mm_cmplt_epi8(_mm_add_epi8(x, toSpace), spaceLimit));
        return ~static_cast<unsigned>(_mm_movemask_epi8(plain)) & 0xFFFFu;
    };
    if (n - i >= 16) {
        for (; i + 16 <= n; i += 16) {
            if (const unsigned odd = oddBytes(i); odd != 0) return i + static_cast<std::size_t>(__builtin_ctz(odd));
        }
        if (i == n) return n;
        // The last bytes, in the step that ends with the text; those judged already are left out.
        const std::size_t last = n - 16;
        const unsigned odd = oddBytes(last) & (0xFFFFu << (i - last));
        return odd != 0 ? last + static_cast<std::size_t>(__builtin_ctz(odd)) : n;
    }
#endif
    // A byte's high bit is set in `odd` when it is 0x80 or above, below 0x20 or 0x7F, with
    // no carry between bytes (each sum stays within its byte); tab and line feed, counted
    // odd there, are stepped over one at a time.
    while (i + 8 <= n) {
        std::uint64_t x;
        std::memcpy(&x, s + i, 8);
        const std::uint64_t low = x & ~kHighs;
        const std::uint64_t below20 = ~(low + 0x60 * kOnes) & kHighs;
        const std::uint64_t is7f = (low + kOnes) & kHighs;
        const std::uint64_t odd = (x & kHighs) | below20 | is7f;
        if (odd == 0) {
            i += 8;
            continue;
        }
        i += static_cast<std::size_t>(__builtin_ctzll(odd)) / 8;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c != '\t' && c != '\n') return i;
        ++i;
    }
    while (i < n && plainByte(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

}  // namespace

// The same rule as escapeText, kept across writes: a sequence may be split between two.
// Runs of plain bytes are passed whole; every other byte goes through the state machine.
bool TerminalBuf::put(std::string_view bytes) {
    const char* s = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t run = 0;  // start of the bytes that pass unchanged
    std::size_t i = 0;
    char esc[8];
    while (i < n) {
        if (!pendingC2_) {
            const std::size_t end = plainRunEnd(s, i, n);
            if (end != i) {
                need_ = 0;
                i = end;
                if (i == n) break;
            }
        }
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t escLen = 0;
        if (pendingC2_) {
            pendingC2_ = false;
            if (c >= 0x80 && c <= 0x9F) {
                std::memcpy(esc, "\\u00", 4);
                esc[4] = kHex[c >> 4];
                esc[5] = kHex[c & 0xF];
                escLen = 6;
                need_ = 0;
            } else {
                // The lead byte begins a sequence of two after all; this byte is judged
                // afresh as its continuation.
                if (!pass("\xC2", 1)) return false;
                need_ = 1;
                continue;
            }
        } else if (isContinuation(c)) {
            if (need_ > 0 || c > 0x9F) {
                if (need_ > 0) --need_;
                ++i;
                continue;
            }
            escLen = 4;
        } else {
            need_ = 0;
            if (c == 0xC2) {
                if (!pass(s + run, i - run)) return false;
                pendingC2_ = true;
                run = ++i;
                continue;
            }
            if (!isControl(c)) {
                need_ = continuationCount(c);
                ++i;
                continue;
            }
            escLen = 4;
        }
        if (escLen == 4) {
            std::memcpy(esc, "\\x", 2);
            esc[2] = kHex[c >> 4];
            esc[3] = kHex[c & 0xF];
        }
        if (!pass(s + run, i - run) || !pass(esc, escLen)) return false;
        run = ++i;
    }
    return pass(s + run, n - run);
}

TerminalBuf::int_type TerminalBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return write(std::string_view(&ch, 1), false) ? c : traits_type::eof();
}

std::streamsize TerminalBuf::xsputn(const char* s, std::streamsize n) {
    const auto size = static_cast<std::size_t>(n);
    // Plain text with nothing held back and no secret to look for passes whole: nearly all
    // that is written, kept to one scan and one copy.
    if (size != 0 && !pendingC2_ && held_.empty() && !mask_.active() && plainRunEnd(s, 0, size) == size) {
        need_ = 0;
        return pass(s, size) ? n : 0;
    }
    return write(std::string_view(s, size), false) ? n : 0;
}

// A flush shows what was held for the secret: the text must reach the reader now.
int TerminalBuf::sync() { return write({}, true) ? dest_->pubsync() : -1; }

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
    // The text's own bytes, but never the run's key: a stored text that holds it (a
    // template that echoes it) prints it as "***", as every other channel does.
    std::string masked;
    if (ctx.maskText) {
        masked = ctx.maskText(bytes, nullptr);
        bytes = masked;
    }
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
