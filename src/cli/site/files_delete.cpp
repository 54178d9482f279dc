// files delete: the draft copy of a site file, then its live copy.
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "cli/env.h"
#include "cli/platform.h"
#include "cli/site/files.h"
#include "cli/site/files_kind.h"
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

constexpr std::string_view kDeleteUsage =
    "files delete <path> [--kind template|static] [--publish] --url \u2026 --key \u2026";

}  // namespace

int runFilesDelete(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "files delete");
    std::string& kindFlag = cmd.flags.stringFlag(
        "kind", "", "template|static (default: .liquid \u2192 template, else static \u2014 same rule as files push)");
    bool& publish =
        cmd.flags.boolFlag("publish", false, "run a full site publish right after (cache refresh on every replica)");
    long long& timeout = cmd.flags.intFlag("timeout", 60, "HTTP timeout per request in seconds");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.usage(kDeleteUsage);
    auto ep = cmd.resolve();
    if (!ep) return 2;
    std::string path = pos->front();
    if (path.starts_with('/')) path.erase(0, 1);
    auto kindOverride = parseKindFlag(kindFlag);
    if (!kindOverride) {
        ctx.err << "zarnik files delete: --kind must be template or static, got " << base::quote(kindFlag) << "\n";
        return 2;
    }
    const std::string kind = pushKind(path, *kindOverride);
    const std::string_view document = kind == "template" ? kDeleteSiteTemplateDocument : kDeleteSiteStaticDocument;

    PlatformClient client(ctx, std::move(*ep), timeout);
    // The platform answers the delete of a missing copy with success, so a file with only
    // one copy goes without an error. After a failed draft delete the live copy is kept.
    for (bool draft : {true, false}) {
        const std::string_view copy = draft ? "draft" : "live";
        auto deleted = postStatusMutationVars(client, document, base::json::Value{{"path", path}, {"draft", draft}});
        if (!deleted) {
            ctx.err << fmt::format("\u2717 {} {} ({} copy): {}\n", kind, path, copy, deleted.error().message);
            return 1;
        }
        ctx.out << fmt::format("\u2713 deleted {} {} ({} copy)\n", kind, path, copy);
    }
    if (publish) return publishSiteAndPrint(ctx, client);
    ctx.out << "cached pages may reference the file until the next publish \u2014 zarnik site publish refreshes every "
               "replica\n";
    return 0;
}

}  // namespace zarnik::cli::site
