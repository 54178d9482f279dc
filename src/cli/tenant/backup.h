#pragma once
// The tenant's backup archives: list, manual backup, contents, scoped restore, download
// and deletion. Archives are ".tar.gz" files the client passes through unopened.
#include "cli/command.h"

namespace zarnik::cli::tenant {

// `backup`, which answers an unknown word with its own help text.
extern const Command kBackupCommand;

}  // namespace zarnik::cli::tenant
