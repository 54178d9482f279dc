#pragma once
// The backup download: a plain GET beside the GraphQL endpoint whose body is streamed
// into the target file, never held in memory.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "cli/env.h"
#include "cli/platform.h"

namespace zarnik::cli::tenant {

// The endpoint with its final "/graphql" (exact, case-sensitive) replaced by
// "/backups/download"; an endpoint ending otherwise is refused.
Result<std::string> backupDownloadURL(std::string_view endpoint);

// "backup-<id>.tar.gz" with "/" and "\" in the id replaced by "_", so that the id cannot
// name another folder.
std::string defaultBackupFileName(std::string_view id);

// The id percent-escaped for the query string.
std::string escapeQueryValue(std::string_view s);

struct DownloadedBackup {
    std::int64_t bytes = 0;
};

// Result of a download: the bytes written, or the "✗ " line's text and the exit status.
struct DownloadFailure {
    std::string message;
    int status = 1;
};

// GETs url with X-API-Key and streams a 200 body into `target`, once it is seen to be an
// archive: a reply whose Content-Type is text/* (a web page, a login form) or whose bytes do
// not begin with the gzip magic 1f 8b fails with "the server did not send an archive (<type>,
// <n> bytes from <url>): <the start of the body>", and nothing is created. The target is
// written through base's writer (base::system::OutputFile): a temporary file beside it, on
// the disk before it replaces the target, which keeps its permission bits; a failed
// transfer leaves no file behind and an existing target as it was. A target that is not a
// regular file (a device, a pipe) is written directly; "-", or a path that is standard
// output itself, is standard output (outIsStdout).
// The request goes through the run's client (its key); the run's time-out bounds a transfer
// on which no byte moves for that long ("timed out: no data for 900s"), the wait for the
// first byte included, measured on `clock` (unset: the steady clock), and not one that is
// still moving. While the temporary file exists, ctx.removeOnInterrupt holds its path, so
// that an interrupt removes it.
using DownloadClock = std::function<std::chrono::steady_clock::time_point()>;
std::expected<DownloadedBackup, DownloadFailure> downloadBackup(Context& ctx, PlatformClient& client,
                                                                const std::string& url, const std::string& target,
                                                                const DownloadClock& clock = {});

}  // namespace zarnik::cli::tenant
