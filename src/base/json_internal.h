#pragma once
// Internals shared by the reader, the raw-text scanner and the in-place reader of
// base/json: the token scanner and the walk over one value, which tracks nesting on an
// explicit stack so that hostile input cannot overflow the native one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/errors.h"
#include "base/json_value.h"

namespace zarnik::base::json {

// The storage of a value, for the reader and the writers.
struct Access {
    static Value numberText(std::string text) {
        Value v(std::move(text));
        v.kind_ = Value::Kind::NumberText;
        return v;
    }
    // A double with the text it was read from (see Value::WrittenDouble).
    static Value writtenDouble(double d, std::string_view text) {
        Value v(d);
        v.w_ = new Value::WrittenDouble{d, std::string(text)};
        v.written_ = true;
        return v;
    }
    // The text a double was read from, when it is not the writers' own; nullptr otherwise.
    static const std::string* writtenText(const Value& v) { return v.written_ ? &v.w_->text : nullptr; }
    // The text of a string or of a number held as written.
    static const std::string& text(const Value& v) { return *v.s_; }
    static Value::Array& array(Value& v) { return *v.a_; }
    static const Value::Array& array(const Value& v) { return *v.a_; }
    static Value::Object& object(Value& v) { return *v.o_; }
    static const Value::Object& object(const Value& v) { return *v.o_; }
};

}  // namespace zarnik::base::json

namespace zarnik::base::json::detail {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Code points that reorder or break a line on a terminal: the Arabic letter mark U+061C, the
// marks U+200E and U+200F, the embeddings and overrides U+202A-U+202E, the isolates
// U+2066-U+2069, and the line and paragraph separators U+2028 and U+2029. The writers, and
// the re-layout a document is printed with, put them as \u escapes: the same text, shown
// safely.
inline bool lineBreakingMark(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

inline std::size_t skipSpace(std::string_view s, std::size_t pos) {
    while (pos < s.size() && isSpace(s[pos])) ++pos;
    return pos;
}

// Tests of eight bytes at once. Each is exact as a yes or no, and its lowest flag is exact
// too (a borrow only runs upwards, past a byte that is flagged itself), so the first
// flagged byte of a word is found by counting trailing zeros.
inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
// Whether any of the eight bytes is below n (n <= 0x80).
constexpr std::uint64_t hasLess(std::uint64_t x, std::uint64_t n) { return (x - kOnes * n) & ~x & kHighs; }
constexpr std::uint64_t hasByte(std::uint64_t x, std::uint64_t b) { return hasLess(x ^ (kOnes * b), 1); }
inline std::size_t firstFlagged(std::uint64_t flags) { return static_cast<std::size_t>(__builtin_ctzll(flags)) / 8; }

// The end of the string literal at s[pos] (a quote) when it is plain: no escape, no
// control character and no byte from 0x80 up, so that its content is its own decoding;
// 0 for any other literal, which scanString reads. Most literals are plain, and this is
// the scan that the walk and the cursor try first.
[[gnu::always_inline]] inline std::size_t plainStringEnd(std::string_view s, std::size_t pos) {
    std::size_t i = pos + 1;
    while (i + 8 <= s.size()) {
        std::uint64_t x;
        std::memcpy(&x, s.data() + i, 8);
        const std::uint64_t special = hasLess(x, 0x20) | hasByte(x, '"') | hasByte(x, '\\') | (x & kHighs);
        if (special) {
            i += firstFlagged(special);
            return s[i] == '"' ? i + 1 : 0;
        }
        i += 8;
    }
    for (; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') return i + 1;
        if (c < 0x20 || c == '\\' || c >= 0x80) return 0;
    }
    return 0;
}

// The end of a number literal at s[pos] without fraction or exponent ("-12", "0"), when
// it is one and is followed by a byte that cannot continue a number; 0 otherwise, and
// scanNumber reads it.
[[gnu::always_inline]] inline std::size_t plainIntegerEnd(std::string_view s, std::size_t pos) {
    std::size_t i = pos;
    if (i < s.size() && s[i] == '-') ++i;
    const std::size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == digits || (s[digits] == '0' && i > digits + 1)) return 0;
    if (i < s.size() && (s[i] == '.' || s[i] == 'e' || s[i] == 'E')) return 0;
    return i;
}

int hexValue(char c);
// "character 'x'" for a printable ASCII byte, else "byte 0x1f".
std::string describeByte(char c);
Error syntaxError(std::size_t pos, std::string_view what);
// "nested deeper than 1000 levels at offset N": not a syntax error, a limit of ours.
Error tooDeep(std::size_t pos);
// "unexpected end of input" or "unexpected <byte>" at pos.
Error unexpected(std::string_view s, std::size_t pos);

// Builds the one value at or after pos (white space skipped); gives it and the offset just
// past it. The reader's rules; errors name offsets into the whole text. `depth` containers
// are already open around the value.
Result<std::pair<Value, std::size_t>> parseValueAt(std::string_view text, std::size_t pos, int depth = 0);

// Scans the string literal that starts at s[pos] (a quote) and returns the offset just
// past its closing quote. Bytes that are not valid UTF-8 are accepted here; decodeString
// replaces them.
Result<std::size_t> scanString(std::string_view s, std::size_t pos);
// The same scan, telling also whether the content is plain: no escape and no byte from
// 0x80 up, so that it is its own decoding.
Result<std::size_t> scanString(std::string_view s, std::size_t pos, bool& plain);
// Scans the number literal at s[pos]; returns the offset just past it.
Result<std::size_t> scanNumber(std::string_view s, std::size_t pos);
// The value of a scanned number literal, as parse reads it (see json_reader.h).
Value decodeNumber(std::string_view lit);
// Appends the decoded content of a scanned string literal (quotes included in `lit`).
void decodeString(std::string_view lit, std::string& out);
// decodeString, or for a plain literal (see scanString) its content as it is.
void appendString(std::string_view lit, bool plain, std::string& out);

// The end of the string literal at s[pos] and whether it is plain: plainStringEnd first,
// scanString for the others (and for the failure of a literal that is not one).
[[gnu::always_inline]] inline Status stringEnd(std::string_view s, std::size_t pos, std::size_t& end, bool& plain) {
    end = plainStringEnd(s, pos);
    plain = end != 0;
    if (end) return {};
    auto e = scanString(s, pos, plain);
    if (!e) return std::unexpected(e.error());
    end = *e;
    return {};
}

// What the walker reports to its sink. The validating sink ignores everything; the
// building sink makes values.
// Strings come with whether they are plain (see scanString).
struct NullSink {
    Status scalar(std::string_view, std::size_t, char, bool) { return {}; }
    void key(std::string_view, bool) {}
    void open(char) {}
    void close() {}
};

// Walks the one value that starts at or after `pos` (leading white space skipped) and
// returns the offset just past it. Nesting is tracked on an explicit stack, never the
// native one. `depth` is the number of containers already open around the value.
template <class Sink>
Result<std::size_t> walk(std::string_view s, std::size_t pos, Sink& sink, int depth = 0) {
    std::vector<char> stack;  // '{' or '[' for every open container
    for (;;) {
        // A value is expected at pos.
        pos = skipSpace(s, pos);
        if (pos >= s.size()) return std::unexpected(unexpected(s, pos));
        char c = s[pos];
        bool closed = true;  // whether a whole value ended at pos
        if (c == '{' || c == '[') {
            if (depth + static_cast<int>(stack.size()) >= kMaxDepth)
                return std::unexpected(tooDeep(pos));
            sink.open(c);
            std::size_t next = skipSpace(s, pos + 1);
            char end = c == '{' ? '}' : ']';
            if (next < s.size() && s[next] == end) {
                sink.close();
                pos = next + 1;
            } else {
                stack.push_back(c);
                pos = pos + 1;
                closed = false;
                if (c == '{') {
                    pos = skipSpace(s, pos);
                    if (pos >= s.size() || s[pos] != '"') {
                        if (pos >= s.size()) return std::unexpected(unexpected(s, pos));
                        return std::unexpected(syntaxError(pos, "expected a string as object key, found " + describeByte(s[pos])));
                    }
                    std::size_t e = 0;
                    bool plain = false;
                    if (auto st = stringEnd(s, pos, e, plain); !st) return std::unexpected(st.error());
                    sink.key(std::string_view(s.data() + pos, e - pos), plain);
                    pos = skipSpace(s, e);
                    if (pos >= s.size() || s[pos] != ':') {
                        if (pos >= s.size()) return std::unexpected(unexpected(s, pos));
                        return std::unexpected(syntaxError(pos, "expected ':' after object key, found " + describeByte(s[pos])));
                    }
                    ++pos;
                }
            }
        } else {
            std::size_t e = 0;
            bool plain = false;
            if (c == '"') {
                if (auto st = stringEnd(s, pos, e, plain); !st) return std::unexpected(st.error());
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                e = plainIntegerEnd(s, pos);
                if (!e) {
                    auto scanned = scanNumber(s, pos);
                    if (!scanned) return std::unexpected(scanned.error());
                    e = *scanned;
                }
            } else {
                std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : c == 'n' ? "null" : "";
                if (word.empty()) return std::unexpected(unexpected(s, pos));
                for (std::size_t k = 1; k < word.size(); ++k)
                    if (pos + k >= s.size() || s[pos + k] != word[k]) return std::unexpected(unexpected(s, pos + k));
                e = pos + word.size();
            }
            if (auto st = sink.scalar(std::string_view(s.data() + pos, e - pos), pos, c, plain); !st) return std::unexpected(st.error());
            pos = e;
        }
        if (!closed) continue;
        // After a value: close containers or move on to the next member or element.
        for (;;) {
            if (stack.empty()) return pos;
            pos = skipSpace(s, pos);
            if (pos >= s.size()) return std::unexpected(unexpected(s, pos));
            char top = stack.back();
            char end = top == '{' ? '}' : ']';
            if (s[pos] == end) {
                stack.pop_back();
                sink.close();
                ++pos;
                continue;
            }
            if (s[pos] != ',') {
                return std::unexpected(syntaxError(pos, fmt::format("expected ',' or '{}', found {}", end, describeByte(s[pos]))));
            }
            ++pos;
            if (top == '{') {
                pos = skipSpace(s, pos);
                if (pos >= s.size()) return std::unexpected(unexpected(s, pos));
                if (s[pos] != '"')
                    return std::unexpected(syntaxError(pos, "expected a string as object key, found " + describeByte(s[pos])));
                std::size_t e = 0;
                bool plain = false;
                if (auto st = stringEnd(s, pos, e, plain); !st) return std::unexpected(st.error());
                sink.key(std::string_view(s.data() + pos, e - pos), plain);
                pos = skipSpace(s, e);
                if (pos >= s.size()) return std::unexpected(unexpected(s, pos));
                if (s[pos] != ':')
                    return std::unexpected(syntaxError(pos, "expected ':' after object key, found " + describeByte(s[pos])));
                ++pos;
            }
            break;
        }
    }
}

// Rejects anything but white space after the value.
inline Status expectEnd(std::string_view s, std::size_t pos) {
    pos = skipSpace(s, pos);
    if (pos < s.size()) return std::unexpected(syntaxError(pos, "unexpected " + describeByte(s[pos]) + " after the value"));
    return {};
}

}  // namespace zarnik::base::json::detail
