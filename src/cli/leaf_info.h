#pragma once
// What the frame knows of a declared leaf (cli/leaf.h): its path and usage line, positional
// arity, time-out, the few lines it words its own way, and its part of the usage text. The
// command table (cli/command.h) reads it; nothing here runs a leaf.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace zarnik::cli {

// How many positional words a leaf takes.
struct Arity {
    std::size_t min = 0;
    std::size_t max = 0;
    bool accepts(std::size_t n) const { return n >= min && n <= max; }
};

inline constexpr std::size_t kManyArgs = std::numeric_limits<std::size_t>::max();
inline constexpr Arity kNoArgs{0, 0};
inline constexpr Arity kOneArg{1, 1};
inline constexpr Arity kAnyArgs{0, kManyArgs};
constexpr Arity exactly(std::size_t n) { return {n, n}; }
constexpr Arity atLeast(std::size_t n) { return {n, kManyArgs}; }
constexpr Arity between(std::size_t lo, std::size_t hi) { return {lo, hi}; }

// A leaf's time-out in seconds: fixed, or the default of a --timeout flag when `help` is
// given. A given value of 0 or less means no time-out, unless `positive` says that the
// leaf refuses it ("zarnik <name>: --timeout must be > 0 seconds", 2).
struct LeafTimeout {
    long long seconds = 30;
    std::string_view help = {};
    bool positive = false;
};

// localPathArgs: every positional is a local path.
inline constexpr std::uint64_t kEveryArg = ~std::uint64_t{0};
constexpr std::uint64_t pathArg(unsigned i) { return std::uint64_t{1} << i; }

inline constexpr std::string_view kUrlHelp = "GraphQL endpoint (required)";
inline constexpr std::string_view kKeyHelp = "API key (required)";

// When a leaf looks at its positional words.
enum class PositionalRefusal {
    // Once the flags parsed, against the arity (the usage line when they do not fit).
    byArity,
    // Before the flags are looked at: any is refused with "zarnik <name> takes no
    // positional arguments".
    earlyWithLine,
    // Before the flags are looked at: any is refused with the usage line.
    earlyWithUsage,
    // Once the flags parsed and the words checked as text, before the leaf's own check: any
    // is refused with "zarnik <name> takes no positional arguments" (the arity is not
    // looked at).
    lateWithLine,
};

// What the frame knows of a declared leaf, the same for every options type.
struct LeafInfo {
    // The command path ("flow list"): the flag set's name and the prefix of its lines.
    std::string_view path;
    // What the usage line says after the path ("<slug> [--json] --url … --key …"); the line,
    // "<path> <usageArgs>", follows "usage: zarnik " when the positionals do not fit.
    std::string usageArgs;
    Arity arity = {};
    LeafTimeout timeout = {};
    // The --url and --key help texts, where a leaf gives its own.
    std::string_view urlHelp = kUrlHelp;
    std::string_view keyHelp = kKeyHelp;
    PositionalRefusal positionals = PositionalRefusal::byArity;
    // What the flag set and the leaf's lines call it where that is not its path
    // ("templates list" for `template list`).
    std::string_view name = {};
    // The whole line printed when no key is given, where the leaf's differs from
    // "zarnik <name>: --key is required (or export VELMORA_APIKEY)".
    std::string_view missingKeyLine = {};
    // The words that name local files (a path to read or write, a directory to walk) rather
    // than text the command sends: they are not checked as UTF-8. Every other positional
    // and every given text flag but --url and --key is, before any request: bit i of
    // localPathArgs stands for positional i (kEveryArg for all), localPathFlags names flags
    // without dashes, separated by blanks ("out from"). The contents of a file or of
    // standard input are the reader's to check.
    std::uint64_t localPathArgs = 0;
    std::string_view localPathFlags = {};

    std::string_view displayName() const { return name.empty() ? path : name; }
    // The usage line: the path, then usageArgs.
    std::string usageLine() const {
        std::string line(path);
        if (!usageArgs.empty()) line.append(" ").append(usageArgs);
        return line;
    }
};

// A leaf's part of its entry in the usage text (`zarnik help`). An entry is one or more
// synopses and one description; it may cover several leaves that follow each other in the
// text, each giving its synopses and the last the description.
struct LeafHelp {
    // The leaf's synopses where they say more than its usage line (several forms, the endpoint
    // and key in full, defaults, wrapped arguments): each begins "zarnik <path>", and a line
    // that does not continues the one above and is printed under its arguments. Empty: the
    // synopsis is the usage line.
    std::string_view synopsis = {};
    // The entry's description, on the last leaf of the entry: lines as printed, without their
    // indent.
    std::string_view description = {};
    // The leaf is named on a synopsis above it as an alternative ("zarnik webhook get|delete
    // <id> …") and has no synopsis line of its own.
    bool namedAbove = false;
};

}  // namespace zarnik::cli
