#include "cli/site/query.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <set>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/platform.h"
#include "cli/site/query_check.h"
#include "cli/site/query_library.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::Value;

namespace {

constexpr std::string_view kDeleteSiteQueryMutation =
    "mutation DeleteSiteQuery($name: String!) {\n"
    "  deleteSiteQuery(name: $name, draft: true) { status }\n"
    "}";

constexpr long long kReadTimeout = 30;
constexpr long long kWriteTimeout = 60;

// The publish hints name the argument generically, whatever name was saved.
constexpr std::string_view kDraftedOnly = "drafted only \u2014 publish with: zarnik query publish <name>\n";

std::string quoted(std::string_view s) { return base::quote(s); }

void printError(Context& ctx, const Error& e) { ctx.err << "\u2717 " << e.message << "\n"; }

// ---- query list ----

struct QueryEntryRow {
    std::string name;
    std::string updatedAt;
    bool hasDraft = false;
    bool deleted = false;
    std::string state{};
};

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
    int pending = 0;
};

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
        if (e.deleted || liveNames.contains(e.name)) continue;
        out.rows.push_back({.name = e.name, .updatedAt = e.updatedAt, .hasDraft = true, .state = "new"});
        ++out.pending;
    }
    return out;
}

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
    if (draft)
        ctx.out << fmt::format("query library (DRAFT): {} entr(ies), {} pending change(s)\n", l.rows.size(), l.pending);
    else
        ctx.out << fmt::format("query library: {} entr(ies), {} pending draft change(s)\n", l.rows.size(), l.pending);
    for (const QueryEntryRow& r : l.rows) {
        std::string mark;
        if (draft)
            mark = "  [" + r.state + "]";
        else if (r.hasDraft)
            mark = "  [draft pending]";
        ctx.out << "  " << r.name << mark << "\n";
    }
    if (!draft && l.pending > 0)
        ctx.out << "  drafts are pending \u2014 `zarnik query list --draft` shows them, `zarnik site publish` "
                   "promotes them\n";
}

// ---- query get ----

Status writeTextFile(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("open " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            return fail("write " + path + ": " + std::strerror(saved));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail("close " + path + ": " + std::strerror(errno));
    return {};
}

Value queryGetJSON(const QueryEntryDetail& e, std::string_view source) {
    Value v = Value::object();
    v["name"] = e.name;
    v["query"] = e.query;
    v["memberOnly"] = e.memberOnly;
    if (!e.updatedAt.empty()) v["updatedAt"] = e.updatedAt;
    v["source"] = std::string(source);
    return v;
}

std::string notFound(std::string_view name) {
    return fmt::format("query {} not found in the library (zarnik query list shows the names)", quoted(name));
}

// ---- query save-batch ----

struct QueryBatchRow {
    std::string name;
    std::string status;  // "draft", "published" or "failed"
    std::string error;
};

Value queryBatchRowJSON(const QueryBatchRow& r) {
    Value v = Value::object();
    v["name"] = r.name;
    v["status"] = r.status;
    if (!r.error.empty()) v["error"] = r.error;
    return v;
}

}  // namespace

int runQueryList(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "query list");
    bool& draft = cmd.flags.boolFlag(
        "draft", false, "show the pending DRAFT library (new/changed/deleted entries) instead of the live one");
    bool& asJSON = jsonFlag(cmd.flags);
    // Positionals are refused before the flags are looked at.
    const base::SplitArgs split = base::reorderFlagsForParse(args, cmd.flags.boolNames());
    if (!split.positionals.empty()) {
        ctx.err << "zarnik query list takes no positional arguments\n";
        return 2;
    }
    if (!cmd.flags.parse(split.flags)) return 2;
    auto ep = cmd.resolve();
    if (!ep) return 2;

    PlatformClient client(ctx, *ep, kReadTimeout);
    auto data = client.post(kQueryListQuery, std::nullopt);
    if (!data) {
        printError(ctx, data.error());
        return 1;
    }
    auto views = parseQueryViews(*data);
    if (!views) {
        printError(ctx, wrap("decode", views.error()));
        return 1;
    }
    const QueryListing listing = draft ? draftListing(*views) : liveListing(*views);
    if (asJSON) {
        Value doc = Value::object();
        Value rows = Value::array();
        for (const QueryEntryRow& r : listing.rows) rows.push_back(queryEntryRowJSON(r));
        doc["queries"] = std::move(rows);
        doc["pending"] = listing.pending;
        return printJSON(ctx, doc);
    }
    printQueryListing(ctx, listing, draft);
    return 0;
}

int runQueryGet(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "query get");
    bool& draft = cmd.flags.boolFlag("draft", false, "read the pending draft version instead of the live one");
    std::string& outPath = cmd.flags.stringFlag("out", "", "write the query text to this file instead of stdout");
    bool& asJSON = jsonFlag(cmd.flags);
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1)
        return cmd.usage("query get <name> [--draft] [--out <file>] [--json] --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& name = (*pos)[0];
    if (name == "-") {
        ctx.err << "\u2717 zarnik query get: " << errStdinIsNotAQueryName().message << "\n";
        return 2;
    }

    PlatformClient client(ctx, *ep, kReadTimeout);
    auto live = fetchQueryLibrary(client, false);
    if (!live) {
        printError(ctx, live.error());
        return 1;
    }
    auto draftLib = fetchQueryLibrary(client, true);
    if (!draftLib && draft)
        ctx.err << "! draft library unavailable (" << draftLib.error().message
                << ") \u2014 reading the live library\n";
    const QueryEntryDetail* l = findQueryEntry(*live, name);
    const QueryEntryDetail* d = draftLib ? findQueryEntry(*draftLib, name) : nullptr;

    const QueryEntryDetail* shown = nullptr;
    std::string_view source = "live";
    if (draft) {
        if (d && d->deleted) {
            ctx.err << "\u2717 query " << quoted(name)
                    << " is deleted in the draft (the live entry keeps serving until publish)\n";
            return 1;
        }
        if (d) {
            shown = d;
            source = "draft";
        } else if (l) {
            ctx.err << "! no draft version of " << quoted(name) << " \u2014 showing the live one\n";
            shown = l;
        } else {
            ctx.err << "\u2717 " << notFound(name) << "\n";
            return 1;
        }
    } else {
        if (!l) {
            if (!d || d->deleted)
                ctx.err << "\u2717 " << notFound(name) << "\n";
            else
                ctx.err << "\u2717 query " << quoted(name)
                        << " is not published \u2014 it exists only in the draft; re-run with --draft\n";
            return 1;
        }
        if (d && d->deleted)
            ctx.err << "! query " << quoted(name)
                    << " has a pending draft DELETION \u2014 this is the live text; publish to remove it\n";
        else if (d && queryEntriesDiffer(*l, *d))
            ctx.err << "! a newer DRAFT version of " << quoted(name) << " exists \u2014 zarnik query get " << name
                    << " --draft\n";
        shown = l;
    }

    if (!outPath.empty()) {
        if (auto st = writeTextFile(outPath, shown->query); !st) {
            ctx.err << "\u2717 write " << outPath << ": " << st.error().message << "\n";
            return 1;
        }
        if (asJSON) return printJSON(ctx, queryGetJSON(*shown, source));
        ctx.out << "\u2713 query " << shown->name << " \u2192 " << outPath << " (" << shown->query.size()
                << " bytes, " << source << ")\n";
        return 0;
    }
    if (asJSON) return printJSON(ctx, queryGetJSON(*shown, source));
    ctx.out << shown->query;
    if (shown->query.empty() || shown->query.back() != '\n') ctx.out << "\n";
    return 0;
}

int runQuerySave(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "query save");
    std::string& name =
        cmd.flags.stringFlag("name", "", "entry name (required for a bare .graphql file; a JSON entry file carries its own)");
    bool& publish = cmd.flags.boolFlag("publish", false, "publish the entry right after drafting");
    long long& timeout = cmd.flags.intFlag("timeout", 60, "HTTP timeout in seconds");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) {
        cmd.usage("query save <entry.json|query.graphql|-> [--name n] [--publish] [--timeout N] --url \u2026 --key \u2026");
        ctx.err << "       entry.json = {\"name\": \"\u2026\", \"query\": \"\u2026\"}; \"-\" reads the payload from stdin\n";
        return 2;
    }
    if (timeout <= 0) {
        ctx.err << "zarnik query save: --timeout must be > 0 seconds\n";
        return 2;
    }
    auto ep = cmd.resolve();
    if (!ep) return 2;

    auto payload = readEntityPayload(ctx, (*pos)[0]);
    if (!payload) {
        printError(ctx, payload.error());
        return 1;
    }
    if (base::unicode::trimSpace(*payload).starts_with("[")) {
        ctx.err << "\u2717 an array of entries belongs to `zarnik query save-batch <file.json>`\n";
        return 2;
    }
    auto entries = parseQueryEntries(*payload, name);
    if (!entries) {
        printError(ctx, entries.error());
        return 2;
    }
    const QueryEntryInput& entry = entries->front();
    PlatformClient client(ctx, *ep, timeout);
    auto status = saveQueryEntry(client, publish, entry);
    if (!status) {
        printError(ctx, status.error());
        return 1;
    }
    ctx.out << "\u2713 drafted query " << entry.name << "\n";
    if (publish)
        ctx.out << "\u2713 published\n";
    else
        ctx.out << kDraftedOnly;
    return 0;
}

int runQuerySaveBatch(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "query save-batch");
    bool& publish = cmd.flags.boolFlag("publish", false, "publish every entry right after drafting it");
    bool& keepGoing = cmd.flags.boolFlag("continue-on-error", false,
                                         "keep going after a failed entry (default: stop at the first failure)");
    bool& asJSON = jsonFlag(cmd.flags);
    long long& timeout = cmd.flags.intFlag("timeout", 60, "HTTP timeout per request in seconds");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->empty())
        return cmd.usage(
            "query save-batch <dir|entry.json|query.graphql>... [--publish] [--continue-on-error] [--json] --url "
            "\u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;

    auto entries = collectQueryEntries(ctx, *pos);
    if (!entries) {
        printError(ctx, entries.error());
        return 1;
    }
    std::set<std::string> seen;
    for (const QueryEntryInput& e : *entries)
        if (!seen.insert(e.name).second)
            ctx.err << "! duplicate entry name " << quoted(e.name) << " in the batch \u2014 the later definition wins\n";

    PlatformClient client(ctx, *ep, timeout);
    std::vector<QueryBatchRow> rows;
    int saved = 0;
    int failed = 0;
    for (const QueryEntryInput& e : *entries) {
        auto status = saveQueryEntry(client, publish, e);
        if (!status) {
            rows.push_back({e.name, "failed", status.error().message});
            ++failed;
            ctx.err << "\u2717 " << e.name << ": " << status.error().message << "\n";
            if (!keepGoing) break;
            continue;
        }
        rows.push_back({e.name, *status, ""});
        ++saved;
        if (!asJSON) ctx.out << (*status == "published" ? "\u2713 published query " : "\u2713 drafted query ") << e.name << "\n";
    }

    if (asJSON) {
        Value doc = Value::object();
        Value list = Value::array();
        for (const QueryBatchRow& r : rows) list.push_back(queryBatchRowJSON(r));
        doc["queries"] = std::move(list);
        doc["saved"] = saved;
        doc["failed"] = failed;
        const int st = printJSON(ctx, doc);
        return failed > 0 ? 1 : st;
    }
    ctx.out << saved << "/" << entries->size() << " entr(ies) saved" << (publish ? " and published" : "") << "\n";
    if (failed > 0) {
        ctx.err << failed << " entr(ies) failed\n";
        return 1;
    }
    return 0;
}

int runQueryPublish(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "query publish");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.usage("query publish <name> --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& name = (*pos)[0];
    PlatformClient client(ctx, *ep, kWriteTimeout);
    if (auto st = publishQueryEntry(client, name); !st) {
        printError(ctx, st.error());
        printQueryPublishHint(ctx, st.error());
        return 1;
    }
    ctx.out << "\u2713 published query " << name << "\n";
    return 0;
}

int runQueryDelete(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "query delete");
    bool& publish = cmd.flags.boolFlag("publish", false, "promote the deletion right after drafting the tombstone");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.usage("query delete <name> [--publish] --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& name = (*pos)[0];
    PlatformClient client(ctx, *ep, kWriteTimeout);
    Value vars = Value::object();
    vars["name"] = name;
    if (auto r = client.post(kDeleteSiteQueryMutation, vars); !r) {
        printError(ctx, r.error());
        return 1;
    }
    ctx.out << "\u2713 drafted deletion (tombstone) of query " << name << "\n";
    if (publish) {
        if (auto st = publishQueryEntry(client, name); !st) {
            printError(ctx, wrap("publish", st.error()));
            printQueryPublishHint(ctx, st.error());
            return 1;
        }
        ctx.out << "\u2713 deletion live\n";
        return 0;
    }
    ctx.out << kDraftedOnly
            << "  until then the live entry still serves; without the tombstone published, a full site publish "
               "would resurrect the entry\n";
    return 0;
}

namespace {

constexpr Leaf kQueryLeaves[] = {
    {.word = "list", .run = runQueryList},       {.word = "get", .run = runQueryGet},
    {.word = "save", .run = runQuerySave},       {.word = "save-batch", .run = runQuerySaveBatch},
    {.word = "check", .run = runQueryCheck},     {.word = "publish", .run = runQueryPublish},
    {.word = "delete", .run = runQueryDelete},
};

constexpr Hint kQueryHints[] = {
    {.words = "run exec execute test", .line = "to compile-check a query use: zarnik query check <name>"},
    {.words = "show read", .line = "to read one saved query use: zarnik query get <name>"},
};

}  // namespace

// The usage line names the everyday words only; the full list is in the unknown-word report.
const Family kQueryFamily{
    .word = "query",
    .usage = "query <list|get|save|publish|delete> \u2026",
    .leaves = kQueryLeaves,
    .hints = kQueryHints,
};

int runQuery(Context& ctx, std::span<const std::string> args) { return runFamily(ctx, kQueryFamily, args); }

}  // namespace zarnik::cli::site
