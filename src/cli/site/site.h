#pragma once
// The site as a whole: the one-screen status and the full publish (`site`), and the
// inventories of templates and static files (`template list`, `static list`).
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/flags.h"
#include "cli/env.h"
#include "cli/command.h"
#include "cli/leaf.h"

namespace zarnik::cli::site {

extern const Command kSiteCommand;
extern const Command kTemplateCommand;
extern const Command kStaticCommand;

int runTemplate(Context& ctx, std::span<const std::string> args);
int runStatic(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::site
