// The process's own pieces in main.cpp, compiled into this test without its main(): the
// last catch of an exception that escaped a command, and the interrupt handlers behind
// Context::removeOnInterrupt.
#define ZARNIK_MAIN_SEAM
#include "main.cpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

struct Captured {
    int status = 0;
    std::string err;     // the Context's stderr
    std::string stderr_; // std::cerr itself, which the out-of-memory line goes to
};

Captured runCaughtWith(const std::function<int()>& command) {
    std::istringstream in;
    std::ostringstream out, err, cerr;
    zarnik::Context ctx{in, out, err, {}, false, {}, {}, {}};
    std::streambuf* old = std::cerr.rdbuf(cerr.rdbuf());
    Captured c;
    c.status = runCaught(ctx, command);
    std::cerr.rdbuf(old);
    c.err = err.str();
    c.stderr_ = cerr.str();
    EXPECT_EQ(out.str(), "");
    return c;
}

TEST(LastCatch, WhatEscapesACommandEndsTheRunWithItsLine) {
    struct Case {
        std::string name;
        std::function<int()> command;
        int status;
        std::string err;
        std::string stderr_;
    };
    const Case cases[] = {
        {"the command's status", [] { return 2; }, 2, "", ""},
        {"an exception: its message as the failure line", []() -> int { throw std::runtime_error("boom"); }, 1,
         "✗ boom\n", ""},
        {"a message of several lines stays on one", []() -> int { throw std::logic_error("a\nforged\tline"); }, 1,
         "✗ a\\nforged\\tline\n", ""},
        {"out of memory: the line that asks for none", []() -> int { throw std::bad_alloc(); }, 1, "",
         "✗ out of memory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Captured got = runCaughtWith(c.command);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.stderr_, c.stderr_);
    }
}

extern "C" void earlierHandler(int) {}

// The disposition of sig now, as a handler address (SIG_IGN and SIG_DFL included).
void (*disposition(int sig))(int) {
    struct sigaction now{};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

void setDisposition(int sig, void (*handler)(int)) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

// Armed for a file, every ending signal is the handler's but one that was ignored (nohup's
// SIGHUP), which stays ignored; armed again for another, still; told "", each signal gets
// back what it had before the first, whatever that was.
TEST(RemoveOnInterrupt, TakesEveryEndingSignalButAnIgnoredOne) {
    const int ending[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                          SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
    ASSERT_EQ(std::size(ending), kSignalCount);
    for (std::size_t i = 0; i < kSignalCount; ++i) EXPECT_EQ(kEndingSignals[i], ending[i]);
    setDisposition(SIGHUP, SIG_IGN);
    setDisposition(SIGPIPE, SIG_IGN);
    setDisposition(SIGTERM, earlierHandler);
    auto before = [](int sig) -> void (*)(int) {
        if (sig == SIGHUP || sig == SIGPIPE) return SIG_IGN;
        if (sig == SIGTERM) return &earlierHandler;
        return SIG_DFL;
    };
    auto armed = [&](int sig) -> void (*)(int) { return before(sig) == SIG_IGN ? SIG_IGN : &removeTempAndDie; };

    removeOnInterrupt("/nonexistent/one.part");
    for (int sig : ending) EXPECT_EQ(disposition(sig), armed(sig)) << sig;
    EXPECT_STREQ(gTempPath, "/nonexistent/one.part");

    removeOnInterrupt("/nonexistent/two.part");
    for (int sig : ending) EXPECT_EQ(disposition(sig), armed(sig)) << sig;
    EXPECT_STREQ(gTempPath, "/nonexistent/two.part");

    removeOnInterrupt("");
    for (int sig : ending) EXPECT_EQ(disposition(sig), before(sig)) << sig;
    EXPECT_EQ(gTempArmed, 0);

    // Told "" again, nothing changes.
    removeOnInterrupt("");
    for (int sig : ending) EXPECT_EQ(disposition(sig), before(sig)) << sig;

    for (int sig : ending) setDisposition(sig, SIG_DFL);
}

// What the handler does, in a child that is sent the signal while the file exists: the file
// is gone and the child ended as the signal ends a process (a shell reports 128 + its
// number). A signal ignored before the file was armed leaves both the child and the file.
TEST(RemoveOnInterrupt, TheSignalRemovesTheFileAndEndsTheProcess) {
    char dir[] = "/tmp/zarnik-main-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/.x.tar.gz.part";
    for (int sig : kEndingSignals) {
        for (bool ignored : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "signal " << sig << (ignored ? " ignored" : ""));
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // No core file of the signals that dump one.
                const struct rlimit none{0, 0};
                ::setrlimit(RLIMIT_CORE, &none);
                if (ignored) setDisposition(sig, SIG_IGN);
                removeOnInterrupt(path);
                ::raise(sig);
                ::_exit(ignored ? 0 : 99);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            if (ignored) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                EXPECT_EQ(::access(path.c_str(), F_OK), 0);
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
                EXPECT_NE(::access(path.c_str(), F_OK), 0);
            }
        }
    }
    ::unlink(path.c_str());
    ::rmdir(dir);
}

}  // namespace

namespace {

// A closed descriptor is noted and opened on /dev/null, so that nothing the process opens
// later takes its number; an open one is left as it is.
TEST(ReserveIfClosed, OpensAClosedDescriptorOnDevNull) {
    constexpr int kFd = 57;
    ::close(kFd);
    EXPECT_TRUE(reserveIfClosed(kFd));
    ASSERT_NE(::fcntl(kFd, F_GETFD), -1);
    EXPECT_EQ(::write(kFd, "x", 1), 1) << "open on /dev/null for writing";
    EXPECT_FALSE(reserveIfClosed(kFd));
    ::close(kFd);
}

}  // namespace
