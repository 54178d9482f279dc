#include "base/html_entities.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace zarnik::base
