#include "cli/tenant/backup_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/http.h"
#include "base/unicode.h"
#include "cli/gql.h"
#include "cli/platform.h"

namespace zarnik::cli::tenant {

namespace http = base::http;

namespace {

constexpr std::size_t kErrorBodyCap = 4 * 1024 * 1024;
constexpr std::string_view kGraphQLSuffix = "/graphql";

std::string errnoText(int e) { return std::strerror(e); }

// The open output: the descriptor, and the temporary path when the target is replaced at
// the end rather than written in place. While `armed`, an interrupt removes the temporary
// file (Context::removeOnInterrupt) before the process ends as the signal would end it.
struct Output {
    explicit Output(const Context& c) : ctx(c) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { abandon(); }

    const Context& ctx;
    int fd = -1;
    std::string tempPath;
    bool armed = false;

    void arm(const std::string& path) {
        disarm();
        if (ctx.removeOnInterrupt) ctx.removeOnInterrupt(path);
        armed = true;
    }
    void disarm() {
        if (armed && ctx.removeOnInterrupt) ctx.removeOnInterrupt("");
        armed = false;
    }
    void abandon() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
        tempPath.clear();
        disarm();
    }
};

std::string randomSuffix() {
    std::random_device rd;
    return fmt::format("{:08x}{:08x}", rd(), rd());
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens the output for `target`; the error is the cause of "create <target>: ...".
Status openOutput(const std::string& target, Output& out) {
    struct stat st{};
    bool direct = ::lstat(target.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode));
    if (direct) {
        out.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out.fd < 0) return failure(errnoText(errno));
        return {};
    }
    // Created with 0666 before the umask, as the target itself would have been. The
    // temporary name is ours, not the user's: a failure speaks of the target's folder.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temp = folderOf(target) + "." + baseOf(target) + "." + randomSuffix() + ".part";
        // Armed before the file exists, so no instant leaves it behind on an interrupt.
        out.arm(temp);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out.fd = fd;
            out.tempPath = std::move(temp);
            return {};
        }
        const int e = errno;
        out.disarm();
        if (e == EACCES || e == EPERM || e == EROFS) return failure("folder not writable (" + errnoText(e) + ")");
        if (e != EEXIST) return failure(errnoText(e));
    }
    return failure("no free temporary name");
}

Status writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(errnoText(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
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
    if (std::string shown = errBodyText(body, apiKey); !shown.empty()) text += ": " + shown;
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

std::expected<DownloadedBackup, DownloadFailure> downloadBackup(const Context& ctx, PlatformClient& client,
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

    Output out(ctx);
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
        if (out.fd < 0) {
            if (auto st = openOutput(target, out); !st) {
                localFailure = fmt::format("create {}: {}", target, st.error().message);
                return false;
            }
        }
        if (auto st = writeAll(out.fd, data); !st) {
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
        return failure(httpStatusText(*resp, errBodyText(errorBody, client.apiKey())));
    if (verdict != Verdict::archive) {
        // Fewer than two bytes never reached a verdict: they are no archive either.
        if (verdict == Verdict::undecided) {
            notArchive = lead;
            notArchiveBytes = static_cast<std::int64_t>(lead.size());
        }
        return failure(notArchiveText(*resp, notArchive, notArchiveBytes, client.apiKey()));
    }
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) return failure(fmt::format("close {}: {}", target, errnoText(errno)));
    if (!out.tempPath.empty()) {
        if (::rename(out.tempPath.c_str(), target.c_str()) != 0)
            return failure(fmt::format("write {}: {}", target, errnoText(errno)));
        out.tempPath.clear();
        out.disarm();
    }
    return done;
}

}  // namespace zarnik::cli::tenant
