// The layer of the system's calls: the whole-file writer (its failures, what it keeps of the
// target, the temporary file it leaves nowhere), the reader's refusal of what is no regular
// file, the listing of a folder and the test of one file against a handle.
#include "base/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace zarnik::base::system {
namespace {

namespace fs = std::filesystem;

class Scratch {
public:
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "zarnik-system-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name, const std::string& content) const {
        const std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned modeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The process's file-creation mask for the length of a test.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

// Every write of the writer's temporary file goes through the seam for the length of a test.
class DiskSeam {
public:
    explicit DiskSeam(WriteSeam seam) { setWriteSeamForTest(std::move(seam)); }
    ~DiskSeam() { setWriteSeamForTest({}); }
};

// A disk that takes `room` bytes and then is full.
WriteSeam fullAfter(std::size_t room) {
    return [room](std::string_view bytes) mutable -> Outcome<std::size_t> {
        if (room == 0) return std::unexpected(ENOSPC);
        const std::size_t took = std::min(room, bytes.size());
        room -= took;
        return took;
    };
}

TEST(WholeFile, ReplacesTheTargetAndNamesEachFailure) {
    Scratch dir;
    const std::string target = dir.file("out.txt", "old content");
    ASSERT_TRUE(writeWholeFile(target, "new"));
    EXPECT_EQ(contentOf(target), "new");
    const std::string fresh = dir.path() + "/fresh.txt";
    ASSERT_TRUE(writeWholeFile(fresh, std::string(200000, 'x')));
    EXPECT_EQ(contentOf(fresh), std::string(200000, 'x'));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"fresh.txt", "out.txt"}));

    const std::string missing = dir.path() + "/no/such/out.txt";
    auto noFolder = writeWholeFile(missing, "abc");
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().message, "open " + missing + ": No such file or directory");
    // A device cannot be replaced: it is written where it is, and its failure is the write's.
    auto full = writeWholeFile("/dev/full", "abc");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message, "write /dev/full: No space left on device");
    // A folder refuses new files even to the superuser: the temporary file cannot exist.
    auto sys = writeWholeFile("/sys/x.txt", "abc");
    ASSERT_FALSE(sys);
    EXPECT_EQ(sys.error().message, "open /sys/x.txt: folder not writable (Permission denied)");
    auto folder = writeWholeFile(dir.path(), "abc");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, "open " + dir.path() + ": Is a directory");
}

// A disk that fills up part way: the old bytes stay, a new target is never created, and no
// temporary file is left, whatever the size written.
TEST(WholeFile, AFullDiskKeepsTheTargetAsItWas) {
    for (std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{65536}}) {
        SCOPED_TRACE(room);
        Scratch dir;
        const std::string prev = dir.file("prev.txt", "the old text");
        DiskSeam disk(fullAfter(room));
        auto st = writeWholeFile(prev, std::string(100000, 'n'));
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, "write " + prev + ": No space left on device");
        EXPECT_EQ(contentOf(prev), "the old text");
        auto fresh = writeWholeFile(dir.path() + "/new.txt", std::string(100000, 'n'));
        ASSERT_FALSE(fresh);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"prev.txt"});
    }
}

// An existing target keeps its permission bits; a new one gets what a plain create gives.
TEST(WholeFile, KeepsTheTargetsPermissions) {
    struct Case {
        mode_t umask;
        unsigned existing;  // 0: no file before
        unsigned expected;
    } cases[] = {
        {022, 0600, 0600}, {022, 0640, 0640}, {022, 0755, 0755}, {077, 0644, 0644},
        {022, 0, 0644},    {077, 0, 0600},    {002, 0, 0664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << "umask " << c.umask << " existing " << c.existing);
        Scratch dir;
        Umask mask(c.umask);
        const std::string target = dir.path() + "/b.tgz";
        if (c.existing != 0) {
            dir.file("b.tgz", "old");
            ASSERT_EQ(::chmod(target.c_str(), c.existing), 0);
        }
        ASSERT_TRUE(writeWholeFile(target, "new"));
        EXPECT_EQ(modeOf(target), c.expected);
        EXPECT_EQ(contentOf(target), "new");
    }
}

// Runs `check` as a process that may not write another's file: as it is, or, for the
// superuser (who may write any file), in a child that runs as nobody.
bool asUnprivileged(const std::function<bool()>& check) {
    if (::geteuid() != 0) return check();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file the process may not write is not replaced either, though its folder would take the
// temporary file: it keeps its bytes, as a plain open would leave it.
TEST(WholeFile, LeavesAFileThatMayNotBeWritten) {
    Scratch dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string target = dir.file("ro.txt", "kept");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    EXPECT_TRUE(asUnprivileged([&] {
        auto st = writeWholeFile(target, "new");
        return !st && st.error().message == "open " + target + ": Permission denied";
    }));
    EXPECT_EQ(contentOf(target), "kept");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"ro.txt"});
}

// A link names the file replaced: the link stays a link, and the temporary file stands
// beside the file it names.
TEST(WholeFile, FollowsALinkToTheFileItNames) {
    Scratch dir;
    const std::string real = dir.file("real.txt", "old");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    const std::string link = dir.path() + "/link.txt";
    fs::create_symlink(real, link);
    ASSERT_TRUE(writeWholeFile(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contentOf(real), "new");
    EXPECT_EQ(modeOf(real), 0600u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.txt", "real.txt"}));
}

// The notice is told the temporary file before it exists and "" once it is renamed or
// removed; a writer that goes without commit() leaves the target and no temporary file.
TEST(OutputFile, TellsItsTemporaryFileAndRemovesItWhenAbandoned) {
    Scratch dir;
    const std::string target = dir.file("x.tar.gz", "old");
    std::vector<std::string> told;
    auto notice = [&](std::string_view p) { told.emplace_back(p); };
    {
        auto out = OutputFile::create(target, notice);
        ASSERT_TRUE(out);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].starts_with(dir.path() + "/.x.tar.gz.")) << told[0];
        EXPECT_TRUE(told[0].ends_with(".part")) << told[0];
        EXPECT_TRUE(fs::exists(told[0]));
        ASSERT_TRUE(out->write("half"));
    }
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], "");
    EXPECT_EQ(contentOf(target), "old");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"x.tar.gz"});

    told.clear();
    auto out = OutputFile::create(target, notice);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("whole"));
    ASSERT_TRUE(out->commit());
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(told.back(), "");
    EXPECT_EQ(contentOf(target), "whole");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"x.tar.gz"});
}

// A pipe found where only a regular file is read is refused at once, never waited on; any
// other kind is opened as it is.
TEST(InputFile, RefusesAPipeWhereOnlyARegularFileIsRead) {
    Scratch dir;
    const std::string fifo = dir.path() + "/x.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto refused = InputFile::open(fifo, Accept::regularOnly);
    ASSERT_FALSE(refused);
    EXPECT_EQ(causeText(refused.error()), "not a regular file");
    auto folder = InputFile::open(dir.path(), Accept::regularOnly);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), kNotRegular);

    const std::string plain = dir.file("a.json", "{}");
    auto file = InputFile::open(plain, Accept::regularOnly);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status().kind, FileKind::regular);
    EXPECT_EQ(file->status().size, 2u);
    char buf[8];
    auto n = readSome(file->handle(), buf, sizeof buf);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buf, *n), "{}");
    auto kind = fileStatus(fifo);
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->kind, FileKind::other);
}

TEST(FolderNames, ListsEveryNameSortedWithoutTheDots) {
    Scratch dir;
    dir.file("b", "");
    dir.file(".hidden", "");
    dir.file("A", "");
    fs::create_directory(dir.path() + "/sub");
    auto names = folderNames(dir.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "A", "b", "sub"}));
    auto missing = folderNames(dir.path() + "/none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(causeText(missing.error()), "No such file or directory");
}

TEST(SameFile, TellsAPathThatIsTheOpenHandle) {
    Scratch dir;
    const std::string a = dir.file("a", "");
    const std::string b = dir.file("b", "");
    const int fd = ::open(a.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(sameFile(a, fd));
    EXPECT_TRUE(sameFile("/proc/self/fd/" + std::to_string(fd), fd));
    EXPECT_FALSE(sameFile(b, fd));
    EXPECT_FALSE(sameFile(dir.path() + "/none", fd));
    ::close(fd);
}

}  // namespace
}  // namespace zarnik::base::system
