#pragma once
// The site as a whole: the one-screen status and the full publish (`site`), and the
// inventories of templates and static files (`template list`, `static list`).
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/flags.h"
#include "cli/env.h"
#include "cli/group.h"
#include "cli/leaf.h"

namespace zarnik::cli::site {

extern const Family kSiteFamily;
extern const Family kTemplateFamily;
extern const Family kStaticFamily;

// For the leaves that refuse positionals before their flags are parsed: whether args hold
// any (after the flags and their values are set aside), after printing "zarnik <path> takes
// no positional arguments" on stderr. The leaf then returns 2.
template <class Options>
bool refusesPositionals(Context& ctx, const LeafSpec<Options>& spec, std::span<const std::string> args) {
    LeafCommand cmd(ctx, std::string(spec.info.path), /*online=*/true, spec.info.urlHelp, spec.info.keyHelp);
    Options options{};
    LeafFlags flags(cmd.flags);
    if (spec.flags) spec.flags(flags, options);
    const std::vector<std::string> bools = cmd.flags.boolNames();
    if (base::reorderFlagsForParse(args, bools).positionals.empty()) return false;
    ctx.err << "zarnik " << spec.info.path << " takes no positional arguments\n";
    return true;
}

int runSite(Context& ctx, std::span<const std::string> args);
int runTemplate(Context& ctx, std::span<const std::string> args);
int runStatic(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::site
