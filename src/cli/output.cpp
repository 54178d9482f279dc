#include "cli/output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/system.h"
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

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

unsigned char foldByte(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c; }

// Eight bytes with A-Z made a-z, each byte on its own (no carry crosses a byte).
std::uint64_t fold64(std::uint64_t x) {
    const std::uint64_t low = x & ~kHighs;
    const std::uint64_t atLeastA = low + 0x3F * kOnes;      // high bit: the byte is 0x41 or more
    const std::uint64_t pastZ = low + 0x25 * kOnes;         // high bit: the byte is 0x5B or more
    const std::uint64_t upper = atLeastA & ~pastZ & ~x & kHighs;
    return x | (upper >> 2);
}

// Up to eight bytes as one number, the first byte lowest; the rest zero.
std::uint64_t load(const char* p, std::size_t n) {
    std::uint64_t x = 0;
    std::memcpy(&x, p, n);
    return x;
}

std::uint32_t pieceHash(std::uint32_t piece) { return (piece * 0x9E3779B1u) >> 16; }

std::size_t slotOf(std::uint64_t x, std::size_t mask) {
    return static_cast<std::size_t>((x * 0x9E3779B97F4A7C15ULL) >> 40) & mask;
}

// Open addressing, 0 for a free slot: no value stored is 0 (a secret holds no NUL byte, and
// a start carries its length in its top byte), so a lookup of 0 (a run of NUL bytes in the
// text) finds nothing rather than a free slot.
void insertValue(std::vector<std::uint64_t>& table, std::uint64_t x) {
    const std::size_t mask = table.size() - 1;
    for (std::size_t i = slotOf(x, mask);; i = (i + 1) & mask) {
        if (table[i] == x) return;
        if (table[i] == 0) {
            table[i] = x;
            return;
        }
    }
}

bool containsValue(const std::vector<std::uint64_t>& table, std::uint64_t x) {
    if (x == 0) return false;
    const std::size_t mask = table.size() - 1;
    for (std::size_t i = slotOf(x, mask);; i = (i + 1) & mask) {
        if (table[i] == x) return true;
        if (table[i] == 0) return false;
    }
}

}  // namespace

void SecretMask::set(std::string_view secret) {
    width_ = 0;
    grams_.clear();
    starts_.clear();
    filter_.clear();
    alphabet_.fill(false);
    midChar_ = false;
    if (secret.size() < 6 || secret.find('\0') != std::string_view::npos) return;
    std::vector<std::string> forms;
    auto add = [&](std::string form) {
        for (char& c : form) c = static_cast<char>(foldByte(static_cast<unsigned char>(c)));
        if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
    };
    add(std::string(secret));
    if (auto quoted = base::json::encodeChecked(base::json::Value(std::string(secret)));
        quoted && quoted->size() >= 2) {
        add(quoted->substr(1, quoted->size() - 2));
    }
    add(visibleField(secret));
    width_ = std::min<std::size_t>(8, secret.size());
    std::size_t bytes = 0;
    for (const std::string& f : forms) bytes += f.size();
    std::size_t size = 16;
    while (size < 4 * bytes) size *= 2;
    grams_.assign(size, 0);
    starts_.assign(size * 4, 0);
    filter_.assign(1024, 0);
    for (const std::string& f : forms) {
        for (unsigned char c : f) alphabet_[c] = true;
        for (std::size_t i = 0; i + width_ <= f.size(); ++i) {
            midChar_ |= isContinuation(static_cast<unsigned char>(f[i]));
            insertValue(grams_, load(f.data() + i, width_));
            for (std::size_t m = 1; m < width_; ++m)
                insertValue(starts_, load(f.data() + i, m) | (std::uint64_t{m} << 56));
        }
        for (std::size_t i = 0; i + 4 <= f.size(); ++i) {
            const std::uint32_t h = pieceHash(static_cast<std::uint32_t>(load(f.data() + i, 4)));
            filter_[h >> 6] |= std::uint64_t{1} << (h & 63);
        }
    }
}

bool SecretMask::gram(std::uint64_t folded) const { return containsValue(grams_, folded); }

bool SecretMask::prefix(std::uint64_t folded, std::size_t length) const {
    return containsValue(starts_, folded | (std::uint64_t{length} << 56));
}

// Each run is judged once, in the write that completes it. Runs that start in the bytes of
// an earlier write are looked for among the bytes that write held back (a run can begin
// only where the end of the text is the start of one), the others through the filter of
// 4-byte pieces: a run of 8 bytes holds a whole piece at a multiple of 4 from the write's
// start, so only a piece that passes the filter has runs to compare around it.
bool SecretMask::write(Stream& st, std::string_view bytes, Sink& sink) const {
    const std::size_t w = width_;
    const std::uint64_t base = st.pos;
    const std::size_t n = bytes.size();
    const std::uint64_t tailStart = base - st.tail.size();
    const std::uint64_t end = base + n;
    const std::string_view tail = st.tail;
    auto at = [&](std::uint64_t p) {
        return static_cast<unsigned char>(p < base ? tail[p - tailStart] : bytes[p - base]);
    };
    auto emit = [&](std::uint64_t a, std::uint64_t b) {
        if (a < base && a < b) {
            const std::uint64_t tb = std::min(b, base);
            if (!sink.text(a, tail.substr(a - tailStart, tb - a))) return false;
            a = tb;
        }
        return a >= b || sink.text(a, bytes.substr(a - base, b - a));
    };
    // Where the character that holds the byte at p starts: the lead byte up to 3 bytes
    // before it when only continuation bytes lie between, else p itself (an ASCII byte, a
    // lead byte, a stray continuation byte, or one whose lead was passed on already).
    auto charStart = [&](std::uint64_t p) {
        if (p >= end || !isContinuation(at(p))) return p;
        const std::uint64_t lowest = std::max(st.decided, tailStart);
        for (std::uint64_t q = p; q > lowest && p - q < 3;) {
            const unsigned char c = at(--q);
            if (c >= 0xC0) return q;
            if (!isContinuation(c)) break;
        }
        return p;
    };
    // The run of w bytes at i, taken to whole characters (a key that is not ASCII).
    auto found = [&](std::uint64_t i) {
        std::uint64_t s = charStart(i), e = i + w;
        int cont = 0;
        const bool cutChar = at(e - 1) >= 0x80;
        if (cutChar)
            while (e < end && cont < 3 && isContinuation(at(e))) ++e, ++cont;
        if (s < st.maskEnd) {
            // It overlaps the run before: the two print as one "***".
            st.maskEnd = std::max(st.maskEnd, e);
        } else {
            if (s > st.decided && !emit(st.decided, s)) return false;
            if (!sink.mark()) return false;
            st.maskEnd = e;
        }
        st.decided = std::max(st.decided, st.maskEnd);
        st.cont = cutChar && e == end ? 3 - cont : 0;
        return true;
    };

    // The rest of a character that the last run ended inside.
    if (st.cont > 0 && st.maskEnd == base) {
        std::size_t k = 0;
        while (k < n && k < static_cast<std::size_t>(st.cont) && isContinuation(static_cast<unsigned char>(bytes[k])))
            ++k;
        st.maskEnd += k;
        st.decided = std::max(st.decided, st.maskEnd);
        st.cont = k == n ? st.cont - static_cast<int>(k) : 0;
    } else if (n > 0) {
        st.cont = 0;
    }

    // Runs that start in what the last writes held.
    if (st.from < base && n > 0) {
        const std::uint64_t lo = std::max({st.from, tailStart, base - std::min<std::uint64_t>(base, w - 1)});
        char joined[16];
        std::size_t k = 0;
        for (std::uint64_t p = lo; p < base; ++p) joined[k++] = static_cast<char>(at(p));
        const std::size_t head = std::min(n, w - 1);
        std::memcpy(joined + k, bytes.data(), head);
        for (std::size_t j = 0; lo + j < base && j + w <= k + head; ++j)
            if (gram(fold64(load(joined + j, w))) && !found(lo + j)) return false;
    }

    // Runs that start in this write and end in it.
    const char* d = bytes.data();
    if (n >= w) {
        if (w == 8) {
            std::size_t next = 0;  // the first start not judged yet
            for (std::size_t b = 0; b + 4 <= n; b += 4) {
                const auto piece = static_cast<std::uint32_t>(fold64(load(d + b, 4)));
                const std::uint32_t h = pieceHash(piece);
                if (((filter_[h >> 6] >> (h & 63)) & 1) == 0) continue;
                const std::size_t hi = std::min(b, n - 8);
                for (std::size_t i = std::max(next, b >= 3 ? b - 3 : 0); i <= hi; ++i)
                    if (gram(fold64(load(d + i, 8))) && !found(base + i)) return false;
                next = std::max(next, hi + 1);
            }
        } else {
            for (std::size_t i = 0; i + w <= n; ++i)
                if (gram(fold64(load(d + i, w))) && !found(base + i)) return false;
        }
    }

    // What may begin a run that the next write completes is held; the rest goes on.
    std::size_t m = 0;
    const std::uint64_t known = end - tailStart;
    while (m + 1 < w && m < known && alphabet_[foldByte(at(end - 1 - m))]) ++m;
    for (; m > 0; --m) {
        char last[8];
        for (std::size_t j = 0; j < m; ++j) last[j] = static_cast<char>(at(end - m + j));
        if (prefix(fold64(load(last, m)), m)) break;
    }
    st.from = end - m;
    std::uint64_t hold = end;
    if (m > 0) {
        hold = charStart(end - m);
    } else if (midChar_) {
        // A run that starts in a later write inside a character begun here takes the
        // character's first bytes with it: they wait as well.
        const std::uint64_t lowest = std::max(st.decided, tailStart);
        for (std::uint64_t q = end; q > lowest && end - q < 3;) {
            const unsigned char c = at(--q);
            if (c >= 0xC0) hold = q;
            if (!isContinuation(c)) break;
        }
    }
    if (hold > st.decided) {
        if (!emit(st.decided, hold)) return false;
        st.decided = hold;
    }

    // The last bytes, for the next write: what is held, and what a run starting there needs.
    const std::size_t keep = std::min<std::uint64_t>(w + 2, known);
    if (n >= keep) {
        st.tail.assign(bytes.substr(n - keep));
    } else {
        std::string next(tail.substr(tail.size() - (keep - n)));
        next.append(bytes);
        st.tail = std::move(next);
    }
    st.pos = end;
    return true;
}

bool SecretMask::release(Stream& st, Sink& sink) const {
    if (st.decided >= st.pos) return true;
    const std::uint64_t tailStart = st.pos - st.tail.size();
    const std::uint64_t from = std::max(st.decided, tailStart);
    st.decided = st.pos;
    return sink.text(from, std::string_view(st.tail).substr(from - tailStart));
}

namespace {

struct StringSink final : SecretMask::Sink {
    std::string out;
    std::vector<std::size_t>* marks = nullptr;
    bool text(std::uint64_t, std::string_view bytes) override {
        out.append(bytes);
        return true;
    }
    bool mark() override {
        if (marks) marks->push_back(out.size());
        out += "***";
        return true;
    }
};

}  // namespace

std::string SecretMask::apply(std::string_view text, std::vector<std::size_t>* marks) const {
    if (!active()) return std::string(text);
    StringSink sink;
    sink.out.reserve(text.size());
    sink.marks = marks;
    Stream st;
    write(st, text, sink);
    release(st, sink);
    return std::move(sink.out);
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

// What the mask passes on, each byte to the face it was written to: through the escapes,
// or raw. The mark is the same on both.
struct TerminalBuf::Out final : SecretMask::Sink {
    TerminalBuf& buf;
    const bool oneFace, raw;  // whether all that is not passed on yet came through one face, and which
    explicit Out(TerminalBuf& b)
        : buf(b), oneFace(b.faces_.size() <= 1), raw(!b.faces_.empty() && b.faces_.front().raw) {}
    bool text(std::uint64_t at, std::string_view bytes) override {
        if (oneFace) return raw ? buf.passRaw(bytes) : buf.put(bytes);
        const std::vector<Face>& faces = buf.faces_;
        std::size_t k = faces.size() - 1;
        while (k > 0 && faces[k].from > at) --k;
        for (; !bytes.empty(); ++k) {
            const std::size_t take =
                k + 1 < faces.size() ? std::min<std::uint64_t>(bytes.size(), faces[k + 1].from - at) : bytes.size();
            if (!(faces[k].raw ? buf.passRaw(bytes.substr(0, take)) : buf.put(bytes.substr(0, take)))) return false;
            bytes.remove_prefix(take);
            at += take;
        }
        return true;
    }
    bool mark() override { return buf.put("***"); }
};

TerminalBuf::~TerminalBuf() {
    Out out(*this);
    mask_.release(stream_, out);
    finishPending();
}

void TerminalBuf::maskSecret(std::string_view secret) {
    if (secret == secret_) return;
    // What was held for the old secret goes on as it is; the new one is looked for from here.
    Out out(*this);
    mask_.release(stream_, out);
    stream_ = {};
    faces_.clear();
    secret_.assign(secret);
    mask_.set(secret);
}

void TerminalBuf::dropPassedFaces() {
    // Only the face of the first byte not passed on yet, and those after it, are needed.
    std::size_t k = 0;
    while (k + 1 < faces_.size() && faces_[k + 1].from <= stream_.decided) ++k;
    faces_.erase(faces_.begin(), faces_.begin() + static_cast<std::ptrdiff_t>(k));
}

bool TerminalBuf::pass(const char* s, std::size_t n) {
    return n == 0 || dest_->sputn(s, static_cast<std::streamsize>(n)) == static_cast<std::streamsize>(n);
}

bool TerminalBuf::passRaw(std::string_view bytes) {
    if (!finishPending()) return false;
    need_ = 0;
    return pass(bytes.data(), bytes.size());
}

bool TerminalBuf::finishPending() {
    if (!pendingC2_) return true;
    pendingC2_ = false;
    return pass("\xC2", 1);
}

bool TerminalBuf::before() {
    if (flushFirst_) flushFirst_->pubsync();
    return true;
}

// The secret is masked before the escapes, on the bytes as written.
// Kept out of line: the plain path of xsputn stays short.
[[gnu::noinline]] bool TerminalBuf::write(std::string_view bytes, bool raw) {
    before();
    if (!mask_.active()) return raw ? passRaw(bytes) : put(bytes);
    if (bytes.empty()) return true;
    // What the stream holds stays held: a run may go on in the other face.
    if (faces_.empty() || faces_.back().raw != raw) faces_.push_back({stream_.pos, raw});
    Out out(*this);
    const bool ok = mask_.write(stream_, bytes, out);
    if (faces_.size() > 1) dropPassedFaces();
    return ok;
}

namespace {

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
    // Plain text with no secret to look for passes whole: nearly all that is written, kept
    // to one scan and one copy.
    if (size != 0 && !pendingC2_ && !mask_.active() && plainRunEnd(s, 0, size) == size) {
        before();
        need_ = 0;
        return pass(s, size) ? n : 0;
    }
    return write(std::string_view(s, size), false) ? n : 0;
}

// A flush shows what was held for the secret: the text must reach the reader now.
int TerminalBuf::sync() {
    Out out(*this);
    const bool ok = mask_.release(stream_, out);
    if (faces_.size() > 1) dropPassedFaces();
    return ok ? dest_->pubsync() : -1;
}

TerminalBuf::Raw::int_type TerminalBuf::Raw::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return owner_.write(std::string_view(&ch, 1), true) ? c : traits_type::eof();
}

std::streamsize TerminalBuf::Raw::xsputn(const char* s, std::streamsize n) {
    return owner_.write(std::string_view(s, static_cast<std::size_t>(n)), true) ? n : 0;
}

// ---- DescriptorOutBuf ----

DescriptorOutBuf::DescriptorOutBuf(int fd, bool lineBuffered) : fd_(fd), lineBuffered_(lineBuffered) {
    setp(buf_, buf_ + sizeof buf_);
}

DescriptorOutBuf::~DescriptorOutBuf() { drain(); }

bool DescriptorOutBuf::writeAll(const char* s, std::size_t n) {
    while (n > 0) {
        if (error_ != 0) return false;
        const auto w = base::system::writeSome(fd_, s, n);
        if (!w) {
            error_ = w.error();
            return false;
        }
        s += *w;
        n -= *w;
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
    // The text's own bytes, but never the run's key: the raw face of the output filter
    // masks it (whole or in part) as every other channel does.
    std::ostream& raw = ctx.storedOut ? *ctx.storedOut : ctx.out;
    raw.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A refused write must show on the stream the command checks.
    if (!raw.good()) ctx.out.setstate(std::ios::badbit);
}

bool outputOk(const Context& ctx) {
    if (!ctx.out.good()) return false;
    return !ctx.storedOut || ctx.storedOut->good();
}

bool outIsStdout(const Context& ctx, std::string_view path) {
    return path == "-" || (ctx.isStandardOutput && ctx.isStandardOutput(std::string(path)));
}

Status writeOutFile(Context& ctx, const std::string& path, std::string_view bytes) {
    if (outIsStdout(ctx, path)) {
        writeStored(ctx, bytes);
        ctx.out.flush();
        if (!outputOk(ctx)) return failure("standard output refused the bytes");
        return {};
    }
    return base::system::writeWholeFile(path, bytes, ctx.removeOnInterrupt);
}

std::ostream& outReport(Context& ctx, std::string_view path) { return outIsStdout(ctx, path) ? ctx.err : ctx.out; }

}  // namespace zarnik::cli
