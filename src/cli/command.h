#pragma once
// The words the program answers to. A Command is one word, at the top or inside a group: a
// declared leaf (see cli/leaf.h), a Group of further words, or a command with a dispatcher
// of its own (validate; backup and wizard, which answer an unknown word with their help
// text). A group's dispatcher, its list of valid words and its hints all come from its
// Group, so that a word is offered as valid exactly when it runs.
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"

namespace zarnik::cli {

using Runner = int (*)(Context& ctx, std::span<const std::string> args);

struct LeafInfo;
struct LeafHelp;
struct Group;

struct Command {
    // The word; empty for a declared leaf, whose word is the last of its path.
    std::string_view word;
    // Runs the command on the arguments after its word: the frame over a declared leaf, or a
    // dispatcher of the command's own. Null for a group, which runGroup dispatches.
    Runner run = nullptr;
    // The declaration of a leaf that runs through runLeaf, for the frame's checks.
    const LeafInfo* leaf = nullptr;
    // The declared leaf's part of the usage text.
    const LeafHelp* help = nullptr;
    // Whether the declared leaf checks its arguments before it resolves the endpoint.
    bool (*checksArguments)() = nullptr;
    const Group* group = nullptr;

    // The word the command answers to.
    std::string_view name() const;
};

// Mistaken words (blank-separated) and the line that names the command meant.
struct Hint {
    std::string_view words;
    std::string_view line;
};

// A group's usage line (what follows "usage: zarnik " when it is run without a word) is made
// from its words, "<scope> <a|b|c> " and usageArgs, unless it is a text of its own. A group
// of one declared leaf answers with that leaf's usage line. A group with none of these has no
// usage line: no word is reported as an unknown (empty) word.
struct Group {
    // The command path of the group ("flow", "flow schedule").
    std::string_view scope;
    // The usage line when it is a text of its own: one that gives a word's arguments or names
    // fewer words than the group has (those in leftOut).
    std::string_view usage = {};
    // The words, blank-separated, that the usage line does not name.
    std::string_view leftOut = {};
    // What the line made from the words ends with ("…").
    std::string_view usageArgs = {};
    // The group's words, in the order its valid-words line gives them.
    std::span<const Command> commands = {};
    std::span<const Hint> hints = {};
    // The words, blank-separated, in the order of their entries in the usage text, where it
    // is not the order of `commands`.
    std::string_view helpOrder = {};
};

// Every group's row is written one way: `const Command kFlowCommand{.word = "flow", .group =
// &kFlowGroup};` at the top (and `.run` beside it where the group dispatches its next word
// itself), `Command{.word = "schedule", .group = &kFlowScheduleGroup}` inside a group.

// The group's usage line without "usage: zarnik ", or "" when it has none.
std::string usageLine(const Group& group);

// Runs a command on the arguments after its word: its runner, or the group dispatch (no
// word: the usage line on stderr and 2, or the unknown-word report where the group has
// none; a known word: that command on the arguments after
// it; any other word: unknownSubcommand).
int runCommand(Context& ctx, const Command& command, std::span<const std::string> args);
int runGroup(Context& ctx, const Group& group, std::span<const std::string> args);

// The group's hint line for a mistaken word, or "". Exact, case-sensitive match.
std::string_view subcommandHint(const Group& group, std::string_view got);

// On stderr: "zarnik: unknown <scope> subcommand "<got>"" (quoted), "valid <scope> subcommands:
// <words joined by " | ">", the hint line when there is one, and an empty line. Returns 2.
int unknownSubcommand(Context& ctx, const Group& group, std::string_view got);

}  // namespace zarnik::cli
