#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/text_lines.h"

namespace zarnik::cli {
namespace {

std::string numbered(int n, const std::vector<int>& hits, const std::string& needle) {
    std::string body;
    for (int i = 1; i <= n; ++i) {
        bool hit = false;
        for (int h : hits) hit = hit || h == i;
        body += "line " + std::to_string(i) + (hit ? " " + needle : std::string()) + "\n";
    }
    return body;
}

TEST(SplitFileLines, DropsOnlyAnEmptyLastPiece) {
    const struct {
        std::string body;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"\n\n", {"", ""}},
        {"a\r\nb\r\n", {"a\r", "b\r"}},
        {"a\n\nb\n", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (std::string_view l : splitFileLines(c.body)) got.emplace_back(l);
        EXPECT_EQ(got, c.lines) << testing::PrintToString(c.body);
    }
}

TEST(GrepFileText, PrintsMatchesWithContextAndSeparators) {
    const struct {
        std::string name;
        std::string body;
        std::size_t context;
        std::string block;
        std::size_t matches;
    } cases[] = {
        {"two distant hits", numbered(10, {2, 9}, "HIT"), 1,
         "1- line 1\n2: line 2 HIT\n3- line 3\n--\n8- line 8\n9: line 9 HIT\n10- line 10\n", 2},
        // Overlapping contexts print each line once and no separator.
        {"overlapping contexts", numbered(9, {3, 5}, "HIT"), 2,
         "1- line 1\n2- line 2\n3: line 3 HIT\n4- line 4\n5: line 5 HIT\n6- line 6\n7- line 7\n", 2},
        // Contexts that only touch run on without a separator.
        {"touching contexts", numbered(6, {2, 5}, "HIT"), 1,
         "1- line 1\n2: line 2 HIT\n3- line 3\n4- line 4\n5: line 5 HIT\n6- line 6\n", 2},
        {"no context", numbered(5, {1, 3}, "HIT"), 0, "1: line 1 HIT\n--\n3: line 3 HIT\n", 2},
        // A context wider than the file stops at both edges.
        {"context past both edges", numbered(3, {2}, "HIT"), 50, "1- line 1\n2: line 2 HIT\n3- line 3\n", 1},
        {"case-sensitive", "Hit\nhit\n", 0, "2: hit\n", 1},
        {"carriage return kept", "a hit\r\nb\r\n", 0, "1: a hit\r\n", 1},
        {"no match", numbered(4, {}, "HIT"), 3, "", 0},
    };
    for (const auto& c : cases) {
        const std::string needle = c.name == "case-sensitive" || c.name == "carriage return kept" ? "hit" : "HIT";
        const GrepBlock g = grepFileText(c.body, needle, c.context, 400);
        EXPECT_EQ(g.text, c.block) << c.name;
        EXPECT_EQ(g.matches, c.matches) << c.name;
        EXPECT_EQ(g.total, splitFileLines(c.body).size()) << c.name;
        EXPECT_FALSE(g.truncated) << c.name;
    }
}

TEST(GrepFileText, StopsAtTheLineCapWithoutCountingSeparators) {
    // Every other line matches: five printed lines would need four separators.
    const std::string body = numbered(10, {1, 3, 5, 7, 9}, "x");
    GrepBlock g = grepFileText(body, "x", 0, 3);
    EXPECT_EQ(g.text, "1: line 1 x\n--\n3: line 3 x\n--\n5: line 5 x\n");
    EXPECT_EQ(g.matches, 5u);
    EXPECT_TRUE(g.truncated);

    // The cap's last line being the last marked one is no truncation.
    g = grepFileText(body, "x", 0, 5);
    EXPECT_FALSE(g.truncated);
    EXPECT_EQ(g.text.substr(g.text.size() - 12), "9: line 9 x\n");

    std::string many;
    for (int i = 0; i < 450; ++i) many += "row\n";
    g = grepFileText(many, "row", 3, 400);
    EXPECT_EQ(splitFileLines(g.text).size(), 400u);
    EXPECT_EQ(splitFileLines(g.text).back(), "400: row");
    EXPECT_EQ(g.matches, 450u);
    EXPECT_TRUE(g.truncated);
}

TEST(GrepFileText, ClipsLongLinesAroundTheFirstMatchInCharacters) {
    // Characters, not bytes: "é" is two bytes; positions below count characters.
    auto chars = [](std::size_t n, const std::string& c) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += c;
        return s;
    };
    const std::string e = "\u00e9";
    // 2,000 characters with the match at character 1,500.
    const std::string hitLine = chars(1100, e) + chars(400, "a") + "NEEDLE" + chars(394, "b") + chars(100, "z");
    const std::string contextLine = chars(800, e) + chars(1200, "c");
    const std::string tailHit = chars(1994, "d") + "NEEDLE";
    const std::string body = contextLine + "\n" + hitLine + "\n" + "short\n" + tailHit + "\n";

    const GrepBlock g = grepFileText(body, "NEEDLE", 1, 400);
    const std::string want = "1- " + chars(800, e) + "\u2026\n" +                                     //
                             "2: \u2026" + chars(400, "a") + "NEEDLE" + chars(394, "b") + "\u2026\n" +  //
                             "3- short\n" +                                                          //
                             "4: \u2026" + chars(794, "d") + "NEEDLE\n";
    EXPECT_EQ(g.text, want);
    EXPECT_EQ(g.matches, 2u);

    // A line of exactly 800 characters is not cut.
    const std::string exact = chars(799, e) + "N";
    EXPECT_EQ(grepFileText(exact, "N", 0, 400).text, "1: " + exact + "\n");
}

TEST(ParseLineRange, ReadsTheThreeForms) {
    const struct {
        std::string text;
        std::int64_t from, to;
        bool open;
    } cases[] = {
        {"270-340", 270, 340, false}, {" 292 ", 292, 292, false}, {"270-", 270, 0, true},
        {"5 - 7", 5, 7, false},       {"3-3", 3, 3, false},       {"\t1-  ", 1, 0, true},
        {"+2-+4", 2, 4, false},
    };
    for (const auto& c : cases) {
        auto r = parseLineRange(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().message;
        EXPECT_EQ(r->from, c.from) << c.text;
        EXPECT_EQ(r->openEnded, c.open) << c.text;
        if (!c.open) {
            EXPECT_EQ(r->to, c.to) << c.text;
        }
    }
}

TEST(ParseLineRange, RefusalsQuoteTheWholeTrimmedValue) {
    const std::string notLine = " is not a line number (1-based, e.g. 270-340)";
    const std::string notRange = " is not a range (want FROM-TO with TO >= FROM, e.g. 270-340)";
    const struct {
        std::string text, error;
    } cases[] = {
        {"", "is empty (want FROM-TO, e.g. 270-340)"},
        {"   ", "is empty (want FROM-TO, e.g. 270-340)"},
        {"0", "\"0\"" + notLine},
        {" -3 ", "\"-3\"" + notLine},
        {"abc", "\"abc\"" + notLine},
        {"x-5", "\"x-5\"" + notLine},
        {"0-5", "\"0-5\"" + notLine},
        {"99999999999999999999", "\"99999999999999999999\"" + notLine},
        {"5-4", "\"5-4\"" + notRange},
        {" 5-x ", "\"5-x\"" + notRange},
        {"5--3", "\"5--3\"" + notRange},
        {"5-6-7", "\"5-6-7\"" + notRange},
    };
    for (const auto& c : cases) {
        auto r = parseLineRange(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.error) << c.text;
    }
}

}  // namespace
}  // namespace zarnik::cli
