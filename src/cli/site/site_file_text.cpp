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

Result<SiteFileCopy> parseTemplateCopy(const Value& data) {
    SiteFileCopy c;
    if (auto st = json::readText(data, "siteTemplate", "", c.content); !st) return std::unexpected(st.error());
    c.found = c.content.has_value();
    return c;
}

Result<SiteFileCopy> parseStaticCopy(const Value& data) {
    auto file = json::readObject(data, "siteStaticFile", "");
    if (!file) return std::unexpected(file.error());
    SiteFileCopy c;
    if (!*file) return c;
    const Value& doc = **file;
    if (!doc.is_object()) return json::refuse("siteStaticFile", doc, "object");
    c.found = true;
    std::string path;
    for (Status st : {json::readText(doc, "path", "siteStaticFile", path),
                      json::readInt(doc, "size", "siteStaticFile", c.size),
                      json::readText(doc, "contentType", "siteStaticFile", c.contentType),
                      json::readText(doc, "content", "siteStaticFile", c.content),
                      json::readText(doc, "publicUrl", "siteStaticFile", c.publicUrl)})
        if (!st) return std::unexpected(st.error());
    return c;
}

}  // namespace

Result<SiteFileCopy> readSiteFileCopy(PlatformClient& client, std::string_view kind, const std::string& path,
                                      bool draft) {
    const bool isTemplate = kind == "template";
    Value vars = Value::object();
    vars["path"] = path;
    vars["draft"] = draft;
    if (isTemplate) return client.call(kSiteTemplateContentQuery, vars, parseTemplateCopy);
    return client.call(kSiteStaticContentQuery, vars, parseStaticCopy);
}

Result<SiteFileText> readSiteFileText(PlatformClient& client, std::string_view kind, const std::string& path,
                                      bool draft) {
    auto copy = readSiteFileCopy(client, kind, path, draft);
    if (!copy) return std::unexpected(copy.error());
    return SiteFileText{.content = std::move(copy->content),
                        .binary = kind != "template" && copy->found && !copy->content};
}

}  // namespace zarnik::cli::site
