// Liquid expressions: a longest-match lexer over bytes and a recursive-descent parser of
// the platform's expression grammar. Tokens are read one at a time as the grammar asks for
// them, so a text that the platform's lexer cannot cut (an integer beyond 64 bits, an
// identifier made of non-letters) fails where the platform's parser would meet it.
#include <algorithm>
#include <charconv>

#include "base/text_format.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "lang/liquid/internal.h"

namespace zarnik::lang::liquid::detail {
namespace {

// Token kinds. The four Prefix kinds match the statement prefixes that tags put before their
// arguments, each including its trailing space. Keyword and Property tokens carry only the name,
// without the ':' or '.'.
enum class Tok : std::uint8_t {
    End,
    Bad,  // a text the lexer cannot take: always a syntax error
    PrefixAssign, PrefixLoop, PrefixCycle, PrefixWhen,
    Int, Float, String, True, False, Nil,
    Eq, Ne, Ge, Le, And, Or, Contains, In, DotDot,
    Keyword,   // an identifier directly followed by ':' (text without the colon)
    Ident,
    Property,  // '.' directly followed by an identifier (text without the dot)
    Char,      // any other single byte
};

// One lexed token. `text` is a view into the lexer's input. `ch` is set only for Char, `i` and `f`
// only for Int and Float, and `escaped` only for String.
struct Token {
    Tok kind = Tok::End;
    char ch = 0;
    bool escaped = false;
    std::string_view text;
    std::int64_t i = 0;
    double f = 0;
};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The lexer's blanks, which unlike the scanner's include \v.
bool isExprSpace(char c) { return isScanSpace(c) || c == '\v'; }

// Cuts tokens one at a time from `pos_`, which only moves forward. Lexing never throws. Text that
// cannot be cut yields one Bad token and moves `pos_` to the end, so every later call returns End.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // The order of the tests decides each token. Prefixes come before '%' or '{' is read as a
    // single character. A '-' directly before a digit starts a negative number: "-5" is Int -5,
    // while "- 5" is Char '-' then Int 5.
    Token next() {
        while (pos_ < s_.size() && isExprSpace(s_[pos_])) ++pos_;
        Token t;
        if (pos_ >= s_.size()) return t;
        const std::size_t i = pos_;
        const char c = s_[i];

        // A prefix is recognised only where the remaining text starts with it. For example,
        // "%assign x = 1" gives PrefixAssign, then Ident "x".
        if (c == '%' || c == '{') {
            static constexpr std::pair<std::string_view, Tok> kPrefixes[] = {
                {"%assign ", Tok::PrefixAssign}, {"%loop ", Tok::PrefixLoop},
                {"{%cycle ", Tok::PrefixCycle},  {"{%when ", Tok::PrefixWhen}};
            for (const auto& [p, kind] : kPrefixes)
                if (s_.substr(i).starts_with(p)) return advance(kind, p.size());
        }
        // Inside a word, '-' is an identifier byte, so "a-1" lexes as one identifier and never
        // reaches this test.
        if (isAsciiDigit(c) || (c == '-' && i + 1 < s_.size() && isAsciiDigit(s_[i + 1])))
            return number(i);
        // An unclosed quote becomes a one-byte Char token. No grammar rule accepts that token, so
        // the statement fails as a syntax error.
        if (c == '\'' || c == '"') {
            if (std::size_t close = stringEnd(i); close != std::string_view::npos) {
                t.kind = Tok::String;
                t.text = s_.substr(i + 1, close - i - 1);
                // Only double-quoted text that contains a backslash is marked for decoding by
                // stringLiteral. Single-quoted text keeps its backslashes as they are.
                t.escaped = c == '"' && t.text.find('\\') != std::string_view::npos;
                pos_ = close + 1;
                return t;
            }
            return single();
        }
        // At the end of the input `d` is '\0', which completes none of the two-byte operators.
        const char d = i + 1 < s_.size() ? s_[i + 1] : '\0';
        switch (c) {
            case '=': if (d == '=') return advance(Tok::Eq, 2); break;
            case '!': if (d == '=') return advance(Tok::Ne, 2); break;
            case '>': if (d == '=') return advance(Tok::Ge, 2); break;
            case '<': if (d == '=') return advance(Tok::Le, 2); break;
            // ".." is the range operator. A '.' followed by an identifier is a Property. Any other
            // '.' falls through and becomes a single Char.
            case '.':
                if (d == '.') return advance(Tok::DotDot, 2);
                if (identStart(i + 1)) {
                    std::size_t e = identEnd(i + 1);
                    t.kind = Tok::Property;
                    t.text = s_.substr(i + 1, e - i - 1);
                    pos_ = e;
                    return t;
                }
                break;
            default: break;
        }
        if (identStart(i)) return word(i);
        return single();
    }

private:
    // Takes `len` bytes starting at `pos_`. This is correct because `next` sets `i` to `pos_`
    // after skipping blanks and does not move `pos_` before calling this.
    Token advance(Tok kind, std::size_t len) {
        Token t;
        t.kind = kind;
        t.text = s_.substr(pos_, len);
        pos_ += len;
        return t;
    }

    Token single() {
        Token t = advance(Tok::Char, 1);
        t.ch = t.text[0];
        return t;
    }

    // Jumping to the end means the parser sees Bad exactly once, then End.
    Token bad() {
        Token t;
        t.kind = Tok::Bad;
        pos_ = s_.size();
        return t;
    }

    // Bytes of a letter-like identifier character at i: ASCII letters and '_' (and digits and
    // '-' after the first), or any well-formed multi-byte UTF-8 character, checked later.
    std::size_t identChar(std::size_t i, bool first) const {
        // Returns the byte count of one identifier character at `i`, or 0 when there is none,
        // including past the end. For a non-ASCII byte, any well-formed UTF-8 sequence is accepted
        // here. Whether it is a letter is checked later in validIdentifier.
        if (i >= s_.size()) return 0;
        const char c = s_[i];
        if (isAsciiLetter(c) || c == '_') return 1;
        if (!first && (isAsciiDigit(c) || c == '-')) return 1;
        if (static_cast<unsigned char>(c) < 0x80) return 0;
        base::utf8::Decoded d = base::utf8::decode(s_, i);
        return d.valid ? d.len : 0;
    }
    bool identStart(std::size_t i) const { return identChar(i, true) != 0; }

    // The end of the identifier that starts at i, with its optional final '?'.
    std::size_t identEnd(std::size_t i) const {
        // The caller has already checked identStart(i). At most one '?' is taken, and only at the
        // end. For "a-b?c", the identifier is "a-b?" and 'c' starts the next token.
        i += identChar(i, true);
        while (std::size_t n = identChar(i, false)) i += n;
        if (i < s_.size() && s_[i] == '?') ++i;
        return i;
    }

    // Returns the index of the matching closing quote, or npos. In double quotes a backslash skips
    // the next byte, so in "a\"b" the escaped quote does not close the string. Single quotes have
    // no escapes.
    std::size_t stringEnd(std::size_t i) const {
        const char q = s_[i];
        for (std::size_t k = i + 1; k < s_.size(); ++k) {
            if (s_[k] == q) return k;
            if (q == '"' && s_[k] == '\\') ++k;
        }
        return std::string_view::npos;
    }

    // Reads optional '-', then digits, then a fraction only if '.' is followed by a digit. "3.5"
    // is a Float. "3." gives Int 3 and then a Char '.'. "1..5" gives Int 1 and then DotDot.
    Token number(std::size_t i) {
        std::size_t j = i + (s_[i] == '-' ? 1 : 0);
        while (j < s_.size() && isAsciiDigit(s_[j])) ++j;
        bool isFloat = j + 1 < s_.size() && s_[j] == '.' && isAsciiDigit(s_[j + 1]);
        if (isFloat) {
            ++j;
            while (j < s_.size() && isAsciiDigit(s_[j])) ++j;
        }
        Token t;
        t.text = s_.substr(i, j - i);
        const char* b = s_.data() + i;
        const char* e = s_.data() + j;
        if (isFloat) {
            t.kind = Tok::Float;
            auto r = std::from_chars(b, e, t.f);
            // from_chars reports out of range for overflow and underflow alike. A nonzero digit
            // before the point means the value is too large. So "1e..."-free text like "0.000…1"
            // reads as 0, and a huge integer part with a fraction is refused.
            if (r.ec == std::errc::result_out_of_range) {
                // Only a value beyond the largest double is refused; a tiny one reads as 0.
                std::size_t intDigits = t.text.find('.');
                bool big = t.text.substr(0, intDigits).find_first_of("123456789") !=
                           std::string_view::npos;
                if (big) return bad();
                t.f = 0;
            }
        } else {
            t.kind = Tok::Int;
            // An integer outside the int64 range, such as 9223372036854775808, makes from_chars
            // fail, and the token becomes Bad.
            auto r = std::from_chars(b, e, t.i);
            if (r.ec != std::errc()) return bad();
        }
        pos_ = j;
        return t;
    }

    Token word(std::size_t i) {
        const std::size_t e = identEnd(i);
        Token t;
        t.text = s_.substr(i, e - i);
        pos_ = e;
        // The keyword test comes before the word table, so "true:" is a Keyword named "true", not
        // True. The colon is consumed with the name.
        if (e < s_.size() && s_[e] == ':') {
            t.kind = Tok::Keyword;
            ++pos_;
            return t;
        }
        static constexpr std::pair<std::string_view, Tok> kWords[] = {
            {"true", Tok::True}, {"false", Tok::False},       {"nil", Tok::Nil},
            {"and", Tok::And},   {"or", Tok::Or},             {"contains", Tok::Contains},
            {"in", Tok::In}};
        for (const auto& [w, kind] : kWords)
            if (t.text == w) {
                t.kind = kind;
                return t;
            }
        // A word made only of ASCII is always valid. Only a word with a non-ASCII character can
        // make the lexer stop here.
        if (!validIdentifier(t.text)) return bad();
        t.kind = Tok::Ident;
        return t;
    }

    // A letter or '_' first, then letters, decimal digits, marks, '_' or '-'.
    static bool validIdentifier(std::string_view id) {
        // ASCII identifiers are valid by the way they were cut.
        if (std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return true;
        // The final '?' is not a letter, so it is removed before the character checks.
        if (id.ends_with('?')) id.remove_suffix(1);
        bool first = true, ok = true;
        // An invalid UTF-8 sequence or a non-letter first character clears `ok`. A later character
        // may also be a digit, a mark or '-'.
        base::utf8::forEach(id, [&](char32_t c, std::size_t, std::size_t, bool valid) {
            bool letter = valid && (c == '_' || base::unicode::isLetter(c));
            bool more = valid && (c == '-' || base::unicode::isDigit(c) || base::unicode::isMark(c));
            if (!(letter || (!first && more))) ok = false;
            first = false;
        });
        return ok;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// Builds a Program from one statement with one token of lookahead. Each grammar method appends
// nodes to `out_.nodes` and returns the node index through its out-parameter. A false return with
// no `error_` set reports the generic syntax error.
class Parser {
public:
    Parser(std::string_view text, Program& out) : text_(text), lex_(text), out_(out) {}

    // The Program is cleared first, so one Program can be reused as scratch. `root` is set only
    // after a successful parse.
    std::optional<std::string> run() {
        out_.clear();
        std::uint32_t root = 0;
        if (!statement(root)) return error_ ? error_ : syntaxError();
        out_.root = root;
        return std::nullopt;
    }

private:
    // The lexer is asked for a token only when the parser needs to look at one. Repeated calls
    // return the same cached token.
    const Token& peek() {
        if (!haveLook_) {
            look_ = lex_.next();
            haveLook_ = true;
        }
        return look_;
    }
    // Returns a copy of the lookahead token and marks it consumed. The copy stays valid after the
    // next peek.
    Token take() {
        peek();
        haveLook_ = false;
        return look_;
    }
    bool atChar(char c) {
        const Token& t = peek();
        return t.kind == Tok::Char && t.ch == c;
    }
    bool expectChar(char c) {
        if (!atChar(c)) return false;
        take();
        return true;
    }

    std::string syntaxError() const { return "syntax error in " + base::quote(text_); }
    bool failWith(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // Nodes refer to each other by these indices into `nodes`.
    std::uint32_t add(const ExprNode& n) {
        out_.nodes.push_back(n);
        return static_cast<std::uint32_t>(out_.nodes.size() - 1);
    }
    // Lists are gathered on one stack shared by all levels (a nested list is taken off
    // before the outer one continues), then copied out in one piece.
    std::size_t listStart() const { return out_.stack.size(); }
    void push(std::uint32_t item) { out_.stack.push_back(item); }
    // Moves the entries pushed since `start` into `lists` as one contiguous run. For example, with
    // stack [7], start 1 and pushes of 9 and 10, the node gets listSize 2 over [9, 10], and the
    // stack returns to [7].
    std::uint32_t addList(ExprNode n, std::size_t start) {
        n.listBegin = static_cast<std::uint32_t>(out_.lists.size());
        n.listSize = static_cast<std::uint32_t>(out_.stack.size() - start);
        out_.lists.insert(out_.lists.end(), out_.stack.begin() + static_cast<std::ptrdiff_t>(start),
                          out_.stack.end());
        out_.stack.resize(start);
        return add(n);
    }

    // Bounds the nesting of brackets and parentheses. Going past kMaxExpressionDepth gives the
    // generic syntax error.
    bool enter() { return ++depth_ <= kMaxExpressionDepth; }
    void leave() { --depth_; }

    // Every branch must be followed by End. Any token left over makes the whole statement a syntax
    // error.
    bool statement(std::uint32_t& root) {
        switch (peek().kind) {
            case Tok::PrefixAssign:
                take();
                // An assignment target is a name followed by any number of properties. A bracket
                // index is not accepted here.
                if (peek().kind != Tok::Ident) return false;
                take();
                while (peek().kind == Tok::Property) {
                    take();
                    out_.dottedTarget = true;
                }
                if (!expectChar('=') || !cond(root)) return false;
                out_.kind = StatementKind::Assign;
                break;
            case Tok::PrefixLoop:
                take();
                // The short-circuit order makes these take the loop variable first, then "in".
                if (take().kind != Tok::Ident || take().kind != Tok::In) return false;
                if (!filtered(root) || !loopModifiers()) return false;
                out_.kind = StatementKind::Loop;
                break;
            case Tok::PrefixCycle:
                take();
                // The grammar is a first value, optionally ':' and a second value, then further
                // values after ','. Cycle values add no nodes, so `root` stays 0.
                if (!cycleValue()) return false;
                if (atChar(':')) {
                    take();
                    if (!cycleValue()) return false;
                }
                while (atChar(',')) {
                    take();
                    if (!cycleValue()) return false;
                }
                out_.kind = StatementKind::Cycle;
                break;
            case Tok::PrefixWhen:
                take();
                if (!expr(root)) return false;
                // Values are separated by ',' or "or". Only the first expression becomes `root`.
                // Later ones are parsed for syntax only.
                while (atChar(',') || peek().kind == Tok::Or) {
                    take();
                    std::uint32_t next;
                    if (!expr(next)) return false;
                }
                out_.kind = StatementKind::When;
                break;
            default:
                if (!cond(root)) return false;
                out_.kind = StatementKind::Expression;
        }
        return peek().kind == Tok::End;
    }

    // A bare word other than "reversed" is refused as soon as it is read; a "word:" once
    // its value has been read.
    bool loopModifiers() {
        // Modifiers may come in any order and may repeat. For example, "limit: 2 reversed" is
        // accepted.
        for (;;) {
            const Token& t = peek();
            if (t.kind == Tok::Ident) {
                std::string_view name = take().text;
                if (name != "reversed") return failWith("undefined loop modifier " + base::quote(name));
            } else if (t.kind == Tok::Keyword) {
                std::string_view name = take().text;
                std::uint32_t value;
                if (!expr(value)) return false;
                if (name != "limit" && name != "offset" && name != "cols")
                    return failWith("undefined loop modifier " + base::quote(name));
            } else {
                return true;
            }
        }
    }

    // Only string literals may be cycled through; another literal is refused as soon as it
    // is read, its value shown as the platform's message shows it: an integer as a character
    // literal ('A'), any other as "%!q(bool=true)", "%!q(float64=1.5)" or "%!q(<nil>)".
    bool cycleValue() {
        Token t = take();
        switch (t.kind) {
            case Tok::String: return true;
            case Tok::Int: return failWith("expected a string for " + quoteRune(t.i));
            case Tok::Float:
                return failWith("expected a string for %!q(float64=" + base::formatDouble(t.f) + ")");
            case Tok::True: return failWith("expected a string for %!q(bool=true)");
            case Tok::False: return failWith("expected a string for %!q(bool=false)");
            case Tok::Nil: return failWith("expected a string for %!q(<nil>)");
            // Any non-literal, such as a variable, gives the generic syntax error, not a message.
            default: return false;
        }
    }

    bool cond(std::uint32_t& out) {
        std::uint32_t first;
        return expr(first) && condFrom(first, out);
    }

    // The rest of a condition whose first operand `first` has been read.
    bool condFrom(std::uint32_t first, std::uint32_t& out) {
        std::uint32_t r;
        if (!relFrom(first, r)) return false;
        // A single relation is returned as it is, with no Logic node around it.
        if (peek().kind != Tok::And && peek().kind != Tok::Or) {
            out = r;
            return true;
        }
        const std::size_t operands = listStart();
        push(r);
        ExprNode n;
        n.kind = ExprKind::Logic;
        // The ops of this chain start here in `ops`. Their count follows from listSize minus one.
        n.opsBegin = static_cast<std::uint32_t>(out_.ops.size());
        while (peek().kind == Tok::And || peek().kind == Tok::Or) {
            out_.ops.push_back(take().kind == Tok::And ? Op::And : Op::Or);
            std::uint32_t next;
            if (!expr(next) || !relFrom(next, r)) return false;
            push(r);
        }
        out = addList(n, operands);
        return true;
    }

    // Comparison operands are plain expressions: a filtered one cannot be compared.
    bool relFrom(std::uint32_t lhs, std::uint32_t& out) {
        if (atChar('|')) return filters(lhs, out);
        Op op = Op::None;
        const Token& t = peek();
        switch (t.kind) {
            case Tok::Eq: op = Op::Eq; break;
            case Tok::Ne: op = Op::Ne; break;
            case Tok::Ge: op = Op::Ge; break;
            case Tok::Le: op = Op::Le; break;
            case Tok::Contains: op = Op::Contains; break;
            // The lexer makes only "<=" and ">=" as tokens, so a lone '<' or '>' arrives as a
            // Char.
            case Tok::Char:
                if (t.ch == '<') op = Op::Lt;
                if (t.ch == '>') op = Op::Gt;
                break;
            default: break;
        }
        if (op == Op::None) {
            out = lhs;
            return true;
        }
        take();
        ExprNode n;
        n.kind = ExprKind::Compare;
        n.op = op;
        n.a = lhs;
        // The right operand is a plain expression. In "a == b == c", the second "==" is left
        // unread, and statement then fails at the End check.
        if (!expr(n.b)) return false;
        out = add(n);
        return true;
    }

    bool filtered(std::uint32_t& out) {
        std::uint32_t subject;
        if (!expr(subject)) return false;
        if (!atChar('|')) {
            out = subject;
            return true;
        }
        return filters(subject, out);
    }

    // A filter name may be a bare Ident, which takes no arguments, or "name:" followed by
    // arguments. Each filter's arguments are moved off the stack before the filter itself is
    // pushed onto the chain. "x | plus: 1 | upcase" gives Filtered(x) with [Filter plus [1],
    // Filter upcase []].
    bool filters(std::uint32_t subject, std::uint32_t& out) {
        const std::size_t chain = listStart();
        while (atChar('|')) {
            take();
            Token name = take();
            ExprNode f;
            f.kind = ExprKind::Filter;
            f.text = name.text;
            const std::size_t args = listStart();
            if (name.kind == Tok::Keyword) {
                // The first argument is positional; later ones may be "key: value".
                std::uint32_t a;
                if (!expr(a)) return false;
                push(a);
                while (atChar(',')) {
                    take();
                    if (peek().kind == Tok::Keyword) {
                        ExprNode kw;
                        kw.kind = ExprKind::KeywordArg;
                        kw.text = take().text;
                        if (!expr(kw.a)) return false;
                        push(add(kw));
                    } else {
                        if (!expr(a)) return false;
                        push(a);
                    }
                }
            } else if (name.kind != Tok::Ident) {
                return false;
            }
            const std::uint32_t filter = addList(f, args);
            push(filter);
        }
        ExprNode n;
        n.kind = ExprKind::Filtered;
        n.a = subject;
        out = addList(n, chain);
        return true;
    }

    // A primary followed by any number of ".name" and "[expr]" steps. "a.b[0]" gives Path with
    // base a and steps [Property b, Index 0].
    bool expr(std::uint32_t& out) {
        std::uint32_t base;
        if (!primary(base)) return false;
        const std::size_t steps = listStart();
        for (;;) {
            if (peek().kind == Tok::Property) {
                ExprNode p;
                p.kind = ExprKind::Property;
                p.text = take().text;
                push(add(p));
            } else if (atChar('[')) {
                take();
                if (!enter()) return false;
                ExprNode ix;
                ix.kind = ExprKind::Index;
                if (!expr(ix.a) || !expectChar(']')) return false;
                leave();
                const std::uint32_t step = add(ix);
                push(step);
            } else {
                break;
            }
        }
        // With no steps, the primary itself is the result, and no Path node is made.
        if (out_.stack.size() == steps) {
            out = base;
            return true;
        }
        ExprNode n;
        n.kind = ExprKind::Path;
        n.a = base;
        out = addList(n, steps);
        return true;
    }

    bool primary(std::uint32_t& out) {
        Token t = take();
        ExprNode n;
        // For a String token, the text is the content between the quotes.
        n.text = t.text;
        switch (t.kind) {
            case Tok::Int: n.kind = ExprKind::Int; n.i = t.i; break;
            case Tok::Float: n.kind = ExprKind::Float; n.f = t.f; break;
            case Tok::String: n.kind = ExprKind::String; n.escaped = t.escaped; break;
            case Tok::True: n.kind = ExprKind::True; break;
            case Tok::False: n.kind = ExprKind::False; break;
            case Tok::Nil: n.kind = ExprKind::Nil; break;
            case Tok::Ident: n.kind = ExprKind::Variable; break;
            case Tok::Char:
                // '(' is the only character that can start an expression.
                if (t.ch == '(') return group(out);
                return false;
            default: return false;
        }
        out = add(n);
        return true;
    }

    // After '(': a range (a..b) of plain expressions, or a parenthesized condition.
    bool group(std::uint32_t& out) {
        if (!enter()) return false;
        ExprNode n;
        std::uint32_t first;
        if (!expr(first)) return false;
        if (peek().kind == Tok::DotDot) {
            take();
            n.kind = ExprKind::Range;
            n.a = first;
            if (!expr(n.b)) return false;
        } else {
            n.kind = ExprKind::Group;
            if (!condFrom(first, n.a)) return false;
        }
        if (!expectChar(')')) return false;
        leave();
        out = add(n);
        return true;
    }

    std::string_view text_;
    Lexer lex_;
    Program& out_;
    Token look_;
    bool haveLook_ = false;
    int depth_ = 0;
    std::optional<std::string> error_;
};

}  // namespace

// Resets every collection and flag so that a reused Program keeps nothing from the previous parse.
void Program::clear() {
    kind = StatementKind::Expression;
    nodes.clear();
    lists.clear();
    stack.clear();
    ops.clear();
    root = 0;
    dottedTarget = false;
}

// The Program holds views into `text`, so `text` must outlive any use of `out`.
std::optional<std::string> parseStatement(std::string_view text, Program& out) {
    return Parser(text, out).run();
}

// Decodes \\, \", \n, \t and \r. Any other escape keeps both the backslash and the character:
// "a\qb" stays as "a\qb". A final backslash is copied as it is.
std::string stringLiteral(const ExprNode& n) {
    if (!n.escaped) return std::string(n.text);
    std::string out;
    out.reserve(n.text.size());
    for (std::size_t i = 0; i < n.text.size(); ++i) {
        char c = n.text[i];
        if (c != '\\' || i + 1 == n.text.size()) {
            out += c;
            continue;
        }
        char e = n.text[++i];
        switch (e) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            default:
                out += '\\';
                out += e;
        }
    }
    return out;
}

}  // namespace zarnik::lang::liquid::detail
