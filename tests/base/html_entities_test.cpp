#include "base/html_entities.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

namespace zarnik::base {
namespace {

TEST(HtmlEntities, EveryForm) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&AMP;&LT;", "&<"},
        {"&eacute;&Eacute;", "\u00e9\u00c9"},
        {"&nbsp;", "\u00a0"},
        {"&hellip;&mdash;&rarr;", "\u2026\u2014\u2192"},
        {"&NotNestedGreaterGreater;", "\u2aa2\u0338"},  // two code points
        {"&CounterClockwiseContourIntegral;", "\u2233"},  // the longest name
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#65&#x42 x", "AB x"},                      // the ";" is optional
        {"&#128512;&#x1F600;", "\U0001F600\U0001F600"},
        {"&#0;&#xD800;&#x110000;&#99999999999;", "\ufffd\ufffd\ufffd\ufffd"},
        // Each end of the ranges a numeric reference may name.
        {"&#1;&#x7F;&#xA0;&#xD7FF;&#xE000;&#x10FFFF;", "\u0001\u007f\u00a0\ud7ff\ue000\U0010ffff"},
        {"&#xDFFF;&#1114112;&#1114111;", "\ufffd\ufffd\U0010ffff"},
        {"&#x80;&#150;&#x81;", "\u20ac\u2013\u0081"},  // windows-1252 where pages mean it
        {"&amp &copy2026 &lt3", "& \u00a92026 <3"},      // legacy names without ";"
        {"&notit;", "\u00acit;"},                        // the longest known prefix
        {"&notin;", "\u2209"},
        {"&bogus; & &; &# &#x; &#xZ", "&bogus; & &; &# &#x; &#xZ"},
        {"&ampx;", "&x;"},
        {"no refs", "no refs"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeHtmlEntities(c.in), c.out) << c.in;
}

// The references 0x80 to 0x9F stand for the windows-1252 characters, one row per member;
// the five positions that windows-1252 leaves empty stay the C1 control.
TEST(HtmlEntities, NumericReferencesOfTheC1RangeAsWindows1252) {
    const std::pair<int, std::string> rows[] = {
        {0x80, "\u20ac"}, {0x81, "\u0081"}, {0x82, "\u201a"}, {0x83, "\u0192"}, {0x84, "\u201e"},
        {0x85, "\u2026"}, {0x86, "\u2020"}, {0x87, "\u2021"}, {0x88, "\u02c6"}, {0x89, "\u2030"},
        {0x8a, "\u0160"}, {0x8b, "\u2039"}, {0x8c, "\u0152"}, {0x8d, "\u008d"}, {0x8e, "\u017d"},
        {0x8f, "\u008f"}, {0x90, "\u0090"}, {0x91, "\u2018"}, {0x92, "\u2019"}, {0x93, "\u201c"},
        {0x94, "\u201d"}, {0x95, "\u2022"}, {0x96, "\u2013"}, {0x97, "\u2014"}, {0x98, "\u02dc"},
        {0x99, "\u2122"}, {0x9a, "\u0161"}, {0x9b, "\u203a"}, {0x9c, "\u0153"}, {0x9d, "\u009d"},
        {0x9e, "\u017e"}, {0x9f, "\u0178"},
    };
    for (const auto& [n, want] : rows) {
        EXPECT_EQ(decodeHtmlEntities("&#" + std::to_string(n) + ";"), want) << n;
        char hex[16];
        std::snprintf(hex, sizeof hex, "&#x%X;", static_cast<unsigned>(n));
        EXPECT_EQ(decodeHtmlEntities(hex), want) << hex;
    }
    // Just outside the range: itself.
    EXPECT_EQ(decodeHtmlEntities("&#x7F;&#xA0;"), "\u007f\u00a0");
}


}  // namespace
}  // namespace zarnik::base
