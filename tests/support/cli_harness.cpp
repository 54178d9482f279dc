#include "support/cli_harness.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/context.h"
#include "cli/registry/registry.h"

namespace zarnik::testing {

namespace {

// Standard output buffered as the process's is, until a flush; standard error unbuffered.
// Each flush of standard output is one write of the descriptor, kept in `writes`; `combined`
// takes both streams in the order they reached their descriptors.
class RecordingBuf : public std::streambuf {
public:
    RecordingBuf(std::string& combined, bool buffered) : combined_(combined), buffered_(buffered) {}
    std::vector<std::string> writes;
    std::string all;

    void finish() {
        if (!pending_.empty()) deliver();
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        take(std::string_view(&ch, 1));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        take(std::string_view(s, static_cast<std::size_t>(n)));
        return n;
    }
    int sync() override {
        if (!pending_.empty()) deliver();
        return 0;
    }

private:
    void take(std::string_view bytes) {
        all.append(bytes);
        pending_.append(bytes);
        if (!buffered_) deliver();
    }
    void deliver() {
        combined_ += pending_;
        writes.push_back(std::move(pending_));
        pending_.clear();
    }
    std::string& combined_;
    bool buffered_;
    std::string pending_;
};

// A standard output that takes nothing.
class RefusingBuf : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

}  // namespace

RunResult runZarnik(const std::vector<std::string>& args, const RunOptions& opts) {
    std::istringstream in(opts.stdinText);
    RunResult r;
    RecordingBuf outBuf(r.combined, true), errBuf(r.combined, false);
    std::ostream out(&outBuf), err(&errBuf);
    RefusingBuf refusing;
    if (opts.stdoutFails) out.rdbuf(&refusing);
    std::chrono::milliseconds slept{0};
    Context ctx{
        in,
        out,
        err,
        [&](std::string_view name) -> std::optional<std::string> {
            auto it = opts.env.find(std::string(name));
            if (it == opts.env.end()) return std::nullopt;
            return it->second;
        },
        opts.stdinIsTerminal,
        [&](std::chrono::milliseconds d) {
            r.sleeps.push_back(d);
            if (opts.clockFollowsSleeps) slept += d;
        },
        [&] { return opts.now + slept; },
        [&](std::chrono::system_clock::time_point) { return opts.utcOffset; },
    };
    r.status = cli::run(ctx, args);
    outBuf.finish();
    r.out = outBuf.all;
    r.err = errBuf.all;
    r.outWrites = std::move(outBuf.writes);
    return r;
}

TestContext::TestContext(std::string stdinText, std::map<std::string, std::string> env)
    : in_(std::move(stdinText)),
      env_(std::move(env)),
      ctx_{in_,
           out_,
           err_,
           [this](std::string_view name) -> std::optional<std::string> {
               auto it = env_.find(std::string(name));
               if (it == env_.end()) return std::nullopt;
               return it->second;
           },
           false,
           [this](std::chrono::milliseconds d) { sleeps_.push_back(d); },
           [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1798000000)); },
           {}} {}

namespace {

std::string readFd(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

}  // namespace

namespace {

// Runs the built binary with standard input read from inPath, standard output written to
// outPath (created when `createOut`, an existing file or device otherwise, closed when it is
// kClosedStdout) and standard error to errPath; limitBytes, when not 0, caps the child's
// address space.
int spawnZarnik(const std::vector<std::string>& args, const std::string& inPath, const std::string& outPath,
                bool createOut, const std::string& errPath, std::size_t limitBytes) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = ::open(inPath.c_str(), O_RDONLY);
        int out = outPath == kClosedStdout ? -1
                  : createOut              ? ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                           : ::open(outPath.c_str(), O_WRONLY);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        if (out >= 0)
            ::dup2(out, 1);
        else
            ::close(1);
        ::dup2(err, 2);
        ::unsetenv("VELMORA_URL");
        ::unsetenv("VELMORA_APIKEY");
        if (limitBytes != 0) {
            struct rlimit lim{limitBytes, limitBytes};
            ::setrlimit(RLIMIT_AS, &lim);
        }
        std::string bin = ZARNIK_BINARY;
        std::vector<std::string> copy = args;
        std::vector<char*> argv{bin.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::string s = readFd(fd);
    ::close(fd);
    return s;
}

}  // namespace

RunResult runBinary(const std::vector<std::string>& args, const std::string& stdinText,
                    const std::string& stdoutPath) {
    TempDir dir;
    const std::string inPath = dir.write("stdin", stdinText);
    const std::string outPath = stdoutPath.empty() ? dir.path() + "/stdout" : stdoutPath;
    const std::string errPath = dir.path() + "/stderr";
    RunResult r;
    r.status = spawnZarnik(args, inPath, outPath, stdoutPath.empty(), errPath, 0);
    if (stdoutPath.empty()) r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

RunResult runBinaryWithMemoryLimit(const std::vector<std::string>& args, std::size_t limitBytes,
                                   const std::string& stdinPath) {
    TempDir dir;
    const std::string inPath = stdinPath.empty() ? dir.write("stdin", "") : stdinPath;
    const std::string errPath = dir.path() + "/stderr";
    RunResult r;
    r.status = spawnZarnik(args, inPath, "/dev/null", false, errPath, limitBytes);
    r.err = readFile(errPath);
    return r;
}

std::string readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zarnik-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::string p = path_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
    return p;
}

}  // namespace zarnik::testing
