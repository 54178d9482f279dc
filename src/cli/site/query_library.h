#pragma once
// The site query library: named GraphQL documents that routes and flows run. The platform
// keeps a live library and a draft library; a save writes the draft, a deletion writes a
// draft tombstone, and a publish (one name, or the whole site) makes drafts live.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"
#include "base/system.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

// The platform's SiteQueryInput: what a save sends.
struct QueryEntryInput {
    std::string name;
    std::string query;
    bool memberOnly = false;
};

// Keys in the order name, query, memberOnly, all three always written.
base::json::Value queryEntryInputJSON(const QueryEntryInput& e);

// One entry of a library as the platform returns it.
struct QueryEntryDetail {
    std::string name;
    std::string query;
    bool memberOnly = false;
    std::string updatedAt;  // may be empty
    bool deleted = false;   // a draft tombstone
};

// The members of a library entry that a reader decodes besides the name, the query and the
// tombstone flag; one left out stays at its zero value, whatever the reply holds there.
struct QueryRead {
    bool memberOnly = true;
    bool updatedAt = true;
};

Result<QueryEntryDetail> parseQueryEntryDetail(const base::json::Value& v, std::string_view path,
                                               const QueryRead& read = {});

// The input that would save the entry again.
QueryEntryInput queryEntryInput(const QueryEntryDetail& e);

struct QueryViews {
    std::vector<QueryEntryDetail> live;
    std::vector<QueryEntryDetail> draft;
};

// Both libraries in one request: aliases `live` and `draft` of siteQueryLibrary.
extern const std::string_view kQueryListQuery;

// Drafts (or, with draft false, writes live) one entry: variables {"entry", "draft"}.
// Every command that writes library entries sends this document.
extern const std::string_view kSaveSiteQueryMutation;

// The reply data of kQueryListQuery.
Result<QueryViews> parseQueryViews(const base::json::Value& data);

// Both libraries in one request, in the platform's order. A reply that does not decode
// gives "decode query library: <cause>"; request errors come as the client gives them.
Result<QueryViews> fetchQueryViews(PlatformClient& client);

// One library (the live one, or the draft one), each entry read as `read` says.
Result<std::vector<QueryEntryDetail>> fetchQueryLibrary(PlatformClient& client, bool draft, const QueryRead& read = {});

// The first entry named exactly `name`, or nullptr.
const QueryEntryDetail* findQueryEntry(std::span<const QueryEntryDetail> library, std::string_view name);

// Whether two entries would run differently: their text or their member-only flag differ.
bool queryEntriesDiffer(const QueryEntryDetail& a, const QueryEntryDetail& b);

// The pending state of a name: "deleted" (a draft tombstone), "new" (no live entry),
// "changed", "unchanged", or "" when the name has no draft entry. Of a name repeated within
// one library, its later entry counts.
std::string queryDraftState(std::span<const QueryEntryDetail> live, std::span<const QueryEntryDetail> draft,
                            std::string_view name);

// "unchanged" and "" wait for nothing.
bool isPendingQueryState(std::string_view state);

// A payload is a JSON array of entries ("["), one entry ("{"), or a bare GraphQL document
// named by `fallbackName`. File entries match their keys without regard to case; names and
// texts are trimmed, and a blank "query" gives way to "body".
Result<std::vector<QueryEntryInput>> parseQueryEntries(std::string_view payload, std::string_view fallbackName);

// The last path element without its extension: "dir/hero.graphql" -> "hero".
std::string queryFileBaseName(std::string_view path);

// One file read whole, refused when it is not UTF-8 ("<path> is not valid UTF-8 (byte
// offset N)"), and parsed with its base name as the fallback; parse failures are prefixed
// with the path. An entry of a folder is read only if it is a regular file
// (Accept::regularOnly: "open <path>: not a regular file").
Result<std::vector<QueryEntryInput>> loadQueryEntryFile(const std::string& path,
                                                        base::system::Accept accept = base::system::Accept::any);

// Every entry of the arguments in order: "-" reads stdin; a directory contributes its
// *.json, *.graphql and *.gql files (any letter case) in name order, not recursively and
// without hidden files; any other path is read as an entry file.
Result<std::vector<QueryEntryInput>> collectQueryEntries(Context& ctx, std::span<const std::string> args);

// Drafts the entry and, with `publish`, publishes it: "draft" or "published". A reply that
// does not confirm a write fails it; a failed publish leaves the draft saved and says so in
// the error.
Result<std::string> saveQueryEntry(PlatformClient& client, bool publish, const QueryEntryInput& entry);

// Sends the per-name publish; a reply that does not confirm it fails.
Status publishQueryEntry(PlatformClient& client, const std::string& name);

// For a SITE_QUERY_IN_USE failure, one line on stderr that says what blocks it.
void printQueryPublishHint(Context& ctx, const Error& err);

// The refusal of "-" where a library name is expected.
const Error& errStdinIsNotAQueryName();

}  // namespace zarnik::cli::site
