// The process entry: builds the real Context, hands the arguments to the dispatcher, and
// judges what became of standard output.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iterator>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/system.h"
#include "cli/failure.h"
#include "cli/input.h"
#include "cli/output.h"
#include "cli/registry/registry.h"

namespace {

// Whether descriptor fd is closed; once noted, it is opened on /dev/null, so that no
// descriptor the process opens later (a library's socket or wake-up pipe) takes its number
// and receives what is meant for the standard stream.
bool reserveIfClosed(int fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
    return true;
}

// The file an interrupt removes (Context::removeOnInterrupt). Prepared before the handler
// is installed, so the handler only reads it: unlink() and re-raising the signal are all it
// does, both safe in a signal handler.
char gTempPath[PATH_MAX + 1];
volatile std::sig_atomic_t gTempArmed = 0;
bool gHandlersInstalled = false;

// The signals whose default action ends the process and that may come from outside while a
// file is being written: a terminal that hangs up, ^C, ^\, kill, a reader that went away, a
// timer or a limit of the shell's. The faults of the program itself (SIGSEGV and the like)
// are not among them.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,  SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr std::size_t kSignalCount = std::size(kEndingSignals);
struct sigaction gOld[kSignalCount]{};
bool gTaken[kSignalCount]{};  // whether the handler took the signal (it was not ignored)

extern "C" void removeTempAndDie(int sig) {
    if (gTempArmed) ::unlink(gTempPath);
    // The process ends as the signal would have ended it: its parent sees the signal, and a
    // shell reports the status 128 + its number.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Given a path, each ending signal removes it before the process ends as the signal would
// end it; a signal that was ignored (nohup's SIGHUP) stays ignored. Given "", the previous
// dispositions come back.
void removeOnInterrupt(std::string_view path) {
    if (gHandlersInstalled) {
        for (std::size_t i = 0; i < kSignalCount; ++i)
            if (gTaken[i]) ::sigaction(kEndingSignals[i], &gOld[i], nullptr);
        gTempArmed = 0;
        gHandlersInstalled = false;
    }
    if (path.empty() || path.size() > PATH_MAX) return;
    std::memcpy(gTempPath, path.data(), path.size());
    gTempPath[path.size()] = '\0';
    gTempArmed = 1;
    struct sigaction sa{};
    sa.sa_handler = removeTempAndDie;
    // No second signal breaks into the handler: it runs to its end once.
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        gTaken[i] = false;
        if (::sigaction(kEndingSignals[i], nullptr, &gOld[i]) != 0 || gOld[i].sa_handler == SIG_IGN) continue;
        gTaken[i] = ::sigaction(kEndingSignals[i], &sa, nullptr) == 0;
    }
    gHandlersInstalled = true;
}

// Runs the command; no exception leaves it: one that escaped the command ends the run with
// its line and 1.
template <class Command>
int runCaught(zarnik::Context& ctx, const Command& command) {
    try {
        return command();
    } catch (const std::bad_alloc&) {
        // Written by hand, not by printFailure: this line must not ask for memory.
        std::cerr << "✗ out of memory\n";
        return 1;
    } catch (const std::exception& e) {
        return zarnik::cli::printFailure(ctx, e.what());
    }
}

}  // namespace

// A test compiles this file with ZARNIK_MAIN_SEAM to reach the pieces above.
#ifndef ZARNIK_MAIN_SEAM
int main(int argc, char** argv) {
    // A standard stream that was closed stays closed to the command: its descriptor -1
    // fails every read or write with EBADF, so a closed standard output is a failed write.
    const bool stdinClosed = reserveIfClosed(STDIN_FILENO);
    const bool stdoutClosed = reserveIfClosed(STDOUT_FILENO);
    reserveIfClosed(STDERR_FILENO);
    std::ios::sync_with_stdio(true);
    // Standard input through a buffer that keeps the cause of a failed read (stdin a
    // directory, or closed), so that such a read is reported, not taken as its end; standard
    // output through one that keeps the cause of a failed write.
    zarnik::cli::DescriptorBuf stdinBuf(stdinClosed ? -1 : STDIN_FILENO);
    std::istream in(&stdinBuf);
    zarnik::cli::DescriptorOutBuf stdoutBuf(stdoutClosed ? -1 : STDOUT_FILENO,
                                            zarnik::base::system::isTerminal(STDOUT_FILENO));
    std::ostream out(&stdoutBuf);
    zarnik::Context ctx{
        in,
        out,
        std::cerr,
        [](std::string_view name) -> std::optional<std::string> {
            const char* v = std::getenv(std::string(name).c_str());
            if (!v) return std::nullopt;
            return std::string(v);
        },
        zarnik::base::system::isTerminal(STDIN_FILENO),
        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
        [] { return std::chrono::system_clock::now(); },
        [](std::chrono::system_clock::time_point t) {
            const std::time_t secs = std::chrono::system_clock::to_time_t(t);
            std::tm tm{};
            if (!localtime_r(&secs, &tm)) return std::chrono::seconds(0);
            return std::chrono::seconds(tm.tm_gmtoff);
        },
    };
    ctx.removeOnInterrupt = removeOnInterrupt;
    // A file written on request to standard output itself (/dev/stdout, the file 1> names)
    // goes through `out` as "-" does, so that its status line is not appended to it.
    if (!stdoutClosed)
        ctx.isStandardOutput = [](const std::string& path) { return zarnik::base::system::sameFile(path, STDOUT_FILENO); };
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // No exception leaves the process: one that escaped a command ends it with its line.
    int status = runCaught(ctx, [&] { return zarnik::cli::run(ctx, args); });
    out.flush();
    // Output that could not be written is a failure, whatever the command thought. A reader
    // that closed the pipe is no failure to report: the command just ends.
    if (const int e = stdoutBuf.error(); e != 0) {
        if (e != EPIPE) zarnik::cli::printFailure(ctx, std::string("write stdout: ") + std::strerror(e));
        if (status == 0) status = 1;
    }
    std::cerr.flush();
    return status;
}
#endif  // ZARNIK_MAIN_SEAM
