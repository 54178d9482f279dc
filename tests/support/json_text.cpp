#include "support/json_text.h"

#include <ostream>

namespace zarnik::testing {

nlohmann::ordered_json parseJson(std::string_view text) { return nlohmann::ordered_json::parse(text); }

nlohmann::ordered_json parseJsonOrDiscarded(std::string_view text) {
    return nlohmann::ordered_json::parse(text, nullptr, false);
}

nlohmann::json parseUnorderedJson(std::string_view text) { return nlohmann::json::parse(text); }

nlohmann::json parseUnorderedJsonOrDiscarded(std::string_view text) { return nlohmann::json::parse(text, nullptr, false); }

}  // namespace zarnik::testing

template std::string nlohmann::ordered_json::dump(const int, const char, const bool,
                                                  const nlohmann::detail::error_handler_t) const;
template std::string nlohmann::json::dump(const int, const char, const bool,
                                          const nlohmann::detail::error_handler_t) const;

namespace nlohmann {
void PrintTo(const ordered_json& value, std::ostream* os) { *os << value; }
void PrintTo(const json& value, std::ostream* os) { *os << value; }
}  // namespace nlohmann
