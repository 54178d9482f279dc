#pragma once
// Command-line flags with the platform's parser rules: one or two dashes, "name=value",
// a non-boolean flag takes the next argument as its value whatever it looks like, a
// boolean flag is set by its name alone or by a joined value, parsing stops at the first
// argument that is not a flag, the last occurrence wins and list flags accumulate.
// Errors print a message and the flag listing on the given stream instead of exiting.
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/errors.h"

namespace zarnik::base {

class FlagSet {
public:
    FlagSet(std::string name, std::ostream& err);
    FlagSet(const FlagSet&) = delete;
    FlagSet& operator=(const FlagSet&) = delete;

    // A check of each value the parser reads for a flag (every occurrence of a list flag,
    // an integer's text once it parsed as an integer). A failed check is a parse error,
    // reported as a bad value is: "invalid value "<text>" for flag -NAME: <message>", then the
    // listing.
    using ValueCheck = std::function<Status(std::string_view text)>;

    // Each definition returns a reference that stays valid for the set's life.
    std::string& stringFlag(std::string name, std::string def, std::string usage, ValueCheck check = {});
    bool& boolFlag(std::string name, bool def, std::string usage);
    long long& intFlag(std::string name, long long def, std::string usage, ValueCheck check = {});
    // Repeatable: every occurrence appends its value.
    std::vector<std::string>& listFlag(std::string name, std::string usage, ValueCheck check = {});

    // Names (without dashes) of the boolean flags, for reorderFlagsForParse.
    std::vector<std::string> boolNames() const;

    // Parses args; on an error prints the message and the listing, on -h/-help the usage
    // line (when set) and the listing, and returns false.
    bool parse(std::span<const std::string> args);

    // Whether the flag was given on the command line.
    bool isSet(std::string_view name) const;
    // Names of the given flags in sorted order.
    std::vector<std::string> givenNames() const;
    // The values of the given text and list flags, by name in sorted order (a list flag's
    // values in the order given).
    struct GivenText {
        std::string name;
        std::string_view value;
    };
    std::vector<GivenText> givenTexts() const;
    // What the parser left over (the first non-flag and everything after it).
    const std::vector<std::string>& remaining() const { return remaining_; }

    const std::string& name() const { return name_; }
    void printDefaults() const;

    // The command's usage line ("usage: zarnik dryrun <file|-> …"), printed before the
    // listing when -h/-help asks for it.
    void setUsageLine(std::string line) { usageLine_ = std::move(line); }

private:
    struct Flag {
        std::string name;
        std::string usage;
        std::variant<std::string, bool, long long, std::vector<std::string>> value;
        std::string defText;  // the default as the listing shows it
        ValueCheck check;
        bool given = false;
    };
    Flag* find(std::string_view name);
    const Flag* find(std::string_view name) const;
    Flag& add(std::string name, std::string usage);
    bool failf(const std::string& message);

    std::string name_;
    std::ostream& err_;
    std::vector<std::unique_ptr<Flag>> flags_;
    std::vector<std::string> remaining_;
    std::string usageLine_;
};

struct SplitArgs {
    std::vector<std::string> flags;
    std::vector<std::string> positionals;
};

// Moves flags and their values ahead of the positional arguments so that flags may follow
// them. boolFlags names (without dashes) every boolean flag of the command.
SplitArgs reorderFlagsForParse(std::span<const std::string> args,
                               std::span<const std::string> boolFlags);

}  // namespace zarnik::base
