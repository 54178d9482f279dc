/*
 * Decodes the platform's live and draft route tables from one reply, packs each row into a compact
 * byte table, and works out the listing that marks what waits for a publish. parseRouteTables
 * checks the reply data and finds each table's text. It then decodes the rows one by one through
 * parseRouteAt into PackedRouteTable::add. routeListing indexes both tables by path and compares
 * each draft row with its live row by the packed bytes that compared() returns; RouteListingRows
 * unpacks a row only when at() asks for it. The remaining functions turn views back into JSON, or
 * into the input a save sends.
 */
#include "cli/site/route_views.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/unicode.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::elementPath;
using json::memberPath;
using json::readBool;
using json::readInt;
using json::readText;
using json::readTextList;
using json::refuse;
using json::Value;

// Both aliases ask for the same members, so rows of either table decode through the same reader
// and their packed forms can be compared byte for byte.
const std::string_view kRouteListQuery =
    "query RouteList {\n"
    "  live: siteRoutes(draft: false) {\n"
    "    path methods sitemapQuery membersOnly loginPath memberCookie\n"
    "    cache { defaultTtl }\n"
    "    flows { handle methods headerName headerValue }\n"
    "    updatedAt deleted\n"
    "  }\n"
    "  draft: siteRoutes(draft: true) {\n"
    "    path methods sitemapQuery membersOnly loginPath memberCookie\n"
    "    cache { defaultTtl }\n"
    "    flows { handle methods headerName headerValue }\n"
    "    updatedAt deleted\n"
    "  }\n"
    "}";

namespace {

// A null binding decodes as an empty one. All four reads run before any is checked, because the
// initializer list is built first; the error returned is that of the first failing read in member
// order.
Result<RouteFlowBindingView> parseBinding(const Value& v, const std::string& path) {
    RouteFlowBindingView b;
    if (v.is_null()) return b;
    if (!v.is_object()) return refuse(path, v, "object");
    for (Status st : {readText(v, "handle", path, b.handle), readTextList(v, "methods", path, b.methods),
                      readText(v, "headerName", path, b.headerName),
                      readText(v, "headerValue", path, b.headerValue)}) {
        if (!st) return std::unexpected(st.error());
    }
    return b;
}

// The path and the tombstone flag are read whatever `read` says; each other group is skipped when
// its flag is off and keeps its default. A null row decodes as an empty RouteView rather than
// failing.
Result<RouteView> parseRouteAt(const Value& v, const std::string& path, const RouteRead& read = {}) {
    RouteView r;
    if (v.is_null()) return r;
    if (!v.is_object()) return refuse(path, v, "object");
    Status st;
    if (st = readText(v, "path", path, r.path); !st) return std::unexpected(st.error());
    if (read.methods) {
        if (st = readTextList(v, "methods", path, r.methods); !st) return std::unexpected(st.error());
        if (st = readText(v, "sitemapQuery", path, r.sitemapQuery); !st) return std::unexpected(st.error());
    }
    if (read.cache) {
        auto cache = json::readObject(v, "cache", path);
        if (!cache) return std::unexpected(cache.error());
        // When readObject yields no cache object, defaultTtl stays 0, which the packed form and
        // projectRouteInput treat as no cache.
        if (*cache) {
            if (st = readInt(**cache, "defaultTtl", memberPath(path, "cache"), r.cache.defaultTtl); !st)
                return std::unexpected(st.error());
        }
    }
    if (read.flows) {
        auto flows = json::readArray(v, "flows", path);
        if (!flows) return std::unexpected(flows.error());
        // Without a flows array r.flows stays unset, which is not the same as an empty list:
        // routesEqualView and the packed form both tell the two apart.
        if (*flows) {
            const std::string at = memberPath(path, "flows");
            std::vector<RouteFlowBindingView> list;
            list.reserve((*flows)->size());
            for (std::size_t i = 0; i < (*flows)->size(); ++i) {
                // A binding's errors are located as element i under the row's flows path.
                auto b = parseBinding((**flows)[i], elementPath(at, i));
                if (!b) return std::unexpected(b.error());
                list.push_back(std::move(*b));
            }
            r.flows = std::move(list);
        }
    }
    if (read.access) {
        for (Status s : {readBool(v, "membersOnly", path, r.membersOnly), readText(v, "loginPath", path, r.loginPath),
                         readText(v, "memberCookie", path, r.memberCookie)}) {
            if (!s) return std::unexpected(s.error());
        }
    }
    if (read.updatedAt) {
        if (st = readText(v, "updatedAt", path, r.updatedAt); !st) return std::unexpected(st.error());
    }
    if (st = readBool(v, "deleted", path, r.deleted); !st) return std::unexpected(st.error());
    return r;
}

// One table's rows as raw text; absent or null is no rows.
Status splitRouteList(std::string_view data, std::string_view name, std::vector<std::string_view>& out) {
    auto span = json::memberSpan(data, name);
    if (!span) return std::unexpected(span.error());
    // A missing member leaves `out` as the caller passed it.
    if (!*span) return {};
    auto elements = json::arrayElements(**span);
    // The value is parsed whole only to name its kind in the refusal; a value that does not parse
    // fails with the parse error instead.
    if (!elements) {
        auto whole = json::parse(**span);
        if (!whole) return std::unexpected(whole.error());
        return refuse(name, *whole, "array");
    }
    out = std::move(*elements);
    return {};
}

// Keeps an absent list apart from an empty one: absent is written as null, empty as [].
Value listOrNull(const std::optional<std::vector<std::string>>& list) {
    return list ? Value(*list) : Value(nullptr);
}

Value bindingJSON(const RouteFlowBindingView& b) {
    Value v = Value::object();
    v["handle"] = b.handle;
    v["methods"] = listOrNull(b.methods);
    v["headerName"] = b.headerName;
    v["headerValue"] = b.headerValue;
    return v;
}

Value bindingsJSON(const std::optional<std::vector<RouteFlowBindingView>>& flows) {
    if (!flows) return Value(nullptr);
    Value a = Value::array();
    for (const auto& b : *flows) a.push_back(bindingJSON(b));
    return a;
}

bool bindingsEqual(const RouteFlowBindingView& a, const RouteFlowBindingView& b) {
    return a.handle == b.handle && a.methods == b.methods && a.headerName == b.headerName &&
           a.headerValue == b.headerValue;
}

}  // namespace

Result<RouteView> parseRouteView(const Value& v) { return parseRouteAt(v, ""); }

// Every route member is always written, absent lists as null, so the shape stays fixed. The
// bookkeeping members updatedAt, deleted, hasDraft and state appear only when set.
Value routeViewJSON(const RouteView& r) {
    Value v = Value::object();
    v["path"] = r.path;
    v["methods"] = listOrNull(r.methods);
    v["sitemapQuery"] = r.sitemapQuery;
    Value cache = Value::object();
    cache["defaultTtl"] = r.cache.defaultTtl;
    v["cache"] = std::move(cache);
    v["flows"] = bindingsJSON(r.flows);
    v["membersOnly"] = r.membersOnly;
    v["loginPath"] = r.loginPath;
    v["memberCookie"] = r.memberCookie;
    if (!r.updatedAt.empty()) v["updatedAt"] = r.updatedAt;
    if (r.deleted) v["deleted"] = true;
    if (r.hasDraft) v["hasDraft"] = true;
    if (!r.state.empty()) v["state"] = r.state;
    return v;
}

// GET matches without regard to case; a row with no methods list gives false.
bool routeServesGet(const RouteView& r) {
    if (!r.methods) return false;
    for (const std::string& m : *r.methods)
        if (base::unicode::equalFold(m, "GET")) return true;
    return false;
}

// Compares what a route does, leaving out updatedAt, deleted, hasDraft and state. Lists compare in
// order, so the same methods or bindings in another order differ, and absent flows differ from an
// empty list.
bool routesEqualView(const RouteView& a, const RouteView& b) {
    if (a.path != b.path || a.methods != b.methods || a.sitemapQuery != b.sitemapQuery ||
        a.cache.defaultTtl != b.cache.defaultTtl || a.membersOnly != b.membersOnly || a.loginPath != b.loginPath ||
        a.memberCookie != b.memberCookie || a.flows.has_value() != b.flows.has_value())
        return false;
    if (!a.flows) return true;
    if (a.flows->size() != b.flows->size()) return false;
    for (std::size_t i = 0; i < a.flows->size(); ++i)
        if (!bindingsEqual((*a.flows)[i], (*b.flows)[i])) return false;
    return true;
}

namespace {

// One row of a table; `table` and `i` name it in a decode error.
Result<RouteView> parseRouteRow(std::string_view row, std::string_view table, std::size_t i, const RouteRead& read) {
    // A row that is not valid JSON fails with the parser's error as is, without its table or
    // index.
    auto v = json::parse(row);
    if (!v) return std::unexpected(v.error());
    return parseRouteAt(*v, elementPath(table, i), read);
}

// The reply data must be an object: empty or another kind fails as parseData words it.
Status checkReplyData(std::string_view data) {
    if (data.empty()) return zarnik::failure("the reply carried no data");
    // Only a reply that is not an object is parsed, and only for the error parseData gives; an
    // object passes without a value being built.
    if (json::rawKind(data) != "object") {
        auto v = json::parseData(data);
        if (!v) return std::unexpected(v.error());
    }
    return {};
}

}  // namespace

namespace {

// The members a packed row holds, one bit each; a member at its zero value is left out.
enum : std::uint8_t {
    // membersOnly is carried by its bit alone. Each other set bit is followed by its member's
    // payload, in the order add writes them, with flows before loginPath.
    kPath = 1, kMethods = 2, kSitemapQuery = 4, kTtl = 8, kFlows = 16, kMembersOnly = 32, kLoginPath = 64,
    kMemberCookie = 128,
};
// Bits of the byte written after the span that compared() returns: members that do not decide how
// a route runs.
enum : std::uint8_t { kUpdatedAt = 1, kDeleted = 2 };
// Each binding carries its own presence byte of these bits, ahead of its payloads.
enum : std::uint8_t { kHandle = 1, kBindingMethods = 2, kHeaderName = 4, kHeaderValue = 8 };

// Base-128, low group first: seven bits per byte, with the high bit set on every byte but the
// last. 300 is written as 0xAC then 0x02.
void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>(v | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

// A length prefix, so texts of any content, empty ones included, read back whole.
void putText(std::string& out, std::string_view s) {
    putVarint(out, s.size());
    out.append(s);
}

void putList(std::string& out, const std::vector<std::string>& list) {
    putVarint(out, list.size());
    for (const std::string& s : list) putText(out, s);
}

// Reads back what PackedRouteTable::add wrote; the bytes are our own and trusted.
struct PackedReader {
    const char* p;
    std::uint8_t byte() { return static_cast<std::uint8_t>(*p++); }
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            std::uint8_t b = byte();
            v |= std::uint64_t(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return v;
        }
    }
    // The view points into the table's bytes and stays valid only while that buffer is unchanged;
    // list() copies each text into a string.
    std::string_view text() {
        auto n = static_cast<std::size_t>(varint());
        std::string_view s(p, n);
        p += n;
        return s;
    }
    std::vector<std::string> list() {
        auto n = static_cast<std::size_t>(varint());
        std::vector<std::string> out;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.emplace_back(text());
        return out;
    }
};

// The states a listed row can show, indexed by RouteListingRows::Shown::state.
constexpr std::string_view kStateNames[] = {"", "new", "changed", "deleted", "unchanged"};
// These values index kStateNames, so the two must keep the same order; kNoState names the empty
// state.
enum : std::uint8_t { kNoState, kNew, kChanged, kDeletedState, kUnchanged };

using PackedIndex = std::unordered_map<std::string_view, std::uint32_t>;

// A later row with the same path replaces an earlier one.
PackedIndex indexByPath(const PackedRouteTable& table) {
    // Keys are views into the table's bytes, so an index holds only while that table's buffer is
    // neither changed nor moved. A row without a path is indexed under the empty key.
    PackedIndex index;
    for (std::size_t i = 0; i < table.size(); ++i) index[table.path(i)] = static_cast<std::uint32_t>(i);
    return index;
}

const std::uint32_t* lookup(const PackedIndex& index, std::string_view path) {
    auto it = index.find(path);
    return it == index.end() ? nullptr : &it->second;
}

}  // namespace

// starts_ records where the row begins, and rests_ records the offset of its trailing byte.
// Members at their zero value are left out, so each route has exactly one encoding, and compared()
// can test equality on bytes.
void PackedRouteTable::add(const RouteView& r) {
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    std::uint8_t members = (r.path.empty() ? 0 : kPath) | (r.methods ? kMethods : 0) |
                           (r.sitemapQuery.empty() ? 0 : kSitemapQuery) | (r.cache.defaultTtl != 0 ? kTtl : 0) |
                           (r.flows ? kFlows : 0) | (r.membersOnly ? kMembersOnly : 0) |
                           (r.loginPath.empty() ? 0 : kLoginPath) | (r.memberCookie.empty() ? 0 : kMemberCookie);
    bytes_ += static_cast<char>(members);
    if (members & kPath) putText(bytes_, r.path);
    if (members & kMethods) putList(bytes_, *r.methods);
    if (members & kSitemapQuery) putText(bytes_, r.sitemapQuery);
    if (members & kTtl) {  // zigzag, so that a negative lifetime stays short and canonical
        const auto ttl = static_cast<std::uint64_t>(r.cache.defaultTtl);
        // Zigzag example: 1 is written as 2, -1 as 1, and -3 as 5.
        putVarint(bytes_, (ttl << 1) ^ (r.cache.defaultTtl < 0 ? ~std::uint64_t{0} : 0));
    }
    if (members & kFlows) {
        putVarint(bytes_, r.flows->size());
        for (const RouteFlowBindingView& b : *r.flows) {
            std::uint8_t bm = (b.handle.empty() ? 0 : kHandle) | (b.methods ? kBindingMethods : 0) |
                              (b.headerName.empty() ? 0 : kHeaderName) | (b.headerValue.empty() ? 0 : kHeaderValue);
            bytes_ += static_cast<char>(bm);
            if (bm & kHandle) putText(bytes_, b.handle);
            if (bm & kBindingMethods) putList(bytes_, *b.methods);
            if (bm & kHeaderName) putText(bytes_, b.headerName);
            if (bm & kHeaderValue) putText(bytes_, b.headerValue);
        }
    }
    if (members & kLoginPath) putText(bytes_, r.loginPath);
    if (members & kMemberCookie) putText(bytes_, r.memberCookie);
    // Everything before this offset is the span that compared() returns. updatedAt stays outside
    // it, so a new timestamp alone never makes a row changed.
    rests_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    std::uint8_t rest = (r.updatedAt.empty() ? 0 : kUpdatedAt) | (r.deleted ? kDeleted : 0);
    bytes_ += static_cast<char>(rest);
    if (rest & kUpdatedAt) putText(bytes_, r.updatedAt);
}

// Reads the members in the order add wrote them; a change to either order has to be made in both.
RouteView PackedRouteTable::at(std::size_t i) const {
    RouteView r;
    PackedReader in{bytes_.data() + starts_[i]};
    const std::uint8_t members = in.byte();
    if (members & kPath) r.path = in.text();
    if (members & kMethods) r.methods = in.list();
    if (members & kSitemapQuery) r.sitemapQuery = in.text();
    if (members & kTtl) {
        const std::uint64_t z = in.varint();
        // Undoes the zigzag: ~(z & 1) + 1 is all ones for odd z and zero for even z. So z = 5
        // gives 2 ^ ~0 = -3, and z = 2 gives 1.
        r.cache.defaultTtl = static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
    }
    if (members & kFlows) {
        const auto n = static_cast<std::size_t>(in.varint());
        std::vector<RouteFlowBindingView> flows(n);
        for (RouteFlowBindingView& b : flows) {
            const std::uint8_t bm = in.byte();
            if (bm & kHandle) b.handle = in.text();
            if (bm & kBindingMethods) b.methods = in.list();
            if (bm & kHeaderName) b.headerName = in.text();
            if (bm & kHeaderValue) b.headerValue = in.text();
        }
        r.flows = std::move(flows);
    }
    r.membersOnly = (members & kMembersOnly) != 0;
    if (members & kLoginPath) r.loginPath = in.text();
    if (members & kMemberCookie) r.memberCookie = in.text();
    const std::uint8_t rest = in.byte();
    if (rest & kUpdatedAt) r.updatedAt = in.text();
    r.deleted = (rest & kDeleted) != 0;
    return r;
}

// The path is the first payload, so only the members byte and one text are read. A row without a
// path gives an empty view.
std::string_view PackedRouteTable::path(std::size_t i) const {
    PackedReader in{bytes_.data() + starts_[i]};
    return (in.byte() & kPath) ? in.text() : std::string_view();
}

bool PackedRouteTable::deleted(std::size_t i) const {
    // A single byte read at the row's rest offset, without decoding the row.
    return (static_cast<std::uint8_t>(bytes_[rests_[i]]) & kDeleted) != 0;
}

// Equal spans mean equal routes as routesEqualView judges them. Both cover the same members and
// tell absent lists from empty ones, and the encoding allows no second form.
std::string_view PackedRouteTable::compared(std::size_t i) const {
    return std::string_view(bytes_).substr(starts_[i], rests_[i] - starts_[i]);
}

namespace {

// The text of one table of the reply data: absent or null is none; anything but an array
// fails, named by its table. memberSpan has walked the value it returns, so its syntax is
// sound for a Cursor.
Result<std::optional<std::string_view>> tableText(std::string_view data, std::string_view name) {
    auto span = json::memberSpan(data, name);
    if (!span) return std::unexpected(span.error());
    // Both an absent member and a JSON null count as no table.
    if (!*span || json::rawKind(**span) == "null") return std::nullopt;
    if (json::rawKind(**span) == "array") return *span;
    std::vector<std::string_view> rows;
    // A value of any other kind goes through splitRouteList only for its refusal, which names the
    // kind found. The plain failure below is reached only if no refusal comes.
    if (auto st = splitRouteList(data, name, rows); !st) return std::unexpected(st.error());
    return zarnik::failure(std::string(name) + ": not an array");
}

}  // namespace

// Both tables are checked before any row is decoded; then each row is decoded where the
// cursor finds it, straight into its table, so neither the rows' texts are listed nor a
// value of the whole reply built.
Result<PackedRouteTables> parseRouteTables(std::string_view data, const RouteRead& read) {
    if (auto st = checkReplyData(data); !st) return std::unexpected(st.error());
    auto live = tableText(data, "live");
    if (!live) return std::unexpected(live.error());
    auto draft = tableText(data, "draft");
    if (!draft) return std::unexpected(draft.error());
    PackedRouteTables t;
    // The live table is decoded first. A failing row stops the whole parse, so partial tables are
    // never returned.
    for (auto [name, text, out] : {std::tuple{"live", *live, &t.live}, std::tuple{"draft", *draft, &t.draft}}) {
        if (!text) continue;
        json::Cursor rows(*text);
        rows.enterArray();
        for (std::size_t i = 0; rows.nextElement(); ++i) {
            // skip() yields the row's raw text and moves past it. Decode errors name the row as
            // element i of its table.
            auto r = parseRouteRow(rows.skip(), name, i, read);
            if (!r) return std::unexpected(r.error());
            out->add(*r);
        }
    }
    return t;
}

std::size_t RouteListingRows::size() const {
    // In the live view, draft rows of new paths follow the live rows: 3 live rows and 2 new paths
    // give 5.
    return draftView_ ? tables_.draft.size() : tables_.live.size() + newDrafts_.size();
}

// marks_ holds a state index in the draft view, and a 0 or 1 has-draft flag for each live row in
// the live view.
RouteView RouteListingRows::at(std::size_t i) const {
    if (draftView_) {
        RouteView r = tables_.draft.at(i);
        r.state = kStateNames[marks_[i]];
        return r;
    }
    if (i < tables_.live.size()) {
        RouteView r = tables_.live.at(i);
        r.hasDraft = marks_[i] != 0;
        return r;
    }
    // With 3 live rows, at(4) is draft row newDrafts_[1].
    RouteView r = tables_.draft.at(newDrafts_[i - tables_.live.size()]);
    r.hasDraft = true;
    r.state = kStateNames[kNew];
    return r;
}

namespace {

// The state of draft row d against the live row of its path (`l`, null when no live row
// has it). The one rule of what waits for a publish: every state but "unchanged".
std::uint8_t draftState(const PackedRouteTable& draft, std::size_t d, const PackedRouteTable& live,
                        const std::uint32_t* l) {
    // The tombstone test comes first, so a tombstone for a path with no live row is "deleted", not
    // "new".
    if (draft.deleted(d)) return kDeletedState;
    if (!l) return kNew;
    // Compares the packed spans, so a difference in updatedAt alone gives "unchanged".
    return live.compared(*l) != draft.compared(d) ? kChanged : kUnchanged;
}

bool isPending(std::uint8_t state) { return state != kUnchanged; }

}  // namespace

// The draft view marks each draft row with its state, and counts every state but "unchanged" as
// pending. The live view marks a live row 1 when its path has a pending draft row, then appends
// the draft rows of new paths. Example: live /a and /b, with draft /a changed and /c new, gives
// marks [1, 0], newDrafts holding /c's index, and pending 2.
RouteListing routeListing(PackedRouteTables tables, bool draftView) {
    const PackedRouteTable& live = tables.live;
    const PackedRouteTable& draft = tables.draft;
    std::vector<std::uint8_t> marks;
    std::vector<std::uint32_t> newDrafts;
    int pending = 0;
    // The indexes are built and used before `tables` is moved into the result, because their keys
    // point into the tables' bytes.
    const PackedIndex liveIndex = indexByPath(live);
    if (draftView) {
        marks.reserve(draft.size());
        for (std::size_t i = 0; i < draft.size(); ++i) {
            const std::uint8_t state = draftState(draft, i, live, lookup(liveIndex, draft.path(i)));
            if (isPending(state)) ++pending;
            marks.push_back(state);
        }
    } else {
        // A live row is marked by the state of its path's draft row against this very row.
        const PackedIndex draftIndex = indexByPath(draft);
        marks.reserve(live.size());
        for (std::size_t i = 0; i < live.size(); ++i) {
            // The draft row found is the last one for the path. Passing &self compares it against
            // this live row, so each of two live rows that share a path is judged on its own.
            const std::uint32_t* d = lookup(draftIndex, live.path(i));
            const auto self = static_cast<std::uint32_t>(i);
            const bool hasDraft = d && isPending(draftState(draft, *d, live, &self));
            if (hasDraft) ++pending;
            marks.push_back(hasDraft ? 1 : 0);
        }
        // Then the new paths; a tombstone for a path that is not live has nothing to show here.
        for (std::size_t i = 0; i < draft.size(); ++i) {
            // Each draft row of a new path is appended, so a path repeated in the draft table
            // shows once per row.
            if (draftState(draft, i, live, lookup(liveIndex, draft.path(i))) != kNew) continue;
            ++pending;
            newDrafts.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return RouteListing{RouteListingRows(std::move(tables), draftView, std::move(marks), std::move(newDrafts)),
                        pending};
}

Result<PackedRouteTables> fetchRouteTables(PlatformClient& client, const RouteRead& read) {
    // The list query takes no variables.
    auto data = client.post(kRouteListQuery, std::nullopt);
    if (!data) return std::unexpected(data.error());
    auto t = parseRouteTables(*data, read);
    // Decode failures are prefixed with "decode"; failures from the client pass through unchanged.
    if (!t) return std::unexpected(wrap("decode", t.error()));
    return t;
}

// Unpacks every row of both tables at once, in table order.
RouteTables unpackRouteTables(const PackedRouteTables& packed) {
    RouteTables t;
    for (auto [from, to] : {std::pair{&packed.live, &t.live}, std::pair{&packed.draft, &t.draft}}) {
        to->reserve(from->size());
        for (std::size_t i = 0; i < from->size(); ++i) to->push_back(from->at(i));
    }
    return t;
}

Result<RouteTables> fetchRouteViews(PlatformClient& client, const RouteRead& read) {
    auto packed = fetchRouteTables(client, read);
    if (!packed) return std::unexpected(packed.error());
    return unpackRouteTables(*packed);
}

// Absent lists become empty ones, and a zero lifetime sends no cache, so absent and empty methods
// or flows project the same. updatedAt, deleted, hasDraft and state are dropped.
SiteRouteInput projectRouteInput(const RouteView& r) {
    SiteRouteInput in;
    in.path = r.path;
    if (r.methods) in.methods = *r.methods;
    if (r.cache.defaultTtl != 0) in.cache = SiteRouteCacheInput{r.cache.defaultTtl};
    in.sitemapQuery = r.sitemapQuery;
    if (r.flows) {
        for (const RouteFlowBindingView& b : *r.flows) {
            SiteRouteFlowInput f;
            f.handle = b.handle;
            if (b.methods) f.methods = *b.methods;
            f.headerName = b.headerName;
            f.headerValue = b.headerValue;
            in.flows.push_back(std::move(f));
        }
    }
    in.membersOnly = r.membersOnly;
    in.loginPath = r.loginPath;
    in.memberCookie = r.memberCookie;
    return in;
}

// Leaves out every empty or zero member except the path and each binding's handle, so the JSON
// holds only what the input sets.
Value siteRouteInputJSON(const SiteRouteInput& in) {
    Value v = Value::object();
    v["path"] = in.path;
    if (!in.methods.empty()) v["methods"] = in.methods;
    if (in.cache) {
        Value c = Value::object();
        c["defaultTtl"] = in.cache->defaultTtl;
        v["cache"] = std::move(c);
    }
    if (!in.sitemapQuery.empty()) v["sitemapQuery"] = in.sitemapQuery;
    if (!in.flows.empty()) {
        Value flows = Value::array();
        for (const SiteRouteFlowInput& f : in.flows) {
            Value b = Value::object();
            b["handle"] = f.handle;
            if (!f.methods.empty()) b["methods"] = f.methods;
            if (!f.headerName.empty()) b["headerName"] = f.headerName;
            if (!f.headerValue.empty()) b["headerValue"] = f.headerValue;
            flows.push_back(std::move(b));
        }
        v["flows"] = std::move(flows);
    }
    if (in.membersOnly) v["membersOnly"] = true;
    if (!in.loginPath.empty()) v["loginPath"] = in.loginPath;
    if (!in.memberCookie.empty()) v["memberCookie"] = in.memberCookie;
    return v;
}

}  // namespace zarnik::cli::site
