#include "cli/tenant/backup_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "cli/upload.h"

namespace zarnik::cli::tenant {

namespace {

Error readError(const std::string& path, int e) { return Error(fmt::format("read {}: {}", path, std::strerror(e))); }

std::unexpected<Error> tooLarge(const std::string& path, std::int64_t size) {
    return fail(fmt::format("{} is {} bytes — the server caps restore uploads at {}", path, size, kBackupUploadCap));
}

// The file name a local path gives under this system's rules: its last element after "/";
// a backslash is an ordinary character of a name here.
std::string localFileName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

Result<std::string> readBackupArchive(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(readError(path, errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(readError(path, EISDIR));
    const bool regular = S_ISREG(st.st_mode);
    if (regular && st.st_size > kBackupUploadCap) return tooLarge(path, st.st_size);

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(readError(path, errno));
    std::string bytes;
    try {
        if (regular) bytes.reserve(static_cast<std::size_t>(st.st_size));
        char buf[1 << 16];
        while (true) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                int e = errno;
                ::close(fd);
                return std::unexpected(readError(path, e));
            }
            bytes.append(buf, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return std::unexpected(readError(path, ENOMEM));
    }
    ::close(fd);
    // A file that grew after it was measured, or one that could not be measured (a pipe).
    if (static_cast<std::int64_t>(bytes.size()) > kBackupUploadCap)
        return tooLarge(path, static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

Result<std::string> uploadBackupGraphQL(PlatformClient& client, std::string_view document,
                                        base::json::Value variables, const std::string& path) {
    auto bytes = readBackupArchive(path);
    if (!bytes) return std::unexpected(bytes.error());
    variables["file"] = nullptr;
    auto form = beginSingleFileForm(document, variables);
    if (!form) return std::unexpected(form.error());
    form->writer.reserve(bytes->size() + 512);
    if (auto ok = addFilePart(*form, localFileName(path), *bytes); !ok) return std::unexpected(ok.error());
    bytes->clear();
    bytes->shrink_to_fit();
    auto response = postForm(client, std::move(*form), kBackupUploadReplyCap);
    if (!response) return std::unexpected(response.error());
    return uploadReplyData(*response);
}

}  // namespace zarnik::cli::tenant
