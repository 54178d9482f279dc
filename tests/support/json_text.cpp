#include "support/json_text.h"

#include <ostream>
#include <stdexcept>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/utf8.h"

namespace zarnik::testing {

// A test's JSON text is UTF-8: one that is not is refused rather than read with its bad
// bytes replaced, so that a reply meant to carry them is never quietly mended.
base::json::Value parseJson(std::string_view text) {
    if (!base::utf8::valid(text)) throw std::runtime_error("not JSON: the text is not valid UTF-8");
    auto v = base::json::parse(text);
    if (!v) throw std::runtime_error("not JSON: " + v.error().message);
    return std::move(*v);
}

std::optional<base::json::Value> parseJsonOrNothing(std::string_view text) {
    if (!base::utf8::valid(text)) return std::nullopt;
    auto v = base::json::parse(text);
    if (!v) return std::nullopt;
    return std::move(*v);
}

base::json::Value parseUnorderedJson(std::string_view text) { return base::json::sortKeys(parseJson(text)); }

std::optional<base::json::Value> parseUnorderedJsonOrNothing(std::string_view text) {
    auto v = parseJsonOrNothing(text);
    if (!v) return std::nullopt;
    return base::json::sortKeys(*v);
}

}  // namespace zarnik::testing

namespace zarnik::base::json {
void PrintTo(const Value& value, std::ostream* os) { *os << encode(value); }
}  // namespace zarnik::base::json
