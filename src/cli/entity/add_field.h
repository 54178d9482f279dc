#pragma once
// entity add-field: append or replace one property of a type, live or as a staged change.
#include <span>
#include <string>

#include "base/context.h"

namespace zarnik::cli::entity {

int runEntityAddField(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::entity
