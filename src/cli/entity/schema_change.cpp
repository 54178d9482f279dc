#include "cli/entity/schema_change.h"

namespace zarnik::cli::entity {

namespace json = base::json;

std::optional<json::Value> replyObject(std::string_view data, std::string_view field) {
    auto v = json::parseData(data);
    if (!v) return std::nullopt;
    auto o = json::readObject(*v, field, "");
    if (!o || !*o) return std::nullopt;
    return **o;
}

bool schemaChangeConfirmed(std::string_view data) { return replyObject(data, "updateEntity").has_value(); }

}  // namespace zarnik::cli::entity
