// The process entry: builds the real Context and hands the arguments to the dispatcher.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "cli/input.h"
#include "cli/registry/registry.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(true);
    // Standard input through a buffer that keeps the cause of a failed read (stdin a
    // directory, or closed), so that such a read is reported, not taken as its end.
    zarnik::cli::DescriptorBuf stdinBuf(STDIN_FILENO);
    std::istream in(&stdinBuf);
    zarnik::Context ctx{
        in,
        std::cout,
        std::cerr,
        [](std::string_view name) -> std::optional<std::string> {
            const char* v = std::getenv(std::string(name).c_str());
            if (!v) return std::nullopt;
            return std::string(v);
        },
        isatty(STDIN_FILENO) == 1,
        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
        [] { return std::chrono::system_clock::now(); },
    };
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    int status = zarnik::cli::run(ctx, args);
    std::cout.flush();
    std::cerr.flush();
    return status;
}
