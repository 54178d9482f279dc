#pragma once
// A local backup archive sent with one GraphQL operation as a multipart upload.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/json_value.h"
#include "cli/platform.h"

namespace zarnik::cli::tenant {

// The server refuses restore and inspection uploads beyond 256 MiB.
inline constexpr std::int64_t kBackupUploadCap = 268435456;

// The archive's bytes. A regular file is measured before it is opened, so one over the cap
// is refused without being read ("<path> is <n> bytes — the server caps restore uploads at
// 268435456"); anything else (a pipe) is read whole and then measured. A read failure is
// "read <path>: <cause>".
Result<std::string> readBackupArchive(const std::string& path);

// Sends the document with the caller's variables, "file" set to null, and the archive as
// file part "0" named after the path's last element; the reply is read through 16 MiB.
// The archive is read once, straight into the form, and refused or failed with the texts
// of readBackupArchive. The raw "data" text of the reply ("" when it had none), or the error.
Result<std::string> uploadBackupGraphQL(PlatformClient& client, std::string_view document,
                                        base::json::Value variables, const std::string& path);

}  // namespace zarnik::cli::tenant
