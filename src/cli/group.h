#pragma once
// Command families. Each family exports one Family value: its word, its leaves with their
// runners, and the hint rows for words users mistake for one of its leaves. The dispatcher
// of a group, its list of valid words and its hints all come from that value, so that a
// word is offered as valid exactly when its runner exists.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"

namespace zarnik::cli {

using Runner = int (*)(Context& ctx, std::span<const std::string> args);

// What the frame knows of a declared leaf (see cli/leaf.h), the same for every options type.
struct Arity {
    std::size_t min = 0;
    std::size_t max = 0;
    bool accepts(std::size_t n) const { return n >= min && n <= max; }
};

// A leaf's time-out: fixed, or the default of a --timeout flag when `help` is given.
struct LeafTimeout {
    long long seconds = 30;
    std::string_view help = {};
};

inline constexpr std::string_view kUrlHelp = "GraphQL endpoint (required)";
inline constexpr std::string_view kKeyHelp = "API key (required)";

// When a leaf looks at its positional words.
enum class EarlyPositionals {
    // Once the flags parsed, against the arity (the usage line when they do not fit).
    parsed,
    // Before the flags are looked at: any is refused with "zarnik <name> takes no
    // positional arguments".
    refusedLine,
    // Before the flags are looked at: any is refused with the usage line.
    refusedUsage,
};

struct LeafInfo {
    // The command path ("flow list"): the flag set's name and the key error's prefix.
    std::string_view path;
    // What follows "usage: zarnik " when the positionals do not fit.
    std::string usage;
    Arity arity = {};
    LeafTimeout timeout = {};
    // The --url and --key help texts, where a leaf gives its own.
    std::string_view urlHelp = kUrlHelp;
    std::string_view keyHelp = kKeyHelp;
    // Whether the leaf checks its arguments' content before the endpoint is resolved.
    bool checksArguments = false;
    EarlyPositionals positionals = EarlyPositionals::parsed;
    // What the flag set and the key line call the leaf where that is not its path
    // ("templates list" for `template list`).
    std::string_view name = {};
    // The whole line printed when no key is given, where the leaf's differs from
    // "zarnik <name>: --key is required (or export VELMORA_APIKEY)".
    std::string_view missingKeyLine = {};

    std::string_view flagSetName() const { return name.empty() ? path : name; }
};

struct Family;

// One word of a group: a runner, or a nested group ("flow schedule").
struct Leaf {
    std::string_view word;
    Runner run = nullptr;
    const Family* group = nullptr;
    // The declaration of a leaf that runs through runLeaf, for the frame's checks.
    const LeafInfo* info = nullptr;
};

// Mistaken words (blank-separated) and the line that names the command meant.
struct Hint {
    std::string_view words;
    std::string_view line;
};

struct Family {
    // The command word, or the scope of a nested group ("flow schedule").
    std::string_view word;
    // What follows "usage: zarnik " when a group is run without a word.
    std::string_view usage = {};
    // The group's words, in the order its valid-words line gives them; empty for a
    // top-level leaf command.
    std::span<const Leaf> leaves = {};
    std::span<const Hint> hints = {};
    // A top-level leaf (save, validate) or a group with a dispatcher of its own (backup
    // and wizard answer unknown words with their help text): run instead of runGroup.
    Runner run = nullptr;
    // The declaration of a top-level leaf that runs through runLeaf.
    const LeafInfo* info = nullptr;
};

// Runs a family on the arguments after its word: its own runner when it has one, else the
// group dispatch (no word: the usage line on stderr and 2; a leaf word: its runner with the
// arguments after it; any other word: unknownSubcommand).
int runFamily(Context& ctx, const Family& family, std::span<const std::string> args);

// The family's hint line for a mistaken word, or "". Exact, case-sensitive match.
std::string_view subcommandHint(const Family& family, std::string_view got);

// On stderr: "zarnik: unknown <scope> subcommand <got as %q>", "valid <scope> subcommands:
// <words joined by " | ">", the hint line when there is one, and an empty line. Returns 2.
int unknownSubcommand(Context& ctx, const Family& family, std::string_view got);

}  // namespace zarnik::cli
