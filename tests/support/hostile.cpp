/*
 * Builds and reads JSON and GraphQL text for tests. resultFields scans the first operation of a
 * GraphQL document with DocReader, a cursor it advances by hand, and lists the operation's
 * top-level result keys; resultsReply turns those keys into a data object that gives each key the
 * same raw JSON value. jsonStringText quotes bytes as a JSON string, and rewriteJSON re-serializes
 * a parsed value through it while letting hooks replace strings and numbers. unescapeJSON undoes
 * JSON escapes, joining surrogate pairs into one code point.
 */
#include "support/hostile.h"

#include <fmt/format.h>

#include "base/json_value.h"
#include "base/utf8.h"

namespace zarnik::testing {
namespace {

bool nameStart(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }

// A reader over a GraphQL document that steps over what carries no structure: blanks,
// commas, comments and string literals.
struct DocReader {
    std::string_view doc;
    // Byte index of the next unread character. An escape step in skipString can carry it past the
    // end, which done() treats as the end.
    std::size_t i = 0;

    bool done() const { return i >= doc.size(); }
    // Returns '\0' past the end, so callers can compare without checking done() first: '\0'
    // matches no token.
    char peek() const { return done() ? '\0' : doc[i]; }

    void skipIgnored() {
        while (!done()) {
            const char c = doc[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
                ++i;
            } else if (c == '#') {
                while (!done() && doc[i] != '\n') ++i;
            } else {
                break;
            }
        }
    }

    // Expects i on the opening quote. The two-byte escape step makes "a\"b" end at its last quote
    // rather than the escaped one.
    void skipString() {
        const bool block = doc.substr(i, 3) == "\"\"\"";
        i += block ? 3 : 1;
        while (!done()) {
            if (doc[i] == '\\') {
                i += 2;
            } else if (block ? doc.substr(i, 3) == "\"\"\"" : doc[i] == '"') {
                i += block ? 3 : 1;
                return;
            } else {
                ++i;
            }
        }
    }

    // Returns the run of name characters at i, or "" if there is none. Callers check nameStart
    // first, so a leading digit is never taken.
    std::string name() {
        const std::size_t start = i;
        while (!done() && nameChar(doc[i])) ++i;
        return std::string(doc.substr(start, i - start));
    }

    // From an opening bracket to just past its closing one, strings and nested brackets included.
    void skipGroup(char open, char close) {
        // The caller puts i on the opening bracket, so the first character read makes depth 1. For
        // "(a:(b))" depth goes 1, 2, 1, 0, and the call returns just past the last ")". Brackets
        // inside strings and comments are stepped over and never counted.
        int depth = 0;
        while (!done()) {
            const char c = doc[i];
            if (c == '"') {
                skipString();
                continue;
            }
            if (c == '#') {
                skipIgnored();
                continue;
            }
            ++i;
            if (c == open) ++depth;
            if (c == close && --depth == 0) return;
        }
    }
};

}  // namespace

std::vector<std::string> resultFields(std::string_view document) {
    DocReader r{document};
    // The first operation: a bare selection set, or query/mutation/subscription. Fragment
    // definitions before it are stepped over whole.
    while (true) {
        r.skipIgnored();
        if (r.done()) return {};
        if (r.peek() == '{') break;
        if (r.peek() == '"') {
            r.skipString();
            continue;
        }
        // Punctuation and anything else outside a name is stepped over one byte at a time.
        if (!nameStart(r.peek())) {
            ++r.i;
            continue;
        }
        const std::string word = r.name();
        if (word == "fragment") {
            while (!r.done() && r.peek() != '{') ++r.i;
            r.skipGroup('{', '}');
            continue;
        }
        if (word == "query" || word == "mutation" || word == "subscription") {
            // Name, variable definitions and directives, up to the selection set.
            while (!r.done() && r.peek() != '{') {
                if (r.peek() == '(') {
                    r.skipGroup('(', ')');
                } else if (r.peek() == '"') {
                    r.skipString();
                } else {
                    ++r.i;
                }
            }
            // Leaves i on the selection set's "{", or at the end, where the key loop returns
            // nothing.
            break;
        }
    }
    std::vector<std::string> keys;
    ++r.i;  // the selection set's "{"
    while (true) {
        r.skipIgnored();
        if (r.done() || r.peek() == '}') return keys;
        // A spread adds no key: "...Frag" reads one name, and "... on Type" reads two. The inline
        // fragment's braces are skipped by the loop below, so its fields are not listed.
        if (r.doc.substr(r.i, 3) == "...") {
            r.i += 3;
            r.skipIgnored();
            if (nameStart(r.peek())) r.name();  // "on" or the fragment's name
            r.skipIgnored();
            if (nameStart(r.peek())) r.name();  // the type condition
        } else if (nameStart(r.peek())) {
            std::string key = r.name();
            r.skipIgnored();
            // With "me: user(id: 1)" the key is "me".
            if (r.peek() == ':') {  // an alias: the key is the alias, the field follows
                ++r.i;
                r.skipIgnored();
                r.name();
            }
            // __typename is left out, so a reply built from these keys has no entry for it.
            if (key != "__typename") keys.push_back(std::move(key));
        } else {
            ++r.i;
            continue;
        }
        // Arguments, directives and the sub-selection of what was just read.
        while (true) {
            r.skipIgnored();
            if (r.peek() == '(') {
                r.skipGroup('(', ')');
            } else if (r.peek() == '@') {
                ++r.i;
                r.name();
            } else if (r.peek() == '{') {
                r.skipGroup('{', '}');
            } else {
                break;
            }
        }
    }
}

// value is inserted raw and must itself be JSON text. For "query Q { me: user { id } posts }" and
// "null" the result is {"data":{"me":null,"posts":null}}; a document with no fields gives
// {"data":{}}.
std::string resultsReply(std::string_view document, std::string_view value) {
    std::string body = "{\"data\":{";
    bool first = true;
    for (const std::string& key : resultFields(document)) {
        if (!first) body += ",";
        first = false;
        body += jsonStringText(key) + ":" + std::string(value);
    }
    return body + "}}";
}

std::string jsonStringText(std::string_view bytes) {
    std::string out = "\"";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += fmt::format("\\u{:04x}", c);
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Object keys come out in items() order. A string hook must return complete JSON text, quotes
// included. Booleans, null, and numbers when no number hook is set come from dump().
std::string rewriteJSON(const base::json::Value& value, const JsonRewrite& rewrite) {
    if (value.is_object()) {
        std::string out = "{";
        bool first = true;
        for (const auto& [k, v] : value.items()) {
            if (!first) out += ",";
            first = false;
            out += jsonStringText(k) + ":" + rewriteJSON(v, rewrite);
        }
        return out + "}";
    }
    if (value.is_array()) {
        std::string out = "[";
        bool first = true;
        for (const auto& v : value) {
            if (!first) out += ",";
            first = false;
            out += rewriteJSON(v, rewrite);
        }
        return out + "]";
    }
    if (value.is_string()) {
        const auto& s = value.str();
        return rewrite.string ? rewrite.string(s) : jsonStringText(s);
    }
    if (base::json::isNumber(value) && rewrite.number) return rewrite.number(value);
    return value.dump();
}

namespace {

// Reads exactly four hex digits, most significant first: "00e9" gives 0xE9. Returns false if fewer
// than four bytes remain or any byte is not hex.
bool hex4(std::string_view text, std::size_t at, unsigned long& cp) {
    if (at + 4 > text.size()) return false;
    cp = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        const char c = text[k];
        cp <<= 4;
        if (c >= '0' && c <= '9') {
            cp |= static_cast<unsigned long>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            cp |= static_cast<unsigned long>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            cp |= static_cast<unsigned long>(c - 'A' + 10);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string unescapeJSON(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char e = text[++i];
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                unsigned long cp = 0;
                if (!hex4(text, i + 1, cp)) {
                    out += "\\u";
                    break;
                }
                i += 4;
                unsigned long low = 0;
                if (cp >= 0xD800 && cp < 0xDC00 && text.substr(i + 1, 2) == "\\u" && hex4(text, i + 3, low) &&
                    low >= 0xDC00 && low < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                base::utf8::append(out, static_cast<char32_t>(cp));
                break;
            }
            // Any other escaped character is copied without its backslash, so an unknown "\q"
            // becomes "q".
            default: out += e; break;  // \" \\ \/
        }
    }
    return out;
}

}  // namespace zarnik::testing
