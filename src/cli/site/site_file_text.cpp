#include "cli/site/site_file_text.h"

#include "base/json.h"

namespace zarnik::cli::site {

namespace json = base::json;
using json::Value;

namespace {

constexpr std::string_view kSiteTemplateContentQuery =
    "query SiteTemplateContent($path: String!, $draft: Boolean) {\n"
    "  siteTemplate(path: $path, draft: $draft)\n"
    "}";
constexpr std::string_view kSiteStaticContentQuery =
    "query SiteStaticContent($path: String!, $draft: Boolean) {\n"
    "  siteStaticFile(path: $path, draft: $draft) { path size contentType content publicUrl }\n"
    "}";

Result<SiteFileText> parseTemplateContent(std::string_view data) {
    auto v = json::parseData(data);
    if (!v) return std::unexpected(v.error());
    SiteFileText t;
    if (auto st = json::readText(*v, "siteTemplate", "", t.content); !st) return std::unexpected(st.error());
    return t;
}

Result<SiteFileText> parseStaticContent(std::string_view data) {
    auto v = json::parseData(data);
    if (!v) return std::unexpected(v.error());
    auto file = json::readObject(*v, "siteStaticFile", "");
    if (!file) return std::unexpected(file.error());
    SiteFileText t;
    if (!*file) return t;
    if (!(*file)->is_object()) return json::refuse("siteStaticFile", **file, "object");
    if (auto st = json::readText(**file, "content", "siteStaticFile", t.content); !st)
        return std::unexpected(st.error());
    t.binary = !t.content.has_value();
    return t;
}

}  // namespace

Result<SiteFileText> readSiteFileText(PlatformClient& client, std::string_view kind, const std::string& path,
                                      bool draft) {
    const bool isTemplate = kind == "template";
    Value vars = Value::object();
    vars["path"] = path;
    vars["draft"] = draft;
    auto data = client.post(isTemplate ? kSiteTemplateContentQuery : kSiteStaticContentQuery, vars);
    if (!data) return std::unexpected(data.error());
    auto text = isTemplate ? parseTemplateContent(*data) : parseStaticContent(*data);
    if (!text) return std::unexpected(wrap("decode", text.error()));
    return text;
}

}  // namespace zarnik::cli::site
