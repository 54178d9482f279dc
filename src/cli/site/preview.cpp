#include "cli/site/preview.h"

#include <ostream>

#include "base/json_records.h"
#include "base/json_value.h"
#include "cli/env.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/site/site_write.h"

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

constexpr long long kPreviewTimeoutSeconds = 30;

struct PreviewSharePayload {
    bool active = false;
    std::string url;  // a bearer link: whoever holds it sees the drafts
    std::string expiresAt;
    std::string reason;  // "no_subdomain" when the tenant has none yet
};

// Refusals name the member and the kind of its value, never a text value: the url member
// is a credential.
Result<PreviewSharePayload> parsePreviewShare(const json::Value& data) {
    PreviewSharePayload p;
    auto s = json::readObject(data, "createSitePreviewShare", "");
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
    // The reply's share is not read, but it must be there: no reply, no revoke.
    if (auto r = siteWrite(client, kRevokePreviewShareMutation, std::nullopt, "revokeSitePreviewShare",
                           "the preview link", "revoked");
        !r)
        return printFailure(ctx, "revoke: " + r.error().message);
    ctx.err << "✓ preview link revoked — every link issued before it stops working within a few minutes\n";
    return 0;
}

// stdout carries the link and nothing else, so that a script can capture it.
int mintPreview(Context& ctx, PlatformClient& client) {
    auto share = client.call(kCreatePreviewShareMutation, std::nullopt, parsePreviewShare);
    if (!share) return printFailure(ctx, share.error());
    if (share->active && !share->url.empty()) {
        printLine(ctx.out, "{}", share->url);
        if (!share->expiresAt.empty()) printLine(ctx.err, "valid until {}", share->expiresAt);
        ctx.err << "note: anyone with this link sees the draft — don't publish it; `zarnik preview --revoke` "
                   "kills it\n";
        return 0;
    }
    if (share->reason == "no_subdomain")
        return printFailure(ctx, "no preview host yet — claim a subdomain first: zarnik subdomain <name> --set");
    return printFailure(ctx, "no preview link available");
}

struct PreviewOptions {
    bool revoke = false;
};

int preview(LeafContext& ctx, const PreviewOptions& o, std::span<const std::string>, PlatformClient& client) {
    return o.revoke ? revokePreview(ctx, client) : mintPreview(ctx, client);
}

// Positional words are ignored; the missing-key line names both flags and both variables.
const LeafSpec<PreviewOptions> kPreview{
    .info = {.path = "preview",
             .usageArgs = "[--revoke] --url … --key …",
             .arity = kAnyArgs,
             .timeout = {kPreviewTimeoutSeconds},
             .missingKeyLine = "zarnik preview: --url and --key are required (or export VELMORA_URL/VELMORA_APIKEY)"},
    .help = {.synopsis =
                 "zarnik preview [--revoke] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Mints a share link to the draft preview host, which opens without a login (valid 30 days),\n"
                 "and prints only the URL on stdout. --revoke revokes every link issued so far. Needs a\n"
                 "claimed subdomain."},
    .flags =
        [](LeafFlags& f, PreviewOptions& o) {
            f.boolean(o.revoke, "revoke", "revoke every outstanding preview link instead of minting");
        },
    .run = preview,
};

}  // namespace


const Command kPreviewCommand = leafCommand<kPreview>();

}  // namespace zarnik::cli::site
