#include "base/url.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zarnik::base::url {
namespace {

TEST(UrlEscapePath, EncodesOnlyWhatThePathCannotHold) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://host/a b", "http://host/a%20b"},
        {"https://host:8443/caf\u00e9/x y.png", "https://host:8443/caf%C3%A9/x%20y.png"},
        {"http://host/\U0001f600", "http://host/%F0%9F%98%80"},
        {"http://host/a\xff", "http://host/a%FF"},
        {"http://host/{a}|b^c`d\\e\"f<g>", "http://host/%7Ba%7D%7Cb%5Ec%60d%5Ce%22f%3Cg%3E"},
        // Written escapes (a stray "%" too) and reserved characters stay.
        {"http://host/a%20b%2Fc", "http://host/a%20b%2Fc"},
        {"http://host/100%", "http://host/100%"},
        {"http://host/a:b@c;d=e,f+g$h&i!j*k(l)m'n~o[p]", "http://host/a:b@c;d=e,f+g$h&i!j*k(l)m'n~o[p]"},
        // The query, the fragment and the authority are not the path.
        {"http://host/a b?q=x y#f g", "http://host/a%20b?q=x y#f g"},
        {"http://host?a b", "http://host?a b"},
        {"http://host#a b", "http://host#a b"},
        {"http://us er@host/a b", "http://us er@host/a%20b"},
        {"http://host", "http://host"},
        {"HTTP://host/a b", "HTTP://host/a%20b"},
        // References without a scheme or without an authority.
        {"/x y", "/x%20y"},
        {"x y", "x%20y"},
        {"//host/a b", "//host/a%20b"},
        {"/a b/c:d e", "/a%20b/c:d%20e"},
        {"", ""},
        // Control characters are left for the parser to refuse.
        {"http://host/a\tb\x7f", "http://host/a\tb\x7f"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(escapePath(in), want) << in;
}

// Every byte in the path against the rule; in the query every byte stays.
TEST(UrlEscapePath, EveryByte) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool stands = b < 0x20 || b == 0x7f || (b > 0x20 && b < 0x7f && std::string_view("\"<>\\^`{|}").find(c) ==
                                                                                  std::string_view::npos);
        EXPECT_EQ(standsInPath(static_cast<unsigned char>(b)), stands) << b;
        if (b == '?' || b == '#') continue;  // they end the path
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", b);
        const std::string want = "http://h/a" + (stands ? std::string(1, c) : std::string(hex)) + "z";
        EXPECT_EQ(escapePath("http://h/a" + std::string(1, c) + "z"), want) << b;
        EXPECT_EQ(escapePath("http://h/?" + std::string(1, c)), "http://h/?" + std::string(1, c)) << b;
    }
}

}  // namespace
}  // namespace zarnik::base::url
