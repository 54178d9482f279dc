/*
 * Restricts outgoing HTTP fetches to public or operator-allowlisted addresses and caps how much
 * they download. isAllowedIP judges an address, in its embedded-IPv4 form when it has one, by the
 * allowlist first and then by the public-range tests. makeSafeDialer resolves the host, rejects it
 * if any address fails that judgment, and hands the client only the first address. fetchCapped
 * streams a GET into a byte-limited body. fetchAsset turns its outcome into errors, and
 * downloadSiteAsset builds the URL, the checking transport and the client, then calls it.
 */
#include "safefetch/safe_fetch.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/system.h"
#include "base/text_format.h"
#include "base/url.h"

namespace zarnik::safefetch {
namespace {

namespace http = base::http;

bool inV4(const Address& ip, std::uint8_t a, std::uint8_t b, int bits) {
    return Prefix{Address::v4(a, b, 0, 0), bits}.contains(ip);
}

bool isPublicV4(const Address& ip) {
    const auto& b = ip.bytes;
    // A whole first byte rules out 0/8, 10/8 and 127/8; 224 and above covers multicast and
    // everything past it.
    if (b[0] == 0 || b[0] == 10 || b[0] == 127 || b[0] >= 224) return false;
    if (inV4(ip, 169, 254, 16) || inV4(ip, 172, 16, 12) || inV4(ip, 192, 168, 16) ||
        inV4(ip, 100, 64, 10)) {
        return false;
    }
    return true;
}

bool isPublicV6(const Address& ip) {
    const auto& b = ip.bytes;
    bool zeroHead = std::all_of(b.begin(), b.begin() + 15, [](std::uint8_t x) { return x == 0; });
    // The first fifteen bytes are all zero, and the last byte is 0 or 1.
    if (zeroHead && b[15] <= 1) return false;          // :: and ::1
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;  // fe80::/10
    if (b[0] == 0xff) return false;                    // multicast, every scope
    // Masking the low bit of the first byte matches both fc and fd.
    if ((b[0] & 0xfe) == 0xfc) return false;           // fc00::/7
    // 64:ff9b:1::/48, the local-use NAT64 range.
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && b[4] == 0 && b[5] == 1) return false;
    return true;
}

// The address the checks apply to: an IPv6 form that carries an IPv4 address is that address.
Address judged(const Address& ip) { return ip.embeddedV4().value_or(ip); }

// Returns a copy, because callers keep the result after the argument is gone.
std::string trimBlanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// The status line as "404 Not Found"; a reply without a reason phrase (HTTP/2) gets the
// standard one.
std::string statusLine(const http::Response& r) {
    if (!r.reason.empty()) return fmt::format("{} {}", r.status, r.reason);
    static constexpr std::pair<int, std::string_view> kReasons[] = {
        {201, "Created"}, {202, "Accepted"}, {204, "No Content"}, {206, "Partial Content"},
        {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
        {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
        {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {408, "Request Timeout"}, {410, "Gone"}, {429, "Too Many Requests"},
        {500, "Internal Server Error"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    for (const auto& [code, text] : kReasons) {
        if (code == r.status) return fmt::format("{} {}", code, text);
    }
    // A code missing from the table is shown by number, for example "418 status code 418".
    return fmt::format("{} status code {}", r.status, r.status);
}

}  // namespace

bool isPublicIP(const Address& ip) {
    Address a = judged(ip);
    return a.v6 ? isPublicV6(a) : isPublicV4(a);
}

bool isAllowedIP(const Address& ip, std::span<const Prefix> allowlist) {
    Address a = judged(ip);
    if (std::any_of(allowlist.begin(), allowlist.end(), [&](const Prefix& p) { return p.contains(a); })) {
        return true;
    }
    return isPublicIP(a);
}

Result<std::vector<Prefix>> parseAllowlist(std::span<const std::string> entries) {
    std::vector<Prefix> out;
    for (const std::string& raw : entries) {
        std::string entry = trimBlanks(raw);
        // Blank entries are skipped, while the first invalid entry fails the whole list.
        if (entry.empty()) continue;
        auto p = Prefix::parse(entry);
        if (!p) {
            return failure(fmt::format("webhookcore: invalid allowlist CIDR {}: {}", base::quote(entry),
                                    p.error().message));
        }
        out.push_back(*p);
    }
    return out;
}

Result<std::vector<Address>> systemLookup(const std::string& host) {
    // An address literal is returned as is, without any name lookup.
    if (auto literal = Address::parse(host)) return std::vector<Address>{*literal};
    auto found = base::system::lookupHost(host);
    if (!found) return failure(fmt::format("lookup {}: {}", host, found.error().message));
    return found;
}

http::Resolver makeSafeDialer(std::function<bool(const Address&)> allowed, Lookup lookup) {
    return [allowed = std::move(allowed), lookup = std::move(lookup)](
               const std::string& host, int) -> Result<std::vector<std::string>> {
        // The port argument is ignored; only the host is resolved and judged.
        auto addresses = lookup(host);
        if (!addresses) {
            return failure(fmt::format("webhookcore.SSRF: resolve {}: {}", base::quote(host),
                                    addresses.error().message));
        }
        // One refused address refuses the whole host, even if other addresses it resolves to are
        // public.
        for (const Address& a : *addresses) {
            if (!allowed(a)) {
                return failure(fmt::format(
                    "webhookcore.SSRF: blocked IP {} for host {} (not publicly routable; operator "
                    "allowlist required): {}",
                    a.toString(), base::quote(host), kErrBlockedAddress));
            }
        }
        // An empty answer is caught only after the loop, which had nothing to check.
        if (addresses->empty()) {
            return failure(fmt::format("webhookcore.SSRF: resolve {}: no address", base::quote(host)));
        }
        // Only the first address, already checked, is returned, so the client is handed an address
        // that passed the test.
        return std::vector<std::string>{addresses->front().toString()};
    };
}

Result<http::Options> ssrfSafeTransport(std::span<const std::string> allowlist, Lookup lookup) {
    auto prefixes = parseAllowlist(allowlist);
    if (!prefixes) return std::unexpected(prefixes.error());
    http::Options o;
    o.connectTimeout = std::chrono::seconds(5);
    // The parsed prefixes are moved into the predicate, so they live as long as the resolver does.
    o.resolve = makeSafeDialer(
        [prefixes = std::move(*prefixes)](const Address& a) { return isAllowedIP(a, prefixes); },
        std::move(lookup));
    return o;
}

Result<Fetched> fetchCapped(http::Client& client, std::string_view url, std::size_t limit) {
    http::Request req;
    req.method = "GET";
    req.url = std::string(url);
    req.headers = {{"User-Agent", std::string(http::userAgent())}, {"Accept", "*/*"}};
    // The file as it is meant: a server that encodes it anyway has it decoded, and the limit
    // counts the decoded bytes.
    req.acceptIdentity = true;
    Fetched got;
    // The callback runs for each chunk, and returning false stops the transfer.
    auto resp = client.stream(req, [&](const http::Response& head, std::string_view data) {
        // A status other than 200 stops at the first chunk and leaves the body empty. The head is
        // still returned for fetchAsset to report.
        if (head.status != 200) return false;
        if (got.body.empty()) {
            // Grown once to the announced length, within the cap, rather than by doubling.
            auto length = head.header("Content-Length");
            std::size_t announced = 0;
            // A missing or unparsable Content-Length skips the reservation. The reservation is
            // capped at limit + 1, so an announced huge length does not allocate it.
            if (length && std::from_chars(length->data(), length->data() + length->size(), announced).ec == std::errc())
                got.body.reserve(std::min(announced, limit + 1));
        }
        // The body holds at most limit bytes here, so room is at least 1. With limit 10 and chunks
        // of 6 and 8, the second chunk appends 5 bytes, making 11, which marks the file too large
        // and trims it to 10.
        std::size_t room = limit + 1 - got.body.size();
        got.body.append(data.substr(0, room));
        if (got.body.size() > limit) {
            got.body.resize(limit);
            got.tooLarge = true;
            return false;
        }
        return true;
    });
    if (!resp) return std::unexpected(resp.error());
    got.head = std::move(*resp);
    return got;
}

Result<std::string> fetchAsset(http::Client& client, std::string_view url, std::size_t limit) {
    auto got = fetchCapped(client, url, limit);
    if (!got) return std::unexpected(got.error());
    // The checks run in this order: the status first, then the size, then an empty body.
    if (got->head.status != 200) return failure("remote answered " + statusLine(got->head));
    if (got->tooLarge) {
        // The division truncates, so a limit of 10485760 prints "10 MiB" and one of 1.5 MiB prints
        // "1".
        return failure(fmt::format("remote file is larger than {} MiB (--from-url cap)", limit / 1048576));
    }
    if (got->body.empty()) return failure("remote file is empty");
    return std::move(got->body);
}

Result<std::string> downloadSiteAsset(std::string_view url, std::size_t limit,
                                      std::span<const std::string> allowlist, const http::Getenv& env) {
    // A path written with a blank or non-ASCII letters is sent with those bytes escaped.
    const std::string trimmed = base::url::escapePath(trimBlanks(url));
    if (!http::checkUrl(trimmed)) {
        // The error quotes the URL as the caller gave it, redacted, not the escaped form.
        return failure(fmt::format("--from-url needs an absolute http(s) URL, got {}",
                                base::quote(http::redactUrl(url))));
    }
    auto options = ssrfSafeTransport(allowlist);
    if (!options) return std::unexpected(wrap("ssrf transport", options.error()));
    // Beyond the 5-second connect timeout the transport sets, the whole request may take up to 120
    // seconds.
    options->timeout = std::chrono::seconds(120);
    options->getenv = env;  // the certificates only: the checking resolver leaves out every proxy
    http::Client client(std::move(*options));
    return fetchAsset(client, trimmed, limit);
}

}  // namespace zarnik::safefetch
