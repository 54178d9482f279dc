// compile(): parse, check, fold; errors rendered as the platform prints them.
#include <algorithm>
#include "base/utf8.h"
#include "lang/expr/internal.h"

namespace zarnik::lang::expr {

// ProgramAccess is the friend through which compile() sets Program's private result type and call
// list, since Program has only const getters.
struct ProgramAccess {
    static Program make(Type t, std::vector<Program::Call> calls) {
        Program p;
        p.result_ = std::move(t);
        p.calls_ = std::move(calls);
        return p;
    }
};

namespace {

// Fills line and column (1-based, code points) of every call.
void locate(std::string_view src, std::vector<Program::Call>& calls) {
    if (calls.empty()) return;
    // The indices are sorted by offset, so one forward pass over the source can place every call
    // while the calls vector keeps its own order.
    std::vector<std::size_t> order(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return calls[a].offset < calls[b].offset; });
    std::size_t k = 0, runes = 0, line = 1, col = 0;
    for (std::size_t i = 0; k < order.size();) {
        while (k < order.size() && calls[order[k]].offset == runes) {
            calls[order[k]].line = line;
            calls[order[k]].column = col + 1;
            ++k;
        }
        // Any call whose offset lies past the last code point keeps line and column 0.
        if (i >= src.size()) break;
        base::utf8::Decoded d = base::utf8::decode(src, i);
        if (d.cp == '\n') {
            ++line;
            col = 0;
        } else {
            ++col;
        }
        ++runes;
        i += d.len;
    }
}

}  // namespace

Result<Program> compile(std::string_view source, const Environment& env, const Options& options) {
    detail::ParseConfig cfg;
    cfg.env = &env;
    cfg.disabled = &options.disabledBuiltins;
    cfg.maxNodes = options.maxNodes;

    detail::Arena arena;
    std::vector<Program::Call> calls;
    // The parser records calls as it goes; the arena owns the nodes, which check and fold still
    // read.
    detail::ParseResult parsed = detail::parse(source, cfg, arena, &calls);
    if (parsed.err) return failure(detail::formatError(source, *parsed.err));

    // Checking, folding and then locating happen in that order, and each failure returns the
    // formatted text at once, so calls are located only for a program that compiles.
    detail::CheckResult checked = detail::check(parsed.root, cfg, options.expectBool);
    if (checked.err) return failure(detail::formatError(source, *checked.err));

    if (auto e = detail::fold(parsed.root)) return failure(detail::formatError(source, *e));

    locate(source, calls);
    return ProgramAccess::make(std::move(checked.type), std::move(calls));
}

}  // namespace zarnik::lang::expr
