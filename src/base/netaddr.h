#pragma once
// IP addresses and CIDR prefixes: parsing, printing and membership. An IPv4 address is held
// in 4 bytes; an IPv4-mapped IPv6 address (::ffff:a.b.c.d) parses as the IPv4 address it
// maps, so that one address has one form.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace zarnik::base::netaddr {

struct Address {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // an IPv4 address uses the first 4

    // Strict literals only: dotted decimal "a.b.c.d" or an IPv6 text (no brackets, no zone).
    static std::optional<Address> parse(std::string_view text);
    static Address v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

    std::size_t size() const { return v6 ? 16 : 4; }
    // "10.0.0.1", "fe80::1"
    std::string toString() const;

    // The IPv4 address an IPv6 address carries in one of the forms that reach an IPv4
    // host: IPv4-mapped ::ffff:a.b.c.d (an IPv6 value built without parse, as a resolver
    // hands it over), IPv4-compatible ::a.b.c.d (other than :: and ::1), NAT64 64:ff9b::/96
    // (the last 32 bits) and 6to4 2002::/16 (bits 16 to 47). Nothing for IPv4 addresses.
    std::optional<Address> embeddedV4() const;

    bool operator==(const Address&) const = default;
};

struct Prefix {
    Address address;  // with the bits past the length cleared
    int bits = 0;

    // "10.0.0.0/8", "fd00::/8"; host bits may be set and are cleared. A failure reads
    // "invalid CIDR address: <text>".
    static Result<Prefix> parse(std::string_view text);
    // Only addresses of the same family are inside.
    bool contains(const Address& a) const;
};

}  // namespace zarnik::base::netaddr
