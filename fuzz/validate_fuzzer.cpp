// `zarnik validate -` of arbitrary standard input through the in-process dispatcher: the
// run ends with one of the statuses validate gives, and a failing run says why.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "cli/registry/registry.h"

namespace {

// Holds the exit status of one dispatcher run, together with all it wrote to standard output and
// to standard error.
struct Run {
    int status;
    std::string out;
    std::string err;
};

// Builds a context with no environment variables, a sleep that returns at once and a clock fixed
// at one instant, so the run does not depend on the host. Standard input is the given text and is
// marked as not a terminal.
Run runValidate(std::string_view input, const std::vector<std::string>& args) {
    std::istringstream in{std::string(input)};
    std::ostringstream out, err;
    zarnik::Context ctx{
        .in = in,
        .out = out,
        .err = err,
        .getenv = [](std::string_view) -> std::optional<std::string> { return std::nullopt; },
        .stdinIsTerminal = false,
        .sleep = [](std::chrono::milliseconds) {},
        .now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1798000000)); },
        .utcOffset = {},
    };
    const int status = zarnik::cli::run(ctx, args);
    return {status, out.str(), err.str()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const Run text = runValidate(input, {"validate", "-"});
    // The only accepted statuses are 0, 1 and 2.
    if (text.status < 0 || text.status > 2) std::abort();
    // A nonzero status must come with some text on standard output or standard error.
    if (text.status != 0 && text.err.empty() && text.out.empty()) std::abort();
    return 0;
}
