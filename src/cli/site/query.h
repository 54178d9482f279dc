#pragma once
// The `query` group: list, get, save, save-batch, check, publish, delete over the site
// query library.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/group.h"

namespace zarnik::cli::site {

extern const Family kQueryFamily;

int runQuery(Context& ctx, std::span<const std::string> args);

int runQueryList(Context& ctx, std::span<const std::string> args);
int runQueryGet(Context& ctx, std::span<const std::string> args);
int runQuerySave(Context& ctx, std::span<const std::string> args);
int runQuerySaveBatch(Context& ctx, std::span<const std::string> args);
int runQueryPublish(Context& ctx, std::span<const std::string> args);
int runQueryDelete(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::site
