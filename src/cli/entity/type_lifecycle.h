/*
 * Declares the four runners of the whole-type entity commands, each taking the run's Context and
 * the command's argument words and returning an int.
 */
#pragma once
// The whole-type commands: create-type, restore-type, set-display-field, delete-type.
#include <span>
#include <string>

#include "base/context.h"

namespace zarnik::cli::entity {

int runEntityTypeCreate(Context& ctx, std::span<const std::string> args);
int runEntityRestoreType(Context& ctx, std::span<const std::string> args);
int runEntitySetDisplayField(Context& ctx, std::span<const std::string> args);
int runEntityTypeDelete(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::entity
