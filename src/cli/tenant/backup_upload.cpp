#include "cli/tenant/backup_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "base/json_value.h"
#include "cli/gql.h"
#include "cli/upload.h"

namespace zarnik::cli::tenant {

namespace multipart = base::multipart;

namespace {

Error readError(const std::string& path, int e) { return Error(fmt::format("read {}: {}", path, std::strerror(e))); }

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
struct Archive {
    int fd = -1;
    bool regular = false;
    std::size_t size = 0;  // of a regular file, when it was measured
    Archive() = default;
    Archive(Archive&& o) noexcept : fd(std::exchange(o.fd, -1)), regular(o.regular), size(o.size) {}
    Archive& operator=(Archive&&) = delete;
    ~Archive() {
        if (fd >= 0) ::close(fd);
    }
};

Result<Archive> openArchive(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(readError(path, errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(readError(path, EISDIR));
    Archive a;
    a.regular = S_ISREG(st.st_mode);
    if (a.regular && st.st_size > kBackupUploadCap) return tooLarge(path, st.st_size);
    if (a.regular) a.size = static_cast<std::size_t>(st.st_size);
    a.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (a.fd < 0) return std::unexpected(readError(path, errno));
    return a;
}

// The bytes left in `fd`, counted through a small buffer: the size of an archive that went
// past the cap is reported whole, without holding what lies beyond it.
std::expected<std::int64_t, int> countRest(int fd) {
    char buf[1 << 16];
    std::int64_t total = 0;
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return total;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        total += n;
    }
}

}  // namespace

Result<std::string> readBackupArchive(const std::string& path) {
    auto archive = openArchive(path);
    if (!archive) return std::unexpected(archive.error());
    std::string bytes;
    try {
        if (archive->regular) bytes.reserve(archive->size);
        char buf[1 << 16];
        while (true) {
            ssize_t n = ::read(archive->fd, buf, sizeof buf);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(readError(path, errno));
            }
            bytes.append(buf, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(readError(path, ENOMEM));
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
    auto added = addFilePartFromFd(*form, localFileName(path), archive->fd, archive->size, kCap);
    if (!added) {
        if (!added.error().read) return std::unexpected(added.error().error);
        const multipart::ReadFailure& why = *added.error().read;
        switch (why.kind) {
            case multipart::ReadFailure::kTooLarge: {
                auto rest = countRest(archive->fd);
                if (!rest) return std::unexpected(readError(path, rest.error()));
                return tooLarge(path, kBackupUploadCap + 1 + *rest);
            }
            case multipart::ReadFailure::kOutOfMemory:
                return std::unexpected(readError(path, ENOMEM));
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
