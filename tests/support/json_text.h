#pragma once
// nlohmann's reader, writer and printer as the tests use them, compiled once here instead of
// in every test file that reads or writes a JSON text. Its parser, lexer and serializer are
// the largest code a test file would otherwise generate for itself (a single call to parse
// costs a file about 2.5 CPU-seconds, dump about 1), so a test reads JSON text with
// parseJson rather than Json::parse; dump() and GoogleTest's printing of a value stay as
// they are written and reach the one copy below.
//
// Every test file that names a JSON value includes this header, directly or through
// fake_platform.h: GoogleTest then prints a value through the one PrintTo below in all of
// them alike.
#include <iosfwd>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zarnik::testing {

// nlohmann's parse into a value whose members keep their order; a text that is not JSON
// throws nlohmann's parse_error, as parse does.
nlohmann::ordered_json parseJson(std::string_view text);
// The same, without throwing: a text that is not JSON gives the discarded value (see
// is_discarded), as parse(text, nullptr, false) does.
nlohmann::ordered_json parseJsonOrDiscarded(std::string_view text);
// nlohmann's parse into its std::map value, whose objects compare without regard to the
// order of their members.
nlohmann::json parseUnorderedJson(std::string_view text);
nlohmann::json parseUnorderedJsonOrDiscarded(std::string_view text);

}  // namespace zarnik::testing

// dump() of both value types is instantiated once, in json_text.cpp.
extern template std::string nlohmann::ordered_json::dump(const int, const char, const bool,
                                                         const nlohmann::detail::error_handler_t) const;
extern template std::string nlohmann::json::dump(const int, const char, const bool,
                                                 const nlohmann::detail::error_handler_t) const;

namespace nlohmann {
// How GoogleTest prints a value in a failure message (found by argument-dependent lookup):
// what operator<< writes, compact.
void PrintTo(const ordered_json& value, std::ostream* os);
void PrintTo(const json& value, std::ostream* os);
}  // namespace nlohmann
