#include "cli/site/sitemap.h"

#include <ostream>
#include <set>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "base/json.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/jsonout.h"
#include "cli/platform.h"
#include "cli/site/public_host.h"
#include "cli/site/subdomain.h"

namespace zarnik::cli::site {

namespace http = base::http;
namespace json = base::json;

namespace {

constexpr long long kGraphQLTimeoutSeconds = 30;

std::string_view localName(const char* name) {
    std::string_view n(name);
    const std::size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::string_view withoutTrailingSlashes(std::string_view s) {
    while (s.ends_with('/')) s.remove_suffix(1);
    return s;
}

// The character data directly inside an element, CDATA included.
std::string directText(const pugi::xml_node& node) {
    std::string text;
    for (const pugi::xml_node& c : node.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
    return text;
}

}  // namespace

Result<std::vector<std::string>> parseSitemapLocs(std::string_view xml) {
    pugi::xml_document doc;
    // The default set without node_doctype: a DOCTYPE is skipped whole, and pugixml
    // never expands a declared entity nor reads anything external; parse_escapes decodes
    // the five predefined entities and character references.
    const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute;
    pugi::xml_parse_result res = doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8);
    if (!res) return fail(fmt::format("parse sitemap.xml: {} at offset {}", res.description(), res.offset));
    const pugi::xml_node root = doc.document_element();
    if (!root) return fail("parse sitemap.xml: no root element");
    std::vector<std::string> urls;
    std::set<std::string> seen;
    for (const pugi::xml_node& url : root.children()) {
        if (url.type() != pugi::node_element || localName(url.name()) != "url") continue;
        for (const pugi::xml_node& loc : url.children()) {
            if (loc.type() != pugi::node_element || localName(loc.name()) != "loc") continue;
            const std::string text(base::unicode::trimSpace(directText(loc)));
            if (!text.empty() && seen.insert(text).second) urls.push_back(text);
            break;
        }
    }
    return urls;
}

Result<std::vector<std::string>> fetchPublishedSitemap(http::Client& client, std::string_view base) {
    const std::string root(withoutTrailingSlashes(base));
    auto resp = publicGet(client, root + "/sitemap.xml");
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200) return fail(fmt::format("HTTP {} from {}/sitemap.xml", resp->status, root));
    return parseSitemapLocs(resp->body);
}

StaticSitemap staticSitemapURLs(std::span<const RouteView> live, std::string_view base) {
    StaticSitemap s;
    std::set<std::string> seen;
    for (const RouteView& r : live) {
        if (r.deleted || !routeServesGet(r)) continue;
        if (r.path.find(':') != std::string::npos) {
            s.dynamic.push_back({r.path, r.sitemapQuery});
            continue;
        }
        std::string url = std::string(base) + r.path;
        if (seen.insert(url).second) s.urls.push_back(std::move(url));
    }
    return s;
}

namespace {

json::Value sitemapJSON(std::string_view source, std::string_view base, const StaticSitemap& s) {
    json::Value doc = json::Value::object();
    doc["source"] = std::string(source);
    if (!base.empty()) doc["base"] = std::string(base);
    doc["count"] = s.urls.size();
    doc["urls"] = s.urls;
    json::Value dyn = json::Value::array();
    for (const SitemapDynamicRoute& d : s.dynamic) {
        json::Value row = json::Value::object();
        row["path"] = d.path;
        if (!d.sitemapQuery.empty()) row["sitemapQuery"] = d.sitemapQuery;
        dyn.push_back(std::move(row));
    }
    doc["dynamic"] = std::move(dyn);
    return doc;
}

}  // namespace

int runSiteSitemapWith(Context& ctx, std::span<const std::string> args, const http::Resolver& resolve) {
    LeafCommand cmd(ctx, "site sitemap");
    long long& expect = cmd.flags.intFlag("expect", -1, "exit 1 when the sitemap holds a different number of URLs");
    bool& local = cmd.flags.boolFlag(
        "local", false, "skip the published /sitemap.xml fetch and compute static URLs from the live routes");
    bool& asJSON = jsonFlag(cmd.flags);
    long long& timeout = cmd.flags.intFlag("timeout", 20, "public sitemap fetch timeout in seconds");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (!pos->empty()) {
        ctx.err << "zarnik site sitemap takes no positional arguments\n";
        return 2;
    }
    auto ep = cmd.resolve();
    if (!ep) return 2;

    PlatformClient client(ctx, std::move(*ep), kGraphQLTimeoutSeconds);
    // A subdomain or base domain that could retarget the request counts as none: the
    // URLs are then relative, and nothing is fetched.
    std::string base;
    if (auto sub = fetchSiteSubdomain(client); !sub) {
        ctx.err << "! subdomain lookup failed (" << sub.error().message << ") \u2014 sitemap URLs will be relative\n";
    } else if (auto b = publicBaseFor(ctx, sub->subdomain, sub->baseDomain)) {
        base = std::move(*b);
    }

    std::string source = "routes";
    StaticSitemap result;
    if (!local && !base.empty()) {
        http::Client publicClient(publicClientOptions(ctx, timeout, resolve));
        auto urls = fetchPublishedSitemap(publicClient, base);
        if (!urls) {
            ctx.err << "! published sitemap unavailable (" << urls.error().message
                    << ") \u2014 computing static URLs from the live routes\n";
        } else {
            source = "live";
            result.urls = std::move(*urls);
        }
    }
    if (source == "routes") {
        auto tables = fetchRouteViews(client);
        if (!tables) {
            ctx.err << "\u2717 routes: " << tables.error().message << "\n";
            return 1;
        }
        result = staticSitemapURLs(tables->live, base);
        if (!result.dynamic.empty()) {
            ctx.err << "! " << result.dynamic.size()
                    << " dynamic GET route(s) are not expanded here \u2014 the server expands them from sitemapQuery "
                       "during publish\n";
            for (const SitemapDynamicRoute& d : result.dynamic)
                ctx.err << "  " << d.path << "  sitemap="
                        << (d.sitemapQuery.empty() ? std::string("(none \u2014 these URLs never reach the sitemap)")
                                                   : d.sitemapQuery)
                        << "\n";
        }
    }
    const long long count = static_cast<long long>(result.urls.size());
    const bool mismatch = expect >= 0 && expect != count;
    if (asJSON) {
        int st = printJSON(ctx, sitemapJSON(source, base, result));
        return mismatch ? 1 : st;
    }
    ctx.out << "sitemap \u2014 " << count << " url(s), "
            << (source == "live" ? "published /sitemap.xml" : "computed from the live routes (static paths only)")
            << "\n";
    for (const std::string& u : result.urls) ctx.out << u << "\n";
    if (mismatch) {
        ctx.err << "\u2717 expected " << expect << " url(s), got " << count << "\n";
        return 1;
    }
    return 0;
}

int runSiteSitemap(Context& ctx, std::span<const std::string> args) { return runSiteSitemapWith(ctx, args, {}); }

}  // namespace zarnik::cli::site
