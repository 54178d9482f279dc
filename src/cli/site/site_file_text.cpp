#include "cli/site/site_file_text.h"

#include "base/json_records.h"
#include "base/json_value.h"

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

// The static file of the reply: none when the store has no such file.
Result<const Value*> staticFile(const Value& data) {
    auto file = json::readObject(data, "siteStaticFile", "");
    if (!file) return std::unexpected(file.error());
    if (*file && !(*file)->is_object()) return json::refuse("siteStaticFile", **file, "object");
    return *file;
}

// A copy as `files get` shows it. The size is read only for a file without text, the one
// place it is shown; the other members are the ones the command prints.
Result<SiteFileCopy> parseStaticCopy(const Value& data) {
    auto file = staticFile(data);
    if (!file) return std::unexpected(file.error());
    SiteFileCopy c;
    if (!*file) return c;
    const Value& doc = **file;
    c.found = true;
    for (Status st : {json::readText(doc, "content", "siteStaticFile", c.content),
                      json::readText(doc, "contentType", "siteStaticFile", c.contentType),
                      json::readText(doc, "publicUrl", "siteStaticFile", c.publicUrl)})
        if (!st) return std::unexpected(st.error());
    if (!c.content)
        if (auto st = json::readInt(doc, "size", "siteStaticFile", c.size); !st) return std::unexpected(st.error());
    return c;
}

// A copy as text: only its content is read, so a member the reader has no use for (a size
// no integer holds, say) fails nothing.
Result<SiteFileText> parseStaticText(const Value& data) {
    auto file = staticFile(data);
    if (!file) return std::unexpected(file.error());
    SiteFileText t;
    if (!*file) return t;
    if (auto st = json::readText(**file, "content", "siteStaticFile", t.content); !st)
        return std::unexpected(st.error());
    t.binary = !t.content;
    return t;
}

Result<SiteFileText> parseTemplateText(const Value& data) {
    SiteFileText t;
    if (auto st = json::readText(data, "siteTemplate", "", t.content); !st) return std::unexpected(st.error());
    return t;
}

Value copyVariables(const std::string& path, bool draft) {
    Value vars = Value::object();
    vars["path"] = path;
    vars["draft"] = draft;
    return vars;
}

}  // namespace

Result<SiteFileCopy> readSiteFileCopy(PlatformClient& client, std::string_view kind, const std::string& path,
                                      bool draft) {
    const Value vars = copyVariables(path, draft);
    if (kind == "template") return client.call(kSiteTemplateContentQuery, vars, parseTemplateCopy);
    return client.call(kSiteStaticContentQuery, vars, parseStaticCopy);
}

Result<SiteFileText> readSiteFileText(PlatformClient& client, std::string_view kind, const std::string& path,
                                      bool draft) {
    const Value vars = copyVariables(path, draft);
    if (kind == "template") return client.call(kSiteTemplateContentQuery, vars, parseTemplateText);
    return client.call(kSiteStaticContentQuery, vars, parseStaticText);
}

}  // namespace zarnik::cli::site
