/*
 * Manages outbound webhook subscriptions and their delivery log through nine leaves: list, get,
 * create, update, delete, test, deliveries, replay and rotate-secret. Each leaf posts a GraphQL
 * document through the PlatformClient; deliveries posts two, the page and then its count. Each
 * LeafSpec ties a flag binder and a run function, and some also have a check; the create and
 * update checks turn flag text into fields of the options struct, which run then sends. Replies
 * are decoded by small parsers made by rowsOf, optionalRowOf and withSecretOf. Request failures
 * pass through webhookErrorHint, and output is a text block or, with --json, one JSON document.
 */
#include "cli/tenant/webhook.h"

#include <expected>
#include <ostream>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/tenant/webhook_rows.h"

namespace zarnik::cli::tenant {

namespace json = base::json;
using json::Value;

namespace {

// list, get, update, create and rotate-secret all select these same eight fields, so
// parseWebhookRow meets the same members in every reply it decodes.
constexpr std::string_view kWebhooksQuery =
    "query Webhooks {\n"
    "  webhooks { id name url is_active event_types entity_slugs created_at updated_at }\n"
    "}";
constexpr std::string_view kWebhookQuery =
    "query Webhook($id: ID!) {\n"
    "  webhook(id: $id) { id name url is_active event_types entity_slugs created_at updated_at }\n"
    "}";
// webhookCreate leaves $entity_slugs out of the variables when --entities names nothing; the flag
// help calls that scope all entities. $event_types is always sent, because checkCreate refuses an
// empty list.
constexpr std::string_view kCreateWebhookMutation =
    "mutation CreateWebhook($name: String!, $url: String!, $event_types: [String!], $entity_slugs: [String]) {\n"
    "  createWebhook(name: $name, url: $url, event_types: $event_types, entity_slugs: $entity_slugs) {\n"
    "    webhook { id name url is_active event_types entity_slugs created_at updated_at }\n"
    "    secret\n"
    "  }\n"
    "}";
// Every argument except $id is nullable, so the update can carry only the variables that
// updateVars set for the flags the user actually gave.
constexpr std::string_view kUpdateWebhookMutation =
    "mutation UpdateWebhook($id: ID!, $name: String, $url: String, $event_types: [String!], $entity_slugs: "
    "[String], $is_active: Boolean) {\n"
    "  updateWebhook(id: $id, name: $name, url: $url, event_types: $event_types, entity_slugs: $entity_slugs, "
    "is_active: $is_active) { id name url is_active event_types entity_slugs created_at updated_at }\n"
    "}";
// Answers with a bare boolean, which writeFlag reads; false is reported as not found.
constexpr std::string_view kDeleteWebhookMutation =
    "mutation DeleteWebhook($id: ID!) {\n"
    "  deleteWebhook(id: $id)\n"
    "}";
// Selects the same delivery fields as the log query below, so parseWebhookDeliveryRow decodes both
// the queued test delivery and the rows of a page.
constexpr std::string_view kTestWebhookMutation =
    "mutation TestWebhook($id: ID!) {\n"
    "  testWebhook(id: $id) { id subscription_id event_type entity_slug entity_id payload response_status "
    "response_body status attempt next_attempt_at error created_at }\n"
    "}";
// limit and offset come from --limit and --offset; webhook_id and status are sent only when their
// flags are non-empty.
constexpr std::string_view kWebhookDeliveriesQuery =
    "query WebhookDeliveries($webhook_id: ID, $limit: Int, $offset: Int, $status: String) {\n"
    "  webhookDeliveries(webhook_id: $webhook_id, limit: $limit, offset: $offset, status: $status) { id "
    "subscription_id event_type entity_slug entity_id payload response_status response_body status attempt "
    "next_attempt_at error created_at }\n"
    "}";
// Takes the same two filters as the page query but no limit or offset, so webhookDeliveries can
// pass its shared filters object to both.
constexpr std::string_view kWebhookDeliveriesCountQuery =
    "query WebhookDeliveriesCount($webhook_id: ID, $status: String) {\n"
    "  webhookDeliveriesCount(webhook_id: $webhook_id, status: $status)\n"
    "}";
// Like delete, this answers with a boolean read through writeFlag, and false means no delivery
// with that id.
constexpr std::string_view kReplayWebhookDeliveryMutation =
    "mutation ReplayWebhookDelivery($id: ID!) {\n"
    "  replayWebhookDelivery(id: $id)\n"
    "}";
// Same reply shape as create, so both decode through parseWebhookWithSecret and print through
// webhookWithSecretJSON or printWebhookSecret.
constexpr std::string_view kRotateWebhookSecretMutation =
    "mutation RotateWebhookSecret($id: ID!) {\n"
    "  rotateWebhookSecret(id: $id) {\n"
    "    webhook { id name url is_active event_types entity_slugs created_at updated_at }\n"
    "    secret\n"
    "  }\n"
    "}";

// Every leaf in this group uses this as its request timeout.
constexpr long long kWebhookTimeoutSeconds = 30;

// A single-tenant server has no webhook fields in its schema and says so in a GraphQL
// error; the user learns why rather than only that the field is unknown.
Error webhookErrorHint(const Error& e) {
    // Lowercasing makes the match independent of how the server capitalises its message. Both
    // words must appear: "Cannot query field \"webhooks\" on type \"Query\"" gets the hint, while
    // an unknown field unrelated to webhooks is returned unchanged.
    std::string lower = base::unicode::toLower(e.message);
    if (lower.find("cannot query field") == std::string::npos || lower.find("webhook") == std::string::npos)
        return e;
    // The hint is appended, so the server's own words still come first in the printed line.
    return Error(e.message +
                 " — webhooks exist only in multi-tenant (SaaS) mode; a single-tenant CMS has no webhook API (its "
                 "outbound hooks are the plugin pipeline)");
}

// Used by get, update and test when the server answers null for the id; the exit status is
// whatever printFailure returns.
int notFound(Context& ctx, std::string_view id) {
    return printFailure(ctx, fmt::format("webhook {} not found (zarnik webhook list shows the ids)", base::quote(id)));
}

// A failed request with the single-tenant hint; decode failures print as they are.
int failed(Context& ctx, const Error& e) { return printFailure(ctx, webhookErrorHint(e)); }

// The subscription and its signing secret, as create and rotate-secret answer.
struct WebhookWithSecret {
    WebhookRow webhook;
    // Blank after trimming counts as no secret: hasSecret refuses it before anything is printed.
    std::string secret;
};

// Both print the row and the secret they answer with: a null answer, or one without the
// subscription, is no subscription written ("<field>: the reply carried no result",
// "<field>.webhook: the reply carried no result").
Result<WebhookWithSecret> parseWebhookWithSecret(const Value& data, std::string_view field) {
    WebhookWithSecret out;
    // readResult yields the object under data.field; its failures carry their own messages, which
    // are passed on unchanged.
    auto obj = json::readResult(data, field);
    if (!obj) return std::unexpected(obj.error());
    const std::string at(field);
    // The member path, such as createWebhook.webhook, labels errors from the nested row, so the
    // user sees where in the reply decoding stopped.
    const std::string hookAt = json::memberPath(at, "webhook");
    const Value* w = json::given(**obj, "webhook");
    if (!w) return zarnik::failure(hookAt + ": the reply carried no result");
    // The row is decoded before the secret, so a reply with a bad row reports the row even if the
    // secret is also unreadable.
    auto row = parseWebhookRow(*w, hookAt);
    if (!row) return std::unexpected(row.error());
    out.webhook = std::move(*row);
    // A secret that readText cannot read fails the whole reply here; a present but blank one
    // passes and is caught later by hasSecret.
    if (auto st = json::readText(**obj, "secret", at, out.secret); !st) return std::unexpected(st.error());
    return out;
}

// The secret is what create and rotate-secret are for: an answer without one wrote nothing
// the receiver can check a signature with.
bool hasSecret(const WebhookWithSecret& w) { return !base::unicode::trimSpace(w.secret).empty(); }

// Keeps the GraphQL answer's shape, {"webhook": {...}, "secret": "..."}, so the --json output of
// create and of rotate-secret is the same document.
Value webhookWithSecretJSON(const WebhookWithSecret& w) {
    Value v = Value::object();
    v["webhook"] = webhookRowJSON(w.webhook);
    v["secret"] = w.secret;
    return v;
}

// The subscription under data.`field`, or nothing when the server sent null.
Result<std::optional<WebhookRow>> parseOptionalRow(const Value& data, std::string_view field) {
    // A null pointer from json::given becomes an empty optional, which callers report as not found
    // rather than as a decode failure.
    const Value* m = json::given(data, field);
    if (!m) return std::optional<WebhookRow>{};
    auto row = parseWebhookRow(*m, field);
    if (!row) return std::unexpected(row.error());
    return std::optional<WebhookRow>(std::move(*row));
}

// The boolean that delete and replay answer with: null or absent is no answer at all
// ("decode: <field>: the reply carried no result"), false the server's "not found".
Result<bool> writeFlag(PlatformClient& client, std::string_view document, const std::string& id,
                       std::string_view field) {
    // The id is the only variable; client.mutation reads the named field as a boolean and passes
    // request and decode failures back unchanged.
    auto flag = client.mutation(document, Value{{"id", id}}, field, "boolean");
    if (!flag) return std::unexpected(flag.error());
    // true means the server performed the write; false reaches the caller, which prints its
    // not-found message.
    return !writeRefused(*flag);
}

// Each builder captures the field name as a string_view, so the text passed in must outlive the
// returned parser; every call here passes a string literal.
auto rowsOf(std::string_view field) {
    return [field](const Value& data) { return parseWebhookRows(data, field); };
}
auto optionalRowOf(std::string_view field) {
    return [field](const Value& data) { return parseOptionalRow(data, field); };
}
auto withSecretOf(std::string_view field) {
    return [field](const Value& data) { return parseWebhookWithSecret(data, field); };
}


// --- list ---

void printWebhooks(Context& ctx, const std::vector<WebhookRow>& rows) {
    // An empty list prints a plain line on stdout and the create hint on stderr, so a script
    // reading stdout sees only the result.
    if (rows.empty()) {
        ctx.out << "no webhooks configured\n";
        // Flushing stdout before writing to stderr keeps the two lines in order when both streams
        // go to the same terminal.
        ctx.out.flush();
        ctx.err << "create one: zarnik webhook create --name <name> --hook https://<receiver>/hook --events "
                   "entity.created,entity.updated --url … --key …\n";
        return;
    }
    // The header names the columns in the order that the printLine below fills them.
    printLine(ctx.out, "✓ {} webhook(s) — id  active  events  entities  url  name", rows.size());
    for (const WebhookRow& r : rows)
        printLine(ctx.out, "{}  {}  {}  {}  {}  {}", r.id, r.isActive ? "yes" : "no", eventsColumn(r),
                  entitiesColumn(r), r.url, r.name);
}

int webhookList(LeafContext& ctx, const JsonOnly& o, std::span<const std::string>, PlatformClient& client) {
    // Value(nullptr) sends no variables, since the query declares none.
    auto rows = client.call(kWebhooksQuery, Value(nullptr), rowsOf("webhooks"));
    if (!rows) return failed(ctx, rows.error());
    if (o.json) {
        Value list = Value::array();
        for (const WebhookRow& r : *rows) list.push_back(webhookRowJSON(r));
        Value doc = Value::object();
        doc["webhooks"] = std::move(list);
        // count repeats the array length, so a JSON reader need not count the rows itself.
        doc["count"] = rows->size();
        return printJSON(ctx, doc);
    }
    printWebhooks(ctx, *rows);
    return 0;
}

const LeafSpec<JsonOnly> kWebhookList{
    .info = {.path = "webhook list",
             .usageArgs = "[--json] --url … --key …",
             .arity = kNoArgs,
             .timeout = {kWebhookTimeoutSeconds}},
    .help = {.synopsis = "zarnik webhook list [--json] --url <graphql-endpoint> --key <vmr-api-key>"},
    .flags = jsonOnly,
    .run = webhookList,
};

// --- get ---

int webhookGet(LeafContext& ctx, const JsonOnly& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& id = args[0];
    // optionalRowOf turns a null webhook answer into an empty optional rather than a decode error;
    // that becomes notFound two lines down.
    auto row = client.call(kWebhookQuery, Value{{"id", id}}, optionalRowOf("webhook"));
    if (!row) return failed(ctx, row.error());
    if (!*row) return notFound(ctx, id);
    if (o.json) return printJSON(ctx, webhookRowJSON(**row));
    printLine(ctx.out, "webhook {}", (*row)->id);
    printWebhookBlock(ctx, **row);
    return 0;
}

const LeafSpec<JsonOnly> kWebhookGet{
    .info = {.path = "webhook get",
             .usageArgs = "<id> [--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {kWebhookTimeoutSeconds}},
    .help = {.synopsis = "zarnik webhook get|delete|test|rotate-secret <id> [--json] --url … --key …"},
    .flags = jsonOnly,
    .run = webhookGet,
};

// --- create ---

struct CreateOptions {
    std::string name;
    std::string hook;
    std::string events;
    std::string entities;
    bool json = false;
    // Filled by the check.
    std::vector<std::string> eventList;
    std::vector<std::string> entityList;
};

int checkCreate(LeafContext& ctx, CreateOptions& o, std::span<const std::string>) {
    // Text made only of blanks counts as missing, but an accepted value is sent untrimmed.
    if (base::unicode::trimSpace(o.name).empty() || base::unicode::trimSpace(o.hook).empty())
        return ctx.refuse("--name and --hook are required");
    // A list that parses to no types is refused, since a subscription with none would never fire.
    o.eventList = parseWebhookTypes(o.events);
    if (o.eventList.empty()) {
        return ctx.refuse(
            "--events must name at least one event type (entity.created, entity.updated, entity.deleted, *)");
    }
    // Unknown event names only warn; the check goes on, and the names are still sent.
    warnUnknownWebhookEvents(ctx, "event type(s)", o.eventList);
    // An empty --entities yields an empty list, which webhookCreate leaves out of the variables.
    o.entityList = parseWebhookTypes(o.entities);
    return 0;
}

int webhookCreate(LeafContext& ctx, const CreateOptions& o, std::span<const std::string>, PlatformClient& client) {
    Value vars = Value::object();
    vars["name"] = o.name;
    vars["url"] = o.hook;
    // Never empty here: checkCreate refused an empty eventList before run.
    vars["event_types"] = o.eventList;
    if (!o.entityList.empty()) vars["entity_slugs"] = o.entityList;
    auto created = client.call(kCreateWebhookMutation, vars, withSecretOf("createWebhook"));
    if (!created) return failed(ctx, created.error());
    // The id is what every other webhook command takes: a subscription without one is none.
    if (base::unicode::trimSpace(created->webhook.id).empty())
        return printFailure(ctx, notDoneText("webhook " + o.name, "created", "an empty id"));
    // The id is checked first, so a reply missing both the id and the secret reports the id.
    if (!hasSecret(*created)) return printFailure(ctx, notDoneText("webhook " + o.name, "created", "an empty secret"));
    // Both the JSON and the text output carry the secret; the text form prints it through
    // printWebhookSecret after the row.
    if (o.json) return printJSON(ctx, webhookWithSecretJSON(*created));
    ctx.out << "✓ webhook created\n";
    printWebhookBlock(ctx, created->webhook);
    printWebhookSecret(ctx, created->secret);
    return 0;
}

const LeafSpec<CreateOptions> kWebhookCreate{
    .info = {.path = "webhook create",
             .usageArgs = "--name <n> --hook <url> --events a,b [--entities x,y] [--json] --url … --key …",
             .arity = kNoArgs,
             .timeout = {kWebhookTimeoutSeconds}},
    .help = {.synopsis =
                 "zarnik webhook create --name <n> --hook <url> --events a,b [--entities x,y] [--json]\n"
                 "--url … --key …"},
    .flags =
        [](LeafFlags& f, CreateOptions& o) {
            f.json(o.json);
            f.text(o.name, "name", "human name for the subscription (required)");
            f.text(o.hook, "hook", "receiver URL, https://… (required)");
            f.text(o.events, "events",
                   "comma-separated event types: entity.created,entity.updated,entity.deleted,* (required)");
            f.text(o.entities, "entities",
                   "comma-separated entity slugs to scope the subscription (default: all entities)");
        },
    .check = checkCreate,
    .run = webhookCreate,
};

// --- update ---

struct UpdateOptions {
    // Each optional separates "flag not given" from "given, possibly empty", which is what lets
    // --entities "" mean all entities instead of no change.
    std::optional<std::string> name;
    std::optional<std::string> hook;
    std::optional<std::string> events;
    std::optional<std::string> entities;
    // active and inactive are separate optionals, so --inactive=false can be told apart from no
    // flag at all.
    std::optional<bool> active;
    std::optional<bool> inactive;
    bool json = false;
    // Holds "id" plus one entry for each field to change; checkUpdate builds it and webhookUpdate
    // sends it unchanged.
    Value vars;  // filled by the check
};

// The variables of an update, or the status of a refusal (printed).
std::expected<Value, int> updateVars(LeafContext& ctx, const UpdateOptions& o, const std::string& id) {
    // ctx.refuse prints the reason and returns a status; wrapping that status as the error side
    // makes each refusal end updateVars at once.
    auto refuse = [&](std::string_view why) { return std::unexpected(ctx.refuse(why)); };
    // Only both set to true conflicts. --active --inactive=false agree and pass, and --active is
    // the one sent below.
    if (o.active.value_or(false) && o.inactive.value_or(false))
        return refuse("--active and --inactive are mutually exclusive");
    // The map starts with the id alone, so a size of 1 below means no flag added anything.
    Value vars = Value{{"id", id}};
    if (o.name) {
        if (base::unicode::trimSpace(*o.name).empty()) return refuse("--name must not be empty");
        vars["name"] = *o.name;
    }
    if (o.hook) {
        if (base::unicode::trimSpace(*o.hook).empty()) return refuse("--hook must not be empty");
        vars["url"] = *o.hook;
    }
    if (o.events) {
        std::vector<std::string> list = parseWebhookTypes(*o.events);
        if (list.empty())
            return refuse(
                "--events must name at least one event type (an empty list would make the subscription never fire)");
        warnUnknownWebhookEvents(ctx, "event type(s)", list);
        vars["event_types"] = list;
    }
    // Unlike --events, an empty --entities is allowed and sends an empty list.
    if (o.entities) vars["entity_slugs"] = parseWebhookTypes(*o.entities);
    // --inactive=false asks for an active subscription; it must not deactivate it.
    if (o.active) {
        // --active=false deactivates just as --inactive does; for example, --inactive=false alone
        // sends is_active true.
        vars["is_active"] = *o.active;
    } else if (o.inactive) {
        vars["is_active"] = !*o.inactive;
    }
    // For example, `webhook update 7` with no flags gives {"id":"7"}, which has size 1 and is
    // refused before any request.
    if (vars.size() == 1)
        return refuse("nothing to change — pass at least one of --name/--hook/--events/--entities/--active/--inactive");
    return vars;
}

int checkUpdate(LeafContext& ctx, UpdateOptions& o, std::span<const std::string> args) {
    // The leaf's arity is kOneArg, and the id in args[0] is stored inside the variables.
    auto vars = updateVars(ctx, o, args[0]);
    if (!vars) return vars.error();
    o.vars = std::move(*vars);
    return 0;
}

// The subscription an update answers with, and whether it says which state it is in.
struct UpdatedRow {
    std::optional<WebhookRow> row;
    // Lets webhookUpdate tell a reply that omitted is_active apart from one that reports false.
    bool stateGiven = false;
};

Result<UpdatedRow> parseUpdatedRow(const Value& data) {
    // The row is parsed first; the member is then looked up again only to see whether is_active
    // was present.
    auto row = parseOptionalRow(data, "updateWebhook");
    if (!row) return std::unexpected(row.error());
    const Value* m = json::given(data, "updateWebhook");
    return UpdatedRow{.row = std::move(*row), .stateGiven = m && json::given(*m, "is_active")};
}

int webhookUpdate(LeafContext& ctx, const UpdateOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& id = args[0];
    // o.vars already holds the id, so the request needs nothing further from args.
    auto updated = client.call(kUpdateWebhookMutation, o.vars, parseUpdatedRow);
    if (!updated) return failed(ctx, updated.error());
    const std::optional<WebhookRow>& row = updated->row;
    if (!row) return notFound(ctx, id);
    // A switch asked for is done only when the subscription comes back in that state.
    if (const Value* asked = json::given(o.vars, "is_active")) {
        // updateVars stored a bool here, so get<bool> reads back exactly what was sent.
        const bool active = asked->get<bool>();
        const std::string_view verbed = active ? "activated" : "deactivated";
        if (!updated->stateGiven)
            return printFailure(ctx, notDoneText("webhook " + id, verbed, "no is_active"));
        // For example, --inactive sends is_active false; a reply still showing true fails through
        // notDoneText with "deactivated" and "is_active true".
        if (row->isActive != active)
            return printFailure(ctx, notDoneText("webhook " + id, verbed, row->isActive ? "is_active true" : "is_active false"));
    }
    if (o.json) return printJSON(ctx, webhookRowJSON(*row));
    ctx.out << "✓ webhook updated\n";
    printWebhookBlock(ctx, *row);
    return 0;
}

const LeafSpec<UpdateOptions> kWebhookUpdate{
    .info = {.path = "webhook update",
             .usageArgs = "<id> [--name n] [--hook url] [--events a,b] [--entities x,y] "
                          "[--active|--inactive] [--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {kWebhookTimeoutSeconds}},
    .help = {.synopsis =
                 "zarnik webhook update <id> [--name n] [--hook url] [--events a,b] [--entities x,y]\n"
                 "[--active|--inactive] [--json] --url … --key …"},
    .flags =
        [](LeafFlags& f, UpdateOptions& o) {
            f.json(o.json);
            f.optionalText(o.name, "name", "new subscription name");
            f.optionalText(o.hook, "hook", "new receiver URL");
            f.optionalText(o.events, "events", "new comma-separated event types");
            f.optionalText(o.entities, "entities", "new comma-separated entity slugs (\"\" = all entities)");
            f.optionalBoolean(o.active, "active", "activate the subscription");
            f.optionalBoolean(o.inactive, "inactive", "deactivate the subscription");
        },
    .check = checkUpdate,
    .run = webhookUpdate,
};

// --- delete ---

int webhookDelete(LeafContext& ctx, const JsonOnly& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& id = args[0];
    // false from writeFlag means nothing was deleted.
    auto deleted = writeFlag(client, kDeleteWebhookMutation, id, "deleteWebhook");
    if (!deleted) return failed(ctx, deleted.error());
    if (o.json) {
        Value doc = Value::object();
        doc["id"] = id;
        doc["deleted"] = *deleted;
        int st = printJSON(ctx, doc);
        // In JSON mode the document is printed even when nothing was deleted, and the exit status
        // 1 reports the failure; on success printJSON's own status is kept.
        return *deleted ? st : 1;
    }
    if (!*deleted) {
        return printFailure(
            ctx, fmt::format("webhook {} not found — nothing deleted (zarnik webhook list shows the ids)", base::quote(id)));
    }
    printLine(ctx.out, "✓ deleted webhook {} (its delivery rows too)", id);
    return 0;
}

const LeafSpec<JsonOnly> kWebhookDelete{
    .info = {.path = "webhook delete",
             .usageArgs = "<id> [--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {kWebhookTimeoutSeconds}},
    .help = {.namedAbove = true},
    .flags = jsonOnly,
    .run = webhookDelete,
};

// --- test ---

// The queued delivery, or nothing when the server sent null (no such subscription).
Result<std::optional<WebhookDeliveryRow>> parseTestDelivery(const Value& data) {
    // Null or absent testWebhook becomes an empty optional, which webhookTest reports through
    // notFound.
    const Value* m = json::given(data, "testWebhook");
    if (!m) return std::optional<WebhookDeliveryRow>{};
    auto row = parseWebhookDeliveryRow(*m, "testWebhook");
    if (!row) return std::unexpected(row.error());
    return std::optional<WebhookDeliveryRow>(std::move(*row));
}

int webhookTest(LeafContext& ctx, const JsonOnly& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& id = args[0];
    auto delivery = client.call(kTestWebhookMutation, Value{{"id", id}}, parseTestDelivery);
    if (!delivery) return failed(ctx, delivery.error());
    if (!*delivery) return notFound(ctx, id);
    // A delivery without an id is none the worker can pick up or the log can show.
    if (base::unicode::trimSpace((*delivery)->id).empty())
        return printFailure(ctx, notDoneText("a test delivery of webhook " + id, "queued", "an empty id"));
    if (o.json) return printJSON(ctx, webhookDeliveryRowJSON(**delivery));
    printLine(ctx.out, "✓ test delivery queued: {} (status {})", (*delivery)->id, (*delivery)->status);
    // stdout is flushed before the stderr hint, so the queued line comes first; the hint filters
    // the log to this webhook.
    ctx.out.flush();
    printLine(ctx.err,
              "the worker delivers it on its next poll — check: zarnik webhook deliveries --webhook {} --limit 5", id);
    return 0;
}

const LeafSpec<JsonOnly> kWebhookTest{
    .info = {.path = "webhook test",
             .usageArgs = "<id> [--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {kWebhookTimeoutSeconds}},
    .help = {.namedAbove = true},
    .flags = jsonOnly,
    .run = webhookTest,
};

// --- deliveries ---

struct DeliveriesOptions {
    std::string webhook;
    std::string status;
    // Matches the default given to the integer flag below.
    long long limit = 20;
    long long offset = 0;
    bool json = false;
};

int checkDeliveries(LeafContext& ctx, DeliveriesOptions& o, std::span<const std::string>) {
    // Zero or a negative limit is refused before any request; offset is not checked here.
    if (o.limit < 1) return ctx.refuse("--limit must be positive");
    // An unknown status only warns; it is still sent as a filter.
    if (!o.status.empty() && !isWebhookStatus(o.status)) {
        printLine(ctx.err,
                  "⚠ unknown delivery status {} — known: pending, processing, success, retry, failed_4xx, dead_letter, "
                  "circuit_open",
                  base::quote(o.status));
    }
    return 0;
}

// The decode label of the count: a count reply that does not decode (no data, a data that
// is no object) leaves the page's own total without a message, unlike a failed request.
constexpr std::string_view kCountDecode = "decode count";

// The total the count answers with; null, absent or not a 64-bit integer is no count,
// never a total of 0.
Result<std::optional<std::int64_t>> parseDeliveriesCount(const Value& data) {
    // A null or absent count gives an empty optional; json::asInt64 fails for a value that is not
    // a 64-bit integer, and that failure stays silent under kCountDecode.
    const Value* n = json::given(data, "webhookDeliveriesCount");
    if (!n) return std::optional<std::int64_t>{};
    return json::asInt64(*n);
}

struct DeliveriesPage {
    std::vector<WebhookDeliveryRow> rows;
    // webhookDeliveries first sets this to what the page reaches and replaces it only with a count
    // the server gave.
    long long total = 0;
};

void printDeliveries(Context& ctx, const DeliveriesOptions& o, const DeliveriesPage& page) {
    // In JSON mode webhookDeliveries prints the document itself, so no text is mixed into it.
    if (o.json) return;
    if (page.rows.empty()) {
        ctx.out << "no deliveries match the filters\n";
        return;
    }
    printLine(ctx.out, "✓ {} of {} delivery row(s) — id  status  event  entity  attempt  http  created_at  error",
              page.rows.size(), page.total);
    for (const WebhookDeliveryRow& d : page.rows) ctx.out << deliveryLine(ctx, d) << "\n";
    // For example, --offset 20 with 20 rows and a total of 57 gives 40 < 57, so the hint says
    // --offset 40; at offset 40 with 17 rows, 57 is reached and no hint appears.
    const long long shown = o.offset + static_cast<long long>(page.rows.size());
    if (shown < page.total) {
        // The flush keeps the page ahead of the stderr hint on a shared terminal.
        ctx.out.flush();
        printLine(ctx.err, "next page: --offset {}", shown);
    }
}

Value deliveriesJSON(const DeliveriesOptions& o, const DeliveriesPage& page) {
    Value doc = Value::object();
    // The filters are echoed only when given, matching the variables that were sent.
    if (!o.webhook.empty()) doc["webhook_id"] = o.webhook;
    if (!o.status.empty()) doc["status"] = o.status;
    doc["count"] = page.rows.size();
    doc["total"] = page.total;
    doc["limit"] = o.limit;
    doc["offset"] = o.offset;
    Value list = Value::array();
    for (const WebhookDeliveryRow& d : page.rows) list.push_back(webhookDeliveryRowJSON(d));
    doc["deliveries"] = std::move(list);
    return doc;
}

int webhookDeliveries(LeafContext& ctx, const DeliveriesOptions& o, std::span<const std::string>,
                      PlatformClient& client) {
    // Kept apart from vars because the count query takes these filters but no limit or offset.
    Value filters = Value::object();
    if (!o.webhook.empty()) filters["webhook_id"] = o.webhook;
    if (!o.status.empty()) filters["status"] = o.status;
    // The copy leaves filters without paging, so it can be passed to the count query.
    Value vars = filters;
    vars["limit"] = o.limit;
    vars["offset"] = o.offset;
    auto rows = client.call(kWebhookDeliveriesQuery, vars, [](const Value& data) { return parseWebhookDeliveryRows(data, "webhookDeliveries"); });
    if (!rows) return failed(ctx, rows.error());
    DeliveriesPage page{std::move(*rows), 0};

    // Without the count the listing still stands; the total is then what this page shows.
    page.total = o.offset + static_cast<long long>(page.rows.size());
    // kCountDecode is the decode label, so decode failures begin with "decode count: " and can be
    // told apart from request failures below.
    auto count = client.call(kWebhookDeliveriesCountQuery, filters, parseDeliveriesCount, kCountDecode);
    // A count of null leaves the provisional total in place without a message.
    if (count && *count) {
        page.total = **count;
    } else if (!count && !count.error().message.starts_with(fmt::format("{}: ", kCountDecode))) {
        printLine(ctx.err, "⚠ total unavailable: {}", webhookErrorHint(count.error()).message);
    }
    if (o.json) return printJSON(ctx, deliveriesJSON(o, page));
    printDeliveries(ctx, o, page);
    return 0;
}

const LeafSpec<DeliveriesOptions> kWebhookDeliveries{
    .info = {.path = "webhook deliveries",
             .usageArgs = "[--webhook <id>] [--status s] [--limit N] [--offset N] [--json] --url … "
                          "--key …",
             .arity = kNoArgs,
             .timeout = {kWebhookTimeoutSeconds}},
    .help = {.synopsis =
                 "zarnik webhook deliveries [--webhook <id>] [--status s] [--limit 20] [--offset N] [--json]\n"
                 "--url … --key …"},
    .flags =
        [](LeafFlags& f, DeliveriesOptions& o) {
            f.json(o.json);
            f.text(o.webhook, "webhook", "only this subscription's deliveries");
            f.text(o.status, "status",
                   "only this status (pending|processing|success|retry|failed_4xx|dead_letter|circuit_open)");
            // The default of 20 is the page size used when --limit is absent.
            f.integer(o.limit, "limit", "page size", 20);
            f.integer(o.offset, "offset", "page offset", 0);
        },
    .check = checkDeliveries,
    .run = webhookDeliveries,
};

// --- replay ---

int webhookReplay(LeafContext& ctx, const JsonOnly& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& id = args[0];
    // Same boolean pattern as delete: false means no such delivery, and nothing was re-queued.
    auto replayed = writeFlag(client, kReplayWebhookDeliveryMutation, id, "replayWebhookDelivery");
    if (!replayed) return failed(ctx, replayed.error());
    if (o.json) {
        Value doc = Value::object();
        doc["id"] = id;
        doc["replayed"] = *replayed;
        int st = printJSON(ctx, doc);
        // As in delete, the JSON document is printed either way, and exit status 1 reports a
        // delivery that was not found.
        return *replayed ? st : 1;
    }
    if (!*replayed) {
        return printFailure(ctx, fmt::format("delivery {} not found — nothing re-queued (zarnik webhook deliveries "
                                             "lists the ids)",
                                             base::quote(id)));
    }
    printLine(ctx.out, "✓ replay queued for delivery {} (status retry, due now)", id);
    return 0;
}

const LeafSpec<JsonOnly> kWebhookReplay{
    .info = {.path = "webhook replay",
             .usageArgs = "<delivery-id> [--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {kWebhookTimeoutSeconds}},
    .help = {.description =
                 "Outbound webhook subscriptions (multi-tenant installations only) and their delivery log.\n"
                 "Events: entity.created, entity.updated, entity.deleted, *; --entities scopes a subscription\n"
                 "(default: all entities). create and rotate-secret show the signing secret ONCE. test\n"
                 "queues a test delivery, replay re-queues one. --status filters the deliveries: pending,\n"
                 "processing, success, retry, failed_4xx, dead_letter or circuit_open."},
    .flags = jsonOnly,
    .run = webhookReplay,
};

// --- rotate-secret ---

int webhookRotateSecret(LeafContext& ctx, const JsonOnly& o, std::span<const std::string> args,
                        PlatformClient& client) {
    // The id goes straight from args[0] into the variables; the success line shows the id the
    // reply carried.
    auto rotated = client.call(kRotateWebhookSecretMutation, Value{{"id", args[0]}}, withSecretOf("rotateWebhookSecret"));
    if (!rotated) return failed(ctx, rotated.error());
    // A blank secret means the rotation gave the receiver nothing to verify signatures with, so it
    // is reported as not done.
    if (!hasSecret(*rotated))
        return printFailure(ctx, notDoneText("the secret of webhook " + args[0], "rotated", "an empty secret"));
    if (o.json) return printJSON(ctx, webhookWithSecretJSON(*rotated));
    printLine(ctx.out, "✓ secret rotated for webhook {}", rotated->webhook.id);
    printWebhookSecret(ctx, rotated->secret);
    return 0;
}

const LeafSpec<JsonOnly> kWebhookRotateSecret{
    .info = {.path = "webhook rotate-secret",
             .usageArgs = "<id> [--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {kWebhookTimeoutSeconds}},
    .help = {.namedAbove = true},
    .flags = jsonOnly,
    .run = webhookRotateSecret,
};


// Order of the leaves for the group; the help lists them in the group's helpOrder instead.
constexpr Command kWebhookLeaves[] = {
    leafCommand<kWebhookList>(),
    leafCommand<kWebhookGet>(),
    leafCommand<kWebhookCreate>(),
    leafCommand<kWebhookUpdate>(),
    leafCommand<kWebhookDelete>(),
    leafCommand<kWebhookTest>(),
    leafCommand<kWebhookDeliveries>(),
    leafCommand<kWebhookReplay>(),
    leafCommand<kWebhookRotateSecret>(),
};

}  // namespace

// helpOrder puts get, delete, test and rotate-secret together, next to kWebhookGet's synopsis that
// they share.
const Group kWebhookGroup{
    .scope = "webhook",
    .usageArgs = "--url <graphql-endpoint> --key <vmr-api-key>",
    .commands = kWebhookLeaves,
    .helpOrder = "list get delete test rotate-secret create update deliveries replay",
};
// The top-level word "webhook" routes into the group above.
const Command kWebhookCommand{.word = "webhook", .group = &kWebhookGroup};

}  // namespace zarnik::cli::tenant
