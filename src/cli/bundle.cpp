#include "cli/bundle.h"

#include <array>
#include <span>
#include <type_traits>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "cli/input.h"
#include "cli/output.h"

namespace zarnik::cli {
namespace {

namespace json = base::json;

// The documents are decoded from their raw text rather than from parsed values, because
// the flow document, the route members and the queries must keep their exact bytes. Each
// member's span is read into the field it names; scalars are parsed on their own.

// The refusal of a raw value of the wrong kind, worded as json::refuse words it.
Error refuseSpan(std::string_view path, std::string_view span, std::string_view want) {
    std::string_view kind = json::rawKind(span);
    json::Value v;
    if (kind == "object")
        v = json::Value::object();
    else if (kind == "array")
        v = json::Value::array();
    else if (auto parsed = json::parse(span))
        v = std::move(*parsed);
    return json::typeError(path, v, want);
}

bool isNull(std::string_view span) { return json::rawKind(span) == "null"; }

Result<std::vector<json::RawMember>> membersOf(std::string_view span, std::string_view path, std::string_view want) {
    std::string_view kind = json::rawKind(span);
    if (kind != "object" && kind != "null") {
        if (auto st = json::check(span); !st) return std::unexpected(st.error());
        return std::unexpected(refuseSpan(path, span, want));
    }
    return json::objectMembers(span);
}

Result<std::vector<std::string_view>> elementsOf(std::string_view span, std::string_view path) {
    std::string_view kind = json::rawKind(span);
    if (kind != "array" && kind != "null") return std::unexpected(refuseSpan(path, span, "array"));
    return json::arrayElements(span);
}

// The field of `fields` that a member names, under the platform's matching rule.
template <std::size_t N>
std::optional<std::size_t> fieldOf(const json::RawMember& m, const std::array<std::string_view, N>& fields) {
    return json::matchField(m.key, fields);
}

Status readString(std::string_view span, std::string& out, std::string_view path) {
    std::string_view kind = json::rawKind(span);
    if (kind == "null") return {};
    if (kind != "string") return std::unexpected(refuseSpan(path, span, "string"));
    auto v = json::parse(span);
    if (!v) return std::unexpected(v.error());
    out = v->get<std::string>();
    return {};
}

template <class T>
Status readOptional(std::string_view span, std::optional<T>& out, std::string_view path) {
    if (isNull(span)) {
        out.reset();
        return {};
    }
    std::string_view kind = json::rawKind(span);
    if constexpr (std::is_same_v<T, bool>) {
        if (kind != "boolean") return std::unexpected(refuseSpan(path, span, "boolean"));
        out = span.starts_with("t");
        return {};
    } else {
        T value;
        if (auto st = readString(span, value, path); !st) return st;
        out = std::move(value);
        return {};
    }
}

Status readStrings(std::string_view span, std::optional<std::vector<std::string>>& out, std::string_view path) {
    if (isNull(span)) {
        out.reset();
        return {};
    }
    auto elems = elementsOf(span, path);
    if (!elems) return std::unexpected(elems.error());
    std::vector<std::string> list(elems->size());
    for (std::size_t i = 0; i < elems->size(); ++i)
        if (auto st = readString((*elems)[i], list[i], json::elementPath(path, i)); !st) return st;
    out = std::move(list);
    return {};
}

Result<std::int64_t> readInt(std::string_view span, std::string_view path) {
    if (isNull(span)) return 0;
    auto v = json::parse(span);
    if (!v) return std::unexpected(v.error());
    auto i = json::asInt64(*v);
    if (!i) return std::unexpected(json::typeError(path, *v, "integer"));
    return *i;
}

Result<VelflowHandle> readHandle(std::string_view span, std::string_view path) {
    static constexpr std::array<std::string_view, 8> kFields = {"slug",        "name",         "enabled_cors",
                                                                "allowed_origins", "accept_files", "file_mode",
                                                                "on_get_mode", "on_get_params"};
    auto members = membersOf(span, path, "handle");
    if (!members) return std::unexpected(members.error());
    VelflowHandle h;
    for (const auto& m : *members) {
        auto f = fieldOf(m, kFields);
        if (!f) continue;
        std::string p = json::memberPath(path, kFields[*f]);
        Status st;
        switch (*f) {
            case 0: st = readString(m.value, h.slug, p); break;
            case 1: st = readString(m.value, h.name, p); break;
            case 2: st = readOptional(m.value, h.enabledCors, p); break;
            case 3: st = readStrings(m.value, h.allowedOrigins, p); break;
            case 4: st = readOptional(m.value, h.acceptFiles, p); break;
            case 5: st = readOptional(m.value, h.fileMode, p); break;
            case 6: st = readOptional(m.value, h.onGetMode, p); break;
            default: st = readStrings(m.value, h.onGetParams, p); break;
        }
        if (!st) return std::unexpected(st.error());
    }
    return h;
}

Result<velflowRoute> readRoute(std::string_view span, std::string_view path) {
    auto members = membersOf(span, path, "object");
    if (!members) return std::unexpected(members.error());
    velflowRoute route;
    for (const auto& m : *members) route[m.key] = std::string(m.value);
    return route;
}

Result<VelflowTemplate> readTemplate(std::string_view span, std::string_view path) {
    static constexpr std::array<std::string_view, 2> kFields = {"path", "content"};
    auto members = membersOf(span, path, "template");
    if (!members) return std::unexpected(members.error());
    VelflowTemplate t;
    for (const auto& m : *members) {
        auto f = fieldOf(m, kFields);
        if (!f) continue;
        if (auto st = readString(m.value, *f == 0 ? t.path : t.content, json::memberPath(path, kFields[*f])); !st)
            return std::unexpected(st.error());
    }
    return t;
}

// An export record from its members. Its own "format" member is read but not judged here.
Result<VelflowFile> readExportMembers(std::span<const json::RawMember> members) {
    static constexpr std::array<std::string_view, 8> kFields = {"format", "version", "handle", "routes",
                                                                "route",  "flow",    "queries", "templates"};
    VelflowFile f;
    for (const auto& m : members) {
        auto idx = fieldOf(m, kFields);
        if (!idx) continue;
        const std::string_view name = kFields[*idx];
        switch (*idx) {
            case 0:
                if (auto st = readString(m.value, f.format, name); !st) return std::unexpected(st.error());
                break;
            case 1: {
                auto v = readInt(m.value, name);
                if (!v) return std::unexpected(v.error());
                f.version = *v;
                break;
            }
            case 2:
                if (isNull(m.value)) {
                    f.handle.reset();
                } else {
                    auto h = readHandle(m.value, name);
                    if (!h) return std::unexpected(h.error());
                    f.handle = std::move(*h);
                }
                break;
            case 3: {
                auto elems = elementsOf(m.value, name);
                if (!elems) return std::unexpected(elems.error());
                f.routes.clear();
                for (std::size_t i = 0; i < elems->size(); ++i) {
                    auto r = readRoute((*elems)[i], json::elementPath(name, i));
                    if (!r) return std::unexpected(r.error());
                    f.routes.push_back(std::move(*r));
                }
                break;
            }
            case 4:
                if (isNull(m.value)) {
                    f.route.reset();
                } else {
                    auto r = readRoute(m.value, name);
                    if (!r) return std::unexpected(r.error());
                    f.route = std::move(*r);
                }
                break;
            case 5: f.flow = std::string(m.value); break;
            case 6: {
                auto elems = elementsOf(m.value, name);
                if (!elems) return std::unexpected(elems.error());
                f.queries.assign(elems->begin(), elems->end());
                break;
            }
            default: {
                auto elems = elementsOf(m.value, name);
                if (!elems) return std::unexpected(elems.error());
                f.templates.clear();
                for (std::size_t i = 0; i < elems->size(); ++i) {
                    auto t = readTemplate((*elems)[i], json::elementPath(name, i));
                    if (!t) return std::unexpected(t.error());
                    f.templates.push_back(std::move(*t));
                }
            }
        }
    }
    // A single "route" stands in for an absent or empty "routes".
    if (f.routes.empty() && f.route) f.routes.push_back(*f.route);
    return f;
}

Result<VelflowFile> readExport(std::string_view span) {
    auto members = membersOf(span, "", "flow export");
    if (!members) return std::unexpected(members.error());
    return readExportMembers(*members);
}

bool hasFlow(const VelflowFile& f) { return !f.flow.empty() && !isNull(f.flow); }

std::string slugOf(const VelflowFile& f) { return f.handle ? f.handle->slug : std::string(); }

// The members that tell the three shapes apart.
struct Shape {
    std::string format;
    std::optional<std::vector<std::string_view>> flows;  // absent or null: none
    bool nodes = false;                                   // present and not null
};

Result<Shape> readShape(std::span<const json::RawMember> members) {
    static constexpr std::array<std::string_view, 4> kFields = {"format", "flows", "flow", "nodes"};
    Shape s;
    for (const auto& m : members) {
        auto idx = fieldOf(m, kFields);
        if (!idx) continue;
        switch (*idx) {
            case 0:
                if (auto st = readString(m.value, s.format, "format"); !st) return std::unexpected(st.error());
                break;
            case 1:
                if (isNull(m.value)) {
                    s.flows.reset();
                } else {
                    auto elems = elementsOf(m.value, "flows");
                    if (!elems) return std::unexpected(elems.error());
                    s.flows = std::move(*elems);
                }
                break;
            case 2: break;  // raw: any kind is accepted here
            default: s.nodes = !isNull(m.value); break;
        }
    }
    return s;
}

Error neitherShape(std::string_view source) {
    return Error(fmt::format(
        "{}: neither a .velflow.json export (format \"velmora-flow\"), a site bundle (\"velmora-flows\"), nor a "
        "bare flow document",
        source));
}

// The slugs of a list line, each shown as a field, so that one holding a line feed cannot
// end the line it stands in.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) {
        if (!out.empty()) out += ", ";
        out += visibleField(s);
    }
    return out;
}

}  // namespace

bool hasMetadata(const VelflowHandle& h) {
    return h.enabledCors || h.allowedOrigins || h.acceptFiles || h.fileMode || h.onGetMode || h.onGetParams;
}

std::string label(const FlowEntry& e) { return e.slug.empty() ? fmt::format("#{}", e.index) : e.slug; }

std::vector<std::string> slugs(const FlowInput& in) {
    std::vector<std::string> out;
    out.reserve(in.entries.size());
    for (const auto& e : in.entries) out.push_back(label(e));
    return out;
}

Result<FlowInput> parseFlowInput(std::string_view raw, std::string_view source) {
    auto members = membersOf(raw, "", "object");
    if (!members) return std::unexpected(wrap(fmt::format("parse {}", source), members.error()));
    return parseFlowInputMembers(raw, *members, source);
}

Result<FlowInputKind> recogniseFlowInput(std::span<const json::RawMember> members, std::string_view source) {
    auto shape = readShape(members);
    if (!shape) return std::unexpected(wrap(fmt::format("parse {}", source), shape.error()));
    if (shape->format == "velmora-flow") return FlowInputKind::Export;
    if (shape->format == "velmora-flows") return FlowInputKind::Bundle;
    if (shape->nodes) return FlowInputKind::Bare;
    return std::unexpected(neitherShape(source));
}

Result<FlowInput> parseFlowInputMembers(std::string_view raw, std::span<const json::RawMember> members,
                                        std::string_view source) {
    auto shape = readShape(members);
    if (!shape) return std::unexpected(wrap(fmt::format("parse {}", source), shape.error()));

    if (shape->format == "velmora-flow") {
        auto file = readExportMembers(members);
        if (!file) return std::unexpected(wrap(fmt::format("parse {}", source), file.error()));
        if (!hasFlow(*file)) return failure(fmt::format("{}: the export carries no \"flow\" document", source));
        FlowInput in{FlowInputKind::Export, {}};
        std::string slug = slugOf(*file);
        in.entries.push_back({1, std::move(slug), std::move(*file)});
        return in;
    }

    if (shape->format == "velmora-flows") {
        if (!shape->flows) return failure(fmt::format("{}: a velmora-flows bundle needs a \"flows\" array", source));
        if (shape->flows->empty()) return failure(fmt::format("{}: the bundle carries no flows", source));
        FlowInput in{FlowInputKind::Bundle, {}};
        in.entries.reserve(shape->flows->size());
        int i = 0;
        for (std::string_view element : *shape->flows) {
            ++i;
            auto file = readExport(element);
            if (!file) return std::unexpected(wrap(fmt::format("{}: flow #{}", source, i), file.error()));
            FlowEntry entry{i, slugOf(*file), std::move(*file)};
            if (!hasFlow(entry.file))
                return failure(fmt::format("{}: flow #{} ({}) carries no \"flow\" document", source, i, label(entry)));
            in.entries.push_back(std::move(entry));
        }
        return in;
    }

    if (shape->nodes) {
        FlowInput in{FlowInputKind::Bare, {}};
        FlowEntry entry;
        entry.file.flow = std::string(raw);
        in.entries.push_back(std::move(entry));
        return in;
    }

    return std::unexpected(neitherShape(source));
}

Result<FlowInput> loadFlowInput(Context& ctx, const std::string& path) {
    auto raw = readFlowSource(ctx, path);
    if (!raw) return std::unexpected(raw.error());
    // The flow text is sent as read: bytes that are not UTF-8 are refused here, before any
    // request, rather than changed on the way.
    if (auto st = checkPayloadText(*raw, mediaStdinAlias(path) ? "stdin" : std::string_view(path)); !st)
        return std::unexpected(st.error());
    return parseFlowInput(*raw, path);
}

Result<FlowEntry> selectFlowEntry(const FlowInput& in, std::string_view slug) {
    if (in.entries.size() == 1) {
        const FlowEntry& only = in.entries.front();
        if (slug.empty() || slug == only.slug) return only;
        return failure(fmt::format("--flow {} does not match this document's flow {}", base::quote(slug),
                                base::quote(label(only))));
    }
    if (!slug.empty()) {
        for (const auto& e : in.entries)
            if (e.slug == slug) return e;
        return failure(fmt::format("no flow {} in this bundle\n  available: {}", base::quote(slug), joined(slugs(in))));
    }
    return failure(fmt::format("this bundle carries {} flows \u2014 pick one with --flow <slug>\n  available: {}",
                            in.entries.size(), joined(slugs(in))));
}

}  // namespace zarnik::cli
