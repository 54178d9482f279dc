// Regular expression literals on the right of `matches` follow RE2 syntax with a few
// refusals of the platform's own (below). A refused pattern is reported as "error parsing
// regexp: CODE: `ARG`", with RE2's error code and argument in the platform's words.
#include <re2/re2.h>

#include <algorithm>
#include <vector>

#include "base/utf8.h"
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

// The platform refuses a pattern whose parse tree is deeper than 1000 levels. Every
// capturing group and every repetition operator is a level of that tree above what it
// holds, so their nesting is a depth the tree has at least: a pattern is refused once that
// depth passes the limit (a non-capturing or flag group adds no level). Called only for a
// pattern RE2 accepts, so the syntax is known to be sound.
constexpr int kMaxTreeHeight = 1000;

bool nestsTooDeeply(const std::string& p) {
    struct Group {
        bool capture = false;
        int height = 0;  // the highest item inside so far (0: nothing yet)
        int last = 0;    // the item a repetition operator would apply to
    };
    std::vector<Group> groups(1);
    auto item = [&](int h) {
        Group& g = groups.back();
        g.last = h;
        g.height = std::max(g.height, h);
        return h > kMaxTreeHeight;
    };
    // `{n}`, `{n,}` or `{n,m}` at i: its length, else 0 (a plain brace).
    auto repeatCount = [&](std::size_t i) -> std::size_t {
        std::size_t j = i + 1;
        auto digits = [&] {
            const std::size_t from = j;
            while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
            return j > from;
        };
        if (!digits()) return 0;
        if (j < p.size() && p[j] == ',') {
            ++j;
            digits();
        }
        return j < p.size() && p[j] == '}' ? j + 1 - i : 0;
    };
    // The end of an escape that starts at i (p[i] is the backslash).
    auto escapeEnd = [&](std::size_t i) {
        if (i + 1 >= p.size()) return p.size();
        const char c = p[i + 1];
        if ((c == 'p' || c == 'P' || c == 'x') && i + 2 < p.size() && p[i + 2] == '{') {
            const std::size_t close = p.find('}', i + 3);
            return close == std::string::npos ? p.size() : close + 1;
        }
        return i + 2;
    };
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 < p.size() && p[i + 1] == 'Q') {
                const std::size_t e = p.find("\\E", i + 2);
                i = e == std::string::npos ? p.size() : e + 2;
            } else {
                i = escapeEnd(i);
            }
            if (item(1)) return true;
            continue;
        }
        if (c == '[') {
            std::size_t j = i + 1;
            if (j < p.size() && p[j] == '^') ++j;
            if (j < p.size() && p[j] == ']') ++j;  // a leading ] is a member
            while (j < p.size() && p[j] != ']') {
                if (p[j] == '\\') {
                    j = escapeEnd(j);
                } else if (p.compare(j, 2, "[:") == 0 && p.find(":]", j + 2) != std::string::npos) {
                    j = p.find(":]", j + 2) + 2;
                } else {
                    ++j;
                }
            }
            i = j + 1;
            if (item(1)) return true;
            continue;
        }
        if (c == '(') {
            bool capture = true;
            std::size_t j = i + 1;
            if (j < p.size() && p[j] == '?') {
                if (p.compare(j, 3, "?P<") == 0 || p.compare(j, 2, "?<") == 0) {
                    const std::size_t close = p.find('>', j);
                    if (close == std::string::npos) return false;
                    j = close + 1;
                } else {
                    while (j < p.size() && p[j] != ')' && p[j] != ':') ++j;
                    if (j < p.size() && p[j] == ')') {  // flags only: no group
                        i = j + 1;
                        continue;
                    }
                    ++j;
                    capture = false;
                }
            }
            groups.push_back(Group{capture, 0, 0});
            i = j;
            continue;
        }
        if (c == ')' && groups.size() > 1) {
            const Group g = groups.back();
            groups.pop_back();
            if (item(std::max(g.height, 1) + (g.capture ? 1 : 0))) return true;
            ++i;
            continue;
        }
        if (c == '|') {
            groups.back().last = 0;
            ++i;
            continue;
        }
        std::size_t op = 0;
        if (c == '*' || c == '+' || c == '?') op = 1;
        if (c == '{') op = repeatCount(i);
        if (op) {
            i += op;
            if (i < p.size() && p[i] == '?') ++i;  // non-greedy: the same operator
            if (item(groups.back().last + 1)) return true;
            continue;
        }
        ++i;
        if (item(1)) return true;
    }
    return false;
}

// Go reads a pattern character by character: the first byte that is not UTF-8 stops it,
// and the message quotes the pattern from that byte on.
std::string fromFirstInvalidByte(const std::string& p) {
    for (std::size_t i = 0; i < p.size();) {
        const base::utf8::Decoded d = base::utf8::decode(p, i);
        if (!d.valid) return p.substr(i);
        i += d.len;
    }
    return "";
}

}  // namespace

std::optional<std::string> goRegexpError(const std::string& pattern) {
    // Checked before RE2, which takes an encoded surrogate half for a character.
    if (!base::utf8::valid(pattern))
        return "error parsing regexp: invalid UTF-8: `" + fromFirstInvalidByte(pattern) + "`";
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
    if (auto e = goOnlyRefusals(pattern)) return e;
    if (nestsTooDeeply(pattern)) return "error parsing regexp: expression nests too deeply: `" + pattern + "`";
    return std::nullopt;
}

}  // namespace zarnik::lang::expr::detail
