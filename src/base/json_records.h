#pragma once
// The record readers of base/json: the platform's member matching (exact, else without
// regard to case), the readers of a record's fields, and the helpers every reply decoder
// is built from, so that paths and refusals read alike.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/json_value.h"

namespace zarnik::base::json {

// Whether a member key names `name` under the platform's decoding rule: exactly, or
// without regard to case (simple case folding).
bool keyMatches(std::string_view key, std::string_view name);

// The member `name` of an object (see keyMatches); when several keys match, the last one,
// as the platform's decoder lets a later member overwrite an earlier one. nullptr when
// absent or when obj is not an object.
const Value* member(const Value& obj, std::string_view name);

// For decoders that walk an object's members once: the index in `fields` of the field that
// `key` fills (an exact name first, else the first that matches without regard to case).
std::optional<std::size_t> matchField(std::string_view key, std::span<const std::string_view> fields);

// The decoding failure of a value of the wrong kind: "<path>: cannot decode number 2.5 as
// integer"; with an empty path "cannot decode array as <want>".
Error typeError(std::string_view path, const Value& got, std::string_view want);

// ---- record fields ----
// Read the member `name` of obj into a field of a decoded record: an absent or null member
// leaves the field as it is, a value of another kind fails with typeError naming the
// member's path (`parent`.`name`, or `name` alone). Text lists are appended to, and a null
// element reads as "".
Status readText(const Value& obj, std::string_view name, std::string_view parent, std::string& out);
Status readText(const Value& obj, std::string_view name, std::string_view parent, std::optional<std::string>& out);
Status readBool(const Value& obj, std::string_view name, std::string_view parent, bool& out);
Status readInt(const Value& obj, std::string_view name, std::string_view parent, std::int64_t& out);
Status readTextList(const Value& obj, std::string_view name, std::string_view parent, std::vector<std::string>& out);
Status readTextList(const Value& obj, std::string_view name, std::string_view parent,
                    std::optional<std::vector<std::string>>& out);

// ---- reply decoding helpers ----
// Every reply decoder is built from these, so that paths and refusals read alike.

// The member `name` (see member), or nullptr when it is absent or null.
const Value* given(const Value& obj, std::string_view name);

// "parent.name", or "name" alone when parent is empty.
std::string memberPath(std::string_view parent, std::string_view name);
// "parent[i]".
std::string elementPath(std::string_view parent, std::size_t i);

// typeError as the failure of a Result.
std::unexpected<Error> refuse(std::string_view path, const Value& got, std::string_view want);

// The raw "data" text of a reply as an object. A reply without data ("") fails with "the
// reply carried no data"; another kind than an object is refused.
Result<Value> parseData(std::string_view data);

// The member `name` of obj when it is an object (or array): nullptr when absent or null, a
// refusal naming memberPath(parent, name) when it is of another kind.
Result<const Value*> readObject(const Value& obj, std::string_view name, std::string_view parent);
Result<const Value*> readArray(const Value& obj, std::string_view name, std::string_view parent);

// The result member `name` of a reply's data, which a command prints or uses: absent or
// null fails with "<name>: the reply carried no result" (the write or read was not
// reported, so nothing may be printed from zero values); an object when `want` is
// "object", else any kind.
Result<const Value*> readResult(const Value& data, std::string_view name, std::string_view want = "object");

// Each element of the list member `name` of obj decoded by parse(element, path, item) into
// a new item appended to out: an absent or null list adds nothing, a null element adds a
// zero item, an element that is not an object is refused with its path ("name[2]").
template <class T, class Parse>
Status readObjectList(const Value& obj, std::string_view name, std::string_view parent, std::vector<T>& out,
                      Parse parse) {
    auto list = readArray(obj, name, parent);
    if (!list) return std::unexpected(list.error());
    if (!*list) return {};
    const std::string at = memberPath(parent, name);
    out.reserve(out.size() + (*list)->size());
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        const Value& e = (**list)[i];
        const std::string path = elementPath(at, i);
        T item;
        if (!e.is_null()) {
            if (!e.is_object()) return refuse(path, e, "object");
            if (auto st = parse(e, path, item); !st) return st;
        }
        out.push_back(std::move(item));
    }
    return {};
}

}  // namespace zarnik::base::json
