#pragma once
// The tenant's write-only secret store: values are set and names deleted or listed; the
// platform never returns a value, and no output of these commands ever carries one.
#include "cli/command.h"

namespace zarnik::cli::tenant {

// `secret`: set, list, delete.
extern const Command kSecretCommand;

}  // namespace zarnik::cli::tenant
