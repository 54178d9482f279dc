/*
 * Tests for the commands that read a tenant's published site: "site sitemap" lists its URLs and
 * "site page" checks one rendered page. They also test the helpers beneath them: the public base
 * URL, the visible text of HTML, page paths and status labels, and the sitemap parser with its
 * encodings and references. Each command test serves the platform API and the public host from two
 * FakePlatform instances. runPublic joins them: it points RENDER_PUBLIC_SCHEME and
 * RENDER_PUBLIC_PORT at the site fake and dials every host name on loopback. A test then compares
 * the exit status, stdout and stderr, and often the requests each fake recorded, against exact
 * text.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/http.h"
#include "cli/site/page.h"
#include "cli/site/public_host.h"
#include "cli/site/sitemap.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::FakePlatform;
using zarnik::testing::operations;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::runCommandCases;
using zarnik::testing::runZarnik;
using zarnik::testing::TestContext;

// Canned reply for the "Subdomain" operation: subdomain acme under base domain sites.test. The
// public host in every command test is therefore acme.sites.test, reached through the loopback
// resolver.
constexpr const char* kAcme = R"({"data":{"siteSubdomain":{"subdomain":"acme","baseDomain":"sites.test"}}})";

// Every host name of the public client is dialled on loopback, as if the name resolved there.
base::http::Resolver toLoopback() {
    // Both arguments are ignored and the one address is returned for any name. The port dialled
    // comes from the URL, which runPublic sets to the site fake's port.
    return [](const std::string&, int) -> Result<std::vector<std::string>> {
        return std::vector<std::string>{"127.0.0.1"};
    };
}

// Captured outcome of one command run. status starts at -1 and runPublic overwrites it with the
// runner's return value.
struct Run {
    int status = -1;
    std::string out, err;
};

using PublicRunner = int (*)(Context&, std::span<const std::string>, const base::http::Resolver&);

// The two leaves with the public host's name dialled where the test says.
int sitemapWith(Context& ctx, std::span<const std::string> args, const base::http::Resolver& resolve) {
    // Only the resolver is set in the options, so the leaf's other options keep their defaults;
    // pageWith below does the same for the page leaf.
    return runLeaf(ctx, kSiteSitemap, args, SiteSitemapOptions{.resolve = resolve});
}
int pageWith(Context& ctx, std::span<const std::string> args, const base::http::Resolver& resolve) {
    return runLeaf(ctx, kSitePage, args, SitePageOptions{.resolve = resolve});
}

// Runs a public-host command against the fake platform `api`, with the tenant's public host
// served by `site` over http on its port.
Run runPublic(PublicRunner runner, const FakePlatform& api, const FakePlatform& site, std::vector<std::string> args,
              std::map<std::string, std::string> env = {}) {
    // try_emplace keeps any value the caller put in env. A test can therefore override the scheme
    // or port, and otherwise gets http on the site fake's port.
    env.try_emplace("RENDER_PUBLIC_SCHEME", "http");
    env.try_emplace("RENDER_PUBLIC_PORT", std::to_string(site.port()));
    TestContext t("", env);
    // Precondition: args starts with the two command words, because the leaf runners take only
    // what follows them. A list shorter than two would make this erase invalid.
    args.erase(args.begin(), args.begin() + 2);  // "site sitemap" or "site page"
    // The API URL and key go after the caller's arguments, so every run targets the api fake with
    // the fixed key "vmr_k".
    args.insert(args.end(), {"--url", api.url(), "--key", "vmr_k"});
    Run r;
    // The output is read only after the runner returns, so it holds everything the command wrote
    // during the run.
    r.status = runner(t.ctx(), args, toLoopback());
    r.out = t.out();
    r.err = t.err();
    return r;
}

std::string siteBase(const FakePlatform& site) { return "http://acme.sites.test:" + std::to_string(site.port()); }

// What the public host received carries no key and no header of the program's own beyond
// asking for a compressed page.
void expectPlainPublicRequest(const RecordedRequest& r, const FakePlatform& site) {
    EXPECT_EQ(r.method, "GET");
    // The Host header keeps the public name and port, not the loopback address actually dialled.
    // The fake therefore sees the tenant's host name.
    EXPECT_EQ(r.header("Host"), "acme.sites.test:" + std::to_string(site.port()));
    std::vector<std::string> names;
    for (const auto& [name, value] : r.headers) names.push_back(name);
    // The header names are compared as an ordered list. Any extra header, such as one carrying the
    // API key, makes the list differ and fails the test.
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "User-Agent", "Accept-Encoding"}));
    EXPECT_EQ(r.header("Accept-Encoding"), "gzip");
    EXPECT_EQ(r.header("User-Agent"), std::string(base::http::userAgent()));
}

// Builds a reply with an HTML content type. The page command warns when the type is not HTML, so
// every page that should count as HTML uses this helper.
Reply html(std::string body, int status = 200) {
    return Reply{.status = status, .body = std::move(body), .headers = {{"Content-Type", "text/html; charset=utf-8"}}};
}

// ---- public host ----

TEST(PublicHost, SchemeAndPort) {
    // env is the context's environment for one case; base is the URL sitePublicBase must return
    // for subdomain acme on x.io.
    struct Case {
        std::map<std::string, std::string> env;
        std::string base;
    };
    // Scheme: whitespace is trimmed and case is ignored, and any value other than http or https
    // falls back to https. Port: one optional leading colon and surrounding spaces are accepted.
    // Non-digits, a double colon, a bare colon or a negative number leave no port in the URL.
    const Case cases[] = {
        {{}, "https://acme.x.io"},
        {{{"RENDER_PUBLIC_SCHEME", "  HTTP "}}, "http://acme.x.io"},
        {{{"RENDER_PUBLIC_SCHEME", "Https"}}, "https://acme.x.io"},
        {{{"RENDER_PUBLIC_SCHEME", "ftp"}}, "https://acme.x.io"},
        {{{"RENDER_PUBLIC_PORT", ":8080"}}, "https://acme.x.io:8080"},
        {{{"RENDER_PUBLIC_PORT", " 8080 "}}, "https://acme.x.io:8080"},
        {{{"RENDER_PUBLIC_PORT", "80a"}}, "https://acme.x.io"},
        {{{"RENDER_PUBLIC_PORT", "::80"}}, "https://acme.x.io"},
        {{{"RENDER_PUBLIC_PORT", ":"}}, "https://acme.x.io"},
        {{{"RENDER_PUBLIC_PORT", "-1"}}, "https://acme.x.io"},
    };
    // A fresh TestContext per case keeps one case's environment out of the next.
    for (const Case& c : cases) {
        TestContext t("", c.env);
        EXPECT_EQ(sitePublicBase(t.ctx(), "acme", "x.io"), c.base);
    }
}

TEST(PublicHost, ValuesThatCouldRetargetTheRequestAreNoHost) {
    TestContext t;
    // Surrounding spaces are trimmed from both parts before they are joined as
    // subdomain.basedomain.
    EXPECT_EQ(publicBaseFor(t.ctx(), " acme ", " x.io "), "https://acme.x.io");
    // An empty or all-blank subdomain gives no host at all, not a URL with a leading dot.
    EXPECT_EQ(publicBaseFor(t.ctx(), "", "x.io"), std::nullopt);
    EXPECT_EQ(publicBaseFor(t.ctx(), "  ", "x.io"), std::nullopt);
    // Each value holds a character that would change where a URL points or what it means: a path,
    // query, fragment, user info, port, backslash, control character or Unicode space. Each is
    // rejected as the subdomain and again as the base domain.
    for (std::string bad : {"a/b", "a?b", "a#b", "evil.com@a", "a:1", "a\\b", "a b", "a\tb", "a\x01", "a\x7f",
                            "a\u00a0b", "a\u2003b"}) {
        EXPECT_EQ(publicBaseFor(t.ctx(), bad, "x.io"), std::nullopt) << bad;
        EXPECT_EQ(publicBaseFor(t.ctx(), "acme", bad), std::nullopt) << bad;
    }
}

// ---- visible text ----

TEST(HtmlVisibleText, Patterns) {
    // body is the HTML input; text is the visible text htmlVisibleText must return for it.
    struct Case {
        std::string body, text;
    };
    // These cases show the rules. Entities are decoded, including &nbsp;. Head, script and style
    // content are dropped, and an unclosed script or style drops the rest of the input. Comments
    // and tags become separators, whitespace runs collapse to one space, and the result is
    // trimmed. Tag names match whole and ignore case. In the img case the tag ends at the first
    // ">" even inside quotes, so "b'>z" remains as text.
    const Case cases[] = {
        {"&nbsp;Hello&nbsp;&amp;&nbsp;bye", "Hello & bye"},
        {"<html><head><title>T</title><style>p{}</style></head><body><p>Hi <b>there</b></p></body></html>",
         "Hi there"},
        {"a<!-- hidden\n -->b", "a b"},
        {"<SCRIPT type=x>var a = '<p>';</SCRIPT >shown", "shown"},
        {"<style media=x>\nb{}</style>c", "c"},
        {"kept<script>never closed <p>lost</p>", "kept"},
        {"kept<style>never closed", "kept"},
        {"x<br/>y<img src='a>b'>z", "x y b'>z"},
        {"  lots \t\n of \r\f space  ", "lots of space"},
        {"&lt;p&gt; stays text", "<p> stays text"},
        {"<p>\u2003wide\u2003</p>", "wide"},
        {"<scripts>kept</scripts>", "kept"},
        {"", ""},
    };
    // The body is streamed on failure so the failing case can be identified.
    for (const Case& c : cases) EXPECT_EQ(htmlVisibleText(c.body), c.text) << c.body;
}

TEST(PagePath, NormalizeAndStatusLabel) {
    // Blank input maps to the root path "/"; otherwise the input is trimmed and given a leading
    // slash when it lacks one.
    EXPECT_EQ(normalizePagePath(""), "/");
    EXPECT_EQ(normalizePagePath("  "), "/");
    EXPECT_EQ(normalizePagePath("about"), "/about");
    EXPECT_EQ(normalizePagePath(" /a/b "), "/a/b");
    // Status 0 stands for no HTTP response at all, for example after a refused connection.
    EXPECT_EQ(httpStatusLabel(0), "no response");
    EXPECT_EQ(httpStatusLabel(404), "404 Not Found");
    EXPECT_EQ(httpStatusLabel(500), "500 Internal Server Error");
    // A code without a known reason phrase is shown as the bare number.
    EXPECT_EQ(httpStatusLabel(299), "299");
}

// ---- sitemap ----

TEST(SitemapDoc, Locs) {
    // The document exercises several rules. A namespace prefix on urlset, url and loc is accepted,
    // and loc text is trimmed. A blank loc is skipped and a repeat of an earlier URL is dropped.
    // CDATA is taken literally, so its &#233; stays as written. Only the first loc of a url
    // counts, and a loc outside a url element is ignored.
    auto urls = parseSitemapLocs(
        "<?xml version=\"1.0\"?>\n"
        "<sm:urlset xmlns:sm=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
        "<sm:url><sm:loc> https://a.test/x?a=1&amp;b=2 </sm:loc></sm:url>"
        "<url><loc>https://a.test/x?a=1&amp;b=2</loc></url>"
        "<url><loc>   </loc></url>"
        "<url><loc><![CDATA[https://a.test/&#233;]]></loc></url>"
        "<url><loc>https://a.test/caf&#233;&#x21;</loc><loc>https://a.test/second</loc></url>"
        "<other><loc>https://a.test/not-a-url-entry</loc></other>"
        "</sm:urlset>");
    // On failure the parser's error message is streamed so a broken case shows why.
    ASSERT_TRUE(urls) << urls.error().message;
    // Three URLs come out of six loc elements. In the third the character references are decoded
    // to UTF-8.
    EXPECT_EQ(*urls, (std::vector<std::string>{"https://a.test/x?a=1&b=2", "https://a.test/&#233;",
                                               "https://a.test/caf\u00e9!"}));
}

// Besides the DOCTYPE, this test also checks the shared error prefix on documents that do not
// parse.
TEST(SitemapDoc, NoDtdProcessing) {
    // A DOCTYPE is skipped whole: what it declares, internal or external, is never read.
    auto urls = parseSitemapLocs(
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE urlset [\n"
        "  <!ENTITY host \"evil.test\">\n"
        "  <!ENTITY file SYSTEM \"file:///etc/passwd\">\n"
        "]>\n"
        "<urlset><url><loc>https://a.test/b</loc></url></urlset>");
    ASSERT_TRUE(urls) << urls.error().message;
    EXPECT_EQ(*urls, (std::vector<std::string>{"https://a.test/b"}));

    // Empty input, non-XML text and an unclosed element all fail, and each message starts with
    // "parse sitemap.xml: ".
    for (std::string bad : {"", "not xml", "<urlset><url></urlset>"}) {
        auto r = parseSitemapLocs(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().message.starts_with("parse sitemap.xml: ")) << r.error().message;
    }
}

TEST(SitemapDoc, ReferencesTheReaderCannotResolveMakeTheDocumentUnreadable) {
    const std::string declared =
        "<!DOCTYPE urlset [ <!ENTITY host \"evil.test\"> <!ENTITY file SYSTEM \"file:///etc/passwd\"> ]>";
    struct Case {
        std::string doctype;
        std::string loc;
        // The expected message when error is non-empty; url is the decoded second URL when it is
        // empty.
        std::string error;  // "" when the document reads, loc then being the one URL
        std::string url = {};
    };
    // An entity declared in a skipped DOCTYPE is as unresolvable as an undeclared one. Character
    // references must name a character XML allows, so control codes, surrogates, FFFE and anything
    // past 10FFFF are rejected, as is a number too large for any integer. Empty or non-digit
    // references are malformed, and a bare "&" is an error of its own.
    const Case cases[] = {
        {"", "https://a.test/&e;", "parse sitemap.xml: entity reference \"&e;\" cannot be resolved"},
        {declared, "https://&host;/a", "parse sitemap.xml: entity reference \"&host;\" cannot be resolved"},
        {declared, "&file;", "parse sitemap.xml: entity reference \"&file;\" cannot be resolved"},
        {"", "https://a.test/&#x1b;", "parse sitemap.xml: character reference \"&#x1b;\" names a character XML does not allow"},
        {"", "https://a.test/&#0;", "parse sitemap.xml: character reference \"&#0;\" names a character XML does not allow"},
        {"", "https://a.test/&#8;", "parse sitemap.xml: character reference \"&#8;\" names a character XML does not allow"},
        {"", "https://a.test/&#xD800;", "parse sitemap.xml: character reference \"&#xD800;\" names a character XML does not allow"},
        {"", "https://a.test/&#xFFFE;", "parse sitemap.xml: character reference \"&#xFFFE;\" names a character XML does not allow"},
        {"", "https://a.test/&#x110000;", "parse sitemap.xml: character reference \"&#x110000;\" names a character XML does not allow"},
        {"", "https://a.test/&#99999999999999999999;", "parse sitemap.xml: character reference \"&#99999999999999999999;\" names a character XML does not allow"},
        {"", "https://a.test/&#x;", "parse sitemap.xml: malformed character reference \"&#x;\""},
        {"", "https://a.test/&#1a;", "parse sitemap.xml: malformed character reference \"&#1a;\""},
        {"", "https://a.test/?a=1&b", "parse sitemap.xml: a \"&\" that begins no reference: \"&b\""},
        // The limits of the characters XML allows, and the predefined entities.
        {"", "https://a.test/&#9;&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;", "",
         "https://a.test/\t \ud7ff\ue000\ufffd\U00010000\U0010ffff"},
        {"", "https://a.test/?q=&lt;&gt;&amp;&quot;&apos;", "", "https://a.test/?q=<>&\"'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loc);
        // A valid first URL comes before the case's loc. The error cases therefore show that one
        // bad reference rejects the whole document, not just its own entry.
        auto r = parseSitemapLocs("<?xml version=\"1.0\"?>" + c.doctype + "<urlset><url><loc>https://a.test/first</loc></url>"
                                  "<url><loc>" + c.loc + "</loc></url></urlset>");
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, (std::vector<std::string>{"https://a.test/first", c.url}));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        }
    }
    // Anywhere in the document: in an attribute or in an element that is no loc.
    for (std::string doc : {"<urlset a=\"&e;\"><url><loc>https://a.test/</loc></url></urlset>",
                            "<urlset><url><loc>https://a.test/</loc><x>&#x1b;</x></url></urlset>"}) {
        // Each of these documents must be rejected even though its one loc is valid.
        auto r = parseSitemapLocs(doc);
        EXPECT_FALSE(r) << doc;
    }
}

// A sitemap that fetches fine but cannot be parsed is treated like a missing one. The command
// warns on stderr, lists the live route instead and still exits 0.
TEST(SiteSitemap, AnUnreadableReferenceFallsBackToTheRoutes) {
    FakePlatform api, site;
    api.on("Subdomain", kAcme);
    api.on("RouteList", R"({"data":{"live":[{"path":"/a","methods":["GET"]}],"draft":[]}})");
    site.onPath("GET", "/sitemap.xml", Reply{.body = "<urlset><url><loc>https://a.test/&e;</loc></url></urlset>"});
    auto r = runPublic(sitemapWith, api, site, {"site", "sitemap"});
    EXPECT_EQ(r.status, 0);
    // The fallback builds full URLs from the public base, here the site fake's http base followed
    // by the route path "/a".
    EXPECT_EQ(r.out, "sitemap — 1 url(s), computed from the live routes (static paths only)\n" + siteBase(site) + "/a\n");
    EXPECT_EQ(r.err, "! published sitemap unavailable (parse sitemap.xml: entity reference \"&e;\" cannot be "
                     "resolved) — computing static URLs from the live routes\n");
}

// A sitemap is read in the encoding it declares and listed in UTF-8; one whose declared
// encoding cannot be read is refused rather than misread.
TEST(SitemapDoc, ReadInTheDeclaredEncoding) {
    // Encodes ASCII text as UTF-16 little-endian: a byte-order mark, then each character followed
    // by a zero byte.
    auto utf16le = [](std::string_view ascii) {
        std::string out = "\xff\xfe";
        for (char c : ascii) out += {c, '\0'};
        return out;
    };
    const std::string body = "<urlset><url><loc>https://a/caf";
    struct Case {
        std::string doc;
        std::string url;    // the one URL, when the document reads
        std::string error = {};
    };
    // Accepted declarations: ISO-8859-1, latin1, UTF-8, utf8 and us-ascii, no declaration at all
    // (read as UTF-8), and UTF-16 with its byte-order mark. Refused: windows-1252, Shift_JIS, the
    // iso8859-1 alias, and UTF-16 declared over single-byte text. Each refusal names the declared
    // encoding.
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body + "\xe9</loc></url></urlset>", "https://a/caf\u00e9"},
        {"<?xml version='1.0' encoding='latin1'?>" + body + "\xe9</loc></url></urlset>", "https://a/caf\u00e9"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body + "\xc3\xa9</loc></url></urlset>", "https://a/caf\u00e9"},
        {"<?xml version=\"1.0\" encoding=\"us-ascii\"?>" + body + "e</loc></url></urlset>", "https://a/cafe"},
        {"<?xml version=\"1.0\" encoding=\"utf8\"?>" + body + "\xc3\xa9</loc></url></urlset>", "https://a/caf\u00e9"},
        // An alias pugixml does not take for ISO-8859-1 would be read as UTF-8.
        {"<?xml version=\"1.0\" encoding=\"iso8859-1\"?>" + body + "\xe9</loc></url></urlset>", "",
         "parse sitemap.xml: cannot read the declared encoding \"iso8859-1\""},
        {"<?xml version=\"1.0\"?>" + body + "\xc3\xa9</loc></url></urlset>", "https://a/caf\u00e9"},
        {body + "\xc3\xa9</loc></url></urlset>", "https://a/caf\u00e9"},
        {utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body) + std::string("\xe9\0", 2) +
             utf16le("</loc></url></urlset>").substr(2),
         "https://a/caf\u00e9"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + body + "\xe9</loc></url></urlset>", "",
         "parse sitemap.xml: cannot read the declared encoding \"windows-1252\""},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + body + "e</loc></url></urlset>", "",
         "parse sitemap.xml: cannot read the declared encoding \"Shift_JIS\""},
        // Declared as 16-bit, written in 8-bit bytes.
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body + "e</loc></url></urlset>", "",
         "parse sitemap.xml: cannot read the declared encoding \"UTF-16\""},
    };
    // A case with an empty error expects exactly one URL; any other case expects the exact
    // message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        auto r = parseSitemapLocs(c.doc);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, std::vector<std::string>{c.url});
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

// Two runs on separate fakes. The first reads a Latin-1 sitemap and prints it as UTF-8 with no
// warning. The second meets an encoding it cannot read and falls back to the routes.
TEST(SiteSitemap, ListsALatin1SitemapInUtf8AndFallsBackOnAnUnreadableEncoding) {
    FakePlatform api, site;
    api.on("Subdomain", kAcme);
    site.onPath("GET", "/sitemap.xml",
                Reply{.body = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><urlset><url><loc>https://a/caf\xe9</loc>"
                              "</url></urlset>"});
    auto r = runPublic(sitemapWith, api, site, {"site", "sitemap"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sitemap \u2014 1 url(s), published /sitemap.xml\nhttps://a/caf\u00e9\n");
    EXPECT_EQ(r.err, "");

    // New fakes, so the first run's recorded requests and handlers cannot affect the fallback run.
    FakePlatform api2, site2;
    api2.on("Subdomain", kAcme);
    api2.on("RouteList", R"({"data":{"live":[{"path":"/a","methods":["GET"]}],"draft":[]}})");
    site2.onPath("GET", "/sitemap.xml",
                 Reply{.body = "<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?><urlset></urlset>"});
    // An unreadable encoding still exits 0: the sitemap is replaced by the live routes, and the
    // reason goes to stderr.
    auto fallback = runPublic(sitemapWith, api2, site2, {"site", "sitemap"});
    EXPECT_EQ(fallback.status, 0);
    EXPECT_EQ(fallback.out,
              "sitemap \u2014 1 url(s), computed from the live routes (static paths only)\n" + siteBase(site2) + "/a\n");
    EXPECT_EQ(fallback.err, "! published sitemap unavailable (parse sitemap.xml: cannot read the declared encoding "
                            "\"EBCDIC-US\") \u2014 computing static URLs from the live routes\n");
}

// With a published sitemap, only the Subdomain operation reaches the API; RouteList is never
// called. The public host gets one plain GET of /sitemap.xml.
TEST(SiteSitemap, PublishedSitemap) {
    FakePlatform api, site;
    api.on("Subdomain", kAcme);
    site.onPath("GET", "/sitemap.xml",
                Reply{.body = "<urlset><url><loc>https://acme.test/</loc></url><url><loc>https://acme.test/a</loc></url>"
                              "</urlset>",
                      .headers = {{"Content-Type", "application/xml"}}});
    auto r = runPublic(sitemapWith, api, site, {"site", "sitemap"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "sitemap \u2014 2 url(s), published /sitemap.xml\nhttps://acme.test/\nhttps://acme.test/a\n");
    EXPECT_EQ(r.err, "");
    // operations lists the GraphQL operation names the api fake received, in order.
    EXPECT_EQ(operations(api), std::vector<std::string>{"Subdomain"});
    ASSERT_EQ(site.requests().size(), 1u);
    EXPECT_EQ(site.requests()[0].path, "/sitemap.xml");
    expectPlainPublicRequest(site.requests()[0], site);

    // The JSON form reports source "live" and an empty dynamic list. A matching --expect leaves
    // the exit status at 0.
    auto j = runPublic(sitemapWith, api, site, {"site", "sitemap", "--json", "--expect", "2"});
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(j.out, "{\n  \"source\": \"live\",\n  \"base\": \"" + siteBase(site) +
                         "\",\n  \"count\": 2,\n  \"urls\": [\n    \"https://acme.test/\",\n"
                         "    \"https://acme.test/a\"\n  ],\n  \"dynamic\": []\n}\n");

    // A count mismatch exits 1. With --json the mismatch goes to stderr as nothing; in text mode
    // it is a one-line message.
    auto wrong = runPublic(sitemapWith, api, site, {"site", "sitemap", "--json", "--expect", "3"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "");
    auto wrongText = runPublic(sitemapWith, api, site, {"site", "sitemap", "--expect", "1"});
    EXPECT_EQ(wrongText.status, 1);
    EXPECT_EQ(wrongText.err, "✗ expected 1 url(s), got 2\n");

    // --expect at the edges of its range: -1 (the default) checks nothing, 0 and up count.
    struct Expect {
        const char* value;
        int status;
        std::string err;
    };
    // Any negative value disables the check, and 0 is a real expectation. The largest signed
    // 64-bit value is still accepted as a count; one past it, below, is a flag parse error.
    const Expect expects[] = {
        {"-1", 0, ""},
        {"-2", 0, ""},
        {"0", 1, "✗ expected 0 url(s), got 2\n"},
        {"1", 1, "✗ expected 1 url(s), got 2\n"},
        {"2", 0, ""},
        {"3", 1, "✗ expected 3 url(s), got 2\n"},
        {"9223372036854775807", 1, "✗ expected 9223372036854775807 url(s), got 2\n"},
    };
    for (const Expect& e : expects) {
        auto x = runPublic(sitemapWith, api, site, {"site", "sitemap", "--expect", e.value});
        EXPECT_EQ(x.status, e.status) << e.value;
        EXPECT_EQ(x.err, e.err) << e.value;
    }
    // One past the range exits 2 with a flag error and prints nothing on stdout.
    auto past = runPublic(sitemapWith, api, site, {"site", "sitemap", "--expect", "9223372036854775808"});
    EXPECT_EQ(past.status, 2);
    EXPECT_TRUE(past.err.starts_with("invalid value \"9223372036854775808\" for flag -expect")) << past.err;
    EXPECT_EQ(past.out, "");

    // Each URL is one line: a loc text that holds a line feed cannot add one.
    FakePlatform api2, site2;
    // The loc holds a decoded line feed and a tab, which could otherwise end the URL line early.
    api2.on("Subdomain", kAcme);
    site2.onPath("GET", "/sitemap.xml",
                 Reply{.body = "<urlset><url><loc>https://acme.test/a&#10;https://evil.test/\tb</loc></url></urlset>"});
    auto forged = runPublic(sitemapWith, api2, site2, {"site", "sitemap"});
    EXPECT_EQ(forged.status, 0);
    // Both characters are printed as backslash escapes, so the two URLs stay on one line and the
    // count stays 1.
    EXPECT_EQ(forged.out, "sitemap — 1 url(s), published /sitemap.xml\nhttps://acme.test/a\\nhttps://evil.test/\\tb\n");
}

// Only "/" and "/about" become static URLs. The repeated "/" is dropped, and methods match without
// regard to case. "/gone" is deleted, "/form" has no GET and "/none" has no methods. Paths with a
// ":" segment are reported as dynamic rather than expanded, and draft routes are ignored.
constexpr const char* kLiveRoutes = R"({"data":{"live":[
  {"path":"/","methods":["GET"],"flows":[{"handle":"home","methods":["GET"]}]},
  {"path":"/about","methods":["get","POST"]},
  {"path":"/","methods":["GET"]},
  {"path":"/gone","methods":["GET"],"deleted":true},
  {"path":"/form","methods":["POST"]},
  {"path":"/none"},
  {"path":"/blog/:slug","methods":["get"]},
  {"path":"/tag/:t","methods":["GET"],"sitemapQuery":"tags"}
],"draft":[{"path":"/draft-only","methods":["GET"]}]}})";

// A 404 for /sitemap.xml makes the command compute URLs from kLiveRoutes. Stderr then gets the
// reason and one line per dynamic GET route, with its sitemapQuery or a note that it has none.
TEST(SiteSitemap, FallsBackToTheLiveRoutes) {
    const std::string dynamicLines =
        "! 2 dynamic GET route(s) are not expanded here \u2014 the server expands them from sitemapQuery during "
        "publish\n"
        "  /blog/:slug  sitemap=(none \u2014 these URLs never reach the sitemap)\n"
        "  /tag/:t  sitemap=tags\n";
    FakePlatform api, site;
    api.on("Subdomain", kAcme);
    api.on("RouteList", kLiveRoutes);
    // The published sitemap is missing here, so the second API call, RouteList, is what supplies
    // the URLs.
    site.onPath("GET", "/sitemap.xml", Reply{.status = 404, .body = "no"});
    auto r = runPublic(sitemapWith, api, site, {"site", "sitemap"});
    const std::string base = siteBase(site);
    EXPECT_EQ(r.status, 0);
    // URLs keep the order in which their paths first appear in the live list.
    EXPECT_EQ(r.out, "sitemap \u2014 2 url(s), computed from the live routes (static paths only)\n" + base + "/\n" +
                         base + "/about\n");
    EXPECT_EQ(r.err, "! published sitemap unavailable (HTTP 404 from " + base +
                         "/sitemap.xml) \u2014 computing static URLs from the live routes\n" + dynamicLines);
    // The routes are fetched only after the sitemap fetch fails, so the operations arrive in this
    // order.
    EXPECT_EQ(operations(api), (std::vector<std::string>{"Subdomain", "RouteList"}));

    // A sitemap that does not parse falls back the same way.
    FakePlatform api2, site2;
    api2.on("Subdomain", kAcme);
    api2.on("RouteList", kLiveRoutes);
    // An unclosed document. Its exact parse message is not pinned, only its prefix.
    site2.onPath("GET", "/sitemap.xml", Reply{.body = "<urlset><url>"});
    auto bad = runPublic(sitemapWith, api2, site2, {"site", "sitemap", "--json"});
    EXPECT_EQ(bad.status, 0);
    EXPECT_TRUE(bad.err.starts_with("! published sitemap unavailable (parse sitemap.xml: ")) << bad.err;
    EXPECT_TRUE(bad.err.ends_with(dynamicLines)) << bad.err;
    const std::string base2 = siteBase(site2);
    // In JSON the source becomes "routes". Each dynamic entry has its path, and sitemapQuery only
    // when the route sets one.
    EXPECT_EQ(bad.out, "{\n  \"source\": \"routes\",\n  \"base\": \"" + base2 + "\",\n  \"count\": 2,\n  \"urls\": [\n"
                       "    \"" + base2 + "/\",\n    \"" + base2 + "/about\"\n  ],\n  \"dynamic\": [\n"
                       "    {\n      \"path\": \"/blog/:slug\"\n    },\n"
                       "    {\n      \"path\": \"/tag/:t\",\n      \"sitemapQuery\": \"tags\"\n    }\n  ]\n}\n");
}

// The listing reads a row's path, methods, sitemap query and tombstone: the members it has
// no use for fail nothing, a cache lifetime no integer holds among them. What it reads is
// still checked.
TEST(SiteSitemap, RouteMembersItDoesNotUseFailNothing) {
    // --local skips fetching the published sitemap, so the URLs come from the route list alone.
    FakePlatform api, site;
    api.on("Subdomain", kAcme);
    // The values are odd on purpose: a TTL of 1e400 that no number type holds, flows as a string,
    // and fields of the wrong types. draft is null. None of them may stop the listing.
    api.on("RouteList", R"({"data":{"live":[{"path":"/a","methods":["GET"],"cache":{"defaultTtl":1e400},)"
                        R"("flows":"x","membersOnly":"no","loginPath":5,"memberCookie":[],"updatedAt":7}],"draft":null}})");
    // The public base is still built with --local. The same flag in NoFetchWithoutAPublicHost
    // shows that no request reaches the site.
    auto r = runPublic(sitemapWith, api, site, {"site", "sitemap", "--local"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sitemap \u2014 1 url(s), computed from the live routes (static paths only)\n" + siteBase(site) +
                         "/a\n");
    EXPECT_EQ(r.err, "");

    FakePlatform wrong, site2;
    wrong.on("Subdomain", kAcme);
    // Same TTL, but methods, a member the listing reads, is a string instead of an array.
    wrong.on("RouteList", R"({"data":{"live":[{"path":"/a","methods":"GET","cache":{"defaultTtl":1e400}}]}})");
    auto bad = runPublic(sitemapWith, wrong, site2, {"site", "sitemap", "--local"});
    EXPECT_EQ(bad.status, 1);
    // The decode error names the path to the bad member, and the command exits 1.
    EXPECT_EQ(bad.err, "✗ routes: decode: live[0].methods: cannot decode string as array\n");
}

// In every case the site fake must receive no request, whether because of --local or because the
// host is missing, unusable or could not be looked up. In each case --expect 1 still passes.
TEST(SiteSitemap, NoFetchWithoutAPublicHost) {
    struct Case {
        const char* name;
        Reply subdomain;
        std::vector<std::string> extra;
        std::string err;
    };
    // An empty subdomain silently gives relative URLs. A subdomain or base domain that would
    // retarget the request gives a warning that quotes the value, with control characters escaped.
    // A failed lookup warns with its HTTP status and body.
    const Case cases[] = {
        {"local", Reply{.body = kAcme}, {"--local"}, ""},
        {"no subdomain", Reply{.body = R"({"data":{"siteSubdomain":{"subdomain":"","baseDomain":"x"}}})"}, {}, ""},
        {"subdomain that would retarget",
         Reply{.body = R"({"data":{"siteSubdomain":{"subdomain":"evil.test/","baseDomain":"x"}}})"},
         {},
         "! the platform's subdomain \"evil.test/\" is not a usable host name — sitemap URLs will be relative\n"},
        {"base domain that would retarget",
         Reply{.body = R"({"data":{"siteSubdomain":{"subdomain":"acme","baseDomain":"x@evil.test"}}})"},
         {},
         "! the platform's base domain \"x@evil.test\" is not a usable host name — sitemap URLs will be relative\n"},
        {"subdomain with a control character",
         Reply{.body = R"({"data":{"siteSubdomain":{"subdomain":"a\u001b[2Jb","baseDomain":"x"}}})"},
         {},
         "! the platform's subdomain \"a\\x1b[2Jb\" is not a usable host name — sitemap URLs will be relative\n"},
        {"lookup failed",
         Reply{.status = 500, .body = "down"},
         {},
         "! subdomain lookup failed (HTTP 500: down) \u2014 sitemap URLs will be relative\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api, site;
        api.on("Subdomain", c.subdomain);
        api.on("RouteList", R"({"data":{"live":[{"path":"/a","methods":["GET"]}],"draft":[]}})");
        std::vector<std::string> args{"site", "sitemap", "--expect", "1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = runPublic(sitemapWith, api, site, args);
        EXPECT_EQ(r.status, 0);
        // Only the local case has a usable host, so only it gets absolute URLs; the others print
        // the bare path "/a".
        const std::string base = std::string(c.name) == std::string("local") ? siteBase(site) : "";
        EXPECT_EQ(r.out, "sitemap \u2014 1 url(s), computed from the live routes (static paths only)\n" + base + "/a\n");
        EXPECT_EQ(r.err, c.err);
        // Also covers the local case, where a public host exists but the published sitemap is
        // still not fetched.
        EXPECT_TRUE(site.requests().empty());
    }
}

TEST(SiteSitemap, RouteFailureAndRefusals) {
    FakePlatform api, site;
    // An empty subdomain gives no public host, so the route list is the only source. Its GraphQL
    // error ends the run with status 1 and no output.
    api.on("Subdomain", R"({"data":{"siteSubdomain":{"subdomain":""}}})");
    api.on("RouteList", Reply{.body = R"({"errors":[{"message":"denied"}]})"});
    auto r = runPublic(sitemapWith, api, site, {"site", "sitemap"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ routes: GraphQL error: denied\n");

    // This fake has no handlers. Its request list shows that the refusals below are reached before
    // any call to it.
    FakePlatform quiet;
    // runZarnik goes through the full command line, so argument checks happen before any network
    // use.
    auto pos = runZarnik({"site", "sitemap", "extra", "--url", quiet.url(), "--key", "k"});
    EXPECT_EQ(pos.status, 2);
    EXPECT_EQ(pos.err, "zarnik site sitemap takes no positional arguments\n");
    auto noKey = runZarnik({"site", "sitemap", "--url", quiet.url()});
    EXPECT_EQ(noKey.status, 2);
    EXPECT_EQ(noKey.err, "zarnik site sitemap: --key is required (or export VELMORA_APIKEY)\n");
    EXPECT_TRUE(quiet.requests().empty());
}

// ---- page ----

std::string degradedHints() {
    // Hint block appended to stderr when a 200 page has too little visible text. It is not
    // appended when the page has an HTTP error status.
    return "  a 200 with (almost) no visible text is what a failed flow node under on_error: continue looks like; "
           "find the node with:\n"
           "    zarnik route list          # which flow serves this path\n"
           "    zarnik runs <flow-slug>    # the failing node and its last error\n";
}

// Renders /about and checks the text report, then the same page through --path, as JSON.
TEST(SitePage, RendersText) {
    FakePlatform api, site;
    api.on("Subdomain", kAcme);
    // 300 characters lifts the text above the default minimum of 200.
    const std::string words(300, 'w');
    site.onPath("GET", "/about", html("<html><head><title>x</title></head><body><h1>About</h1><p>" + words +
                                      "</p></body></html>"));
    const std::string base = siteBase(site);
    auto r = runPublic(pageWith, api, site, {"site", "page", "about"});
    EXPECT_EQ(r.status, 0);
    const std::string preview = "About " + std::string(300, 'w');
    // The markup around the words is 76 bytes, so bytes is 376. The title sits in the head and is
    // dropped, leaving "About", one space and 300 letters: 306 characters of text.
    EXPECT_EQ(r.out, "url:       " + base + "/about\nstatus:    200 OK\nbytes:     " + std::to_string(76 + 300) +
                         "\ntext_len:  306 chars\ntext:      " + preview + "\n✓ ok \u2014 306 chars of visible text "
                         "(min-text 200)\n");
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(site.requests().size(), 1u);
    expectPlainPublicRequest(site.requests()[0], site);
    EXPECT_EQ(operations(api), std::vector<std::string>{"Subdomain"});

    // --path names the same page; the same path twice is accepted.
    for (std::vector<std::string> args : {std::vector<std::string>{"site", "page", "--path", "about", "--json"},
                                          std::vector<std::string>{"site", "page", "/about", "--path", "/about", "--json"}}) {
        // The positional "/about" and --path "/about" name the same normalized path, so they are
        // not counted as two paths.
        auto j = runPublic(pageWith, api, site, args);
        EXPECT_EQ(j.status, 0);
        EXPECT_EQ(j.out, "{\n  \"url\": \"" + base + "/about\",\n  \"status\": 200,\n  \"bytes\": 376,\n"
                         "  \"text_len\": 306,\n  \"text\": \"" + preview + "\",\n  \"ok\": true\n}\n");
        EXPECT_EQ(j.err, "");
    }
}

// name labels the trace; page is the reply for "/"; extra holds added flags; status is the exit
// code; verdictOut is the final stdout line and err the full stderr.
TEST(SitePage, Verdicts) {
    const std::string long600(600, 'x');
    struct Case {
        const char* name;
        Reply page;
        std::vector<std::string> extra;
        int status;
        std::string text;  // the "text:" line's value
        std::string verdictOut, err;
    };
    // The boundaries shown: min-text is inclusive, since 200 passes and 199 fails. The preview
    // keeps 500 characters and cuts at 501 with an ellipsis. A 500 status is degraded whatever the
    // text length. A non-HTML body is still counted but draws a content-type warning.
    const Case cases[] = {
        {"empty with 200",
         html("<html><body><script>render()</script></body></html>"),
         {},
         1,
         "(none \u2014 nothing visible in the body)",
         "",
         "✗ degraded: no visible text at all (min-text 200) \u2014 the page rendered EMPTY\n" + degradedHints()},
        {"empty accepted with min-text 0",
         html(""),
         {"--min-text", "0"},
         0,
         "(none \u2014 nothing visible in the body)",
         "✓ ok \u2014 0 chars of visible text (min-text 0)\n",
         ""},
        {"short",
         html("<p>" + std::string(199, 'a') + "</p>"),
         {},
         1,
         std::string(199, 'a'),
         "",
         "✗ degraded: 199 chars of visible text, below min-text 200\n" + degradedHints()},
        {"exactly min-text",
         html("<p>" + std::string(200, 'a') + "</p>"),
         {},
         0,
         std::string(200, 'a'),
         "✓ ok \u2014 200 chars of visible text (min-text 200)\n",
         ""},
        // The preview holds 500 characters: one more is cut and marked.
        {"500 characters preview whole",
         html("<p>" + std::string(500, 'y') + "</p>"),
         {},
         0,
         std::string(500, 'y'),
         "✓ ok \u2014 500 chars of visible text (min-text 200)\n",
         ""},
        {"501 characters preview cut",
         html("<p>" + std::string(501, 'y') + "</p>"),
         {},
         0,
         std::string(500, 'y') + "\u2026",
         "✓ ok \u2014 501 chars of visible text (min-text 200)\n",
         ""},
        {"server error with text",
         html("<p>" + long600 + "</p>", 500),
         {},
         1,
         std::string(500, 'x') + "\u2026",
         "",
         "✗ degraded: HTTP 500 Internal Server Error from the published page\n"},
        {"not html",
         Reply{.body = R"({"a":"b"})", .headers = {{"Content-Type", "application/json"}}},
         {"--min-text", "3"},
         0,
         R"({"a":"b"})",
         "✓ ok \u2014 9 chars of visible text (min-text 3)\n",
         "! content-type is \"application/json\" \u2014 the visible-text count only means something for HTML\n"},
    };
    // Each case gets fresh fakes and requests the root path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api, site;
        api.on("Subdomain", kAcme);
        site.onPath("GET", "/", c.page);
        std::vector<std::string> args{"site", "page"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = runPublic(pageWith, api, site, args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find("url:       " + siteBase(site) + "/\n"), std::string::npos) << r.out;
        // Only the text line and what follows are compared. The lines before it are checked here
        // just for the url line.
        EXPECT_TRUE(r.out.ends_with("\ntext:      " + c.text + "\n" + c.verdictOut)) << r.out;
        EXPECT_EQ(r.err, c.err);
    }
}

// Covers redirect following, credentials hidden in the shown URL, percent-encoding, allowed
// schemes, the redirect limit and the body size cap.
TEST(SitePage, RedirectsAndTheSizeCap) {
    FakePlatform api, site;
    api.on("Subdomain", kAcme);
    // A relative Location is resolved against the requested URL, so the page is read from /new.
    site.onPath("GET", "/old", Reply{.status = 302, .headers = {{"Location", "/new"}}});
    site.onPath("GET", "/new", html("<p>moved here</p>"));
    const std::string base = siteBase(site);
    auto r = runPublic(pageWith, api, site, {"site", "page", "/old", "--min-text", "5"});
    EXPECT_EQ(r.status, 0);
    // After a redirect, a "requested:" line shows the asked-for URL and "url:" shows the final
    // one. The 17 bytes are the markup of "<p>moved here</p>".
    EXPECT_EQ(r.out, "requested: " + base + "/old\nurl:       " + base +
                         "/new\nstatus:    200 OK\nbytes:     17\ntext_len:  10 chars\ntext:      moved here\n"
                         "✓ ok \u2014 10 chars of visible text (min-text 5)\n");
    auto j = runPublic(pageWith, api, site, {"site", "page", "/old", "--min-text", "5", "--json"});
    EXPECT_NE(j.out.find("\"url\": \"" + base + "/new\""), std::string::npos) << j.out;

    // A redirect target's user and password are never shown.
    const std::string host = "acme.sites.test:" + std::to_string(site.port());
    // The redirect target carries user info. The command must follow it yet print only "***" in
    // its place.
    site.onPath("GET", "/cred", Reply{.status = 302, .headers = {{"Location", "http://u:hunter2@" + host + "/new"}}});
    auto cred = runPublic(pageWith, api, site, {"site", "page", "/cred", "--min-text", "5"});
    EXPECT_EQ(cred.status, 0) << cred.err;
    EXPECT_EQ(cred.out, "requested: " + base + "/cred\nurl:       http://***@" + host +
                            "/new\nstatus:    200 OK\nbytes:     17\ntext_len:  10 chars\ntext:      moved here\n"
                            "✓ ok — 10 chars of visible text (min-text 5)\n");
    auto credJson = runPublic(pageWith, api, site, {"site", "page", "/cred", "--min-text", "5", "--json"});
    EXPECT_NE(credJson.out.find("\"url\": \"http://***@" + host + "/new\""), std::string::npos) << credJson.out;
    // The password must not appear anywhere in the JSON output.
    EXPECT_EQ(credJson.out.find("hunter2"), std::string::npos) << credJson.out;

    // A path with characters a URL cannot hold as typed goes out percent-encoded.
    site.onPath("GET", "/x y/caf\xC3\xA9", html("<p>moved here</p>"));
    // The "requested:" line shows the path as typed; the request and the "url:" line use the
    // encoded form.
    auto spaced = runPublic(pageWith, api, site, {"site", "page", "/x y/caf\xC3\xA9", "--min-text", "5"});
    EXPECT_EQ(spaced.status, 0) << spaced.err;
    EXPECT_TRUE(spaced.out.starts_with("requested: " + base + "/x y/caf\xC3\xA9\nurl:       " + base +
                                       "/x%20y/caf%C3%A9\nstatus:    200 OK\n"))
        << spaced.out;

    // Only http and https, redirects included.
    site.onPath("GET", "/ftp", Reply{.status = 301, .headers = {{"Location", "ftp://acme.sites.test/x"}}});
    site.onPath("GET", "/file", Reply{.status = 301, .headers = {{"Location", "file:///etc/passwd"}}});
    for (const char* path : {"/ftp", "/file"}) {
        auto bad = runPublic(pageWith, api, site, {"site", "page", path});
        EXPECT_EQ(bad.status, 1) << path;
        EXPECT_EQ(bad.out, "");
        EXPECT_TRUE(bad.err.starts_with("✗ fetch " + base + path + ": ")) << bad.err;
        EXPECT_NE(bad.err.find("unsupported protocol scheme"), std::string::npos) << bad.err;
    }

    // Ten redirects in a row are followed; the eleventh ends the fetch.
    for (int i = 0; i < 11; ++i)
        site.onPath("GET", "/hop" + std::to_string(i),
                    Reply{.status = 302, .headers = {{"Location", "/hop" + std::to_string(i + 1)}}});
    // Handlers /hop0 to /hop10 each redirect to the next number. Starting at /hop1 takes ten
    // redirects to reach /hop11, and starting at /hop0 takes eleven.
    site.onPath("GET", "/hop11", html("<p>arrived</p>"));
    auto ten = runPublic(pageWith, api, site, {"site", "page", "/hop1", "--min-text", "1"});
    EXPECT_EQ(ten.status, 0) << ten.err;
    EXPECT_NE(ten.out.find("url:       " + base + "/hop11\n"), std::string::npos) << ten.out;
    // The eleventh redirect fails the fetch, and the error names the first URL.
    auto eleven = runPublic(pageWith, api, site, {"site", "page", "/hop0", "--min-text", "1"});
    EXPECT_EQ(eleven.status, 1);
    EXPECT_EQ(eleven.out, "");
    EXPECT_TRUE(eleven.err.starts_with("✗ fetch " + base + "/hop0: ")) << eleven.err;
    EXPECT_NE(eleven.err.find("stopped after 10 redirects"), std::string::npos) << eleven.err;

    // The cap used by the page command, in bytes, as the truncation message below names it.
    const std::size_t cap = 8388608;
    for (std::size_t size : {cap - 1, cap, cap + 1, cap + 4096}) {
        FakePlatform api2, big;
        api2.on("Subdomain", kAcme);
        // Each body is exactly size bytes: size minus 3 letters, then a three-byte "<p>".
        big.onPath("GET", "/", html(std::string(size - 3, 'z') + "<p>"));
        auto t = runPublic(pageWith, api2, big, {"site", "page"});
        EXPECT_EQ(t.status, 0) << size;
        // Reported bytes stop at the cap. For size cap + 4096, bytes shows 8388608.
        EXPECT_NE(t.out.find("bytes:     " + std::to_string(std::min(size, cap)) + "\n"), std::string::npos) << size;
        // The warning appears once the body reaches the cap, at exactly the cap included.
        EXPECT_EQ(t.err, size < cap ? std::string()
                                    : "! body truncated at 8388608 bytes \u2014 bytes/text_len cover the first "
                                      "8388608 bytes only\n")
            << size;
    }
}

TEST(SitePage, NoPublicHostAndFetchFailures) {
    const std::string noHost =
        "✗ no public host: this tenant has no subdomain yet, so there is no PUBLISHED page to check\n"
        "  claim one: zarnik subdomain <name> --set\n"
        "  (site page reads the rendered page from the public render host \u2014 a local/self-hosted stand without "
        "the render service publishes nothing)\n";
    // A subdomain of only spaces counts as none. The command exits 1 with the claim hint and sends
    // nothing to the site.
    FakePlatform blank, blankSite;
    blank.on("Subdomain", R"({"data":{"siteSubdomain":{"subdomain":"  ","baseDomain":"x"}}})");
    auto none = runPublic(pageWith, blank, blankSite, {"site", "page"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, noHost);
    EXPECT_TRUE(blankSite.requests().empty());

    // A subdomain or base domain that is no host name is not "none yet".
    struct Unusable {
        const char* reply;
        std::string err;
    };
    // A subdomain or base domain that is present but unusable gets its own message, quoting the
    // value with control characters escaped. It is not told to claim a subdomain.
    const Unusable unusable[] = {
        {R"({"data":{"siteSubdomain":{"subdomain":"127.0.0.1:9/x?","baseDomain":"x"}}})",
         "✗ no public host: the platform's subdomain \"127.0.0.1:9/x?\" is not a usable host name\n"},
        {R"({"data":{"siteSubdomain":{"subdomain":"u@evil","baseDomain":"x"}}})",
         "✗ no public host: the platform's subdomain \"u@evil\" is not a usable host name\n"},
        {R"({"data":{"siteSubdomain":{"subdomain":"a b","baseDomain":"x"}}})",
         "✗ no public host: the platform's subdomain \"a b\" is not a usable host name\n"},
        {R"({"data":{"siteSubdomain":{"subdomain":"a\nb","baseDomain":"x"}}})",
         "✗ no public host: the platform's subdomain \"a\\nb\" is not a usable host name\n"},
        {R"({"data":{"siteSubdomain":{"subdomain":"acme","baseDomain":"x.test#"}}})",
         "✗ no public host: the platform's base domain \"x.test#\" is not a usable host name\n"},
    };
    for (const Unusable& u : unusable) {
        FakePlatform api, site;
        api.on("Subdomain", u.reply);
        auto r = runPublic(pageWith, api, site, {"site", "page"});
        EXPECT_EQ(r.status, 1) << u.reply;
        EXPECT_EQ(r.out, "") << u.reply;
        EXPECT_EQ(r.err, u.err) << u.reply;
        EXPECT_TRUE(site.requests().empty());
    }

    // A failed Subdomain call exits 1. The message gives the HTTP status and body plus a hint
    // about --url and --key.
    FakePlatform api, site;
    api.on("Subdomain", Reply{.status = 401, .body = R"({"error":"bad key"})"});
    auto r = runPublic(pageWith, api, site, {"site", "page"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ subdomain lookup: HTTP 401: bad key\n"
                     "  (site page finds the public host via siteSubdomain \u2014 check --url/--key)\n");

    // Nothing listens on the public port.
    zarnik::testing::RefusingPort refusing;
    // pageWith is called directly, without runPublic, so the environment can point at the refusing
    // port. The arguments then start at the path "x".
    FakePlatform api2;
    api2.on("Subdomain", kAcme);
    TestContext t("", {{"RENDER_PUBLIC_SCHEME", "http"}, {"RENDER_PUBLIC_PORT", std::to_string(refusing.port())}});
    const std::vector<std::string> args{"x", "--json", "--url", api2.url(), "--key", "k"};
    // The return value 1 is checked directly, since this run has no Run struct.
    EXPECT_EQ(pageWith(t.ctx(), args, toLoopback()), 1);
    const std::string url = "http://acme.sites.test:" + std::to_string(refusing.port()) + "/x";
    // Even when the fetch fails, JSON mode prints a full object with status 0, zero counts, ok
    // false and an error field.
    EXPECT_TRUE(t.out().starts_with("{\n  \"url\": \"" + url + "\",\n  \"status\": 0,\n  \"bytes\": 0,\n"
                                    "  \"text_len\": 0,\n  \"text\": \"\",\n  \"ok\": false,\n  \"error\": \""))
        << t.out();
    EXPECT_TRUE(t.err().starts_with("✗ fetch " + url + ": ")) << t.err();
    EXPECT_NE(t.err().find("connection refused"), std::string::npos) << t.err();
    // Stderr ends with a hint that the public render host may be down or the subdomain may not
    // resolve from here.
    EXPECT_TRUE(t.err().ends_with("\n  the published page is served by the public render host \u2014 check that it is "
                                  "up and that the subdomain resolves from here\n"));
}

TEST(SitePage, RefusalsSendNothing) {
    const std::string fullUrl =
        "zarnik site page: give a PATH on the public host (e.g. /about), not a full URL \u2014 the host comes from the "
        "tenant subdomain\n";
    // Every case is refused while the arguments are checked, with exit status 2: two paths, a full
    // URL instead of a path, a negative --min-text, an out-of-range integer flag, or a missing
    // key. errStart pins only the start of a flag parser's message.
    const CommandCase cases[] = {
        {.args = {"site", "page", "a", "b"}, .status = 2,
         .err = "usage: zarnik site page [<path>] [--min-text N] [--json] --url \u2026 --key \u2026\n"},
        {.args = {"site", "page", "a", "--path", "b"}, .status = 2,
         .err = "zarnik site page: give the path once (positional or --path)\n"},
        {.args = {"site", "page", "https://evil.test/x"}, .status = 2, .err = fullUrl},
        {.args = {"site", "page", "--path", "http://x"}, .status = 2, .err = fullUrl},
        {.args = {"site", "page", "--min-text", "-1"}, .status = 2, .err = "zarnik site page: --min-text cannot be negative\n"},
        // Integer flags past their range are parse errors, not wrapped values.
        {.args = {"site", "page", "--min-text", "9223372036854775808"}, .status = 2,
         .errStart = "invalid value \"9223372036854775808\" for flag -min-text"},
        {.args = {"site", "page", "--timeout", "9223372036854775808"}, .status = 2,
         .errStart = "invalid value \"9223372036854775808\" for flag -timeout"},
        {.args = {"site", "page"}, .status = 2,
         .err = "zarnik site page: --key is required (or export VELMORA_APIKEY)\n", .appended = Appended::Url},
    };
    // runCommandCases runs each case through the full command line and compares status and stderr
    // as each case specifies.
    runCommandCases(cases);
}

}  // namespace
}  // namespace zarnik::cli::site
