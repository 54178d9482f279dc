/*
 * Parses, prints and matches IP addresses through the C library's inet_pton and inet_ntop. parse
 * tries IPv4 first, then IPv6, and turns an IPv4-mapped IPv6 result into its 4-byte IPv4 form, so
 * the v6 flag and size() decide every later comparison. Prefix::parse builds on Address::parse and
 * clears the host bits, which lets contains compare an address's masked bytes straight against the
 * stored ones.
 */
#include "base/netaddr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace zarnik::base::netaddr {
namespace {

// The first 12 bytes of ::ffff:a.b.c.d: ten zero bytes, then 0xff 0xff.
constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Compares only as many bytes as head holds, from byte 0.
bool startsWith(const Address& a, std::initializer_list<std::uint8_t> head) {
    return std::equal(head.begin(), head.end(), a.bytes.begin());
}

}  // namespace

Address Address::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    Address out;
    out.bytes[0] = a;
    out.bytes[1] = b;
    out.bytes[2] = c;
    out.bytes[3] = d;
    return out;
}

std::optional<Address> Address::parse(std::string_view text) {
    // The size cap and the NUL check come before the copy to a C string, since inet_pton would
    // stop at an embedded NUL and read a shorter text.
    if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string s(text);
    Address a;
    if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) return a;
    if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) != 1) return std::nullopt;
    if (std::equal(std::begin(kMappedPrefix), std::end(kMappedPrefix), a.bytes.begin())) {
        return v4(a.bytes[12], a.bytes[13], a.bytes[14], a.bytes[15]);
    }
    a.v6 = true;
    return a;
}

std::string Address::toString() const {
    char buf[INET6_ADDRSTRLEN] = {0};
    // The buffer fits either family's longest text and starts zeroed.
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
    return buf;
}

std::optional<Address> Address::embeddedV4() const {
    if (!v6) return std::nullopt;
    const auto& b = bytes;
    // ::ffff:a.b.c.d parses as IPv4, but a resolver or a socket may still hand it over as
    // IPv6; it is the IPv4 host all the same.
    if (std::equal(std::begin(kMappedPrefix), std::end(kMappedPrefix), b.begin())) {
        return v4(b[12], b[13], b[14], b[15]);
    }
    // ::a.b.c.d, but :: and ::1 are the unspecified and loopback addresses themselves.
    if (std::all_of(b.begin(), b.begin() + 12, [](std::uint8_t x) { return x == 0; }) &&
        !(b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] <= 1)) {
        return v4(b[12], b[13], b[14], b[15]);
    }
    // The NAT64 prefix 64:ff9b::/96; the IPv4 address is its last 4 bytes.
    if (startsWith(*this, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0})) {
        return v4(b[12], b[13], b[14], b[15]);
    }
    // 6to4 carries the IPv4 address in bytes 2 to 5: 2002:c000:0204:: gives 192.0.2.4.
    if (b[0] == 0x20 && b[1] == 0x02) return v4(b[2], b[3], b[4], b[5]);
    return std::nullopt;
}

Result<Prefix> Prefix::parse(std::string_view text) {
    auto bad = [&] { return failure("invalid CIDR address: " + std::string(text)); };
    std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return bad();
    std::string_view lenText = text.substr(slash + 1);
    auto address = Address::parse(text.substr(0, slash));
    // The length must be 1 to 3 decimal digits with no leading zero, so "/08" and "/+8" fail while
    // "/0" passes.
    if (!address || lenText.empty() || lenText.size() > 3 ||
        !std::all_of(lenText.begin(), lenText.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (lenText.size() > 1 && lenText[0] == '0')) {
        return bad();
    }
    int bits = 0;
    // The digits were checked above and at most three fit in an int, so the result is not checked.
    std::from_chars(lenText.data(), lenText.data() + lenText.size(), bits);
    // An IPv4-mapped prefix (::ffff:10.0.0.0/104) is the IPv4 prefix it maps.
    bool mappedText = text.substr(0, slash).find(':') != std::string_view::npos && !address->v6;
    if (mappedText) {
        if (bits < 96) return bad();
        bits -= 96;
    }
    // Checked after the 96 bits are taken off: /33 on IPv4 and /129 on IPv6 fail.
    if (bits > int(address->size()) * 8) return bad();
    Prefix p{*address, bits};
    for (int i = 0; i < int(p.address.size()); ++i) {
        // keep is how many of byte i's bits lie inside the prefix: for /20, byte 2 keeps 4 bits
        // (mask 0xf0) and byte 3 keeps none.
        int keep = std::clamp(bits - 8 * i, 0, 8);
        p.address.bytes[std::size_t(i)] &= std::uint8_t(keep == 0 ? 0 : 0xff << (8 - keep));
    }
    return p;
}

bool Prefix::contains(const Address& a) const {
    if (a.v6 != address.v6) return false;
    for (int i = 0; i < int(a.size()); ++i) {
        int keep = std::clamp(bits - 8 * i, 0, 8);
        // Stopping at the first byte with no prefix bits makes /0 contain every address of its
        // family.
        if (keep == 0) break;
        std::uint8_t mask = std::uint8_t(0xff << (8 - keep));
        if ((a.bytes[std::size_t(i)] & mask) != address.bytes[std::size_t(i)]) return false;
    }
    return true;
}

}  // namespace zarnik::base::netaddr
