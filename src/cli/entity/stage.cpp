// Staged schema change sets: the staging request and the commands that list, publish and
// discard them.
#include "cli/entity/stage.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>

#include <fmt/format.h>

#include "base/json_raw.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/timestamp.h"
#include "base/unicode.h"
#include "cli/entity/rawjson.h"
#include "cli/entity/leaves.h"
#include "cli/entity/schema_change.h"
#include "cli/env.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/input.h"
#include "cli/jsonout.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using json::Value;

// The staging mutation. $migrations is nullable, and stageSchemaChange sends it only when there
// are migrations. The reply selects slug and updated_at, which stageSchemaChange requires as texts
// before it counts the change as staged.
const std::string_view kStageSchemaMutation =
    "mutation StageSchema($slug: String!, $input: UpdateEntityInput!, $migrations: [SchemaDataMigrationInput!]) "
    "{ stageEntityDefinition(slug: $slug, input: $input, migrations: $migrations) { slug updated_at } }";

namespace {

// stage-list sets $withImpact from --no-impact, and stage-publish sends no variables at all. The
// impact members selected here are the ones parseImpact reads, and migrations is read separately
// from the raw reply text.
constexpr std::string_view kStagedSchemaDraftsQuery =
    "query StagedSchemaDrafts($withImpact: Boolean) { entityDefinitionDrafts(withImpact: $withImpact) "
    "{ slug migrations updated_at impact { removed_fields { field type rows } "
    "changed_fields { field type new_type rows } added_fields unique_violations { field duplicates } "
    "migration_failures { from to cast rows } rows_scanned rows_truncated } } }";

// stagePublish sends $slugs only when slugs were named on the command line, and always sends
// $force. conflicts and failed are read as optional lists, while published and gone are read as
// plain text lists.
constexpr std::string_view kPublishStagedSchemaMutation =
    "mutation PublishStagedSchema($slugs: [String!], $force: Boolean) "
    "{ publishEntityDefinitionDrafts(slugs: $slugs, force: $force) "
    "{ published gone conflicts { slug staged_base live_updated_at } failed { slug error } } }";

// The result is a scalar; stageDiscard counts the discard as done unless writeRefused says
// otherwise.
constexpr std::string_view kDiscardStagedSchemaMutation =
    "mutation DiscardStagedSchema($slug: String!) { discardEntityDefinitionDraft(slug: $slug) }";

// Per-command time-outs in seconds, passed to each LeafSpec's info; publish gets the longest.
constexpr long long kStageListTimeoutSeconds = 60;
constexpr long long kStagePublishTimeoutSeconds = 120;
constexpr long long kStageDiscardTimeoutSeconds = 30;

// ---- time stamps ----

// An RFC 3339 instant with the offset it was written in. An absent or null stamp is the
// zero instant: year 1, January 1, midnight UTC, told by `zero`.
struct Stamp {
    // The UTC seconds, the fractional nanoseconds and the offset the stamp was written in, as
    // parseTimestamp fills them.
    base::Timestamp at{};
    // When true, `at` is ignored and every formatter prints the year-1 instant.
    bool zero = true;
};

// A stamp that parses is never zero; a parse error passes through unchanged.
Result<Stamp> parseStamp(std::string_view s) {
    auto t = base::parseTimestamp(s);
    if (!t) return std::unexpected(t.error());
    return Stamp{*t, false};
}

// floor to days keeps the time of day non-negative even before 1970. For t = 90061 s, day is
// 1970-01-02 and the remainder is 01:01:01, giving "1970-01-02T01:01:01" with seconds and
// "1970-01-02 01:01" without.
std::string civil(std::chrono::sys_seconds t, bool withSeconds) {
    const auto day = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day ymd(day);
    const std::chrono::hh_mm_ss hms(t - day);
    std::string s = fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    if (withSeconds)
        return s + fmt::format("T{:02}:{:02}:{:02}", hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    return s + fmt::format(" {:02}:{:02}", hms.hours().count(), hms.minutes().count());
}

constexpr std::string_view kZeroStamp = "0001-01-01T00:00:00";

// RFC 3339 in the stamp's own offset, with fractional seconds only as far as needed.
std::string formatStamp(const Stamp& st) {
    // The zero stamp is written from a constant, always in UTC.
    if (st.zero) return std::string(kZeroStamp) + "Z";
    // The wall-clock fields are the UTC instant shifted by the written offset, and the same offset
    // is appended below, so the text names the same instant in the same offset it arrived with.
    std::string s = civil(st.at.utcSeconds + std::chrono::seconds(st.at.offsetSeconds), true);
    if (st.at.nanos != 0) {
        // With nanos 120000000, the nine digits "120000000" lose their trailing zeros and become
        // ".12". Because nanos is non-zero, find_last_not_of always finds a digit.
        std::string frac = fmt::format("{:09}", st.at.nanos);
        frac.erase(frac.find_last_not_of('0') + 1);
        s += "." + frac;
    }
    const int offset = st.at.offsetSeconds;
    if (offset == 0) return s + "Z";
    const int off = offset < 0 ? -offset : offset;
    // For offset -19800, off is 19800; 19800/3600 = 5 and 19800/60 % 60 = 30, giving "-05:30".
    return s + fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
}

// Year-month-day hours:minutes in the local time zone (the Context's offset at that
// instant); the zero stamp as it is, in UTC. An instant the system clock cannot hold (about
// 290 years either side of 1970) is shown in UTC.
std::string localMinute(const Context& ctx, const Stamp& st) {
    if (st.zero) return "0001-01-01 00:00";
    using Clock = std::chrono::system_clock;
    // The largest span system_clock's duration can hold, less one day of margin. A stamp outside
    // it keeps offset 0 and prints in UTC, because converting it to Clock::duration would
    // overflow.
    constexpr auto kClockReach = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()) -
                                 std::chrono::seconds(86400);
    const auto since = st.at.utcSeconds.time_since_epoch();
    std::chrono::seconds offset(0);
    if (since < kClockReach && since > -kClockReach)
        offset = ctx.localOffset(std::chrono::time_point_cast<Clock::duration>(st.at.utcSeconds));
    return civil(st.at.utcSeconds + offset, false);
}

// ---- the change sets ----

struct RemovedField {
    std::string field, type;
    std::int64_t rows = 0;
};
struct ChangedField {
    std::string field, type, newType;
    std::int64_t rows = 0;
};
struct UniqueViolation {
    std::string field;
    std::int64_t duplicates = 0;
};
struct MigrationFailure {
    std::string from, to, cast;
    std::int64_t rows = 0;
};

// Each list is optional so that a list missing or null in the reply stays distinct from an empty
// one; impactJSON writes the missing ones back as null.
struct StagedImpact {
    std::optional<std::vector<RemovedField>> removedFields;
    std::optional<std::vector<ChangedField>> changedFields;
    std::optional<std::vector<std::string>> addedFields;
    std::optional<std::vector<UniqueViolation>> uniqueViolations;
    std::optional<std::vector<MigrationFailure>> migrationFailures;
    std::int64_t rowsScanned = 0;
    bool rowsTruncated = false;
};

// A change set without updated_at keeps the zero stamp and prints as year 1.
struct StagedDraft {
    std::string slug;
    std::optional<std::string> migrations;  // the raw JSON the server sent, compacted; absent when none
    Stamp updatedAt;
    std::optional<StagedImpact> impact;
};

// Reads the list member `name` of obj, each object element through `one`; an absent or
// null list stays absent, a null element is a zero record.
template <typename T, typename F>
Status readList(const Value& obj, std::string_view name, std::string_view parent, std::optional<std::vector<T>>& out,
                F one) {
    // readArray gives an error, nothing for a missing or null member, or the list. A null element
    // becomes a value-initialized T. Any other non-object element is refused under its element
    // path, and an error from `one` is returned as it is.
    auto list = json::readArray(obj, name, parent);
    if (!list) return std::unexpected(list.error());
    if (!*list) return {};
    const std::string at = json::memberPath(parent, name);
    // out is engaged only once the list is found, so a present but empty list becomes an empty
    // vector rather than staying absent.
    out.emplace();
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        const Value& e = (**list)[i];
        const std::string ep = json::elementPath(at, i);
        T item{};
        if (!e.is_null()) {
            if (!e.is_object()) return json::refuse(ep, e, "object");
            if (auto st = one(e, ep, item); !st) return st;
        }
        out->push_back(std::move(item));
    }
    return {};
}

// Each step runs only while st still holds success, so the first failing member's error is the one
// returned. All paths are rooted at `at`.
Result<StagedImpact> parseImpact(const Value& v, const std::string& at) {
    StagedImpact im;
    Status st = readList<RemovedField>(v, "removed_fields", at, im.removedFields,
                                       [](const Value& e, const std::string& p, RemovedField& r) -> Status {
                                           if (auto s = json::readText(e, "field", p, r.field); !s) return s;
                                           if (auto s = json::readText(e, "type", p, r.type); !s) return s;
                                           return json::readInt(e, "rows", p, r.rows);
                                       });
    if (st)
        st = readList<ChangedField>(v, "changed_fields", at, im.changedFields,
                                    [](const Value& e, const std::string& p, ChangedField& r) -> Status {
                                        if (auto s = json::readText(e, "field", p, r.field); !s) return s;
                                        if (auto s = json::readText(e, "type", p, r.type); !s) return s;
                                        if (auto s = json::readText(e, "new_type", p, r.newType); !s) return s;
                                        return json::readInt(e, "rows", p, r.rows);
                                    });
    if (st) st = json::readTextList(v, "added_fields", at, im.addedFields);
    if (st)
        st = readList<UniqueViolation>(v, "unique_violations", at, im.uniqueViolations,
                                       [](const Value& e, const std::string& p, UniqueViolation& r) -> Status {
                                           if (auto s = json::readText(e, "field", p, r.field); !s) return s;
                                           return json::readInt(e, "duplicates", p, r.duplicates);
                                       });
    if (st)
        st = readList<MigrationFailure>(v, "migration_failures", at, im.migrationFailures,
                                        [](const Value& e, const std::string& p, MigrationFailure& r) -> Status {
                                            if (auto s = json::readText(e, "from", p, r.from); !s) return s;
                                            if (auto s = json::readText(e, "to", p, r.to); !s) return s;
                                            if (auto s = json::readText(e, "cast", p, r.cast); !s) return s;
                                            return json::readInt(e, "rows", p, r.rows);
                                        });
    if (st) st = json::readInt(v, "rows_scanned", at, im.rowsScanned);
    if (st) st = json::readBool(v, "rows_truncated", at, im.rowsTruncated);
    if (!st) return std::unexpected(st.error());
    return im;
}

// The migrations of each change set as the server wrote them, in list order; an element
// without them (or null) has none.
Result<std::vector<std::optional<std::string>>> rawMigrations(std::string_view data) {
    // Works on the reply text, not the parsed Value, so each migrations value keeps the server's
    // bytes, only compacted. Slot i belongs to list element i. A missing list gives an empty
    // vector.
    std::vector<std::optional<std::string>> out;
    auto list = json::memberSpan(data, "entityDefinitionDrafts");
    if (!list) return std::unexpected(list.error());
    if (!*list) return out;
    auto elements = json::arrayElements(**list);
    if (!elements) return std::unexpected(elements.error());
    for (std::string_view e : *elements) {
        // A non-object element, such as null, still gets an empty slot, so the indexes stay
        // aligned with the parsed list.
        auto span = json::rawKind(e) == "object" ? json::memberSpan(e, "migrations")
                                                  : Result<std::optional<std::string_view>>(std::nullopt);
        if (!span) return std::unexpected(span.error());
        if (!*span) {
            out.emplace_back();
            continue;
        }
        auto compacted = json::compact(**span);
        if (!compacted) return std::unexpected(compacted.error());
        out.emplace_back(std::move(*compacted));
    }
    return out;
}

// The parsed data supplies every member except migrations, which come from `raw`; the two lists
// are paired by index. A null element is still pushed as a default StagedDraft with an empty slug
// and the zero stamp.
Result<std::vector<StagedDraft>> parseStagedDrafts(const Value& data, std::string_view raw) {
    std::vector<StagedDraft> drafts;
    auto migrations = rawMigrations(raw);
    if (!migrations) return std::unexpected(migrations.error());
    auto list = json::readArray(data, "entityDefinitionDrafts", "");
    if (!list) return std::unexpected(list.error());
    if (!*list) return drafts;
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        const Value& e = (**list)[i];
        const std::string at = json::elementPath("entityDefinitionDrafts", i);
        StagedDraft d;
        if (!e.is_null()) {
            if (!e.is_object()) return json::refuse(at, e, "object");
            if (auto st = json::readText(e, "slug", at, d.slug); !st) return std::unexpected(st.error());
            // The index check keeps a shorter raw list from being read past its end; such a draft
            // keeps no migrations.
            if (i < migrations->size()) d.migrations = (*migrations)[i];
            // An updated_at that is given but is not a string is refused; one that is not given
            // leaves the zero stamp.
            if (const Value* u = json::given(e, "updated_at")) {
                if (!u->is_string()) return json::refuse(json::memberPath(at, "updated_at"), *u, "string");
                auto stamp = parseStamp(u->get<std::string>());
                if (!stamp) return std::unexpected(stamp.error());
                d.updatedAt = *stamp;
            }
            auto impact = json::readObject(e, "impact", at);
            if (!impact) return std::unexpected(impact.error());
            if (*impact) {
                if (!(*impact)->is_object()) return json::refuse(json::memberPath(at, "impact"), **impact, "object");
                auto im = parseImpact(**impact, json::memberPath(at, "impact"));
                if (!im) return std::unexpected(im.error());
                d.impact = std::move(*im);
            }
        }
        drafts.push_back(std::move(d));
    }
    return drafts;
}

// A missing list becomes JSON null and a present one becomes an array, so the missing-or-empty
// distinction read from the reply survives into the --json output.
template <typename T, typename F>
Value listJSON(const std::optional<std::vector<T>>& list, F one) {
    if (!list) return nullptr;
    Value out = Value::array();
    for (const T& item : *list) out.push_back(one(item));
    return out;
}

Value impactJSON(const StagedImpact& im) {
    Value v = Value::object();
    v["removed_fields"] = listJSON(im.removedFields, [](const RemovedField& r) {
        return Value{{"field", r.field}, {"type", r.type}, {"rows", r.rows}};
    });
    v["changed_fields"] = listJSON(im.changedFields, [](const ChangedField& r) {
        return Value{{"field", r.field}, {"type", r.type}, {"new_type", r.newType}, {"rows", r.rows}};
    });
    v["added_fields"] = listJSON(im.addedFields, [](const std::string& f) { return Value(f); });
    v["unique_violations"] = listJSON(im.uniqueViolations, [](const UniqueViolation& r) {
        return Value{{"field", r.field}, {"duplicates", r.duplicates}};
    });
    v["migration_failures"] = listJSON(im.migrationFailures, [](const MigrationFailure& r) {
        return Value{{"from", r.from}, {"to", r.to}, {"cast", r.cast}, {"rows", r.rows}};
    });
    v["rows_scanned"] = im.rowsScanned;
    v["rows_truncated"] = im.rowsTruncated;
    return v;
}

// The migrations text is handed to `raw`, the RawDocument that stageList prints the document
// through, rather than being parsed into a Value. updated_at is always a string,
// "0001-01-01T00:00:00Z" when the reply had none.
Value draftsJSON(const std::vector<StagedDraft>& drafts, RawDocument& raw) {
    Value list = Value::array();
    for (const StagedDraft& d : drafts) {
        Value v = Value::object();
        v["slug"] = d.slug;
        v["migrations"] = d.migrations ? raw.add(*d.migrations) : Value(nullptr);
        v["updated_at"] = formatStamp(d.updatedAt);
        v["impact"] = d.impact ? impactJSON(*d.impact) : Value(nullptr);
        list.push_back(std::move(v));
    }
    return list;
}

// Missing lists count as empty. Only removed or changed fields set readersAtRisk and bring up the
// warning block; additions, unique violations and cast failures print their own lines without it.
// The scan line appears only when some rows were scanned.
void printDraftImpact(Context& ctx, const std::optional<StagedImpact>& impact) {
    if (!impact) return;
    const StagedImpact& im = *impact;
    bool readersAtRisk = false;
    for (const RemovedField& r : im.removedFields.value_or(std::vector<RemovedField>{})) {
        printLine(ctx.out, "  \u2212 {} ({}) removed \u2014 {} row(s) hold a value", r.field, r.type, r.rows);
        readersAtRisk = true;
    }
    for (const ChangedField& r : im.changedFields.value_or(std::vector<ChangedField>{})) {
        printLine(ctx.out, "  ~ {} ({} \u2192 {}) \u2014 {} row(s) hold a value", r.field, r.type, r.newType, r.rows);
        readersAtRisk = true;
    }
    for (const std::string& f : im.addedFields.value_or(std::vector<std::string>{}))
        printLine(ctx.out, "  + {} added", f);
    for (const UniqueViolation& u : im.uniqueViolations.value_or(std::vector<UniqueViolation>{}))
        printLine(ctx.out, "  ! {} becomes UNIQUE but {} value(s) are duplicated \u2014 publish will refuse", u.field,
                  u.duplicates);
    for (const MigrationFailure& m : im.migrationFailures.value_or(std::vector<MigrationFailure>{}))
        printLine(ctx.out, "  ! {} value(s) of {} cannot be cast to {} \u2014 publish will refuse", m.rows, m.from,
                  m.cast);
    if (im.rowsScanned > 0)
        printLine(ctx.out, "  \u00b7 scanned {} row(s){}", im.rowsScanned, im.rowsTruncated ? ", scan truncated" : "");
    if (readersAtRisk)
        ctx.out << "  \u26a0 readers may break: a saved site query using the field stops validating (its page "
                   "fails), a template silently loses the block\n"
                   "    check FIRST: `zarnik query list`, `zarnik query get <name>`, `zarnik files list`, "
                   "`zarnik files get <path>`\n"
                   "    if a reader still uses the field \u2014 fix it, or migrate in two publishes:\n"
                   "      1) stage add-field with the new shape (values are copied),\n"
                   "      2) switch the readers, publish,\n"
                   "      3) stage remove-field for the old one and publish again\n";
}

// The change sets whose slug is named, in the server's order, each named slug selecting
// at most one; without names every change set. `unmatched` gets the names that selected
// none, in the order given.
std::vector<const StagedDraft*> filterStaged(const std::vector<StagedDraft>& drafts,
                                             std::span<const std::string> slugs, std::vector<std::string>& unmatched) {
    // Duplicate names collapse first, and `used` lets each name pick only its first change set.
    // For drafts [a,b,a] and slugs [b,x,b], names is [b,x], picked is [&b] and unmatched is [x];
    // for slugs [a], only the first a is picked.
    std::vector<const StagedDraft*> picked;
    if (slugs.empty()) {
        for (const StagedDraft& d : drafts) picked.push_back(&d);
        return picked;
    }
    std::vector<std::string> names;
    for (const std::string& s : slugs)
        if (std::find(names.begin(), names.end(), s) == names.end()) names.push_back(s);
    std::vector<bool> used(names.size(), false);
    for (const StagedDraft& d : drafts) {
        auto it = std::find(names.begin(), names.end(), d.slug);
        if (it == names.end() || used[it - names.begin()]) continue;
        used[it - names.begin()] = true;
        picked.push_back(&d);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!used[i]) unmatched.push_back(names[i]);
    return picked;
}

// StagedSchemaDrafts; prints its failure ("✗ <cause>" or "✗ decode: <cause>") and gives nothing. The
// reply is read from its text, so that each change set's migrations keep the server's bytes.
std::optional<std::vector<StagedDraft>> fetchStagedDrafts(Context& ctx, PlatformClient& client,
                                                          const std::optional<Value>& vars) {
    // post gives the reply's data as text. It is parsed here, and both the Value and the text go
    // to parseStagedDrafts. A request failure is printed as it is, and any parse or decode failure
    // is prefixed "decode".
    auto data = client.post(kStagedSchemaDraftsQuery, vars);
    if (!data) {
        printFailure(ctx, data.error());
        return std::nullopt;
    }
    auto v = json::parseData(*data);
    // When parseData fails, its error takes the same "decode" path as an error from
    // parseStagedDrafts.
    auto drafts = v ? parseStagedDrafts(*v, *data) : std::unexpected(v.error());
    if (!drafts) {
        printFailure(ctx, wrap("decode", drafts.error()));
        return std::nullopt;
    }
    return std::move(*drafts);
}

struct PublishConflict {
    std::string slug, stagedBase, liveUpdatedAt;
};
struct PublishFailure {
    std::string slug, error;
};
struct PublishResult {
    std::vector<std::string> published, gone;
    std::optional<std::vector<PublishConflict>> conflicts;
    std::optional<std::vector<PublishFailure>> failed;
};

// The publish result member, which the write call has found there as an object.
Result<PublishResult> parsePublishResult(const Value& r) {
    const std::string at = "publishEntityDefinitionDrafts";
    PublishResult out;
    Status st = json::readTextList(r, "published", at, out.published);
    if (st) st = json::readTextList(r, "gone", at, out.gone);
    if (st)
        st = readList<PublishConflict>(r, "conflicts", at, out.conflicts,
                                       [](const Value& e, const std::string& p, PublishConflict& c) -> Status {
                                           if (auto s = json::readText(e, "slug", p, c.slug); !s) return s;
                                           if (auto s = json::readText(e, "staged_base", p, c.stagedBase); !s) return s;
                                           return json::readText(e, "live_updated_at", p, c.liveUpdatedAt);
                                       });
    if (st)
        st = readList<PublishFailure>(r, "failed", at, out.failed,
                                      [](const Value& e, const std::string& p, PublishFailure& f) -> Status {
                                          if (auto s = json::readText(e, "slug", p, f.slug); !s) return s;
                                          return json::readText(e, "error", p, f.error);
                                      });
    if (!st) return std::unexpected(st.error());
    return out;
}

}  // namespace

// from is always written, and to and cast only when not blank, so a blank value sends no member
// rather than an empty string.
Value schemaDataMigrationJSON(const SchemaDataMigration& m) {
    Value v = Value::object();
    v["from"] = m.from;
    if (!base::unicode::isBlank(m.to)) v["to"] = m.to;
    if (!base::unicode::isBlank(m.cast)) v["cast"] = m.cast;
    return v;
}

// Always exactly one migration. A blank to or cast is stored as an empty string, which
// schemaDataMigrationJSON then leaves out; from is kept as given even when blank.
std::vector<SchemaDataMigration> stageMigrationsArg(std::string_view from, std::string_view to, std::string_view cast) {
    return {SchemaDataMigration{std::string(from), base::unicode::isBlank(to) ? std::string() : std::string(to),
                                base::unicode::isBlank(cast) ? std::string() : std::string(cast)}};
}

// input is copied into the variables as it is, and migrations are added only when there are any.
// On success nothing of the reply is returned.
Status stageSchemaChange(PlatformClient& client, std::string_view slug, const Value& input,
                         std::span<const SchemaDataMigration> migrations) {
    Value vars = Value::object();
    vars["slug"] = std::string(slug);
    vars["input"] = input;
    if (!migrations.empty()) {
        Value list = Value::array();
        for (const SchemaDataMigration& m : migrations) list.push_back(schemaDataMigrationJSON(m));
        vars["migrations"] = std::move(list);
    }
    constexpr std::string_view kNotConfirmed = "server did not confirm the staged change";
    auto staged = confirmedWrite(client, kStageSchemaMutation, vars, "stageEntityDefinition", "object", kNotConfirmed);
    if (!staged) return std::unexpected(staged.error());
    std::string gotSlug, updatedAt;
    // After confirmedWrite has accepted the result object, a slug or updated_at that fails to read
    // as text still makes the change unconfirmed. The values read are not used further.
    if (!json::readText(*staged, "slug", "stageEntityDefinition", gotSlug) ||
        !json::readText(*staged, "updated_at", "stageEntityDefinition", updatedAt))
        return zarnik::failure(std::string(kNotConfirmed));
    return {};
}

namespace {

// The impact scan is requested unless --no-impact is given. With --json even an empty list is
// printed as a document; the text form prints a one-line note instead.
int stageList(LeafContext& ctx, const StageListOptions& o, std::span<const std::string>, PlatformClient& client) {
    auto drafts = fetchStagedDrafts(ctx, client, Value{{"withImpact", !o.noImpact}});
    if (!drafts) return 1;
    if (o.json) {
        RawDocument raw;
        const Value doc = draftsJSON(*drafts, raw);
        return raw.print(ctx, doc);
    }
    if (drafts->empty()) {
        ctx.out << "no staged schema changes\n";
        return 0;
    }
    for (const StagedDraft& d : *drafts) {
        // The updated time is shown to the minute in the local zone, as localMinute gives it.
        printLine(ctx.out, "staged: {}  (updated {})", d.slug, localMinute(ctx, d.updatedAt));
        printDraftImpact(ctx, d.impact);
    }
    return 0;
}

}  // namespace

// Any number of positionals is accepted, and stageList does not read them.
const LeafSpec<StageListOptions> kEntityStageList{
    .info = {.path = "entity stage-list",
             .usageArgs = "[--json] [--no-impact] --url \u2026 --key \u2026",
             .arity = kAnyArgs,
             .timeout = {kStageListTimeoutSeconds}},
    .help = {.synopsis = "zarnik entity stage-list [--no-impact] [--json] --url … --key …"},
    .flags =
        [](LeafFlags& f, StageListOptions& o) {
            f.json(o.json);
            f.boolean(o.noImpact, "no-impact", "skip the impact scan (cheap slug list, used by the undo journal)");
        },
    .run = stageList,
};

namespace {

// Whether the publish result names one of the picked change sets, in any of its lists.
bool namesAnyOf(const PublishResult& r, const std::vector<const StagedDraft*>& picked) {
    // Collects every slug the reply names in any of its four lists. The views point into r and
    // into the picked drafts, all of which live for the call.
    std::vector<std::string_view> named(r.published.begin(), r.published.end());
    named.insert(named.end(), r.gone.begin(), r.gone.end());
    if (r.conflicts)
        for (const PublishConflict& c : *r.conflicts) named.push_back(c.slug);
    if (r.failed)
        for (const PublishFailure& f : *r.failed) named.push_back(f.slug);
    return std::any_of(picked.begin(), picked.end(), [&](const StagedDraft* d) {
        return std::find(named.begin(), named.end(), d->slug) != named.end();
    });
}

// Fetches the change sets without impact variables, selects them by the positional slugs, reports
// the names that matched nothing, shows what will be published, asks for confirmation unless
// --yes, and only then sends the publish.
int stagePublish(LeafContext& ctx, const StagePublishOptions& o, std::span<const std::string> args,
                 PlatformClient& client) {
    const bool force = o.force;
    const bool yes = o.yes;
    // The fetch sends no variables, so whatever impact the server returns without withImpact is
    // what gets printed below.
    auto drafts = fetchStagedDrafts(ctx, client, std::nullopt);
    if (!drafts) return 1;
    std::vector<std::string> unmatched;
    const std::vector<const StagedDraft*> picked = filterStaged(*drafts, args, unmatched);
    for (const std::string& s : unmatched) printLine(ctx.err, "! {}: no staged change", s);
    if (picked.empty()) {
        ctx.out << "nothing to publish\n";
        return 0;
    }
    printLine(ctx.out, "publishing {} staged schema change(s):", picked.size());
    for (const StagedDraft* d : picked) {
        printLine(ctx.out, "  {}", d->slug);
        printDraftImpact(ctx, d->impact);
    }
    // A refused confirmation exits with 1 before anything is sent.
    if (!yes && !confirmDestructive(ctx, "publish these schema changes? type y to confirm: ")) return 1;

    Value vars = Value::object();
    // The positional slugs are sent as given, unmatched and repeated ones included, and not only
    // the picked sets.
    if (!args.empty()) vars["slugs"] = std::vector<std::string>(args.begin(), args.end());
    vars["force"] = force;
    // Any reply that does not decode, a reply without data included, is no confirmation.
    constexpr std::string_view kNotConfirmed = "server did not confirm the publish";
    auto reply = confirmedWrite(client, kPublishStagedSchemaMutation, vars, "publishEntityDefinitionDrafts", "object",
                                kNotConfirmed);
    // A failed request keeps the call's own wording, and printFailure's result becomes the exit
    // code.
    if (!reply) return printFailure(ctx, reply.error());
    auto result = parsePublishResult(*reply);
    // A result object whose lists do not read is reported with the not-confirmed text, not the
    // decode error.
    if (!result) return printFailure(ctx, kNotConfirmed);
    for (const std::string& s : result->published)
        printLine(ctx.out, "✓ published: {} \u2014 schema rebuild fires server-side", s);
    // Conflicts and failures make the exit code 1, whichever slug they name; gone sets are only
    // warned about and leave the code unchanged.
    bool refused = false;
    for (const PublishConflict& c : result->conflicts.value_or(std::vector<PublishConflict>{})) {
        printFailure(ctx, fmt::format("{}: the type changed after staging (staged at {}, live {}) \u2014 re-stage it or pass --force",
                                      c.slug, c.stagedBase, c.liveUpdatedAt));
        refused = true;
    }
    for (const PublishFailure& f : result->failed.value_or(std::vector<PublishFailure>{})) {
        printFailure(ctx, fmt::format("{}: {}", f.slug, f.error));
        refused = true;
    }
    for (const std::string& s : result->gone)
        printLine(ctx.err, "! {}: nothing staged (or the type no longer exists) \u2014 nothing published", s);
    // An answer that names none of the change sets asked for says nothing of any of them.
    if (!namesAnyOf(*result, picked))
        return printFailure(ctx, fmt::format("the server published none of the {} selected change set(s) (its answer "
                                             "named none of them)",
                                             picked.size()));
    // Reached only when the reply named at least one picked set: 0 unless some conflict or failure
    // was reported.
    return refused ? 1 : 0;
}

}  // namespace

// Any number of positionals; none means every staged change set.
const LeafSpec<StagePublishOptions> kEntityStagePublish{
    .info = {.path = "entity stage-publish",
             .usageArgs = "[<type-slug>...] [--force] [--yes] --url \u2026 --key \u2026",
             .arity = kAnyArgs,
             .timeout = {kStagePublishTimeoutSeconds}},
    .flags =
        [](LeafFlags& f, StagePublishOptions& o) {
            f.boolean(o.force, "force", "publish even when live changed after staging");
            f.boolean(o.yes, "yes", "apply the staged change sets (non-interactive)");
        },
    .run = stagePublish,
};

namespace {

// The endpoint and key are checked before the positionals, as they always were here.
int stageDiscard(LeafContext& ctx, const NoOptions&, std::span<const std::string> args, PlatformClient& client) {
    // The arity allows any count, so exactly one slug is enforced here; any other count prints the
    // usage.
    if (args.size() != 1) return ctx.usage();
    // The discard is done only when the reply says so: a result that is there and not false.
    const std::string& slug = args[0];
    auto discarded =
        client.mutation(kDiscardStagedSchemaMutation, Value{{"slug", slug}}, "discardEntityDefinitionDraft");
    if (!discarded) return printFailure(ctx, discarded.error());
    // writeRefused turns a result that is there but says false into a failure whose text names the
    // staged change.
    if (writeRefused(*discarded))
        return printFailure(ctx, notDoneFor(notDoneText("staged change " + slug, "discarded"), *discarded));
    printLine(ctx.out, "✓ staged change discarded: {}", slug);
    return 0;
}

}  // namespace

// The description here is the help text for the whole entity family, not only for stage-discard.
const LeafSpec<NoOptions> kEntityStageDiscard{
    .info = {.path = "entity stage-discard",
             .usageArgs = "<type-slug> --url \u2026 --key \u2026",
             .arity = kAnyArgs,
             .timeout = {kStageDiscardTimeoutSeconds}},
    .help = {.description =
                 "Content types and their rows; GraphQL names come from the type slug. items lists a page\n"
                 "of ids and --fields; --all-fields exports whole rows (--limit 0 = every row, up to 20000),\n"
                 "the shape that restore and restore-batch put back under their original ids. get prints\n"
                 "one record as JSON, or one text property raw with --field, in windows with --offset and\n"
                 "--length. Payloads are JSON files or '-' for stdin; batches take an array, one object or\n"
                 "--ndjson lines. The schema --json document is what create-type --from and restore-type\n"
                 "read. add-field, remove-field and rename-field change the live schema after a typed\n"
                 "confirmation (--yes skips it); with --stage they write a change set that stage-list shows\n"
                 "with its impact and stage-publish applies. delete-type deletes EVERY row of the type and\n"
                 "asks first."},
    .run = stageDiscard,
};

}  // namespace zarnik::cli::entity
