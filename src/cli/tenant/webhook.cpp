#include "cli/tenant/webhook.h"

#include <ostream>

#include <fmt/format.h>

#include "base/gofmt.h"
#include "base/json.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/jsonout.h"
#include "cli/platform.h"
#include "cli/tenant/webhook_rows.h"

namespace zarnik::cli::tenant {

namespace json = base::json;
using json::Value;

namespace {

constexpr std::string_view kWebhooksQuery =
    "query Webhooks {\n"
    "  webhooks { id name url is_active event_types entity_slugs created_at updated_at }\n"
    "}";
constexpr std::string_view kWebhookQuery =
    "query Webhook($id: ID!) {\n"
    "  webhook(id: $id) { id name url is_active event_types entity_slugs created_at updated_at }\n"
    "}";
constexpr std::string_view kCreateWebhookMutation =
    "mutation CreateWebhook($name: String!, $url: String!, $event_types: [String!], $entity_slugs: [String]) {\n"
    "  createWebhook(name: $name, url: $url, event_types: $event_types, entity_slugs: $entity_slugs) {\n"
    "    webhook { id name url is_active event_types entity_slugs created_at updated_at }\n"
    "    secret\n"
    "  }\n"
    "}";
constexpr std::string_view kUpdateWebhookMutation =
    "mutation UpdateWebhook($id: ID!, $name: String, $url: String, $event_types: [String!], $entity_slugs: "
    "[String], $is_active: Boolean) {\n"
    "  updateWebhook(id: $id, name: $name, url: $url, event_types: $event_types, entity_slugs: $entity_slugs, "
    "is_active: $is_active) { id name url is_active event_types entity_slugs created_at updated_at }\n"
    "}";
constexpr std::string_view kDeleteWebhookMutation =
    "mutation DeleteWebhook($id: ID!) {\n"
    "  deleteWebhook(id: $id)\n"
    "}";
constexpr std::string_view kTestWebhookMutation =
    "mutation TestWebhook($id: ID!) {\n"
    "  testWebhook(id: $id) { id subscription_id event_type entity_slug entity_id payload response_status "
    "response_body status attempt next_attempt_at error created_at }\n"
    "}";
constexpr std::string_view kWebhookDeliveriesQuery =
    "query WebhookDeliveries($webhook_id: ID, $limit: Int, $offset: Int, $status: String) {\n"
    "  webhookDeliveries(webhook_id: $webhook_id, limit: $limit, offset: $offset, status: $status) { id "
    "subscription_id event_type entity_slug entity_id payload response_status response_body status attempt "
    "next_attempt_at error created_at }\n"
    "}";
constexpr std::string_view kWebhookDeliveriesCountQuery =
    "query WebhookDeliveriesCount($webhook_id: ID, $status: String) {\n"
    "  webhookDeliveriesCount(webhook_id: $webhook_id, status: $status)\n"
    "}";
constexpr std::string_view kReplayWebhookDeliveryMutation =
    "mutation ReplayWebhookDelivery($id: ID!) {\n"
    "  replayWebhookDelivery(id: $id)\n"
    "}";
constexpr std::string_view kRotateWebhookSecretMutation =
    "mutation RotateWebhookSecret($id: ID!) {\n"
    "  rotateWebhookSecret(id: $id) {\n"
    "    webhook { id name url is_active event_types entity_slugs created_at updated_at }\n"
    "    secret\n"
    "  }\n"
    "}";

constexpr long long kWebhookTimeoutSeconds = 30;

// A single-tenant server has no webhook fields in its schema and says so in a GraphQL
// error; the user learns why rather than only that the field is unknown.
Error webhookErrorHint(const Error& e) {
    std::string lower = base::unicode::toLower(e.message);
    if (lower.find("cannot query field") == std::string::npos || lower.find("webhook") == std::string::npos)
        return e;
    return Error(e.message +
                 " — webhooks exist only in multi-tenant (SaaS) mode; a single-tenant CMS has no webhook API (its "
                 "outbound hooks are the plugin pipeline)");
}

// One request and its data as an object; failures printed, nothing returned.
std::optional<Value> request(Context& ctx, PlatformClient& client, std::string_view query, const Value& vars) {
    auto data = client.post(query, vars);
    if (!data) {
        ctx.err << "✗ " << webhookErrorHint(data.error()).message << "\n";
        return std::nullopt;
    }
    auto obj = json::parseData(*data);
    if (!obj) {
        ctx.err << "✗ decode: " << obj.error().message << "\n";
        return std::nullopt;
    }
    return std::move(*obj);
}

int decodeFailed(Context& ctx, const Error& e) {
    ctx.err << "✗ decode: " << e.message << "\n";
    return 1;
}

int notFound(Context& ctx, std::string_view id) {
    ctx.err << "✗ webhook " << base::quote(id) << " not found (zarnik webhook list shows the ids)\n";
    return 1;
}

Value idVars(const std::string& id) {
    Value v = Value::object();
    v["id"] = id;
    return v;
}

// A leaf's flag set: --url, --key and --json.
struct WebhookCommand {
    WebhookCommand(Context& ctx, std::string path) : leaf(ctx, std::move(path)), asJSON(jsonFlag(leaf.flags)) {}
    LeafCommand leaf;
    bool& asJSON;

    std::optional<PlatformClient> connect() {
        auto endpoint = leaf.resolve();
        if (!endpoint) return std::nullopt;
        return std::optional<PlatformClient>(std::in_place, leaf.ctx, std::move(*endpoint), kWebhookTimeoutSeconds);
    }
};

// The subscription and its signing secret, as create and rotate-secret answer.
struct WebhookWithSecret {
    WebhookRow webhook;
    std::string secret;
};

Result<WebhookWithSecret> parseWebhookWithSecret(const Value& data, std::string_view field) {
    WebhookWithSecret out;
    auto obj = json::readObject(data, field, "");
    if (!obj) return std::unexpected(obj.error());
    if (!*obj) return out;
    const std::string at(field);
    const std::string hookAt = json::memberPath(at, "webhook");
    if (const Value* w = json::member(**obj, "webhook")) {
        auto row = parseWebhookRow(*w, hookAt);
        if (!row) return std::unexpected(row.error());
        out.webhook = std::move(*row);
    }
    if (auto st = json::readText(**obj, "secret", at, out.secret); !st) return std::unexpected(st.error());
    return out;
}

Value webhookWithSecretJSON(const WebhookWithSecret& w) {
    Value v = Value::object();
    v["webhook"] = webhookRowJSON(w.webhook);
    v["secret"] = w.secret;
    return v;
}

// The subscription under data.`field`, or nothing when the server sent null.
Result<std::optional<WebhookRow>> parseOptionalRow(const Value& data, std::string_view field) {
    const Value* m = json::given(data, field);
    if (!m) return std::optional<WebhookRow>{};
    auto row = parseWebhookRow(*m, field);
    if (!row) return std::unexpected(row.error());
    return std::optional<WebhookRow>(std::move(*row));
}

int runWebhookList(Context& ctx, std::span<const std::string> args) {
    WebhookCommand cmd(ctx, "webhook list");
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    if (!pos->empty()) return cmd.leaf.usage("webhook list [--json] --url … --key …");
    auto client = cmd.connect();
    if (!client) return 2;
    auto data = request(ctx, *client, kWebhooksQuery, Value(nullptr));
    if (!data) return 1;
    auto rows = parseWebhookRows(*data, "webhooks");
    if (!rows) return decodeFailed(ctx, rows.error());
    if (cmd.asJSON) {
        Value list = Value::array();
        for (const WebhookRow& r : *rows) list.push_back(webhookRowJSON(r));
        Value doc = Value::object();
        doc["webhooks"] = std::move(list);
        doc["count"] = rows->size();
        return printJSON(ctx, doc);
    }
    if (rows->empty()) {
        ctx.out << "no webhooks configured\n";
        ctx.out.flush();
        ctx.err << "create one: zarnik webhook create --name <name> --hook https://<receiver>/hook --events "
                   "entity.created,entity.updated --url … --key …\n";
        return 0;
    }
    ctx.out << "✓ " << rows->size() << " webhook(s) — id  active  events  entities  url  name\n";
    for (const WebhookRow& r : *rows) {
        ctx.out << fmt::format("{}  {}  {}  {}  {}  {}\n", r.id, r.isActive ? "yes" : "no", eventsColumn(r),
                               entitiesColumn(r), r.url, r.name);
    }
    return 0;
}

int runWebhookGet(Context& ctx, std::span<const std::string> args) {
    WebhookCommand cmd(ctx, "webhook get");
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.leaf.usage("webhook get <id> [--json] --url … --key …");
    const std::string& id = (*pos)[0];
    auto client = cmd.connect();
    if (!client) return 2;
    auto data = request(ctx, *client, kWebhookQuery, idVars(id));
    if (!data) return 1;
    auto row = parseOptionalRow(*data, "webhook");
    if (!row) return decodeFailed(ctx, row.error());
    if (!*row) return notFound(ctx, id);
    if (cmd.asJSON) return printJSON(ctx, webhookRowJSON(**row));
    ctx.out << "webhook " << (*row)->id << "\n";
    printWebhookBlock(ctx, **row);
    return 0;
}

int runWebhookCreate(Context& ctx, std::span<const std::string> args) {
    WebhookCommand cmd(ctx, "webhook create");
    base::FlagSet& f = cmd.leaf.flags;
    std::string& name = f.stringFlag("name", "", "human name for the subscription (required)");
    std::string& hook = f.stringFlag("hook", "", "receiver URL, https://… (required)");
    std::string& events = f.stringFlag(
        "events", "", "comma-separated event types: entity.created,entity.updated,entity.deleted,* (required)");
    std::string& entities =
        f.stringFlag("entities", "", "comma-separated entity slugs to scope the subscription (default: all entities)");
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    if (!pos->empty()) {
        return cmd.leaf.usage(
            "webhook create --name <n> --hook <url> --events a,b [--entities x,y] [--json] --url … --key …");
    }
    if (base::unicode::trimSpace(name).empty() || base::unicode::trimSpace(hook).empty()) {
        ctx.err << "zarnik webhook create: --name and --hook are required\n";
        return 2;
    }
    std::vector<std::string> eventList = parseWebhookTypes(events);
    if (eventList.empty()) {
        ctx.err << "zarnik webhook create: --events must name at least one event type (entity.created, "
                   "entity.updated, entity.deleted, *)\n";
        return 2;
    }
    warnUnknownWebhookEvents(ctx, "event type(s)", eventList);
    std::vector<std::string> entityList = parseWebhookTypes(entities);
    auto client = cmd.connect();
    if (!client) return 2;

    Value vars = Value::object();
    vars["name"] = name;
    vars["url"] = hook;
    vars["event_types"] = eventList;
    if (!entityList.empty()) vars["entity_slugs"] = entityList;
    auto data = request(ctx, *client, kCreateWebhookMutation, vars);
    if (!data) return 1;
    auto created = parseWebhookWithSecret(*data, "createWebhook");
    if (!created) return decodeFailed(ctx, created.error());
    if (cmd.asJSON) return printJSON(ctx, webhookWithSecretJSON(*created));
    ctx.out << "✓ webhook created\n";
    printWebhookBlock(ctx, created->webhook);
    printWebhookSecret(ctx, created->secret);
    return 0;
}

int runWebhookUpdate(Context& ctx, std::span<const std::string> args) {
    WebhookCommand cmd(ctx, "webhook update");
    base::FlagSet& f = cmd.leaf.flags;
    std::string& name = f.stringFlag("name", "", "new subscription name");
    std::string& hook = f.stringFlag("hook", "", "new receiver URL");
    std::string& events = f.stringFlag("events", "", "new comma-separated event types");
    std::string& entities = f.stringFlag("entities", "", "new comma-separated entity slugs (\"\" = all entities)");
    bool& active = f.boolFlag("active", false, "activate the subscription");
    bool& inactive = f.boolFlag("inactive", false, "deactivate the subscription");
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) {
        return cmd.leaf.usage(
            "webhook update <id> [--name n] [--hook url] [--events a,b] [--entities x,y] [--active|--inactive] "
            "[--json] --url … --key …");
    }
    if (active && inactive) {
        ctx.err << "zarnik webhook update: --active and --inactive are mutually exclusive\n";
        return 2;
    }
    const std::string& id = (*pos)[0];
    Value vars = idVars(id);
    if (f.isSet("name")) {
        if (base::unicode::trimSpace(name).empty()) {
            ctx.err << "zarnik webhook update: --name must not be empty\n";
            return 2;
        }
        vars["name"] = name;
    }
    if (f.isSet("hook")) {
        if (base::unicode::trimSpace(hook).empty()) {
            ctx.err << "zarnik webhook update: --hook must not be empty\n";
            return 2;
        }
        vars["url"] = hook;
    }
    if (f.isSet("events")) {
        std::vector<std::string> list = parseWebhookTypes(events);
        if (list.empty()) {
            ctx.err << "zarnik webhook update: --events must name at least one event type (an empty list would make "
                       "the subscription never fire)\n";
            return 2;
        }
        warnUnknownWebhookEvents(ctx, "event type(s)", list);
        vars["event_types"] = list;
    }
    if (f.isSet("entities")) vars["entity_slugs"] = parseWebhookTypes(entities);
    // --inactive=false asks for an active subscription; it must not deactivate it.
    if (f.isSet("active")) {
        vars["is_active"] = active;
    } else if (f.isSet("inactive")) {
        vars["is_active"] = !inactive;
    }
    if (vars.size() == 1) {
        ctx.err << "zarnik webhook update: nothing to change — pass at least one of "
                   "--name/--hook/--events/--entities/--active/--inactive\n";
        return 2;
    }
    auto client = cmd.connect();
    if (!client) return 2;
    auto data = request(ctx, *client, kUpdateWebhookMutation, vars);
    if (!data) return 1;
    auto row = parseOptionalRow(*data, "updateWebhook");
    if (!row) return decodeFailed(ctx, row.error());
    if (!*row) return notFound(ctx, id);
    if (cmd.asJSON) return printJSON(ctx, webhookRowJSON(**row));
    ctx.out << "✓ webhook updated\n";
    printWebhookBlock(ctx, **row);
    return 0;
}

// The boolean that delete and replay answer with.
Result<bool> parseFlag(const Value& data, std::string_view field) {
    bool b = false;
    if (auto st = json::readBool(data, field, "", b); !st) return std::unexpected(st.error());
    return b;
}

int runWebhookDelete(Context& ctx, std::span<const std::string> args) {
    WebhookCommand cmd(ctx, "webhook delete");
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.leaf.usage("webhook delete <id> [--json] --url … --key …");
    const std::string& id = (*pos)[0];
    auto client = cmd.connect();
    if (!client) return 2;
    auto data = request(ctx, *client, kDeleteWebhookMutation, idVars(id));
    if (!data) return 1;
    auto deleted = parseFlag(*data, "deleteWebhook");
    if (!deleted) return decodeFailed(ctx, deleted.error());
    if (cmd.asJSON) {
        Value doc = Value::object();
        doc["id"] = id;
        doc["deleted"] = *deleted;
        int st = printJSON(ctx, doc);
        return *deleted ? st : 1;
    }
    if (!*deleted) {
        ctx.err << "✗ webhook " << base::quote(id)
                << " not found — nothing deleted (zarnik webhook list shows the ids)\n";
        return 1;
    }
    ctx.out << "✓ deleted webhook " << id << " (its delivery rows too)\n";
    return 0;
}

int runWebhookTest(Context& ctx, std::span<const std::string> args) {
    WebhookCommand cmd(ctx, "webhook test");
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.leaf.usage("webhook test <id> [--json] --url … --key …");
    const std::string& id = (*pos)[0];
    auto client = cmd.connect();
    if (!client) return 2;
    auto data = request(ctx, *client, kTestWebhookMutation, idVars(id));
    if (!data) return 1;
    const Value* m = json::given(*data, "testWebhook");
    if (!m) return notFound(ctx, id);
    auto delivery = parseWebhookDeliveryRow(*m, "testWebhook");
    if (!delivery) return decodeFailed(ctx, delivery.error());
    if (cmd.asJSON) return printJSON(ctx, webhookDeliveryRowJSON(*delivery));
    ctx.out << "✓ test delivery queued: " << delivery->id << " (status " << delivery->status << ")\n";
    ctx.out.flush();
    ctx.err << "the worker delivers it on its next poll — check: zarnik webhook deliveries --webhook " << id
            << " --limit 5\n";
    return 0;
}

int runWebhookDeliveries(Context& ctx, std::span<const std::string> args) {
    WebhookCommand cmd(ctx, "webhook deliveries");
    base::FlagSet& f = cmd.leaf.flags;
    std::string& webhook = f.stringFlag("webhook", "", "only this subscription's deliveries");
    std::string& status = f.stringFlag(
        "status", "", "only this status (pending|processing|success|retry|failed_4xx|dead_letter|circuit_open)");
    long long& limit = f.intFlag("limit", 20, "page size");
    long long& offset = f.intFlag("offset", 0, "page offset");
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    if (!pos->empty()) {
        return cmd.leaf.usage(
            "webhook deliveries [--webhook <id>] [--status s] [--limit N] [--offset N] [--json] --url … --key …");
    }
    if (limit < 1) {
        ctx.err << "zarnik webhook deliveries: --limit must be positive\n";
        return 2;
    }
    if (!status.empty() && !isWebhookStatus(status)) {
        ctx.err << "⚠ unknown delivery status " << base::quote(status)
                << " — known: pending, processing, success, retry, failed_4xx, dead_letter, circuit_open\n";
    }
    auto client = cmd.connect();
    if (!client) return 2;

    Value filters = Value::object();
    if (!webhook.empty()) filters["webhook_id"] = webhook;
    if (!status.empty()) filters["status"] = status;
    Value vars = filters;
    vars["limit"] = limit;
    vars["offset"] = offset;
    auto data = request(ctx, *client, kWebhookDeliveriesQuery, vars);
    if (!data) return 1;
    auto rows = parseWebhookDeliveryRows(*data, "webhookDeliveries");
    if (!rows) return decodeFailed(ctx, rows.error());

    // Without the count the listing still stands; the total is then what this page shows.
    long long total = offset + static_cast<long long>(rows->size());
    if (auto count = client->post(kWebhookDeliveriesCountQuery, filters); !count) {
        ctx.err << "⚠ total unavailable: " << webhookErrorHint(count.error()).message << "\n";
    } else if (auto obj = json::parseData(*count); obj) {
        std::int64_t n = 0;
        if (json::readInt(*obj, "webhookDeliveriesCount", "", n)) total = n;
    }

    if (cmd.asJSON) {
        Value doc = Value::object();
        if (!webhook.empty()) doc["webhook_id"] = webhook;
        if (!status.empty()) doc["status"] = status;
        doc["count"] = rows->size();
        doc["total"] = total;
        doc["limit"] = limit;
        doc["offset"] = offset;
        Value list = Value::array();
        for (const WebhookDeliveryRow& d : *rows) list.push_back(webhookDeliveryRowJSON(d));
        doc["deliveries"] = std::move(list);
        return printJSON(ctx, doc);
    }
    if (rows->empty()) {
        ctx.out << "no deliveries match the filters\n";
        return 0;
    }
    ctx.out << "✓ " << rows->size() << " of " << total
            << " delivery row(s) — id  status  event  entity  attempt  http  created_at  error\n";
    for (const WebhookDeliveryRow& d : *rows) ctx.out << deliveryLine(d) << "\n";
    const long long shown = offset + static_cast<long long>(rows->size());
    if (shown < total) {
        ctx.out.flush();
        ctx.err << "next page: --offset " << shown << "\n";
    }
    return 0;
}

int runWebhookReplay(Context& ctx, std::span<const std::string> args) {
    WebhookCommand cmd(ctx, "webhook replay");
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.leaf.usage("webhook replay <delivery-id> [--json] --url … --key …");
    const std::string& id = (*pos)[0];
    auto client = cmd.connect();
    if (!client) return 2;
    auto data = request(ctx, *client, kReplayWebhookDeliveryMutation, idVars(id));
    if (!data) return 1;
    auto replayed = parseFlag(*data, "replayWebhookDelivery");
    if (!replayed) return decodeFailed(ctx, replayed.error());
    if (cmd.asJSON) {
        Value doc = Value::object();
        doc["id"] = id;
        doc["replayed"] = *replayed;
        int st = printJSON(ctx, doc);
        return *replayed ? st : 1;
    }
    if (!*replayed) {
        ctx.err << "✗ delivery " << base::quote(id)
                << " not found — nothing re-queued (zarnik webhook deliveries lists the ids)\n";
        return 1;
    }
    ctx.out << "✓ replay queued for delivery " << id << " (status retry, due now)\n";
    return 0;
}

int runWebhookRotateSecret(Context& ctx, std::span<const std::string> args) {
    WebhookCommand cmd(ctx, "webhook rotate-secret");
    auto pos = cmd.leaf.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.leaf.usage("webhook rotate-secret <id> [--json] --url … --key …");
    auto client = cmd.connect();
    if (!client) return 2;
    auto data = request(ctx, *client, kRotateWebhookSecretMutation, idVars((*pos)[0]));
    if (!data) return 1;
    auto rotated = parseWebhookWithSecret(*data, "rotateWebhookSecret");
    if (!rotated) return decodeFailed(ctx, rotated.error());
    if (cmd.asJSON) return printJSON(ctx, webhookWithSecretJSON(*rotated));
    ctx.out << "✓ secret rotated for webhook " << rotated->webhook.id << "\n";
    printWebhookSecret(ctx, rotated->secret);
    return 0;
}

constexpr Leaf kWebhookLeaves[] = {
    {.word = "list", .run = runWebhookList},
    {.word = "get", .run = runWebhookGet},
    {.word = "create", .run = runWebhookCreate},
    {.word = "update", .run = runWebhookUpdate},
    {.word = "delete", .run = runWebhookDelete},
    {.word = "test", .run = runWebhookTest},
    {.word = "deliveries", .run = runWebhookDeliveries},
    {.word = "replay", .run = runWebhookReplay},
    {.word = "rotate-secret", .run = runWebhookRotateSecret},
};

}  // namespace

const Family kWebhookFamily{
    .word = "webhook",
    .usage = "webhook <list|get|create|update|delete|test|deliveries|replay|rotate-secret> --url <graphql-endpoint> "
             "--key <vmr-api-key>",
    .leaves = kWebhookLeaves,
};

int runWebhook(Context& ctx, std::span<const std::string> args) { return runFamily(ctx, kWebhookFamily, args); }

}  // namespace zarnik::cli::tenant
