#pragma once
// The address-checked download: a GET whose every connection, redirects included, goes only
// to publicly routable addresses unless an operator allowlist opens a range. The host of each
// hop is resolved once, every address it resolves to is checked, and the connection is pinned
// to the checked address, so a name that answers differently on a second lookup gains
// nothing. No proxy is used; HTTPS still verifies the certificate against the URL's host,
// with the system's store or the certificates that SSL_CERT_FILE and SSL_CERT_DIR name.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/http.h"
#include "base/netaddr.h"

namespace zarnik::safefetch {

using base::netaddr::Address;
using base::netaddr::Prefix;

// The cause wrapped into every refusal of a blocked address.
inline constexpr std::string_view kErrBlockedAddress = "blocked non-public address";

// False for loopback, link-local, multicast, unspecified, the private and shared IPv4 ranges,
// 224.0.0.0 and above, and IPv6 unique-local fc00::/7. An IPv6 address that carries an IPv4
// address (mapped, compatible, NAT64, 6to4) is judged by that IPv4 address; the local-use
// NAT64 range 64:ff9b:1::/48 is never public, since where its IPv4 bits stand depends on
// the operator's prefix.
bool isPublicIP(const Address& ip);

// Allowed when inside a prefix of the allowlist (IPv4 prefixes for IPv4 addresses, IPv6 for
// IPv6; an address carrying an IPv4 address is matched as that address), else isPublicIP.
bool isAllowedIP(const Address& ip, std::span<const Prefix> allowlist);

// Entries trimmed, blank ones skipped; "webhookcore: invalid allowlist CIDR "<entry>": <cause>",
// the entry quoted.
Result<std::vector<Prefix>> parseAllowlist(std::span<const std::string> entries);

// Resolves a host: its addresses in the resolver's order, or the resolver's failure.
using Lookup = std::function<Result<std::vector<Address>>(const std::string& host)>;
// The system resolver; an IP literal resolves to itself.
Result<std::vector<Address>> systemLookup(const std::string& host);

// The checking dialer as the HTTP client's resolver: resolves the host ("webhookcore.SSRF:
// resolve "<host>": <cause>"), refuses the host at the first address that `allowed` refuses
// ("webhookcore.SSRF: blocked IP <address> for host "<host>" (not publicly routable; operator
// allowlist required): blocked non-public address"), the host quoted, and hands back the
// first address to connect to.
base::http::Resolver makeSafeDialer(std::function<bool(const Address&)> allowed,
                                    Lookup lookup = systemLookup);

// Client options for the checked transport: the checking dialer over `allowlist`, a 5 s
// connect (and TLS handshake) time-out, no proxy.
Result<base::http::Options> ssrfSafeTransport(std::span<const std::string> allowlist,
                                              Lookup lookup = systemLookup);

// One GET as the download makes it, for callers that word its outcome their own way: the
// reply's head (status, headers, finalUrl; its body empty) and, for a 200, the body read
// through `limit` (at most limit + 1 bytes are taken; `tooLarge` when more came). It asks
// for the bytes unencoded and decodes a reply encoded anyway, so the limit counts decoded
// bytes. Failures are the client's own ("Get \"<url>\": ...").
struct Fetched {
    base::http::Response head{};
    std::string body{};
    bool tooLarge = false;
};
Result<Fetched> fetchCapped(base::http::Client& client, std::string_view url, std::size_t limit);

// fetchCapped with the download's failures: the client's own, "remote answered <status line>",
// "remote file is larger than <limit in MiB> MiB (--from-url cap)", "remote file is
// empty". Sent with User-Agent "zarnik/<version>" and Accept "*/*" and no API key.
Result<std::string> fetchAsset(base::http::Client& client, std::string_view url, std::size_t limit);

// The entry point of `--from-url`: checks the URL ("--from-url needs an absolute http(s)
// URL, got "<url>"", quoted, credentials masked), builds the checked transport with a 120 s total
// time-out and fetches. The program always passes an empty allowlist, and the run's
// environment for SSL_CERT_FILE and SSL_CERT_DIR (no proxy variable is used). The bytes
// are those of the file: identity is asked for, and a reply encoded anyway is decoded.
Result<std::string> downloadSiteAsset(std::string_view url, std::size_t limit,
                                      std::span<const std::string> allowlist = {},
                                      const base::http::Getenv& env = {});

// The caps of the two callers.
inline constexpr std::size_t kFilesFromUrlLimit = 8388608;   // files push --from-url
inline constexpr std::size_t kMediaFromUrlLimit = 26214400;  // media push --from-url

}  // namespace zarnik::safefetch
