#pragma once
// The records of the webhook commands: subscriptions and delivery rows as the platform
// sends them, their JSON output and their text forms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"

namespace zarnik::cli::tenant {

// One subscription. An empty entitySlugs means every entity.
struct WebhookRow {
    std::string id;
    std::string name;
    std::string url;
    bool isActive = false;
    std::optional<std::vector<std::string>> eventTypes;
    std::optional<std::vector<std::string>> entitySlugs;
    std::string createdAt;
    std::string updatedAt;
};

// One delivery attempt record of the audit log.
struct WebhookDeliveryRow {
    std::string id;
    std::string subscriptionId;
    std::string eventType;
    std::string entitySlug;
    std::string entityId;
    std::optional<base::json::Value> payload;
    std::optional<std::int64_t> responseStatus;
    std::string responseBody;
    std::string status;
    std::optional<std::int64_t> attempt;
    std::string nextAttemptAt;
    std::string error;
    std::string createdAt;
};

// A null value decodes to the zero record; `path` names the value in refusals.
Result<WebhookRow> parseWebhookRow(const base::json::Value& v, std::string_view path);
Result<WebhookDeliveryRow> parseWebhookDeliveryRow(const base::json::Value& v, std::string_view path);
// The list under data.`name`: absent or null is empty.
Result<std::vector<WebhookRow>> parseWebhookRows(const base::json::Value& data, std::string_view name);
Result<std::vector<WebhookDeliveryRow>> parseWebhookDeliveryRows(const base::json::Value& data, std::string_view name);

// Keys as the platform names them; created_at and updated_at only when set, lists the
// reply did not carry as null.
base::json::Value webhookRowJSON(const WebhookRow& r);
// id, subscription_id and status always; every other member only when set.
base::json::Value webhookDeliveryRowJSON(const WebhookDeliveryRow& r);

// "entity.created", "entity.updated", "entity.deleted" and "*": what the platform matches,
// exactly and case-sensitively.
bool isWebhookEvent(std::string_view name);
// The delivery statuses the platform knows.
bool isWebhookStatus(std::string_view name);

// Split at ",", each piece trimmed, empty pieces dropped.
std::vector<std::string> parseWebhookTypes(std::string_view text);

// Warns on stderr about the names the platform would never match; they are sent anyway.
void warnUnknownWebhookEvents(Context& ctx, std::string_view kind, const std::vector<std::string>& names);

// Runs of white space become one blank, the ends are trimmed, and past n characters the
// text is cut with "…", the run's key masked first (displayCut).
std::string truncateText(const Context& ctx, std::string_view text, std::size_t n);

// The "events" and "entities" columns: joined by ",", or "-" and "(all entities)".
std::string eventsColumn(const WebhookRow& r);
std::string entitiesColumn(const WebhookRow& r);

void printWebhookBlock(Context& ctx, const WebhookRow& r);

// The signing secret on stdout with the warning that it is shown this once.
void printWebhookSecret(Context& ctx, const std::string& secret);

// One line of the deliveries listing.
std::string deliveryLine(const Context& ctx, const WebhookDeliveryRow& d);

}  // namespace zarnik::cli::tenant
