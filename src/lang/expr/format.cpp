// Error texts: "message (line:col)", then the source line and a caret under the column.
#include <cstdio>

#include "base/text_format.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "lang/expr/internal.h"

namespace zarnik::lang::expr::detail {

namespace utf8 = base::utf8;

// Builds Go's %#U spelling: at least four uppercase hex digits, then the quoted character only
// when it is printable. 0x41 gives "U+0041 'A'" and 0x7 gives "U+0007".
std::string goSharpU(char32_t r) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
    std::string out = buf;
    const bool printable = r < 0x80 ? (r >= 0x20 && r < 0x7f) : base::unicode::isPrint(r);
    if (printable) {
        out += " '";
        utf8::append(out, r);
        out += "'";
    }
    return out;
}

std::string formatError(std::string_view src, const PosError& e) {
    if (!e.positioned) return e.message;
    // The scan counts code points up to e.from; lineStart is the byte offset after the last line
    // feed seen, and column counts code points since then.
    std::size_t line = 1, column = 0, runes = 0, lineStart = 0;
    for (std::size_t i = 0; i < src.size();) {
        if (runes == e.from) break;
        utf8::Decoded d = utf8::decode(src, i);
        if (d.cp == '\n') {
            lineStart = i + 1;
            ++line;
            column = 0;
        } else {
            ++column;
        }
        ++runes;
        i += d.len;
    }
    std::size_t lineEnd = src.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = src.size();
    // An error on an empty line gets no position. For "a\n" with from 2, lineStart and lineEnd are
    // both 2, so the bare message is returned.
    if (lineStart == lineEnd) return e.message;

    std::string out = e.message;
    out += " (";
    out += std::to_string(line);
    out += ':';
    out += std::to_string(column + 1);
    out += ")\n | ";
    // Bytes are copied unchanged, so multi-byte characters survive, and tabs become spaces. The
    // caret's dot count is the column in code points.
    for (std::size_t i = lineStart; i < lineEnd; ++i) out += src[i] == '\t' ? ' ' : src[i];
    out += "\n | ";
    out.append(column, '.');
    out += '^';
    return out;
}

// Gives the kind name, then the token's value passed through base::quote in parentheses when the
// value is non-empty.
std::string Token::str() const {
    const char* k = "EOF";
    switch (kind) {
    case TokKind::Identifier: k = "Identifier"; break;
    case TokKind::Number: k = "Number"; break;
    case TokKind::String: k = "String"; break;
    case TokKind::Bytes: k = "Bytes"; break;
    case TokKind::Operator: k = "Operator"; break;
    case TokKind::Bracket: k = "Bracket"; break;
    case TokKind::Eof: k = "EOF"; break;
    }
    if (value.empty()) return k;
    std::string s = k;
    s += '(';
    s += base::quote(value);
    s += ')';
    return s;
}

}  // namespace zarnik::lang::expr::detail
