// The JSON reader, writer and raw scanner on arbitrary bytes, checked against each other:
// the reader accepts exactly what the scanner accepts; the writer's output reads back and writes
// again to the same bytes; compacting and re-indenting keep the value; the raw members and
// elements of a valid text are valid texts themselves; and the in-place cursor builds the
// value the reader builds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace json = zarnik::base::json;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// The writer's text of what `text` reads as; the text must read.
std::string reencode(std::string_view text) {
    auto v = json::parse(text);
    require(v.has_value());
    return json::encode(*v);
}

void checkRaw(std::string_view text) {
    auto compacted = json::compact(text);
    require(compacted.has_value());
    require(json::valid(*compacted));
    auto again = json::compact(*compacted);
    require(again.has_value() && *again == *compacted);

    auto indented = json::indent(text, "", "  ");
    require(indented.has_value());
    auto back = json::compact(*indented);
    require(back.has_value() && *back == *compacted);

    const std::string_view kind = json::rawKind(text);
    require(!kind.empty());
    if (kind == "object") {
        auto members = json::objectMembers(text);
        require(members.has_value());
        for (const auto& m : *members) {
            require(json::valid(m.value));
            auto span = json::memberSpan(text, m.key);
            require(span.has_value() && span->has_value());
        }
    } else if (kind == "array") {
        auto elements = json::arrayElements(text);
        require(elements.has_value());
        for (auto e : *elements) require(json::valid(e));
    } else if (kind != "null") {
        require(!json::objectMembers(text).has_value());
        require(!json::arrayElements(text).has_value());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const bool valid = json::valid(text);
    require(valid == json::check(text).has_value());
    auto v = json::parse(text);
    if (valid) checkRaw(text);

    // The reader takes every valid text (numbers of any size included) and refuses the rest
    // with check's message; its value writes with sorted keys as the sorted copy does.
    require(v.has_value() == valid);
    if (!v) require(v.error().message == json::check(text).error().message);
    if (v) {
        auto sorted = json::encodeChecked(json::sortKeys(*v), 2);
        require(sorted.has_value());
        std::string appended;
        require(json::appendSorted(appended, *v, 2).has_value());
        require(appended == *sorted);
    }
    if (!v) return 0;

    const std::string first = json::encode(*v);
    const std::string second = reencode(first);
    require(second == first);
    require(reencode(json::encode(*v, 2)) == first);
    require(reencode(json::encode(json::sortKeys(*v))) == json::encode(json::sortKeys(*v)));
    require(json::encodeChecked(*v).has_value());
    // What the reader makes of strings is valid UTF-8, so the strict writer writes it alike.
    auto strict = json::encodeStrict(*v);
    require(strict.has_value() && *strict == first);

    auto compacted = json::compact(text);
    require(compacted.has_value() && reencode(*compacted) == first);

    json::Cursor cursor(text);
    auto viaCursor = cursor.value();
    require(viaCursor.has_value() && json::encode(*viaCursor) == first);
    return 0;
}
