// The GraphQL document parser on arbitrary text: it returns a document or the parser's
// "input:<line>:<column>: <message>" text, and every type it read prints.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lang/graphql/graphql.h"

namespace gql = zarnik::lang::graphql;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = gql::parse(text);
    if (!doc) {
        if (!doc.error().message.starts_with("input:")) std::abort();
        return 0;
    }
    for (const auto& op : doc->operations) {
        (void)gql::kindName(op.kind);
        for (const auto& v : op.variables) {
            if (v.type.text().empty()) std::abort();
        }
    }
    return 0;
}
