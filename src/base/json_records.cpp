// Members and record fields: the platform's member matching and the readers every reply
// decoder is built from.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json_internal.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/unicode.h"

namespace zarnik::base::json {

bool keyMatches(std::string_view key, std::string_view name) {
    // The exact comparison is tried first; unicode::equalFold decides only when the bytes differ.
    return key == name || unicode::equalFold(key, name);
}

const Value* member(const Value& obj, std::string_view name) {
    if (!obj.is_object()) return nullptr;
    const Value* found = nullptr;
    for (const Member& m : obj.items()) {
        const std::string& key = m.first;
        // Two first bytes that are ASCII and differ even without regard to case settle it
        // (most keys of a record) without the folding.
        if (!key.empty() && !name.empty()) {
            const auto a = static_cast<unsigned char>(key[0]), b = static_cast<unsigned char>(name[0]);
            // Two bytes below 0x80 that still differ after setting bit 0x20 cannot fold to each
            // other. For the key "id" and the name "Name", 0x69 and 0x6E differ, so the member is
            // passed over. Bytes that agree after the OR, non-letters included, still go to
            // keyMatches.
            if ((a | b) < 0x80 && (a | 0x20) != (b | 0x20)) continue;
        }
        // There is no break: every member is examined, so of several matching keys the last one is
        // returned.
        if (keyMatches(key, name)) found = &m.second;
    }
    return found;
}

std::optional<std::size_t> matchField(std::string_view key, std::span<const std::string_view> fields) {
    // The exact pass over all fields runs before any folded comparison, so with the fields ID and
    // id, the key id gets index 1 rather than the earlier folded match at 0.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == key) return i;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (unicode::equalFold(fields[i], key)) return i;
    return std::nullopt;
}

std::string_view kindName(const Value& v) { return kindName(v.kind()); }

Error typeError(std::string_view path, const Value& got, std::string_view want) {
    std::string what(kindName(got));
    if (isNumber(got)) {
        const std::string* written = Access::writtenText(got);
        // A number kept as its written text is shown as written; any other number is shown as
        // encode writes it.
        what += " " + (written ? *written : encode(got));
    }
    // An empty path gives the message with no leading path and colon.
    if (path.empty()) return Error(fmt::format("cannot decode {} as {}", what, want));
    return Error(fmt::format("{}: cannot decode {} as {}", path, what, want));
}

std::optional<std::int64_t> asInt64(const Value& v) {
    if (v.kind() == Value::Kind::Integer) return v.get<std::int64_t>();
    // The literal -0 reads as negative zero (so that it writes back as -0); it is still an
    // integer literal, and integer fields take it as 0.
    if (isDouble(v) && v.get<double>() == 0.0 && std::signbit(v.get<double>())) return 0;
    // An unsigned value is taken only up to the int64 maximum. Larger ones give no result, and so
    // does every double other than negative zero, whatever its value.
    if (v.kind() == Value::Kind::Unsigned) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

const Value* given(const Value& obj, std::string_view name) {
    const Value* m = member(obj, name);
    // A member that is present but null counts as absent for every reader below.
    return m && !m->is_null() ? m : nullptr;
}

std::string memberPath(std::string_view parent, std::string_view name) {
    // A top-level member's path is its bare name: ("", "id") gives id, and ("user", "id") gives
    // user.id.
    if (parent.empty()) return std::string(name);
    std::string out(parent);
    out += '.';
    out += name;
    return out;
}

// There is no empty-parent case: ("items", 3) gives items[3], and an empty parent gives [3].
std::string elementPath(std::string_view parent, std::size_t i) {
    std::string out(parent);
    out += '[';
    out += std::to_string(i);
    out += ']';
    return out;
}

std::unexpected<Error> refuse(std::string_view path, const Value& got, std::string_view want) {
    return std::unexpected(typeError(path, got, want));
}

Result<Value> parseData(std::string_view data) {
    // Empty data gets its own message before the parse is tried.
    if (data.empty()) return failure("the reply carried no data");
    auto v = parse(data);
    if (!v) return std::unexpected(v.error());
    // The refusal has an empty path, so it reads like "cannot decode array as object".
    if (!v->is_object()) return refuse("", *v, "object");
    return v;
}

Result<const Value*> readObject(const Value& obj, std::string_view name, std::string_view parent) {
    const Value* m = given(obj, name);
    // A member that is absent or null yields success with a null pointer, which the caller must
    // test before use.
    if (m && !m->is_object()) return refuse(memberPath(parent, name), *m, "object");
    return m;
}

Result<const Value*> readArray(const Value& obj, std::string_view name, std::string_view parent) {
    const Value* m = given(obj, name);
    if (m && !m->is_array()) return refuse(memberPath(parent, name), *m, "array");
    return m;
}

Result<const Value*> readResult(const Value& data, std::string_view name, std::string_view want) {
    const Value* m = given(data, name);
    if (!m) return failure(std::string(name) + ": the reply carried no result");
    // The kind is checked only when `want` is "object"; any other `want` accepts a result of any
    // kind.
    if (want == "object" && !m->is_object()) return refuse(std::string(name), *m, "object");
    return m;
}

namespace {
std::string fieldPath(std::string_view parent, std::string_view name) { return memberPath(parent, name); }
}  // namespace

Status readText(const Value& obj, std::string_view name, std::string_view parent, std::string& out) {
    const Value* m = given(obj, name);
    // When the member is absent or null, `out` keeps whatever it held before.
    if (!m) return {};
    if (!m->is_string()) return std::unexpected(typeError(fieldPath(parent, name), *m, "string"));
    out = m->get<std::string>();
    return {};
}

Status readText(const Value& obj, std::string_view name, std::string_view parent, std::optional<std::string>& out) {
    const Value* m = given(obj, name);
    // `given` is asked here so that `out` stays unset when the member is absent or null; the inner
    // readText then looks the member up again.
    if (!m) return {};
    std::string text;
    if (auto ok = readText(obj, name, parent, text); !ok) return ok;
    out = std::move(text);
    return {};
}

Status readBool(const Value& obj, std::string_view name, std::string_view parent, bool& out) {
    const Value* m = given(obj, name);
    if (!m) return {};
    if (!m->is_boolean()) return std::unexpected(typeError(fieldPath(parent, name), *m, "boolean"));
    out = m->get<bool>();
    return {};
}

Status readInt(const Value& obj, std::string_view name, std::string_view parent, std::int64_t& out) {
    const Value* m = given(obj, name);
    if (!m) return {};
    // asInt64 decides which numbers count as integers, so a double such as 2.5 is refused with the
    // "integer" message.
    auto i = asInt64(*m);
    if (!i) return std::unexpected(typeError(fieldPath(parent, name), *m, "integer"));
    out = *i;
    return {};
}

Status readTextList(const Value& obj, std::string_view name, std::string_view parent, std::vector<std::string>& out) {
    const Value* m = given(obj, name);
    if (!m) return {};
    const std::string at = fieldPath(parent, name);
    if (!m->is_array()) return std::unexpected(typeError(at, *m, "array"));
    // Elements are appended after whatever `out` already holds; the list is not cleared first.
    out.reserve(out.size() + m->size());
    for (std::size_t i = 0; i < m->size(); ++i) {
        const Value& e = (*m)[i];
        // A null element becomes an empty string, so the positions of the later elements are kept.
        if (e.is_null())
            out.emplace_back();
        else if (e.is_string())
            out.push_back(e.get<std::string>());
        else
            return std::unexpected(typeError(at + "[" + std::to_string(i) + "]", e, "string"));
    }
    return {};
}

Status readTextList(const Value& obj, std::string_view name, std::string_view parent,
                    std::optional<std::vector<std::string>>& out) {
    if (!given(obj, name)) return {};
    // The list is filled locally, so `out` is left unset when any element is refused.
    std::vector<std::string> list;
    if (auto ok = readTextList(obj, name, parent, list); !ok) return ok;
    out = std::move(list);
    return {};
}

}  // namespace zarnik::base::json
