// media push: the name rules, the batch upload and the command.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>
#include <ostream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/build.h"
#include "base/flags.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/system.h"
#include "base/text_format.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "cli/env.h"
#include "cli/gql.h"
#include "cli/input.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/tenant/media.h"
#include "cli/tenant/upload_reply.h"
#include "cli/upload.h"
#include "safefetch/safe_fetch.h"

namespace zarnik::cli::tenant {

namespace json = base::json;
using json::Value;

Result<std::string> checkedMediaDownload(const Context& ctx, std::string_view url, std::size_t limit) {
    return safefetch::downloadSiteAsset(url, limit, {}, ctx.getenv);
}

namespace {

constexpr std::string_view kUploadMediaBatchMutation =
    "mutation UploadMediaBatch($files: [Upload!]!) {\n"
    "  uploadMediaBatch(files: $files) { id name url mimeType fileSize type }\n"
    "}";

constexpr long long kDefaultPushTimeoutSeconds = 120;
constexpr std::size_t kMaxNameLength = 128;

constexpr std::string_view kPushSynopsis =
    "<file>... | - --name <file.ext> | --from-url <https-url> [--name <file.ext>] "
    "--url <graphql-endpoint> --key <vmr-api-key>";

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// Percent-decoding of a URL path: every "%" must start two hex digits, "+" stays.
std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        auto hi = hexDigit(s[i + 1]);
        auto lo = hexDigit(s[i + 2]);
        if (!hi || !lo) return std::nullopt;
        out += static_cast<char>(*hi * 16 + *lo);
        i += 2;
    }
    return out;
}

bool isSchemeChar(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

// The decoded path of a URL, under the usual reading of a URL reference: an optional
// scheme, an authority after "//", then the path up to "?" or "#". Nothing when the URL
// does not parse (control characters, a bad escape, a bad port, an empty scheme).
std::optional<std::string> decodedURLPath(std::string_view raw) {
    for (char c : raw)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    std::string_view rest = raw;
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        if (!percentDecode(rest.substr(hash + 1))) return std::nullopt;
        rest = rest.substr(0, hash);
    }
    bool hasScheme = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == ':') {
            if (i == 0) return std::nullopt;
            hasScheme = true;
            rest = rest.substr(i + 1);
            break;
        }
        if (!isSchemeChar(rest[i], i == 0)) break;
    }
    if (std::size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
    // "scheme:opaque" carries no path.
    if (hasScheme && !rest.starts_with("/")) return std::string();
    if (!hasScheme) {
        std::size_t colon = rest.find(':');
        if (colon != std::string_view::npos && colon < rest.find('/')) return std::nullopt;
    }
    if (rest.starts_with("//") && (hasScheme || !rest.starts_with("///"))) {
        rest = rest.substr(2);
        std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        const std::size_t at = authority.rfind('@');
        std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
        std::string_view port;
        if (host.starts_with("[")) {
            std::size_t close = host.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view after = host.substr(close + 1);
            if (!after.empty() && !after.starts_with(":")) return std::nullopt;
            port = after.empty() ? after : after.substr(1);
        } else if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        for (char c : port)
            if (c < '0' || c > '9') return std::nullopt;
        if (!percentDecode(host)) return std::nullopt;
    }
    return percentDecode(rest);
}

// The last element of a local path: trailing slashes dropped, "/" for a path of slashes
// only, "." for an empty one.
std::string_view pathBase(std::string_view path) {
    if (path.empty()) return ".";
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return path;
    std::size_t cut = path.rfind('/');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The batch is taken whole or not at all: a reply of fewer rows than files sent leaves some
// unaccounted for. A row stands for the source of its name; the rows whose name no source
// carries (a name the server changed) stand, in the server's order, for the sources left
// in the order sent, and the sources after those are the ones named as not confirmed.
Status checkEveryFileConfirmed(std::span<const MediaPushSource> sources, const std::vector<MediaUploadResult>& rows) {
    if (rows.size() >= sources.size()) return {};
    std::unordered_map<std::string_view, std::size_t> named;
    for (const MediaUploadResult& r : rows) ++named[r.name];
    std::vector<std::string_view> unnamed;
    for (const MediaPushSource& source : sources) {
        auto it = named.find(source.name);
        if (it != named.end() && it->second > 0)
            --it->second;
        else
            unnamed.push_back(source.name);
    }
    std::size_t renamed = 0;
    for (const auto& [name, left] : named) renamed += left;
    const auto missing = std::span(unnamed).subspan(std::min(renamed, unnamed.size()));
    return zarnik::failure(fmt::format("the upload confirmed {} of {} file(s); not confirmed: {}", rows.size(),
                                       sources.size(), fmt::join(missing, ", ")));
}

// Each row is a file stored only when it carries the id that media references point to.
Status checkEveryRowHasAnId(std::span<const MediaPushSource> sources, const std::vector<MediaUploadResult>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!base::unicode::trimSpace(rows[i].id).empty()) continue;
        std::string_view name = rows[i].name;
        if (base::unicode::trimSpace(name).empty() && i < sources.size()) name = sources[i].name;
        return zarnik::failure(notDoneText(name, "uploaded", "an empty id"));
    }
    return {};
}

void printMediaUploads(Context& ctx, const std::vector<MediaUploadResult>& rows) {
    printLine(ctx.out, "✓ uploaded {} file(s) \u2014 id  url  name", rows.size());
    for (const MediaUploadResult& r : rows) printLine(ctx.out, "{}  {}  {}", r.id, r.url, r.name);
}

}  // namespace

Result<MediaPushSource::Content> MediaPushSource::content() const {
    if (path.empty()) return Content{bytes, "stdin"};
    auto data = readFile(path);
    if (!data) return std::unexpected(data.error());
    return Content{std::move(*data), path};
}

Result<std::string> normalizeMediaName(std::string_view name) {
    const std::string_view trimmed = base::unicode::trimSpace(name);
    if (trimmed.empty()) return zarnik::failure("the media name must not be empty");
    if (trimmed == "-" || base::unicode::equalFold(trimmed, "stdin")) {
        return zarnik::failure(fmt::format(
            "{} is the stdin placeholder, not a file name \u2014 pass the real name (e.g. --name hero.svg)",
            base::quote(trimmed)));
    }
    if (trimmed.find_first_of("/\\") != std::string_view::npos || trimmed == "." || trimmed == "..") {
        return zarnik::failure(fmt::format("{} is a path, not a file name \u2014 pass the bare name (e.g. hero.svg)",
                                base::quote(name)));
    }
    if (base::utf8::count(trimmed) > kMaxNameLength)
        return zarnik::failure(fmt::format("{} is longer than 128 characters", base::quote(name)));
    return std::string(trimmed);
}

std::string mediaNameFromURL(std::string_view raw) {
    auto path = decodedURLPath(base::unicode::trimSpace(raw));
    if (!path || path->empty() || path->back() == '/') return "";
    std::size_t cut = path->rfind('/');
    std::string element = cut == std::string::npos ? *path : path->substr(cut + 1);
    if (element == ".") return "";
    // The path is decoded once more: a name written %2520 in the URL ends up as a blank.
    if (auto again = percentDecode(element)) return *again;
    return element;
}

Result<std::vector<MediaUploadResult>> uploadMediaBatch(PlatformClient& client,
                                                        std::span<const MediaPushSource> sources) {
    Value variables = Value::object();
    variables["files"] = Value::array();
    for (std::size_t i = 0; i < sources.size(); ++i) variables["files"].push_back(nullptr);
    auto form = beginBatchForm(kUploadMediaBatchMutation, variables, sources.size());
    if (!form) return std::unexpected(form.error());
    for (const MediaPushSource& source : sources) {
        if (!source.path.empty()) {  // read straight into the form
            auto added = addFilePartFromFile(*form, source.name, source.path);
            if (!added && added.error().reading) return std::unexpected(wrap("read " + source.path, added.error().error));
            if (!added) return std::unexpected(added.error().error);
            continue;
        }
        auto content = source.content();
        if (!content) {
            return std::unexpected(
                wrap(fmt::format("read {}", source.path.empty() ? "stdin" : source.path), content.error()));
        }
        if (Status ok = addFilePart(*form, source.name, content->bytes); !ok) return std::unexpected(ok.error());
    }
    auto response = postForm(client, std::move(*form), kMediaBatchReplyCap);
    if (!response) return std::unexpected(response.error());
    auto data = uploadReplyData(*response, client);
    if (!data) return std::unexpected(explainUndecodedReply(*response, data.error(), client.urlSetting()));
    if (data->empty()) return zarnik::failure("upload returned no results");
    // A reply without rows is no upload, not an empty batch.
    auto rows = decodeUploadData(
        *data,
        [](const Value& obj) -> Result<std::optional<std::vector<MediaUploadResult>>> {
            const Value* list = json::given(obj, "uploadMediaBatch");
            if (!list) return std::nullopt;
            // A null row is a file the server did not report as stored: no upload to print.
            if (list->is_array()) {
                for (std::size_t i = 0; i < list->size(); ++i)
                    if ((*list)[i].is_null())
                        return zarnik::failure(json::elementPath("uploadMediaBatch", i) +
                                               ": the reply carried no result");
            }
            return parseMediaUploads(obj);
        },
        "decode response");
    if (!rows) return std::unexpected(rows.error());
    if (!*rows) return zarnik::failure("upload returned no results");
    if (auto st = checkEveryFileConfirmed(sources, **rows); !st) return std::unexpected(st.error());
    if (auto st = checkEveryRowHasAnId(sources, **rows); !st) return std::unexpected(st.error());
    return std::move(**rows);
}

namespace {

// No file and no URL: the usage line, before the endpoint is looked at.
int checkMediaPush(LeafContext& ctx, MediaPushOptions& o, std::span<const std::string> args) {
    if (args.empty() && base::unicode::trimSpace(o.fromUrl).empty()) return ctx.usage();
    return 0;
}

// The sources of one push, in the order given: the URL's bytes, stdin, or the files
// (read later, straight into the form). A refusal prints its line; its status is returned.
int gatherPushSources(LeafContext& ctx, const MediaPushOptions& o, std::span<const std::string> args,
                      std::vector<MediaPushSource>& sources) {
    const std::string urlSource(base::unicode::trimSpace(o.fromUrl));
    if (!urlSource.empty() && !args.empty())
        return ctx.refuse("--from-url takes NO local files and NO stdin \u2014 the URL is the source");
    if (urlSource.empty() && !o.name.empty() && args.size() != 1)
        return ctx.refuse("--name applies to exactly one file");
    const std::string_view trimmedName = base::unicode::trimSpace(o.name);

    if (!urlSource.empty()) {
        const bool named = !trimmedName.empty();
        auto name = normalizeMediaName(named ? std::string(trimmedName) : mediaNameFromURL(urlSource));
        // The name is sent as the row's name: one decoded from the URL into bytes that are not
        // UTF-8 (%FF) will not do, like any other derived name the rules refuse.
        const bool derivedNotText = name && !named && !checkPayloadUTF8(*name, "the name");
        if (!name || derivedNotText) {
            if (named) return ctx.failNamed("--name " + name.error().message, 2);
            return ctx.failNamed(
                "the URL carries no file name \u2014 pass --name <file.ext> (it becomes the media row's name)", 2);
        }
        auto bytes = o.fetch ? o.fetch(urlSource, kMediaDownloadLimit)
                             : checkedMediaDownload(ctx, urlSource, kMediaDownloadLimit);
        if (!bytes) return printFailure(ctx, "media push --from-url: " + bytes.error().message);
        sources.push_back({.path = "", .name = std::move(*name), .bytes = std::move(*bytes)});
    }

    for (const std::string& arg : args) {
        if (mediaStdinAlias(arg)) {
            if (args.size() > 1)
                return ctx.refuse(fmt::format("{} carries one file \u2014 pass real paths for the rest", arg));
            if (trimmedName.empty()) {
                return ctx.failNamed(fmt::format("{} reads the bytes from stdin, so --name <file.ext> is required "
                                                 "\u2014 the media row is named by the original filename, and the "
                                                 "stdin placeholder is not one (e.g. `media push - --name hero.svg`)",
                                                 arg),
                                     2);
            }
            auto name = normalizeMediaName(o.name);
            if (!name) return ctx.failNamed("--name " + name.error().message, 2);
            if (ctx.stdinIsTerminal) {
                return ctx.failNamed("stdin is a terminal \u2014 pipe the content in (cat hero.svg | zarnik media "
                                     "push - --name hero.svg) or pass a file path",
                                     2);
            }
            auto bytes = readStream(ctx.in, "stdin");
            if (!bytes) return printFailure(ctx, bytes.error());
            if (bytes->empty()) return ctx.failNamed("stdin carried no bytes", 1);
            sources.push_back({.path = "", .name = std::move(*name), .bytes = std::move(*bytes)});
            continue;
        }
        auto st = base::system::fileStatus(arg);
        if (!st) return printFailure(ctx, fmt::format("stat {}: {}", arg, base::system::causeText(st.error())));
        if (st->kind == base::system::FileKind::directory) {
            return printFailure(
                ctx,
                fmt::format("{0} is a directory \u2014 list files explicitly (your shell can glob: zarnik media push {0}/*)",
                            arg),
                2);
        }
        // The file's own name must pass the rules even when --name replaces it.
        auto own = normalizeMediaName(pathBase(arg));
        if (!own) return ctx.failNamed(fmt::format("{}: {}", arg, own.error().message), 2);
        std::string name = std::move(*own);
        if (!o.name.empty()) {
            auto given = normalizeMediaName(o.name);
            if (!given) return ctx.failNamed("--name " + given.error().message, 2);
            name = std::move(*given);
        } else if (auto utf8 = checkPayloadUTF8(name, "the file name"); !utf8) {
            // The path is the user's file, but its name becomes the row's name, which is text.
            return ctx.failNamed(fmt::format("{}: {} \u2014 pass --name <file.ext>", arg, utf8.error().message), 2);
        }
        sources.push_back({.path = arg, .name = std::move(name), .bytes = {}});
    }

    return 0;
}

int mediaPush(LeafContext& ctx, const MediaPushOptions& o, std::span<const std::string> args, PlatformClient& client) {
    std::vector<MediaPushSource> sources;
    if (int st = gatherPushSources(ctx, o, args, sources); st != 0) return st;
    auto rows = uploadMediaBatch(client, sources);
    if (!rows) return printFailure(ctx, rows.error());
    printMediaUploads(ctx, *rows);
    return 0;
}

const std::string kMediaPushKeyHelp =
    "API key (" + std::string(base::build::keyPrefix()) + "\u2026) sent as X-API-Key (required)";

}  // namespace

const LeafSpec<MediaPushOptions> kMediaPush{
    .info = {.path = "media push",
             .usageArgs = std::string(kPushSynopsis),
             .arity = kAnyArgs,
             .timeout = {kDefaultPushTimeoutSeconds, "HTTP timeout per request in seconds"},
             .urlHelp = "GraphQL endpoint, e.g. https://<tenant-host>/cms/graphql (required)",
             .keyHelp = kMediaPushKeyHelp,
             // Files to upload (or a standard-input marker); their bytes are sent as they are.
             .localPathArgs = kEveryArg},
    .help = {.synopsis =
                 "zarnik media push <file>... | - --name <file.ext> | --from-url <https-url> [--name <file.ext>]\n"
                 "[--timeout 120] --url <graphql-endpoint> --key <vmr-api-key>"},
    .flags =
        [](LeafFlags& f, MediaPushOptions& o) {
            f.text(o.name, "name",
                   "media name (the original filename) \u2014 REQUIRED when the file comes from stdin: media push - "
                   "--name hero.svg");
            f.text(o.fromUrl, "from-url",
                   "import the bytes from an absolute http(s) URL instead of a local file (no filesystem needed): "
                   "media push --from-url https://\u2026/hero.jpg --name hero.jpg");
        },
    .check = checkMediaPush,
    .run = mediaPush,
};


}  // namespace zarnik::cli::tenant
