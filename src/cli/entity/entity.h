#pragma once
// The entity command family: content types and their rows.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/command.h"

namespace zarnik::cli::entity {

extern const Command kEntityCommand;

}  // namespace zarnik::cli::entity
