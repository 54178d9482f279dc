#pragma once
// The entity command family: content types and their rows.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/group.h"

namespace zarnik::cli::entity {

extern const Family kEntityFamily;

// The arguments after the word "entity".
int runEntity(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::entity
