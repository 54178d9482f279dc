// The part of constant folding that can fail a compile: integer `%` whose
// operands fold to integer literals with a zero divisor ("integer divide by zero"), and a
// `matches` pattern that only becomes a string literal by folding (refused by the
// bytecode stage with the regexp message, printed without position).
#include <deque>

#include "lang/expr/internal.h"

namespace zarnik::lang::expr::detail {

namespace {

struct Value {
    enum Kind : unsigned char { None, Int, Str } kind = None;
    std::int64_t i = 0;
    const std::string* s = nullptr;
};

struct Folder {
    std::optional<PosError> err;       // the last divide by zero in walk order
    std::optional<PosError> regexErr;  // the first folded pattern that does not compile
    std::deque<std::string> strings;

    // Children first, left to right (ast.Walk); the left spine of binary chains in a loop.
    Value walk(Node* n) {
        if (!n) return {};
        if (n->kind == NodeKind::Binary) {
            std::vector<Node*> spine;
            Node* m = n;
            while (m && m->kind == NodeKind::Binary) {
                spine.push_back(m);
                m = m->a;
            }
            Value left = walk(m);
            for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
                Value right = walk((*it)->b);
                left = binary(*it, left, right);
            }
            return left;
        }
        Value va = walk(n->a);
        walk(n->b);
        walk(n->c);
        for (Node* c : n->list) walk(c);
        switch (n->kind) {
        case NodeKind::Integer: return Value{Value::Int, n->ival, nullptr};
        case NodeKind::String: return Value{Value::Str, 0, &n->str};
        case NodeKind::Unary:
            if (va.kind == Value::Int) {
                if (n->str == "-") return Value{Value::Int, static_cast<std::int64_t>(0ULL - static_cast<std::uint64_t>(va.i)), nullptr};
                if (n->str == "+") return va;
            }
            return {};
        default:
            return {};
        }
    }

    ZARNIK_EXPR_NOINLINE Value binary(Node* n, const Value& va, const Value& vb) {
        const std::string& op = n->str;
        if (va.kind == Value::Int && vb.kind == Value::Int) {
            const auto a = static_cast<std::uint64_t>(va.i), b = static_cast<std::uint64_t>(vb.i);
            if (op == "+") return Value{Value::Int, static_cast<std::int64_t>(a + b), nullptr};
            if (op == "-") return Value{Value::Int, static_cast<std::int64_t>(a - b), nullptr};
            if (op == "*") return Value{Value::Int, static_cast<std::int64_t>(a * b), nullptr};
            if (op == "%") {
                if (vb.i == 0) {
                    err = PosError{"integer divide by zero", n->loc, true};
                    return {};
                }
                if (vb.i == -1) return Value{Value::Int, 0, nullptr};
                return Value{Value::Int, va.i % vb.i, nullptr};
            }
            return {};
        }
        if (op == "+" && va.kind == Value::Str && vb.kind == Value::Str) {
            const std::string& joined = strings.emplace_back(*va.s + *vb.s);
            return Value{Value::Str, 0, &joined};
        }
        if (op == "matches" && vb.kind == Value::Str && n->b && n->b->kind != NodeKind::String && !regexErr) {
            if (auto e = goRegexpError(*vb.s)) regexErr = PosError{*e, 0, false};
        }
        return {};
    }
};

}  // namespace

std::optional<PosError> fold(Node* root) {
    Folder f;
    f.walk(root);
    if (f.err) return f.err;
    return f.regexErr;
}

}  // namespace zarnik::lang::expr::detail
