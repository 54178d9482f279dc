#pragma once
// Schedules of automation flows: the triggers that start a flow on a cadence. The client
// checks the cadence flags before any request; everything else about a schedule (the
// flow's origin, timezone names, the grace range, weekday values) is the server's to judge.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/flags.h"
#include "base/json_value.h"
#include "cli/command.h"

namespace zarnik::cli::flows {

// One schedule as the platform returns it; every schedule document selects all its fields.
struct FlowSchedule {
    std::string id;
    std::string flowSlug;
    bool enabled = false;
    std::string kind;  // interval, hourly, daily, weekly or monthly
    std::int64_t everyMinutes = 0;
    std::string atTime;  // "HH:MM"; hourly: "00:MM"
    std::optional<std::vector<std::int64_t>> weekdays;
    std::int64_t dayOfMonth = 0;
    std::string timezone;
    std::string args;  // JSON text of the object passed to every run
    std::string dedupeKey;
    std::int64_t misfireGraceSeconds = 0;
    std::string nextRunAt;
    std::string lastStatus;
    std::string lastJobStatus;
    std::string lastError;
    std::string disabledReason;
    std::string disabledAt;
    std::optional<std::vector<std::string>> warnings;
};

Result<FlowSchedule> parseFlowSchedule(const base::json::Value& v, std::string_view path);
base::json::Value flowScheduleJSON(const FlowSchedule& s);

// The value of a repeatable integer-list flag: every occurrence is split at commas, blank
// pieces skipped, and each piece appended as a signed decimal integer. The first piece that
// does not parse ends the call with "not a number: <piece quoted>"; the pieces before it stay.
struct IntListFlag {
    std::vector<std::int64_t> values;
    Status set(std::string_view text);
    std::string string() const;  // the values joined by ","
};

// The cadence flags of create and update.
struct ScheduleFlags {
    std::string* kind = nullptr;
    long long* every = nullptr;
    std::string* at = nullptr;
    // The occurrences of --weekday; the flag set has refused any that is not a list of numbers.
    std::vector<std::string>* weekdayArgs = nullptr;
    long long* day = nullptr;
    std::string* tz = nullptr;
    std::string* args = nullptr;
    long long* grace = nullptr;
    bool* disabled = nullptr;
    bool* json = nullptr;
};

ScheduleFlags bindScheduleFlags(base::FlagSet& flags);

// The weekday numbers of every --weekday occurrence, in order.
std::vector<std::int64_t> scheduleWeekdays(const ScheduleFlags& f);

// Checks the cadence and builds the FlowScheduleConfigInput object; a member that does not
// belong to the kind is left out.
Result<base::json::Value> scheduleCreateInput(std::string_view kind, long long every, std::string_view at,
                                              const std::vector<std::int64_t>& weekdays, long long day,
                                              std::string_view tz, std::string_view args, long long grace,
                                              bool enabled);
Result<base::json::Value> scheduleInputFromFlags(const ScheduleFlags& f);

// Exactly "HH:MM" with the hour 0..23 and the minute 0..59.
bool validHHMM(std::string_view s);

std::string scheduleCadence(const FlowSchedule& s);
void printScheduleLine(Context& ctx, const FlowSchedule& s);

extern const Group kFlowScheduleGroup;


}  // namespace zarnik::cli::flows
