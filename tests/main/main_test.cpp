// The process's own pieces in main.cpp, compiled into this test without its main(): the
// last catch of an exception that escaped a command, and the interrupt handlers behind
// Context::removeOnInterrupt.
#define ZARNIK_MAIN_SEAM
#include "main.cpp"

#include <gtest/gtest.h>

#include <csignal>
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

// Armed for a file, SIGINT and SIGTERM are the handler's; armed again for another, still;
// told "", each signal gets back what it had before the first, whatever that was.
TEST(RemoveOnInterrupt, GivesBackTheEarlierDispositions) {
    setDisposition(SIGINT, SIG_IGN);
    setDisposition(SIGTERM, earlierHandler);

    removeOnInterrupt("/nonexistent/one.part");
    EXPECT_EQ(disposition(SIGINT), &removeTempAndDie);
    EXPECT_EQ(disposition(SIGTERM), &removeTempAndDie);
    EXPECT_STREQ(gTempPath, "/nonexistent/one.part");

    removeOnInterrupt("/nonexistent/two.part");
    EXPECT_EQ(disposition(SIGINT), &removeTempAndDie);
    EXPECT_STREQ(gTempPath, "/nonexistent/two.part");

    removeOnInterrupt("");
    EXPECT_EQ(disposition(SIGINT), SIG_IGN);
    EXPECT_EQ(disposition(SIGTERM), &earlierHandler);
    EXPECT_EQ(gTempArmed, 0);

    // Told "" again, nothing changes.
    removeOnInterrupt("");
    EXPECT_EQ(disposition(SIGINT), SIG_IGN);
    EXPECT_EQ(disposition(SIGTERM), &earlierHandler);

    setDisposition(SIGINT, SIG_DFL);
    setDisposition(SIGTERM, SIG_DFL);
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
