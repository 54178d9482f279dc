/*
 * Decodes the platform's backup replies into records, writes those records back out as JSON for
 * --json output, prints a text summary of an archive's contents, and collects the restore-scope
 * flags. Each parse function takes the value under a reply's root field and a path used in its
 * error texts. A null value gives the default record, and a value that is not an object is
 * refused. Otherwise the members are read in order, and the first read that fails returns its
 * error through ZARNIK_TRY. BackupScope needs registerFlags before the flag set is parsed and
 * collect after it; only then do any, input and describe reflect the command line.
 */
#include "cli/tenant/backup_records.h"

#include <fmt/format.h>

#include "base/json_records.h"
#include "base/json_value.h"
#include "base/unicode.h"
#include "base/try.h"
#include "cli/output.h"

namespace zarnik::cli::tenant {

namespace json = base::json;
using json::Value;

namespace {

// A list that the server left out or sent as null stays absent (it prints as null).
Result<std::optional<std::vector<BackupSiteItem>>> parseSiteItems(const Value& obj, std::string_view name,
                                                                  std::string_view parent) {
    auto list = json::readArray(obj, name, parent);
    if (!list) return std::unexpected(list.error());
    // Returning here, before readObjectList, is what keeps an absent list distinct from an empty
    // one; readObjectList on its own leaves an absent or null member as an empty vector.
    if (!*list) return std::optional<std::vector<BackupSiteItem>>{};
    std::vector<BackupSiteItem> items;
    // Each element is decoded by the lambda under its own path `at`, so an error names the
    // element; path is read before draftOnly, and the first failure stops the whole list.
    ZARNIK_TRY(json::readObjectList(obj, name, parent, items,
                                    [](const Value& e, const std::string& at, BackupSiteItem& item) -> Status {
                                        ZARNIK_TRY(json::readText(e, "path", at, item.path));
                                        return json::readBool(e, "draftOnly", at, item.draftOnly);
                                    }));
    return std::optional<std::vector<BackupSiteItem>>(std::move(items));
}

// An absent list becomes JSON null rather than [], so the output keeps the server's distinction
// between a list it left out and one it sent empty.
Value siteItemsJSON(const std::optional<std::vector<BackupSiteItem>>& items) {
    if (!items) return Value(nullptr);
    Value a = Value::array();
    for (const BackupSiteItem& i : *items) {
        Value v = Value::object();
        v["path"] = i.path;
        v["draftOnly"] = i.draftOnly;
        a.push_back(std::move(v));
    }
    return a;
}

// An absent list counts as 0, so the summary can add all four site categories without checking
// each one.
std::size_t countOf(const std::optional<std::vector<BackupSiteItem>>& items) { return items ? items->size() : 0; }

// Counts the items marked draftOnly; for example, templates flagged true, false, true give 2.
std::size_t draftOnlyOf(const std::optional<std::vector<BackupSiteItem>>& items) {
    std::size_t n = 0;
    if (items)
        for (const BackupSiteItem& i : *items) n += i.draftOnly ? 1 : 0;
    return n;
}

}  // namespace

Result<BackupRow> parseBackupRow(const Value& v, std::string_view path) {
    BackupRow r;
    if (v.is_null()) return r;
    // The refusal names the path and the expected kind "object", so a reply of the wrong shape is
    // reported where it occurred.
    if (!v.is_object()) return json::refuse(path, v, "object");
    ZARNIK_TRY(json::readText(v, "id", path, r.id));
    ZARNIK_TRY(json::readText(v, "status", path, r.status));
    ZARNIK_TRY(json::readText(v, "trigger", path, r.trigger));
    ZARNIK_TRY(json::readInt(v, "sizeBytes", path, r.sizeBytes));
    ZARNIK_TRY(json::readInt(v, "entityTypeCount", path, r.entityTypeCount));
    ZARNIK_TRY(json::readInt(v, "entityCount", path, r.entityCount));
    ZARNIK_TRY(json::readInt(v, "userCount", path, r.userCount));
    ZARNIK_TRY(json::readText(v, "error", path, r.error));
    ZARNIK_TRY(json::readText(v, "createdAt", path, r.createdAt));
    ZARNIK_TRY(json::readText(v, "completedAt", path, r.completedAt));
    return r;
}

Result<BackupList> parseBackupList(const Value& v, std::string_view path) {
    BackupList out;
    if (v.is_null()) return out;
    if (!v.is_object()) return json::refuse(path, v, "object");
    // Each element is passed its own path `at`, so an error inside a row points at that row; the
    // row's error is handed on unchanged.
    ZARNIK_TRY(json::readObjectList(v, "items", path, out.items,
                                    [](const Value& e, const std::string& at, BackupRow& row) -> Status {
                                        auto r = parseBackupRow(e, at);
                                        if (!r) return std::unexpected(r.error());
                                        row = std::move(*r);
                                        return {};
                                    }));
    // total is read on its own and never compared with the number of items decoded.
    ZARNIK_TRY(json::readInt(v, "total", path, out.total));
    return out;
}

Result<BackupContents> parseBackupContents(const Value& v, std::string_view path) {
    BackupContents c;
    if (v.is_null()) return c;
    if (!v.is_object()) return json::refuse(path, v, "object");
    ZARNIK_TRY(json::readInt(v, "version", path, c.version));
    ZARNIK_TRY(json::readText(v, "createdAt", path, c.createdAt));
    ZARNIK_TRY(json::readObjectList(v, "types", path, c.types,
                                    [](const Value& t, const std::string& at, BackupTypeContents& tc) -> Status {
                                        ZARNIK_TRY(json::readText(t, "slug", at, tc.slug));
                                        ZARNIK_TRY(json::readText(t, "name", at, tc.name));
                                        return json::readInt(t, "count", at, tc.count);
                                    }));
    ZARNIK_TRY(json::readTextList(v, "flows", path, c.flows));
    // As with readArray, the outer result fails on a member of the wrong kind, and an empty inner
    // optional (absent or null) leaves c.site unset.
    auto site = json::readObject(v, "site", path);
    if (!site) return std::unexpected(site.error());
    if (*site) {
        const Value& s = **site;
        // The child path for "site" is built once and used in the errors of all of site's members.
        const std::string at = json::memberPath(path, "site");
        BackupSiteContents sc;
        ZARNIK_TRY(json::readBool(s, "included", at, sc.included));
        // Each pair holds a member name and a pointer to the matching optional field, so one loop
        // fills all four lists in the same way.
        auto lists = {std::pair{"templates", &sc.templates}, std::pair{"statics", &sc.statics},
                      std::pair{"queries", &sc.queries}, std::pair{"routes", &sc.routes}};
        for (auto [name, field] : lists) {
            auto items = parseSiteItems(s, name, at);
            // A failure in any list aborts the whole contents decode; the lists already filled in
            // sc are discarded with it.
            if (!items) return std::unexpected(items.error());
            *field = std::move(*items);
        }
        ZARNIK_TRY(json::readBool(s, "truncated", at, sc.truncated));
        ZARNIK_TRY(json::readBool(s, "draftsPartial", at, sc.draftsPartial));
        c.site = std::move(sc);
    }
    ZARNIK_TRY(json::readBool(v, "hasLocales", path, c.hasLocales));
    return c;
}

Result<BackupRestoreResult> parseBackupRestoreResult(const Value& v, std::string_view path) {
    BackupRestoreResult r;
    if (v.is_null()) return r;
    if (!v.is_object()) return json::refuse(path, v, "object");
    ZARNIK_TRY(json::readBool(v, "success", path, r.success));
    ZARNIK_TRY(json::readInt(v, "entityTypesRestored", path, r.entityTypesRestored));
    ZARNIK_TRY(json::readInt(v, "entitiesRestored", path, r.entitiesRestored));
    ZARNIK_TRY(json::readInt(v, "usersRestored", path, r.usersRestored));
    ZARNIK_TRY(json::readInt(v, "settingsRestored", path, r.settingsRestored));
    ZARNIK_TRY(json::readBool(v, "siteRestored", path, r.siteRestored));
    ZARNIK_TRY(json::readInt(v, "flowsRestored", path, r.flowsRestored));
    ZARNIK_TRY(json::readTextList(v, "warnings", path, r.warnings));
    ZARNIK_TRY(json::readText(v, "error", path, r.error));
    ZARNIK_TRY(json::readText(v, "backupId", path, r.backupId));
    return r;
}

Value backupRowJSON(const BackupRow& r) {
    Value v = Value::object();
    v["id"] = r.id;
    v["status"] = r.status;
    v["trigger"] = r.trigger;
    v["sizeBytes"] = r.sizeBytes;
    v["entityTypeCount"] = r.entityTypeCount;
    v["entityCount"] = r.entityCount;
    v["userCount"] = r.userCount;
    // error and completedAt are left out when empty, so a row without them has no such keys
    // instead of "".
    if (!r.error.empty()) v["error"] = r.error;
    v["createdAt"] = r.createdAt;
    if (!r.completedAt.empty()) v["completedAt"] = r.completedAt;
    return v;
}

Value backupContentsJSON(const BackupContents& c) {
    Value v = Value::object();
    v["version"] = c.version;
    v["createdAt"] = c.createdAt;
    Value types = Value::array();
    for (const BackupTypeContents& t : c.types) {
        Value tv = Value::object();
        tv["slug"] = t.slug;
        tv["name"] = t.name;
        tv["count"] = t.count;
        types.push_back(std::move(tv));
    }
    v["types"] = std::move(types);
    Value flows = Value::array();
    // flows is always written as an array, empty when there are none; this matches decoding, which
    // never leaves the list absent.
    for (const std::string& f : c.flows) flows.push_back(f);
    v["flows"] = std::move(flows);
    // The site object is written only when the archive had one; an absent site is left out of the
    // output entirely rather than written as null.
    if (c.site) {
        Value s = Value::object();
        s["included"] = c.site->included;
        s["templates"] = siteItemsJSON(c.site->templates);
        s["statics"] = siteItemsJSON(c.site->statics);
        s["queries"] = siteItemsJSON(c.site->queries);
        s["routes"] = siteItemsJSON(c.site->routes);
        s["truncated"] = c.site->truncated;
        s["draftsPartial"] = c.site->draftsPartial;
        v["site"] = std::move(s);
    }
    v["hasLocales"] = c.hasLocales;
    return v;
}

Value backupRestoreResultJSON(const BackupRestoreResult& r) {
    Value v = Value::object();
    v["success"] = r.success;
    v["entityTypesRestored"] = r.entityTypesRestored;
    v["entitiesRestored"] = r.entitiesRestored;
    v["usersRestored"] = r.usersRestored;
    v["settingsRestored"] = r.settingsRestored;
    v["siteRestored"] = r.siteRestored;
    v["flowsRestored"] = r.flowsRestored;
    Value warnings = Value::array();
    for (const std::string& w : r.warnings) warnings.push_back(w);
    v["warnings"] = std::move(warnings);
    // error and backupId appear only when non-empty; all the counts and the warnings array are
    // always present.
    if (!r.error.empty()) v["error"] = r.error;
    if (!r.backupId.empty()) v["backupId"] = r.backupId;
    return v;
}

void printContentsSummary(std::ostream& w, const BackupContents& c) {
    // Every name here is the server's: each stays on its line.
    printLine(w, "archive v{}, taken {}", c.version, c.createdAt);
    if (c.types.empty()) {
        w << "  types: (none)\n";
    } else {
        std::vector<std::string> parts;
        for (const BackupTypeContents& t : c.types) parts.push_back(fieldLine("{} ({})", t.slug, t.count));
        w << "  types:  " << fmt::format("{}", fmt::join(parts, ", ")) << "\n";
    }
    if (c.flows.empty()) {
        w << "  flows:  (none)\n";
    } else {
        std::vector<std::string> flows;
        for (const std::string& f : c.flows) flows.push_back(visibleField(f));
        w << "  flows:  " << fmt::format("{}", fmt::join(flows, ", ")) << "\n";
    }
    // A site section whose included flag is false is reported in the same way as a missing one.
    if (!c.site || !c.site->included) {
        w << "  site:   (no site section in the archive)\n";
    } else {
        const BackupSiteContents& s = *c.site;
        const std::size_t t = countOf(s.templates), st = countOf(s.statics), q = countOf(s.queries),
                          r = countOf(s.routes);
        // The counts come from countOf, so a list the server left out shows as 0.
        w << fmt::format("  site:   templates {}, statics {}, queries {}, routes {}", t, st, q, r);
        const std::size_t dt = draftOnlyOf(s.templates), ds = draftOnlyOf(s.statics), dq = draftOnlyOf(s.queries),
                          dr = draftOnlyOf(s.routes);
        // The draft-only note appears only when some item is draft-only; for example, 2 draft-only
        // templates and none elsewhere append " (draft-only: t2 s0 q0 r0)".
        if (dt + ds + dq + dr > 0) w << fmt::format(" (draft-only: t{} s{} q{} r{})", dt, ds, dq, dr);
        if (s.truncated) w << " [TRUNCATED — capture was cut short]";
        if (s.draftsPartial) w << " [drafts partial]";
        w << "\n";
        // The hint about --json is printed only when at least one site item was listed.
        if (t + st + q + r > 0) w << "          (--json prints the full per-file list)\n";
    }
    if (c.hasLocales) w << "  locales present (always restored)\n";
}

// Registers one list flag per category in a fixed order: types, flows, templates, statics,
// queries, routes. input and describe follow that order. Each Category keeps a pointer to its
// flag's value list, so the FlagSet must outlive this scope.
void BackupScope::registerFlags(base::FlagSet& flags) {
    struct Def {
        const char* name;
        const char* help;
    };
    static constexpr Def defs[] = {
        {"types", "content types to restore (comma-sep, repeatable; '' = none of them; flag omitted = the whole "
                  "category)"},
        {"flows", "flow handles to restore (same convention)"},
        {"templates", "template paths to restore (same convention)"},
        {"statics", "static file paths to restore (same convention)"},
        {"queries", "query-library names to restore (same convention)"},
        {"routes", "route paths to restore (same convention)"},
    };
    // Clearing first means a second call replaces the categories instead of adding duplicates.
    categories_.clear();
    for (const Def& d : defs) categories_.push_back({d.name, &flags.listFlag(d.name, d.help), false, {}});
}

void BackupScope::collect(const base::FlagSet& flags) {
    for (Category& c : categories_) {
        // set comes from isSet, not from whether any values survive, so --routes '' marks routes
        // as set with no parts.
        c.set = flags.isSet(c.name);
        c.parts.clear();
        for (const std::string& value : *c.raw) {
            std::string_view rest = value;
            // Trace for " post, ,page": the pieces are "post", "" and "page"; the empty one is
            // dropped, which leaves [post, page].
            while (true) {
                std::size_t comma = rest.find(',');
                std::string_view piece = base::unicode::trimSpace(rest.substr(0, comma));
                if (!piece.empty()) c.parts.emplace_back(piece);
                // The check comes after the push, so the text after the last comma (or a value
                // with no comma at all) is kept; a trailing comma produces an empty piece, which
                // is dropped.
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
    }
}

bool BackupScope::any() const {
    for (const Category& c : categories_)
        if (c.set) return true;
    return false;
}

Value BackupScope::input() const {
    // Null means no category was named, so the whole backup is restored; otherwise only the named
    // categories appear, and a named category with no parts maps to [], meaning none of it.
    if (!any()) return Value(nullptr);
    Value v = Value::object();
    for (const Category& c : categories_) {
        if (!c.set) continue;
        Value list = Value::array();
        for (const std::string& p : c.parts) list.push_back(p);
        v[c.name] = std::move(list);
    }
    return v;
}

std::string BackupScope::describe() const {
    std::vector<std::string> pieces;
    for (const Category& c : categories_) {
        if (!c.set) continue;
        if (c.parts.empty()) {
            // A category given with only empty values prints as NAME=NONE; for example, --flows a
            // --statics '' gives "flows: a; statics=NONE". With nothing set, the result is the
            // empty string.
            pieces.push_back(c.name + "=NONE");
        } else {
            pieces.push_back(fmt::format("{}: {}", c.name, fmt::join(c.parts, ", ")));
        }
    }
    return fmt::format("{}", fmt::join(pieces, "; "));
}

#undef ZARNIK_TRY

}  // namespace zarnik::cli::tenant
