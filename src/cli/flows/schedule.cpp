/*
 * Implements the `flow schedule` group (list, create, update, delete, enable and disable) over the
 * platform's GraphQL API. Every query that returns schedules selects the same fields.
 * parseFlowSchedule reads them into a FlowSchedule, flowScheduleJSON writes them back under the
 * same names, and printScheduleLine shows them as one tab-separated line. Create and update bind
 * the cadence flags through bindScheduleFlags, and scheduleInputFromFlags validates them into the
 * mutation's input object before any request is made. Writes read the returned schedule through
 * scheduleReply, and printScheduleResult prints it only when it carries an id.
 */
#include "cli/flows/schedule.h"

#include <charconv>
#include <ostream>

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/text_format.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/flows/step_call.h"

namespace zarnik::cli::flows {

namespace json = base::json;
using json::Value;

namespace {

// One field selection for every query and mutation that returns a schedule, so parseFlowSchedule
// sees the same members from each; the macro is undefined right after the strings that use it.
#define ZARNIK_SCHEDULE_FIELDS                                                                              \
    "id flow_slug enabled kind every_minutes at_time weekdays day_of_month timezone args dedupe_key "      \
    "misfire_grace_seconds next_run_at last_status last_job_status last_error disabled_reason disabled_at " \
    "warnings"

constexpr std::string_view kSchedulesQuery =
    "query ZarnikSchedules($slug: String!) {\n  flowSchedules(flow_slug: $slug) { " ZARNIK_SCHEDULE_FIELDS " }\n}";
constexpr std::string_view kCreateScheduleMutation =
    "mutation ZarnikCreateSchedule($slug: String!, $input: FlowScheduleConfigInput!) {\n  "
    "createFlowSchedule(flow_slug: $slug, input: $input) { " ZARNIK_SCHEDULE_FIELDS " }\n}";
constexpr std::string_view kUpdateScheduleMutation =
    "mutation ZarnikUpdateSchedule($id: ID!, $input: FlowScheduleConfigInput!) {\n  "
    "updateFlowSchedule(id: $id, input: $input) { " ZARNIK_SCHEDULE_FIELDS " }\n}";
constexpr std::string_view kDeleteScheduleMutation =
    "mutation ZarnikDeleteSchedule($id: ID!) {\n  deleteFlowSchedule(id: $id) { ok }\n}";
constexpr std::string_view kSetEnabledMutation =
    "mutation ZarnikSetScheduleEnabled($id: ID!, $enabled: Boolean!) {\n  "
    "setFlowScheduleEnabled(id: $id, enabled: $enabled) { " ZARNIK_SCHEDULE_FIELDS " }\n}";

#undef ZARNIK_SCHEDULE_FIELDS

// Grace sent when the flag is zero or negative; the flag itself also defaults to 3600.
constexpr long long kDefaultGraceSeconds = 3600;

// Reads an optional integer array member into out. When the member is not given, out is left as it
// was. When any element fails, out is also left untouched, because values is assigned only after
// the whole list is read. A null element is kept as 0, so [1, null, 3] reads as 1, 0, 3.
Status readIntList(const Value& obj, std::string_view name, std::string_view parent,
                   std::optional<std::vector<std::int64_t>>& out) {
    const Value* list = json::given(obj, name);
    if (!list) return {};
    const std::string path = json::memberPath(parent, name);
    if (!list->is_array()) return json::refuse(path, *list, "array");
    std::vector<std::int64_t> values;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Value& e = (*list)[i];
        if (e.is_null()) {
            values.push_back(0);
            continue;
        }
        auto n = json::asInt64(e);
        if (!n) return json::refuse(json::elementPath(path, i), e, "integer");
        values.push_back(*n);
    }
    out = std::move(values);
    return {};
}

// Reads the flowSchedules list. The lambda adapts parseFlowSchedule, which returns a schedule, to
// the Status-returning reader that readObjectList expects, filling each row in place.
Result<std::vector<FlowSchedule>> parseScheduleList(const Value& data) {
    std::vector<FlowSchedule> rows;
    auto read = [](const Value& v, const std::string& path, FlowSchedule& s) -> Status {
        auto parsed = parseFlowSchedule(v, path);
        if (!parsed) return std::unexpected(parsed.error());
        s = std::move(*parsed);
        return {};
    };
    if (auto st = json::readObjectList(data, "flowSchedules", "", rows, read); !st) return std::unexpected(st.error());
    return rows;
}

// The reader of the schedule under the reply member `field`. A reply without it did not
// report the write: nothing is printed from an empty schedule.
auto scheduleReply(std::string_view field) {
    // The lambda keeps only the string_view, so field must outlive it; every caller passes a
    // literal. The member name also serves as the error path for parseFlowSchedule.
    return [field](const Value& data) -> Result<FlowSchedule> {
        auto v = json::readResult(data, field);
        if (!v) return std::unexpected(v.error());
        return parseFlowSchedule(**v, field);
    };
}

// A written schedule names itself: one without an id is no schedule the write made.
// `subject` names it in the failure ("schedule s9", "a schedule of flow blog").
int printScheduleResult(Context& ctx, const FlowSchedule& s, bool asJSON, std::string_view verbed,
                        std::string_view subject) {
    // trimSpace makes a blank id count as missing. A null reply member parses to a default
    // schedule with an empty id and is refused here.
    if (base::unicode::trimSpace(s.id).empty())
        return printFailure(ctx, notDoneText(subject, verbed, "an empty id"));
    // JSON mode prints the whole schedule and nothing else; text mode prints a check line, then
    // the summary line.
    if (asJSON) return printJSON(ctx, flowScheduleJSON(s));
    printLine(ctx.out, "✓ schedule {}: {}", verbed, s.id);
    printScheduleLine(ctx, s);
    return 0;
}

// One timeout default shared by every leaf of the group.
constexpr LeafTimeout kScheduleTimeout{30, "HTTP timeout in seconds"};

struct ScheduleWriteOptions {
    ScheduleFlags cadence;
};

// ScheduleFlags holds pointers into the leaf's flag set; their values are read only when the leaf
// runs.
void bindScheduleWriteFlags(LeafFlags& f, ScheduleWriteOptions& o) { o.cadence = bindScheduleFlags(f.set()); }

// create and update share everything but the target, the document and the words. The
// cadence is checked after the key: a missing key is reported first.
int scheduleWrite(Context& ctx, const ScheduleWriteOptions& o, const std::string& target, PlatformClient& client,
                  bool create) {
    // A cadence error exits 2 and sends nothing.
    auto input = scheduleInputFromFlags(o.cadence);
    if (!input) return printFailure(ctx, input.error(), 2);

    Value vars = Value::object();
    // The variable name follows the mutation: create targets a flow by slug, update targets a
    // schedule by id.
    vars[create ? "slug" : "id"] = target;
    vars["input"] = std::move(*input);
    auto s = callStep(client, create ? "create schedule" : "update schedule",
                      create ? kCreateScheduleMutation : kUpdateScheduleMutation, vars,
                      scheduleReply(create ? "createFlowSchedule" : "updateFlowSchedule"), "decode schedule");
    if (!s) return printFailure(ctx, s.error());
    // subject reads "a schedule of flow blog" for create and "schedule s9" for update, and names
    // the schedule in any failure.
    return printScheduleResult(ctx, *s, *o.cadence.json, create ? "created" : "updated",
                               create ? "a schedule of flow " + target : "schedule " + target);
}

int scheduleCreate(LeafContext& ctx, const ScheduleWriteOptions& o, std::span<const std::string> args,
                   PlatformClient& client) {
    return scheduleWrite(ctx, o, args[0], client, true);
}

// An update rebuilds the whole configuration from its flags, defaults included: no kind
// means interval, no --tz means UTC, no --disabled switches the schedule on.
int scheduleUpdate(LeafContext& ctx, const ScheduleWriteOptions& o, std::span<const std::string> args,
                   PlatformClient& client) {
    return scheduleWrite(ctx, o, args[0], client, false);
}

const LeafSpec<ScheduleWriteOptions> kScheduleCreate{
    .info = {.path = "flow schedule create",
             .usageArgs = "<flow-slug> --kind interval --every 60 --tz UTC --url … --key …",
             .arity = kOneArg,
             .timeout = kScheduleTimeout},
    .help = {.synopsis =
                 "zarnik flow schedule create <flow-slug> [--kind interval|hourly|daily|weekly|monthly]\n"
                 "[--every M] [--at HH:MM] [--weekday 0..6]... [--day 1..31]\n"
                 "[--tz UTC] [--args '{…}'] [--grace 3600] [--disabled] [--json]\n"
                 "--url … --key …"},
    .flags = bindScheduleWriteFlags,
    .run = scheduleCreate,
};

const LeafSpec<ScheduleWriteOptions> kScheduleUpdate{
    .info = {.path = "flow schedule update",
             .usageArgs = "<schedule-id> --kind … (same cadence flags as create) --url … --key …",
             .arity = kOneArg,
             .timeout = kScheduleTimeout},
    .help = {.synopsis = "zarnik flow schedule update <schedule-id> (same cadence flags as create) --url … --key …"},
    .flags = bindScheduleWriteFlags,
    .run = scheduleUpdate,
};


int scheduleList(LeafContext& ctx, const JsonOnly& o, std::span<const std::string> args,
                 PlatformClient& client) {
    const std::string& slug = args[0];
    Value vars = Value::object();
    vars["slug"] = slug;
    // The flow slug is the only argument; parseScheduleList decodes the reply.
    auto rows = client.call(kSchedulesQuery, vars, parseScheduleList, "decode schedules");
    if (!rows) return printFailure(ctx, rows.error());
    // JSON mode prints an object with the flow slug and the list, whether or not the list is
    // empty; only text mode prints the hint for an empty result.
    if (o.json) {
        Value list = Value::array();
        for (const FlowSchedule& s : *rows) list.push_back(flowScheduleJSON(s));
        Value doc = Value::object();
        doc["flow"] = slug;
        doc["schedules"] = std::move(list);
        return printJSON(ctx, doc);
    }
    if (rows->empty()) {
        printLine(ctx.out, "no schedules for {}", slug);
        printLine(ctx.out, "  add one: zarnik flow schedule create {} --kind daily --at 09:00 --tz UTC", slug);
        return 0;
    }
    for (const FlowSchedule& s : *rows) printScheduleLine(ctx, s);
    // The count follows the rows, so a listing ends with a summary line.
    printLine(ctx.out, "{} schedule(s)", rows->size());
    return 0;
}

const LeafSpec<JsonOnly> kScheduleList{
    .info = {.path = "flow schedule list",
             .usageArgs = "<flow-slug> --url … --key … [--json]",
             .arity = kOneArg,
             .timeout = kScheduleTimeout},
    .help = {.synopsis = "zarnik flow schedule list <flow-slug> [--json] --url <graphql-endpoint> --key <vmr-api-key>"},
    .flags = jsonOnly,
    .run = scheduleList,
};

// ok stays false when readObject yields no deleteFlowSchedule object. scheduleDelete then reports
// ok=false rather than a decode error.
Result<bool> parseDeleteReply(const Value& data) {
    bool ok = false;
    auto res = json::readObject(data, "deleteFlowSchedule", "");
    if (!res) return std::unexpected(res.error());
    if (*res)
        if (auto st = json::readBool(**res, "ok", "deleteFlowSchedule", ok); !st) return std::unexpected(st.error());
    return ok;
}

int scheduleDelete(LeafContext& ctx, const NoOptions&, std::span<const std::string> args, PlatformClient& client) {
    const std::string& id = args[0];
    Value vars = Value::object();
    vars["id"] = id;
    // The label "decode delete result" is also what isDecodeFailure matches below, so the two
    // strings must stay equal.
    auto ok = client.call(kDeleteScheduleMutation, vars, parseDeleteReply, "decode delete result");
    // A reply that could not be decoded is printed as it is. Any other failure is prefixed,
    // followed by the hint about a busy schedule, and exits 1.
    if (!ok) {
        if (isDecodeFailure(ok.error(), "decode delete result")) return printFailure(ctx, ok.error());
        printFailure(ctx, "delete schedule: " + ok.error().message);
        ctx.err << "  a pending or processing run referencing it answers FLOW_SCHEDULE_BUSY — wait for the run to "
                   "finish\n";
        return 1;
    }
    // A decoded reply with ok false is a refusal by the server, not a transport failure.
    if (!*ok) return printFailure(ctx, "delete reported ok=false");
    printLine(ctx.out, "✓ schedule deleted: {}", id);
    ctx.out << "  run history and the flow itself are untouched\n";
    return 0;
}

const LeafSpec<NoOptions> kScheduleDelete{
    .info = {.path = "flow schedule delete",
             .usageArgs = "<schedule-id> --url … --key …",
             .arity = kOneArg,
             .timeout = kScheduleTimeout},
    .help = {.description =
                 "The schedules of an automation flow. The kind defaults to interval, which needs --every\n"
                 "(minutes, 5..1440, dividing 1440); hourly takes --at 00:MM (default 00:00); daily, weekly\n"
                 "and monthly need --at HH:MM, weekly also a --weekday (repeatable or comma-separated),\n"
                 "monthly --day. --args is the JSON object passed to every run; --grace is the misfire\n"
                 "window in seconds. update replaces the WHOLE configuration, defaults included (without\n"
                 "--disabled it re-enables). A cadence error exits 2 before any request. Every leaf takes\n"
                 "--timeout (default 30)."},
    .run = scheduleDelete,
};

// The verb is "enable" or "disable"; appending "d" gives "enabled" or "disabled" for the result
// and failure texts. The returned schedule is checked against the requested state before it is
// printed.
int scheduleSetEnabled(Context& ctx, bool asJSON, const std::string& id, PlatformClient& client, bool enabled) {
    const std::string verb = enabled ? "enable" : "disable";
    Value vars = Value::object();
    vars["id"] = id;
    vars["enabled"] = enabled;
    auto s = callStep(client, verb + " schedule", kSetEnabledMutation, vars, scheduleReply("setFlowScheduleEnabled"),
                      "decode schedule");
    if (!s) return printFailure(ctx, s.error());
    // The schedule as it stands after the write: still in the other state, the switch did
    // not happen.
    if (s->enabled != enabled)
        return printFailure(ctx, notDoneText("schedule " + id, verb + "d", s->enabled ? "enabled true" : "enabled false"));
    return printScheduleResult(ctx, *s, asJSON, verb + "d", "schedule " + id);
}

// enable and disable share one handler that differs only in the requested state; both take --json
// and pass it on.
const LeafSpec<JsonOnly> kScheduleEnable{
    .info = {.path = "flow schedule enable",
             .usageArgs = "<schedule-id> --url … --key …",
             .arity = kOneArg,
             .timeout = kScheduleTimeout},
    .help = {.synopsis = "zarnik flow schedule enable|disable <schedule-id> [--json] --url … --key …"},
    .flags = jsonOnly,
    .run = [](LeafContext& ctx, const JsonOnly& o, std::span<const std::string> args, PlatformClient& client) {
        return scheduleSetEnabled(ctx, o.json, args[0], client, true);
    },
};

// namedAbove leaves disable's help to the enable synopsis, which already names both words.
const LeafSpec<JsonOnly> kScheduleDisable{
    .info = {.path = "flow schedule disable",
             .usageArgs = "<schedule-id> --url … --key …",
             .arity = kOneArg,
             .timeout = kScheduleTimeout},
    .help = {.namedAbove = true},
    .flags = jsonOnly,
    .run = [](LeafContext& ctx, const JsonOnly& o, std::span<const std::string> args, PlatformClient& client) {
        return scheduleSetEnabled(ctx, o.json, args[0], client, false);
    },
};


// The dispatch entries of the group; the order shown in help comes from the group's helpOrder
// string instead.
constexpr Command kScheduleLeaves[] = {
    leafCommand<kScheduleList>(),
    leafCommand<kScheduleCreate>(),
    leafCommand<kScheduleUpdate>(),
    leafCommand<kScheduleDelete>(),
    leafCommand<kScheduleEnable>(),
    leafCommand<kScheduleDisable>(),
};

}  // namespace

// No word at all is an unknown (empty) word here, not a usage line: the group has none.
const Group kFlowScheduleGroup{
    .scope = "flow schedule",
    .commands = kScheduleLeaves,
    .helpOrder = "list create update enable disable delete",
};

// A null value parses to a default schedule rather than an error, so callers must notice the empty
// id. Each reader runs only while st still holds success, so the first bad member is the one
// reported and the later ones are skipped.
Result<FlowSchedule> parseFlowSchedule(const Value& v, std::string_view path) {
    FlowSchedule s;
    if (v.is_null()) return s;
    if (!v.is_object()) return json::refuse(path, v, "object");
    Status st;
    auto text = [&](std::string_view name, std::string& out) {
        if (st) st = json::readText(v, name, path, out);
    };
    auto integer = [&](std::string_view name, std::int64_t& out) {
        if (st) st = json::readInt(v, name, path, out);
    };
    text("id", s.id);
    text("flow_slug", s.flowSlug);
    if (st) st = json::readBool(v, "enabled", path, s.enabled);
    text("kind", s.kind);
    integer("every_minutes", s.everyMinutes);
    text("at_time", s.atTime);
    if (st) st = readIntList(v, "weekdays", path, s.weekdays);
    integer("day_of_month", s.dayOfMonth);
    text("timezone", s.timezone);
    text("args", s.args);
    text("dedupe_key", s.dedupeKey);
    integer("misfire_grace_seconds", s.misfireGraceSeconds);
    text("next_run_at", s.nextRunAt);
    text("last_status", s.lastStatus);
    text("last_job_status", s.lastJobStatus);
    text("last_error", s.lastError);
    text("disabled_reason", s.disabledReason);
    text("disabled_at", s.disabledAt);
    if (st) st = json::readTextList(v, "warnings", path, s.warnings);
    if (!st) return std::unexpected(st.error());
    return s;
}

// Writes every member under the query's field names. Weekdays and warnings become null when they
// were absent, so each key is present in the output.
Value flowScheduleJSON(const FlowSchedule& s) {
    Value v = Value::object();
    v["id"] = s.id;
    v["flow_slug"] = s.flowSlug;
    v["enabled"] = s.enabled;
    v["kind"] = s.kind;
    v["every_minutes"] = s.everyMinutes;
    v["at_time"] = s.atTime;
    v["weekdays"] = s.weekdays ? Value(*s.weekdays) : Value(nullptr);
    v["day_of_month"] = s.dayOfMonth;
    v["timezone"] = s.timezone;
    v["args"] = s.args;
    v["dedupe_key"] = s.dedupeKey;
    v["misfire_grace_seconds"] = s.misfireGraceSeconds;
    v["next_run_at"] = s.nextRunAt;
    v["last_status"] = s.lastStatus;
    v["last_job_status"] = s.lastJobStatus;
    v["last_error"] = s.lastError;
    v["disabled_reason"] = s.disabledReason;
    v["disabled_at"] = s.disabledAt;
    v["warnings"] = s.warnings ? Value(*s.warnings) : Value(nullptr);
    return v;
}

// Splits on commas, trims each piece and skips empty ones, so "1,,2" gives 1 and 2, and "" adds
// nothing. A leading '+' is allowed ("+3" is 3), but trailing text fails ("2x"). Values are
// appended to what the list already holds. A bad piece returns at once, leaving the earlier pieces
// of the same text appended.
Status IntListFlag::set(std::string_view text) {
    while (true) {
        std::size_t comma = text.find(',');
        std::string_view piece = base::unicode::trimSpace(text.substr(0, comma));
        if (!piece.empty()) {
            std::int64_t n = 0;
            std::string_view digits = piece;
            if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
                (digits[0] == '-' && digits.size() == 1))
                return zarnik::failure("not a number: " + base::quote(piece));
            values.push_back(n);
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return {};
}

// Joins the values with commas, e.g. 1,3,5.
std::string IntListFlag::string() const { return fmt::format("{}", fmt::join(values, ",")); }

// Returns pointers into flags, so the flag set must outlive the ScheduleFlags. --every defaults to
// 0, which scheduleCreateInput refuses for interval, so an interval schedule needs an explicit
// --every.
ScheduleFlags bindScheduleFlags(base::FlagSet& flags) {
    ScheduleFlags f;
    f.kind = &flags.stringFlag("kind", "interval", "interval|hourly|daily|weekly|monthly");
    f.every = &flags.intFlag("every", 0, "interval: minutes (5..1440, divides 1440)");
    f.at = &flags.stringFlag("at", "", "hourly|daily|weekly|monthly: HH:MM (hourly must be 00:MM)");
    f.weekdayArgs = &flags.listFlag("weekday", "weekly: weekday 0..6 (repeatable or comma-separated)",
                                    [](std::string_view text) {
                                        IntListFlag probe;
                                        return probe.set(text);
                                    });
    f.day = &flags.intFlag("day", 0, "monthly: day of month 1..31");
    f.tz = &flags.stringFlag("tz", "UTC", "IANA timezone (e.g. Europe/Moscow)");
    f.args = &flags.stringFlag("args", "", "JSON object passed to every run, e.g. '{\"source\":\"cron\"}'");
    f.grace = &flags.intFlag("grace", 3600, "misfire grace window in seconds (60..86400)");
    f.disabled = &flags.boolFlag("disabled", false, "create the schedule disabled");
    f.json = &jsonFlag(flags);
    return f;
}

std::vector<std::int64_t> scheduleWeekdays(const ScheduleFlags& f) {
    IntListFlag list;
    // The status is dropped because the flag's validator already accepted each string. Repeated
    // and comma-separated values merge in order, so --weekday 1,3 --weekday 5 gives 1, 3, 5.
    for (const std::string& raw : *f.weekdayArgs) (void)list.set(raw);
    return list.values;
}

// Requires exactly five characters with ':' at index 2, so "9:00" fails. Hours run 0..23 and
// minutes 0..59, e.g. "23:59" passes and "24:00" fails.
bool validHHMM(std::string_view s) {
    if (s.size() != 5 || s[2] != ':') return false;
    auto part = [](std::string_view p, int max) {
        int n = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
        return ec == std::errc() && end == p.data() + p.size() && n >= 0 && n <= max;
    };
    return part(s.substr(0, 2), 23) && part(s.substr(3, 2), 59);
}

Result<Value> scheduleCreateInput(std::string_view kindFlag, long long every, std::string_view at,
                                  const std::vector<std::int64_t>& weekdays, long long day, std::string_view tz,
                                  std::string_view args, long long grace, bool enabled) {
    // The kind is trimmed and lowercased, so " Daily " becomes daily; an unknown-kind failure
    // quotes the normalized kind.
    const std::string kind = base::unicode::toLower(base::unicode::trimSpace(kindFlag));
    std::string atTime(at);
    if (kind == "interval") {
        // every must divide a day's 1440 minutes: 60 passes (24 runs a day) and 7 fails. The
        // default 0 fails the range check before the modulo is reached.
        if (every < 5 || every > 1440 || 1440 % every != 0)
            return zarnik::failure(fmt::format("--every must be 5..1440 and divide 1440 (got {})", every));
    } else if (kind == "hourly" || kind == "daily" || kind == "weekly" || kind == "monthly") {
        // Hourly alone gets a default time; the other kinds need --at. The time is checked before
        // the weekday and the day.
        if (kind == "hourly" && atTime.empty()) atTime = "00:00";
        if (!validHHMM(atTime)) return zarnik::failure("--at must be HH:MM (got " + base::quote(atTime) + ")");
        if (kind == "weekly" && weekdays.empty()) return zarnik::failure("weekly needs at least one --weekday 0..6");
        if (kind == "monthly" && (day < 1 || day > 31))
            return zarnik::failure(fmt::format("monthly needs --day 1..31 (got {})", day));
    } else {
        return zarnik::failure("--kind must be interval|hourly|daily|weekly|monthly (got " + base::quote(kind) + ")");
    }

    Value input = Value::object();
    input["kind"] = kind;
    // An empty --tz falls back to UTC, and a grace of zero or less falls back to
    // kDefaultGraceSeconds, so --grace 0 sends 3600.
    input["timezone"] = tz.empty() ? std::string("UTC") : std::string(tz);
    input["misfire_grace_seconds"] = grace > 0 ? grace : kDefaultGraceSeconds;
    input["enabled"] = enabled;
    // Only the members the kind uses are sent: every_minutes for interval, at_time otherwise, plus
    // weekdays for weekly and day_of_month for monthly.
    if (kind == "interval")
        input["every_minutes"] = every;
    else
        input["at_time"] = atTime;
    if (kind == "weekly") input["weekdays"] = weekdays;
    if (kind == "monthly") input["day_of_month"] = day;
    // --args is parsed only to check it; the original text is sent as a string. An object or null
    // passes, so '{"a":1}' and 'null' are sent as written, while '[1]' fails.
    if (!args.empty()) {
        auto v = json::parse(args);
        if (!v) return zarnik::failure("--args must be a JSON object: " + v.error().message);
        if (!v->is_object() && !v->is_null())
            return zarnik::failure("--args must be a JSON object: " + json::typeError("", *v, "object").message);
        input["args"] = std::string(args);
    }
    return input;
}

Result<Value> scheduleInputFromFlags(const ScheduleFlags& f) {
    // --disabled is inverted into the enabled member, so leaving it out enables the schedule.
    return scheduleCreateInput(*f.kind, *f.every, *f.at, scheduleWeekdays(f), *f.day, *f.tz, *f.args, *f.grace,
                               !*f.disabled);
}

std::string scheduleCadence(const FlowSchedule& s) {
    // Text form of the cadence for listings; an unknown kind is shown by its bare name.
    if (s.kind == "interval") return fmt::format("every {}m", s.everyMinutes);
    if (s.kind == "hourly") {
        if (s.atTime.empty()) return "hourly";
        std::string_view at = s.atTime;
        // Only a 00: hour is dropped: "00:15" shows as "hourly at :15", while "05:15" shows as
        // "hourly at :05:15".
        if (at.starts_with("00:")) at.remove_prefix(3);
        return fmt::format("hourly at :{}", at);
    }
    if (s.kind == "daily") return "daily at " + s.atTime;
    // Absent weekdays print as an empty list ("weekly on [] at 09:00"); [1,3] gives "weekly on
    // [1,3] at 09:00".
    if (s.kind == "weekly")
        return fmt::format("weekly on [{}] at {}", fmt::join(s.weekdays ? *s.weekdays : std::vector<std::int64_t>{}, ","),
                           s.atTime);
    if (s.kind == "monthly") return fmt::format("monthly on day {} at {}", s.dayOfMonth, s.atTime);
    return s.kind;
}

void printScheduleLine(Context& ctx, const FlowSchedule& s) {
    // The state is enabled, disabled, or disabled/<reason> when the server gave a reason.
    std::string state = s.enabled ? "enabled" : s.disabledReason.empty() ? "disabled" : "disabled/" + s.disabledReason;
    // The columns are tab-separated: id, state, cadence, timezone, next run and last status, with
    // '-' when there is no last status.
    printLine(ctx.out, "{}\t{}\t{}\t{}\tnext {}\tlast {}", s.id, state, scheduleCadence(s), s.timezone, s.nextRunAt,
              s.lastStatus.empty() ? std::string("-") : s.lastStatus);
    // Arguments are shown only when set and not the empty object.
    if (!s.args.empty() && s.args != "{}") printLine(ctx.out, "  args: {}", s.args);
    if (s.warnings && !s.warnings->empty()) printLine(ctx.out, "  ! {}", fmt::format("{}", fmt::join(*s.warnings, "; ")));
    if (!s.lastError.empty()) printLine(ctx.out, "  ! last error: {}", s.lastError);
}


}  // namespace zarnik::cli::flows
