#pragma once
// JSON that travels as it was written: values of the user's or the server's own that are
// passed on or printed without being decoded into numbers, so that no digit, exponent or
// spelling changes on the way.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json_value.h"

namespace zarnik::base::json {
struct RawMember;  // base/json_raw.h
}  // namespace zarnik::base::json

namespace zarnik::cli::entity {

// The value compact, with the members of every object, at every depth, in byte order of
// their keys; of a repeated key the last member is kept, as a decoder keeps it. Numbers,
// strings and literals stay as written.
Result<std::string> sortedRaw(std::string_view text);

// The object of these members, in byte order of their keys (the last of a repeated key
// kept), each value compacted but otherwise as written.
Result<std::string> sortedObject(std::span<const base::json::RawMember> members);

// A document for printJSON with some of its members given as raw JSON text: each
// placeholder(i) string in `doc` stands for raws[i], which is printed in its place with the
// document's indentation and its own bytes.
class RawDocument {
public:
    // The placeholder value for the next raw text.
    base::json::Value add(std::string raw);
    // Prints the document like printJSON: indented by two blanks, a line feed, status 0; an
    // encoding failure prints "✗ encode json: <cause>" and gives 1.
    int print(Context& ctx, const base::json::Value& doc) const;

private:
    std::string token(std::size_t i) const;
    std::vector<std::string> raws_;
};

}  // namespace zarnik::cli::entity
