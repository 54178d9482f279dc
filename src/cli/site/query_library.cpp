/*
 * Reads and writes the site query library through the platform client. Reads fetch the live and
 * draft versions, either together through aliases or one at a time, and turn each record into a
 * QueryEntryDetail. queryDraftState compares a draft entry with the live one. Writes go the other
 * way: collectQueryEntries walks stdin, files and folders, and loadQueryEntryFile and
 * parseQueryEntries turn each payload into QueryEntryInput values. saveQueryEntry first stores
 * each entry as a draft and only then, if asked, publishes it by name.
 */
#include "cli/site/query_library.h"

#include <algorithm>
#include <new>
#include <ostream>

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/system.h"
#include "base/text_format.h"
#include "lang/graphql/graphql.h"
#include "base/unicode.h"
#include "cli/input.h"
#include "cli/site/site_write.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::Value;

// Both library versions come back in one request under the aliases live and draft; parseQueryViews
// reads the reply by exactly these member names.
const std::string_view kQueryListQuery =
    "query QueryList {\n"
    "  live: siteQueryLibrary(draft: false) { name query memberOnly updatedAt deleted }\n"
    "  draft: siteQueryLibrary(draft: true) { name query memberOnly updatedAt deleted }\n"
    "}";

// saveQueryEntry always sets $draft to true and supplies $entry as pre-encoded raw text rather
// than as a decoded value.
const std::string_view kSaveSiteQueryMutation =
    "mutation SaveSiteQuery($entry: SiteQueryInput!, $draft: Boolean) {\n"
    "  saveSiteQuery(entry: $entry, draft: $draft) { status }\n"
    "}";

namespace {

// With no alias here, the reply's list sits under "siteQueryLibrary", which is the member name
// fetchQueryLibrary reads.
constexpr std::string_view kQueryLibraryDetailQuery =
    "query QueryLibraryDetail($draft: Boolean) {\n"
    "  siteQueryLibrary(draft: $draft) { name query memberOnly updatedAt deleted }\n"
    "}";
constexpr std::string_view kPublishSiteQueryMutation =
    "mutation PublishSiteQuery($name: String!) {\n"
    "  publishSiteQuery(name: $name) { status }\n"
    "}";

// printQueryPublishHint looks for this code anywhere inside an error's message text, not in a
// structured field.
constexpr std::string_view kQueryInUseCode = "SITE_QUERY_IN_USE";

// Reads member `name` of obj as a list of records and parses each element with
// parseQueryEntryDetail; `members` picks the optional fields. The first element that fails stops
// the read and its error is returned.
Result<std::vector<QueryEntryDetail>> readLibrary(const Value& obj, std::string_view name,
                                                  const QueryRead& members = {}) {
    std::vector<QueryEntryDetail> out;
    auto st = json::readObjectList(obj, name, "", out,
                                   [&](const Value& e, const std::string& path, QueryEntryDetail& d) {
        auto read = parseQueryEntryDetail(e, path, members);
        if (!read) return Status(std::unexpected(read.error()));
        d = std::move(*read);
        return Status();
    });
    if (!st) return std::unexpected(st.error());
    return out;
}

// A file entry: the keys a payload may carry, matched without regard to case.
struct QueryEntryFile {
    std::string name;
    std::string query;
    std::string body;
    bool memberOnly = false;
};

// A null element yields an empty entry instead of an error, so it is refused later by its caller
// for having no name; any other non-object is refused here.
Result<QueryEntryFile> parseQueryEntryFile(const Value& v, std::string_view path) {
    QueryEntryFile f;
    if (v.is_null()) return f;  // an entry with nothing in it, refused for its missing name
    if (!v.is_object()) return json::refuse(path, v, "object");
    if (auto st = json::readText(v, "name", path, f.name); !st) return std::unexpected(st.error());
    if (auto st = json::readText(v, "query", path, f.query); !st) return std::unexpected(st.error());
    if (auto st = json::readText(v, "body", path, f.body); !st) return std::unexpected(st.error());
    if (auto st = json::readBool(v, "memberOnly", path, f.memberOnly); !st) return std::unexpected(st.error());
    return f;
}

// Trims name and query, and falls back to body only when query trims to nothing. For example,
// {"name":" a ","body":" { x } "} gives name "a" and query "{ x }".
QueryEntryInput queryEntryFromJSON(const QueryEntryFile& f) {
    QueryEntryInput e;
    e.name = std::string(base::unicode::trimSpace(f.name));
    e.query = std::string(base::unicode::trimSpace(f.query));
    if (e.query.empty()) e.query = std::string(base::unicode::trimSpace(f.body));
    e.memberOnly = f.memberOnly;
    return e;
}

// Any other exception from the parser becomes a failure carrying its message, so bad JSON is
// reported as an error rather than thrown.
Result<Value> parsePayloadJSON(std::string_view text) {
    try {
        return json::parse(text);
    } catch (const std::bad_alloc&) {
        throw;  // no fault of the payload: the process's last catch words it
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}

// Only the text after the last dot counts, compared in lower case: "Q.GraphQL" is accepted, while
// "a.json.bak" is not.
bool hasEntryExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = base::unicode::toLower(std::string_view(name).substr(dot));
    return ext == ".json" || ext == ".graphql" || ext == ".gql";
}

// On a failed result nothing is appended, so out keeps only the entries gathered so far.
Status appendAll(std::vector<QueryEntryInput>& out, Result<std::vector<QueryEntryInput>> entries) {
    if (!entries) return std::unexpected(entries.error());
    for (QueryEntryInput& e : *entries) out.push_back(std::move(e));
    return {};
}

}  // namespace

Value queryEntryInputJSON(const QueryEntryInput& e) {
    Value v = Value::object();
    v["name"] = e.name;
    v["query"] = e.query;
    v["memberOnly"] = e.memberOnly;
    return v;
}

// A null record gives a default detail with an empty name. memberOnly and updatedAt are read only
// when `read` asks for them, while deleted is always read.
Result<QueryEntryDetail> parseQueryEntryDetail(const Value& v, std::string_view path, const QueryRead& read) {
    QueryEntryDetail d;
    if (v.is_null()) return d;
    if (!v.is_object()) return json::refuse(path, v, "object");
    if (auto st = json::readText(v, "name", path, d.name); !st) return std::unexpected(st.error());
    if (auto st = json::readText(v, "query", path, d.query); !st) return std::unexpected(st.error());
    if (read.memberOnly)
        if (auto st = json::readBool(v, "memberOnly", path, d.memberOnly); !st) return std::unexpected(st.error());
    if (read.updatedAt)
        if (auto st = json::readText(v, "updatedAt", path, d.updatedAt); !st) return std::unexpected(st.error());
    if (auto st = json::readBool(v, "deleted", path, d.deleted); !st) return std::unexpected(st.error());
    return d;
}

// updatedAt and deleted are dropped; only what a save sends is kept.
QueryEntryInput queryEntryInput(const QueryEntryDetail& e) { return {e.name, e.query, e.memberOnly}; }

// Both aliases must decode; when both fail, the live error is the one reported.
Result<QueryViews> parseQueryViews(const Value& data) {
    auto live = readLibrary(data, "live");
    if (!live) return std::unexpected(live.error());
    auto draft = readLibrary(data, "draft");
    if (!draft) return std::unexpected(draft.error());
    return QueryViews{std::move(*live), std::move(*draft)};
}

Result<QueryViews> fetchQueryViews(PlatformClient& client) {
    return client.call(kQueryListQuery, std::nullopt, parseQueryViews, "decode query library");
}

Result<std::vector<QueryEntryDetail>> fetchQueryLibrary(PlatformClient& client, bool draft, const QueryRead& read) {
    Value vars = Value::object();
    vars["draft"] = draft;
    return client.call(
        kQueryLibraryDetailQuery, vars,
        [&read](const Value& data) { return readLibrary(data, "siteQueryLibrary", read); },
        "decode query library");
}

// Returns the first entry whose name matches byte for byte, or null. The pointer is valid only
// while `library` lives.
const QueryEntryDetail* findQueryEntry(std::span<const QueryEntryDetail> library, std::string_view name) {
    for (const QueryEntryDetail& e : library)
        if (e.name == name) return &e;
    return nullptr;
}

// Name, updatedAt and deleted are not compared, so entries that differ only in timestamp count as
// equal.
bool queryEntriesDiffer(const QueryEntryDetail& a, const QueryEntryDetail& b) {
    return a.query != b.query || a.memberOnly != b.memberOnly;
}

// Unlike findQueryEntry, these loops keep the last match when a name repeats. The order of checks
// is a missing draft (""), then deleted, then no live entry ("new"), then changed or unchanged.
// For example, a draft entry "a" with live "a" holding the same query and memberOnly gives
// "unchanged".
std::string queryDraftState(std::span<const QueryEntryDetail> live, std::span<const QueryEntryDetail> draft,
                            std::string_view name) {
    const QueryEntryDetail* d = nullptr;
    for (const QueryEntryDetail& e : draft)
        if (e.name == name) d = &e;
    if (!d) return "";
    if (d->deleted) return "deleted";
    const QueryEntryDetail* l = nullptr;
    for (const QueryEntryDetail& e : live)
        if (e.name == name) l = &e;
    if (!l) return "new";
    return queryEntriesDiffer(*l, *d) ? "changed" : "unchanged";
}

// "" (no draft entry) and "unchanged" mean there is nothing to publish.
bool isPendingQueryState(std::string_view state) { return state == "deleted" || state == "new" || state == "changed"; }

namespace {

// parseQueryEntries, leaving the decoded payload in `decoded` for the caller to free.
Result<std::vector<QueryEntryInput>> readQueryEntries(std::string_view payload, std::string_view fallbackName,
                                                      Result<Value>& decoded) {
    // The trimmed payload is dispatched on its first character: '[' is an entry array, '{' is a
    // JSON object or shorthand GraphQL, and anything else is bare query text named by
    // fallbackName.
    const std::string_view text = base::unicode::trimSpace(payload);
    if (text.empty()) return failure("the payload is empty");
    std::vector<QueryEntryInput> out;
    if (text.front() == '[') {
        decoded = parsePayloadJSON(text);
        const Result<Value>& v = decoded;
        if (!v) return std::unexpected(wrap("entry array", v.error()));
        if (!v->is_array()) return std::unexpected(wrap("entry array", json::typeError("", *v, "array")));
        // In an array each entry must name itself, since fallbackName is not used here. The index
        // in the message counts from zero, so the first nameless entry reports "entry #0 has no
        // name".
        if (v->empty()) return failure("the entry array is empty");
        for (std::size_t i = 0; i < v->size(); ++i) {
            auto f = parseQueryEntryFile((*v)[i], json::elementPath("", i));
            if (!f) return std::unexpected(wrap("entry array", f.error()));
            QueryEntryInput e = queryEntryFromJSON(*f);
            if (e.name.empty()) return failure(fmt::format("entry #{} has no name", i));
            if (e.query.empty()) return failure(fmt::format("entry {} has no query text", base::quote(e.name)));
            out.push_back(std::move(e));
        }
        return out;
    }
    if (text.front() == '{') {
        decoded = parsePayloadJSON(text);
        const Result<Value>& v = decoded;
        // A GraphQL document in shorthand form ("{ hero }") starts with "{" too; what is no
        // JSON object but a valid document is a bare query file.
        const bool jsonObject = v && v->is_object();
        // GraphQL parsing is tried only when the text is not a JSON object. Text that is neither
        // valid JSON nor a valid document reports the JSON error below.
        if (!jsonObject && lang::graphql::parse(text)) {
            if (fallbackName.empty()) return failure("bare query text needs --name");
            out.push_back({std::string(fallbackName), std::string(text), false});
            return out;
        }
        if (!v) return std::unexpected(wrap("entry json", v.error()));
        auto f = parseQueryEntryFile(*v, "");
        if (!f) return std::unexpected(wrap("entry json", f.error()));
        QueryEntryInput e = queryEntryFromJSON(*f);
        // An object with no name takes fallbackName, which for a file is its base name.
        if (e.name.empty()) e.name = std::string(fallbackName);
        if (e.name.empty() || e.query.empty())
            return failure("entry needs both name and query (bare .graphql file: pass --name)");
        out.push_back(std::move(e));
        return out;
    }
    // Bare text keeps its trimmed form as the query, with memberOnly false.
    if (fallbackName.empty()) return failure("bare query text needs --name");
    out.push_back({std::string(fallbackName), std::string(text), false});
    return out;
}

}  // namespace

// The decoded value stays alive in this frame until the entries are returned.
Result<std::vector<QueryEntryInput>> parseQueryEntries(std::string_view payload, std::string_view fallbackName) {
    Result<Value> decoded = failure("");
    return readQueryEntries(payload, fallbackName, decoded);
}

// Only '/' separates folders here, and the last dot starts the extension. For example,
// "dir/a.b.graphql" gives "a.b" and "dir/.json" gives "".
std::string queryFileBaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string_view::npos) base = base.substr(0, dot);
    return std::string(base);
}

// Read and UTF-8 errors come back as they are, while parse errors are prefixed with the path.
Result<std::vector<QueryEntryInput>> loadQueryEntryFile(const std::string& path, base::system::Accept accept) {
    auto data = readFile(path, accept);
    if (!data) return std::unexpected(data.error());
    // The entries' texts are sent as read: a file that is not UTF-8 sends nothing.
    if (auto st = checkPayloadText(*data, path); !st) return std::unexpected(st.error());
    auto entries = parseQueryEntries(*data, queryFileBaseName(path));
    if (!entries) return std::unexpected(wrap(path, entries.error()));
    return entries;
}

// Arguments are handled in order and their entries appended in that order; the first failure
// aborts the whole collection. Stdin has no fallback name, so bare query text given there is
// refused for lacking --name.
Result<std::vector<QueryEntryInput>> collectQueryEntries(Context& ctx, std::span<const std::string> args) {
    std::vector<QueryEntryInput> out;
    for (const std::string& arg : args) {
        if (arg == "-") {
            auto payload = readEntityPayload(ctx, arg);
            if (!payload) return std::unexpected(wrap("read stdin", payload.error()));
            auto entries = parseQueryEntries(*payload, "");
            if (!entries) return std::unexpected(wrap("stdin", entries.error()));
            if (auto st = appendAll(out, std::move(entries)); !st) return std::unexpected(st.error());
            continue;
        }
        namespace sys = base::system;
        auto st = sys::fileStatus(arg);
        if (!st) return failure("stat " + arg + ": " + sys::causeText(st.error()));
        if (st->kind != sys::FileKind::directory) {
            if (auto ok = appendAll(out, loadQueryEntryFile(arg)); !ok) return std::unexpected(ok.error());
            continue;
        }
        auto all = sys::folderNames(arg);
        if (!all) return failure("open " + arg + ": " + sys::causeText(all.error()));
        // Guarantees exactly one slash between the folder and each name.
        const std::string folder = arg.ends_with('/') ? arg : arg + "/";
        std::vector<std::string> names;
        for (std::string& name : *all) {
            // Hidden names and subfolders are skipped, so a folder is never searched recursively.
            if (name.starts_with(".")) continue;
            if (auto kind = sys::fileStatus(folder + name); kind && kind->kind == sys::FileKind::directory) continue;
            if (hasEntryExtension(name)) names.push_back(std::move(name));
        }
        if (names.empty()) return failure(arg + " holds no *.json / *.graphql entries");
        // An entry that is a pipe or a device is refused, never opened to wait for a writer.
        for (const std::string& name : names) {
            if (auto ok = appendAll(out, loadQueryEntryFile(folder + name, sys::Accept::regularOnly)); !ok)
                return std::unexpected(ok.error());
        }
    }
    // Reached only when args is empty, because every argument otherwise adds at least one entry or
    // fails.
    if (out.empty()) return failure("no query entries found");
    return out;
}

Status publishQueryEntry(PlatformClient& client, const std::string& name) {
    Value vars = Value::object();
    vars["name"] = name;
    // Publishes the current draft of `name`; the entry itself is not sent again.
    return siteWrite(client, kPublishSiteQueryMutation, vars, "publishSiteQuery", "query " + name, "published");
}

Result<std::string> saveQueryEntry(PlatformClient& client, bool publish, const QueryEntryInput& entry) {
    // The platform takes the entry as a record with its members in the order name, query,
    // memberOnly; the request builder sorts the keys of what it encodes, so the entry goes
    // pre-encoded.
    auto entryText = json::encodeStrict(queryEntryInputJSON(entry));
    if (!entryText) return std::unexpected(wrap("encode request", entryText.error()));
    const RawVariable entryVar{"entry", std::move(*entryText)};
    Value vars = Value::object();
    // Saving always goes to the draft. Publishing is a separate second request made only on
    // success.
    vars["draft"] = true;
    if (auto r = siteWrite(client, kSaveSiteQueryMutation, vars, "saveSiteQuery", "query " + entry.name, "drafted",
                           std::span(&entryVar, 1));
        !r)
        return std::unexpected(r.error());
    // The result names where the entry ended up: "draft" or "published".
    if (!publish) return std::string("draft");
    if (auto st = publishQueryEntry(client, entry.name); !st)
        return std::unexpected(wrap("staged as a draft, publish failed", st.error()));
    return std::string("published");
}

void printQueryPublishHint(Context& ctx, const Error& err) {
    // Adds the hint only for the in-use code; any other error prints nothing extra.
    if (err.message.find(kQueryInUseCode) == std::string::npos) return;
    ctx.err << "  (live routes still reference this query \u2014 detach them first: zarnik route save, then "
               "publish each path)\n";
}

const Error& errStdinIsNotAQueryName() {
    // A function-local static built on first use, so every caller shares the same Error object by
    // reference.
    static const Error err(
        "`-` is the stdin marker for PAYLOAD arguments (entity --data -, files push -, save -, apply -, route "
        "save -), not a query name \u2014 name the library entry (zarnik query list shows the names)");
    return err;
}

}  // namespace zarnik::cli::site
