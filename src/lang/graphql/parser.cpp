// The parser walks the grammar in the platform parser's order and fails with its message
// at the first error; every later step of the platform's parser is then a no-op, so
// stopping at once gives the same result. Selection sets, values and list types nest
// without recursion: a depth counter, a small stack and a loop stand in for the calls.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text_format.h"
#include "lang/graphql/graphql.h"
#include "lang/graphql/lexer.h"

namespace zarnik::lang::graphql {
namespace {

using K = TokenKind;

class Parser {
public:
    explicit Parser(std::string_view src) : lex_(src) { tok_ = lex_.next(); }

    Result<Document> run() {
        Document doc;
        while (tok_.kind != K::Eof) {
            bool ok;
            if (tok_.kind == K::BraceL) {
                doc.operations.emplace_back();  // the shorthand: a query
                ok = selectionSet();
            } else if (tok_.kind != K::Name) {
                ok = unexpected();
            } else if (const std::string_view word = lex_.text(tok_);
                       word == "query" || word == "mutation" || word == "subscription") {
                ok = operation(doc.operations.emplace_back());
            } else if (word == "fragment") {
                ok = fragment(doc.fragments.emplace_back());
            } else {
                ok = unexpected();
            }
            if (!ok) return failure(error_);
        }
        return doc;
    }

private:
    void advance() { tok_ = lex_.next(); }

    bool is(K kind) const { return tok_.kind == kind; }

    bool skip(K kind) {
        if (tok_.kind != kind) return false;
        advance();
        return true;
    }

    bool failAt(const Token& t, std::string_view message) {
        error_ = fmt::format("input:{}:{}: {}", t.line, lex_.column(t), message);
        return false;
    }

    // The token with its value, as "Unexpected" and `Expected "on"` print it.
    std::string describe(const Token& t) const {
        std::string out(tokenKindName(t.kind));
        const std::string v = lex_.value(t);
        if (!v.empty()) {
            out += ' ';
            out += base::quote(v);  // quoted as the platform prints values
        }
        return out;
    }

    bool unexpected() { return failAt(tok_, "Unexpected " + describe(tok_)); }

    bool expect(K kind) {
        if (skip(kind)) return true;
        return failAt(tok_, fmt::format("Expected {}, found {}", tokenKindName(kind),
                                        tokenKindName(tok_.kind)));
    }

    bool name(std::string* out = nullptr) {
        if (!is(K::Name)) return expect(K::Name);
        if (out) out->assign(lex_.text(tok_));
        advance();
        return true;
    }

    // `(` already seen by the caller; an empty list is refused.
    bool openNonEmpty(K close) {
        advance();
        if (is(close))
            return failAt(tok_, fmt::format("expected at least one definition, found {}",
                                            tokenKindName(close)));
        return true;
    }

    bool operation(Operation& op) {
        const std::string_view word = lex_.text(tok_);
        op.kind = word == "query"      ? OperationKind::Query
                  : word == "mutation" ? OperationKind::Mutation
                                       : OperationKind::Subscription;
        advance();
        if (is(K::Name)) name(&op.name);
        return variableDefinitions(op.variables) && directives() && requiredSelectionSet();
    }

    bool fragment(Fragment& f) {
        advance();  // "fragment"
        if (lex_.valueIs(tok_, "on")) return unexpected();
        if (!name(&f.name) || !variableDefinitions(f.variables)) return false;
        if (!(is(K::Name) && lex_.text(tok_) == "on"))
            return failAt(tok_, "Expected \"on\", found " + describe(tok_));
        advance();
        return name(&f.typeCondition) && directives() && requiredSelectionSet();
    }

    bool variableDefinitions(std::vector<VariableDefinition>& out) {
        if (!is(K::ParenL)) return true;
        if (!openNonEmpty(K::ParenR)) return false;
        while (!is(K::ParenR)) {
            VariableDefinition& v = out.emplace_back();
            if (!expect(K::Dollar) || !name(&v.name) || !expect(K::Colon) || !type(v.type))
                return false;
            if (skip(K::Equals)) {
                v.hasDefault = true;
                if (!value(true)) return false;
            }
            if (!directives()) return false;
        }
        advance();
        return true;
    }

    bool type(TypeRef& out) {
        std::size_t lists = 0;
        while (skip(K::BracketL)) ++lists;
        std::string named;
        if (!name(&named)) return false;
        out = TypeRef::named(std::move(named));
        if (skip(K::Bang)) out.wrapNonNull();
        for (; lists > 0; --lists) {
            if (!expect(K::BracketR)) return false;
            out.wrapList();
            if (skip(K::Bang)) out.wrapNonNull();
        }
        return true;
    }

    bool directives() {
        while (skip(K::At))
            if (!name() || !arguments()) return false;
        return true;
    }

    bool arguments() {
        if (!is(K::ParenL)) return true;
        if (!openNonEmpty(K::ParenR)) return false;
        while (!is(K::ParenR))
            if (!name() || !expect(K::Colon) || !value(false)) return false;
        advance();
        return true;
    }

    // One value; lists and objects of any depth. `constant` refuses variables (default
    // values of variables, and everything inside them).
    bool value(bool constant) {
        const std::size_t base = containers_.size();
        for (;;) {
            switch (tok_.kind) {
            case K::BracketL:
            case K::BraceL:
                containers_.push_back(tok_.kind);
                advance();
                break;
            case K::Dollar:
                if (constant) return unexpected();
                advance();
                if (!name()) return false;
                break;
            case K::Int:
            case K::Float:
            case K::String:
            case K::BlockString:
            case K::Name: advance(); break;
            default: return unexpected();
            }
            // Close what ends here, then find where the next value starts.
            for (;;) {
                if (containers_.size() == base) return true;
                if (containers_.back() == K::BracketL) {
                    if (!skip(K::BracketR)) break;  // the next element
                } else {
                    if (!skip(K::BraceR)) {
                        if (!name() || !expect(K::Colon)) return false;
                        break;  // the field's value
                    }
                }
                containers_.pop_back();
            }
        }
    }

    bool requiredSelectionSet() {
        if (!is(K::BraceL)) return expect(K::BraceL);
        return selectionSet();
    }

    // The selection set at `{`, with every set nested in it.
    bool selectionSet() {
        std::size_t depth = 0;
        const auto open = [&] {
            ++depth;
            return openNonEmpty(K::BraceR);
        };
        if (!open()) return false;
        while (depth > 0) {
            if (skip(K::BraceR)) {
                --depth;
                continue;
            }
            if (skip(K::Spread)) {
                if (is(K::Name) && lex_.text(tok_) != "on") {  // a fragment spread
                    advance();
                    if (!directives()) return false;
                    continue;
                }
                // An inline fragment; any token whose value is "on" starts the type
                // condition, even a string.
                if (lex_.valueIs(tok_, "on")) {
                    advance();
                    if (!name()) return false;
                }
                if (!directives()) return false;
                if (!is(K::BraceL)) return expect(K::BraceL);
                if (!open()) return false;
                continue;
            }
            // A field: [alias:] name, arguments, directives, selection set.
            if (!name()) return false;
            if (skip(K::Colon) && !name()) return false;
            if (!arguments() || !directives()) return false;
            if (is(K::BraceL) && !open()) return false;
        }
        return true;
    }

    Lexer lex_;
    Token tok_;
    std::string error_;
    std::vector<K> containers_;  // open lists and objects of the value being read
};

}  // namespace

Result<Document> parse(std::string_view source) { return Parser(source).run(); }

}  // namespace zarnik::lang::graphql
