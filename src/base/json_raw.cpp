// The raw-text scanner: checks, re-layouts and member spans without building values.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json_internal.h"
#include "base/json_raw.h"
#include "base/json_records.h"
#include "base/utf8.h"

namespace zarnik::base::json {

using namespace detail;

namespace {

// Appends a scanned string literal as it is written, but for the marks that reorder or break
// a line (see lineBreakingMark), which go as \u escapes.
void appendShownLiteral(std::string& out, std::string_view lit) {
    // `from` marks the start of the bytes not yet copied, so plain runs are appended in one piece
    // when a mark or the end is reached rather than byte by byte.
    std::size_t from = 0;
    for (std::size_t i = 0; i < lit.size();) {
        const auto c = static_cast<unsigned char>(lit[i]);
        // Only the bytes 0xD8 and 0xE2 lead to a decode; every other byte stays in the pending
        // run.
        if (c != 0xD8 && c != 0xE2) {
            ++i;
            continue;
        }
        const utf8::Decoded d = utf8::decode(lit, i);
        // An invalid sequence, or a code point that is not such a mark, is not rewritten; it is
        // stepped over by its decoded length and stays in the pending run.
        if (d.valid && lineBreakingMark(d.cp)) {
            out.append(lit.substr(from, i - from));
            constexpr char kHex[] = "0123456789abcdef";
            const auto cp = static_cast<std::uint32_t>(d.cp);  // below U+FFFF: four digits
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
            from = i + d.len;
        }
        i += d.len;
    }
    // Copies the tail after the last mark, or the whole literal when no mark was met.
    out.append(lit.substr(from));
}

}  // namespace

// Walks with a sink that builds nothing, so only syntax and nesting are checked; expectEnd then
// refuses anything but white space after the value.
Status check(std::string_view text) {
    NullSink sink;
    auto end = walk(text, 0, sink);
    if (!end) return std::unexpected(end.error());
    return expectEnd(text, *end);
}

bool valid(std::string_view text) { return check(text).has_value(); }

std::string nestedTooDeepText() { return fmt::format("nested deeper than {} levels", kMaxDepth); }

// Costs up to two more walks of the text. A text that valid() accepts also gets "not valid JSON",
// because nestedTooDeep returns false for it.
std::string invalidReason(std::string_view text) {
    return nestedTooDeep(text) ? nestedTooDeepText() : "not valid JSON";
}

bool nestedTooDeep(std::string_view text) {
    NullSink sink;
    // A text that passes the limited walk is never reported as too deep, whatever follows the
    // value.
    if (walk(text, 0, sink)) return false;
    // The same walk with no limit: the stack is a vector of ours, so no depth overflows it.
    auto end = walk(text, 0, sink, std::numeric_limits<int>::min() / 2);
    // True only when the unlimited walk succeeds and only white space follows; a text that fails
    // for any other reason gives false.
    return end && expectEnd(text, *end);
}

Result<std::string> compact(std::string_view text) {
    // Once check has accepted the text, each scanString result below is dereferenced without a
    // test.
    if (auto st = check(text); !st) return std::unexpected(st.error());
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        // String literals are copied whole, so white space inside them is kept; outside them every
        // isSpace byte is dropped.
        if (c == '"') {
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

// With an empty prefix and the indent "  ", {"a":[1,2]} comes out as { on the first line, then
// "a": [ at one indent, 1, and 2 at two indents, then ] at one indent and } at none.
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
    // Starting past the leading white space keeps the output from opening with a newline; later
    // white space is dropped by the first branch.
    for (std::size_t i = skipSpace(text, 0); i < text.size();) {
        char c = text[i];
        if (isSpace(c)) {
            ++i;
        } else if (c == '"') {
            std::size_t e = *scanString(text, i);
            appendShownLiteral(out, text.substr(i, e - i));
            i = e;
        } else if (c == '{' || c == '[') {
            // Looks past white space for the matching close, so { } and [ ] come out as {} and []
            // with no new line and no change of depth.
            std::size_t next = skipSpace(text, i + 1);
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
            // The depth drops before the newline, so the closing bracket lines up with the line
            // that opened it.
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
    // For null, a wrong kind or an empty text, the whole text is checked first, so a malformed
    // text reports its syntax error rather than a kind mismatch. A well-formed null then succeeds
    // without any call to `each`.
    if (kind == "null" || kind != (open == '{' ? "object" : "array")) {
        if (auto st = check(text); !st) return st;
        if (kind == "null") return {};
        return failure(fmt::format("cannot decode {} as {}", kind, open == '{' ? "object" : "array"));
    }
    const char close = open == '{' ? '}' : ']';
    NullSink sink;
    pos = skipSpace(text, pos + 1);
    if (pos < text.size() && text[pos] == close) {
        ++pos;
    } else {
        // One key buffer is reused for every member; for an array it stays empty, and that empty
        // key is what `each` receives.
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
            // Each value is walked with the same non-building sink to find the end of its span; a
            // malformed value ends the loop with its error after `each` has already run for the
            // earlier children.
            auto ve = walk(text, start, sink, 1);
            if (!ve) return std::unexpected(ve.error());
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
    // Only white space may follow the closing bracket.
    return expectEnd(text, pos);
}

}  // namespace

Result<std::vector<RawMember>> objectMembers(std::string_view text) {
    std::vector<RawMember> out;
    auto st = forEachChild(text, '{', [&](const std::string& key, std::string_view value) {
        // Every member is kept, repeated keys included, unlike parse, which keeps only the last of
        // them.
        out.push_back({key, value});
    });
    if (!st) return std::unexpected(st.error());
    return out;
}

Result<std::vector<std::string_view>> arrayElements(std::string_view text) {
    std::vector<std::string_view> out;
    auto st = forEachChild(text, '[', [&](const std::string&, std::string_view value) { out.push_back(value); });
    if (!st) return std::unexpected(st.error());
    return out;
}

Result<std::optional<std::string_view>> memberSpan(std::string_view text, std::string_view name) {
    std::optional<std::string_view> found;
    auto st = forEachChild(text, '{', [&](const std::string& key, std::string_view value) {
        // The match test runs for every member and does not stop at a hit, so the last matching
        // member wins and the rest of the object is still checked.
        if (keyMatches(key, name)) found = value;
    });
    if (!st) return std::unexpected(st.error());
    return found;
}

std::string_view rawKind(std::string_view text) {
    std::size_t pos = skipSpace(text, 0);
    // An empty text, or one of only white space, gives "".
    if (pos >= text.size()) return "";
    switch (text[pos]) {
        case '{': return "object";
        case '[': return "array";
        case '"': return "string";
        case 't': case 'f': return "boolean";
        case 'n': return "null";
        // Any other first byte, including one that no JSON value starts with, is named a number;
        // the result means something only for well-formed text.
        default: return "number";
    }
}

}  // namespace zarnik::base::json
