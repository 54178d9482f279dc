#include "cli/site/route_views.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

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

Result<RouteView> parseRouteAt(const Value& v, const std::string& path) {
    RouteView r;
    if (v.is_null()) return r;
    if (!v.is_object()) return refuse(path, v, "object");
    Status st;
    if (st = readText(v, "path", path, r.path); !st) return std::unexpected(st.error());
    if (st = readTextList(v, "methods", path, r.methods); !st) return std::unexpected(st.error());
    if (st = readText(v, "sitemapQuery", path, r.sitemapQuery); !st) return std::unexpected(st.error());
    auto cache = json::readObject(v, "cache", path);
    if (!cache) return std::unexpected(cache.error());
    if (*cache) {
        if (st = readInt(**cache, "defaultTtl", memberPath(path, "cache"), r.cache.defaultTtl); !st)
            return std::unexpected(st.error());
    }
    auto flows = json::readArray(v, "flows", path);
    if (!flows) return std::unexpected(flows.error());
    if (*flows) {
        const std::string at = memberPath(path, "flows");
        std::vector<RouteFlowBindingView> list;
        list.reserve((*flows)->size());
        for (std::size_t i = 0; i < (*flows)->size(); ++i) {
            auto b = parseBinding((**flows)[i], elementPath(at, i));
            if (!b) return std::unexpected(b.error());
            list.push_back(std::move(*b));
        }
        r.flows = std::move(list);
    }
    for (Status s : {readBool(v, "membersOnly", path, r.membersOnly), readText(v, "loginPath", path, r.loginPath),
                     readText(v, "memberCookie", path, r.memberCookie), readText(v, "updatedAt", path, r.updatedAt),
                     readBool(v, "deleted", path, r.deleted)}) {
        if (!s) return std::unexpected(s.error());
    }
    return r;
}

// One table's rows as raw text; absent or null is no rows.
Status splitRouteList(std::string_view data, std::string_view name, std::vector<std::string_view>& out) {
    auto span = json::memberSpan(data, name);
    if (!span) return std::unexpected(span.error());
    if (!*span) return {};
    auto elements = json::arrayElements(**span);
    if (!elements) {
        auto whole = json::parse(**span);
        if (!whole) return std::unexpected(whole.error());
        return refuse(name, *whole, "array");
    }
    out = std::move(*elements);
    return {};
}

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

using RouteIndex = std::unordered_map<std::string_view, const RouteView*>;

// A later row with the same path replaces an earlier one.
RouteIndex indexByPath(std::span<const RouteView> rows) {
    RouteIndex index;
    index.reserve(rows.size());
    for (const RouteView& r : rows) index[r.path] = &r;
    return index;
}

const RouteView* lookup(const RouteIndex& index, std::string_view path) {
    auto it = index.find(path);
    return it == index.end() ? nullptr : it->second;
}

}  // namespace

Result<RouteView> parseRouteView(const Value& v) { return parseRouteAt(v, ""); }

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

bool routeServesGet(const RouteView& r) {
    if (!r.methods) return false;
    for (const std::string& m : *r.methods)
        if (base::unicode::equalFold(m, "GET")) return true;
    return false;
}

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

Result<RouteView> parseRouteRow(std::string_view row, std::string_view table, std::size_t i) {
    auto v = json::parse(row);
    if (!v) return std::unexpected(v.error());
    return parseRouteAt(*v, elementPath(table, i));
}

namespace {

// Splits the reply data into its two tables' row texts; the rows are not decoded yet.
Result<RawRouteTables> splitRows(std::string_view data) {
    if (data.empty()) return zarnik::fail("the reply carried no data");
    if (json::rawKind(data) != "object") {
        auto v = json::parseData(data);
        if (!v) return std::unexpected(v.error());
    }
    RawRouteTables t;
    if (auto st = splitRouteList(data, "live", t.live); !st) return std::unexpected(st.error());
    if (auto st = splitRouteList(data, "draft", t.draft); !st) return std::unexpected(st.error());
    return t;
}

}  // namespace

Result<RawRouteTables> splitRouteTables(std::string_view data) {
    auto t = splitRows(data);
    if (!t) return t;
    for (auto [name, rows] : {std::pair{"live", &t->live}, std::pair{"draft", &t->draft}}) {
        for (std::size_t i = 0; i < rows->size(); ++i)
            if (auto r = parseRouteRow((*rows)[i], name, i); !r) return std::unexpected(r.error());
    }
    return t;
}

// Each row's text is parsed once, straight into its record; no value of the whole reply
// is built, so a large table costs its text and its records.
Result<RouteTables> parseRouteTables(std::string_view data) {
    auto raw = splitRows(data);
    if (!raw) return std::unexpected(raw.error());
    RouteTables t;
    for (auto [name, rows, out] : {std::tuple{"live", &raw->live, &t.live}, std::tuple{"draft", &raw->draft, &t.draft}}) {
        out->reserve(rows->size());
        for (std::size_t i = 0; i < rows->size(); ++i) {
            auto r = parseRouteRow((*rows)[i], name, i);
            if (!r) return std::unexpected(r.error());
            out->push_back(std::move(*r));
        }
    }
    return t;
}

Result<RouteTables> fetchRouteViews(PlatformClient& client) {
    auto data = client.post(kRouteListQuery, std::nullopt);
    if (!data) return std::unexpected(data.error());
    auto t = parseRouteTables(*data);
    if (!t) return std::unexpected(wrap("decode", t.error()));
    return t;
}

RouteListing routeListing(RouteTables tables, bool draftView) {
    RouteListing listing;
    if (draftView) {
        std::vector<std::string> states = draftRouteStates(tables.live, tables.draft);
        listing.rows = std::move(tables.draft);
        for (std::size_t i = 0; i < listing.rows.size(); ++i) {
            listing.rows[i].state = std::move(states[i]);
            if (isPendingDraftState(listing.rows[i].state)) ++listing.pending;
        }
        return listing;
    }
    // The flags are worked out while both indexes point into the tables; the rows move
    // only afterwards.
    std::vector<char> shownDraft(tables.draft.size(), 0);
    {
        const RouteIndex draftIndex = indexByPath(tables.draft);
        for (RouteView& r : tables.live) {
            if (const RouteView* d = lookup(draftIndex, r.path)) r.hasDraft = d->deleted || !routesEqualView(r, *d);
        }
        // A tombstone for a path that is not live has nothing to show here.
        const RouteIndex liveIndex = indexByPath(tables.live);
        for (std::size_t i = 0; i < tables.draft.size(); ++i) {
            RouteView& d = tables.draft[i];
            if (d.deleted || lookup(liveIndex, d.path)) continue;
            d.hasDraft = true;
            d.state = "new";
            shownDraft[i] = 1;
        }
    }
    listing.rows = std::move(tables.live);
    listing.rows.reserve(listing.rows.size() + static_cast<std::size_t>(std::count(shownDraft.begin(), shownDraft.end(), 1)));
    for (std::size_t i = 0; i < tables.draft.size(); ++i)
        if (shownDraft[i]) listing.rows.push_back(std::move(tables.draft[i]));
    for (const RouteView& r : listing.rows)
        if (r.hasDraft) ++listing.pending;
    return listing;
}

std::vector<std::string> draftRouteStates(std::span<const RouteView> live, std::span<const RouteView> draft) {
    const RouteIndex liveIndex = indexByPath(live);
    std::vector<std::string> states;
    states.reserve(draft.size());
    for (const RouteView& d : draft) {
        const RouteView* l = lookup(liveIndex, d.path);
        if (d.deleted)
            states.emplace_back("deleted");
        else if (!l)
            states.emplace_back("new");
        else if (!routesEqualView(*l, d))
            states.emplace_back("changed");
        else
            states.emplace_back("unchanged");
    }
    return states;
}

bool isPendingDraftState(std::string_view state) {
    return state == "deleted" || state == "new" || state == "changed";
}

int countPendingDrafts(std::span<const RouteView> live, std::span<const RouteView> draft) {
    int n = 0;
    for (const std::string& s : draftRouteStates(live, draft))
        if (isPendingDraftState(s)) ++n;
    return n;
}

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
