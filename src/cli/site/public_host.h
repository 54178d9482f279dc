#pragma once
// The tenant's public render host, as any visitor reaches it: the base URL built from the
// subdomain, RENDER_PUBLIC_SCHEME and RENDER_PUBLIC_PORT, and the plain GET that reads
// pages from it without the API key.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "base/http.h"

namespace zarnik::cli::site {

// Public bodies are read through this cap.
inline constexpr std::size_t kPublicBodyCap = 8388608;

// RENDER_PUBLIC_SCHEME trimmed and lower-cased when that is "http" or "https"; else
// (unset included) "https".
std::string publicScheme(const Context& ctx);

// RENDER_PUBLIC_PORT trimmed, one leading ":" removed, when what is left is decimal digits
// alone; else "".
std::string publicPort(const Context& ctx);

// Whether a subdomain or base domain from the server, trimmed, can stand in a host name
// without changing where a URL points: it holds none of "/", "?", "#", "@", ":", "\",
// white space or a control character.
bool isPlainHostPart(std::string_view part);

// Why a subdomain and base domain give no usable host, for the message: "the platform's
// subdomain \"a/b\" is not a usable host name" (the part that fails, quoted with escapes),
// or "" when both parts are plain (an empty subdomain included: that is "none yet").
std::string unusableHostPart(std::string_view subdomain, std::string_view baseDomain);

// scheme "://" subdomain "." baseDomain, then ":" and the port when there is one.
std::string sitePublicBase(const Context& ctx, std::string_view subdomain, std::string_view baseDomain);

// The base URL of the tenant's public host, or nothing when the subdomain is empty after
// trimming or either part could retarget the request (isPlainHostPart). Both parts are
// used trimmed.
std::optional<std::string> publicBaseFor(const Context& ctx, std::string_view subdomain, std::string_view baseDomain);

// The base URL without its trailing "/" characters, followed by `path`.
std::string joinPublicUrl(std::string_view base, std::string_view path);

// Client options for the public host: the time-out in seconds, the Context's proxy
// settings, `resolve` when given (a dialler that picks the addresses for a host name) and
// `now` when given (the clock the time-out is measured on between hops; empty: the steady
// clock).
base::http::Options publicClientOptions(const Context& ctx, long long timeoutSeconds,
                                        const base::http::Resolver& resolve,
                                        const std::function<std::chrono::steady_clock::time_point()>& now = {});

// A plain GET with no header of the program's own and no API key, redirects followed
// over http and https only; a gzip reply asked for and decoded, the body read through
// kPublicBodyCap of decoded bytes. A transport failure is the client's own.
Result<base::http::Response> publicGet(base::http::Client& client, const std::string& url);

// "HTTP <status> from <url>" of a public read whose status is not 200, followed by what a page
// says it is (": 502 Bad Gateway (an HTML page, 157 bytes)", htmlPageText) when the reply is
// one, and by the proxy the read went through (" via proxy …"); the proxy's own answer is
// worded as proxyOwnAnswer words it.
std::string publicStatusText(const base::http::Response& reply, std::string_view url);

}  // namespace zarnik::cli::site
