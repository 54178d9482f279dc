/*
 * Decodes the platform's webhook subscription and delivery records from JSON, writes them back as
 * JSON under the platform's keys, and renders them as text for the webhook commands. The two parse
 * functions fill WebhookRow and WebhookDeliveryRow field by field, and parseRows adapts either one
 * to the list reader for the data.`name` lists. Output goes two ways: the *JSON functions for
 * machine output, and the block, column and line helpers for text, where deliveryLine passes each
 * server text through visibleField. The event and status tables back the checks on user input, and
 * the unknown-event warning is written to stderr only.
 */
#include "cli/tenant/webhook_rows.h"

#include <ostream>

#include <fmt/format.h>

#include "base/json_records.h"
#include "base/json_value.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "base/try.h"
#include "cli/output.h"

namespace zarnik::cli::tenant {

namespace json = base::json;
using json::Value;

namespace {

// The event names are compared exactly, so "Entity.Created" or "entity.created " is not one of
// them, and "*" is only a literal entry.
constexpr std::string_view kWebhookEvents[] = {"entity.created", "entity.updated", "entity.deleted", "*"};
constexpr std::string_view kWebhookStatuses[] = {"pending",     "processing",  "success",     "retry",
                                                  "failed_4xx", "dead_letter", "circuit_open"};

// Leaves `out` untouched when the key is not given, so an absent number stays nullopt rather than
// becoming 0. A present value that readInt refuses returns that failure under the parent path.
Status readOptionalInt(const Value& obj, std::string_view name, std::string_view parent,
                       std::optional<std::int64_t>& out) {
    if (!json::given(obj, name)) return {};
    std::int64_t n = 0;
    if (auto st = json::readInt(obj, name, parent, n); !st) return st;
    out = n;
    return {};
}

// An absent list becomes JSON null and a present but empty one becomes [], so the output keeps the
// difference the reply had.
Value textList(const std::optional<std::vector<std::string>>& list) {
    if (!list) return Value(nullptr);
    Value a = Value::array();
    for (const auto& s : *list) a.push_back(s);
    return a;
}

// Absent and empty lists both give `none`: with entitySlugs absent or [], the entities column
// reads "(all entities)", and ["a","b"] reads "a,b".
std::string joinOr(const std::optional<std::vector<std::string>>& list, std::string_view none) {
    if (!list || list->empty()) return std::string(none);
    return fmt::format("{}", fmt::join(*list, ","));
}

}  // namespace

Result<WebhookRow> parseWebhookRow(const Value& v, std::string_view path) {
    WebhookRow r;
    if (v.is_null()) return r;
    // Any other non-object, such as an array or a string, is refused under `path` instead of being
    // read as an empty record.
    if (!v.is_object()) return json::refuse(path, v, "object");
    ZARNIK_TRY(json::readText(v, "id", path, r.id));
    ZARNIK_TRY(json::readText(v, "name", path, r.name));
    ZARNIK_TRY(json::readText(v, "url", path, r.url));
    ZARNIK_TRY(json::readBool(v, "is_active", path, r.isActive));
    ZARNIK_TRY(json::readTextList(v, "event_types", path, r.eventTypes));
    ZARNIK_TRY(json::readTextList(v, "entity_slugs", path, r.entitySlugs));
    ZARNIK_TRY(json::readText(v, "created_at", path, r.createdAt));
    ZARNIK_TRY(json::readText(v, "updated_at", path, r.updatedAt));
    return r;
}

Result<WebhookDeliveryRow> parseWebhookDeliveryRow(const Value& v, std::string_view path) {
    WebhookDeliveryRow d;
    if (v.is_null()) return d;
    if (!v.is_object()) return json::refuse(path, v, "object");
    ZARNIK_TRY(json::readText(v, "id", path, d.id));
    ZARNIK_TRY(json::readText(v, "subscription_id", path, d.subscriptionId));
    ZARNIK_TRY(json::readText(v, "event_type", path, d.eventType));
    ZARNIK_TRY(json::readText(v, "entity_slug", path, d.entitySlug));
    ZARNIK_TRY(json::readText(v, "entity_id", path, d.entityId));
    // The payload is kept as the raw JSON value of whatever type it has, and is set only when the
    // key is given.
    if (const Value* p = json::given(v, "payload")) d.payload = *p;
    // response_status and attempt are optional so that a missing number can be told apart from 0;
    // deliveryLine prints "-" for a missing one.
    ZARNIK_TRY(readOptionalInt(v, "response_status", path, d.responseStatus));
    ZARNIK_TRY(json::readText(v, "response_body", path, d.responseBody));
    ZARNIK_TRY(json::readText(v, "status", path, d.status));
    ZARNIK_TRY(readOptionalInt(v, "attempt", path, d.attempt));
    ZARNIK_TRY(json::readText(v, "next_attempt_at", path, d.nextAttemptAt));
    ZARNIK_TRY(json::readText(v, "error", path, d.error));
    ZARNIK_TRY(json::readText(v, "created_at", path, d.createdAt));
    return d;
}

namespace {

// Wraps a Result-returning row parser into the Status callback that readObjectList takes. A failed
// row's error is passed on as it is, and the parent path is "" so each element's path comes from
// readObjectList.
template <class Row, class Parse>
Result<std::vector<Row>> parseRows(const Value& data, std::string_view name, Parse parse) {
    std::vector<Row> rows;
    auto st = json::readObjectList(data, name, "", rows, [&](const Value& e, const std::string& path, Row& row) -> Status {
        auto parsedRow = parse(e, path);
        if (!parsedRow) return std::unexpected(parsedRow.error());
        row = std::move(*parsedRow);
        return {};
    });
    if (!st) return std::unexpected(st.error());
    return rows;
}

}  // namespace

Result<std::vector<WebhookRow>> parseWebhookRows(const Value& data, std::string_view name) {
    return parseRows<WebhookRow>(data, name, parseWebhookRow);
}

Result<std::vector<WebhookDeliveryRow>> parseWebhookDeliveryRows(const Value& data, std::string_view name) {
    return parseRows<WebhookDeliveryRow>(data, name, parseWebhookDeliveryRow);
}

// id, name, url and is_active are written even when empty or false; only the two timestamps are
// dropped when blank.
Value webhookRowJSON(const WebhookRow& r) {
    Value v = Value::object();
    v["id"] = r.id;
    v["name"] = r.name;
    v["url"] = r.url;
    v["is_active"] = r.isActive;
    v["event_types"] = textList(r.eventTypes);
    v["entity_slugs"] = textList(r.entitySlugs);
    if (!r.createdAt.empty()) v["created_at"] = r.createdAt;
    if (!r.updatedAt.empty()) v["updated_at"] = r.updatedAt;
    return v;
}

Value webhookDeliveryRowJSON(const WebhookDeliveryRow& d) {
    Value v = Value::object();
    // Blank texts are left out of the object rather than written as "".
    auto text = [&](const char* key, const std::string& s) {
        if (!s.empty()) v[key] = s;
    };
    v["id"] = d.id;
    v["subscription_id"] = d.subscriptionId;
    text("event_type", d.eventType);
    text("entity_slug", d.entitySlug);
    text("entity_id", d.entityId);
    if (d.payload) v["payload"] = *d.payload;
    if (d.responseStatus) v["response_status"] = *d.responseStatus;
    text("response_body", d.responseBody);
    v["status"] = d.status;
    if (d.attempt) v["attempt"] = *d.attempt;
    text("next_attempt_at", d.nextAttemptAt);
    text("error", d.error);
    text("created_at", d.createdAt);
    return v;
}

bool isWebhookEvent(std::string_view name) {
    for (std::string_view e : kWebhookEvents)
        if (e == name) return true;
    return false;
}

bool isWebhookStatus(std::string_view name) {
    for (std::string_view s : kWebhookStatuses)
        if (s == name) return true;
    return false;
}

// Example: " entity.created, ,*," gives ["entity.created", "*"]. An empty text goes round the loop
// once, finds no comma and returns an empty list.
std::vector<std::string> parseWebhookTypes(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        std::size_t comma = text.find(',');
        std::string_view piece = base::unicode::trimSpace(text.substr(0, comma));
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// `kind` only names the list in the message. Only the unknown names are listed, joined by ", ",
// and nothing is printed when all of them are known.
void warnUnknownWebhookEvents(Context& ctx, std::string_view kind, const std::vector<std::string>& names) {
    std::vector<std::string> unknown;
    for (const std::string& n : names)
        if (!isWebhookEvent(n)) unknown.push_back(n);
    if (unknown.empty()) return;
    // The names are the user's, from the command line: each stays on the warning's line.
    const std::string listed = fmt::format("{}", fmt::join(unknown, ", "));
    printLine(ctx.err,
              "⚠ unknown {} {} — the backend matches them verbatim: entity.created, entity.updated, entity.deleted, * "
              "(this subscription would never fire for the listed ones)",
              kind, listed);
}

std::string truncateText(const Context& ctx, std::string_view text, std::size_t n) {
    std::string flat;
    bool pendingBlank = false;
    // Whitespace only sets a pending blank, which is written before the next visible character. A
    // leading run is therefore dropped because flat is still empty, and a trailing run is never
    // written. Example: "  a\t\n b  " becomes "a b". Bytes that are not valid UTF-8 are never
    // taken as space and are copied as they are.
    base::utf8::forEach(text, [&](char32_t cp, std::size_t at, std::size_t len, bool valid) {
        if (valid && base::unicode::isSpace(cp)) {
            pendingBlank = true;
            return;
        }
        if (pendingBlank && !flat.empty()) flat += ' ';
        pendingBlank = false;
        flat.append(text.substr(at, len));
    });
    // The cut to n characters and its marker are left to displayCut.
    return displayCut(ctx, flat, n);
}

std::string eventsColumn(const WebhookRow& r) { return joinOr(r.eventTypes, "-"); }
std::string entitiesColumn(const WebhookRow& r) { return joinOr(r.entitySlugs, "(all entities)"); }

// Each value is the server's, placed after a label of ours: it stays on its line.
void printWebhookBlock(Context& ctx, const WebhookRow& r) {
    printLine(ctx.out, "  id:       {}", r.id);
    printLine(ctx.out, "  name:     {}", r.name);
    printLine(ctx.out, "  url:      {}", r.url);
    printLine(ctx.out, "  active:   {}", r.isActive ? "yes" : "no");
    printLine(ctx.out, "  events:   {}", eventsColumn(r));
    printLine(ctx.out, "  entities: {}", entitiesColumn(r));
    // The timestamps appear only when set, as in webhookRowJSON.
    if (!r.createdAt.empty()) printLine(ctx.out, "  created:  {}", r.createdAt);
    if (!r.updatedAt.empty()) printLine(ctx.out, "  updated:  {}", r.updatedAt);
}

void printWebhookSecret(Context& ctx, const std::string& secret) {
    printLine(ctx.out, "  secret:   {}", secret);
    // stdout is flushed before the warning goes to stderr, so on a shared terminal the secret line
    // comes before the warning.
    ctx.out.flush();
    ctx.err << "⚠ the signing secret is shown ONCE — store it in the receiver now; `zarnik webhook rotate-secret` "
               "mints a new one\n";
}

std::string deliveryLine(const Context& ctx, const WebhookDeliveryRow& d) {
    // The slug and id are joined with "/" and then every leading and trailing slash is trimmed.
    // Slug "" with id "42" gives "42", slug "post" with id "" gives "post", and both empty give
    // "/", which trims to nothing and prints as "-". A slash at the start of the slug or the end
    // of the id is trimmed too.
    std::string entity = d.entitySlug + "/" + d.entityId;
    std::size_t first = entity.find_first_not_of('/');
    entity = first == std::string::npos ? "" : entity.substr(first, entity.find_last_not_of('/') - first + 1);
    if (entity.empty()) entity = "-";
    std::string attempt = d.attempt ? std::to_string(*d.attempt) : "-";
    // A status of 0 is shown like a missing one, as "-".
    std::string http = d.responseStatus && *d.responseStatus != 0 ? std::to_string(*d.responseStatus) : "-";
    // Eight columns separated by two blanks: id, status, event, entity, attempt, HTTP status,
    // created time, and the error collapsed and cut to 80 characters.
    return fmt::format("{}  {}  {}  {}  {}  {}  {}  {}", visibleField(d.id), visibleField(d.status),
                       d.eventType.empty() ? "-" : visibleField(d.eventType), visibleField(entity), attempt, http,
                       visibleField(d.createdAt), visibleField(truncateText(ctx, d.error, 80)));
}

}  // namespace zarnik::cli::tenant

#undef ZARNIK_TRY
