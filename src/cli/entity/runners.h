#pragma once
// The leaf runners of the entity family, their declarations and the time-outs they share.
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "cli/command.h"

namespace zarnik::cli::entity {

// Every read command of the family has this fixed time-out in seconds.
inline constexpr long long kReadTimeoutSeconds = 30;
inline constexpr long long kWriteTimeoutSeconds = 60;

// The missing-key line of `entity types` and `entity schema`, which name the family alone.
inline constexpr std::string_view kEntityMissingKeyLine = "zarnik entity: --key is required (or export VELMORA_APIKEY)";

// The declarations of the leaves that run through runLeaf, for the family's table.
extern const LeafInfo kEntityCreateInfo;
extern const LeafInfo kEntityUpdateInfo;
extern const LeafInfo kEntityCreateBatchInfo;
extern const LeafInfo kEntityUpdateBatchInfo;
extern const LeafInfo kEntityDeleteInfo;
extern const LeafInfo kEntityStageListInfo;
extern const LeafInfo kEntityStageDiscardInfo;
extern const LeafInfo kEntityItemsInfo;
extern const LeafInfo kEntityCountInfo;
extern const LeafInfo kEntityGetInfo;
extern const LeafInfo kEntityCreateTypeInfo;
extern const LeafInfo kEntityRestoreTypeInfo;
extern const LeafInfo kEntitySetDisplayFieldInfo;
extern const LeafInfo kEntityDeleteTypeInfo;
extern const LeafInfo kEntityRestoreInfo;
extern const LeafInfo kEntityRestoreBatchInfo;
extern const LeafInfo kEntityStagePublishInfo;
extern const LeafInfo kEntityRemoveFieldInfo;
extern const LeafInfo kEntityRenameFieldInfo;
extern const LeafInfo kEntityAddFieldInfo;
extern const LeafInfo kEntityTypesInfo;
extern const LeafInfo kEntitySchemaInfo;

int runEntityTypes(Context& ctx, std::span<const std::string> args);
int runEntityItems(Context& ctx, std::span<const std::string> args);
int runEntityCount(Context& ctx, std::span<const std::string> args);
int runEntityGet(Context& ctx, std::span<const std::string> args);
int runEntityCreate(Context& ctx, std::span<const std::string> args);
int runEntityUpdate(Context& ctx, std::span<const std::string> args);
int runEntityDelete(Context& ctx, std::span<const std::string> args);
int runEntityCreateBatch(Context& ctx, std::span<const std::string> args);
int runEntityUpdateBatch(Context& ctx, std::span<const std::string> args);

}  // namespace zarnik::cli::entity
