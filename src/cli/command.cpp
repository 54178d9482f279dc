#include "cli/command.h"

#include <ostream>
#include <string>

#include "base/text_format.h"
#include "cli/leaf_info.h"

namespace zarnik::cli {
namespace {

bool hasWord(std::string_view words, std::string_view w) {
    while (!words.empty()) {
        std::size_t sp = words.find(' ');
        if (words.substr(0, sp) == w) return true;
        if (sp == std::string_view::npos) break;
        words.remove_prefix(sp + 1);
    }
    return false;
}

}  // namespace

std::string_view Command::name() const {
    if (!word.empty() || !leaf) return word;
    std::string_view path = leaf->path;
    return path.substr(path.rfind(' ') + 1);
}

std::string usageLine(const Group& group) {
    if (!group.usage.empty()) return std::string(group.usage);
    if (group.usageArgs.empty()) {
        if (group.commands.size() == 1 && group.commands.front().leaf) return group.commands.front().leaf->usageLine();
        return {};
    }
    std::string line = std::string(group.scope) + " <";
    bool first = true;
    for (const Command& c : group.commands) {
        if (hasWord(group.leftOut, c.name())) continue;
        line += first ? "" : "|";
        line += c.name();
        first = false;
    }
    return line + "> " + std::string(group.usageArgs);
}

std::string_view subcommandHint(const Group& group, std::string_view got) {
    if (got.empty()) return {};
    for (const Hint& h : group.hints)
        if (hasWord(h.words, got)) return h.line;
    return {};
}

int unknownSubcommand(Context& ctx, const Group& group, std::string_view got) {
    ctx.err << "zarnik: unknown " << group.scope << " subcommand " << base::quote(got) << "\n";
    ctx.err << "valid " << group.scope << " subcommands: ";
    for (std::size_t i = 0; i < group.commands.size(); ++i) ctx.err << (i ? " | " : "") << group.commands[i].name();
    ctx.err << "\n";
    if (auto hint = subcommandHint(group, got); !hint.empty()) ctx.err << hint << "\n";
    ctx.err << "\n";
    return 2;
}

int runGroup(Context& ctx, const Group& group, std::span<const std::string> args) {
    if (args.empty()) {
        const std::string line = usageLine(group);
        if (line.empty()) return unknownSubcommand(ctx, group, "");
        ctx.err << "usage: zarnik " << line << "\n";
        return 2;
    }
    for (const Command& c : group.commands) {
        if (c.name() == args[0]) return runCommand(ctx, c, args.subspan(1));
    }
    return unknownSubcommand(ctx, group, args[0]);
}

int runCommand(Context& ctx, const Command& command, std::span<const std::string> args) {
    if (command.run) return command.run(ctx, args);
    return runGroup(ctx, *command.group, args);
}

}  // namespace zarnik::cli
