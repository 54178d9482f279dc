/*
 * Tests of IP address and CIDR prefix parsing. Address::parse accepts only strict dotted-quad IPv4
 * and IPv6 literals and prints them back in one canonical form, turning IPv4-mapped IPv6 into
 * IPv4. embeddedV4 pulls out an IPv4 address carried inside several IPv6 forms. Prefix::parse
 * reads CIDR text, and contains is tested on each side of a prefix's edges. asIPv6 builds an
 * Address from inet_pton directly, so the embedded forms keep their sixteen bytes instead of being
 * folded by parse.
 */
#include "base/netaddr.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <optional>
#include <string>

namespace zarnik::base::netaddr {
namespace {

TEST(NetaddrAddress, ParsesStrictLiteralsAndPrintsThemBack) {
    // Printing lowercases hex and compresses zero groups, so "FE80::0:1" comes back as "fe80::1".
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"255.255.255.255", "255.255.255.255"},
        {"::1", "::1"},
        {"FE80::0:1", "fe80::1"},
        {"::ffff:10.0.0.1", "10.0.0.1"},  // mapped: one address, one form
        {"::ffff:a00:1", "10.0.0.1"},
        {"2001:db8::", "2001:db8::"},
        {"0177.0.0.1", std::nullopt},  // no octal, hex or short forms: a resolver's business
        {"0x7f.0.0.1", std::nullopt},
        {"2130706433", std::nullopt},
        {"127.1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"256.0.0.1", std::nullopt},
        {"[::1]", std::nullopt},
        {"fe80::1%eth0", std::nullopt},
        {"", std::nullopt},
        {"localhost", std::nullopt},
    };
    for (const auto& [in, out] : cases) {
        auto a = Address::parse(in);
        // A rejected text must give nullopt, so both sides compare as optionals.
        EXPECT_EQ(a ? std::optional(a->toString()) : std::nullopt, out) << in;
    }
    // The mapped form is stored as IPv4, with v6 false, as a plain dotted quad is.
    EXPECT_FALSE(Address::parse("10.0.0.1")->v6);
    EXPECT_FALSE(Address::parse("::ffff:10.0.0.1")->v6);
    EXPECT_TRUE(Address::parse("::1")->v6);
}

// An IPv6 text as a resolver hands it over: sixteen bytes, never turned into IPv4.
Address asIPv6(const std::string& text) {
    Address a;
    a.v6 = true;
    // inet_pton returns 1 only on a valid IPv6 text; the sixteen bytes go straight into the
    // address.
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), a.bytes.data()), 1) << text;
    return a;
}

TEST(NetaddrAddress, EmbeddedIPv4Forms) {
    // Every IPv6 text is taken as the sixteen bytes it names (the mapped form included).
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"::ffff:10.0.0.1", "10.0.0.1"},      // IPv4-mapped
        {"::ffff:0.0.0.0", "0.0.0.0"},
        {"::ffff:255.255.255.255", "255.255.255.255"},
        {"::fffe:10.0.0.1", std::nullopt},    // one bit off the mapped prefix
        {"::1:ffff:10.0.0.1", std::nullopt},
        {"::ffff:0:10.0.0.1", std::nullopt},  // the translated form is no IPv4 host
        {"::10.0.0.1", "10.0.0.1"},           // IPv4-compatible
        {"::0.0.0.2", "0.0.0.2"},
        {"::", std::nullopt},                 // unspecified itself
        {"::1", std::nullopt},                // loopback itself
        {"64:ff9b::192.168.1.1", "192.168.1.1"},  // NAT64
        {"64:ff9b::c0a8:101", "192.168.1.1"},
        {"64:ff9b:0:0:0:1::1", std::nullopt},     // not the /96
        {"2002:7f00:1::", "127.0.0.1"},       // 6to4: bits 16-47
        {"2002:0a01:0203:ffff::1", "10.1.2.3"},
        {"2003:7f00:1::", std::nullopt},
        {"2001:db8::1", std::nullopt},
        {"10.0.0.1", std::nullopt},           // already IPv4
    };
    for (const auto& [in, out] : cases) {
        auto a = in.find(':') != std::string::npos ? std::optional(asIPv6(in)) : Address::parse(in);
        ASSERT_TRUE(a) << in;
        auto e = a->embeddedV4();
        EXPECT_EQ(e ? std::optional(e->toString()) : std::nullopt, out) << in;
    }
}

TEST(NetaddrPrefix, ParseAndContainsOnBothSidesOfTheEdges) {
    struct Case {
        std::string prefix, address;
        bool inside;
    };
    const Case cases[] = {
        {"172.16.0.0/12", "172.15.255.255", false}, {"172.16.0.0/12", "172.16.0.0", true},
        {"172.16.0.0/12", "172.31.255.255", true},  {"172.16.0.0/12", "172.32.0.0", false},
        {"10.1.2.3/8", "10.200.0.1", true},         {"10.1.2.3/8", "11.0.0.0", false},
        {"0.0.0.0/0", "203.0.113.9", true},         {"0.0.0.0/0", "::1", false},
        {"192.0.2.7/32", "192.0.2.7", true},        {"192.0.2.7/32", "192.0.2.8", false},
        {"fc00::/7", "fdff::1", true},              {"fc00::/7", "fe00::", false},
        {"fc00::/7", "fbff:ffff::", false},         {"::/0", "10.0.0.1", false},
        {"::ffff:10.0.0.0/104", "10.9.9.9", true},  {"::1/128", "::1", true},
        {"2001:db8::/33", "2001:db8:7fff::1", true}, {"2001:db8::/33", "2001:db8:8000::", false},
        // A mapped prefix from /96 (all of IPv4) to /128 (one address).
        {"::ffff:10.0.0.0/96", "203.0.113.9", true}, {"::ffff:10.0.0.0/96", "::1", false},
        {"::ffff:10.0.0.1/128", "10.0.0.1", true},  {"::ffff:10.0.0.1/128", "10.0.0.2", false},
        {"::/128", "::", true},                     {"::/128", "::1", false},
    };
    for (const Case& c : cases) {
        auto p = Prefix::parse(c.prefix);
        ASSERT_TRUE(p) << c.prefix << ": " << p.error().message;
        // Every address here is a valid literal, so dereferencing the parse is taken as sound.
        EXPECT_EQ(p->contains(*Address::parse(c.address)), c.inside) << c.prefix << " " << c.address;
    }
    // Each text is rejected: a missing or empty length, a length out of range, a leading zero or
    // sign, a space, trailing text, a short dotted quad, a host name, or a mapped prefix under
    // /96.
    for (std::string bad : {"10.0.0.0", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8x",
                            "/8", "10.0.0/8", "localhost/8", "::ffff:10.0.0.0/95", "10.0.0.0/ 8",
                            "::ffff:10.0.0.0/129", "10.0.0.0/08", "10.0.0.0/1000", "10.0.0.0/+8"}) {
        auto p = Prefix::parse(bad);
        ASSERT_FALSE(p) << bad;
        // Every failure gives the same message, with the input text appended as given.
        EXPECT_EQ(p.error().message, "invalid CIDR address: " + bad);
    }
}

}  // namespace
}  // namespace zarnik::base::netaddr
