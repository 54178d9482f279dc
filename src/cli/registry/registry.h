#pragma once
// The program's dispatch: the registry of command families, usage and version.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "cli/command.h"

namespace zarnik::cli {

// "v1.13.21" in the shipped build.
std::string_view versionString();

// The program's one usage text, printed whole and unchanged by `zarnik help` and on usage
// errors. It ends with a line feed; callers add none. Built once by cli/usage.h's
// buildUsageText from the commands of the registry and the entries their leaves carry.
std::string_view usageText();

// Every command of the program, in alphabetical order of its word.
std::span<const Command* const> commands();

// A command the registry reaches and the words that reach it ("flow", "schedule", "delete").
struct ReachedCommand {
    std::vector<std::string> words;
    const Command* command;
};
// Every command the registry reaches, groups included, each group followed by its words,
// depth first and in the registry's order.
std::vector<ReachedCommand> reachedCommands();

// Dispatches one run on the arguments after the program name; returns the exit status.
int run(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli
