#pragma once
// The leaves of the entity family: the options each one binds its flags to and its
// declaration. Each leaf is declared once, in the file that runs it; the family's table
// (entity.cpp) makes its rows from these declarations.
#include <string>
#include <string_view>
#include <vector>

#include "cli/leaf.h"

namespace zarnik::cli::entity {

// Every read command of the family has this fixed time-out in seconds.
inline constexpr long long kReadTimeoutSeconds = 30;
inline constexpr long long kWriteTimeoutSeconds = 60;

// The missing-key line of `entity types` and `entity schema`, which name the family alone.
inline constexpr std::string_view kEntityMissingKeyLine = "zarnik entity: --key is required (or export VELMORA_APIKEY)";

struct ItemsOptions {
    std::string fields;
    bool allFields = false;
    std::string relationFields;
    long long limit = 20;
    long long offset = 0;
    std::string search;
    std::string where;
    bool json = false;
};

struct CountOptions {
    std::string where;
    std::string search;
};

struct GetOptions {
    std::string fields;
    bool allFields = false;
    std::string field;
    long long offset = 0;
    long long length = 0;
    std::string relationFields;
    std::string slug;
    std::string out;
};

struct WriteOptions {
    std::string data;
    bool quiet = false;
};

struct BatchOptions {
    bool ndjson = false;
    bool keepGoing = false;
    bool json = false;
};

struct CreateTypeOptions {
    std::string name;
    std::string description;
    std::string extends;
    std::string displayField;
    std::string from;
    std::vector<std::string> fields;
};

struct DisplayFieldOptions {
    bool clear = false;
};

struct DeleteTypeOptions {
    bool yes = false;
    bool force = false;
};

struct FieldChangeOptions {
    bool yes = false;
    bool stage = false;
    bool noMove = false;
    std::string name;  // remove-field
    std::string from;  // rename-field
    std::string to;
};

struct AddFieldOptions {
    std::string name = {}, type = {}, label = {}, editor = {}, config = {}, computed = {};
    std::vector<std::string> optionTexts = {};
    std::string entityRef = {};
    bool required = false, unique = false, isArray = false, localized = false;
    bool yes = false, stage = false;
    std::string cast = {};
    bool noCast = false;
};

struct StageListOptions {
    bool json = false;
    bool noImpact = false;
};

struct StagePublishOptions {
    bool force = false;
    bool yes = false;
};

// In the order of the family's valid-words line.
extern const LeafSpec<JsonOnly> kEntityTypes;             // entity.cpp
extern const LeafSpec<JsonOnly> kEntitySchema;            // definition.cpp
extern const LeafSpec<ItemsOptions> kEntityItems;         // items.cpp
extern const LeafSpec<GetOptions> kEntityGet;             // get.cpp
extern const LeafSpec<WriteOptions> kEntityCreate;        // write.cpp
extern const LeafSpec<WriteOptions> kEntityUpdate;
extern const LeafSpec<BatchOptions> kEntityCreateBatch;
extern const LeafSpec<BatchOptions> kEntityUpdateBatch;
extern const LeafSpec<NoOptions> kEntityDelete;
extern const LeafSpec<NoOptions> kEntityRestore;          // restore.cpp
extern const LeafSpec<NoOptions> kEntityRestoreBatch;
extern const LeafSpec<DeleteTypeOptions> kEntityDeleteType;  // type_lifecycle.cpp
extern const LeafSpec<CreateTypeOptions> kEntityCreateType;
extern const LeafSpec<NoOptions> kEntityRestoreType;
extern const LeafSpec<AddFieldOptions> kEntityAddField;   // add_field.cpp
extern const LeafSpec<DisplayFieldOptions> kEntitySetDisplayField;  // type_lifecycle.cpp
extern const LeafSpec<FieldChangeOptions> kEntityRemoveField;       // field_change.cpp
extern const LeafSpec<FieldChangeOptions> kEntityRenameField;
extern const LeafSpec<CountOptions> kEntityCount;         // items.cpp
extern const LeafSpec<StageListOptions> kEntityStageList;  // stage.cpp
extern const LeafSpec<StagePublishOptions> kEntityStagePublish;
extern const LeafSpec<NoOptions> kEntityStageDiscard;

}  // namespace zarnik::cli::entity
