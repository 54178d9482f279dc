#include "cli/flows/save.h"

#include <optional>
#include <ostream>
#include <vector>

#include <fmt/format.h>

#include "cli/bundle.h"
#include "cli/env.h"
#include "cli/flows/flow_docs.h"
#include "cli/platform.h"

namespace zarnik::cli::flows {

namespace {

// Shown wherever a usage line names the key.
constexpr std::string_view kKeyPlaceholder = "<" ZARNIK_KEY_PREFIX "\u2026>";
constexpr std::string_view kFlowKeyHelp = "API key " ZARNIK_KEY_PREFIX "\u2026 (required)";

// The --slug value, else the entry's own handle slug; "" when it has neither.
std::string flowIdentity(const FlowEntry& entry, const std::string& slugFlag) {
    return slugFlag.empty() ? entry.slug : slugFlag;
}

// What publish and unpublish take: one slug, the endpoint and the time-out.
struct SlugCommand {
    std::string slug;
    long long timeout = 30;
    Endpoint endpoint;
};

// Nothing when the command cannot run; the reason is printed and the status is 2.
std::optional<SlugCommand> parseSlugCommand(LeafCommand& cmd, std::span<const std::string> args) {
    const long long& timeout = cmd.flags.intFlag("timeout", 30, "HTTP timeout in seconds");
    auto pos = cmd.parse(args);
    if (!pos) return std::nullopt;
    if (pos->size() != 1) {
        cmd.usage(fmt::format("{} <slug> --url <graphql> --key {}", cmd.path, kKeyPlaceholder));
        return std::nullopt;
    }
    auto endpoint = cmd.resolve();
    if (!endpoint) return std::nullopt;
    return SlugCommand{(*pos)[0], timeout, std::move(*endpoint)};
}

}  // namespace

int runSave(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "save", /*online=*/true, kUrlHelp, kFlowKeyHelp);
    const std::string& slugFlag =
        cmd.flags.stringFlag("slug", "", "handle slug (bare flow documents; overrides the file's handle)");
    const long long& timeout = cmd.flags.intFlag("timeout", 30, "HTTP timeout in seconds");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1)
        return cmd.usage(fmt::format(
            "save <flow.json | bundle.json | -> --url <graphql> --key {} [--slug <s>]  ('-' reads the flow "
            "JSON from stdin)",
            kKeyPlaceholder));
    auto endpoint = cmd.resolve();
    if (!endpoint) return 2;

    auto input = loadFlowInput(ctx, (*pos)[0]);
    if (!input) {
        ctx.err << "\u2717 " << input.error().message << "\n";
        return 1;
    }
    const std::vector<FlowEntry>& entries = input->entries;
    if (entries.size() > 1 && !slugFlag.empty()) {
        ctx.err << "\u2717 --slug is not valid for a multi-flow bundle: every entry carries its own handle.slug\n";
        return 2;
    }
    // Every identity is settled before the first request, so that a bundle with one
    // anonymous entry changes nothing on the server.
    std::vector<std::string> identities;
    for (const FlowEntry& entry : entries) {
        std::string id = flowIdentity(entry, slugFlag);
        if (id.empty()) {
            if (entries.size() == 1)
                ctx.err << "\u2717 no handle identity: a bare flow document needs --slug (or use a .velflow.json "
                           "export)\n";
            else
                ctx.err << "\u2717 flow #" << entry.index
                        << " carries no handle.slug \u2014 every bundle entry needs its own identity\n";
            return 2;
        }
        identities.push_back(std::move(id));
    }

    PlatformClient client(ctx, std::move(*endpoint), timeout);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto saved = saveFlowDoc(ctx, client, entries[i].file, identities[i]);
        if (!saved) {
            ctx.err << "\u2717 " << saved.error().message << "\n";
            return 1;
        }
        ctx.out << "\u2713 flow saved (DRAFT): " << *saved << "\n";
    }
    if (entries.size() == 1)
        ctx.out << "  publish when ready: zarnik publish " << identities[0] << " --url \u2026 --key \u2026\n";
    else
        ctx.out << "\n"
                << entries.size()
                << " flows saved (DRAFT) \u2014 publish each when ready: zarnik publish <slug> --url \u2026 --key "
                   "\u2026\n";
    return 0;
}

int runPublish(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "publish", /*online=*/true, kUrlHelp, kFlowKeyHelp);
    auto c = parseSlugCommand(cmd, args);
    if (!c) return 2;
    PlatformClient client(ctx, std::move(c->endpoint), c->timeout);
    if (auto ok = publishFlow(client, c->slug); !ok) {
        ctx.err << "\u2717 publish " << c->slug << ": " << ok.error().message << "\n";
        return 1;
    }
    ctx.out << "\u2713 flow published: " << c->slug << "\n";
    return 0;
}

int runUnpublish(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "unpublish", /*online=*/true, kUrlHelp, kFlowKeyHelp);
    auto c = parseSlugCommand(cmd, args);
    if (!c) return 2;
    PlatformClient client(ctx, std::move(c->endpoint), c->timeout);
    auto unpublished = unpublishFlow(client, c->slug);
    if (!unpublished) {
        ctx.err << "\u2717 unpublish " << c->slug << ": " << unpublished.error().message << "\n";
        return 1;
    }
    if (*unpublished)
        ctx.out << "\u2713 flow unpublished (kept as a draft): " << c->slug << "\n";
    else
        ctx.out << "\u2022 flow was already unpublished: " << c->slug << "\n";
    return 0;
}

const Family kSaveFamily{.word = "save", .run = runSave};
const Family kPublishFamily{.word = "publish", .run = runPublish};
const Family kUnpublishFamily{.word = "unpublish", .run = runUnpublish};

}  // namespace zarnik::cli::flows
