// The writer: values to JSON text with the platform's rules.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/json_internal.h"
#include "base/json_writer.h"
#include "base/utf8.h"

namespace zarnik::base::json {
namespace {


// Code points written as \u escapes: the C0 controls that have no short escape, DEL and the
// C1 controls (so that no raw control reaches a terminal showing the output), the three
// characters HTML gives a meaning, and the marks that reorder or break a line (the two
// separators among them, which JavaScript does not allow in a string literal).
bool escapedAsHex(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == '<' || cp == '>' || cp == '&' ||
           detail::lineBreakingMark(cp);
}

void writeHexEscape(std::string& out, char32_t cp) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

// Printable ASCII that goes out as it is.
constexpr std::array<bool, 256> kPlainByte = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7f; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    return plain;
}();
constexpr bool plainByte(unsigned char c) { return kPlainByte[c]; }

// Writes s as a string literal. With `badUtf8` given, a byte that is not valid UTF-8 stops
// the writing instead of being written as \ufffd: its offset in s goes to *badUtf8 and the
// result is false.
bool writeString(std::string& out, std::string_view s, std::size_t* badUtf8 = nullptr) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        // Runs of plain bytes are copied whole.
        std::size_t run = i;
        while (run < s.size() && plainByte(static_cast<unsigned char>(s[run]))) ++run;
        if (run > i) {
            out.append(s.data() + i, run - i);
            i = run;
            if (i == s.size()) break;
        }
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
                default:
                    if (escapedAsHex(c)) writeHexEscape(out, c);
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        utf8::Decoded d = utf8::decode(s, i);
        if (!d.valid && badUtf8) {
            *badUtf8 = i;
            return false;
        }
        if (!d.valid)
            out += "\\ufffd";
        else if (escapedAsHex(d.cp))
            writeHexEscape(out, d.cp);
        else
            out.append(s.substr(i, d.len));
        i += d.len;
    }
    out += '"';
    return true;
}

std::string doubleText(double v) {
    ShortestDigits d = shortestDigits(v);
    double a = std::fabs(v);
    if (a != 0 && (a < 1e-6 || a >= 1e21)) return exponentNotation(d, 1);
    return fixedNotation(d);
}

struct WriteMode {
    int indent = -1;
    bool strict = false;
    bool strictUtf8 = false;  // refuse invalid UTF-8 (with strict) instead of writing \ufffd
    bool sorted = false;     // object members in byte order of the keys, at every depth
    std::size_t depth = 0;   // levels of indentation the value's own lines begin at
};

// Writes v; returns false at the first value that JSON cannot hold when `strict` (and, with
// `strictUtf8`, at the first string that is not valid UTF-8), its refusal in *bad.
bool write(std::string& out, const Value& root, const WriteMode& mode, std::string* bad) {
    const int indent = mode.indent;
    const bool strict = mode.strict;
    struct Frame {
        const Value* v;
        std::size_t next;   // index of the next member or element to write
        std::size_t order;  // where the object's member order begins in `order` (sorted mode)
    };
    std::vector<Frame> stack;
    // The member order of every open object in sorted mode, one run per open object.
    std::vector<std::uint32_t> order;
    auto newline = [&](std::size_t depth) {
        if (indent < 0) return;
        out += '\n';
        out.append((mode.depth + depth) * static_cast<std::size_t>(indent), ' ');
    };
    auto open = [&](const Value& v) {
        std::size_t at = order.size();
        if (mode.sorted && v.is_object()) {
            const auto members = Access::object(v).members();
            for (std::size_t i = 0; i < members.size(); ++i) order.push_back(static_cast<std::uint32_t>(i));
            std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(at), order.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return members[a].first < members[b].first; });
        }
        stack.push_back({&v, 0, at});
    };
    // Writes a string or a key; false when a strict writing refuses it.
    auto text = [&](const std::string& s) {
        std::size_t at = 0;
        if (writeString(out, s, mode.strictUtf8 ? &at : nullptr)) return true;
        *bad = fmt::format("string is not valid UTF-8 (byte offset {})", at);
        return false;
    };
    // Writes a scalar, or opens a container and pushes it; returns false on a refused value.
    auto start = [&](const Value& v) {
        switch (v.kind()) {
            case Value::Kind::Null: out += "null"; return true;
            case Value::Kind::Boolean: out += v.get<bool>() ? "true" : "false"; return true;
            case Value::Kind::Integer: out += fmt::format("{}", v.get<std::int64_t>()); return true;
            case Value::Kind::Unsigned: out += fmt::format("{}", v.get<std::uint64_t>()); return true;
            case Value::Kind::Double: {
                double d = v.get<double>();
                if (!std::isfinite(d)) {
                    if (strict) {
                        *bad = "unsupported value: " + formatDouble(d);
                        return false;
                    }
                    out += "null";
                    return true;
                }
                out += doubleText(d);
                return true;
            }
            // A number held as its written text goes out as those digits.
            case Value::Kind::NumberText: out += Access::text(v); return true;
            case Value::Kind::String: return text(Access::text(v));
            case Value::Kind::Object:
                if (v.empty()) {
                    out += "{}";
                } else {
                    out += '{';
                    open(v);
                }
                return true;
            case Value::Kind::Array:
                if (v.empty()) {
                    out += "[]";
                } else {
                    out += '[';
                    open(v);
                }
                return true;
        }
        out += "null";
        return true;
    };
    if (!start(root)) return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Value& v = *f.v;
        if (f.next == v.size()) {
            order.resize(f.order);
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
            if (mode.sorted) i = order[f.order + i];
            const Member& m = Access::object(v).members()[i];
            if (!text(m.first)) return false;
            out += indent < 0 ? ":" : ": ";
            child = &m.second;
        } else {
            child = &Access::array(v)[i];
        }
        // `f` may dangle after start() pushes; it is not used again this round.
        if (!start(*child)) return false;
    }
    return true;
}

}  // namespace

std::string encode(const Value& v, int indent) {
    std::string out;
    write(out, v, {.indent = indent}, nullptr);
    return out;
}

Result<std::string> encodeChecked(const Value& v, int indent) {
    std::string out, bad;
    if (!write(out, v, {.indent = indent, .strict = true}, &bad)) return failure(bad);
    return out;
}

Result<std::string> encodeStrict(const Value& v, int indent) {
    std::string out, bad;
    if (!write(out, v, {.indent = indent, .strict = true, .strictUtf8 = true}, &bad)) return failure(bad);
    return out;
}

Status appendSorted(std::string& out, const Value& v, int indent, std::size_t depth) {
    std::string bad;
    const std::size_t before = out.size();
    if (!write(out, v, {.indent = indent, .strict = true, .sorted = true, .depth = depth}, &bad)) {
        out.resize(before);
        return failure(bad);
    }
    return {};
}

Value sortKeys(const Value& v) {
    Value root = v;
    std::vector<Value*> todo{&root};
    while (!todo.empty()) {
        Value* cur = todo.back();
        todo.pop_back();
        if (cur->is_object()) {
            auto& object = Access::object(*cur);
            auto members = object.members();
            std::vector<std::size_t> order(members.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return members[a].first < members[b].first;
            });
            std::vector<Member> sorted;
            sorted.reserve(members.size());
            for (std::size_t i : order) sorted.emplace_back(std::move(members[i].first), std::move(members[i].second));
            object.assign(std::move(sorted));
            for (auto& m : object.members()) todo.push_back(&m.second);
        } else if (cur->is_array()) {
            for (auto& e : Access::array(*cur)) todo.push_back(&e);
        }
    }
    return root;
}

}  // namespace zarnik::base::json
