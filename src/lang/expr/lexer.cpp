// The lazy lexer: a state machine that produces tokens as the parser asks for them, so
// the first problem in reading order wins. Positions are code-point offsets; an invalid
// UTF-8 byte is one character (U+FFFD).
#include "base/text_format.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "lang/expr/internal.h"

namespace zarnik::lang::expr::detail {

namespace utf8 = base::utf8;

namespace {

// End-of-input marker returned by nextRune. As -1 cast to char32_t it lies above every code point,
// and `contains` and `isAlphabetic` exclude it explicitly so no character class ever matches the
// end.
constexpr char32_t kEof = static_cast<char32_t>(-1);

bool contains(std::u32string_view set, char32_t r) {
    return r != kEof && set.find(r) != std::u32string_view::npos;
}

// Value of ch as a hex digit, or 16 for anything else, so `digitVal(ch) < base` tests for a digit
// of base 8 or 16. OR-ing 0x20 folds ASCII upper case to lower, so 'B' (0x42) becomes 'b' (0x62)
// and yields 11.
int digitVal(char32_t ch) {
    if (ch >= '0' && ch <= '9') return static_cast<int>(ch - '0');
    const char32_t l = ch | 0x20;
    if (ch != kEof && l >= 'a' && l <= 'f') return static_cast<int>(l - 'a' + 10);
    return 16;
}

// Byte-level hex value for unescape, with -1 for a non-hex byte, which makes the escape invalid.
int unhex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns CR and CRLF each into one LF, so "a\r\nb" becomes "a\nb" before escapes are read.
std::string normalizeNewlines(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\r') {
            out += '\n';
            if (i + 1 < v.size() && v[i + 1] == '\n') ++i;
        } else {
            out += v[i];
        }
    }
    return out;
}

// unescape of a quoted string (quotes included); bytes selects the bytes-literal rules.
bool unescape(std::string_view raw, bool bytes, std::string& out) {
    // Returns false on any malformed input. The lexer then reports "unable to unescape string", so
    // this is where escapes that scanEscape let through, such as "\477", are rejected.
    std::string value = normalizeNewlines(raw);
    const std::size_t n = value.size();
    // The text must be at least the two quotes, and the quotes must match and be ' or ".
    if (n < 2) return false;
    if (value[0] != value[n - 1] || (value[0] != '"' && value[0] != '\'')) return false;
    std::string_view s(value);
    s = s.substr(1, n - 2);
    out.clear();
    out.reserve(s.size());
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s[0]);
        // A non-ASCII byte is copied as it is in a bytes literal. In a string literal it is
        // decoded as UTF-8, and an invalid sequence becomes U+FFFD.
        if (c >= 0x80) {
            if (bytes) {
                out += static_cast<char>(c);
                s.remove_prefix(1);
            } else {
                utf8::Decoded d = utf8::decode(s, 0);
                utf8::append(out, d.valid ? d.cp : utf8::kReplacement);
                s.remove_prefix(d.len);
            }
            continue;
        }
        if (c != '\\') {
            out += static_cast<char>(c);
            s.remove_prefix(1);
            continue;
        }
        // A backslash as the last character has nothing to escape.
        if (s.size() <= 1) return false;
        const char e = s[1];
        s.remove_prefix(2);
        char32_t v = 0;
        bool multibyte = false;
        switch (e) {
        case 'a': v = '\a'; break;
        case 'b': v = '\b'; break;
        case 'f': v = '\f'; break;
        case 'n': v = '\n'; break;
        case 'r': v = '\r'; break;
        case 't': v = '\t'; break;
        case 'v': v = '\v'; break;
        case '\\': v = '\\'; break;
        case '\'': v = '\''; break;
        case '"': v = '"'; break;
        case '`': v = '`'; break;
        case '?': v = '?'; break;
        case 'x': case 'X': case 'u': case 'U': {
            if (bytes && (e == 'u' || e == 'U')) return false;
            if (e == 'u' && !s.empty() && s[0] == '{') {
                std::size_t close = s.find('}');
                if (close == std::string_view::npos || close < 2 || close > 7) return false;
                std::uint32_t acc = 0;
                for (std::size_t j = 1; j < close; ++j) {
                    int x = unhex(static_cast<unsigned char>(s[j]));
                    if (x < 0) return false;
                    acc = acc << 4 | static_cast<std::uint32_t>(x);
                }
                s.remove_prefix(close + 1);
                if (acc > 0x10FFFF) return false;
                v = acc;
                multibyte = true;
                break;
            }
            std::size_t digits = (e == 'x' || e == 'X') ? 2 : (e == 'u' ? 4 : 8);
            if (s.size() < digits) return false;
            std::uint32_t acc = 0;
            for (std::size_t j = 0; j < digits; ++j) {
                int x = unhex(static_cast<unsigned char>(s[j]));
                if (x < 0) return false;
                acc = acc << 4 | static_cast<std::uint32_t>(x);
            }
            s.remove_prefix(digits);
            // Values above the last code point fail, e.g. \U00110000.
            if (acc > 0x10FFFF) return false;
            v = acc;
            // In a bytes literal \xFF yields the single byte 0xFF. In a string literal the same
            // escape is treated as U+00FF and appended as its two-byte UTF-8 form.
            multibyte = !(bytes && (e == 'x' || e == 'X'));
            break;
        }
        // Octal takes a leading 0-3 plus exactly two more octal digits, so the largest is \377 =
        // 255.
        case '0': case '1': case '2': case '3': {
            if (s.size() < 2) return false;
            std::uint32_t acc = static_cast<std::uint32_t>(e - '0');
            for (int j = 0; j < 2; ++j) {
                char x = s[static_cast<std::size_t>(j)];
                if (x < '0' || x > '7') return false;
                acc = acc * 8 + static_cast<std::uint32_t>(x - '0');
            }
            s.remove_prefix(2);
            v = acc;
            multibyte = !bytes;
            break;
        }
        default:
            return false;
        }
        // ASCII values and single-byte escapes go in as one byte. Others are UTF-8 encoded, with
        // surrogates (D800-DFFF) replaced by U+FFFD.
        if (v < 0x80 || !multibyte) {
            out += static_cast<char>(v);
        } else {
            const bool validRune = v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
            utf8::append(out, validRune ? v : utf8::kReplacement);
        }
    }
    return true;
}

}  // namespace

bool isAlphabetic(char32_t r) {
    // '_' and '$' count as letters, so they may start identifiers.
    return r == '_' || r == '$' || (r != kEof && base::unicode::isLetter(r));
}

bool isAlphaNumeric(char32_t r) {
    return isAlphabetic(r) || (r != kEof && base::unicode::isDigit(r));
}

// True when s is non-empty, its first character is alphabetic and every later one alphanumeric, by
// the same classes the lexer uses for identifiers.
bool isValidIdentifier(std::string_view s) {
    if (s.empty()) return false;
    bool first = true;
    for (std::size_t i = 0; i < s.size();) {
        utf8::Decoded d = utf8::decode(s, i);
        if (first ? !isAlphabetic(d.cp) : !isAlphaNumeric(d.cp)) return false;
        first = false;
        i += d.len;
    }
    return true;
}

// At the end of input it only sets eof_ and does not advance, so a later backup knows to clear the
// flag instead of stepping back. lastSize_ keeps the width of the character just read for one
// cheap backup.
char32_t Lexer::nextRune() {
    if (endByte_ >= src_.size()) {
        eof_ = true;
        return kEof;
    }
    utf8::Decoded d = utf8::decode(src_, endByte_);
    endByte_ += d.len;
    ++endRune_;
    lastSize_ = d.len;
    return d.cp;
}

char32_t Lexer::peekRune() const {
    if (endByte_ >= src_.size()) return kEof;
    return utf8::decode(src_, endByte_).cp;
}

// Undoes one nextRune. After a second backup in a row lastSize_ is 0, and the width of the
// previous character is found by decoding backwards.
void Lexer::backup() {
    if (eof_) {
        eof_ = false;
    } else if (endRune_ > 0) {
        std::size_t sz = lastSize_ ? lastSize_ : utf8::decodeLast(src_, endByte_).len;
        endByte_ -= sz;
        --endRune_;
        lastSize_ = 0;
    }
}

// The token spans the code points from the last commit to the current position; commit then starts
// the next token there.
void Lexer::emitValue(TokKind k, std::string v) {
    Token t;
    t.kind = k;
    t.value = std::move(v);
    t.from = startRune_;
    t.to = endRune_;
    queue_.push_back(std::move(t));
    commit();
}

void Lexer::emitEOF() {
    Token t;
    t.kind = TokKind::Eof;
    // The EOF token stands on the last character of the source, or at 0 for an empty source, so an
    // error at the end points at real text.
    t.from = endRune_ > 0 ? endRune_ - 1 : 0;
    t.to = endRune_;
    queue_.push_back(std::move(t));
    commit();
}

bool Lexer::accept(std::u32string_view valid) {
    if (contains(valid, peekRune())) {
        nextRune();
        return true;
    }
    return false;
}

void Lexer::acceptRun(std::u32string_view valid) {
    while (accept(valid)) {
    }
}

// Reads one character past the run, then backs up. If the run ends the input, that backup only
// clears eof_.
void Lexer::acceptAlphaNumericRun() {
    while (isAlphaNumeric(nextRune())) {
    }
    backup();
}

void Lexer::error(std::string msg) {
    // Only the first error is kept. It is placed at the last character read, or just past the end
    // when the end was reached: for "'ab" endRune_ is 3 with eof_ set, so from is 3.
    if (err_) return;
    std::size_t end = endRune_ + (eof_ ? 1 : 0);
    PosError e;
    e.message = std::move(msg);
    e.from = end > 0 ? end - 1 : 0;
    err_ = std::move(e);
}

bool Lexer::next(Token& out, std::optional<PosError>& err) {
    while (state_ != State::Done && !err_ && queue_.empty()) step();
    if (err_) {
        err = err_;
        return false;
    }
    if (!queue_.empty()) {
        out = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }
    err.reset();
    return false;
}

// Requires n digits of the given base, starting with ch. On return ch holds the character after
// them.
void Lexer::scanDigits(char32_t& ch, int base, int n) {
    while (n > 0 && digitVal(ch) < base) {
        ch = nextRune();
        --n;
    }
    if (n > 0) error("invalid char escape");
}

// Called after a backslash was read. It returns the character following the escape, which
// scanString takes as its next character to test.
char32_t Lexer::scanEscape(char32_t quote) {
    char32_t ch = nextRune();
    switch (ch) {
    case 'a': case 'b': case 'f': case 'n': case 'r': case 't': case 'v': case '\\':
        ch = nextRune();
        break;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
        // scanDigits requires three octal digits in total, counting the one already read.
        scanDigits(ch, 8, 3);
        break;
    case 'x':
        ch = nextRune();
        scanDigits(ch, 16, 2);
        break;
    case 'u':
        ch = nextRune();
        if (ch == '{') {
            // The braced form looks ahead at each character and takes only what belongs to
            // it, so a character that does not (a missing digit, a seventh digit, anything
            // but "}" after the digits) is reported at the last character taken: `'\u{}'`
            // stands at the "{".
            int count = 0;
            while (count < 6 && digitVal(peekRune()) < 16) {
                nextRune();
                ++count;
            }
            if (count == 0 || peekRune() != '}') {
                error("invalid char escape");
            } else {
                nextRune();
                ch = nextRune();
            }
        } else {
            scanDigits(ch, 16, 4);
        }
        break;
    case 'U':
        ch = nextRune();
        scanDigits(ch, 16, 8);
        break;
    default:
        // Besides the listed letters, only the enclosing quote may be escaped: in "..." the escape
        // \' is an error here.
        if (ch == quote) {
            ch = nextRune();
        } else {
            error("invalid char escape");
        }
        break;
    }
    return ch;
}

// Reads through the closing quote, so word() includes both quotes. A newline or the end of input
// before it means the literal is unterminated.
void Lexer::scanString(char32_t quote) {
    char32_t ch = nextRune();
    while (ch != quote) {
        if (ch == '\n' || ch == kEof) {
            error("literal not terminated");
            return;
        }
        if (ch == '\\') {
            ch = scanEscape(quote);
        } else {
            ch = nextRune();
        }
    }
}

// A doubled quote inside stands for one quote: `a``b` reads as a`b. escapedQuotes counts the pairs
// so the common case can copy the text unchanged.
void Lexer::scanRawString(char32_t quote) {
    std::size_t escapedQuotes = 0;
    for (;;) {
        char32_t ch = nextRune();
        while (ch == quote && peekRune() == quote) {
            nextRune();
            ch = nextRune();
            ++escapedQuotes;
        }
        if (ch == quote) break;
        if (ch == kEof) {
            error("literal not terminated");
            return;
        }
    }
    // The content without the enclosing backticks, taken as written. Raw strings go through no
    // unescaping or newline normalisation.
    std::string_view str = src_.substr(startByte_ + 1, endByte_ - 1 - (startByte_ + 1));
    if (escapedQuotes == 0) {
        emitValue(TokKind::String, std::string(str));
        return;
    }
    std::string b;
    b.reserve(str.size());
    bool skipped = false;
    // Drops the first backtick of each doubled pair and keeps the second.
    for (char c : str) {
        if (c == '`') {
            if (!skipped) {
                skipped = true;
                continue;
            }
            skipped = false;
        }
        b += c;
    }
    emitValue(TokKind::String, std::move(b));
}

// A 0x, 0o or 0b prefix selects the digit set, and underscores are accepted anywhere in each run.
// Because hex digits include e and E, "0x1e5" is all digits. Returns false when a letter or digit
// follows the number: for "12ab" it reads one more character, so the reported word is "12a".
bool Lexer::scanNumber() {
    std::u32string_view digits = U"0123456789_";
    if (accept(U"0")) {
        if (accept(U"xX")) {
            digits = U"0123456789abcdefABCDEF_";
        } else if (accept(U"oO")) {
            digits = U"01234567_";
        } else if (accept(U"bB")) {
            digits = U"01_";
        }
    }
    acceptRun(digits);
    // Position before a possible '.', restored when that '.' starts "..", so "1..5" lexes as
    // Number "1" followed by the ".." operator.
    const std::size_t eb = endByte_, er = endRune_;
    const bool eo = eof_;
    if (accept(U".")) {
        if (peekRune() == '.') {
            endByte_ = eb;
            endRune_ = er;
            eof_ = eo;
            return true;
        }
        acceptRun(digits);
    }
    if (accept(U"eE")) {
        accept(U"+-");
        acceptRun(digits);
    }
    if (isAlphaNumeric(peekRune())) {
        nextRune();
        return false;
    }
    return true;
}

// Each call does the work of one state. Root reads one character and either emits a token or hands
// over to another state, which usually re-reads from a backed-up position.
void Lexer::step() {
    switch (state_) {
    case State::Done:
        return;
    case State::Root: {
        const char32_t r = nextRune();
        if (r == kEof) {
            emitEOF();
            state_ = State::Done;
            return;
        }
        // Whitespace is dropped by moving the token start past it.
        if (base::unicode::isSpace(r)) {
            commit();
            return;
        }
        if (r == '\'' || r == '"') {
            scanString(r);
            std::string value;
            if (!unescape(word(), false, value)) error("unable to unescape string");
            emitValue(TokKind::String, std::move(value));
            return;
        }
        if (r == '`') {
            scanRawString(r);
            return;
        }
        // A b or B is a bytes prefix only when a quote follows immediately; otherwise it starts an
        // identifier.
        if ((r == 'b' || r == 'B') && (peekRune() == '\'' || peekRune() == '"')) {
            const char32_t quote = nextRune();
            scanString(quote);
            std::string value;
            // substr(1) removes the prefix letter so unescape sees the quotes at both ends.
            if (!unescape(word().substr(1), true, value)) error("unable to unescape string");
            emitValue(TokKind::Bytes, std::move(value));
            return;
        }
        if (r >= '0' && r <= '9') {
            backup();
            state_ = State::Number;
            return;
        }
        switch (r) {
        case '?': state_ = State::Question; return;
        case '/': state_ = State::Slash; return;
        case '#': state_ = State::Pointer; return;
        case '|': accept(U"|"); emit(TokKind::Operator); return;
        case ':': accept(U":"); emit(TokKind::Operator); return;
        case '(': case '[': case '{': case ')': case ']': case '}':
            emit(TokKind::Bracket);
            return;
        case ',': case ';': case '%': case '+': case '-': case '^':
            emit(TokKind::Operator);
            return;
        case '&': case '!': case '=': case '*': case '<': case '>':
            // Each of these may take one more of &, = or *, forming "&&", "!=", "==", "**", "<=",
            // ">=", and also pairs such as "=*".
            accept(U"&=*");
            emit(TokKind::Operator);
            return;
        case '.':
            backup();
            state_ = State::Dot;
            return;
        default: break;
        }
        if (isAlphabetic(r)) {
            backup();
            state_ = State::Identifier;
            return;
        }
        error("unrecognized character: " + goSharpU(r));
        state_ = State::Done;
        return;
    }
    case State::Number:
        if (!scanNumber()) {
            error("bad number syntax: " + base::quote(word()));
            state_ = State::Done;
            return;
        }
        emit(TokKind::Number);
        state_ = State::Root;
        return;
    case State::Dot:
        // Re-reads the '.'. A digit after it makes a number like ".5". Otherwise the token is "."
        // or "..".
        nextRune();
        if (accept(U"0123456789")) {
            backup();
            state_ = State::Number;
            return;
        }
        accept(U".");
        emit(TokKind::Operator);
        state_ = State::Root;
        return;
    case State::Identifier: {
        acceptAlphaNumericRun();
        std::string_view w = word();
        if (w == "not") {
            state_ = State::Not;
            return;
        }
        // Word operators become Operator tokens; every other word is an Identifier.
        if (w == "in" || w == "or" || w == "and" || w == "matches" || w == "contains" ||
            w == "startsWith" || w == "endsWith" || w == "let" || w == "if" || w == "else") {
            emit(TokKind::Operator);
        } else {
            emit(TokKind::Identifier);
        }
        state_ = State::Root;
        return;
    }
    case State::Not: {
        // Emits "not", skips spaces only (not tabs or newlines), then joins a following in,
        // matches, contains, startsWith or endsWith as a second Operator token. Otherwise it
        // rewinds to just after the spaces, which stay skipped.
        emit(TokKind::Operator);
        acceptRun(U" ");
        commit();
        const std::size_t eb = endByte_, er = endRune_;
        const bool eo = eof_;
        acceptAlphaNumericRun();
        std::string_view w = word();
        if (w == "in" || w == "matches" || w == "contains" || w == "startsWith" || w == "endsWith") {
            emit(TokKind::Operator);
        } else {
            endByte_ = eb;
            endRune_ = er;
            eof_ = eo;
        }
        state_ = State::Root;
        return;
    }
    case State::Question:
        accept(U".?");
        emit(TokKind::Operator);
        state_ = State::Root;
        return;
    case State::Slash:
        if (accept(U"/")) {
            state_ = State::LineComment;
            return;
        }
        if (accept(U"*")) {
            state_ = State::BlockComment;
            return;
        }
        emit(TokKind::Operator);
        state_ = State::Root;
        return;
    case State::LineComment:
        // Skips up to and including the newline, or to the end of input.
        for (;;) {
            char32_t r = nextRune();
            if (r == kEof || r == '\n') break;
        }
        commit();
        state_ = State::Root;
        return;
    case State::BlockComment:
        for (;;) {
            char32_t r = nextRune();
            if (r == kEof) {
                error("unclosed comment");
                state_ = State::Done;
                return;
            }
            if (r == '*' && accept(U"/")) break;
        }
        commit();
        state_ = State::Root;
        return;
    case State::Pointer: {
        // "#" or "##", then the name right after it, if any, as an Identifier: "#index" gives
        // Operator "#" and Identifier "index".
        accept(U"#");
        emit(TokKind::Operator);
        acceptAlphaNumericRun();
        if (!word().empty()) emit(TokKind::Identifier);
        state_ = State::Root;
        return;
    }
    }
}

}  // namespace zarnik::lang::expr::detail
