/*
 * Carries out the media phase of an install. It reads the wizard's declaration of media files,
 * downloads each source, and uploads every file in one multipart POST. Downloads within the
 * endpoint's origin use the platform client. The first hop that leaves the origin is handed to an
 * address-checked transport. Each content type comes from the file name's extension.
 * runWizardMediaPhase calls these steps in that order and turns every failure into a warning, so
 * the install continues without the missing media.
 */
#include "cli/tenant/wizard_media.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ostream>
#include <utility>

#include <fmt/format.h>

#include "base/http.h"
#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/multipart.h"
#include "base/utf8.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/tenant/wizard_api.h"

namespace zarnik::cli::tenant {

namespace http = base::http;
namespace json = base::json;

namespace {

// The types of the files wizards ship, by lower-cased extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kWizardMediaTypes{{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".svg", "image/svg+xml"},
    {".avif", "image/avif"},
    {".ico", "image/x-icon"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".pdf", "application/pdf"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
}};

// The common web types that the table above leaves out.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kWebTypes{{
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".xml", "text/xml; charset=utf-8"},
}};

// The returned pointer points into holder, so holder must outlive it. A null body gives nullptr,
// which callers read as an empty result. A non-object body is refused.
Result<const json::Value*> objectBody(std::string_view body, json::Value& holder) {
    auto v = json::parse(body);
    if (!v) return std::unexpected(v.error());
    holder = std::move(*v);
    if (holder.is_null()) return nullptr;
    if (!holder.is_object()) return json::refuse("", holder, "object");
    return &holder;
}

// The names as the declaration's bytes write them, entry by entry (a null entry is one too):
// one that is not UTF-8 is marked.
void markNamesThatAreNotText(std::string_view body, std::vector<WizardMediaRef>& media) {
    // The raw text is scanned again because the parsed strings do not show whether the name's
    // bytes were valid UTF-8.
    auto list = json::memberSpan(body, "media");
    if (!list || !*list) return;
    auto entries = json::arrayElements(**list);
    // Entries are paired with media by index, so nothing is marked unless the counts match.
    if (!entries || entries->size() != media.size()) return;
    for (std::size_t i = 0; i < media.size(); ++i) {
        auto name = json::memberSpan((*entries)[i], "name");
        // Only ever clears nameIsText; a valid or absent name leaves the entry as it was.
        if (name && *name && !base::utf8::valid(**name)) media[i].nameIsText = false;
    }
}

}  // namespace

// A body of null yields a declaration with no id and no media.
Result<WizardDeclaration> parseWizardDeclaration(std::string_view body) {
    json::Value holder;
    auto obj = objectBody(body, holder);
    if (!obj) return std::unexpected(obj.error());
    WizardDeclaration d;
    if (*obj == nullptr) return d;
    if (auto s = json::readText(**obj, "id", "", d.id); !s) return std::unexpected(s.error());
    // Each entry reads name, then source_url. The first failing field ends the parse with its path
    // in the error.
    auto s = json::readObjectList(**obj, "media", "", d.media,
                                  [](const json::Value& e, const std::string& path, WizardMediaRef& m) {
                                      if (auto st = json::readText(e, "name", path, m.name); !st) return st;
                                      return json::readText(e, "source_url", path, m.sourceUrl);
                                  });
    if (!s) return std::unexpected(s.error());
    markNamesThatAreNotText(body, d.media);
    return d;
}

// Reads the uploads and the per-file failures; any bad field rejects the whole result.
Result<WizardMediaResult> parseWizardMediaResult(std::string_view body) {
    json::Value holder;
    auto obj = objectBody(body, holder);
    if (!obj) return std::unexpected(obj.error());
    WizardMediaResult r;
    if (*obj == nullptr) return r;
    auto s = json::readObjectList(**obj, "media", "", r.media,
                                  [](const json::Value& e, const std::string& path, WizardMediaUpload& u) {
                                      if (auto st = json::readText(e, "name", path, u.name); !st) return st;
                                      if (auto st = json::readText(e, "id", path, u.id); !st) return st;
                                      return json::readText(e, "url", path, u.url);
                                  });
    if (!s) return std::unexpected(s.error());
    s = json::readObjectList(**obj, "failed", "", r.failed,
                             [](const json::Value& e, const std::string& path, WizardMediaFailure& f) {
                                 if (auto st = json::readText(e, "name", path, f.name); !st) return st;
                                 return json::readText(e, "error", path, f.error);
                             });
    if (!s) return std::unexpected(s.error());
    return r;
}

Result<WizardDeclaration> fetchWizardDeclaration(PlatformClient& client, std::string_view wizardId) {
    // The id is escaped as one path segment, so an id with "/" cannot reach another route.
    auto resp = wizardHTTP(client, "GET", "/wizards/" + escapePathSegment(wizardId));
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200) return failure(wizardStatusText(*resp, client.apiKey()));
    auto d = parseWizardDeclaration(resp->body);
    if (!d) return std::unexpected(wrap("decode", d.error()));
    return d;
}

namespace {

// A source beyond the endpoint's origin, through the address-checked download.
Result<std::string> checkedMediaBytes(const Context& ctx, const std::string& url, long long timeoutSeconds,
                                      const MediaFetchChecks& checks, std::size_t max) {
    // The allowlist and the lookup define which addresses the transport may connect to. An error
    // building it ends the download.
    auto options = safefetch::ssrfSafeTransport(checks.allowlist, checks.lookup);
    if (!options) return std::unexpected(wrap("ssrf transport", options.error()));
    options->timeout = http::timeoutSeconds(timeoutSeconds).timeout;
    options->getenv = ctx.getenv;  // the certificates only: the checking resolver leaves out every proxy
    options->beforeSend = ctx.beforeWait;
    http::Client client(std::move(*options));
    auto got = safefetch::fetchCapped(client, url, max);
    if (!got) return std::unexpected(got.error());
    // The status is checked before the size, so a refused fetch reports its HTTP status even if it
    // was also too large.
    if (got->head.status != 200) return failure(fmt::format("HTTP {}", got->head.status));
    if (got->tooLarge) return failure(fmt::format("file larger than {} bytes", max));
    return std::move(got->body);
}

}  // namespace

Result<std::string> downloadMediaBytes(const Context& ctx, std::string_view endpoint, const std::string& sourceUrl,
                                       long long timeoutSeconds, const MediaFetchChecks& checks, std::size_t max) {
    // Hops within the endpoint's origin go as every request to the platform goes (its proxy
    // included); the first that leaves it is handed to the checked download, which checks
    // every hop after it too.
    http::Client client(clientOptions(ctx, timeoutSeconds));
    std::string url = sourceUrl;
    // hops counts the redirects followed so far, both those the client followed itself and those
    // handled by this loop.
    for (int hops = 0;; ++hops) {
        if (!http::isSameOrigin(url, endpoint)) return checkedMediaBytes(ctx, url, timeoutSeconds, checks, max);
        http::Request req;
        req.method = "GET";
        req.url = url;
        req.redirects = http::Redirects::WithinOrigin;  // any other redirect comes back here
        // Reading max + 1 bytes lets a body of exactly max pass while a larger one shows as too
        // large.
        auto resp = client.send(req, max + 1);
        if (!resp) return std::unexpected(resp.error());
        if (!resp->redirectTo.empty()) {
            // Example: the client followed 2 redirects within the origin and then returned one it
            // would not follow. hops becomes 2 here and 3 on the next pass.
            hops += resp->redirects;  // the 307s and 308s the client followed itself
            if (hops >= http::kMaxRedirects)
                return std::unexpected(http::requestFailure(
                    "GET", resp->finalUrl, fmt::format("stopped after {} redirects", http::kMaxRedirects)));
            url = std::move(resp->redirectTo);
            continue;
        }
        if (resp->status != 200) return failure(fmt::format("HTTP {}", resp->status));
        // A body cut at the reply cap, or longer than max, is refused whole rather than uploaded
        // partly.
        if (resp->truncated || resp->body.size() > max) return failure(fmt::format("file larger than {} bytes", max));
        return std::move(resp->body);
    }
}

std::string mediaContentType(std::string_view name) {
    // Only the last path segment is searched for a dot, so "v1.2/logo" has no extension.
    std::size_t sep = name.find_last_of("/\\");
    std::string_view last = sep == std::string_view::npos ? name : name.substr(sep + 1);
    std::size_t dot = last.rfind('.');
    if (dot != std::string_view::npos) {
        // Example: "img/Logo.PNG" gives ".png" and so image/png; "a.tar.gz" gives ".gz", which no
        // table lists, so application/octet-stream.
        std::string ext(last.substr(dot));
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        // The wizard table is searched before the web table; an extension found in neither, or a
        // name with no dot, is octet-stream.
        for (const auto& table : {std::span<const std::pair<std::string_view, std::string_view>>(kWizardMediaTypes),
                                  std::span<const std::pair<std::string_view, std::string_view>>(kWebTypes)}) {
            for (const auto& [e, type] : table)
                if (e == ext) return std::string(type);
        }
    }
    return "application/octet-stream";
}

std::string escapeMultipartValue(std::string_view s) { return base::multipart::escapeValue(s); }

Result<WizardMediaResult> uploadWizardMedia(PlatformClient& client, const std::vector<WizardMediaBlob>& blobs) {
    auto form = base::multipart::Writer::create();
    if (!form) return std::unexpected(form.error());
    std::size_t total = 0;
    for (const WizardMediaBlob& b : blobs) total += b.bytes.size();
    // Reserving the sum of the file sizes avoids repeated growth while the parts are written.
    form->reserve(total);
    for (const WizardMediaBlob& b : blobs) {
        // The blob name is both the form field name and the file name of its part.
        auto created = form->createPart({{"Content-Disposition", base::multipart::formDisposition(b.name, b.name)},
                                         {"Content-Type", b.contentType}});
        if (!created) return std::unexpected(wrap("create part " + b.name, created.error()));
        if (auto w = form->write(b.bytes); !w) return std::unexpected(wrap("write part " + b.name, w.error()));
    }
    if (auto c = form->close(); !c) return std::unexpected(wrap("close multipart", c.error()));
    http::Request req;
    req.method = "POST";
    req.url = wizardsBase(client.endpoint()) + "/wizards/media";
    // The writer's content type carries the boundary, so the header must come from the writer
    // after close.
    req.headers = {{"Content-Type", form->contentType()}};
    req.body = form->take();
    req.redirects = http::Redirects::WithinOrigin;
    req.acceptGzip = true;
    auto resp = client.send(std::move(req), kWizardReplyCap);
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200) return failure(wizardStatusText(*resp, client.apiKey()));
    auto r = parseWizardMediaResult(resp->body);
    if (!r) return std::unexpected(wrap("decode", r.error()));
    return r;
}

void runWizardMediaPhase(Context& ctx, PlatformClient& client, std::string_view wizardId,
                         const MediaFetchChecks& checks) {
    // A missing declaration skips the whole phase with a warning and returns without error.
    auto decl = fetchWizardDeclaration(client, wizardId);
    if (!decl) {
        ctx.err << "⚠ media phase skipped (declaration unavailable: " << visibleField(decl.error().message)
                << ") — continuing\n";
        return;
    }
    if (decl->media.empty()) return;
    std::vector<WizardMediaBlob> blobs;
    for (const WizardMediaRef& m : decl->media) {
        // Each entry is checked and downloaded on its own; a bad one is skipped and the rest still
        // go.
        if (m.name.empty() || m.sourceUrl.empty()) {
            ctx.err << "⚠ media entry without name/source_url — skipped\n";
            continue;
        }
        // The name is sent as the part's file name, which is text: bytes that are not UTF-8
        // would arrive changed.
        if (!m.nameIsText) {
            ctx.err << "⚠ media " << visibleField(m.name) << ": the name is not valid UTF-8 — skipped\n";
            continue;
        }
        // No size limit is passed here, so the default max of downloadMediaBytes applies.
        auto bytes = downloadMediaBytes(ctx, client.endpoint(), m.sourceUrl, client.timeoutSeconds(), checks);
        if (!bytes) {
            ctx.err << "⚠ media " << visibleField(m.name) << ": download failed (" << visibleField(bytes.error().message)
                    << ") — continuing\n";
            continue;
        }
        blobs.push_back({m.name, mediaContentType(m.name), std::move(*bytes)});
    }
    // Nothing to upload when every entry was skipped or failed, so no empty form is sent.
    if (blobs.empty()) return;
    auto up = uploadWizardMedia(client, blobs);
    if (!up) {
        ctx.err << "⚠ media upload failed (" << visibleField(up.error().message)
                << ") — continuing (the install reports missing media)\n";
        return;
    }
    // Names, ids, addresses and errors are the server's: each stays on its line.
    for (const WizardMediaUpload& u : up->media)
        ctx.out << "✓ media " << visibleField(u.name) << " → " << visibleField(u.id) << " " << visibleField(u.url) << "\n";
    for (const WizardMediaFailure& f : up->failed)
        ctx.err << "! media " << visibleField(f.name) << ": " << visibleField(f.error) << " — continuing\n";
}

}  // namespace zarnik::cli::tenant
