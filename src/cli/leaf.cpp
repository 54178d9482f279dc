#include "cli/leaf.h"

#include <ostream>

#include <fmt/format.h>

#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/output.h"

namespace zarnik::cli {

namespace {

// Whether `name` is one of the blank-separated words of `list`.
bool namedIn(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const std::size_t blank = list.find(' ');
        if (list.substr(0, blank) == name) return true;
        if (blank == std::string_view::npos) break;
        list.remove_prefix(blank + 1);
    }
    return false;
}

// "zarnik <name> takes no positional arguments" on stderr.
void refusePositionals(Context& ctx, const LeafInfo& info) {
    ctx.err << "zarnik " << info.displayName() << " takes no positional arguments\n";
}

}  // namespace

void LeafFlags::text(std::string& target, std::string name, std::string usage, std::string def) {
    Binding b{.name = name, .text = &target};
    b.textValue = &set_.stringFlag(std::move(name), std::move(def), std::move(usage));
    bindings_.push_back(std::move(b));
}

void LeafFlags::boolean(bool& target, std::string name, std::string usage, bool def) {
    Binding b{.name = name, .boolean = &target};
    b.boolValue = &set_.boolFlag(std::move(name), def, std::move(usage));
    bindings_.push_back(std::move(b));
}

void LeafFlags::integer(long long& target, std::string name, std::string usage, long long def) {
    Binding b{.name = name, .integer = &target};
    b.intValue = &set_.intFlag(std::move(name), def, std::move(usage));
    bindings_.push_back(std::move(b));
}

void LeafFlags::list(std::vector<std::string>& target, std::string name, std::string usage,
                     base::FlagSet::ValueCheck check) {
    Binding b{.name = name, .list = &target};
    b.listValue = &set_.listFlag(std::move(name), std::move(usage), std::move(check));
    bindings_.push_back(std::move(b));
}

void LeafFlags::optionalText(std::optional<std::string>& target, std::string name, std::string usage) {
    Binding b{.name = name, .optText = &target};
    b.textValue = &set_.stringFlag(std::move(name), "", std::move(usage));
    bindings_.push_back(std::move(b));
}

void LeafFlags::optionalBoolean(std::optional<bool>& target, std::string name, std::string usage) {
    Binding b{.name = name, .optBoolean = &target};
    b.boolValue = &set_.boolFlag(std::move(name), false, std::move(usage));
    bindings_.push_back(std::move(b));
}

void LeafFlags::optionalInteger(std::optional<long long>& target, std::string name, std::string usage) {
    Binding b{.name = name, .optInteger = &target};
    b.intValue = &set_.intFlag(std::move(name), 0, std::move(usage));
    bindings_.push_back(std::move(b));
}

void LeafFlags::json(bool& target) {
    Binding b{.name = "json", .boolean = &target};
    b.boolValue = &jsonFlag(set_);
    bindings_.push_back(std::move(b));
}

void jsonOnly(LeafFlags& f, JsonOnly& o) { f.json(o.json); }

void LeafFlags::commit() {
    for (const Binding& b : bindings_) {
        const bool given = set_.isSet(b.name);
        if (b.text) *b.text = *b.textValue;
        if (b.boolean) *b.boolean = *b.boolValue;
        if (b.integer) *b.integer = *b.intValue;
        if (b.list) *b.list = *b.listValue;
        if (b.optText) *b.optText = given ? std::optional<std::string>(*b.textValue) : std::nullopt;
        if (b.optBoolean) *b.optBoolean = given ? std::optional<bool>(*b.boolValue) : std::nullopt;
        if (b.optInteger) *b.optInteger = given ? std::optional<long long>(*b.intValue) : std::nullopt;
    }
}

LeafCommandLine::LeafCommandLine(Context& c, const LeafInfo& i)
    : ctx(c), info(i), flags(std::string(i.displayName()), c.err) {
    url = &flags.stringFlag("url", "", std::string(i.urlHelp));
    key = &flags.stringFlag("key", "", std::string(i.keyHelp));
    flags.setUsageLine("usage: zarnik " + i.usageLine());
}

bool LeafCommandLine::refusesEarly(std::span<const std::string> args) {
    if (info.positionals != PositionalRefusal::earlyWithLine && info.positionals != PositionalRefusal::earlyWithUsage)
        return false;
    const std::vector<std::string> bools = flags.boolNames();
    if (base::reorderFlagsForParse(args, bools).positionals.empty()) return false;
    LeafContext leaf(ctx, info);
    if (info.positionals == PositionalRefusal::earlyWithUsage) {
        leaf.usage();
    } else {
        refusePositionals(ctx, info);
    }
    return true;
}

bool LeafCommandLine::refusesLate(std::span<const std::string> positionals) {
    if (info.positionals != PositionalRefusal::lateWithLine || positionals.empty()) return false;
    refusePositionals(ctx, info);
    return true;
}

std::optional<std::vector<std::string>> LeafCommandLine::parse(std::span<const std::string> args) {
    const std::vector<std::string> bools = flags.boolNames();
    base::SplitArgs split = base::reorderFlagsForParse(args, bools);
    if (!flags.parse(split.flags)) return std::nullopt;
    return std::move(split.positionals);
}

bool LeafCommandLine::refusesInvalidText(std::span<const std::string> positionals) {
    LeafContext leaf(ctx, info);
    for (std::size_t i = 0; i < positionals.size(); ++i) {
        if (i < 64 && (info.localPathArgs & pathArg(static_cast<unsigned>(i)))) continue;
        if (i >= 64 && info.localPathArgs == kEveryArg) continue;
        if (auto st = checkPayloadUTF8(positionals[i], fmt::format("argument {}", i + 1)); !st) {
            leaf.refuse(st.error().message);
            return true;
        }
    }
    for (const base::FlagSet::GivenText& t : flags.givenTexts()) {
        if (t.name == "url" || namedIn(info.localPathFlags, t.name)) continue;
        if (auto st = checkPayloadUTF8(t.value, "--" + t.name); !st) {
            leaf.refuse(st.error().message);
            return true;
        }
    }
    return false;
}

std::optional<Endpoint> LeafCommandLine::resolve() {
    Endpoint e = envFallback(ctx, *url, *key);
    // A key of blanks goes out as no key at all: it is a missing one. The environment's is
    // sent as a word of the command line is, so it must be text too.
    if (!hasKey(e.key)) e.key.clear();
    if (!e.key.empty() && key->empty()) {
        if (auto st = checkPayloadUTF8(e.key, "VELMORA_APIKEY"); !st) {
            LeafContext(ctx, info).refuse(st.error().message);
            return std::nullopt;
        }
    }
    if (!e.key.empty()) return e;
    if (info.missingKeyLine.empty())
        ctx.err << "zarnik " << info.displayName() << ": --key is required (or export VELMORA_APIKEY)\n";
    else
        ctx.err << info.missingKeyLine << "\n";
    return std::nullopt;
}

int LeafContext::refuse(std::string_view text) { return printRefusal(*this, info.displayName(), text); }

int LeafContext::refuseLine(std::string_view line) { return printRefusalLine(*this, line); }

int LeafContext::failNamed(std::string_view text, int status) {
    return printNamedFailure(*this, info.displayName(), text, status);
}

int LeafContext::usage() {
    err << "usage: zarnik " << info.usageLine() << "\n";
    return 2;
}

}  // namespace zarnik::cli
