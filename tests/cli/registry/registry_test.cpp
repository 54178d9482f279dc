#include <algorithm>
#include <cctype>
#include <ranges>
#include "cli/registry/registry.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/usage.h"
#include "support/cli_harness.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::runZarnik;

// The synopsis lines of the usage text: "  zarnik <words...>".
std::vector<std::string> synopses() {
    std::vector<std::string> out;
    std::string_view t = usageText();
    std::size_t start = 0;
    while (start < t.size()) {
        std::size_t end = t.find('\n', start);
        if (end == std::string_view::npos) end = t.size();
        std::string_view line = t.substr(start, end - start);
        if (line.starts_with("  zarnik ")) out.emplace_back(line.substr(2));
        start = end + 1;
    }
    return out;
}

// "zarnik webhook get" is documented by a synopsis that begins with it, or by one that
// names the leaf among alternatives ("zarnik webhook get|delete|test <id>").
bool documented(std::string_view command) {
    const std::size_t lastBlank = command.rfind(' ');
    const std::string group(command.substr(0, lastBlank + 1));
    const std::string_view leaf = command.substr(lastBlank + 1);
    for (const std::string& s : synopses()) {
        if (s == command || s.starts_with(std::string(command) + " ")) return true;
        if (!s.starts_with(group)) continue;
        std::string_view alts = std::string_view(s).substr(group.size());
        alts = alts.substr(0, alts.find(' '));
        if (alts.find('|') == std::string_view::npos) continue;
        while (!alts.empty()) {
            const std::size_t bar = alts.find('|');
            if (alts.substr(0, bar) == leaf) return true;
            alts = bar == std::string_view::npos ? std::string_view() : alts.substr(bar + 1);
        }
    }
    return false;
}

std::vector<std::string> words(const Group& g) {
    std::vector<std::string> out;
    for (const Command& c : g.commands) out.emplace_back(c.name());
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

// Every registered command and leaf is in the usage text as "zarnik <word> <leaf>", and a
// command is either a runner of its own or a group of commands that each run something.
TEST(Registry, EveryCommandIsInTheUsageText) {
    for (const Command* c : commands()) {
        EXPECT_TRUE(c->run || (c->group && !c->group->commands.empty())) << c->name();
        if (!c->group) {
            EXPECT_TRUE(documented(fmt::format("zarnik {}", c->name()))) << c->name();
            continue;
        }
        for (const Command& l : c->group->commands) {
            EXPECT_TRUE(l.run || l.group) << c->name() << " " << l.name();
            EXPECT_TRUE(documented(fmt::format("zarnik {} {}", c->name(), l.name()))) << c->name() << " " << l.name();
        }
    }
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
