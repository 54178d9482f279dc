// The reply decoders of the command families on arbitrary replies. The first byte picks
// the decoder (its value modulo the number of decoders, in the order of the table below);
// the rest is the reply: read as JSON for the decoders of values, handed over as text to
// the decoders that read the raw reply themselves. A decoder gives a record or an error,
// never a crash.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "cli/bundle.h"
#include "cli/dryrun.h"
#include "cli/entity/schema.h"
#include "cli/entity/write.h"
#include "cli/flows/flow_family.h"
#include "cli/flows/jobs.h"
#include "cli/flows/schedule.h"
#include "cli/gql.h"
#include "cli/site/query_library.h"
#include "cli/site/route_views.h"
#include "cli/tenant/backup_records.h"
#include "cli/tenant/webhook_rows.h"
#include "cli/tenant/wizard.h"
#include "cli/tenant/wizard_media.h"
#include "cli/tenant/wizard_stream.h"

namespace json = zarnik::base::json;
namespace cli = zarnik::cli;
using cli::entity::parseEntityDefinition;
using cli::entity::parseEntitySchema;
using cli::flows::parseFlowList;
using cli::flows::parseFlowSchedule;
using cli::flows::parseJobDetail;
using cli::flows::parseJobSummary;
using cli::site::parseQueryEntryDetail;
using cli::site::parseRouteView;
using cli::tenant::parseBackupContents;
using cli::tenant::parseBackupList;
using cli::tenant::parseBackupRestoreResult;
using cli::tenant::parseBackupRow;
using cli::tenant::parseWebhookDeliveryRow;
using cli::tenant::parseWebhookDeliveryRows;
using cli::tenant::parseWebhookRow;
using cli::tenant::parseWebhookRows;

namespace {

using ValueDecoder = std::function<void(const json::Value&)>;
using TextDecoder = std::function<void(std::string_view)>;

// Decoders of one value of a reply (a row, a record, the data object).
const std::vector<ValueDecoder>& valueDecoders() {
    static const std::vector<ValueDecoder> table = {
        [](const json::Value& v) { (void)parseRouteView(v); },
        [](const json::Value& v) { (void)parseQueryEntryDetail(v, "queries[0]"); },
        [](const json::Value& v) { (void)parseEntitySchema(v); },
        [](const json::Value& v) { (void)parseEntityDefinition(v); },
        [](const json::Value& v) { (void)parseFlowList(v); },
        [](const json::Value& v) { (void)parseFlowSchedule(v, "flowSchedule"); },
        [](const json::Value& v) { (void)parseJobSummary(v, "runFlow"); },
        [](const json::Value& v) { (void)parseJobDetail(v, "flowRunJob"); },
        [](const json::Value& v) { (void)cli::parseDryRunResult(v); },
        [](const json::Value& v) { (void)parseBackupRow(v, "backup"); },
        [](const json::Value& v) { (void)parseBackupList(v, "backups"); },
        [](const json::Value& v) { (void)parseBackupContents(v, "backupContents"); },
        [](const json::Value& v) { (void)parseBackupRestoreResult(v, "restoreBackup"); },
        [](const json::Value& v) { (void)parseWebhookRow(v, "webhook"); },
        [](const json::Value& v) { (void)parseWebhookDeliveryRow(v, "testWebhook"); },
        [](const json::Value& v) { (void)parseWebhookRows(v, "webhooks"); },
        [](const json::Value& v) { (void)parseWebhookDeliveryRows(v, "webhookDeliveries"); },
    };
    return table;
}

// Decoders that read the reply's text themselves.
const std::vector<TextDecoder>& textDecoders() {
    static const std::vector<TextDecoder> table = {
        [](std::string_view t) { (void)cli::parseGraphQLReply(t); },
        [](std::string_view t) {
            // The rows are read back and listed as route list and site status do.
            auto tables = cli::site::parseRouteTables(t);
            if (!tables) return;
            const auto listing = cli::site::routeListing(std::move(*tables), t.size() % 2 == 0);
            for (const cli::site::RouteView& r : listing.rows) (void)cli::site::routeViewJSON(r);
        },
        [](std::string_view t) { (void)cli::site::parseQueryViews(t); },
        [](std::string_view t) { (void)cli::site::parseQueryEntries(t, "query"); },
        [](std::string_view t) { (void)cli::entity::parseRows(t, "items"); },
        [](std::string_view t) { (void)cli::entity::parseBatchItems(t, false); },
        [](std::string_view t) { (void)cli::entity::parseBatchItems(t, true); },
        [](std::string_view t) { (void)cli::parseFlowInput(t, "-"); },
        [](std::string_view t) { (void)cli::tenant::parseWizardList(t); },
        [](std::string_view t) { (void)cli::tenant::parseWizardDeclaration(t); },
        [](std::string_view t) { (void)cli::tenant::parseWizardMediaResult(t); },
        [](std::string_view t) { (void)cli::tenant::parseWizardInstallEvent(t); },
        [](std::string_view t) { (void)cli::tenant::parseWebhookTypes(t); },
    };
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& values = valueDecoders();
    const auto& texts = textDecoders();
    const std::size_t pick = data[0] % (values.size() + texts.size());
    const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
    if (pick < values.size()) {
        auto v = json::parse(reply);
        if (v) values[pick](*v);
    } else {
        texts[pick - values.size()](reply);
    }
    return 0;
}
