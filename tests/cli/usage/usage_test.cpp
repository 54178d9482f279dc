/*
 * Checks the layout of usageText(): the banner and "Usage:" opening, a single final line feed, and
 * a Usage section parsed by column. The helpers split the text into lines and count leading
 * blanks. They cut the section from "Usage:" to the next line at the left margin and group its
 * lines into entries. Indent 2 is a synopsis, indent 6 a description, and anything deeper
 * continues the last synopsis. The tests check shared entries, argument columns, the endpoint and
 * key flags of online commands, the environment variable lines and two closing paragraphs.
 */
#include "cli/registry/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "zarnik/build_settings.h"

namespace zarnik::cli {
namespace {

// Splits on '\n'. A final line feed adds no empty element, while blank lines become empty strings:
// "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A line of only blanks counts as its full length, so an empty line gives 0.
size_t indent(std::string_view line) {
    size_t n = line.find_first_not_of(' ');
    return n == std::string_view::npos ? line.size() : n;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// One command entry of the Usage section: its synopsis lines (continuations joined on) and
// its description lines.
struct Entry {
    std::vector<std::string> synopses;
    std::vector<std::string> description;
};

// The Usage section runs from the line after "Usage:" to the first line that starts at the
// left margin; entries are separated by empty lines.
std::vector<std::string> usageSection(const std::vector<std::string>& all) {
    // The heading must be a line that is exactly "Usage:"; without it the section is empty and
    // later assertions fail.
    auto begin = std::find(all.begin(), all.end(), "Usage:");
    if (begin == all.end()) return {};
    ++begin;
    // Empty lines do not end the section, so the blank separators between entries stay inside it.
    auto end = std::find_if(begin, all.end(), [](const std::string& l) { return !l.empty() && l[0] != ' '; });
    return {begin, end};
}

// An empty line closes the current entry, and the next non-empty line opens a new one. A
// continuation has its leading blanks stripped and is joined with one space onto the last
// synopsis. It is dropped if the entry has no synopsis yet. Indents 1, 3, 4 and 5 are ignored here
// and reported by the column test.
std::vector<Entry> entries(const std::vector<std::string>& section) {
    std::vector<Entry> out;
    bool open = false;
    for (const std::string& l : section) {
        if (l.empty()) {
            open = false;
            continue;
        }
        if (!open) out.emplace_back();
        open = true;
        size_t n = indent(l);
        if (n == 2) {
            out.back().synopses.push_back(l);
        } else if (n == 6) {
            out.back().description.push_back(l);
        } else if (n > 6 && !out.back().synopses.empty()) {
            out.back().synopses.back() += " " + l.substr(n);
        }
    }
    return out;
}

// The third line being exactly "Usage:" is what usageSection searches for.
TEST(UsageText, OpensWithBannerAndUsageLine) {
    std::vector<std::string> all = lines(usageText());
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], "zarnik — VelmoraCMS flow validator & dry-run client");
    EXPECT_EQ(all[1], "");
    EXPECT_EQ(all[2], "Usage:");
}

// The last character is a line feed and the one before it is not, so the text ends with exactly
// one.
TEST(UsageText, EndsWithExactlyOneLineFeed) {
    std::string_view t = usageText();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t.back(), '\n');
    EXPECT_NE(t[t.size() - 2], '\n');
}

TEST(UsageText, EntriesThatShareOneDescriptionNameEveryForm) {
    std::vector<Entry> got = entries(usageSection(lines(usageText())));
    // Returns the first entry whose first synopsis starts with head. hasSynopsis accepts a match
    // in any synopsis of the entry. The two leading blanks and the trailing space pin the indent
    // and the whole command words.
    auto find = [&](std::string_view head) -> const Entry* {
        for (const Entry& e : got)
            if (!e.synopses.empty() && startsWith(e.synopses.front(), head)) return &e;
        return nullptr;
    };
    auto hasSynopsis = [](const Entry& e, std::string_view head) {
        return std::any_of(e.synopses.begin(), e.synopses.end(),
                           [&](const std::string& s) { return startsWith(s, head); });
    };

    const Entry* push = find("  zarnik files push ");
    ASSERT_NE(push, nullptr);
    // The push entry has two forms: one with "-" before --path, and one that takes --from-url.
    ASSERT_EQ(push->synopses.size(), 2u);
    EXPECT_NE(push->synopses[0].find(" - --path <remote>"), std::string::npos);
    EXPECT_NE(push->synopses[1].find("--from-url <url> --path <remote>"), std::string::npos);

    const Entry* jobs = find("  zarnik flow jobs ");
    ASSERT_NE(jobs, nullptr);
    EXPECT_TRUE(hasSynopsis(*jobs, "  zarnik flow job <job-id>"));

    const Entry* templates = find("  zarnik template list ");
    ASSERT_NE(templates, nullptr);
    EXPECT_TRUE(hasSynopsis(*templates, "  zarnik static list "));

    const Entry* media = find("  zarnik media push ");
    ASSERT_NE(media, nullptr);
    for (std::string_view leaf : {"  zarnik media list ", "  zarnik media delete ", "  zarnik media refs "})
        EXPECT_TRUE(hasSynopsis(*media, leaf)) << leaf;
}

// Lines may not hold tabs. A synopsis sits at indent 2 and may not follow a description in the
// same entry. A description sits at indent 6. A continuation must start exactly at the argument
// column of the synopsis above it and may not follow a description. Any other indent fails.
TEST(UsageText, SynopsesContinuationsAndDescriptionsKeepTheirColumns) {
    std::vector<std::string> section = usageSection(lines(usageText()));
    ASSERT_FALSE(section.empty());
    size_t argColumn = 0;  // where the arguments of the last synopsis line start
    bool inDescription = false;
    for (const std::string& l : section) {
        ASSERT_EQ(l.find('\t'), std::string::npos) << l;
        if (l.empty()) {
            inDescription = false;
            argColumn = 0;
            continue;
        }
        size_t n = indent(l);
        if (n == 2) {
            EXPECT_TRUE(startsWith(l, "  zarnik")) << l;
            EXPECT_FALSE(inDescription) << "synopsis after a description: " << l;
            // Arguments begin at the first word that opens with <, [, - or (.
            size_t at = std::string::npos;
            // The column is the first character after a space followed by <, [, - or (. For "  cmd
            // sub <x>" it is 10, so continuations need ten blanks. A synopsis without arguments
            // gives 0, which fails any continuation under it.
            for (size_t i = 1; i + 1 < l.size(); ++i)
                if (l[i] == ' ' && std::string_view("<[-(").find(l[i + 1]) != std::string_view::npos) {
                    at = i + 1;
                    break;
                }
            argColumn = at == std::string::npos ? 0 : at;
        } else if (n == 6) {
            inDescription = true;
        } else if (n > 6) {
            EXPECT_FALSE(inDescription) << "continuation inside a description: " << l;
            EXPECT_EQ(n, argColumn) << "continuation not under its arguments: " << l;
        } else {
            ADD_FAILURE() << "line indented by " << n << " blanks: " << l;
        }
    }
    // Every entry needs at least one description line.
    for (const Entry& e : entries(section))
        EXPECT_FALSE(e.description.empty()) << "no description: " << (e.synopses.empty() ? "" : e.synopses[0]);
}

TEST(UsageText, OnlineSynopsesNameTheEndpointAndTheKey) {
    // Every synopsis except validate and version must show the endpoint and key flags, either in
    // full or shortened with ellipses.
    for (const Entry& e : entries(usageSection(lines(usageText())))) {
        for (const std::string& s : e.synopses) {
            if (startsWith(s, "  zarnik validate ") || s == "  zarnik version") continue;
            bool full = s.find("--url <graphql-endpoint> --key <vmr-api-key>") != std::string::npos;
            bool shortened = s.find("--url … --key …") != std::string::npos;
            EXPECT_TRUE(full || shortened) << s;
        }
    }
}

TEST(UsageText, WritesOutTheDefaultEndpointAndTheKeyVariable) {
    std::string_view t = usageText();
    // ZARNIK_DEFAULT_HOST and ZARNIK_KEY_PREFIX are pasted by adjacent string-literal
    // concatenation, so they must expand to string literals.
    EXPECT_NE(t.find("https://" ZARNIK_DEFAULT_HOST "/cms/graphql"), std::string_view::npos);
    EXPECT_NE(t.find("VELMORA_URL"), std::string_view::npos);

    std::vector<std::string> all = lines(t);
    // The key line is the first whose text after its blanks begins with VELMORA_APIKEY. It must be
    // indented and show the key prefix, an ellipsis and the header name.
    auto key = std::find_if(all.begin(), all.end(), [](const std::string& l) {
        return startsWith(l.substr(indent(l)), "VELMORA_APIKEY");
    });
    ASSERT_NE(key, all.end());
    EXPECT_GT(indent(*key), 0u);
    EXPECT_NE(key->find(ZARNIK_KEY_PREFIX "…"), std::string::npos) << *key;
    EXPECT_NE(key->find("X-API-Key"), std::string::npos) << *key;
}

TEST(UsageText, TheJsonParagraphIsClosed) {
    std::vector<std::string> all = lines(usageText());
    // The paragraph's closing line must be followed by an empty line.
    auto head = std::find(all.begin(), all.end(), "Machine-readable output:");
    ASSERT_NE(head, all.end());
    const std::string closing = "  Empty lists are always [] (never null); warnings still go to stderr.";
    auto close = std::find(head, all.end(), closing);
    ASSERT_NE(close, all.end());
    ASSERT_NE(close + 1, all.end());
    EXPECT_EQ(*(close + 1), "") << "the closing line ends the paragraph";
}

TEST(UsageText, ClosingParagraphNamesTheDryRunContextKeys) {
    std::string_view t = usageText();
    size_t closing = t.find("The flow document is the JSON the platform stores for a flow handle");
    ASSERT_NE(closing, std::string_view::npos);
    // The paragraph as one line of words.
    std::string words;
    // Line feeds become spaces, so phrases that wrap across lines still match as one run of words.
    for (char c : t.substr(closing)) words += c == '\n' ? ' ' : c;
    EXPECT_NE(words.find("(version 2: nodes and edges)"), std::string::npos) << words;

    // "... with the keys a, b, ... y and z (...)" names the context members in the dry run's order.
    const std::string lead = "with the keys ";
    size_t from = words.find(lead);
    ASSERT_NE(from, std::string::npos) << words;
    from += lead.size();
    // The list runs from after "with the keys " to the next " (".
    std::string list = words.substr(from, words.find(" (", from) - from);
    std::vector<std::string> keys;
    // Each key is cut at whichever of ", " or " and " comes first. "a, b and c" gives "a" (comma
    // at 1, next at 3), then "b" (" and " at 4, next at 9), then "c" when neither is left. The
    // expected order is the dry run's order of context members.
    for (size_t at = 0; at <= list.size();) {
        size_t comma = list.find(", ", at);
        size_t cut = std::min(comma, list.find(" and ", at));
        keys.push_back(list.substr(at, cut - at));
        if (cut == std::string::npos) break;
        at = cut + (cut == comma ? 2 : 5);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"method", "body", "bodyContentType", "headers", "member",
                                              "params", "ip", "userAgent", "graphqlResults", "httpResults"}));
}

}  // namespace
}  // namespace zarnik::cli
