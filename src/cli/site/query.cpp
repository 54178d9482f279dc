/*
 * Runs the `query` command group over the site's library of named GraphQL queries: list, get,
 * save, save-batch, publish and delete here, with check from query_check.h. Reads join a live and
 * a draft view of the library, and every write drafts first, going live only through
 * publishQueryEntry. Each leaf takes a PlatformClient and its parsed options. Results go to stdout
 * as text or as JSON under --json, and warnings and failures go through ctx.err and printFailure.
 * The leaves are gathered into kQueryGroup, which kQueryCommand hangs under the word "query".
 */
#include "cli/site/query.h"

#include <ostream>
#include <set>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/text_format.h"
#include "base/json_value.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/site/query_check.h"
#include "cli/site/query_library.h"
#include "cli/site/site_write.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::Value;

namespace {

// The tombstone is always drafted here (draft: true); it goes live only through a later publish.
constexpr std::string_view kDeleteSiteQueryMutation =
    "mutation DeleteSiteQuery($name: String!) {\n"
    "  deleteSiteQuery(name: $name, draft: true) { status }\n"
    "}";

// Seconds, for the read-only leaves.
constexpr long long kReadTimeout = 30;
// Seconds, for publish and delete, which write.
constexpr long long kWriteTimeout = 60;

// The publish hints name the argument generically, whatever name was saved.
constexpr std::string_view kQueryDraftedOnly = "drafted only \u2014 publish with: zarnik query publish <name>\n";


// ---- query list ----

struct QueryEntryRow {
    std::string name;
    std::string updatedAt;
    bool hasDraft = false;
    bool deleted = false;
    // Set from queryDraftState in the draft listing, or to "new" in the live listing for a name
    // that exists only in the draft; empty otherwise.
    std::string state{};
};

// Empty or false members are left out, so a row carries only what applies; the name is always
// there.
Value queryEntryRowJSON(const QueryEntryRow& r) {
    Value v = Value::object();
    v["name"] = r.name;
    if (!r.updatedAt.empty()) v["updatedAt"] = r.updatedAt;
    if (r.hasDraft) v["hasDraft"] = true;
    if (r.deleted) v["deleted"] = true;
    if (!r.state.empty()) v["state"] = r.state;
    return v;
}

struct QueryListing {
    std::vector<QueryEntryRow> rows;
    // Rows whose draft differs from the live copy, as counted by the listing that built them.
    int pending = 0;
};

// Each live entry is listed first, marked hasDraft when its draft state counts as pending. Then
// come draft-only names that are not tombstones, as "new". For example, live {a, b} and draft {b
// changed, c added, d deleted} give rows a, b, c, and if b's state is pending then pending is 2.
// liveNames views the names in views.live, so views must outlive it.
QueryListing liveListing(const QueryViews& views) {
    QueryListing out;
    std::set<std::string_view> liveNames;
    for (const QueryEntryDetail& e : views.live) liveNames.insert(e.name);
    for (const QueryEntryDetail& e : views.live) {
        QueryEntryRow r{.name = e.name, .updatedAt = e.updatedAt};
        r.hasDraft = isPendingQueryState(queryDraftState(views.live, views.draft, e.name));
        if (r.hasDraft) ++out.pending;
        out.rows.push_back(std::move(r));
    }
    // A tombstone for a name that was never live has nothing to show here.
    for (const QueryEntryDetail& e : views.draft) {
        // Names already listed from live are skipped; their draft state was already counted above.
        if (e.deleted || liveNames.contains(e.name)) continue;
        out.rows.push_back({.name = e.name, .updatedAt = e.updatedAt, .hasDraft = true, .state = "new"});
        ++out.pending;
    }
    return out;
}

// Lists every draft entry, tombstones included, each with its state; pending counts only the
// states isPendingQueryState accepts.
QueryListing draftListing(const QueryViews& views) {
    QueryListing out;
    for (const QueryEntryDetail& e : views.draft) {
        QueryEntryRow r{.name = e.name, .updatedAt = e.updatedAt, .deleted = e.deleted};
        r.state = queryDraftState(views.live, views.draft, e.name);
        if (isPendingQueryState(r.state)) ++out.pending;
        out.rows.push_back(std::move(r));
    }
    return out;
}

void printQueryListing(Context& ctx, const QueryListing& l, bool draft) {
    // The two headers differ in wording only; both give the row count and the pending count.
    if (draft)
        printLine(ctx.out, "query library (DRAFT): {} entr(ies), {} pending change(s)", l.rows.size(), l.pending);
    else
        printLine(ctx.out, "query library: {} entr(ies), {} pending draft change(s)", l.rows.size(), l.pending);
    for (const QueryEntryRow& r : l.rows) {
        std::string mark;
        // In draft mode every row shows its state in brackets. In live mode only rows with a
        // pending draft get a mark.
        if (draft)
            mark = "  [" + r.state + "]";
        else if (r.hasDraft)
            mark = "  [draft pending]";
        printLine(ctx.out, "  {}{}", r.name, mark);
    }
    // The hint appears only in live mode and only when something is pending.
    if (!draft && l.pending > 0)
        ctx.out << "  drafts are pending \u2014 `zarnik query list --draft` shows them, `zarnik site publish` "
                   "promotes them\n";
}

// ---- query get ----

Value queryGetJSON(const QueryEntryDetail& e, std::string_view source) {
    // source is "draft" or "live", whichever copy chooseQueryEntry picked.
    Value v = Value::object();
    v["name"] = e.name;
    v["query"] = e.query;
    v["memberOnly"] = e.memberOnly;
    if (!e.updatedAt.empty()) v["updatedAt"] = e.updatedAt;
    v["source"] = std::string(source);
    return v;
}

// The name is quoted with escapes, so an odd name cannot break the line.
std::string notFound(std::string_view name) {
    return fmt::format("query {} not found in the library (zarnik query list shows the names)", base::quote(name));
}

// ---- query save-batch ----

struct QueryBatchRow {
    std::string name;
    std::string status;  // "draft", "published" or "failed"
    std::string error;
};

// The error member appears only on a failed row.
Value queryBatchRowJSON(const QueryBatchRow& r) {
    Value v = Value::object();
    v["name"] = r.name;
    v["status"] = r.status;
    if (!r.error.empty()) v["error"] = r.error;
    return v;
}

}  // namespace

namespace {

// ---- the leaves ----

struct QueryListOptions {
    bool draft = false;
    bool json = false;
};

// One call brings both views; --draft only changes which listing is built from them.
int queryList(LeafContext& ctx, const QueryListOptions& o, std::span<const std::string>, PlatformClient& client) {
    auto views = client.call(kQueryListQuery, std::nullopt, parseQueryViews);
    if (!views) return printFailure(ctx, views.error());
    const QueryListing listing = o.draft ? draftListing(*views) : liveListing(*views);
    if (o.json) {
        Value doc = Value::object();
        Value rows = Value::array();
        for (const QueryEntryRow& r : listing.rows) rows.push_back(queryEntryRowJSON(r));
        doc["queries"] = std::move(rows);
        doc["pending"] = listing.pending;
        return printJSON(ctx, doc);
    }
    printQueryListing(ctx, listing, o.draft);
    return 0;
}

// Positionals are refused before the flags are parsed, so the frame's arity check never
// sees one.
const LeafSpec<QueryListOptions> kQueryList{
    .info = {.path = "query list",
             .usageArgs = "[--draft] [--json] --url … --key …",
             .arity = kAnyArgs,
             .timeout = {kReadTimeout},
             .positionals = PositionalRefusal::earlyWithLine},
    .help = {.synopsis = "zarnik query list [--draft] [--json] --url <graphql-endpoint> --key <vmr-api-key>"},
    .flags =
        [](LeafFlags& f, QueryListOptions& o) {
            f.boolean(o.draft, "draft",
                      "show the pending DRAFT library (new/changed/deleted entries) instead of the live one");
            f.json(o.json);
        },
    .run = queryList,
};

struct QueryGetOptions {
    bool draft = false;
    std::string out;
    bool json = false;
};

// The entry `query get` shows and where it comes from; a failure line (without the mark)
// when there is none. Warnings about the other copy go to stderr.
Result<std::pair<const QueryEntryDetail*, std::string_view>> chooseQueryEntry(
    Context& ctx, const std::string& name, bool draft, const QueryEntryDetail* l, const QueryEntryDetail* d) {
    using Shown = std::pair<const QueryEntryDetail*, std::string_view>;
    // With --draft, a draft tombstone is refused rather than falling back to the live text. A
    // missing draft falls back to the live entry with a warning, and a name in neither library is
    // not found.
    if (draft) {
        if (d && d->deleted)
            return failure("query " + base::quote(name) + " is deleted in the draft (the live entry keeps serving until publish)");
        if (d) return Shown{d, "draft"};
        if (!l) return failure(notFound(name));
        printLine(ctx.err, "! no draft version of {} \u2014 showing the live one", base::quote(name));
        return Shown{l, "live"};
    }
    // Without --draft and with no live entry, a draft-only entry points the user to --draft, while
    // a tombstone or nothing at all counts as not found.
    if (!l) {
        if (!d || d->deleted) return failure(notFound(name));
        return failure("query " + base::quote(name) + " is not published \u2014 it exists only in the draft; re-run with --draft");
    }
    // These are warnings only: the live text is still shown.
    if (d && d->deleted)
        printLine(ctx.err, "! query {} has a pending draft DELETION \u2014 this is the live text; publish to remove it",
                  base::quote(name));
    else if (d && queryEntriesDiffer(*l, *d))
        printLine(ctx.err, "! a newer DRAFT version of {} exists \u2014 zarnik query get {} --draft", base::quote(name), name);
    return Shown{l, "live"};
}

int queryGet(LeafContext& ctx, const QueryGetOptions& o, std::span<const std::string> args, PlatformClient& client) {
    // kOneArg guarantees that args[0] exists.
    const std::string& name = args[0];
    // A failure line that names the command after its mark.
    if (name == "-") return ctx.failNamed(errStdinIsNotAQueryName().message, 2);
    // The live library must load, or the command fails.
    auto live = fetchQueryLibrary(client, false);
    if (!live) return printFailure(ctx, live.error());
    // A failed draft read is tolerated: d stays null, so live mode gives no draft warnings, and
    // the unavailability is reported only under --draft.
    auto draftLib = fetchQueryLibrary(client, true);
    if (!draftLib && o.draft)
        printLine(ctx.err, "! draft library unavailable ({}) \u2014 reading the live library", draftLib.error().message);
    const QueryEntryDetail* l = findQueryEntry(*live, name);
    const QueryEntryDetail* d = draftLib ? findQueryEntry(*draftLib, name) : nullptr;
    auto chosen = chooseQueryEntry(ctx, name, o.draft, l, d);
    if (!chosen) return printFailure(ctx, chosen.error());
    const auto [shown, source] = *chosen;

    // With --out the text goes to the file, and the report, JSON or text, goes to outReport rather
    // than being printed in place of the query.
    if (!o.out.empty()) {
        if (auto st = writeOutFile(ctx, o.out, shown->query); !st)
            return printFailure(ctx, "write " + o.out + ": " + st.error().message);
        if (o.json) return printJSON(ctx, queryGetJSON(*shown, source), outReport(ctx, o.out));
        printLine(outReport(ctx, o.out), "✓ query {} \u2192 {} ({} bytes, {})", shown->name, o.out,
                  shown->query.size(), source);
        return 0;
    }
    if (o.json) return printJSON(ctx, queryGetJSON(*shown, source));
    // The stored text goes out byte for byte: printing it whole is the command's job.
    writeStored(ctx, shown->query);
    // A newline is added only when the text lacks a final one, so an empty query prints just "\n".
    if (shown->query.empty() || shown->query.back() != '\n') ctx.out << "\n";
    return 0;
}

const LeafSpec<QueryGetOptions> kQueryGet{
    .info = {.path = "query get",
             .usageArgs = "<name> [--draft] [--out <file>] [--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {kReadTimeout},
             .localPathFlags = "out"},
    .flags =
        [](LeafFlags& f, QueryGetOptions& o) {
            f.boolean(o.draft, "draft", "read the pending draft version instead of the live one");
            f.text(o.out, "out", "write the query text to this file instead of stdout");
            f.json(o.json);
        },
    .run = queryGet,
};

struct QuerySaveOptions {
    std::string name;
    bool publish = false;
};

int querySave(LeafContext& ctx, const QuerySaveOptions& o, std::span<const std::string> args, PlatformClient& client) {
    // The argument is a file path or "-" for stdin.
    auto payload = readEntityPayload(ctx, args[0]);
    if (!payload) return printFailure(ctx, payload.error());
    // A payload starting with "[" after trimming is an array; that is refused with exit 2 before
    // any parse.
    if (base::unicode::trimSpace(*payload).starts_with("["))
        return printFailure(ctx, "an array of entries belongs to `zarnik query save-batch <file.json>`", 2);
    auto entries = parseQueryEntries(*payload, o.name);
    if (!entries) return printFailure(ctx, entries.error(), 2);
    // Only the first parsed entry is saved.
    const QueryEntryInput& entry = entries->front();
    auto status = saveQueryEntry(client, o.publish, entry);
    if (!status) return printFailure(ctx, status.error());
    // The "drafted" line comes first even with --publish, and "✓ published" follows it.
    printLine(ctx.out, "✓ drafted query {}", entry.name);
    if (o.publish)
        ctx.out << "✓ published\n";
    else
        ctx.out << kQueryDraftedOnly;
    return 0;
}

// The usage line carries the note on the entry file's form on a line of its own.
const LeafSpec<QuerySaveOptions> kQuerySave{
    .info = {.path = "query save",
             .usageArgs = "<entry.json|query.graphql|-> [--name n] [--publish] [--timeout N] --url … --key …\n"
                          "       entry.json = {\"name\": \"…\", \"query\": \"…\"}; \"-\" reads the payload from stdin",
             .arity = kOneArg,
             .timeout = {.seconds = 60, .help = "HTTP timeout in seconds", .positive = true},
             .localPathArgs = pathArg(0)},
    .help = {.synopsis =
                 "zarnik query save <entry.json|query.graphql|-> [--name n] [--publish] [--timeout 60]\n"
                 "--url … --key …"},
    .flags =
        [](LeafFlags& f, QuerySaveOptions& o) {
            f.text(o.name, "name", "entry name (required for a bare .graphql file; a JSON entry file carries its own)");
            f.boolean(o.publish, "publish", "publish the entry right after drafting");
        },
    .run = querySave,
};

struct QuerySaveBatchOptions {
    bool publish = false;
    bool keepGoing = false;
    bool json = false;
};

// Saves the entries in order, printing a line per saved entry in text mode; stops at the
// first failure unless told to go on, and when standard output takes no more writes.
std::vector<QueryBatchRow> saveQueryBatch(Context& ctx, const QuerySaveBatchOptions& o, PlatformClient& client,
                                          std::span<const QueryEntryInput> entries) {
    // Rows follow the order of the entries tried; entries after a stop get no row.
    std::vector<QueryBatchRow> rows;
    for (const QueryEntryInput& e : entries) {
        auto status = saveQueryEntry(client, o.publish, e);
        if (!status) {
            rows.push_back({e.name, "failed", status.error().message});
            // Each failure is reported as it happens, in JSON mode too.
            printFailure(ctx, e.name + ": " + status.error().message);
            if (!o.keepGoing) break;
            continue;
        }
        // The row keeps the status string the save returned; the text line says "published" only
        // when it is exactly that.
        rows.push_back({e.name, *status, ""});
        if (!o.json) printLine(ctx.out, "✓ {} query {}", *status == "published" ? "published" : "drafted", e.name);
        // A broken stdout ends the batch, leaving the later entries unsaved.
        if (!outputOk(ctx)) break;
    }
    return rows;
}

int querySaveBatch(LeafContext& ctx, const QuerySaveBatchOptions& o, std::span<const std::string> args,
                   PlatformClient& client) {
    auto entries = collectQueryEntries(ctx, args);
    if (!entries) return printFailure(ctx, entries.error());
    // Duplicates are only warned about. All entries are still sent in order, so the later save of
    // a name lands last.
    std::set<std::string> seen;
    for (const QueryEntryInput& e : *entries)
        if (!seen.insert(e.name).second)
            printLine(ctx.err, "! duplicate entry name {} in the batch \u2014 the later definition wins", base::quote(e.name));

    const std::vector<QueryBatchRow> rows = saveQueryBatch(ctx, o, client, *entries);
    // A broken stdout gives exit 1 before any summary is tried.
    if (!outputOk(ctx)) return 1;
    const auto failed = std::count_if(rows.begin(), rows.end(), [](const QueryBatchRow& r) { return r.status == "failed"; });
    // For example, five entries with the third failing and no --continue-on-error give three rows,
    // failed 1, saved 2, and the text "2/5 entr(ies) saved".
    const auto saved = static_cast<long long>(rows.size()) - failed;
    if (o.json) {
        Value doc = Value::object();
        Value list = Value::array();
        for (const QueryBatchRow& r : rows) list.push_back(queryBatchRowJSON(r));
        doc["queries"] = std::move(list);
        doc["saved"] = saved;
        doc["failed"] = failed;
        const int st = printJSON(ctx, doc);
        // Any failed entry makes the exit 1, whatever printJSON returned.
        return failed > 0 ? 1 : st;
    }
    // The total is the size of the input, not the number of rows, so entries skipped after a stop
    // count as not saved.
    printLine(ctx.out, "{}/{} entr(ies) saved{}", saved, entries->size(), o.publish ? " and published" : "");
    if (failed > 0) {
        printLine(ctx.err, "{} entr(ies) failed", failed);
        return 1;
    }
    return 0;
}

const LeafSpec<QuerySaveBatchOptions> kQuerySaveBatch{
    .info = {.path = "query save-batch",
             .usageArgs = "<dir|entry.json|query.graphql>... [--publish] [--continue-on-error] [--json] "
                          "--url … --key …",
             .arity = atLeast(1),
             .timeout = {60, "HTTP timeout per request in seconds"},
             .localPathArgs = kEveryArg},
    .help = {.synopsis =
                 "zarnik query save-batch <dir|entry.json|query.graphql>... [--publish] [--continue-on-error]\n"
                 "[--json] [--timeout 60] --url … --key …"},
    .flags =
        [](LeafFlags& f, QuerySaveBatchOptions& o) {
            f.boolean(o.publish, "publish", "publish every entry right after drafting it");
            f.boolean(o.keepGoing, "continue-on-error", "keep going after a failed entry (default: stop at the first failure)");
            f.json(o.json);
        },
    .run = querySaveBatch,
};

// Publishes one entry by name; on failure the error and a hint are printed and the exit is 1.
int queryPublish(LeafContext& ctx, const NoOptions&, std::span<const std::string> args, PlatformClient& client) {
    const std::string& name = args[0];
    if (auto st = publishQueryEntry(client, name); !st) {
        printFailure(ctx, st.error());
        printQueryPublishHint(ctx, st.error());
        return 1;
    }
    printLine(ctx.out, "✓ published query {}", name);
    return 0;
}

const LeafSpec<NoOptions> kQueryPublish{
    .info = {.path = "query publish",
             .usageArgs = "<name> --url … --key …",
             .arity = kOneArg,
             .timeout = {kWriteTimeout}},
    .run = queryPublish,
};

struct QueryDeleteOptions {
    bool publish = false;
};

int queryDelete(LeafContext& ctx, const QueryDeleteOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& name = args[0];
    Value vars = Value::object();
    vars["name"] = name;
    // Only the write's outcome is checked here; the reply is not used further.
    if (auto r = siteWrite(client, kDeleteSiteQueryMutation, vars, "deleteSiteQuery", "the deletion of query " + name,
                           "drafted");
        !r)
        return printFailure(ctx, r.error());
    printLine(ctx.out, "✓ drafted deletion (tombstone) of query {}", name);
    if (o.publish) {
        if (auto st = publishQueryEntry(client, name); !st) {
            // The "publish" prefix marks that the tombstone is already drafted and only its
            // promotion failed; the draft stays in place.
            printFailure(ctx, wrap("publish", st.error()));
            printQueryPublishHint(ctx, st.error());
            return 1;
        }
        ctx.out << "✓ deletion live\n";
        return 0;
    }
    // Without --publish the tombstone stays a draft, and the line explains what that leaves in
    // place.
    ctx.out << kQueryDraftedOnly
            << "  until then the live entry still serves; without the tombstone published, a full site publish "
               "would resurrect the entry\n";
    return 0;
}

const LeafSpec<QueryDeleteOptions> kQueryDelete{
    .info = {.path = "query delete",
             .usageArgs = "<name> [--publish] --url … --key …",
             .arity = kOneArg,
             .timeout = {kWriteTimeout}},
    .help = {.description =
                 "The site's library of named GraphQL queries; every change is a draft until published. An\n"
                 "entry file is {\"name\": \"…\", \"query\": \"…\"} (save-batch also takes arrays and directories);\n"
                 "a bare .graphql file is named by --name (save) or by its file name (save-batch); '-' reads\n"
                 "an entry from stdin (save, save-batch). check runs one query, saving nothing, with --vars\n"
                 "or a zero value for every declared variable (--empty-vars), and exits 1 on any GraphQL\n"
                 "error. delete drafts a tombstone; --publish promotes it."},
    .flags =
        [](LeafFlags& f, QueryDeleteOptions& o) {
            f.boolean(o.publish, "publish", "promote the deletion right after drafting the tombstone");
        },
    .run = queryDelete,
};

}  // namespace


namespace {

// The order of the leaves in this array.
const Command kQueryLeaves[] = {
    leafCommand<kQueryList>(),
    leafCommand<kQueryGet>(),
    leafCommand<kQuerySave>(),
    leafCommand<kQuerySaveBatch>(),
    leafCommand<kQueryCheck>(),
    leafCommand<kQueryPublish>(),
    leafCommand<kQueryDelete>(),
};

// Each entry pairs space-separated words with the line suggested for them.
constexpr Hint kQueryHints[] = {
    {.words = "run exec execute test", .line = "to compile-check a query use: zarnik query check <name>"},
    {.words = "show read", .line = "to read one saved query use: zarnik query get <name>"},
};

}  // namespace

// The usage line names the everyday words only; the full list is in the unknown-word report.
const Group kQueryGroup{
    .scope = "query",
    .usage = "query <list|get|save|publish|delete> …",
    .leftOut = "save-batch check",
    .commands = kQueryLeaves,
    .hints = kQueryHints,
};
// The word "query" leads to kQueryGroup and its leaves.
const Command kQueryCommand{.word = "query", .group = &kQueryGroup};

}  // namespace zarnik::cli::site
