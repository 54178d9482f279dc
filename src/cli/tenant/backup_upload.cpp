#include "cli/tenant/backup_upload.h"

#include <new>
#include <utility>

#include <fmt/format.h>

#include "base/json_value.h"
#include "base/system.h"
#include "cli/gql.h"
#include "cli/upload.h"

namespace zarnik::cli::tenant {

namespace multipart = base::multipart;
namespace sys = base::system;

namespace {

Error readError(const std::string& path, int e) { return Error(fmt::format("read {}: {}", path, sys::causeText(e))); }

std::unexpected<Error> tooLarge(const std::string& path, std::int64_t size) {
    return failure(fmt::format("{} is {} bytes — the server caps restore uploads at {}", path, size, kBackupUploadCap));
}

// The file name a local path gives under this system's rules: its last element after "/";
// a backslash is an ordinary character of a name here.
std::string localFileName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An archive opened for reading after the checks that need no read: it exists, it is no
// directory, and a regular file is within the cap.
Result<sys::InputFile> openArchive(const std::string& path) {
    auto st = sys::fileStatus(path);
    if (!st) return std::unexpected(readError(path, st.error()));
    if (st->kind == sys::FileKind::directory) return std::unexpected(readError(path, sys::kIsDirectory));
    const bool regular = st->kind == sys::FileKind::regular;
    if (regular && st->size > static_cast<std::uint64_t>(kBackupUploadCap))
        return tooLarge(path, static_cast<std::int64_t>(st->size));
    auto file = sys::InputFile::open(path);
    if (!file) return std::unexpected(readError(path, file.error()));
    return std::move(*file);
}

// The size of a regular file as it was measured; 0 for a pipe.
std::size_t measured(const sys::InputFile& file) {
    return file.status().kind == sys::FileKind::regular ? static_cast<std::size_t>(file.status().size) : 0;
}

// The bytes left in `handle`, counted through a small buffer: the size of an archive that went
// past the cap is reported whole, without holding what lies beyond it.
sys::Outcome<std::int64_t> countRest(int handle) {
    char buf[1 << 16];
    std::int64_t total = 0;
    while (true) {
        auto n = sys::readSome(handle, buf, sizeof buf);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return total;
        total += static_cast<std::int64_t>(*n);
    }
}

}  // namespace

Result<std::string> readBackupArchive(const std::string& path) {
    auto archive = openArchive(path);
    if (!archive) return std::unexpected(archive.error());
    std::string bytes;
    try {
        bytes.reserve(measured(*archive));
        char buf[1 << 16];
        while (true) {
            auto n = sys::readSome(archive->handle(), buf, sizeof buf);
            if (!n) return std::unexpected(readError(path, n.error()));
            if (*n == 0) break;
            bytes.append(buf, *n);
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(readError(path, sys::kOutOfMemory));
    }
    // A file that grew after it was measured, or one that could not be measured (a pipe).
    if (static_cast<std::int64_t>(bytes.size()) > kBackupUploadCap)
        return tooLarge(path, static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

// The archive is read once, straight into the form after its part's headers, and judged
// by the same rules as readBackupArchive: one that turns out larger than the cap while it
// is read (it grew, or it is a pipe) is measured to its end and refused.
Result<std::string> uploadBackupGraphQL(PlatformClient& client, std::string_view document,
                                        base::json::Value variables, const std::string& path) {
    auto archive = openArchive(path);
    if (!archive) return std::unexpected(archive.error());
    variables["file"] = nullptr;
    auto form = beginSingleFileForm(document, variables);
    if (!form) return std::unexpected(form.error());
    constexpr auto kCap = static_cast<std::size_t>(kBackupUploadCap);
    auto added = addFilePartFromFd(*form, localFileName(path), archive->handle(), measured(*archive), kCap);
    if (!added) {
        if (!added.error().read) return std::unexpected(added.error().error);
        const multipart::ReadFailure& why = *added.error().read;
        switch (why.kind) {
            case multipart::ReadFailure::kTooLarge: {
                auto rest = countRest(archive->handle());
                if (!rest) return std::unexpected(readError(path, rest.error()));
                return tooLarge(path, kBackupUploadCap + 1 + *rest);
            }
            case multipart::ReadFailure::kOutOfMemory:
                return std::unexpected(readError(path, sys::kOutOfMemory));
            case multipart::ReadFailure::kSystem:
                return std::unexpected(readError(path, why.error));
        }
    }
    auto response = postForm(client, std::move(*form), kBackupUploadReplyCap);
    if (!response) return std::unexpected(response.error());
    auto data = uploadReplyData(*response, client);
    if (!data) return std::unexpected(explainUndecodedReply(*response, data.error(), client.urlSetting()));
    return data;
}

}  // namespace zarnik::cli::tenant
