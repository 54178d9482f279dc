#include "formactions/flow_doc.h"

#include <array>
#include <new>
#include <utility>

#include "base/json_raw.h"
#include "base/json_records.h"
#include "base/json_value.h"

namespace zarnik::formactions {
namespace {

using base::json::Value;

// Where a value sits in the document. Built on the stack while decoding and turned into
// text only when a value is refused, so a large valid document costs no path strings.
struct Path {
    const Path* parent = nullptr;
    std::string_view name;  // a member, or empty for a list position
    std::size_t index = 0;

    Path field(std::string_view n) const { return Path{this, n, 0}; }
    Path at(std::size_t i) const { return Path{this, {}, i}; }

    std::string str() const {
        std::vector<const Path*> chain;
        for (const Path* p = this; p && p->parent; p = p->parent) chain.push_back(p);
        std::string out;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const Path* p = *it;
            if (p->name.empty()) {
                out += '[' + std::to_string(p->index) + ']';
            } else {
                if (!out.empty()) out += '.';
                out += p->name;
            }
        }
        return out;
    }
};

using base::json::Cursor;

std::unexpected<Error> refuse(const Path& p, Cursor& c, std::string_view want) {
    return std::unexpected(base::json::rawTypeError(p.str(), c.skip(), want));
}

// Each reader below takes the value at the cursor and leaves the cursor past it; null
// leaves the field as it is.
Status readString(Cursor& c, std::string& out, const Path& p) {
    const char k = c.peek();
    if (k == 'n') {
        c.skip();
        return {};
    }
    if (k != '"') return refuse(p, c, "string");
    c.string(out);
    return {};
}

Status readBool(Cursor& c, bool& out, const Path& p) {
    const char k = c.peek();
    if (k == 'n') {
        c.skip();
        return {};
    }
    if (k != 't' && k != 'f') return refuse(p, c, "boolean");
    out = c.skip() == "true";
    return {};
}

Status readInt(Cursor& c, std::int64_t& out, const Path& p) {
    if (c.peek() == 'n') {
        c.skip();
        return {};
    }
    std::string_view raw = c.skip();
    auto i = base::json::rawInt64(raw);
    if (!i) return std::unexpected(base::json::rawTypeError(p.str(), raw, "integer"));
    out = *i;
    return {};
}

// The members of the object being read, each key with its value's exact bytes, for a
// reader of the top level that lists them as it goes.
struct Listing {
    std::string_view text;
    std::vector<base::json::RawMember>& members;
};

// Calls each(fieldIndex, path) with the cursor at the value of every member that names one
// of `fields`, in document order, so a later member overwrites an earlier one as on the
// platform; every other member is stepped over unread.
template <std::size_t N, class F>
Status readObject(Cursor& c, const Path& p, std::string_view want, const std::array<std::string_view, N>& fields,
                  F&& each, Listing* listing = nullptr) {
    const char k = c.peek();
    if (k == 'n') {
        c.skip();
        return {};
    }
    if (k != '{') return refuse(p, c, want);
    c.enterObject();
    std::string key;
    while (c.nextMember(key)) {
        std::size_t start = 0;
        if (listing) {
            c.peek();
            start = c.offset();
        }
        if (auto idx = base::json::matchField(key, fields)) {
            if (auto st = each(*idx, p.field(fields[*idx])); !st) return st;
        } else {
            c.skip();
        }
        if (listing) listing->members.push_back({key, listing->text.substr(start, c.offset() - start)});
    }
    return {};
}

// A list: null empties it; each element is decoded in order, in place.
template <class T, class F>
Status readList(Cursor& c, std::vector<T>& out, const Path& p, F&& element) {
    out.clear();
    const char k = c.peek();
    if (k == 'n') {
        c.skip();
        return {};
    }
    if (k != '[') return refuse(p, c, "array");
    // Room for the whole list at once: a list grown by doubling touches every page of each
    // larger copy, and the page faults cost more than the count.
    out.reserve(c.countElements());
    c.enterArray();
    while (c.nextElement()) {
        T& item = out.emplace_back();
        if (auto st = element(c, item, p.at(out.size() - 1)); !st) return st;
    }
    return {};
}

Status readClause(Cursor& c, Clause& cl, const Path& p) {
    static constexpr std::array<std::string_view, 3> kFields = {"field", "operator", "value"};
    return readObject(c, p, "clause", kFields, [&](std::size_t i, const Path& mp) -> Status {
        switch (i) {
            case 0: return readString(c, cl.field, mp);
            case 1: return readString(c, cl.op, mp);
            default: return readString(c, cl.value, mp);
        }
    });
}

Status readPredicate(Cursor& c, std::optional<Predicate>& out, const Path& p) {
    if (c.peek() == 'n') {
        c.skip();
        out.reset();
        return {};
    }
    static constexpr std::array<std::string_view, 2> kFields = {"combinator", "clauses"};
    Predicate pred;
    auto st = readObject(c, p, "predicate", kFields, [&](std::size_t i, const Path& mp) -> Status {
        if (i == 0) return readString(c, pred.combinator, mp);
        return readList(c, pred.clauses, mp, readClause);
    });
    if (!st) return st;
    out = std::move(pred);
    return {};
}

Status readGate(Cursor& c, std::optional<EntryGate>& out, const Path& p) {
    if (c.peek() == 'n') {
        c.skip();
        out.reset();
        return {};
    }
    static constexpr std::array<std::string_view, 2> kFields = {"cookie", "redirect"};
    EntryGate gate;
    auto st = readObject(c, p, "gate", kFields, [&](std::size_t i, const Path& mp) -> Status {
        return readString(c, i == 0 ? gate.cookie : gate.redirect, mp);
    });
    if (!st) return st;
    out = std::move(gate);
    return {};
}

// Whether the value holds a number kept as its written text, at any depth.
bool holdsNumberText(const Value& v) {
    std::vector<const Value*> todo{&v};
    while (!todo.empty()) {
        const Value* cur = todo.back();
        todo.pop_back();
        if (base::json::isNumberText(*cur)) return true;
        if (cur->is_object())
            for (const auto& m : cur->items()) todo.push_back(&m.second);
        else if (cur->is_array())
            for (const Value& e : cur->elements()) todo.push_back(&e);
    }
    return false;
}

// The config is the one free-form member: it is built as a value, and every number in it is
// read as the platform reads it, through a double, so one beyond a double's range fails here
// ("number 1e400 is out of range", at its offset) as it fails there.
Status readConfig(Cursor& c, Value& out, const Path& p) {
    const char k = c.peek();
    if (k == 'n') {
        c.skip();
        out = Value::object();
        return {};
    }
    if (k != '{') return refuse(p, c, "object");
    const std::size_t start = c.offset();
    auto v = c.value();
    if (!v) return std::unexpected(v.error());
    // Only a number kept as written can be beyond a double's range.
    if (holdsNumberText(*v)) {
        const std::string_view raw = c.text().substr(start, c.offset() - start);
        if (auto st = base::json::checkDoubleRange(raw, start); !st) return st;
    }
    out = std::move(*v);
    return {};
}

Status readData(Cursor& c, NodeData& d, const Path& p) {
    static constexpr std::array<std::string_view, 7> kFields = {
        "action_type", "config", "on_error", "predicate", "predicate_expr", "gate", "async"};
    return readObject(c, p, "node data", kFields, [&](std::size_t i, const Path& mp) -> Status {
        switch (i) {
            case 0: return readString(c, d.actionType, mp);
            case 1: return readConfig(c, d.config, mp);
            case 2: return readString(c, d.onError, mp);
            case 3: return readPredicate(c, d.predicate, mp);
            case 4: return readString(c, d.predicateExpr, mp);
            case 5: return readGate(c, d.gate, mp);
            default: return readBool(c, d.async, mp);
        }
    });
}

Status readNode(Cursor& c, FlowNode& n, const Path& p) {
    static constexpr std::array<std::string_view, 3> kFields = {"id", "type", "data"};
    return readObject(c, p, "node", kFields, [&](std::size_t i, const Path& mp) -> Status {
        switch (i) {
            case 0: return readString(c, n.id, mp);
            case 1: return readString(c, n.type, mp);
            default: return readData(c, n.data, mp);
        }
    });
}

Status readEdge(Cursor& c, FlowEdge& e, const Path& p) {
    static constexpr std::array<std::string_view, 3> kFields = {"from", "to", "branch"};
    return readObject(c, p, "edge", kFields, [&](std::size_t i, const Path& mp) -> Status {
        switch (i) {
            case 0: return readString(c, e.from, mp);
            case 1: return readString(c, e.to, mp);
            default: return readString(c, e.branch, mp);
        }
    });
}

// One reading of the document; `top`, when given, lists the top-level members. The cursor
// checks the syntax of what it reads, so a reading that ends with the cursor finished has
// checked the whole text.
Result<FlowDoc> decodeFlowDoc(std::string_view text, std::vector<base::json::RawMember>* top, bool& finished) {
    static constexpr std::array<std::string_view, 3> kFields = {"version", "nodes", "edges"};
    FlowDoc out;
    Path root;
    Cursor c(text);
    std::vector<base::json::RawMember> unlisted;
    Listing listing{text, top ? *top : unlisted};
    listing.members.clear();
    auto st = readObject(
        c, root, "flow document", kFields,
        [&](std::size_t i, const Path& mp) -> Status {
            switch (i) {
                case 0: return readInt(c, out.version, mp);
                case 1: return readList(c, out.nodes, mp, readNode);
                default: return readList(c, out.edges, mp, readEdge);
            }
        },
        top ? &listing : nullptr);
    finished = st && c.finished();
    if (!st) return std::unexpected(st.error());
    return out;
}

}  // namespace

Result<FlowDoc> parseFlowDoc(std::string_view text, std::vector<base::json::RawMember>* top) {
    bool finished = false;
    Result<FlowDoc> doc = failure("");
    try {
        doc = decodeFlowDoc(text, top, finished);
    } catch (const std::bad_alloc&) {
        // Memory ran out before the whole text was checked (a list's room is taken before
        // its elements are read): a syntax error still comes first, as below.
        if (auto ok = base::json::check(text); !ok) return std::unexpected(ok.error());
        throw;
    }
    if (doc && finished) return doc;
    // The reading stopped at a fault of syntax or at a refused value. Syntax first, over
    // the whole text: a syntax error anywhere wins over a refused value; then the reading
    // again, over text known to be JSON, gives the first refused value.
    if (auto ok = base::json::check(text); !ok) return std::unexpected(ok.error());
    return decodeFlowDoc(text, top, finished);
}

}  // namespace zarnik::formactions
