// Regular expression literals on the right of `matches` follow RE2 syntax with a few
// refusals of the platform's own (below). A refused pattern is reported as "error parsing
// regexp: CODE: `ARG`", with RE2's error code and argument in the platform's words.
#include <re2/re2.h>

#include "lang/expr/internal.h"

namespace zarnik::lang::expr::detail {

namespace {

const char* goCode(RE2::ErrorCode c) {
    switch (c) {
    case RE2::ErrorBadEscape: return "invalid escape sequence";
    case RE2::ErrorBadCharClass: return "invalid character class";
    case RE2::ErrorBadCharRange: return "invalid character class range";
    case RE2::ErrorMissingBracket: return "missing closing ]";
    case RE2::ErrorMissingParen: return "missing closing )";
    case RE2::ErrorUnexpectedParen: return "unexpected )";
    case RE2::ErrorTrailingBackslash: return "trailing backslash at end of expression";
    case RE2::ErrorRepeatArgument: return "missing argument to repetition operator";
    case RE2::ErrorRepeatSize: return "invalid repeat count";
    case RE2::ErrorRepeatOp: return "invalid nested repetition operator";
    case RE2::ErrorBadPerlOp: return "invalid or unsupported Perl syntax";
    case RE2::ErrorBadUTF8: return "invalid UTF-8";
    case RE2::ErrorBadNamedCapture: return "invalid named capture";
    case RE2::ErrorPatternTooLarge: return "expression too large";
    default: return "internal error";
    }
}

// Go refuses \C (any byte), which RE2 accepts.
std::optional<std::string> goOnlyRefusals(const std::string& p) {
    bool inClass = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 < p.size()) {
                if (p[i + 1] == 'Q') {
                    std::size_t e = p.find("\\E", i + 2);
                    if (e == std::string::npos) return std::nullopt;
                    i = e + 1;
                    continue;
                }
                if (p[i + 1] == 'C' && !inClass) return std::string("error parsing regexp: invalid escape sequence: `\\C`");
            }
            ++i;
            continue;
        }
        if (c == '[') inClass = true;
        if (c == ']') inClass = false;
    }
    return std::nullopt;
}

// Go (1.22 and later) reads "(?<" as the start of a named group, (?<name>...), like
// "(?P<" (so a lookbehind is an invalid named capture); older RE2 releases know only the
// second form, so the first is rewritten for RE2 and error fragments are written back in
// the source's form.
std::string withPythonNamedGroups(const std::string& p, bool& rewritten) {
    std::string out;
    out.reserve(p.size() + 4);
    rewritten = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '\\' && i + 1 < p.size()) {
            out += p[i];
            out += p[++i];
            continue;
        }
        if (p.compare(i, 3, "(?<") == 0) {
            out += "(?P<";
            i += 2;
            rewritten = true;
            continue;
        }
        out += p[i];
    }
    return out;
}

}  // namespace

std::optional<std::string> goRegexpError(const std::string& pattern) {
    bool rewritten = false;
    const std::string forRe2 = withPythonNamedGroups(pattern, rewritten);
    RE2::Options opts;
    opts.set_log_errors(false);
    opts.set_max_mem(int64_t{1} << 30);
    RE2 re(forRe2, opts);
    if (!re.ok()) {
        std::string arg = re.error_arg();
        if (rewritten) {
            // Map the fragment back: every "(?P<" that came from "(?<" loses its P.
            std::string back;
            for (std::size_t i = 0; i < arg.size(); ++i) {
                if (arg.compare(i, 4, "(?P<") == 0 && pattern.find("(?P<") == std::string::npos) {
                    back += "(?<";
                    i += 3;
                    continue;
                }
                back += arg[i];
            }
            arg = back;
        }
        std::string m = "error parsing regexp: ";
        m += goCode(re.error_code());
        m += ": `";
        m += arg;
        m += "`";
        return m;
    }
    return goOnlyRefusals(pattern);
}

}  // namespace zarnik::lang::expr::detail
