#include "cli/registry/registry.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <ranges>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/leaf.h"
#include "cli/usage.h"
#include "support/cli_harness.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::runZarnik;

// The lines of a text, without their line feeds.
std::vector<std::string_view> lines(std::string_view t) {
    std::vector<std::string_view> out;
    while (!t.empty()) {
        const std::size_t end = t.find('\n');
        out.push_back(t.substr(0, end));
        t = end == std::string_view::npos ? std::string_view() : t.substr(end + 1);
    }
    return out;
}

// One entry of the usage text's Usage section (the lines between two empty lines): its
// synopses without their indent ("zarnik files get <path> …"), continuation lines joined on,
// and all its lines as one text.
struct HelpEntry {
    std::vector<std::string> synopses;
    std::string text;
};

std::vector<HelpEntry> helpEntries() {
    std::vector<HelpEntry> out;
    const std::vector<std::string_view> all = lines(usageText());
    auto line = std::ranges::find(all, "Usage:");
    bool open = false;
    for (++line; line < all.end() && (line->empty() || line->front() == ' '); ++line) {
        if (line->empty()) {
            open = false;
            continue;
        }
        if (!open) out.emplace_back();
        open = true;
        const std::size_t indent = line->find_first_not_of(' ');
        if (indent == 2) out.back().synopses.emplace_back(line->substr(2));
        else if (indent > 6 && !out.back().synopses.empty()) out.back().synopses.back() += " " + std::string(line->substr(indent));
        out.back().text += std::string(*line) + "\n";
    }
    return out;
}

// Whether the entry has a synopsis of "zarnik webhook get": one that begins with it, or one
// that names the leaf among alternatives ("zarnik webhook get|delete|test <id>").
bool names(const HelpEntry& entry, std::string_view command) {
    const std::size_t lastBlank = command.rfind(' ');
    const std::string group(command.substr(0, lastBlank + 1));
    const std::string_view leaf = command.substr(lastBlank + 1);
    for (const std::string& s : entry.synopses) {
        if (s == command || s.starts_with(std::string(command) + " ")) return true;
        if (!s.starts_with(group)) continue;
        std::string_view alts = std::string_view(s).substr(group.size());
        alts = alts.substr(0, alts.find(' '));
        if (alts.find('|') == std::string_view::npos) continue;
        for (auto alt : std::views::split(alts, '|'))
            if (std::string_view(alt) == leaf) return true;
    }
    return false;
}

bool documented(std::string_view command) {
    return std::ranges::any_of(helpEntries(), [&](const HelpEntry& e) { return names(e, command); });
}

// Whether the text names the flag as a user types it: "--name", or "-o" for a name of one
// letter, not as a part of a longer name ("--publish" in "--publish-queries").
bool namesFlag(std::string_view text, std::string_view name) {
    const std::string written = (name.size() == 1 ? "-" : "--") + std::string(name);
    auto partOfName = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_'; };
    for (std::size_t at = text.find(written); at != std::string_view::npos; at = text.find(written, at + 1)) {
        const std::size_t after = at + written.size();
        if ((at == 0 || !partOfName(text[at - 1])) && (after == text.size() || !partOfName(text[after]))) return true;
    }
    return false;
}

std::vector<std::string> words(const Group& g) {
    std::vector<std::string> out;
    for (const Command& c : g.commands) out.emplace_back(c.name());
    return out;
}

// Every command of the registry that runs something, with the words that reach it, nested
// groups walked: the declared leaves and the commands with a runner of their own that are
// not groups (validate).
struct Reachable {
    std::string path;
    std::vector<std::string> words;
    const Command* command;
};

std::vector<Reachable> reachable() {
    std::vector<Reachable> out;
    for (const ReachedCommand& r : reachedCommands())
        if (!r.command->group) out.push_back({fmt::format("{}", fmt::join(r.words, " ")), r.words, r.command});
    return out;
}

// The long names of the flags a leaf's command line accepts, its time-out, --url and --key
// included: the flag listing that "-h" prints after the leaf's usage line.
std::vector<std::string> declaredFlags(const Reachable& leaf) {
    std::vector<std::string> args = leaf.words;
    args.emplace_back("-h");
    auto r = runZarnik(args);
    EXPECT_EQ(r.status, 2);
    // The leaf's usage line first, the one a wrong count of positionals prints, then the listing.
    const std::string head =
        fmt::format("usage: zarnik {}\nUsage of {}:\n", leaf.command->leaf->usageLine(), leaf.command->leaf->displayName());
    EXPECT_TRUE(r.err.starts_with(head)) << r.err;
    std::vector<std::string> out;
    for (std::string_view l : lines(r.err))
        if (l.starts_with("  -")) out.emplace_back(l.substr(3, l.find(' ', 3) - 3));
    return out;
}

TEST(Registry, WordsAreUniqueAndInAlphabeticalOrder) {
    std::vector<std::string> got;
    for (const Command* c : commands()) got.emplace_back(c->name());
    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(got, sorted);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
}

// A command runs something of its own or is a group whose words each do, at any depth.
void expectRuns(const Command& c, const std::string& path) {
    EXPECT_TRUE(c.run || (c.group && !c.group->commands.empty())) << path;
    if (!c.group) return;
    for (const Command& sub : c.group->commands) expectRuns(sub, path + " " + std::string(sub.name()));
}

// Every command that runs something, at any depth, has one entry of the usage text whose
// synopsis names it ("zarnik flow schedule enable|disable <schedule-id>" names two).
TEST(Registry, EveryCommandHasOneEntryInTheUsageText) {
    for (const Command* c : commands()) expectRuns(*c, std::string(c->name()));
    const std::vector<HelpEntry> entries = helpEntries();
    ASSERT_FALSE(entries.empty());
    for (const Reachable& r : reachable()) {
        const std::string command = "zarnik " + r.path;
        EXPECT_EQ(std::ranges::count_if(entries, [&](const HelpEntry& e) { return names(e, command); }), 1) << command;
    }
}

// A leaf whose synopsis is its usage line word for word leaves LeafHelp::synopsis empty and
// is printed as "zarnik " and the usage line; one it writes out begins with its path and
// says more than the line; a leaf named on a synopsis above it has none of its own.
TEST(Registry, SynopsesThatAreUsageLinesComeFromTheLeaves) {
    const std::string_view printed = usageText();
    std::size_t fromLine = 0;
    for (const Reachable& r : reachable()) {
        if (!r.command->leaf) continue;
        SCOPED_TRACE(r.path);
        ASSERT_NE(r.command->help, nullptr);
        const LeafHelp& help = *r.command->help;
        const std::string usage = r.command->leaf->usageLine();
        EXPECT_TRUE(help.synopsis.empty() || !help.namedAbove);
        if (help.namedAbove) continue;
        if (help.synopsis.empty()) {
            ++fromLine;
            EXPECT_EQ(usage.find('\n'), std::string::npos) << "a usage line of two lines is no synopsis: write one";
            EXPECT_NE(printed.find(fmt::format("\n  zarnik {}\n", usage)), std::string_view::npos);
            continue;
        }
        EXPECT_TRUE(help.synopsis.starts_with("zarnik " + r.path + " ") || help.synopsis.starts_with("zarnik " + r.path + "|"))
            << help.synopsis;
        for (std::string_view line : lines(help.synopsis))
            EXPECT_NE(line, "zarnik " + usage) << "the synopsis is the usage line; leave it out";
    }
    EXPECT_GT(fromLine, 0u);
}

// A group's help order, where it gives one, names each of its words once; the usage text
// names the family of every top-level command (validate, which opens it, aside).
TEST(Registry, HelpOrdersNameEveryWordOnce) {
    std::vector<std::string> families;
    for (auto w : std::views::split(familyOrder(), ' ')) families.emplace_back(std::string_view(w));
    std::vector<std::string> top;
    for (const Command* c : commands())
        if (c->name() != "validate") top.emplace_back(c->name());
    std::vector<std::string> sorted = families;
    std::ranges::sort(sorted);
    EXPECT_EQ(sorted, top);
    for (const ReachedCommand& r : reachedCommands()) {
        const Group* g = r.command->group;
        if (!g || g->helpOrder.empty()) continue;
        SCOPED_TRACE(g->scope);
        std::vector<std::string> order;
        for (auto w : std::views::split(g->helpOrder, ' ')) order.emplace_back(std::string_view(w));
        std::vector<std::string> all = words(*g);
        std::ranges::sort(order);
        std::ranges::sort(all);
        EXPECT_EQ(order, all);
    }
}

// The flags a leaf declares that its entry of the usage text does not name, on purpose.
// Any other flag a leaf declares is named in the synopses or the description of its entry.
struct LeftOutOfHelp {
    std::string_view leaf;
    std::string_view flag;
};
const std::vector<LeftOutOfHelp> kLeftOutOfHelp = {};

TEST(Registry, EveryFlagOfALeafIsInItsEntry) {
    const std::vector<HelpEntry> entries = helpEntries();
    std::set<std::pair<std::string, std::string>> declared;
    for (const Reachable& r : reachable()) {
        if (!r.command->leaf) continue;
        SCOPED_TRACE(r.path);
        auto entry = std::ranges::find_if(entries, [&](const HelpEntry& e) { return names(e, "zarnik " + r.path); });
        ASSERT_NE(entry, entries.end());
        const std::vector<std::string> flags = declaredFlags(r);
        EXPECT_TRUE(std::ranges::find(flags, "url") != flags.end() && std::ranges::find(flags, "key") != flags.end())
            << fmt::format("{}", fmt::join(flags, " "));
        for (const std::string& flag : flags) {
            declared.emplace(r.path, flag);
            const bool leftOut = std::ranges::any_of(kLeftOutOfHelp, [&](const LeftOutOfHelp& l) { return l.leaf == r.path && l.flag == flag; });
            EXPECT_EQ(namesFlag(entry->text, flag), !leftOut)
                << (leftOut ? "the entry names --" + flag + ", which kLeftOutOfHelp lists"
                            : "the entry names --" + flag + " nowhere; name it or list it in kLeftOutOfHelp")
                << "\n" << entry->text;
        }
    }
    for (const LeftOutOfHelp& l : kLeftOutOfHelp)
        EXPECT_TRUE(declared.contains({std::string(l.leaf), std::string(l.flag)})) << l.leaf << " --" << l.flag << " is not declared";
}

// The words a usage line names after "<scope> ": the first word of each alternative of
// "<a|b <x>...|c>", or the one word of "list [--json] …".
std::vector<std::string> namedWords(std::string_view rest) {
    std::vector<std::string> out;
    if (!rest.starts_with('<')) {
        out.emplace_back(rest.substr(0, rest.find(' ')));
        return out;
    }
    int depth = 0;
    std::size_t alt = 1;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char ch = rest[i];
        if (ch == '<') ++depth;
        if (ch == '>') --depth;
        if ((ch == '|' && depth == 1) || depth == 0) {
            std::string_view a = rest.substr(alt, i - alt);
            out.emplace_back(a.substr(0, a.find_first_of(" <")));
            alt = i + 1;
        }
        if (depth == 0) break;
    }
    return out;
}

// A group's usage line names its words in order, all but those it declares left out (each
// of them a word of the group), and its valid-words line names every word; each hint row
// answers with its line and names a command of the usage text.
TEST(Registry, GroupLinesComeFromTheLeaves) {
    for (const Command* c : commands()) {
        if (!c->group) continue;
        const Group* f = c->group;
        SCOPED_TRACE(f->scope);
        const std::string usage = usageLine(*f);
        const std::vector<std::string> all = words(*f);
        std::vector<std::string> leftOut;
        for (auto w : std::views::split(f->leftOut, ' ')) {
            leftOut.emplace_back(std::string_view(w));
            EXPECT_TRUE(std::ranges::find(all, leftOut.back()) != all.end()) << leftOut.back();
        }
        std::vector<std::string> named;
        std::ranges::copy_if(all, std::back_inserter(named), [&](const std::string& w) { return std::ranges::find(leftOut, w) == leftOut.end(); });
        if (usage.empty()) {
            // No usage line: the group names its words in the unknown-word report (flow schedule)
            // or in a help text of its own (wizard).
            EXPECT_TRUE(f->leftOut.empty());
            EXPECT_GT(all.size(), 1u) << "a group of one leaf answers with the leaf's line";
            continue;
        }
        ASSERT_TRUE(usage.starts_with(fmt::format("{} ", f->scope))) << usage;
        EXPECT_EQ(namedWords(std::string_view(usage).substr(f->scope.size() + 1)), named) << usage;

        auto none = runZarnik({std::string(f->scope)});
        EXPECT_EQ(none.status, 2);
        EXPECT_EQ(none.err, fmt::format("usage: zarnik {}\n", usage));
        // A group with a dispatcher of its own answers other words itself.
        if (c->run) continue;

        auto bad = runZarnik({std::string(f->scope), "no-such-word"});
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, fmt::format("zarnik: unknown {0} subcommand \"no-such-word\"\nvalid {0} subcommands: {1}\n\n",
                                       f->scope, fmt::join(words(*f), " | ")));

        for (const Hint& h : f->hints) {
            std::string first(h.words.substr(0, h.words.find(' ')));
            auto r = runZarnik({std::string(f->scope), first});
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(std::string("\n") + std::string(h.line) + "\n"), std::string::npos) << r.err;
            std::string_view line = h.line;
            std::size_t at = line.find("zarnik ");
            ASSERT_NE(at, std::string_view::npos) << line;
            // The command words only: "zarnik site page <path>" -> "zarnik site page",
            // "zarnik save - --slug <slug> (...)" -> "zarnik save".
            std::string named = "zarnik";
            std::string_view rest = line.substr(at + 7);
            while (!rest.empty()) {
                std::string_view token = rest.substr(0, rest.find(' '));
                if (token.empty() || !std::islower(static_cast<unsigned char>(token[0]))) break;
                named += " " + std::string(token);
                rest = token.size() == rest.size() ? std::string_view() : rest.substr(token.size() + 1);
            }
            EXPECT_TRUE(documented(named)) << named;
        }
    }
}

}  // namespace
}  // namespace zarnik::cli
