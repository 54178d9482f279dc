#include "cli/jsonout.h"

#include <ostream>

#include "base/json_value.h"
#include "base/json_writer.h"
#include "cli/failure.h"

namespace zarnik::cli {

int printJSON(Context& ctx, const base::json::Value& v) { return printJSON(ctx, v, ctx.out); }

int printJSON(Context& ctx, const base::json::Value& v, std::ostream& to) {
    auto text = base::json::encodeChecked(v, 2);
    if (!text) return printFailure(ctx, wrap("encode json", text.error()));
    to << *text << "\n";
    return 0;
}

bool& jsonFlag(base::FlagSet& flags) {
    return flags.boolFlag("json", false, "machine-readable output: one JSON document on stdout, no prose");
}

base::json::Value jsonArray(const std::vector<base::json::Value>& items) {
    base::json::Value a = base::json::Value::array();
    for (const auto& i : items) a.push_back(i);
    return a;
}

base::json::Value textList(const std::vector<std::string>& items) {
    base::json::Value a = base::json::Value::array();
    for (const std::string& s : items) a.push_back(s);
    return a;
}

}  // namespace zarnik::cli
