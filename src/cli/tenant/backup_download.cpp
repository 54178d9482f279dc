#include "cli/tenant/backup_download.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/http.h"
#include "base/system.h"
#include "base/unicode.h"
#include "cli/gql.h"
#include "cli/output.h"
#include "cli/platform.h"

namespace zarnik::cli::tenant {

namespace http = base::http;

namespace {

constexpr std::size_t kErrorBodyCap = 4 * 1024 * 1024;
constexpr std::string_view kGraphQLSuffix = "/graphql";

// The output: standard output for "-" (or a path that is standard output), else the file
// written whole through base's writer, which keeps the target as it was until the whole body
// has arrived and removes its temporary file on any failure; while that file exists,
// Context::removeOnInterrupt holds its path.
struct Output {
    bool open = false;
    bool toStdout = false;
    std::optional<base::system::OutputFile> file;
};

// Opens the output for `target`; the error is the cause of "create <target>: ...".
Status openOutput(Context& ctx, const std::string& target, Output& out) {
    out.open = true;
    if (outIsStdout(ctx, target)) {
        out.toStdout = true;
        return {};
    }
    auto file = base::system::OutputFile::create(target, ctx.removeOnInterrupt);
    if (!file) return std::unexpected(file.error());
    out.file.emplace(std::move(*file));
    return {};
}

Status writeOutput(Context& ctx, Output& out, std::string_view data) {
    if (!out.toStdout) return out.file->write(data);
    writeStored(ctx, data);
    if (!outputOk(ctx)) return failure("standard output refused the bytes");
    return {};
}

// Every archive the platform stores is gzip-compressed: its bytes begin with these two.
constexpr std::string_view kGzipMagic = "\x1f\x8b";

enum class Verdict { undecided, archive, other };

// A text/* reply (a web page, a login form) is no archive, whatever its first bytes.
bool isTextType(const http::Response& head) {
    const std::string type = replyMediaType(head);
    return type.size() >= 5 && base::unicode::equalFold(std::string_view(type).substr(0, 5), "text/");
}

// "the server did not send an archive (text/html, 93 bytes from <url>): <body text>": the
// URL that answered, without its query, and the start of what it sent.
std::string notArchiveText(const http::Response& reply, std::string_view body, std::int64_t bytes,
                           std::string_view apiKey) {
    std::string type = replyMediaType(reply);
    if (type.empty()) type = "no Content-Type";
    std::string from = reply.finalUrl.substr(0, reply.finalUrl.find_first_of("?#"));
    std::string size = body.size() < kErrorBodyCap ? fmt::format("{} byte{}", bytes, bytes == 1 ? "" : "s")
                                                   : fmt::format("at least {} bytes", kErrorBodyCap);
    std::string text = fmt::format("the server did not send an archive ({}, {} from {})", type, size,
                                   http::redactUrl(from));
    // A page shows its title, never its markup.
    std::string shown = isHtmlPage(replyMediaType(reply), body) ? displayCut(htmlPageTitle(body), 200, SecretMask(apiKey))
                                                               : errBodyText(body, apiKey);
    if (!shown.empty()) text += ": " + shown;
    return text;
}

}  // namespace

Result<std::string> backupDownloadURL(std::string_view endpoint) {
    if (!endpoint.ends_with(kGraphQLSuffix)) {
        return failure(fmt::format(
            "download derives the REST path from --url; pass the GraphQL endpoint (…/cms/graphql), got {}",
            base::quote(http::redactUrl(endpoint))));
    }
    endpoint.remove_suffix(kGraphQLSuffix.size());
    return std::string(endpoint) + "/backups/download";
}

std::string defaultBackupFileName(std::string_view id) {
    std::string name(id);
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    return "backup-" + name + ".tar.gz";
}

std::string escapeQueryValue(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

std::expected<DownloadedBackup, DownloadFailure> downloadBackup(Context& ctx, PlatformClient& client,
                                                                const std::string& url, const std::string& target,
                                                                const DownloadClock& clock) {
    auto failure = [](std::string message, int status = 1) {
        return std::unexpected(DownloadFailure{std::move(message), status});
    };
    http::Request req;
    req.method = "GET";
    req.url = url;
    // A large archive over a slow link takes as long as it takes: the run's time-out bounds
    // only a transfer on which nothing moves (the wait for the first byte included), never
    // one that is still moving.
    req.timeout = std::chrono::milliseconds(0);
    req.noProgress = {.after = http::timeoutSeconds(client.timeoutSeconds()).timeout, .now = clock};

    Output out;
    std::optional<std::string> localFailure;  // the "✗ " text of a failure on our side
    std::string errorBody;
    DownloadedBackup done;
    // A 200 is an archive only once its type and its first two bytes say so; until then
    // nothing is created, and a reply that is something else is kept (up to the cap) to be
    // shown instead of being written.
    Verdict verdict = Verdict::undecided;
    std::string lead;      // the first bytes, held until there are enough to judge
    std::string notArchive;
    std::int64_t notArchiveBytes = 0;
    auto take = [&](std::string_view data) {
        if (verdict == Verdict::other) {
            notArchiveBytes += static_cast<std::int64_t>(data.size());
            notArchive.append(data.substr(0, kErrorBodyCap - notArchive.size()));
            return notArchive.size() < kErrorBodyCap;
        }
        if (!out.open) {
            if (auto st = openOutput(ctx, target, out); !st) {
                localFailure = fmt::format("create {}: {}", target, st.error().message);
                return false;
            }
        }
        if (auto st = writeOutput(ctx, out, data); !st) {
            localFailure = fmt::format("write {}: {}", target, st.error().message);
            return false;
        }
        done.bytes += static_cast<std::int64_t>(data.size());
        return true;
    };
    auto onData = [&](const http::Response& head, std::string_view data) {
        if (head.status != 200) {
            errorBody.append(data.substr(0, kErrorBodyCap - errorBody.size()));
            return errorBody.size() < kErrorBodyCap;
        }
        if (verdict == Verdict::undecided) {
            if (isTextType(head)) {
                verdict = Verdict::other;
            } else {
                const std::size_t need = kGzipMagic.size() - lead.size();
                lead.append(data.substr(0, need));
                data.remove_prefix(std::min(need, data.size()));
                if (lead.size() < kGzipMagic.size()) return true;
                verdict = lead == kGzipMagic ? Verdict::archive : Verdict::other;
                if (!take(lead)) return false;
            }
        }
        return take(data);
    };
    auto resp = client.stream(req, onData);
    if (localFailure) return failure(*localFailure);
    // A broken transfer is the reading's failure ("read response: ..."), not the file's.
    if (!resp) return failure(resp.error().message);
    if (resp->status != 200)
        return failure(replyStatusText(*resp, errorBody, client.apiKey()));
    if (verdict != Verdict::archive) {
        // Fewer than two bytes never reached a verdict: they are no archive either.
        if (verdict == Verdict::undecided) {
            notArchive = lead;
            notArchiveBytes = static_cast<std::int64_t>(lead.size());
        }
        return failure(notArchiveText(*resp, notArchive, notArchiveBytes, client.apiKey()));
    }
    if (out.toStdout) {
        ctx.out.flush();
        if (!outputOk(ctx)) return failure(fmt::format("write {}: standard output refused the bytes", target));
    } else if (auto closed = out.file->commit(); !closed) {
        return failure(fmt::format("{} {}: {}", closed.error().closing ? "close" : "write", target, closed.error().cause));
    }
    return done;
}

}  // namespace zarnik::cli::tenant
