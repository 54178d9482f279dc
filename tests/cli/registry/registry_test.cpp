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

bool documented(std::string_view command) {
    for (const std::string& s : synopses())
        if (s == command || s.starts_with(std::string(command) + " ")) return true;
    return false;
}

std::vector<std::string> words(const Family& f) {
    std::vector<std::string> out;
    for (const Leaf& l : f.leaves) out.emplace_back(l.word);
    return out;
}

TEST(Registry, WordsAreUniqueAndInAlphabeticalOrder) {
    std::vector<std::string> got;
    for (const Family* f : commandFamilies()) got.emplace_back(f->word);
    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(got, sorted);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
}

// Every registered command and leaf is in the usage text as "zarnik <word> <leaf>", and a
// family is either a runner of its own or a group of leaves that each run something.
TEST(Registry, EveryCommandIsInTheUsageText) {
    for (const Family* f : commandFamilies()) {
        EXPECT_TRUE(f->run || !f->leaves.empty()) << f->word;
        if (f->leaves.empty()) {
            EXPECT_TRUE(documented(fmt::format("zarnik {}", f->word))) << f->word;
            continue;
        }
        for (const Leaf& l : f->leaves) {
            EXPECT_TRUE(l.run || l.group) << f->word << " " << l.word;
            EXPECT_TRUE(documented(fmt::format("zarnik {} {}", f->word, l.word))) << f->word << " " << l.word;
        }
    }
}

// A group's usage line and its valid-words line name exactly its built leaves, in order;
// each hint row answers with its line and names a command of the usage text.
TEST(Registry, GroupLinesComeFromTheLeaves) {
    for (const Family* f : commandFamilies()) {
        if (f->run || f->leaves.empty()) continue;
        const std::string list = fmt::format("{}", fmt::join(words(*f), "|"));
        // Most lines read "<word> <a|b|c> …"; a few also give each word's arguments and
        // the flags (media), and must still name every word in order.
        if (f->usage.ends_with("\u2026")) {
            EXPECT_EQ(f->usage, fmt::format("{} <{}> \u2026", f->word, list)) << f->word;
        } else {
            std::size_t at = fmt::format("{} <", f->word).size();
            EXPECT_TRUE(f->usage.starts_with(fmt::format("{} <", f->word))) << f->usage;
            for (const std::string& w : words(*f)) {
                at = f->usage.find(w, at);
                ASSERT_NE(at, std::string_view::npos) << f->usage << " lacks " << w;
                at += w.size();
            }
        }

        auto none = runZarnik({std::string(f->word)});
        EXPECT_EQ(none.status, 2);
        EXPECT_EQ(none.err, fmt::format("usage: zarnik {}\n", f->usage));

        auto bad = runZarnik({std::string(f->word), "no-such-word"});
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, fmt::format("zarnik: unknown {0} subcommand \"no-such-word\"\nvalid {0} subcommands: {1}\n\n",
                                       f->word, fmt::join(words(*f), " | ")));

        for (const Hint& h : f->hints) {
            std::string first(h.words.substr(0, h.words.find(' ')));
            auto r = runZarnik({std::string(f->word), first});
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(std::string("\n") + std::string(h.line) + "\n"), std::string::npos) << r.err;
            std::string_view line = h.line;
            std::size_t at = line.find("zarnik ");
            ASSERT_NE(at, std::string_view::npos) << line;
            std::string_view named = line.substr(at);
            // "zarnik site page <path>" -> "zarnik site page"
            std::size_t cut = named.find(" <");
            named = named.substr(0, cut == std::string_view::npos ? named.find(" [") : cut);
            named = named.substr(0, named.find(" ("));
            EXPECT_TRUE(documented(named)) << named;
        }
    }
}

}  // namespace
}  // namespace zarnik::cli
