#include "cli/leaf.h"

#include <ostream>

#include "cli/jsonout.h"

namespace zarnik::cli {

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

bool refusesEarly(LeafCommand& cmd, const LeafInfo& info, std::span<const std::string> args) {
    if (info.positionals == EarlyPositionals::parsed) return false;
    const std::vector<std::string> bools = cmd.flags.boolNames();
    if (base::reorderFlagsForParse(args, bools).positionals.empty()) return false;
    if (info.positionals == EarlyPositionals::refusedUsage) {
        cmd.usage(info.usage);
    } else {
        cmd.ctx.err << "zarnik " << info.flagSetName() << " takes no positional arguments\n";
    }
    return true;
}

std::optional<Endpoint> resolveFor(LeafCommand& cmd, const LeafInfo& info) {
    if (info.missingKeyLine.empty()) return cmd.resolve();
    Endpoint e = envFallback(cmd.ctx, cmd.url ? *cmd.url : "", cmd.key ? *cmd.key : "");
    if (e.key.empty()) {
        cmd.ctx.err << info.missingKeyLine << "\n";
        return std::nullopt;
    }
    return e;
}

int fail(Context& ctx, const Error& e, int status) { return fail(ctx, e.message, status); }

int fail(Context& ctx, std::string_view message, int status) {
    ctx.err << "✗ " << message << "\n";
    return status;
}

}  // namespace zarnik::cli
