#pragma once
// A leaf command is declared, not retyped: its path, usage line, positional arity, time-out,
// the options its flags bind to and a run function. runLeaf owns the sequence every leaf
// shares, in this order:
//   positionals refused first             (only where the leaf says so: 2)
//   flags reordered and parsed            (a parse error: 2, the parser has printed it)
//   positional arity                      (the usage line on stderr: 2)
//   the leaf's own argument checks        (optional; any status it returns ends the run)
//   endpoint and key                      ("--key is required": 2)
//   the run's PlatformClient with the leaf's time-out, then run(...) and its status.
#include <cassert>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/flags.h"
#include "cli/env.h"
#include "cli/group.h"
#include "cli/platform.h"

namespace zarnik::cli {

inline constexpr std::size_t kManyArgs = std::numeric_limits<std::size_t>::max();
inline constexpr Arity kNoArgs{0, 0};
inline constexpr Arity kOneArg{1, 1};
inline constexpr Arity kAnyArgs{0, kManyArgs};
constexpr Arity exactly(std::size_t n) { return {n, n}; }
constexpr Arity atLeast(std::size_t n) { return {n, kManyArgs}; }
constexpr Arity between(std::size_t lo, std::size_t hi) { return {lo, hi}; }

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

template <class Options>
struct LeafSpec {
    LeafInfo info;
    void (*flags)(LeafFlags&, Options&) = nullptr;
    // Checks of the arguments' content made before the endpoint is resolved; a status other
    // than 0 ends the run with it (the check has printed why). A leaf with one says so in
    // info.checksArguments.
    int (*check)(Context&, Options&, std::span<const std::string> args) = nullptr;
    int (*run)(Context&, const Options&, std::span<const std::string> args, PlatformClient&) = nullptr;
};

// Whether the leaf refuses positional words before its flags are looked at and args hold
// some (after the flags and their values are set aside); the refusal is then printed.
bool refusesEarly(LeafCommand& cmd, const LeafInfo& info, std::span<const std::string> args);

// The endpoint and key, or nothing after the leaf's missing-key line.
std::optional<Endpoint> resolveFor(LeafCommand& cmd, const LeafInfo& info);

// `seed` carries what a run needs besides its flags (a test's dialler, say); the flags are
// bound over it.
template <class Options>
int runLeaf(Context& ctx, const LeafSpec<Options>& spec, std::span<const std::string> args, Options seed = {}) {
    const LeafInfo& info = spec.info;
    assert(!spec.check || info.checksArguments);
    LeafCommand cmd(ctx, std::string(info.flagSetName()), /*online=*/true, info.urlHelp, info.keyHelp);
    Options options = std::move(seed);
    LeafFlags flags(cmd.flags);
    long long timeout = info.timeout.seconds;
    if (!info.timeout.help.empty()) flags.integer(timeout, "timeout", std::string(info.timeout.help), timeout);
    if (spec.flags) spec.flags(flags, options);
    if (refusesEarly(cmd, info, args)) return 2;
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    flags.commit();
    if (!info.arity.accepts(pos->size())) return cmd.usage(info.usage);
    if (spec.check) {
        if (int st = spec.check(ctx, options, *pos); st != 0) return st;
    }
    auto endpoint = resolveFor(cmd, info);
    if (!endpoint) return 2;
    PlatformClient client(ctx, std::move(*endpoint), timeout);
    return spec.run(ctx, options, *pos, client);
}

// The one failure line of a command: "✗ <message>" on stderr; returns `status`.
int fail(Context& ctx, const Error& e, int status = 1);
int fail(Context& ctx, std::string_view message, int status = 1);
// The error-value form stays callable unqualified beside these.
using zarnik::fail;

}  // namespace zarnik::cli
