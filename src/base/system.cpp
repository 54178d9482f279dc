#include "base/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include <fmt/format.h>

namespace zarnik::base::system {

const int kIoError = EIO;
const int kIsDirectory = EISDIR;
const int kOutOfMemory = ENOMEM;
const int kBrokenPipe = EPIPE;
// No error number of the system's own says it; one no call hands back.
const int kNotRegular = -1;

std::string causeText(int code) {
    if (code == kNotRegular) return "not a regular file";
    return std::strerror(code);
}

namespace {

FileStatus statusOf(const struct stat& st) {
    FileStatus s;
    if (S_ISREG(st.st_mode)) {
        s.kind = FileKind::regular;
        s.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    } else if (S_ISDIR(st.st_mode)) {
        s.kind = FileKind::directory;
    } else if (S_ISLNK(st.st_mode)) {
        s.kind = FileKind::link;
    }
    return s;
}

WriteSeam& writeSeam() {
    static WriteSeam seam;
    return seam;
}

Outcome<std::size_t> writeFile(int handle, std::string_view bytes) {
    if (const WriteSeam& seam = writeSeam()) return seam(bytes);
    return writeSome(handle, bytes.data(), bytes.size());
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string randomSuffix() {
    std::random_device rd;
    return fmt::format("{:08x}{:08x}", rd(), rd());
}

// The file a link names, when it names one that exists; "" otherwise.
std::string linkTarget(const std::string& path) {
    char resolved[PATH_MAX + 1];
    if (::realpath(path.c_str(), resolved) == nullptr) return {};
    return resolved;
}

}  // namespace

Outcome<FileStatus> fileStatus(const std::string& path, bool followLinks) {
    struct stat st{};
    const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return std::unexpected(errno);
    return statusOf(st);
}

Outcome<std::vector<std::string>> folderNames(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return std::unexpected(errno);
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int e = errno;
    ::closedir(dir);
    if (e != 0) return std::unexpected(e);
    std::sort(names.begin(), names.end());
    return names;
}

// ---- reading ----

Outcome<InputFile> InputFile::open(const std::string& path, Accept accept) {
    // A walk's entry is opened without waiting: a pipe with no writer would hold the open
    // until one came.
    const int flags = O_RDONLY | O_CLOEXEC | (accept == Accept::regularOnly ? O_NONBLOCK : 0);
    int fd;
    do fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(errno);
    auto st = handleStatus(fd);
    if (!st) {
        ::close(fd);
        return std::unexpected(st.error());
    }
    if (accept == Accept::regularOnly) {
        if (st->kind != FileKind::regular) {
            ::close(fd);
            return std::unexpected(kNotRegular);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return InputFile(fd, *st);
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), status_(other.status_) {}

InputFile::~InputFile() {
    if (handle_ >= 0) ::close(handle_);
}

Outcome<FileStatus> handleStatus(int handle) {
    struct stat st{};
    if (::fstat(handle, &st) != 0) return std::unexpected(errno);
    return statusOf(st);
}

Outcome<std::size_t> readSome(int handle, char* buf, std::size_t n) {
    while (true) {
        const ssize_t got = ::read(handle, buf, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(errno);
    }
}

Outcome<std::size_t> writeSome(int handle, const char* buf, std::size_t n) {
    while (true) {
        const ssize_t put = ::write(handle, buf, n);
        if (put >= 0) return static_cast<std::size_t>(put);
        if (errno != EINTR) return std::unexpected(errno);
    }
}

bool isTerminal(int handle) { return ::isatty(handle) == 1; }

bool sameFile(const std::string& path, int handle) {
    struct stat a{}, b{};
    if (::stat(path.c_str(), &a) != 0 || ::fstat(handle, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Result<std::vector<netaddr::Address>> lookupHost(const std::string& host) {
    using netaddr::Address;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0) {
        std::string why = rc == EAI_NONAME ? "no such host" : ::gai_strerror(rc);
        std::transform(why.begin(), why.end(), why.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return failure(std::move(why));
    }
    std::vector<Address> out;
    for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
        Address a;
        if (ai->ai_family == AF_INET) {
            const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            std::memcpy(a.bytes.data(), &sin->sin_addr, 4);
        } else if (ai->ai_family == AF_INET6) {
            const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            a.v6 = true;
            std::memcpy(a.bytes.data(), &sin6->sin6_addr, 16);
            if (auto parsed = Address::parse(a.toString())) a = *parsed;  // a mapped address is IPv4
        } else {
            continue;
        }
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    }
    ::freeaddrinfo(res);
    return out;
}

// ---- writing ----

Result<OutputFile> OutputFile::create(const std::string& target, TempNotice notice) {
    OutputFile out;
    out.target_ = target;
    out.notice_ = std::move(notice);
    struct stat st{};
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // The file the link names is the one replaced; the link stays a link.
        const std::string named = linkTarget(target);
        exists = !named.empty() && ::stat(named.c_str(), &st) == 0;
        if (exists) out.target_ = named;
    }
    // A device, a pipe, a link to nothing: written where it is, as a plain open would.
    if (exists ? !S_ISREG(st.st_mode) : ::lstat(target.c_str(), &st) == 0) {
        int fd;
        do fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return failure(causeText(errno));
        out.handle_ = fd;
        return out;
    }
    // A file the process may not write stays as it is, as a plain open would leave it: the
    // rename would replace it all the same.
    if (exists && ::access(out.target_.c_str(), W_OK) != 0) return failure(causeText(errno));
    const std::string folder = folderOf(out.target_);
    const std::string name = nameOf(out.target_);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temp = folder + "." + name + "." + randomSuffix() + ".part";
        // Told before the file exists, so that no instant leaves it behind on an interrupt.
        if (out.notice_) out.notice_(temp);
        // Created with 0666 before the file-creation mask, as the target itself would be.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out.handle_ = fd;
            out.temp_ = std::move(temp);
            break;
        }
        const int e = errno;
        if (out.notice_) out.notice_("");
        if (e == EACCES || e == EPERM || e == EROFS) return failure("folder not writable (" + causeText(e) + ")");
        if (e != EEXIST && e != EINTR) return failure(causeText(e));
    }
    if (out.handle_ < 0) return failure("no free temporary name");
    if (exists) {
        // The target's owner and group where the process may give them (a file of one's own
        // keeps its group; only a privileged process gives another owner), then its bits.
        const bool owned = ::fchown(out.handle_, st.st_uid, st.st_gid) == 0 ||
                           ::fchown(out.handle_, static_cast<uid_t>(-1), st.st_gid) == 0;
        (void)owned;  // else the file stays the process's own, as a new one would be
        if (::fchmod(out.handle_, st.st_mode & 07777) != 0) return failure(causeText(errno));
    }
    return out;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      notice_(std::move(other.notice_)) {}

OutputFile::~OutputFile() { abandon(); }

void OutputFile::abandon() noexcept {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
        if (notice_) notice_("");
    }
}

Status OutputFile::write(std::string_view bytes) {
    if (handle_ < 0) return failure(causeText(EBADF));
    while (!bytes.empty()) {
        auto put = writeFile(handle_, bytes);
        if (!put) return failure(causeText(put.error()));
        bytes.remove_prefix(std::min(*put, bytes.size()));
    }
    return {};
}

std::expected<void, OutputFile::CommitFailure> OutputFile::commit() {
    auto failed = [this](bool closing, int e) {
        abandon();
        return std::unexpected(CommitFailure{closing, causeText(e)});
    };
    if (handle_ < 0) return failed(false, EBADF);
    // On the disk before it takes the target's name, so that a crash leaves the old file or
    // the new one, never an empty one.
    if (!temp_.empty() && ::fsync(handle_) != 0) return failed(false, errno);
    const int fd = std::exchange(handle_, -1);
    if (::close(fd) != 0) return failed(true, errno);
    if (temp_.empty()) return {};
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return failed(false, errno);
    temp_.clear();
    if (notice_) notice_("");
    return {};
}

Status writeWholeFile(const std::string& target, std::string_view bytes, OutputFile::TempNotice notice) {
    auto out = OutputFile::create(target, std::move(notice));
    if (!out) return std::unexpected(wrap("open " + target, out.error()));
    if (auto st = out->write(bytes); !st) return std::unexpected(wrap("write " + target, st.error()));
    if (auto done = out->commit(); !done)
        return failure(fmt::format("{} {}: {}", done.error().closing ? "close" : "write", target, done.error().cause));
    return {};
}

void setWriteSeamForTest(WriteSeam seam) { writeSeam() = std::move(seam); }

}  // namespace zarnik::base::system
