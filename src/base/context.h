#pragma once
// The one seam between a command and the process: streams, environment, terminal test,
// sleeping, the clock and interrupts. main.cpp builds the real one; tests build their own.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarnik {

struct Context {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    std::function<std::optional<std::string>(std::string_view)> getenv;
    bool stdinIsTerminal = false;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::chrono::system_clock::time_point()> now;
    // The local time zone's offset from UTC at an instant, for times shown in local time;
    // unset: UTC.
    std::function<std::chrono::seconds(std::chrono::system_clock::time_point)> utcOffset;
    // Standard output before the terminal escapes, for the commands that print a stored text
    // byte for byte; null: `out` itself.
    std::ostream* storedOut = nullptr;
    // Told the run's API key once it is known, so that the output streams print it as
    // "***" wherever a server echoes it; unset: nothing is masked.
    std::function<void(std::string_view)> maskSecret = {};
    // The same key masked in a text that display code is about to cut (cli::displayCut):
    // the text with each occurrence written as "***", and in `marks` (when given) where each
    // "***" so written starts, so that a cut falls before one instead of inside it. Follows
    // maskSecret; unset: the text as it is.
    std::function<std::string(std::string_view text, std::vector<std::size_t>* marks)> maskText = {};
    // Told the path of a file being written under a temporary name, so that a signal that
    // ends the process (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, ...) removes it before the
    // process ends as the signal would end it; told "" once the file is gone or renamed.
    // Unset: a signal leaves the file behind.
    std::function<void(std::string_view path)> removeOnInterrupt = {};
    // Whether a path names the process's standard output itself (/dev/stdout, or the file
    // standard output was opened on), so that a file written on request to it goes to `out`
    // like "-". Unset: no path does.
    std::function<bool(const std::string& path)> isStandardOutput = {};
    // Called before the command waits on a request (every HTTP client of the run calls it):
    // standard output is flushed, so that every line printed so far reaches its reader
    // before the wait. The run's `sleep` flushes the same way. Unset: nothing is done.
    std::function<void()> beforeWait = {};

    // utcOffset at t, 0 when unset.
    std::chrono::seconds localOffset(std::chrono::system_clock::time_point t) const {
        return utcOffset ? utcOffset(t) : std::chrono::seconds(0);
    }

    // The variable's value, or "" when it is unset.
    std::string env(std::string_view name) const {
        if (!getenv) return {};
        auto v = getenv(name);
        return v ? *v : std::string();
    }
};

}  // namespace zarnik
