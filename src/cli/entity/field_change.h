#pragma once
// entity remove-field and entity rename-field: one own property removed, or replaced by the
// same definition under a new name, live or as a staged change.
#include <span>
#include <string>

#include "base/context.h"

namespace zarnik::cli::entity {

enum class FieldChange { Remove, Rename };

int runEntityFieldChange(Context& ctx, FieldChange kind, std::span<const std::string> args);
int runEntityRemoveField(Context& ctx, std::span<const std::string> args);
int runEntityRenameField(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::entity
