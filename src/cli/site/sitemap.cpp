#include "cli/site/sitemap.h"

#include <ostream>
#include <cstdint>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "base/text_format.h"
#include "base/json_value.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "cli/env.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/jsonout.h"
#include "cli/platform.h"
#include "cli/site/public_host.h"
#include "cli/site/subdomain.h"

namespace zarnik::cli::site {

namespace http = base::http;
namespace json = base::json;

namespace {

constexpr long long kSitemapGraphQLTimeoutSeconds = 30;

std::string_view localName(const char* name) {
    std::string_view n(name);
    const std::size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The characters XML allows in a document.
bool isXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The code point of a character reference's digits ("#65" or "#x41" without "&" and ";"),
// or nothing when they are no number.
std::optional<std::uint32_t> characterReference(std::string_view ref) {
    ref.remove_prefix(1);
    const bool hex = ref.starts_with('x');
    if (hex) ref.remove_prefix(1);
    if (ref.empty()) return std::nullopt;
    std::uint32_t cp = 0;
    for (char c : ref) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        cp = cp * (hex ? 16 : 10) + digit;
        if (cp > 0x10FFFF) return 0x110000;  // beyond Unicode: refused as no XML character
    }
    return cp;
}

// Character data with its references decoded: the five predefined entities and character
// references to characters XML allows. Any other reference makes the document unreadable,
// declared in a DOCTYPE or not: nothing a DOCTYPE declares is ever expanded.
Result<std::string> decodeReferences(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kPredefined[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t end = text.find(';', i + 1);
        const std::string_view ref = end == std::string_view::npos ? text.substr(i + 1) : text.substr(i + 1, end - i - 1);
        const std::string written = "&" + std::string(ref) + (end == std::string_view::npos ? "" : ";");
        if (end == std::string_view::npos || ref.empty())
            return zarnik::failure("parse sitemap.xml: a \"&\" that begins no reference: " + base::quote(written));
        if (ref.starts_with('#')) {
            const auto cp = characterReference(ref);
            if (!cp) return zarnik::failure("parse sitemap.xml: malformed character reference " + base::quote(written));
            if (!isXmlChar(*cp))
                return zarnik::failure("parse sitemap.xml: character reference " + base::quote(written) +
                            " names a character XML does not allow");
            base::utf8::append(out, static_cast<char32_t>(*cp));
        } else {
            bool known = false;
            for (const auto& [name, c] : kPredefined) {
                if (ref == name) {
                    out += c;
                    known = true;
                    break;
                }
            }
            if (!known) return zarnik::failure("parse sitemap.xml: entity reference " + base::quote(written) + " cannot be resolved");
        }
        i = end;
    }
    return out;
}

// Every character data and attribute value of the document, its references checked: one
// the reader cannot resolve makes the whole document unreadable, wherever it stands. The
// walk keeps its own stack, so a deeply nested document cannot exhaust the thread's.
Status checkReferences(const pugi::xml_node& root) {
    std::vector<pugi::xml_node> pending{root};
    while (!pending.empty()) {
        const pugi::xml_node node = pending.back();
        pending.pop_back();
        for (const pugi::xml_attribute& a : node.attributes())
            if (auto d = decodeReferences(a.value()); !d) return std::unexpected(d.error());
        for (const pugi::xml_node& c : node.children()) {
            if (c.type() == pugi::node_pcdata) {
                if (auto d = decodeReferences(c.value()); !d) return std::unexpected(d.error());
            } else if (c.type() == pugi::node_element) {
                pending.push_back(c);
            }
        }
    }
    return {};
}

// The character data directly inside an element, references decoded, CDATA as written.
// The document's references were checked whole before.
std::string directText(const pugi::xml_node& node) {
    std::string text;
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() == pugi::node_pcdata) {
            if (auto d = decodeReferences(c.value())) text += *d;
        } else if (c.type() == pugi::node_cdata) {
            text += c.value();
        }
    }
    return text;
}

// Whether the bytes were read in the encoding the declaration names. pugixml reads UTF-8,
// ISO-8859-1 (declared "ISO-8859-1" or "latin1") and, told by a byte-order mark or the
// pattern of "<?xml", UTF-16 and UTF-32; any other declared encoding it would read as
// UTF-8, which gives characters the document never held, so the document is refused.
Status checkDeclaredEncoding(const pugi::xml_document& doc, pugi::xml_encoding found) {
    const pugi::xml_node decl = doc.first_child();
    if (decl.type() != pugi::node_declaration) return {};
    const pugi::xml_attribute attr = decl.attribute("encoding");
    if (!attr) return {};
    const std::string declared = base::unicode::toLower(attr.value());
    bool readAsDeclared = false;
    if (declared == "utf-8" || declared == "utf8" || declared == "us-ascii" || declared == "ascii")
        readAsDeclared = found == pugi::encoding_utf8;
    else if (declared == "iso-8859-1" || declared == "latin1")
        readAsDeclared = found == pugi::encoding_latin1;
    else if (declared == "utf-16")
        readAsDeclared = found == pugi::encoding_utf16_le || found == pugi::encoding_utf16_be;
    else if (declared == "utf-16le" || declared == "utf-16be")
        readAsDeclared = found == (declared == "utf-16le" ? pugi::encoding_utf16_le : pugi::encoding_utf16_be);
    else if (declared == "utf-32")
        readAsDeclared = found == pugi::encoding_utf32_le || found == pugi::encoding_utf32_be;
    else if (declared == "utf-32le" || declared == "utf-32be")
        readAsDeclared = found == (declared == "utf-32le" ? pugi::encoding_utf32_le : pugi::encoding_utf32_be);
    if (readAsDeclared) return {};
    return zarnik::failure("parse sitemap.xml: cannot read the declared encoding " + base::quote(attr.value()));
}

}  // namespace

Result<std::vector<std::string>> parseSitemapLocs(std::string_view xml) {
    pugi::xml_document doc;
    // The default set without node_doctype and without parse_escapes: a DOCTYPE is skipped
    // whole, pugixml never expands a declared entity nor reads anything external, and the
    // references are decoded here, by the rules of decodeReferences. The declaration is
    // kept to check the encoding it names; the text is converted to UTF-8 from the
    // encoding pugixml finds.
    const unsigned options = pugi::parse_cdata | pugi::parse_eol | pugi::parse_declaration;
    pugi::xml_parse_result res = doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_auto);
    if (!res) return zarnik::failure(fmt::format("parse sitemap.xml: {} at offset {}", res.description(), res.offset));
    if (auto st = checkDeclaredEncoding(doc, res.encoding); !st) return std::unexpected(st.error());
    const pugi::xml_node root = doc.document_element();
    if (!root) return zarnik::failure("parse sitemap.xml: no root element");
    if (auto st = checkReferences(root); !st) return std::unexpected(st.error());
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
    const std::string root = joinPublicUrl(base, "");
    auto resp = publicGet(client, root + "/sitemap.xml");
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200) return zarnik::failure(publicStatusText(*resp, root + "/sitemap.xml"));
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

int siteSitemap(LeafContext& ctx, const SiteSitemapOptions& o, std::span<const std::string>, PlatformClient& client) {
    // A subdomain or base domain that could retarget the request gives no base: the URLs
    // are then relative, and nothing is fetched.
    std::string base;
    if (auto sub = fetchSiteSubdomain(client); !sub) {
        printLine(ctx.err, "! subdomain lookup failed ({}) — sitemap URLs will be relative", sub.error().message);
    } else if (auto b = publicBaseFor(ctx, sub->subdomain, sub->baseDomain)) {
        base = std::move(*b);
    } else if (std::string why = unusableHostPart(sub->subdomain, sub->baseDomain); !why.empty()) {
        printLine(ctx.err, "! {} — sitemap URLs will be relative", why);
    }

    std::string source = "routes";
    StaticSitemap result;
    if (!o.local && !base.empty()) {
        http::Client publicClient(publicClientOptions(ctx, o.timeout, o.resolve, o.now));
        auto urls = fetchPublishedSitemap(publicClient, base);
        if (!urls) {
            printLine(ctx.err, "! published sitemap unavailable ({}) — computing static URLs from the live routes",
                      urls.error().message);
        } else {
            source = "live";
            result.urls = std::move(*urls);
        }
    }
    if (source == "routes") {
        // The listing uses a row's path, methods, sitemap query and tombstone only.
        auto tables = fetchRouteViews(client, {.cache = false, .flows = false, .access = false, .updatedAt = false});
        if (!tables) return printFailure(ctx, "routes: " + tables.error().message);
        result = staticSitemapURLs(tables->live, base);
        if (!result.dynamic.empty()) {
            printLine(ctx.err,
                      "! {} dynamic GET route(s) are not expanded here — the server expands them from sitemapQuery "
                      "during publish",
                      result.dynamic.size());
            for (const SitemapDynamicRoute& d : result.dynamic)
                printLine(ctx.err, "  {}  sitemap={}", d.path,
                          d.sitemapQuery.empty() ? std::string("(none — these URLs never reach the sitemap)")
                                                 : d.sitemapQuery);
        }
    }
    const long long count = static_cast<long long>(result.urls.size());
    const bool mismatch = o.expect >= 0 && o.expect != count;
    if (o.json) {
        int st = printJSON(ctx, sitemapJSON(source, base, result));
        return mismatch ? 1 : st;
    }
    printLine(ctx.out, "sitemap — {} url(s), {}", count,
              source == "live" ? "published /sitemap.xml" : "computed from the live routes (static paths only)");
    for (const std::string& u : result.urls) printLine(ctx.out, "{}", u);
    if (mismatch) {
        return printFailure(ctx, fmt::format("expected {} url(s), got {}", o.expect, count));
    }
    return 0;
}

// The GraphQL client keeps a fixed time-out; --timeout is the public fetch's.
}  // namespace

const LeafSpec<SiteSitemapOptions> kSiteSitemap{
    .info = {.path = "site sitemap",
             .usageArgs = "[--expect N] [--local] [--json] --url … --key …",
             .timeout = {kSitemapGraphQLTimeoutSeconds},
             .positionals = PositionalRefusal::lateWithLine},
    .help = {.synopsis =
                 "zarnik site sitemap [--expect N] [--local] [--json] [--timeout 20]\n"
                 "--url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Lists the URLs of the published /sitemap.xml on the tenant's public host, or, with --local\n"
                 "or when it cannot be fetched, the static URLs that the live routes imply. --expect N exits\n"
                 "1 when the count differs. The public host is https://<subdomain>.<base domain>;\n"
                 "RENDER_PUBLIC_SCHEME and RENDER_PUBLIC_PORT change its scheme and port."},
    .flags =
        [](LeafFlags& f, SiteSitemapOptions& o) {
            f.integer(o.expect, "expect", "exit 1 when the sitemap holds a different number of URLs", -1);
            f.boolean(o.local, "local",
                      "skip the published /sitemap.xml fetch and compute static URLs from the live routes");
            f.json(o.json);
            f.integer(o.timeout, "timeout", "public sitemap fetch timeout in seconds", 20);
        },
    .run = siteSitemap,
};

}  // namespace zarnik::cli::site
