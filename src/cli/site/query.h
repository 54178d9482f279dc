#pragma once
// The `query` group: list, get, save, save-batch, check, publish, delete over the site
// query library.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/command.h"

namespace zarnik::cli::site {

extern const Command kQueryCommand;



}  // namespace zarnik::cli::site
