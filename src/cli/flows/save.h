#pragma once
// The top-level flow commands: save (draft a flow under its handle), publish and unpublish.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/command.h"

namespace zarnik::cli::flows {

extern const Command kSaveCommand;
extern const Command kPublishCommand;
extern const Command kUnpublishCommand;


}  // namespace zarnik::cli::flows
