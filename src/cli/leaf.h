#pragma once
// What a leaf command is. A leaf is declared, not retyped: a LeafSpec holds its LeafInfo
// (path, usage line, positional arity, time-out and the few lines a leaf words its own way),
// a flags function that binds each flag to a member of its options, an optional check of
// the arguments and a run function. runLeaf owns the sequence every leaf shares, in this
// order:
//   positionals refused first             (only where the leaf says so: 2)
//   flags reordered and parsed            (a parse error: 2, the parser has printed it)
//   positional arity                      (the usage line on stderr: 2)
//   a time-out that must be positive      (where the leaf says so: 2)
//   words that are not valid UTF-8        (positionals and text flags, local paths aside: 2)
//   positionals refused late              (only where the leaf says so: 2)
//   the leaf's own argument checks        (optional; any status it returns ends the run)
//   endpoint and key                      ("--key is required": 2)
//   the run's PlatformClient with the leaf's time-out, then run(...) and its status.
// check and run receive a LeafContext: the process seam and the declaration, so that a
// refusal comes from refuse() and a failure line from printFailure().
// A declared leaf makes its own registry row, leafCommand<kSpec>(), and carries its part of
// the usage text (LeafHelp).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/flags.h"
#include "cli/command.h"
#include "cli/env.h"
#include "cli/failure.h"
#include "cli/leaf_info.h"
#include "cli/platform.h"

namespace zarnik::cli {

// What a leaf's check and run work in: the process seam, and the declaration of the leaf
// being run.
struct LeafContext : Context {
    LeafContext(Context& ctx, const LeafInfo& leafInfo) : Context(ctx), info(leafInfo) {}
    const LeafInfo& info;

    // "zarnik <name>: <text>" on stderr (printRefusal); returns 2.
    int refuse(std::string_view text);
    // A refusal worded whole by the leaf (one that does not begin "zarnik <name>: "), on
    // stderr as given; returns 2.
    int refuseLine(std::string_view line);
    // A failure, or a refusal whose contract gives it the mark, that names the leaf:
    // "✗ zarnik <name>: <text>" on stderr (printNamedFailure); returns `status`.
    int failNamed(std::string_view text, int status = 1);
    // "usage: zarnik <usage line>" on stderr; returns 2.
    int usage();
};

// Flags that write into a leaf's options struct. Each definition names the member it fills;
// the values are copied there once the arguments parsed. The set itself stays reachable for
// what the binding does not cover (a walk over the given flags).
class LeafFlags {
public:
    explicit LeafFlags(base::FlagSet& set) : set_(set) {}
    LeafFlags(const LeafFlags&) = delete;
    LeafFlags& operator=(const LeafFlags&) = delete;

    void text(std::string& target, std::string name, std::string usage, std::string def = "");
    void boolean(bool& target, std::string name, std::string usage, bool def = false);
    void integer(long long& target, std::string name, std::string usage, long long def = 0);
    void list(std::vector<std::string>& target, std::string name, std::string usage,
              base::FlagSet::ValueCheck check = {});
    // Filled only when the flag is given, so that "not given" and "given empty" differ.
    void optionalText(std::optional<std::string>& target, std::string name, std::string usage);
    void optionalBoolean(std::optional<bool>& target, std::string name, std::string usage);
    void optionalInteger(std::optional<long long>& target, std::string name, std::string usage);
    // --json, with the help text every command gives it.
    void json(bool& target);

    base::FlagSet& set() { return set_; }

    // Copies the parsed values into their members.
    void commit();

private:
    struct Binding {
        std::string name;
        std::string* text = nullptr;
        bool* boolean = nullptr;
        long long* integer = nullptr;
        std::vector<std::string>* list = nullptr;
        std::optional<std::string>* optText = nullptr;
        std::optional<bool>* optBoolean = nullptr;
        std::optional<long long>* optInteger = nullptr;
        const std::string* textValue = nullptr;
        const bool* boolValue = nullptr;
        const long long* intValue = nullptr;
        const std::vector<std::string>* listValue = nullptr;
    };
    base::FlagSet& set_;
    std::vector<Binding> bindings_;
};

// The options of a leaf that has no flags of its own.
struct NoOptions {};

// The options of a leaf whose one flag is --json, and the flags function that declares it.
struct JsonOnly {
    bool json = false;
};
void jsonOnly(LeafFlags& f, JsonOnly& o);

template <class Options>
struct LeafSpec {
    LeafInfo info;
    LeafHelp help = {};
    void (*flags)(LeafFlags&, Options&) = nullptr;
    // Checks of the arguments' content made before the endpoint is resolved; a status other
    // than 0 ends the run with it (the check has printed why).
    int (*check)(LeafContext&, Options&, std::span<const std::string> args) = nullptr;
    int (*run)(LeafContext&, const Options&, std::span<const std::string> args, PlatformClient&) = nullptr;
};

// A leaf's command line: its flag set with --url and --key, the argument reordering, and
// the endpoint and key resolution.
struct LeafCommandLine {
    LeafCommandLine(Context& ctx, const LeafInfo& info);

    Context& ctx;
    const LeafInfo& info;
    base::FlagSet flags;
    std::string* url = nullptr;
    std::string* key = nullptr;

    // Whether the leaf refuses positional words before its flags are looked at and args
    // hold some (after the flags and their values are set aside); the refusal is printed.
    bool refusesEarly(std::span<const std::string> args);

    // Whether the leaf refuses positional words once its flags parsed and positionals
    // holds some; the refusal is printed.
    bool refusesLate(std::span<const std::string> positionals);

    // Reorders and parses args with every boolean flag of the set; the positionals, or
    // nothing after a parse error (the parser has printed it; the command returns 2).
    std::optional<std::vector<std::string>> parse(std::span<const std::string> args);

    // The first positional (not declared a local path) or given text flag (not declared
    // one, --url and --key aside) that is not valid UTF-8, refused: "zarnik <name>: argument
    // 2 is not valid UTF-8 (byte offset 3)" or "zarnik <name>: --value is not valid UTF-8
    // (byte offset 2)"; false when every word is text that can be sent as given.
    bool refusesInvalidText(std::span<const std::string> positionals);

    // envFallback of --url and --key; prints the missing-key line on stderr and gives
    // nothing when the key stays empty.
    std::optional<Endpoint> resolve();
};

// `seed` carries what a run needs besides its flags (a test's dialler, say); the flags are
// bound over it.
template <class Options>
int runLeaf(Context& ctx, const LeafSpec<Options>& spec, std::span<const std::string> args, Options seed = {}) {
    const LeafInfo& info = spec.info;
    LeafCommandLine line(ctx, info);
    LeafContext leaf(ctx, info);
    Options options = std::move(seed);
    LeafFlags flags(line.flags);
    long long timeout = info.timeout.seconds;
    if (!info.timeout.help.empty()) flags.integer(timeout, "timeout", std::string(info.timeout.help), timeout);
    if (spec.flags) spec.flags(flags, options);
    if (line.refusesEarly(args)) return 2;
    auto pos = line.parse(args);
    if (!pos) return 2;
    flags.commit();
    // A leaf that refuses positionals late does so below, after the checks of the words.
    const bool refusesLate = info.positionals == PositionalRefusal::lateWithLine;
    if (!refusesLate && !info.arity.accepts(pos->size())) return leaf.usage();
    if (info.timeout.positive && timeout <= 0) return leaf.refuse("--timeout must be > 0 seconds");
    if (line.refusesInvalidText(*pos)) return 2;
    if (line.refusesLate(*pos)) return 2;
    if (spec.check) {
        if (int st = spec.check(leaf, options, *pos); st != 0) return st;
    }
    auto endpoint = line.resolve();
    if (!endpoint) return 2;
    if (ctx.maskSecret) ctx.maskSecret(endpoint->key);
    PlatformClient client(ctx, std::move(*endpoint), timeout);
    return spec.run(leaf, options, *pos, client);
}

// The registry row of a declared leaf.
template <const auto& Spec>
int runDeclared(Context& ctx, std::span<const std::string> args) {
    return runLeaf(ctx, Spec, args);
}
template <const auto& Spec>
bool declaresCheck() {
    return Spec.check != nullptr;
}
template <const auto& Spec>
constexpr Command leafCommand() {
    return Command{.word = {},
                   .run = &runDeclared<Spec>,
                   .leaf = &Spec.info,
                   .help = &Spec.help,
                   .checksArguments = &declaresCheck<Spec>};
}

}  // namespace zarnik::cli
