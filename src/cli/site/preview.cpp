#include "cli/site/preview.h"

#include <ostream>

#include "base/json.h"
#include "cli/env.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

namespace json = base::json;

namespace {

constexpr std::string_view kCreatePreviewShareMutation =
    "mutation CreatePreviewShare {\n"
    "  createSitePreviewShare { active url expiresAt reason }\n"
    "}";

constexpr std::string_view kRevokePreviewShareMutation =
    "mutation RevokePreviewShare {\n"
    "  revokeSitePreviewShare { active url expiresAt reason }\n"
    "}";

constexpr long long kTimeoutSeconds = 30;

struct PreviewSharePayload {
    bool active = false;
    std::string url;  // a bearer link: whoever holds it sees the drafts
    std::string expiresAt;
    std::string reason;  // "no_subdomain" when the tenant has none yet
};

// Refusals name the member and the kind of its value, never a text value: the url member
// is a credential.
Result<PreviewSharePayload> parsePreviewShare(std::string_view data) {
    auto d = json::parseData(data);
    if (!d) return std::unexpected(d.error());
    PreviewSharePayload p;
    auto s = json::readObject(*d, "createSitePreviewShare", "");
    if (!s) return std::unexpected(s.error());
    if (!*s) return p;
    constexpr std::string_view at = "createSitePreviewShare";
    for (Status st : {json::readBool(**s, "active", at, p.active), json::readText(**s, "url", at, p.url),
                      json::readText(**s, "expiresAt", at, p.expiresAt),
                      json::readText(**s, "reason", at, p.reason)}) {
        if (!st) return std::unexpected(st.error());
    }
    return p;
}

int revokePreview(Context& ctx, PlatformClient& client) {
    if (auto r = client.post(kRevokePreviewShareMutation, std::nullopt); !r) {
        ctx.err << "\u2717 revoke: " << r.error().message << "\n";
        return 1;
    }
    ctx.err << "\u2713 preview link revoked \u2014 every link issued before it stops working within a few minutes\n";
    return 0;
}

// stdout carries the link and nothing else, so that a script can capture it.
int mintPreview(Context& ctx, PlatformClient& client) {
    auto data = client.post(kCreatePreviewShareMutation, std::nullopt);
    if (!data) {
        ctx.err << "\u2717 " << data.error().message << "\n";
        return 1;
    }
    auto share = parsePreviewShare(*data);
    if (!share) {
        ctx.err << "\u2717 decode: " << share.error().message << "\n";
        return 1;
    }
    if (share->active && !share->url.empty()) {
        ctx.out << share->url << "\n";
        if (!share->expiresAt.empty()) ctx.err << "valid until " << share->expiresAt << "\n";
        ctx.err << "note: anyone with this link sees the draft \u2014 don't publish it; `zarnik preview --revoke` "
                   "kills it\n";
        return 0;
    }
    if (share->reason == "no_subdomain")
        ctx.err << "\u2717 no preview host yet \u2014 claim a subdomain first: zarnik subdomain <name> --set\n";
    else
        ctx.err << "\u2717 no preview link available\n";
    return 1;
}

}  // namespace

int runPreview(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "preview");
    bool& revoke = cmd.flags.boolFlag("revoke", false, "revoke every outstanding preview link instead of minting");
    // Positional words are ignored.
    if (!cmd.parse(args)) return 2;
    Endpoint ep = envFallback(ctx, *cmd.url, *cmd.key);
    if (ep.key.empty()) {
        ctx.err << "zarnik preview: --url and --key are required (or export VELMORA_URL/VELMORA_APIKEY)\n";
        return 2;
    }
    PlatformClient client(ctx, std::move(ep), kTimeoutSeconds);
    return revoke ? revokePreview(ctx, client) : mintPreview(ctx, client);
}

const Family kPreviewFamily{.word = "preview", .run = runPreview};

}  // namespace zarnik::cli::site
