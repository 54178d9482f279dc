/*
 * Drafts a flow under its handle and publishes or unpublishes one handle's document, sending
 * GraphQL documents through callStep or client.call and reading each reply into a small record.
 * saveFlowDoc first runs ensureHandle. That looks the slug up and either creates the handle from
 * the export's metadata, or patches the metadata of an existing one through updateHandleMetadata
 * when the export gives some. Only after that is the raw flow text saved as a draft. The mutation
 * readers require the reply's result object, so a write the server did not report counts as a
 * failure. Progress lines go to ctx.out.
 */
#include "cli/flows/flow_docs.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "base/json_records.h"
#include "base/json_value.h"
#include "base/text_format.h"
#include "cli/flows/step_call.h"
#include "cli/output.h"

namespace zarnik::cli::flows {

namespace json = base::json;
using json::readBool;
using json::readText;
using json::readTextList;

namespace {

constexpr std::string_view kHandleLookupDoc =
    "query ZarnikFlowDoc($slug: String!) {\n  flowDoc(slug: $slug) { slug }\n}";
constexpr std::string_view kHandleCreateDoc =
    "mutation ZarnikCreateFlow($slug: String, $name: String, $enabled_cors: Boolean, $allowed_origins: "
    "[String!], $accept_files: Boolean, $file_mode: String, $on_get_mode: String, $on_get_params: "
    "[String!]) {\n  createFlow(slug: $slug, name: $name, enabled_cors: $enabled_cors, allowed_origins: "
    "$allowed_origins, accept_files: $accept_files, file_mode: $file_mode, on_get_mode: $on_get_mode, "
    "on_get_params: $on_get_params) { slug }\n}";
constexpr std::string_view kHandleListDoc =
    "query ZarnikHandleMeta {\n  flows { id slug on_get_mode on_get_params }\n}";
constexpr std::string_view kHandlePatchDoc =
    "mutation ZarnikUpdateHandle($id: ID!, $enabled_cors: Boolean, $allowed_origins: [String!], "
    "$accept_files: Boolean, $file_mode: String, $on_get_mode: String, $on_get_params: [String!]) {\n  "
    "updateFlow(id: $id, enabled_cors: $enabled_cors, allowed_origins: $allowed_origins, accept_files: "
    "$accept_files, file_mode: $file_mode, on_get_mode: $on_get_mode, on_get_params: $on_get_params) { id "
    "slug }\n}";
constexpr std::string_view kDraftSaveDoc =
    "mutation ZarnikSaveFlowDoc($slug: String!, $flow: String!) {\n  saveFlowDoc(slug: $slug, flow: $flow) "
    "{ slug }\n}";
constexpr std::string_view kPublishDoc =
    "mutation ZarnikPublishFlowDoc($slug: String!) {\n  publishFlowDoc(slug: $slug) { slug published }\n}";
constexpr std::string_view kUnpublishDoc =
    "mutation ZarnikUnpublishFlowDoc($slug: String!) {\n  unpublishFlowDoc(slug: $slug) { slug "
    "unpublished }\n}";

// The variables object holding only the slug. The lookup, draft save, publish and unpublish
// documents use it as it is, and ensureHandle and saveFlowDoc add further members to it.
json::Value slugVars(const std::string& slug) {
    json::Value v = json::Value::object();
    v["slug"] = slug;
    return v;
}

// ---- reply records ----
// Absent and null members keep the zero value; a member of the wrong kind fails.

struct HandleLookup {
    bool found = false;
    std::string slug;
};

// An absent or null flowDoc is not an error. It comes back as found = false, and that is what
// sends ensureHandle down the create path instead of the patch path.
Result<HandleLookup> parseHandleLookup(const json::Value& data) {
    auto doc = json::readObject(data, "flowDoc", "");
    if (!doc) return std::unexpected(doc.error());
    HandleLookup out;
    if (!*doc) return out;
    out.found = true;
    if (auto ok = readText(**doc, "slug", "flowDoc", out.slug); !ok) return std::unexpected(ok.error());
    return out;
}

struct HandleMeta {
    std::string id;
    std::string slug;
    std::string onGetMode;
    std::vector<std::string> onGetParams;
};

// The handle list that updateHandleMetadata searches for the id. A null entry is kept as an
// all-empty HandleMeta, and an object entry keeps empty strings for any member it lacks.
Result<std::vector<HandleMeta>> parseHandleList(const json::Value& data) {
    std::vector<HandleMeta> out;
    auto flows = json::readArray(data, "flows", "");
    if (!flows) return std::unexpected(flows.error());
    if (!*flows) return out;
    for (const json::Value& e : **flows) {
        HandleMeta h;
        if (!e.is_null()) {
            if (!e.is_object()) return json::refuse("flows", e, "object");
            // The braced list is built first, so all four reads run before any result is checked.
            // The error returned is the first failing read in list order.
            for (Status ok : {readText(e, "id", "flows", h.id), readText(e, "slug", "flows", h.slug),
                              readText(e, "on_get_mode", "flows", h.onGetMode),
                              readTextList(e, "on_get_params", "flows", h.onGetParams)}) {
                if (!ok) return std::unexpected(ok.error());
            }
        }
        out.push_back(std::move(h));
    }
    return out;
}

// A mutation's result object: a reply without it (the member absent, null or of another
// kind) did not report the write, so it is not taken as done.
auto resultOf(std::string_view field) {
    // The lambda holds field as a string_view, so the text must outlive the call. Every caller
    // here passes a string literal, which does.
    return [field](const json::Value& data) -> Status {
        if (auto obj = json::readResult(data, field); !obj) return std::unexpected(obj.error());
        return {};
    };
}

struct PublishResult {
    std::string slug;
    bool done = false;  // "published" or "unpublished"
};

// required: a reply without the result object is an error rather than "not done".
auto publishResultOf(std::string_view field, std::string_view flag, bool required) {
    // With required false, an absent or null result object returns done = false rather than an
    // error. With required true, the same reply fails inside readResult.
    return [=](const json::Value& data) -> Result<PublishResult> {
        PublishResult out;
        const json::Value* obj = nullptr;
        if (required) {
            auto r = json::readResult(data, field);
            if (!r) return std::unexpected(r.error());
            obj = *r;
        } else {
            auto r = json::readObject(data, field, "");
            if (!r) return std::unexpected(r.error());
            if (!*r) return out;
            obj = *r;
        }
        // As in parseHandleList, both reads run before the check. A failing slug read is reported
        // ahead of a failing flag read.
        for (Status ok : {readText(*obj, "slug", field, out.slug), readBool(*obj, flag, field, out.done)}) {
            if (!ok) return std::unexpected(ok.error());
        }
        return out;
    };
}

// The members every metadata write sends when the export gives them. on_get_mode and
// on_get_params are left to the callers: create and patch treat them differently.
void addCommonMetadata(json::Value& vars, const VelflowHandle& h) {
    // Each member is added only when the export sets it. An unset optional leaves the variable out
    // of the request entirely.
    if (h.enabledCors) vars["enabled_cors"] = *h.enabledCors;
    if (h.allowedOrigins) vars["allowed_origins"] = *h.allowedOrigins;
    if (h.acceptFiles) vars["accept_files"] = *h.acceptFiles;
}

// Settles the handle `slug`: creates it when the tenant has none, else patches the
// metadata that the file's handle gives.
Status ensureHandle(Context& ctx, PlatformClient& client, const VelflowFile& file, const std::string& slug) {
    auto lookup = callStep(client, "look up handle " + slug, kHandleLookupDoc, slugVars(slug), parseHandleLookup,
                           "decode handle lookup");
    if (!lookup) return std::unexpected(lookup.error());

    const std::optional<VelflowHandle>& handle = file.handle;
    // An existing handle is written only when the export's handle carries metadata. Otherwise
    // nothing is sent. The name of an existing handle is never changed here.
    if (lookup->found) {
        if (handle && hasMetadata(*handle)) return updateHandleMetadata(ctx, client, slug, *handle);
        return {};
    }

    json::Value vars = slugVars(slug);
    // The slug becomes the name when the export has no handle object or gives an empty name.
    vars["name"] = handle && !handle->name.empty() ? handle->name : slug;
    applyHandleMetadataVars(vars, handle);
    // The create counts as done only when the reply carries a createFlow object.
    if (auto created = callStep(client, "create handle " + slug, kHandleCreateDoc, vars, resultOf("createFlow"),
                                "decode handle create result");
        !created)
        return created;
    printLine(ctx.out, "✓ handle created: {}", slug);
    return {};
}

}  // namespace

// This is used for creates. file_mode is always sent and defaults to "auto". updateHandleMetadata,
// by contrast, sends file_mode only when the export gives it, so a patch leaves the stored mode
// alone.
void applyHandleMetadataVars(json::Value& vars, const std::optional<VelflowHandle>& handle) {
    if (!handle) return;
    addCommonMetadata(vars, *handle);
    if (handle->onGetMode) vars["on_get_mode"] = *handle->onGetMode;
    if (handle->onGetParams) vars["on_get_params"] = *handle->onGetParams;
    vars["file_mode"] = handle->fileMode ? *handle->fileMode : std::string("auto");
}

Status updateHandleMetadata(Context& ctx, PlatformClient& client, const std::string& slug,
                            const VelflowHandle& handle) {
    // The patch needs the handle's id, and the lookup reply carries only the slug. So the full
    // flows list is fetched and searched by slug.
    auto list = callStep(client, "look up handle id for " + slug, kHandleListDoc, std::nullopt, parseHandleList,
                         "decode handle list");
    if (!list) return std::unexpected(list.error());
    auto it = std::find_if(list->begin(), list->end(), [&](const HandleMeta& h) { return h.slug == slug; });
    // A slug that is not in the list, or whose entry has no id, stops the patch before any write
    // is made.
    if (it == list->end() || it->id.empty())
        return failure("handle " + slug + " disappeared between the flow lookup and the metadata update");

    json::Value vars = json::Value::object();
    vars["id"] = it->id;
    addCommonMetadata(vars, handle);
    if (handle.fileMode) vars["file_mode"] = *handle.fileMode;
    // The server sets the GET mode and its parameters together: one sent alone would
    // reset the other, so the one the export leaves out is sent as the server holds it.
    if (handle.onGetMode || handle.onGetParams) {
        // For example, if the export gives on_get_params but no on_get_mode, the mode sent is the
        // one from this handle's list entry. The pair then reaches the server together.
        vars["on_get_mode"] = handle.onGetMode ? *handle.onGetMode : it->onGetMode;
        vars["on_get_params"] = handle.onGetParams ? *handle.onGetParams : it->onGetParams;
    }
    if (auto patched = callStep(client, "update handle metadata " + slug, kHandlePatchDoc, vars,
                                resultOf("updateFlow"), "decode handle update result");
        !patched)
        return patched;
    printLine(ctx.out, "✓ handle metadata updated: {}", slug);
    return {};
}

Result<std::string> saveFlowDoc(Context& ctx, PlatformClient& client, const VelflowFile& file,
                                const std::string& slug) {
    // The handle must be settled before the draft is saved. A failed lookup, create or patch
    // returns before the save is sent.
    if (auto ok = ensureHandle(ctx, client, file, slug); !ok) return std::unexpected(ok.error());
    json::Value vars = slugVars(slug);
    // The file's flow text is sent as a single string, exactly as the export holds it.
    vars["flow"] = file.flow;
    if (auto saved = callStep(client, "save flow " + slug, kDraftSaveDoc, vars, resultOf("saveFlowDoc"),
                              "decode save result");
        !saved)
        return std::unexpected(saved.error());
    // The result is the slug that was passed in, not a value read from the reply.
    return slug;
}

Status publishFlow(PlatformClient& client, const std::string& slug) {
    // A reply without the result reads as not published: that fails with the slug it names.
    auto res = client.call(kPublishDoc, slugVars(slug), publishResultOf("publishFlowDoc", "published", false),
                           "decode publish result");
    if (!res) return std::unexpected(res.error());
    // done is false both when the reply says so and when the result object is missing (see
    // publishResultOf). Either way the publish fails.
    if (!res->done) return failure("server reported the flow NOT published (flow_slug " + base::quote(res->slug) + ")");
    return {};
}

Result<bool> unpublishFlow(PlatformClient& client, const std::string& slug) {
    auto res = client.call(kUnpublishDoc, slugVars(slug), publishResultOf("unpublishFlowDoc", "unpublished", true),
                           "decode unpublish result");
    if (!res) return std::unexpected(res.error());
    // false means the handle had no live document to take off. It does not mean the call failed.
    return res->done;
}

}  // namespace zarnik::cli::flows
