#pragma once
// The top-level flow commands: save (draft a flow under its handle), publish and unpublish.
#include <span>
#include <string>

#include "base/context.h"
#include "cli/group.h"

namespace zarnik::cli::flows {

extern const Family kSaveFamily;
extern const Family kPublishFamily;
extern const Family kUnpublishFamily;

int runSave(Context& ctx, std::span<const std::string> args);
int runPublish(Context& ctx, std::span<const std::string> args);
int runUnpublish(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::flows
