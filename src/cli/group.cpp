/*
 * Runs a command family from its Family table: the family's own runner if it has one, otherwise
 * the leaf whose word matches the first argument, recursing into nested groups. An unknown word
 * goes to stderr with the valid words and any hint, and a missing word prints the usage line; both
 * return exit status 2.
 */
#include "cli/group.h"

#include <ostream>

#include "base/text_format.h"

namespace zarnik::cli {
namespace {

// Splits on single blanks and compares each whole word. For words "ls list", w "list" matches on
// the second pass and "lis" matches nothing.
bool hasWord(std::string_view words, std::string_view w) {
    while (!words.empty()) {
        std::size_t sp = words.find(' ');
        if (words.substr(0, sp) == w) return true;
        if (sp == std::string_view::npos) break;
        words.remove_prefix(sp + 1);
    }
    return false;
}

}  // namespace

std::string_view subcommandHint(const Family& family, std::string_view got) {
    // An empty word never gets a hint, not even where doubled blanks in a hint row leave an empty
    // word.
    if (got.empty()) return {};
    for (const Hint& h : family.hints)
        if (hasWord(h.words, got)) return h.line;
    return {};
}

int unknownSubcommand(Context& ctx, const Family& family, std::string_view got) {
    ctx.err << "zarnik: unknown " << family.word << " subcommand " << base::quote(got) << "\n";
    ctx.err << "valid " << family.word << " subcommands: ";
    for (std::size_t i = 0; i < family.leaves.size(); ++i) ctx.err << (i ? " | " : "") << family.leaves[i].word;
    ctx.err << "\n";
    if (auto hint = subcommandHint(family, got); !hint.empty()) ctx.err << hint << "\n";
    ctx.err << "\n";
    return 2;
}

int runFamily(Context& ctx, const Family& family, std::span<const std::string> args) {
    if (family.run) return family.run(ctx, args);
    if (args.empty()) {
        ctx.err << "usage: zarnik " << family.usage << "\n";
        return 2;
    }
    for (const Leaf& leaf : family.leaves) {
        if (leaf.word != args[0]) continue;
        // A nested group takes the word and runs on the rest: for the flow family,
        // ["schedule","x"] reaches the schedule family as ["x"].
        if (leaf.group) return runFamily(ctx, *leaf.group, args.subspan(1));
        return leaf.run(ctx, args.subspan(1));
    }
    // The first leaf with a matching word runs, so a later leaf with the same word is never
    // reached.
    return unknownSubcommand(ctx, family, args[0]);
}

}  // namespace zarnik::cli
