#include "cli/failure.h"

#include <ostream>

#include "cli/output.h"

namespace zarnik::cli {

int printFailure(Context& ctx, const Error& e, int status) { return printFailure(ctx, e.message, status); }

int printFailure(Context& ctx, std::string_view message, int status) {
    ctx.err << "✗ " << visibleField(message) << "\n";
    return status;
}

int printFailureLines(Context& ctx, const Error& e, int status) {
    std::string_view rest = e.message;
    ctx.err << "✗ ";
    for (;;) {
        const std::size_t end = rest.find('\n');
        ctx.err << visibleField(rest.substr(0, end)) << "\n";
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return status;
}

int printNamedFailure(Context& ctx, std::string_view name, std::string_view text, int status) {
    ctx.err << "✗ zarnik " << name << ": " << visibleField(text) << "\n";
    return status;
}

int printRefusal(Context& ctx, std::string_view name, std::string_view text) {
    ctx.err << "zarnik " << name << ": " << visibleField(text) << "\n";
    return 2;
}

int printRefusalLine(Context& ctx, std::string_view line) {
    ctx.err << line << "\n";
    return 2;
}

}  // namespace zarnik::cli
