/*
 * Reads, checks and writes JSON text for the program's ordered JSON values. One iterative walker
 * scans the text and reports each scalar, key, container opening and closing to a sink. A
 * do-nothing sink backs the validators and span readers (check, compact, indent, objectMembers,
 * arrayElements, memberSpan), while Builder turns the same events into a Value for parse. The
 * writer walks a Value with its own explicit stack; encode turns what JSON cannot hold into null,
 * and encodeChecked refuses it instead. The read helpers at the end find members by exact or
 * unicode::equalFold match, treat null as absent, and word type mismatches with a dotted member
 * path.
 */
#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/gofmt.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace zarnik::base::json {
namespace {

// The member list under an object. ordered_json's own insertion searches for the key
// first, which makes reading a large object quadratic; the vector underneath does not.
using Members = std::vector<std::pair<const std::string, Value>>;
// Treats the object as the vector of pairs it is built on, so callers can reserve and append
// members directly without the per-insert key search. Nothing here checks for repeated keys, so
// callers must already have settled them.
Members& membersOf(Value& obj) { return static_cast<Members&>(obj.get_ref<Value::object_t&>()); }

// Only the four JSON white-space bytes count; a form feed or vertical tab outside a string is a
// syntax error.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view s, std::size_t pos) {
    while (pos < s.size() && isSpace(s[pos])) ++pos;
    return pos;
}

// A result of -1 marks a non-hex byte. scanString refuses those, so decodeString's hex4 only ever
// sees 0 to 15.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Printable ASCII other than the space is quoted as a character. The space, control bytes and
// bytes from 0x7F up are shown in hex, so "tru e" fails with "unexpected byte 0x20".
std::string describeByte(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F) return fmt::format("character '{}'", c);
    return fmt::format("byte 0x{:02x}", u);
}

// Offsets are byte offsets into the text, counting from 0.
Error syntaxError(std::size_t pos, std::string_view what) {
    return Error(fmt::format("syntax error at offset {}: {}", pos, what));
}

// Past the end, this reports end of input rather than a byte. For example, "[1," fails with
// "syntax error at offset 3: unexpected end of input".
Error unexpected(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return syntaxError(pos, "unexpected end of input");
    return syntaxError(pos, "unexpected " + describeByte(s[pos]));
}

// Scans the string literal that starts at s[pos] (a quote) and returns the offset just
// past its closing quote. Bytes that are not valid UTF-8 are accepted here; the decoder
// replaces them.
Result<std::size_t> scanString(std::string_view s, std::size_t pos) {
    ++pos;
    while (pos < s.size()) {
        auto c = static_cast<unsigned char>(s[pos]);
        if (c == '"') return pos + 1;
        // Raw bytes below 0x20 are refused at their own offset. 0x7F and every byte from 0x80 pass
        // unchecked.
        if (c < 0x20) return std::unexpected(syntaxError(pos, fmt::format("control character 0x{:02x} in string", c)));
        if (c != '\\') {
            ++pos;
            continue;
        }
        // When a backslash is the last byte, the error points one past it, at the end of the text.
        if (pos + 1 >= s.size()) return std::unexpected(syntaxError(pos + 1, "unexpected end of input"));
        char e = s[pos + 1];
        switch (e) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                pos += 2;
                break;
            case 'u':
                // Only the four hex digits are checked here; whether the escape is a lone or a
                // paired surrogate is left to decodeString. A bad digit is reported at its own
                // offset.
                for (std::size_t k = 0; k < 4; ++k) {
                    std::size_t at = pos + 2 + k;
                    if (at >= s.size()) return std::unexpected(syntaxError(at, "unexpected end of input"));
                    if (hexValue(s[at]) < 0)
                        return std::unexpected(syntaxError(at, "invalid \\u escape in string"));
                }
                pos += 6;
                break;
            default:
                // The reported offset is the backslash's, so a string holding \x fails at the
                // backslash, not at the x.
                return std::unexpected(syntaxError(pos, "invalid escape in string: \\" + std::string(1, e)));
        }
    }
    return std::unexpected(syntaxError(pos, "unexpected end of input"));
}

// Follows the JSON number grammar and returns the offset just past it. A leading zero ends the
// integer part, so in "012" only "0" is taken and the caller fails on the "1" that follows. "1."
// and "1e" are refused at the number's first byte.
Result<std::size_t> scanNumber(std::string_view s, std::size_t pos) {
    auto digit = [&](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    std::size_t start = pos;
    if (pos < s.size() && s[pos] == '-') ++pos;
    // A lone "-" at the end of the text reports end of input. A "-" followed by anything but a
    // digit reports an invalid number at the sign.
    if (!digit(pos)) return std::unexpected(pos >= s.size() ? unexpected(s, pos) : syntaxError(start, "invalid number"));
    if (s[pos] == '0') {
        ++pos;
    } else {
        while (digit(pos)) ++pos;
    }
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        if (!digit(pos)) return std::unexpected(syntaxError(start, "invalid number"));
        while (digit(pos)) ++pos;
    }
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        ++pos;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
        if (!digit(pos)) return std::unexpected(syntaxError(start, "invalid number"));
        while (digit(pos)) ++pos;
    }
    return pos;
}

// Appends the decoded content of a scanned string literal (quotes included in `lit`).
void decodeString(std::string_view lit, std::string& out) {
    std::string_view s = lit.substr(1, lit.size() - 2);
    out.reserve(out.size() + s.size());
    auto hex4 = [&](std::size_t i) {
        char32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v * 16 + static_cast<char32_t>(hexValue(s[i + k]));
        return v;
    };
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == '\\') {
            char e = s[i + 1];
            i += 2;
            switch (e) {
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    char32_t cp = hex4(i);
                    i += 4;
                    if (cp >= 0xD800 && cp < 0xDC00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
                        char32_t lo = hex4(i + 2);
                        if (lo >= 0xDC00 && lo < 0xE000) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                            i += 6;
                        }
                    }
                    if (cp >= 0xD800 && cp < 0xE000) cp = utf8::kReplacement;
                    utf8::append(out, cp);
                    break;
                }
                default: out += e; break;  // " \ /
            }
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
            ++i;
            continue;
        }
        // A valid multi-byte sequence is copied as it is. An invalid one becomes a single
        // replacement character for the d.len bytes the decoder consumed.
        utf8::Decoded d = utf8::decode(s, i);
        if (d.valid)
            out.append(s.substr(i, d.len));
        else
            utf8::append(out, utf8::kReplacement);
        i += d.len;
    }
}

// Reads a scanned number literal. Integers that fit stay integers.
Result<Value> decodeNumber(std::string_view lit, std::size_t pos) {
    // A literal with no fraction or exponent is tried as int64, then (unless negative) as uint64.
    // So "18446744073709551615" becomes unsigned, while "18446744073709551616" and
    // "-9223372036854775809" fit neither and are read as a double.
    bool integral = lit.find_first_of(".eE") == std::string_view::npos;
    if (integral) {
        std::int64_t i = 0;
        auto r = std::from_chars(lit.data(), lit.data() + lit.size(), i);
        if (r.ec == std::errc() && r.ptr == lit.data() + lit.size()) return Value(i);
        if (lit[0] != '-') {
            std::uint64_t u = 0;
            r = std::from_chars(lit.data(), lit.data() + lit.size(), u);
            if (r.ec == std::errc() && r.ptr == lit.data() + lit.size()) return Value(u);
        }
    }
    double d = 0;
    auto r = std::from_chars(lit.data(), lit.data() + lit.size(), d);
    // The literal already passed scanNumber, so the only failure left is a magnitude a double
    // cannot hold; everything below handles that.
    if (r.ec == std::errc()) return Value(d);
    // Out of range: a magnitude below the smallest double is zero, above the largest an error.
    std::size_t i = lit[0] == '-' ? 1 : 0;
    bool negative = i == 1;
    // exp10 becomes the decimal exponent of the first significant digit, and only its sign
    // matters. For "1e400", the integer part gives 0 and the exponent adds 400, so it is an error.
    // For "0.0001e-400", the zeros after the point give -4, then -404, so the result is zero.
    long long exp10 = 0;
    std::size_t intEnd = lit.find_first_of(".eE", i);
    if (intEnd == std::string_view::npos) intEnd = lit.size();
    if (lit[i] != '0') {
        exp10 = static_cast<long long>(intEnd - i) - 1;
    } else {
        std::size_t k = intEnd + 1;
        while (k < lit.size() && lit[k] == '0') ++k;
        exp10 = -static_cast<long long>(k - intEnd);
    }
    std::size_t e = lit.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::size_t k = e + 1;
        bool minus = lit[k] == '-';
        if (lit[k] == '+' || lit[k] == '-') ++k;
        long long x = 0;
        // The exponent is capped at 1e9 while it is read, so an exponent written with thousands of
        // digits cannot overflow x; a value that large still decides the sign of exp10.
        for (; k < lit.size(); ++k) x = std::min<long long>(x * 10 + (lit[k] - '0'), 1'000'000'000);
        exp10 += minus ? -x : x;
    }
    // A negative literal keeps its sign as -0.0.
    if (exp10 < 0) return Value(negative ? -0.0 : 0.0);
    return std::unexpected(syntaxError(pos, fmt::format("number {} is out of range", lit)));
}

// What the walker reports to its sink. The validating sink ignores everything; the
// building sink makes values.
struct NullSink {
    // Always succeeds, so validation never looks at a number's magnitude. "1e400" therefore passes
    // check() yet fails parse().
    Status scalar(std::string_view, std::size_t, char) { return {}; }
    void key(std::string_view) {}
    void open(char) {}
    void close() {}
};

// Walks the one value that starts at or after `pos` (leading white space skipped) and
// returns the offset just past it. Nesting is tracked on an explicit stack, never the
// native one. `depth` is the number of containers already open around the value.
template <class Sink>
Result<std::size_t> walk(std::string_view s, std::size_t pos, Sink& sink, int depth = 0) {
    // Only non-empty containers are pushed. An empty "{}" or "[]" is opened and closed at once and
    // counts as a finished value.
    std::vector<char> stack;  // '{' or '[' for every open container
    for (;;) {
        // A value is expected at pos.
        pos = skipSpace(s, pos);
        if (pos >= s.size()) return std::unexpected(unexpected(s, pos));
        char c = s[pos];
        bool closed = true;  // whether a whole value ended at pos
        if (c == '{' || c == '[') {
            // The limit counts the containers already open around the value (depth) plus those
            // open here, and it applies to empty containers too. With the depth of 1 that
            // forEachChild passes, a child may nest one level less than a top-level value.
            if (depth + static_cast<int>(stack.size()) >= kMaxDepth)
                return std::unexpected(syntaxError(pos, fmt::format("nesting deeper than {} levels", kMaxDepth)));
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
                // A non-empty object's first key and colon are read here, so the next round starts
                // at its first value. Later keys are read after each comma in the loop below.
                if (c == '{') {
                    pos = skipSpace(s, pos);
                    if (pos >= s.size() || s[pos] != '"') {
                        if (pos >= s.size()) return std::unexpected(unexpected(s, pos));
                        return std::unexpected(syntaxError(pos, "expected a string as object key, found " + describeByte(s[pos])));
                    }
                    auto e = scanString(s, pos);
                    if (!e) return std::unexpected(e.error());
                    // The sink receives the raw literal, quotes and escapes included; decoding it
                    // is the sink's job.
                    sink.key(s.substr(pos, *e - pos));
                    pos = skipSpace(s, *e);
                    if (pos >= s.size() || s[pos] != ':') {
                        if (pos >= s.size()) return std::unexpected(unexpected(s, pos));
                        return std::unexpected(syntaxError(pos, "expected ':' after object key, found " + describeByte(s[pos])));
                    }
                    ++pos;
                }
            }
        } else {
            Result<std::size_t> e;
            if (c == '"') {
                e = scanString(s, pos);
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                e = scanNumber(s, pos);
            } else {
                // After the first letter, literals are matched byte by byte, and the error points
                // at the first byte that differs. "tru" fails at offset 3 with end of input;
                // "nulx" fails at the "x".
                std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : c == 'n' ? "null" : "";
                if (word.empty()) return std::unexpected(unexpected(s, pos));
                for (std::size_t k = 1; k < word.size(); ++k)
                    if (pos + k >= s.size() || s[pos + k] != word[k]) return std::unexpected(unexpected(s, pos + k));
                e = pos + word.size();
            }
            if (!e) return std::unexpected(e.error());
            // The sink sees the scalar before pos moves on, so a number the Builder cannot hold
            // ends the walk at the literal's own offset.
            if (auto st = sink.scalar(s.substr(pos, *e - pos), pos, c); !st) return std::unexpected(st.error());
            pos = *e;
        }
        // A container just opened with members waits for its first value. Every other case has
        // ended a value and falls into the closing loop.
        if (!closed) continue;
        // After a value: close containers or move on to the next member or element.
        for (;;) {
            // With nothing left open, the value is complete and its end is returned. Text after it
            // is left to the caller, either expectEnd or forEachChild.
            if (stack.empty()) return pos;
            pos = skipSpace(s, pos);
            if (pos >= s.size()) return std::unexpected(unexpected(s, pos));
            char top = stack.back();
            char end = top == '{' ? '}' : ']';
            // Closers in a row are consumed one container per round of this loop before the next
            // value is looked for.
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
                auto e = scanString(s, pos);
                if (!e) return std::unexpected(e.error());
                sink.key(s.substr(pos, *e - pos));
                pos = skipSpace(s, *e);
                if (pos >= s.size()) return std::unexpected(unexpected(s, pos));
                if (s[pos] != ':')
                    return std::unexpected(syntaxError(pos, "expected ':' after object key, found " + describeByte(s[pos])));
                ++pos;
            }
            // Back in the outer loop a value is now required, so a trailing comma as in "[1,]"
            // fails there, at the "]".
            break;
        }
    }
}

// Rejects anything but white space after the value.
Status expectEnd(std::string_view s, std::size_t pos) {
    // So "1 2" fails with "syntax error at offset 2: unexpected character '2' after the value".
    pos = skipSpace(s, pos);
    if (pos < s.size()) return std::unexpected(syntaxError(pos, "unexpected " + describeByte(s[pos]) + " after the value"));
    return {};
}

// Builds values while the walker reads. The members of an open object are gathered in a
// plain vector of pairs and moved into the object when it closes: ordered_json's own
// insertion searches for the key first, and its member pairs have a const key, so a growing
// member list would copy every member value (deeply) each time it reallocates.
class Builder {
public:
    // `first` is the literal's first byte as the walker saw it: a quote, t, f, n, or else a digit
    // or minus for a number. For null, v stays default-constructed, which is a JSON null.
    Status scalar(std::string_view lit, std::size_t pos, char first) {
        Value v;
        switch (first) {
            case '"': {
                std::string str;
                decodeString(lit, str);
                v = std::move(str);
                break;
            }
            case 't': v = true; break;
            case 'f': v = false; break;
            case 'n': break;
            default: {
                auto n = decodeNumber(lit, pos);
                if (!n) return std::unexpected(n.error());
                v = std::move(*n);
            }
        }
        place(std::move(v));
        return {};
    }
    // The decoded key waits in key_ until its value is placed, which moves it into the member
    // list.
    void key(std::string_view lit) {
        key_.clear();
        decodeString(lit, key_);
    }
    // The empty container is placed first, so its address is known to its children. An object
    // takes a spare member list, reusing the capacity left by an earlier object.
    void open(char c) {
        const bool object = c == '{';
        Value* target = place(object ? Value::object() : Value::array());
        Open o{target, object, {}};
        if (object && !spare_.empty()) {
            o.members = std::move(spare_.back());
            spare_.pop_back();
        }
        stack_.push_back(std::move(o));
    }
    // An array already holds its elements; only an object has gathered members to move in. Its
    // emptied list then goes back to spare_ with its capacity kept.
    void close() {
        Open o = std::move(stack_.back());
        stack_.pop_back();
        if (!o.object) return;
        finish(o);
        o.members.clear();
        spare_.push_back(std::move(o.members));
    }
    // Called once, after a successful walk; it moves the root out.
    Value take() { return std::move(root_); }

private:
    using Pending = std::vector<std::pair<std::string, Value>>;
    struct Open {
        Value* target;  // the placed container; stable while it is open
        bool object;
        Pending members;
    };

    // Returns where v now lives. These pointers stay valid for as long as they are used: a child's
    // Open is popped before any sibling is appended to the same array or member list, so that
    // vector never reallocates under an open child.
    Value* place(Value&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Open& top = stack_.back();
        if (!top.object) {
            auto& arr = top.target->get_ref<Value::array_t&>();
            arr.push_back(std::move(v));
            return &arr.back();
        }
        // key_ is moved from and then cleared, so the next key starts from an empty string rather
        // than from whatever the move left behind.
        top.members.emplace_back(std::move(key_), std::move(v));
        key_.clear();
        return &top.members.back().second;
    }

    // Moves the gathered members into the object. A repeated key keeps only its last
    // member, at the last member's position: decoders that walk the members in order then
    // see what a streaming decoder sees, the last value overwriting the earlier ones.
    static void finish(Open& o) {
        Pending& m = o.members;
        std::vector<bool> keep;
        bool repeated = false;
        // For example, keys a, b, a give keep = false, true, true. The object then reads b and
        // then a, carrying the second a's value.
        if (m.size() <= 16) {
            // Small objects, the common case, are checked without a hash table.
            for (std::size_t i = 1; i < m.size() && !repeated; ++i)
                for (std::size_t j = 0; j < i && !repeated; ++j) repeated = m[i].first == m[j].first;
            if (repeated) {
                keep.assign(m.size(), true);
                for (std::size_t i = 0; i < m.size(); ++i)
                    for (std::size_t j = i + 1; j < m.size() && keep[i]; ++j) keep[i] = m[i].first != m[j].first;
            }
        } else {
            std::unordered_map<std::string_view, std::size_t> last;
            last.reserve(m.size());
            for (std::size_t i = 0; i < m.size(); ++i) {
                // `last` maps each key to its final index. Its string_views point into m, whose
                // strings stay where they are until the moves at the end.
                auto [it, fresh] = last.emplace(m[i].first, i);
                if (!fresh) {
                    it->second = i;
                    repeated = true;
                }
            }
            if (repeated) {
                keep.assign(m.size(), false);
                for (const auto& [k, i] : last) keep[i] = true;
            }
        }
        // Members are appended straight to the vector underneath, with no key search; by this
        // point no key repeats.
        auto& out = membersOf(*o.target);
        out.reserve(m.size());
        for (std::size_t i = 0; i < m.size(); ++i)
            if (!repeated || keep[i]) out.emplace_back(std::move(m[i].first), std::move(m[i].second));
    }

    Value root_;
    std::vector<Open> stack_;
    std::vector<Pending> spare_;  // member lists of closed objects, reused
    // Holds the decoded key of the member whose value comes next.
    std::string key_;
};

// ---- writer ----

void writeString(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '<': case '>': case '&': case 0x00: case 0x01: case 0x02: case 0x03: case 0x04:
                case 0x05: case 0x06: case 0x07: case 0x0b: case 0x0e: case 0x0f: case 0x10:
                case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17:
                case 0x18: case 0x19: case 0x1a: case 0x1b: case 0x1c: case 0x1d: case 0x1e:
                case 0x1f:
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                    break;
                default: out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        utf8::Decoded d = utf8::decode(s, i);
        if (!d.valid)
            out += "\\ufffd";
        else if (d.cp == 0x2028)
            out += "\\u2028";
        else if (d.cp == 0x2029)
            out += "\\u2029";
        else
            out.append(s.substr(i, d.len));
        i += d.len;
    }
    out += '"';
}

// Exponent notation is used when the magnitude is below 1e-6 or at least 1e21, and fixed notation
// otherwise. So 1e-7 and 1e21 take an exponent while 0.000001 and 1e20 do not. Zero always takes
// the fixed branch.
std::string doubleText(double v) {
    ShortestDigits d = shortestDigits(v);
    double a = std::fabs(v);
    if (a != 0 && (a < 1e-6 || a >= 1e21)) return exponentNotation(d, 1);
    return fixedNotation(d);
}

// Writes v; returns false at the first value that JSON cannot hold when `strict`.
bool write(std::string& out, const Value& root, int indent, bool strict, std::string* bad) {
    // Containers are written from an explicit stack rather than by recursion. Each frame holds its
    // container and the index of the next child to write.
    struct Frame {
        const Value* v;
        std::size_t next;  // index of the next member or element to write
    };
    std::vector<Frame> stack;
    // A negative indent puts everything on one line with ":" after keys. Zero or more starts each
    // child and each closer on a new line with depth times indent spaces, and uses ": ".
    auto newline = [&](std::size_t depth) {
        if (indent < 0) return;
        out += '\n';
        out.append(depth * static_cast<std::size_t>(indent), ' ');
    };
    // Writes a scalar, or opens a container and pushes it; returns false on a refused value.
    auto start = [&](const Value& v) {
        switch (v.type()) {
            case Value::value_t::null: out += "null"; return true;
            case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return true;
            case Value::value_t::number_integer: out += fmt::format("{}", v.get<std::int64_t>()); return true;
            case Value::value_t::number_unsigned: out += fmt::format("{}", v.get<std::uint64_t>()); return true;
            case Value::value_t::number_float: {
                double d = v.get<double>();
                // NaN and the infinities have no JSON spelling. In strict mode they stop the write
                // with their formatDouble text in *bad; otherwise they are written as null.
                if (!std::isfinite(d)) {
                    if (strict) {
                        *bad = formatDouble(d);
                        return false;
                    }
                    out += "null";
                    return true;
                }
                out += doubleText(d);
                return true;
            }
            case Value::value_t::string: writeString(out, v.get_ref<const std::string&>()); return true;
            case Value::value_t::object:
                if (v.empty()) {
                    out += "{}";
                } else {
                    out += '{';
                    stack.push_back({&v, 0});
                }
                return true;
            case Value::value_t::array:
                if (v.empty()) {
                    out += "[]";
                } else {
                    out += '[';
                    stack.push_back({&v, 0});
                }
                return true;
            case Value::value_t::binary:
            case Value::value_t::discarded:
                break;
        }
        // Binary and discarded values are handled the same way: named in *bad when strict, written
        // as null otherwise. A strict stop leaves `out` partly written.
        if (strict) {
            *bad = v.is_binary() ? "binary" : "discarded";
            return false;
        }
        out += "null";
        return true;
    };
    // For example, with indent 2, {"a":[1]} comes out as "{", then "  \"a\": [", then "    1",
    // then "  ]", then "}", each on its own line.
    if (!start(root)) return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Value& v = *f.v;
        // Once all children are written, the closer goes on a new line at the parent's depth.
        if (f.next == v.size()) {
            stack.pop_back();
            newline(stack.size());
            out += v.is_object() ? '}' : ']';
            continue;
        }
        if (f.next > 0) out += ',';
        newline(stack.size());
        std::size_t i = f.next++;
        const Value* child;
        if (v.is_object()) {
            // Object members are reached by their index from begin(), in stored order.
            const auto& m = *(v.get_ref<const Value::object_t&>().begin() + static_cast<std::ptrdiff_t>(i));
            writeString(out, m.first);
            out += indent < 0 ? ":" : ": ";
            child = &m.second;
        } else {
            child = &v.get_ref<const Value::array_t&>()[i];
        }
        // `f` may dangle after start() pushes; it is not used again this round.
        if (!start(*child)) return false;
    }
    return true;
}

}  // namespace

// The whole text must be one value with only white space around it. Numbers become int64, uint64
// or double as decodeNumber decides, and repeated keys keep their last value.
Result<Value> parse(std::string_view text) {
    Builder b;
    auto end = walk(text, 0, b);
    if (!end) return std::unexpected(end.error());
    if (auto st = expectEnd(text, *end); !st) return std::unexpected(st.error());
    return b.take();
}

// Never fails: values JSON cannot hold are written as null.
std::string encode(const Value& v, int indent) {
    std::string out;
    write(out, v, indent, false, nullptr);
    return out;
}

// On failure the partly written text is dropped, and the error names the refused value, for
// example "unsupported value: binary".
Result<std::string> encodeChecked(const Value& v, int indent) {
    std::string out, bad;
    if (!write(out, v, indent, true, &bad)) return fail("unsupported value: " + bad);
    return out;
}

// Sorts a copy at every level, using a work list rather than recursion. Keys are ordered by bytes
// (std::string's <), and the stable sort keeps repeated keys in their existing order.
Value sortKeys(const Value& v) {
    Value root = v;
    std::vector<Value*> todo{&root};
    while (!todo.empty()) {
        Value* cur = todo.back();
        todo.pop_back();
        if (cur->is_object()) {
            auto& members = membersOf(*cur);
            std::vector<std::size_t> order(members.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return members[a].first < members[b].first;
            });
            Value::object_t sorted;
            auto& out = static_cast<Members&>(sorted);
            out.reserve(members.size());
            // Keys are copied because a member's key is const. Values are moved out of the old
            // object, which is replaced on the next line.
            for (std::size_t i : order) out.emplace_back(members[i].first, std::move(members[i].second));
            *cur = Value(std::move(sorted));
            // Children are queued only after *cur holds the sorted object, so the queued pointers
            // point into the object that stays.
            for (auto& m : cur->get_ref<Value::object_t&>()) todo.push_back(&m.second);
        } else if (cur->is_array()) {
            for (auto& e : cur->get_ref<Value::array_t&>()) todo.push_back(&e);
        }
    }
    return root;
}

// Applies the same grammar and nesting limit as parse, but builds no value.
Status check(std::string_view text) {
    NullSink sink;
    auto end = walk(text, 0, sink);
    if (!end) return std::unexpected(end.error());
    return expectEnd(text, *end);
}

bool valid(std::string_view text) { return check(text).has_value(); }

// Removes white space outside strings. String literals are copied as written, escapes included,
// and every other byte is copied as it is, so numbers keep their spelling.
Result<std::string> compact(std::string_view text) {
    if (auto st = check(text); !st) return std::unexpected(st.error());
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '"') {
            // Dereferencing without a test relies on check having passed: every string here is
            // well formed.
            std::size_t e = *scanString(text, i);
            out.append(text.substr(i, e - i));
            i = e;
        } else {
            if (!isSpace(c)) out += c;
            ++i;
        }
    }
    return out;
}

// After check passes, re-lays the text. Each non-empty container's children go on their own lines,
// every line after the first starts with prefix and then depth copies of indent, and ":" becomes
// ": ". With prefix "" and indent "  ", {"a":[1,2]} puts "a": [ at 2 spaces, 1, and 2 at 4, ] at 2
// and } at 0.
Result<std::string> indent(std::string_view text, std::string_view prefix, std::string_view indent) {
    if (auto st = check(text); !st) return std::unexpected(st.error());
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t depth = 0;
    auto newline = [&] {
        out += '\n';
        out += prefix;
        for (std::size_t k = 0; k < depth; ++k) out += indent;
    };
    // Leading white space is skipped here, and trailing white space is dropped by the isSpace
    // branch, so the output ends at the value's last byte.
    for (std::size_t i = skipSpace(text, 0); i < text.size();) {
        char c = text[i];
        if (isSpace(c)) {
            ++i;
        } else if (c == '"') {
            std::size_t e = *scanString(text, i);
            out.append(text.substr(i, e - i));
            i = e;
        } else if (c == '{' || c == '[') {
            std::size_t next = skipSpace(text, i + 1);
            // An empty container stays on one line as "{}" or "[]", even with white space inside.
            // text[next] exists because check has passed.
            if (text[next] == (c == '{' ? '}' : ']')) {
                out += c;
                out += text[next];
                i = next + 1;
            } else {
                out += c;
                ++depth;
                newline();
                i = next;
            }
        } else if (c == '}' || c == ']') {
            // depth never goes below zero, because check guarantees every closer has its opener.
            --depth;
            newline();
            out += c;
            ++i;
        } else if (c == ',') {
            out += c;
            newline();
            ++i;
        } else if (c == ':') {
            out += ": ";
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

namespace {

// Walks the members or elements of one container and hands each value span (and, for an
// object, its decoded key) to `each`. The value must be of kind `open` or null.
template <class F>
Status forEachChild(std::string_view text, char open, F&& each) {
    std::size_t pos = skipSpace(text, 0);
    std::string_view kind = rawKind(text);
    // For null or the wrong kind, the whole text is checked first, so a syntax error is reported
    // ahead of a type mismatch. A well-formed null gives no children and no error.
    if (kind == "null" || kind != (open == '{' ? "object" : "array")) {
        if (auto st = check(text); !st) return st;
        if (kind == "null") return {};
        return fail(fmt::format("cannot decode {} as {}", kind, open == '{' ? "object" : "array"));
    }
    const char close = open == '{' ? '}' : ']';
    NullSink sink;
    // Children are walked one at a time here rather than by walking the whole container, so each
    // value's span is known. walk gets depth 1 for the container around it.
    pos = skipSpace(text, pos + 1);
    if (pos < text.size() && text[pos] == close) {
        ++pos;
    } else {
        std::string key;
        for (;;) {
            pos = skipSpace(text, pos);
            if (open == '{') {
                if (pos >= text.size()) return std::unexpected(unexpected(text, pos));
                if (text[pos] != '"')
                    return std::unexpected(syntaxError(pos, "expected a string as object key, found " + describeByte(text[pos])));
                auto ke = scanString(text, pos);
                if (!ke) return std::unexpected(ke.error());
                key.clear();
                decodeString(text.substr(pos, *ke - pos), key);
                pos = skipSpace(text, *ke);
                if (pos >= text.size()) return std::unexpected(unexpected(text, pos));
                if (text[pos] != ':')
                    return std::unexpected(syntaxError(pos, "expected ':' after object key, found " + describeByte(text[pos])));
                ++pos;
            }
            std::size_t start = skipSpace(text, pos);
            auto ve = walk(text, start, sink, 1);
            if (!ve) return std::unexpected(ve.error());
            // The span runs from the value's first byte to just past its last, without surrounding
            // white space; for arrays `key` stays empty. `each` may already have run for earlier
            // children when a later syntax error ends the call.
            each(key, text.substr(start, *ve - start));
            pos = skipSpace(text, *ve);
            if (pos >= text.size()) return std::unexpected(unexpected(text, pos));
            if (text[pos] == close) {
                ++pos;
                break;
            }
            if (text[pos] != ',')
                return std::unexpected(syntaxError(pos, fmt::format("expected ',' or '{}', found {}", close, describeByte(text[pos]))));
            ++pos;
        }
    }
    // Text after the closer is refused, as in parse.
    return expectEnd(text, pos);
}

}  // namespace

// Keys are decoded copies; values are views into `text`, valid only while it lives. Repeated keys
// each appear, in order, and null gives an empty list.
Result<std::vector<RawMember>> objectMembers(std::string_view text) {
    std::vector<RawMember> out;
    auto st = forEachChild(text, '{', [&](const std::string& key, std::string_view value) {
        out.push_back({key, value});
    });
    if (!st) return std::unexpected(st.error());
    return out;
}

// The elements are views into `text`. Null gives an empty list, so callers cannot tell null from
// [].
Result<std::vector<std::string_view>> arrayElements(std::string_view text) {
    std::vector<std::string_view> out;
    auto st = forEachChild(text, '[', [&](const std::string&, std::string_view value) { out.push_back(value); });
    if (!st) return std::unexpected(st.error());
    return out;
}

// The last member accepted by keyMatches wins, even over an earlier exact match: {"id":1,"id":2}
// looked up as "id" gives the span "2". The result is nullopt when nothing matches or the text is
// null.
Result<std::optional<std::string_view>> memberSpan(std::string_view text, std::string_view name) {
    std::optional<std::string_view> found;
    auto st = forEachChild(text, '{', [&](const std::string& key, std::string_view value) {
        if (keyMatches(key, name)) found = value;
    });
    if (!st) return std::unexpected(st.error());
    return found;
}

// Judges by the first non-space byte alone and validates nothing. Empty or blank text gives "",
// and any byte not listed, "x" included, counts as "number".
std::string_view rawKind(std::string_view text) {
    std::size_t pos = skipSpace(text, 0);
    if (pos >= text.size()) return "";
    switch (text[pos]) {
        case '{': return "object";
        case '[': return "array";
        case '"': return "string";
        case 't': case 'f': return "boolean";
        case 'n': return "null";
        default: return "number";
    }
}

// Exact equality is tested first, so identical keys are accepted without calling
// unicode::equalFold.
bool keyMatches(std::string_view key, std::string_view name) {
    return key == name || unicode::equalFold(key, name);
}

// Returns nullptr for a non-object or when nothing matches. Otherwise it returns the last member
// keyMatches accepts, even when an exact match came earlier.
const Value* member(const Value& obj, std::string_view name) {
    if (!obj.is_object()) return nullptr;
    const Value* found = nullptr;
    for (const auto& m : obj.get_ref<const Value::object_t&>())
        if (keyMatches(m.first, name)) found = &m.second;
    return found;
}

// Two passes, so that an exact match anywhere beats a folded one: with fields "ID" and then "id",
// the key "id" gives 1, whatever equalFold says of "ID".
std::optional<std::size_t> matchField(std::string_view key, std::span<const std::string_view> fields) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == key) return i;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (unicode::equalFold(fields[i], key)) return i;
    return std::nullopt;
}

// Integer, unsigned and float values all read "number"; anything else not listed (binary or
// discarded) reads "binary".
std::string_view kindName(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return "boolean";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float: return "number";
        case Value::value_t::string: return "string";
        case Value::value_t::array: return "array";
        case Value::value_t::object: return "object";
        default: return "binary";
    }
}

// A number shows its encoded value. For example, path "a.n", an unsigned 18446744073709551615 and
// want "integer" give "a.n: cannot decode number 18446744073709551615 as integer".
Error typeError(std::string_view path, const Value& got, std::string_view want) {
    std::string what(kindName(got));
    if (got.is_number()) what += " " + encode(got);
    if (path.empty()) return Error(fmt::format("cannot decode {} as {}", what, want));
    return Error(fmt::format("{}: cannot decode {} as {}", path, what, want));
}

// is_number_integer also holds for unsigned values, which is why the first test excludes them.
// Unsigned values up to INT64_MAX convert; larger ones and every float, 2.0 included, give
// nullopt.
std::optional<std::int64_t> asInt64(const Value& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

// A member set to null counts as absent, so the read helpers leave their output untouched in both
// cases.
const Value* given(const Value& obj, std::string_view name) {
    const Value* m = member(obj, name);
    return m && !m->is_null() ? m : nullptr;
}

// "" and "a" give "a"; "a" and "b" give "a.b".
std::string memberPath(std::string_view parent, std::string_view name) {
    if (parent.empty()) return std::string(name);
    std::string out(parent);
    out += '.';
    out += name;
    return out;
}

// "items" and 3 give "items[3]"; an empty parent gives "[3]".
std::string elementPath(std::string_view parent, std::size_t i) {
    std::string out(parent);
    out += '[';
    out += std::to_string(i);
    out += ']';
    return out;
}

// Returned as std::unexpected, so it converts into a failed Result of any value type.
std::unexpected<Error> refuse(std::string_view path, const Value& got, std::string_view want) {
    return std::unexpected(typeError(path, got, want));
}

// Empty data fails before parsing. A reply that parses to anything but an object fails with a
// message such as "cannot decode array as object".
Result<Value> parseData(std::string_view data) {
    if (data.empty()) return fail("the reply carried no data");
    auto v = parse(data);
    if (!v) return std::unexpected(v.error());
    if (!v->is_object()) return refuse("", *v, "object");
    return v;
}

// Succeeds with nullptr when the member is absent or null; a present member of another kind fails
// with its path.
Result<const Value*> readObject(const Value& obj, std::string_view name, std::string_view parent) {
    const Value* m = given(obj, name);
    if (m && !m->is_object()) return refuse(memberPath(parent, name), *m, "object");
    return m;
}

Result<const Value*> readArray(const Value& obj, std::string_view name, std::string_view parent) {
    const Value* m = given(obj, name);
    if (m && !m->is_array()) return refuse(memberPath(parent, name), *m, "array");
    return m;
}

// Integer and unsigned values are accepted too and converted by get<double>. out keeps its earlier
// value when the member is absent or null.
Status readDouble(const Value& obj, std::string_view name, std::string_view parent, double& out) {
    const Value* m = given(obj, name);
    if (!m) return {};
    if (!m->is_number()) return refuse(memberPath(parent, name), *m, "number");
    out = m->get<double>();
    return {};
}

namespace {
std::string fieldPath(std::string_view parent, std::string_view name) { return memberPath(parent, name); }
}  // namespace

// Only a string is accepted; a number or boolean is not turned into text.
Status readText(const Value& obj, std::string_view name, std::string_view parent, std::string& out) {
    const Value* m = given(obj, name);
    if (!m) return {};
    if (!m->is_string()) return std::unexpected(typeError(fieldPath(parent, name), *m, "string"));
    out = m->get<std::string>();
    return {};
}

// out is set only when the member is present, not null and a string. An absent or null member
// leaves any earlier value in place.
Status readText(const Value& obj, std::string_view name, std::string_view parent, std::optional<std::string>& out) {
    const Value* m = given(obj, name);
    if (!m) return {};
    std::string text;
    if (auto ok = readText(obj, name, parent, text); !ok) return ok;
    out = std::move(text);
    return {};
}

// Only true and false are accepted; 0 and 1 fail as numbers.
Status readBool(const Value& obj, std::string_view name, std::string_view parent, bool& out) {
    const Value* m = given(obj, name);
    if (!m) return {};
    if (!m->is_boolean()) return std::unexpected(typeError(fieldPath(parent, name), *m, "boolean"));
    out = m->get<bool>();
    return {};
}

// A float fails even when it is whole, and an unsigned value above INT64_MAX fails with that value
// in the message.
Status readInt(const Value& obj, std::string_view name, std::string_view parent, std::int64_t& out) {
    const Value* m = given(obj, name);
    if (!m) return {};
    auto i = asInt64(*m);
    if (!i) return std::unexpected(typeError(fieldPath(parent, name), *m, "integer"));
    out = *i;
    return {};
}

// Appends to out rather than replacing it. Null elements become empty strings, and the first other
// non-string fails with its index, for example "a.tags[2]: cannot decode boolean as string".
Status readTextList(const Value& obj, std::string_view name, std::string_view parent, std::vector<std::string>& out) {
    const Value* m = given(obj, name);
    if (!m) return {};
    const std::string at = fieldPath(parent, name);
    if (!m->is_array()) return std::unexpected(typeError(at, *m, "array"));
    out.reserve(out.size() + m->size());
    for (std::size_t i = 0; i < m->size(); ++i) {
        const Value& e = (*m)[i];
        if (e.is_null())
            out.emplace_back();
        else if (e.is_string())
            out.push_back(e.get<std::string>());
        else
            return std::unexpected(typeError(at + "[" + std::to_string(i) + "]", e, "string"));
    }
    return {};
}

// The list is built aside and stored only when every element passes, so a failure leaves out
// unchanged.
Status readTextList(const Value& obj, std::string_view name, std::string_view parent,
                    std::optional<std::vector<std::string>>& out) {
    if (!given(obj, name)) return {};
    std::vector<std::string> list;
    if (auto ok = readTextList(obj, name, parent, list); !ok) return ok;
    out = std::move(list);
    return {};
}

}  // namespace zarnik::base::json
