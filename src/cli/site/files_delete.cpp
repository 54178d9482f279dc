// files delete: the draft copy of a site file, then its live copy.
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/text_format.h"
#include "base/json_value.h"
#include "cli/env.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/site/files_kind.h"
#include "cli/site/files_leaves.h"
#include "cli/site/site_publish.h"
#include "cli/upload.h"

namespace zarnik::cli::site {

namespace {

constexpr std::string_view kDeleteSiteTemplateDocument =
    "mutation DeleteSiteTemplateFile($path: String!, $draft: Boolean) {\n"
    "  deleteSiteTemplate(path: $path, draft: $draft) { status }\n"
    "}";
constexpr std::string_view kDeleteSiteStaticDocument =
    "mutation DeleteSiteStaticFile($path: String!, $draft: Boolean) {\n"
    "  deleteSiteStatic(path: $path, draft: $draft) { status }\n"
    "}";

}  // namespace

namespace {

int filesDelete(LeafContext& ctx, const FilesDeleteOptions& o, std::span<const std::string> args,
                PlatformClient& client) {
    std::string path = args.front();
    if (path.starts_with('/')) path.erase(0, 1);
    // Deleting "" would send both destructive mutations for no file at all.
    if (path.empty())
        return ctx.refuse(base::quote(args.front()) + " names no file \u2014 give the path of a template or static file");
    auto kindOverride = parseKindFlag(o.kindFlag);
    if (!kindOverride) return ctx.refuse("--kind must be template or static, got " + base::quote(o.kindFlag));
    const std::string kind = pushKind(path, *kindOverride);
    const std::string_view document = kind == "template" ? kDeleteSiteTemplateDocument : kDeleteSiteStaticDocument;

    // The platform answers the delete of a missing copy with success, so a file with only
    // one copy goes without an error. After a failed draft delete the live copy is kept.
    for (bool draft : {true, false}) {
        const std::string_view copy = draft ? "draft" : "live";
        const WriteResult result{.member = kind == "template" ? "deleteSiteTemplate" : "deleteSiteStatic",
                                 .notDone = notDoneText(fmt::format("the {} copy", copy), "deleted")};
        auto deleted =
            postStatusMutationVars(client, document, base::json::Value{{"path", path}, {"draft", draft}}, result);
        if (!deleted) return printFailure(ctx, fmt::format("{} {} ({} copy): {}", kind, path, copy, deleted.error().message));
        printLine(ctx.out, "✓ deleted {} {} ({} copy)", kind, path, copy);
        // Nobody reads the report any more: the live copy is not deleted unseen.
        if (!outputOk(ctx)) return 1;
    }
    if (o.publish) return publishSiteAndPrint(ctx, client);
    ctx.out << "cached pages may reference the file until the next publish \u2014 zarnik site publish refreshes every "
               "replica\n";
    return 0;
}

}  // namespace

const LeafSpec<FilesDeleteOptions> kFilesDelete{
    .info = {.path = "files delete",
             .usageArgs = "<path> [--kind template|static] [--publish] --url … --key …",
             .arity = kOneArg,
             .timeout = {60, "HTTP timeout per request in seconds"}},
    .help = {.synopsis =
                 "zarnik files delete <path> [--kind template|static] [--publish] [--timeout 60]\n"
                 "--url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Deletes the draft copy, then the live copy of a site file (kind: .liquid = template, else\n"
                 "static, unless --kind). --publish then runs a full site publish, which refreshes cached\n"
                 "pages on every replica."},
    .flags =
        [](LeafFlags& f, FilesDeleteOptions& o) {
            f.text(o.kindFlag, "kind",
                   "template|static (default: .liquid \u2192 template, else static \u2014 same rule as files push)");
            f.boolean(o.publish, "publish", "run a full site publish right after (cache refresh on every replica)");
        },
    .run = filesDelete,
};

}  // namespace zarnik::cli::site
