/*
 * Implements `site page`: it looks up the tenant's public host, fetches one rendered page from it
 * and judges the page by its HTTP status and the amount of visible text. sitePage gets the base
 * URL from pageBase and fetches the page with fetchRenderedPage through a separate HTTP client
 * that uses --timeout. printPageResult then reduces the body to visible text with htmlVisibleText,
 * counts its characters and prints a text or JSON report. A status outside 2xx, or fewer visible
 * characters than --min-text, ends the command with 1 and a hint on where to look.
 */
#include "cli/site/page.h"

#include <ostream>
#include <variant>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/text_format.h"
#include "base/html_entities.h"
#include "base/json_value.h"
#include "base/unicode.h"
#include "base/url.h"
#include "base/utf8.h"
#include "cli/env.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/jsonout.h"
#include "cli/platform.h"
#include "cli/site/public_host.h"
#include "cli/site/subdomain.h"
#include "cli/text_window.h"

namespace zarnik::cli::site {

namespace http = base::http;
namespace json = base::json;

namespace {

constexpr long long kPageGraphQLTimeoutSeconds = 30;
// Limits only the preview; the full text is still counted for text_len and for the min-text test.
constexpr std::size_t kPreviewChars = 500;

// The visible-text patterns, applied in this order; each match becomes one blank.
struct VisibleTextPatterns {
    RE2 comment{"(?s)<!--.*?-->"};
    RE2 script{"(?is)<script\\b[^>]*>.*?</script\\s*>"};
    RE2 style{"(?is)<style\\b[^>]*>.*?</style\\s*>"};
    RE2 head{"(?is)<head\\b[^>]*>.*?</head\\s*>"};
    // Catches a script or style block left unclosed: everything from its opening tag to the end of
    // the body is dropped, so its code is not counted as text. It runs after the closed forms are
    // gone.
    RE2 openTail{"(?is)<(?:script|style)\\b[^>]*>.*$"};
    // Removes every remaining tag; a "<" with no later ">" stays as text.
    RE2 tag{"(?s)<[^>]*>"};
    RE2 space{"\\s+"};
};

const VisibleTextPatterns& patterns() {
    static const VisibleTextPatterns p;
    return p;
}

struct SitePageResult {
    std::string url;
    int status = 0;
    long long bytes = 0;
    long long textLen = 0;
    std::string text;
    bool ok = false;
    std::string error;
};

// The keys are the field names of the JSON report; error is added only when it is set.
json::Value pageResultJSON(const SitePageResult& r) {
    json::Value v = json::Value::object();
    v["url"] = r.url;
    v["status"] = r.status;
    v["bytes"] = r.bytes;
    v["text_len"] = r.textLen;
    v["text"] = r.text;
    v["ok"] = r.ok;
    if (!r.error.empty()) v["error"] = r.error;
    return v;
}

// A redirect may lead to a URL that carries a user and password: they are never shown.
std::string shownUrl(std::string_view url) { return visibleField(base::http::redactUrl(url)); }

void printPageReport(Context& ctx, const SitePageFetch& page, std::string_view preview, long long textLen) {
    // The requested URL is shown only when a redirect changed it.
    if (page.finalUrl != page.requestedUrl) printLine(ctx.out, "requested: {}", shownUrl(page.requestedUrl));
    printLine(ctx.out, "url:       {}", shownUrl(page.finalUrl));
    printLine(ctx.out, "status:    {}", httpStatusLabel(page.status));
    printLine(ctx.out, "bytes:     {}", page.body.size());
    printLine(ctx.out, "text_len:  {} chars", textLen);
    if (preview.empty())
        ctx.out << "text:      (none — nothing visible in the body)\n";
    else
        printLine(ctx.out, "text:      {}", preview);
    // fetchRenderedPage marks the body as truncated when it is exactly kPublicBodyCap bytes long.
    if (page.truncated)
        printLine(ctx.err, "! body truncated at {} bytes — bytes/text_len cover the first {} bytes only", kPublicBodyCap,
                  kPublicBodyCap);
    // Warned only when a Content-Type was sent; the test is a case-insensitive search for "html".
    if (!page.contentType.empty() && base::unicode::toLower(page.contentType).find("html") == std::string::npos)
        printLine(ctx.err, "! content-type is {} — the visible-text count only means something for HTML",
                  base::quote(page.contentType));
}

void printPageFailure(Context& ctx, int status, long long textLen, long long minText) {
    // The status is tested first, so a 404 with plenty of text is reported as an HTTP failure, not
    // as a text failure.
    if (status < 200 || status > 299) {
        printFailure(ctx, "degraded: HTTP " + httpStatusLabel(status) + " from the published page");
        return;
    }
    if (textLen > 0)
        printFailure(ctx, fmt::format("degraded: {} chars of visible text, below min-text {}", textLen, minText));
    else
        printFailure(ctx, fmt::format("degraded: no visible text at all (min-text {}) — the page rendered EMPTY", minText));
    ctx.err << "  a 200 with (almost) no visible text is what a failed flow node under on_error: continue looks "
               "like; find the node with:\n"
               "    zarnik route list          # which flow serves this path\n"
               "    zarnik runs <flow-slug>    # the failing node and its last error\n";
}

bool isFullUrl(std::string_view p) { return p.starts_with("http://") || p.starts_with("https://"); }

}  // namespace

// Example: "about" gives "/about", " /x " gives "/x", and a blank path gives "/".
std::string normalizePagePath(std::string_view path) {
    std::string_view p = base::unicode::trimSpace(path);
    if (p.empty()) return "/";
    if (p.starts_with('/')) return std::string(p);
    return "/" + std::string(p);
}

// 0 means no response at all. A listed code gets its reason phrase, e.g. 404 gives "404 Not
// Found", and an unlisted code gets only its number, e.g. 299 gives "299".
std::string httpStatusLabel(int code) {
    static constexpr std::pair<int, std::string_view> kReasons[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    if (code == 0) return "no response";
    for (const auto& [c, phrase] : kReasons)
        if (c == code) return fmt::format("{} {}", code, phrase);
    return std::to_string(code);
}

// Each match is replaced by a blank, so words on either side of a tag stay apart. Entities are
// decoded only after the tags are gone, so "&lt;b&gt;" survives as the text "<b>". Example:
// "<p>Hi&nbsp;<b>there</b></p>" becomes "Hi there".
std::string htmlVisibleText(std::string_view body) {
    const VisibleTextPatterns& p = patterns();
    std::string s(body);
    // Comments go first, so a script tag inside a comment cannot start a match; head goes before
    // the generic tag pattern, so its title text is dropped instead of kept.
    for (const RE2* re : {&p.comment, &p.script, &p.style, &p.head, &p.openTail, &p.tag})
        RE2::GlobalReplace(&s, *re, " ");
    s = base::decodeHtmlEntities(s);
    std::string spaced;
    spaced.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The UTF-8 no-break space becomes a plain blank so that \s+, which in RE2 matches ASCII
        // white space only, can fold it below.
        if (s.compare(i, 2, "\xC2\xA0") == 0) {
            spaced += ' ';
            ++i;
        } else {
            spaced += s[i];
        }
    }
    RE2::GlobalReplace(&spaced, p.space, " ");
    return std::string(base::unicode::trimSpace(spaced));
}

Result<SitePageFetch> fetchRenderedPage(http::Client& client, std::string_view base, std::string_view path) {
    SitePageFetch page;
    page.requestedUrl = joinPublicUrl(base, normalizePagePath(path));
    // The request uses the path-escaped URL, while requestedUrl keeps the unescaped form for
    // display.
    auto resp = publicGet(client, base::url::escapePath(page.requestedUrl));
    if (!resp) {
        constexpr std::string_view kRead = "read response: ";
        const std::string& m = resp.error().message;
        // A body read error is relabelled "read body: "; every other request error passes through
        // unchanged.
        if (m.starts_with(kRead)) return zarnik::failure("read body: " + m.substr(kRead.size()));
        return std::unexpected(resp.error());
    }
    page.finalUrl = resp->finalUrl;
    page.status = resp->status;
    page.contentType = resp->header("Content-Type").value_or("");
    page.body = std::move(resp->body);
    // A body that happens to be exactly the cap long is reported as truncated too.
    page.truncated = page.body.size() == kPublicBodyCap;
    return page;
}

namespace {

// The argument checks after the arity, in the order the command gives them; the page path
// (the positional one, else --path) is left in o.path. 0, or 2 after the message.
int checkSitePage(LeafContext& ctx, SitePageOptions& o, std::span<const std::string> pos) {
    // Both forms may be given when they agree, e.g. `site page /about --path /about`.
    if (!pos.empty() && !o.path.empty() && o.path != pos.front())
        return ctx.refuse("give the path once (positional or --path)");
    if (!pos.empty()) o.path = pos.front();
    // Tested on the merged value, so a full URL is refused whichever way it was given.
    if (isFullUrl(o.path))
        return ctx.refuse("give a PATH on the public host (e.g. /about), not a full URL — the host comes from the "
                          "tenant subdomain");
    if (o.minText < 0) return ctx.refuse("--min-text cannot be negative");
    return 0;
}

// The public base URL of the tenant, or a status after the message.
std::variant<std::string, int> pageBase(Context& ctx, PlatformClient& client) {
    auto sub = fetchSiteSubdomain(client);
    if (!sub) {
        printFailure(ctx, wrap("subdomain lookup", sub.error()));
        ctx.err << "  (site page finds the public host via siteSubdomain — check --url/--key)\n";
        return 1;
    }
    // A subdomain or base domain that could retarget the request is no public host.
    if (auto base = publicBaseFor(ctx, sub->subdomain, sub->baseDomain)) return std::move(*base);
    // When publicBaseFor gives nothing, a non-empty reason means the host parts were refused, and
    // printFailure's return becomes the status; otherwise the tenant has no subdomain.
    if (std::string why = unusableHostPart(sub->subdomain, sub->baseDomain); !why.empty())
        return printFailure(ctx, "no public host: " + why);
    printFailure(ctx, "no public host: this tenant has no subdomain yet, so there is no PUBLISHED page to check");
    ctx.err << "  claim one: zarnik subdomain <name> --set\n"
               "  (site page reads the rendered page from the public render host — a local/self-hosted "
               "stand without the render service publishes nothing)\n";
    return 1;
}

// Computed once for both outputs. ok needs a 2xx status and at least minText characters, so with
// --min-text 0 any 2xx passes, even an empty page.
int printPageResult(Context& ctx, const SitePageOptions& o, const SitePageFetch& page) {
    const std::string text = htmlVisibleText(page.body);
    const long long textLen = static_cast<long long>(base::utf8::count(text));
    const CharWindow w = charWindow(text, 0, kPreviewChars);
    // The preview is cut only when charWindow reports text beyond kPreviewChars characters.
    const std::string preview = w.more ? displayCut(ctx, text, kPreviewChars) : w.text;
    const bool ok = page.status >= 200 && page.status <= 299 && textLen >= o.minText;

    // In JSON mode the record is printed first and the failure lines follow; a failing check
    // returns 1 whatever printJSON returned.
    if (o.json) {
        // The JSON url is the final URL after redirects, with credentials masked.
        SitePageResult r{base::http::redactUrl(page.finalUrl), page.status, static_cast<long long>(page.body.size()),
                         textLen, preview, ok, ""};
        int st = printJSON(ctx, pageResultJSON(r));
        if (ok) return st;
        printPageFailure(ctx, page.status, textLen, o.minText);
        return 1;
    }
    printPageReport(ctx, page, preview, textLen);
    if (ok) {
        printLine(ctx.out, "✓ ok — {} chars of visible text (min-text {})", textLen, o.minText);
        return 0;
    }
    printPageFailure(ctx, page.status, textLen, o.minText);
    return 1;
}

int sitePage(LeafContext& ctx, const SitePageOptions& o, std::span<const std::string>, PlatformClient& client) {
    // pageBase gives either the base URL or a status whose message has already been printed.
    auto base = pageBase(ctx, client);
    if (const int* st = std::get_if<int>(&base)) return *st;
    const std::string& root = std::get<std::string>(base);

    http::Client publicClient(publicClientOptions(ctx, o.timeout, o.resolve, o.now));
    auto page = fetchRenderedPage(publicClient, root, o.path);
    if (!page) {
        const std::string url = joinPublicUrl(root, normalizePagePath(o.path));
        // A failed fetch in JSON mode still prints a record, with status 0 and ok false, before
        // the failure line.
        if (o.json) {
            SitePageResult r;
            r.url = url;
            r.error = page.error().message;
            printJSON(ctx, pageResultJSON(r));
        }
        printFailure(ctx, "fetch " + url + ": " + page.error().message);
        ctx.err << "  the published page is served by the public render host — check that it is up and that the "
                   "subdomain resolves from here\n";
        return 1;
    }
    return printPageResult(ctx, o, *page);
}

// The GraphQL client keeps a fixed time-out; --timeout is the public fetch's.
}  // namespace

// Takes an optional positional path; the subdomain lookup uses the fixed
// kPageGraphQLTimeoutSeconds.
const LeafSpec<SitePageOptions> kSitePage{
    .info = {.path = "site page",
             .usageArgs = "[<path>] [--min-text N] [--json] --url … --key …",
             .arity = between(0, 1),
             .timeout = {kPageGraphQLTimeoutSeconds}},
    .help = {.synopsis =
                 "zarnik site page [<path>] [--path <path>] [--min-text 200] [--json] [--timeout 20]\n"
                 "--url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Fetches one PUBLISHED page from the public host (default \"/\") and measures its visible\n"
                 "text. Exit 1 on a status outside 2xx or on fewer than --min-text characters: a 200 that\n"
                 "rendered empty. The path is a path on the public host, not a full URL."},
    .flags =
        [](LeafFlags& f, SitePageOptions& o) {
            f.text(o.path, "path", "page path on the public host (default \"/\")");
            // Defaults to 200 characters; checkSitePage refuses a negative value.
            f.integer(o.minText, "min-text", "fail when the visible text is shorter than this many characters", 200);
            f.integer(o.timeout, "timeout", "public page fetch timeout in seconds", 20);
            f.json(o.json);
        },
    .check = checkSitePage,
    .run = sitePage,
};

}  // namespace zarnik::cli::site
