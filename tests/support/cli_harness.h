#pragma once
// Runs one zarnik command in-process, with its streams, environment, clock and sleeper
// under the test's control.
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/context.h"

namespace zarnik::testing {

struct RunOptions {
    std::string stdinText{};
    std::map<std::string, std::string> env{};  // the only environment the command sees
    bool stdinIsTerminal = false;
    // Standard output refuses every write, as a full disk or a closed descriptor would.
    bool stdoutFails = false;
    // The local time zone's offset from UTC (a fixed zone).
    std::chrono::seconds utcOffset{0};
    std::chrono::system_clock::time_point now =
        std::chrono::system_clock::time_point(std::chrono::seconds(1798000000));
    // The clock moves on by each sleep the command asks for (it stands still otherwise), so a
    // wait bounded by a deadline ends after as many polls as it would take in real time.
    bool clockFollowsSleeps = false;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    // Standard output as it reached its descriptor: one piece per flush (the last piece is
    // what the end of the run flushed), and both streams in the order a reader of "2>&1"
    // sees them (standard error takes each write at once, as the process's does).
    std::vector<std::string> outWrites;
    std::string combined;
    std::vector<std::chrono::milliseconds> sleeps;  // what the command asked to sleep, in order
};

// A Context over string streams, for calling a command's helpers directly.
class TestContext {
public:
    explicit TestContext(std::string stdinText = "", std::map<std::string, std::string> env = {});
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;
    Context& ctx() { return ctx_; }
    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }
    const std::vector<std::chrono::milliseconds>& sleeps() const { return sleeps_; }

private:
    std::istringstream in_;
    std::ostringstream out_, err_;
    std::map<std::string, std::string> env_;
    std::vector<std::chrono::milliseconds> sleeps_;
    Context ctx_;
};

RunResult runZarnik(const std::vector<std::string>& args, const RunOptions& opts = {});

// Runs the built binary as a child process with the given stdin text and environment
// additions (the rest of the environment is cleared of VELMORA_*).
// With stdoutPath, standard output is that file opened for writing (/dev/full, say), or
// closed for kClosedStdout, and `out` stays empty.
inline constexpr std::string_view kClosedStdout = "<closed>";
RunResult runBinary(const std::vector<std::string>& args, const std::string& stdinText = "",
                    const std::string& stdoutPath = "");

// A scratch directory removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes a file under the directory and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// The bytes of a file ("" when it cannot be read).
std::string readBytes(const std::string& path);

// The names in a folder, sorted: what a command left there (a temporary file included).
std::vector<std::string> filesIn(const std::string& dir);

}  // namespace zarnik::testing

namespace zarnik::testing {

// runBinary with the child's address space capped at limitBytes and its standard input read
// from the file at stdinPath ("": an empty one); standard output is discarded. Memory that
// runs out shows how each reader and the process's last line of defence report it.
RunResult runBinaryWithMemoryLimit(const std::vector<std::string>& args, std::size_t limitBytes,
                                   const std::string& stdinPath = "");

}  // namespace zarnik::testing
