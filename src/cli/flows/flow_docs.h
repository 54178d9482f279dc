#pragma once
// Flow handles and drafts: drafting a flow under its handle (creating the handle or
// patching its metadata first), publishing and unpublishing one flow. The commands that
// write flows (save, publish, unpublish, and those that apply bundles) build on these.
#include <optional>
#include <string>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "cli/bundle.h"
#include "cli/platform.h"

namespace zarnik::cli::flows {

// Makes sure the handle `slug` exists (creating it, or patching the metadata the file's
// handle gives), then drafts the file's raw flow text under it. Prints the handle lines
// ("✓ handle created: ...", "✓ handle metadata updated: ...") on stdout. Returns slug.
// A create, patch or draft-save reply must carry its result object.
Result<std::string> saveFlowDoc(Context& ctx, PlatformClient& client, const VelflowFile& file,
                                const std::string& slug);

// Patches an existing handle's metadata with what `handle` gives; the name is never
// patched. Prints "✓ handle metadata updated: <slug>" on stdout.
Status updateHandleMetadata(Context& ctx, PlatformClient& client, const std::string& slug,
                            const VelflowHandle& handle);

// Adds the handle's metadata to the variables of a handle create: the members it gives,
// and file_mode always ("auto" when not given). Without a handle object, nothing.
void applyHandleMetadataVars(base::json::Value& vars, const std::optional<VelflowHandle>& handle);

// Promotes the handle's draft live; a reply that says it did not fails.
Status publishFlow(PlatformClient& client, const std::string& slug);

// Takes the live document off (the server keeps it as the draft); false when it was not
// live. A reply without the result object fails.
Result<bool> unpublishFlow(PlatformClient& client, const std::string& slug);

}  // namespace zarnik::cli::flows
