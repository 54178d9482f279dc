#pragma once
// The entity command family: content types and their rows.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/command.h"

namespace zarnik::cli::entity {

extern const Command kEntityCommand;

// The arguments after the word "entity".
int runEntity(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::entity
