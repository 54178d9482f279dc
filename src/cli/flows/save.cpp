/*
 * Implements the save, publish and unpublish commands against the platform's GraphQL client. Save
 * loads a flow file, a bundle or stdin into entries. It settles one handle slug per entry before
 * any request, then saves each entry as a draft in order. It stops at the first failure or once
 * output can no longer be written. Publish and unpublish each make one call for the slug given as
 * their only argument. Each LeafSpec ties a handler to its usage, help, flags and a 30-second
 * default timeout, and leafCommand turns it into an exported Command.
 */
#include "cli/flows/save.h"

#include <optional>
#include <ostream>
#include <vector>

#include <fmt/format.h>

#include "base/build.h"
#include "cli/bundle.h"
#include "cli/env.h"
#include "cli/flows/flow_docs.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"

namespace zarnik::cli::flows {

namespace {

// Shared by all three commands; the prefix comes from the build, so the help text follows whatever
// key prefix the build defines.
const std::string kFlowKeyHelp = "API key " + std::string(base::build::keyPrefix()) + "… (required)";

// The --slug value, else the entry's own handle slug; "" when it has neither.
std::string flowIdentity(const FlowEntry& entry, const std::string& slugFlag) {
    return slugFlag.empty() ? entry.slug : slugFlag;
}

// Usage shared by publish and unpublish, which take only a slug; the key placeholder carries the
// same build prefix as the key help.
const std::string kSlugUsageArgs = "<slug> --url <graphql> --key <" + std::string(base::build::keyPrefix()) + "…>";

struct SaveOptions {
    std::string slug;
};

// Every identity is settled before the first request, so that a bundle with one anonymous
// entry changes nothing on the server. Nothing when the command cannot run (printed, 2).
std::optional<std::vector<std::string>> saveIdentities(Context& ctx, const std::vector<FlowEntry>& entries,
                                                       const std::string& slugFlag) {
    // One --slug for several entries would give them all the same handle, so it is refused before
    // any entry is checked.
    if (entries.size() > 1 && !slugFlag.empty()) {
        printFailure(ctx, "--slug is not valid for a multi-flow bundle: every entry carries its own handle.slug");
        return std::nullopt;
    }
    std::vector<std::string> identities;
    for (const FlowEntry& entry : entries) {
        std::string id = flowIdentity(entry, slugFlag);
        // An empty identity aborts the whole check, so no list with gaps reaches the save loop. A
        // single entry is pointed to --slug, while a bundle entry is named by its index.
        if (id.empty()) {
            if (entries.size() == 1)
                printFailure(ctx, "no handle identity: a bare flow document needs --slug (or use a .velflow.json export)");
            else
                printFailure(ctx, fmt::format("flow #{} carries no handle.slug — every bundle entry needs its own identity",
                                      entry.index));
            return std::nullopt;
        }
        identities.push_back(std::move(id));
    }
    return identities;
}

int save(LeafContext& ctx, const SaveOptions& o, std::span<const std::string> args, PlatformClient& client) {
    // args[0] exists because the spec's arity is kOneArg; it is a path, or '-' for stdin.
    auto input = loadFlowInput(ctx, args[0]);
    if (!input) return printFailure(ctx, input.error());
    const std::vector<FlowEntry>& entries = input->entries;
    auto identities = saveIdentities(ctx, entries, o.slug);
    // saveIdentities has already printed why; exit 2 without sending any request.
    if (!identities) return 2;

    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Nobody reads what the next saves would report: stop before changing more.
        if (!outputOk(ctx)) return 1;
        // identities is index-aligned with entries: one slug per entry, in the same order.
        auto saved = saveFlowDoc(ctx, client, entries[i].file, (*identities)[i]);
        // A failure stops the loop; entries saved before it stay saved as drafts on the server.
        if (!saved) return printFailure(ctx, saved.error());
        printLine(ctx.out, "✓ flow saved (DRAFT): {}", *saved);
    }
    // The publish hint names the slug only for a single flow; a bundle gets a generic hint with
    // the count.
    if (entries.size() == 1)
        printLine(ctx.out, "  publish when ready: zarnik publish {} --url … --key …", (*identities)[0]);
    else
        printLine(ctx.out, "\n{} flows saved (DRAFT) — publish each when ready: zarnik publish <slug> --url … --key …",
                  entries.size());
    return 0;
}

const LeafSpec<SaveOptions> kSave{
    .info = {.path = "save",
             .usageArgs = "<flow.json | bundle.json | -> --url <graphql> --key <" +
                          std::string(base::build::keyPrefix()) +
                          "…> [--slug <s>]  ('-' reads the flow JSON from stdin)",
             .arity = kOneArg,
             .timeout = {30, "HTTP timeout in seconds"},
             .keyHelp = kFlowKeyHelp,
             .localPathArgs = pathArg(0)},
    .help = {.synopsis =
                 "zarnik save <flow.json | export.velflow.json | bundle.json | -> [--slug <s>] [--timeout 30]\n"
                 "--url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Saves every flow of the input as a DRAFT under its handle, creating the handle or updating\n"
                 "its metadata from the export; never publishes. A bare flow document needs --slug (which\n"
                 "also overrides an export's handle); every flow of a bundle carries its own handle.slug.\n"
                 "'-' reads the flow JSON from stdin."},
    .flags =
        [](LeafFlags& f, SaveOptions& o) {
            f.text(o.slug, "slug", "handle slug (bare flow documents; overrides the file's handle)");
        },
    .run = save,
};

int publish(LeafContext& ctx, const NoOptions&, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];
    // Errors carry the command and slug before the server's message, e.g. "publish blog: …".
    if (auto ok = publishFlow(client, slug); !ok) return printFailure(ctx, "publish " + slug + ": " + ok.error().message);
    printLine(ctx.out, "✓ flow published: {}", slug);
    return 0;
}

int unpublish(LeafContext& ctx, const NoOptions&, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];
    auto unpublished = unpublishFlow(client, slug);
    if (!unpublished) return printFailure(ctx, "unpublish " + slug + ": " + unpublished.error().message);
    // unpublishFlow reports whether the live document was taken off. False means there was none,
    // and both cases exit 0.
    if (*unpublished)
        printLine(ctx.out, "✓ flow unpublished (kept as a draft): {}", slug);
    else
        printLine(ctx.out, "• flow was already unpublished: {}", slug);
    return 0;
}

const LeafSpec<NoOptions> kPublish{
    .info = {.path = "publish",
             .usageArgs = kSlugUsageArgs,
             .arity = kOneArg,
             .timeout = {30, "HTTP timeout in seconds"},
             .keyHelp = kFlowKeyHelp},
    .help = {.synopsis =
                 "zarnik publish <slug> [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Publishes the flow's draft: it becomes the live document of the handle."},
    .run = publish,
};

const LeafSpec<NoOptions> kUnpublish{
    .info = {.path = "unpublish",
             .usageArgs = kSlugUsageArgs,
             .arity = kOneArg,
             .timeout = {30, "HTTP timeout in seconds"},
             .keyHelp = kFlowKeyHelp},
    .help = {.synopsis =
                 "zarnik unpublish <slug> [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Takes the live document off and keeps it as the handle's draft (publish restores it);\n"
                 "handles, submissions and run history stay. An already unpublished flow is not an error."},
    .run = unpublish,
};

}  // namespace


// The specs live in the anonymous namespace and are reachable only through these commands.
const Command kSaveCommand = leafCommand<kSave>();
const Command kPublishCommand = leafCommand<kPublish>();
const Command kUnpublishCommand = leafCommand<kUnpublish>();

}  // namespace zarnik::cli::flows
