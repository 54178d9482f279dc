/*
 * Builds the base URL of the tenant's public host and reads pages from it with a plain GET.
 * publicScheme and publicPort read RENDER_PUBLIC_SCHEME and RENDER_PUBLIC_PORT; isPlainHostPart
 * screens the subdomain and base domain the server sends, and publicBaseFor joins the parts only
 * after that check, through sitePublicBase. publicClientOptions lays an optional resolver and
 * clock over the Context's client options, publicGet sends the request through kPublicBodyCap, and
 * publicStatusText words a reply whose status is not 200.
 */
#include "cli/site/public_host.h"

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "cli/gql.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

namespace http = base::http;

std::string publicScheme(const Context& ctx) {
    // Anything but "http" after trimming and lower-casing gives "https": " HTTP " gives "http",
    // while "ftp" or an unset variable gives "https".
    const std::string s = base::unicode::toLower(base::unicode::trimSpace(ctx.env("RENDER_PUBLIC_SCHEME")));
    return s == "http" ? s : std::string("https");
}

std::string publicPort(const Context& ctx) {
    const std::string raw = ctx.env("RENDER_PUBLIC_PORT");
    std::string_view p = base::unicode::trimSpace(raw);
    // Only one leading colon is dropped, so "::8080" leaves ":8080", which fails the digit test
    // and gives "".
    if (p.starts_with(':')) p.remove_prefix(1);
    if (p.empty()) return {};
    // For example, " :8443 " gives "8443", but "8443/x" or "80 80" gives "" and the URL carries no
    // port.
    for (char c : p)
        if (c < '0' || c > '9') return {};
    return std::string(p);
}

bool isPlainHostPart(std::string_view part) {
    bool plain = true;
    // plain only ever turns false, so once one code point fails, the result stays false whatever
    // follows.
    base::utf8::forEach(base::unicode::trimSpace(part), [&](char32_t cp, std::size_t, std::size_t, bool) {
        switch (cp) {
            // Each of these would start a path, query, fragment, user part or port, or is a
            // backslash, so it would move the URL's target.
            case '/': case '?': case '#': case '@': case ':': case '\\':
                plain = false;
                return;
            default:
                if (base::unicode::isSpace(cp) || base::unicode::isControl(cp)) plain = false;
        }
    });
    return plain;
}

std::string unusableHostPart(std::string_view subdomain, std::string_view baseDomain) {
    const std::string_view sub = base::unicode::trimSpace(subdomain);
    // An empty subdomain is not reported here: it means the tenant has none yet.
    if (sub.empty()) return {};
    if (!isPlainHostPart(sub)) return "the platform's subdomain " + base::quote(sub) + " is not a usable host name";
    // The subdomain is tested first, so when both parts fail only the subdomain is named.
    if (!isPlainHostPart(baseDomain))
        return "the platform's base domain " + base::quote(base::unicode::trimSpace(baseDomain)) +
               " is not a usable host name";
    return {};
}

std::string sitePublicBase(const Context& ctx, std::string_view subdomain, std::string_view baseDomain) {
    std::string base = publicScheme(ctx) + "://" + std::string(subdomain) + "." + std::string(baseDomain);
    if (std::string port = publicPort(ctx); !port.empty()) base += ":" + port;
    return base;
}

std::optional<std::string> publicBaseFor(const Context& ctx, std::string_view subdomain, std::string_view baseDomain) {
    const std::string_view sub = base::unicode::trimSpace(subdomain);
    const std::string_view dom = base::unicode::trimSpace(baseDomain);
    if (sub.empty() || !isPlainHostPart(sub) || !isPlainHostPart(dom)) return std::nullopt;
    return sitePublicBase(ctx, sub, dom);
}

http::Options publicClientOptions(const Context& ctx, long long timeoutSeconds, const http::Resolver& resolve,
                                  const std::function<std::chrono::steady_clock::time_point()>& now) {
    http::Options o = clientOptions(ctx, timeoutSeconds);
    // Empty functions keep what clientOptions set.
    if (resolve) o.resolve = resolve;
    if (now) o.now = now;
    return o;
}

std::string joinPublicUrl(std::string_view base, std::string_view path) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base) + std::string(path);
}

Result<http::Response> publicGet(http::Client& client, const std::string& url) {
    http::Request req;
    req.method = "GET";
    req.url = url;
    req.acceptGzip = true;
    return client.send(req, kPublicBodyCap);
}

std::string publicStatusText(const http::Response& reply, std::string_view url) {
    // The proxy's own answer replaces the whole text, with no status or URL.
    if (auto own = proxyOwnAnswer(reply)) return std::move(*own);
    std::string out = fmt::format("HTTP {} from {}", reply.status, url);
    // The truncated flag is passed so that the page's description can take a body cut off at the
    // cap into account.
    if (isHtmlPage(replyMediaType(reply), reply.body)) out += ": " + htmlPageText(reply.body, "", reply.truncated);
    if (!reply.proxy.empty()) out += " via proxy " + reply.proxy;
    return out;
}

}  // namespace zarnik::cli::site
