// The writer: values to JSON text with the platform's rules.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/json_internal.h"
#include "base/utf8.h"

namespace zarnik::base::json {
namespace {

using detail::Members;
using detail::membersOf;

// Code points written as \u escapes: the C0 controls that have no short escape, DEL and the
// C1 controls (so that no raw control reaches a terminal showing the output), the three
// characters HTML gives a meaning, and the two separators JavaScript does not allow in a
// string literal.
bool escapedAsHex(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 ||
           cp == 0x2029;
}

void writeHexEscape(std::string& out, char32_t cp) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

void writeString(std::string& out, std::string_view s) {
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
                default:
                    if (escapedAsHex(c)) writeHexEscape(out, c);
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        utf8::Decoded d = utf8::decode(s, i);
        if (!d.valid)
            out += "\\ufffd";
        else if (escapedAsHex(d.cp))
            writeHexEscape(out, d.cp);
        else
            out.append(s.substr(i, d.len));
        i += d.len;
    }
    out += '"';
}

std::string doubleText(double v) {
    ShortestDigits d = shortestDigits(v);
    double a = std::fabs(v);
    if (a != 0 && (a < 1e-6 || a >= 1e21)) return exponentNotation(d, 1);
    return fixedNotation(d);
}

// Writes v; returns false at the first value that JSON cannot hold when `strict`.
bool write(std::string& out, const Value& root, int indent, bool strict, std::string* bad) {
    struct Frame {
        const Value* v;
        std::size_t next;  // index of the next member or element to write
    };
    std::vector<Frame> stack;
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
                // A number held as its written text goes out as those digits.
                if (isNumberText(v)) {
                    out += numberTextOf(v);
                    return true;
                }
                break;
            case Value::value_t::discarded:
                break;
        }
        if (strict) {
            *bad = v.is_binary() ? "binary" : "discarded";
            return false;
        }
        out += "null";
        return true;
    };
    if (!start(root)) return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Value& v = *f.v;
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

std::string encode(const Value& v, int indent) {
    std::string out;
    write(out, v, indent, false, nullptr);
    return out;
}

Result<std::string> encodeChecked(const Value& v, int indent) {
    std::string out, bad;
    if (!write(out, v, indent, true, &bad)) return failure("unsupported value: " + bad);
    return out;
}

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
            for (std::size_t i : order) out.emplace_back(members[i].first, std::move(members[i].second));
            *cur = Value(std::move(sorted));
            for (auto& m : cur->get_ref<Value::object_t&>()) todo.push_back(&m.second);
        } else if (cur->is_array()) {
            for (auto& e : cur->get_ref<Value::array_t&>()) todo.push_back(&e);
        }
    }
    return root;
}

}  // namespace zarnik::base::json
