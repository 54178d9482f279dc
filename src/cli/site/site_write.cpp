#include "cli/site/site_write.h"

namespace zarnik::cli::site {

namespace json = base::json;

Status siteWrite(PlatformClient& client, std::string_view document, const std::optional<json::Value>& variables,
                 std::string_view result, std::string_view subject, std::string_view verbed,
                 std::span<const RawVariable> rawVariables) {
    auto written = client.mutation(document, variables, result, "", "decode", rawVariables);
    if (!written) return std::unexpected(written.error());
    const json::Value& v = *written;
    if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (v[i].is_null())
                return failure("decode: " + json::elementPath(result, i) + ": the reply carried no result");
            if (writeRefused(v[i])) return failure(notDoneText(subject, verbed));
        }
    }
    if (writeRefused(v)) return failure(notDoneText(subject, verbed));
    return {};
}

}  // namespace zarnik::cli::site
