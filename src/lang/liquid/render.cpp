// Rendering, as far as registered tags need it: text, the output of expressions without
// filters, registered tags, and templates read through the engine's store.
#include <vector>
#include <fmt/format.h>

#include "base/text_format.h"
#include "base/utf8.h"
#include "lang/liquid/internal.h"

namespace zarnik::lang::liquid {
namespace detail {

// Templates that include each other stop here even on an engine without a depth guard, so
// that a template including itself cannot exhaust the native stack.
inline constexpr int kMaxFileDepth = 100;

namespace {

bool truthy(const Value& v) {
    return !(v.isNil() || (v.kind() == Value::Kind::Bool && !v.asBool()));
}

bool isNumber(const Value& v) {
    return v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Float;
}
double asDouble(const Value& v) {
    return v.kind() == Value::Kind::Int ? static_cast<double>(v.asInt()) : v.asFloat();
}

bool equal(const Value& a, const Value& b) {
    if (isNumber(a) && isNumber(b)) {
        if (a.kind() == Value::Kind::Int && b.kind() == Value::Kind::Int) return a.asInt() == b.asInt();
        return asDouble(a) == asDouble(b);
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Value::Kind::Nil: return true;
        case Value::Kind::Bool: return a.asBool() == b.asBool();
        case Value::Kind::String: return a.asString() == b.asString();
        case Value::Kind::Array: {
            const auto& x = a.asArray();
            const auto& y = b.asArray();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!equal(x[i], y[i])) return false;
            return true;
        }
        case Value::Kind::Map: {
            const auto& x = a.asMap();
            const auto& y = b.asMap();
            if (x.size() != y.size()) return false;
            for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
                if (i->first != j->first || !equal(i->second, j->second)) return false;
            return true;
        }
        case Value::Kind::Range:
            return a.asRange().first == b.asRange().first && a.asRange().last == b.asRange().last;
        default: return false;
    }
}

// <0, 0 or >0 for two numbers or two strings; nothing for values that have no order.
std::optional<int> order(const Value& a, const Value& b) {
    if (isNumber(a) && isNumber(b)) {
        if (a.kind() == Value::Kind::Int && b.kind() == Value::Kind::Int)
            return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt() ? 1 : 0;
        double x = asDouble(a), y = asDouble(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.isString() && b.isString()) return a.asString().compare(b.asString());
    return std::nullopt;
}

bool contains(const Value& hay, const Value& needle) {
    switch (hay.kind()) {
        case Value::Kind::String:
            return needle.isString() && hay.asString().find(needle.asString()) != std::string::npos;
        case Value::Kind::Array:
            for (const Value& item : hay.asArray())
                if (equal(item, needle)) return true;
            return false;
        case Value::Kind::Map:
            return needle.isString() && hay.asMap().contains(needle.asString());
        default: return false;
    }
}

std::int64_t toInt(const Value& v) {
    if (v.kind() == Value::Kind::Int) return v.asInt();
    if (v.kind() == Value::Kind::Float) {
        double d = v.asFloat();
        // Only values inside the 64-bit range convert; others (and NaN) count as 0.
        if (d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
    }
    return 0;
}

Value property(const Value& v, std::string_view name) {
    switch (v.kind()) {
        case Value::Kind::Map: {
            const auto& m = v.asMap();
            if (auto it = m.find(name); it != m.end()) return it->second;
            if (name == "size") return Value::integer(static_cast<std::int64_t>(m.size()));
            return {};
        }
        case Value::Kind::Array: {
            const auto& a = v.asArray();
            if (name == "size") return Value::integer(static_cast<std::int64_t>(a.size()));
            if (name == "first" && !a.empty()) return a.front();
            if (name == "last" && !a.empty()) return a.back();
            return {};
        }
        case Value::Kind::String:
            if (name == "size")
                return Value::integer(static_cast<std::int64_t>(base::utf8::count(v.asString())));
            return {};
        default: return {};
    }
}

Value index(const Value& v, const Value& at) {
    if (v.kind() == Value::Kind::Array && isNumber(at)) {
        const auto& a = v.asArray();
        std::int64_t i = toInt(at);
        const auto n = static_cast<std::int64_t>(a.size());
        if (i < 0) i += n;
        if (i < 0 || i >= n) return {};
        return a[static_cast<std::size_t>(i)];
    }
    if (v.kind() == Value::Kind::Map && at.isString()) return property(v, at.asString());
    return {};
}

// The text that an object outputs: nothing for nil, the items one after another for a list.
void appendOutput(std::string& out, const Value& v) {
    if (v.isNil()) return;
    if (v.kind() == Value::Kind::Array) {
        for (const Value& item : v.asArray()) appendOutput(out, item);
        return;
    }
    out += formatValue(v);
}

class Evaluator {
public:
    Evaluator(const Program& p, const Bindings& vars, const Engine& engine)
        : p_(p), vars_(vars), engine_(engine) {}

    // Recursion follows the parentheses and brackets of the expression only, which the
    // parser has bounded; chains of properties, filters and and/or are loops.
    std::expected<Value, std::string> eval(std::uint32_t i) const {
        const ExprNode& n = p_.nodes[i];
        switch (n.kind) {
            case ExprKind::Nil: return Value();
            case ExprKind::True: return Value::boolean(true);
            case ExprKind::False: return Value::boolean(false);
            case ExprKind::Int: return Value::integer(n.i);
            case ExprKind::Float: return Value::number(n.f);
            case ExprKind::String: return Value::string(stringLiteral(n));
            case ExprKind::Variable: {
                auto it = vars_.find(n.text);
                return it == vars_.end() ? Value() : it->second;
            }
            case ExprKind::Path: {
                auto v = eval(n.a);
                if (!v) return v;
                for (std::uint32_t k = 0; k < n.listSize; ++k) {
                    const ExprNode& step = p_.nodes[p_.lists[n.listBegin + k]];
                    if (step.kind == ExprKind::Property) {
                        v = property(*v, step.text);
                    } else {
                        auto at = eval(step.a);
                        if (!at) return at;
                        v = index(*v, *at);
                    }
                }
                return v;
            }
            case ExprKind::Range: {
                auto a = eval(n.a);
                if (!a) return a;
                auto b = eval(n.b);
                if (!b) return b;
                return Value::range(toInt(*a), toInt(*b));
            }
            case ExprKind::Group: return eval(n.a);
            case ExprKind::Compare: {
                auto a = eval(n.a);
                if (!a) return a;
                auto b = eval(n.b);
                if (!b) return b;
                return Value::boolean(compare(n.op, *a, *b));
            }
            case ExprKind::Logic: {
                // `and` and `or` share one level and group from the right, as Liquid has
                // them: a and b or c is a and (b or c). The operands are evaluated in order.
                std::vector<bool> truth;
                truth.reserve(n.listSize);
                for (std::uint32_t k = 0; k < n.listSize; ++k) {
                    auto v = eval(p_.lists[n.listBegin + k]);
                    if (!v) return v;
                    truth.push_back(truthy(*v));
                }
                bool result = truth.empty() ? false : truth.back();
                for (std::uint32_t k = n.listSize > 0 ? n.listSize - 1 : 0; k > 0; --k)
                    result = p_.ops[n.opsBegin + k - 1] == Op::And ? (truth[k - 1] && result) : (truth[k - 1] || result);
                return Value::boolean(result);
            }
            case ExprKind::Filtered: {
                // Filters are not applied here; an unknown one fails as on the platform.
                std::string_view name = p_.nodes[p_.lists[n.listBegin]].text;
                if (!engine_.hasFilter(name)) return std::unexpected("undefined filter " + base::quote(name));
                return std::unexpected("filter " + base::quote(name) +
                                       " is not applied when rendering with this engine");
            }
            default:
                return std::unexpected(std::string("syntax error"));
        }
    }

private:
    static bool compare(Op op, const Value& a, const Value& b) {
        switch (op) {
            case Op::Eq: return equal(a, b);
            case Op::Ne: return !equal(a, b);
            case Op::Contains: return contains(a, b);
            default: break;
        }
        std::optional<int> c = order(a, b);
        if (!c) return false;
        switch (op) {
            case Op::Lt: return *c < 0;
            case Op::Gt: return *c > 0;
            case Op::Le: return *c <= 0;
            case Op::Ge: return *c >= 0;
            default: return false;
        }
    }

    const Program& p_;
    const Bindings& vars_;
    const Engine& engine_;
};

}  // namespace

struct RenderState {
    const Engine& engine;
    Bindings vars;
    int fileDepth = 0;

    RenderContext context(const Tree& tree, std::size_t node) const { return RenderContext(*this, tree, node); }
    static const Tree& treeOf(const Template& t) { return *t.tree_; }

    const TagDef* tag(std::string_view name) const {
        auto it = engine.tags_.find(name);
        return it == engine.tags_.end() ? nullptr : it->second.get();
    }

    // The value of an expression text; an error is the bare message.
    std::expected<Value, std::string> evaluate(std::string_view text) const {
        Program p;
        if (auto err = parseStatement(text, p)) return std::unexpected(*err);
        if (p.kind != StatementKind::Expression) return std::unexpected("syntax error in " + base::quote(text));
        return Evaluator(p, vars, engine).eval(p.root);
    }

    std::expected<std::string, TemplateError> render(const Tree& tree) const {
        std::string out;
        for (std::uint32_t i : tree.root) {
            const Node& n = tree.nodes[i];
            switch (n.kind) {
                case Node::Kind::Text: out += tree.text(n.begin, n.end); break;
                case Node::Kind::Object: {
                    auto v = evaluate(tree.args(n));
                    if (!v) return std::unexpected(locate(tree, n, v.error()));
                    appendOutput(out, *v);
                    break;
                }
                case Node::Kind::Tag:
                    if (const TagDef* def = tag(tree.name(n)); def && def->render) {
                        RenderContext ctx = context(tree, i);
                        auto r = def->render(ctx);
                        if (!r) {
                            if (r.error().located) return std::unexpected(r.error());
                            TemplateError e = locate(tree, n, r.error().message);
                            e.cause = r.error().cause;
                            return std::unexpected(e);
                        }
                        out += *r;
                        break;
                    }
                    [[fallthrough]];
                case Node::Kind::Block:
                    return std::unexpected(locate(
                        tree, n, "the " + base::quote(tree.name(n)) + " tag is not rendered by this engine"));
            }
        }
        return out;
    }
};

}  // namespace detail

std::string_view RenderContext::tagName() const { return tree_.name(tree_.nodes[node_]); }
std::string_view RenderContext::tagArgs() const { return tree_.args(tree_.nodes[node_]); }
std::string_view RenderContext::sourceFile() const { return tree_.path; }
const Bindings& RenderContext::bindings() const { return state_.vars; }

std::expected<Value, TemplateError> RenderContext::evaluateString(std::string_view expression) const {
    auto v = state_.evaluate(expression);
    if (!v) {
        TemplateError e;
        e.message = v.error();
        return std::unexpected(e);
    }
    return *v;
}

TemplateError RenderContext::error(std::string_view message) const {
    return detail::locate(tree_, tree_.nodes[node_], message);
}

std::expected<std::string, TemplateError> RenderContext::renderFile(std::string_view filename,
                                                                    const Bindings& vars) const {
    if (state_.fileDepth >= detail::kMaxFileDepth) {
        TemplateError e;
        e.message = fmt::format("templates include each other more than {} deep", detail::kMaxFileDepth);
        return std::unexpected(e);
    }
    auto source = state_.engine.templateStore().readTemplate(filename);
    if (!source) return std::unexpected(source.error());
    auto parsed = state_.engine.parse(*source, filename, 1);
    if (!parsed) return std::unexpected(parsed.error());
    detail::RenderState inner{state_.engine, state_.vars, state_.fileDepth + 1};
    for (const auto& [k, v] : vars) inner.vars.insert_or_assign(k, v);
    return inner.render(detail::RenderState::treeOf(*parsed));
}

std::expected<std::string, TemplateError> Engine::render(const Template& t, const Bindings& vars) const {
    return detail::RenderState{*this, vars, 0}.render(*t.tree_);
}

}  // namespace zarnik::lang::liquid
