/*
 * Implements the `subdomain` leaf. With no positional it reads the tenant's current subdomain and
 * prints its live and preview hosts. With one name it asks the platform whether that name is
 * available and, with --set, claims it through siteWrite. kSubdomain declares the leaf (zero or
 * one positional, a 30-second time-out, the --set flag) and routes it to subdomain(), which picks
 * the path by whether a positional was given. Exit status is 0 on success, 1 for a taken name, and
 * printFailure's status when a call fails.
 */
#include "cli/site/subdomain_cmd.h"

#include <ostream>
#include <vector>

#include "base/json_records.h"
#include "base/json_value.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/site/subdomain.h"
#include "cli/site/site_write.h"

namespace zarnik::cli::site {

namespace json = base::json;

namespace {

// The availability check. `reason` carries the server's explanation when `available` is false.
constexpr std::string_view kSubdomainAvailableQuery =
    "query SubdomainAvailable($name: String!) {\n"
    "  siteSubdomainAvailable(name: $name) { available reason }\n"
    "}";

// Sent only after the availability query has answered yes. Its `status` is what siteWrite is asked
// to find as "claimed".
constexpr std::string_view kSetSubdomainMutation =
    "mutation SetSubdomain($subdomain: String!) {\n"
    "  setSiteSubdomain(subdomain: $subdomain) { status }\n"
    "}";

// The leaf's time-out in seconds. Both the show and the check paths make short calls, so one bound
// serves them.
constexpr long long kSubdomainTimeoutSeconds = 30;

// The decoded answer of siteSubdomainAvailable. `available` starts false and `reason` empty, and
// the caller prints "taken" for an empty reason.
struct SubdomainAvailability {
    bool available = false;
    std::string reason;
};

// Fails when the root field is null or absent, so a missing answer never reads as a taken name.
// Both reads run before the loop checks them, because the braced list evaluates them first, and
// the first failure in order is returned.
Result<SubdomainAvailability> parseAvailability(const json::Value& data) {
    SubdomainAvailability a;
    auto s = json::readResult(data, "siteSubdomainAvailable");
    if (!s) return std::unexpected(s.error());
    for (Status st : {json::readBool(**s, "available", "siteSubdomainAvailable", a.available),
                      json::readText(**s, "reason", "siteSubdomainAvailable", a.reason)}) {
        if (!st) return std::unexpected(st.error());
    }
    return a;
}

// The current subdomain with both hosts. These hosts are always https: they are the
// platform's addresses, not the render host a test stand may run. The server's texts are
// printed as fields of their lines.
int showSubdomain(Context& ctx, PlatformClient& client) {
    // The query takes no variables. The parsed record is itself optional, since the reply may
    // carry no subdomain at all.
    auto rec = client.call(kSubdomainQuery, std::nullopt, parseSubdomain);
    if (!rec) return printFailure(ctx, rec.error());
    // A null record becomes an empty one, so an unset subdomain is reported as "(not set)" rather
    // than as a failure.
    const SiteSubdomainInfo info = rec->value_or(SiteSubdomainInfo{});
    if (info.subdomain.empty()) {
        printLine(ctx.out, "subdomain: (not set)  base domain: {}", info.baseDomain);
        ctx.out << "claim one: zarnik subdomain <name> --set\n";
        return 0;
    }
    // Subdomain "acme" on base domain "example.net" gives host "acme.example.net" and the preview
    // host "preview-acme.example.net".
    const std::string host = info.subdomain + "." + info.baseDomain;
    printLine(ctx.out, "subdomain: {}", host);
    printLine(ctx.out, "live:      https://{}", host);
    printLine(ctx.out, "preview:   https://preview-{}", host);
    ctx.out << "           (token-gated preview: open it from the CMS, or get a ready link with `zarnik preview`)\n";
    return 0;
}

// A taken name is the check's answer, reported on stdout with status 1; only an
// available name is ever claimed. A reply without an answer is no answer: it fails, and so
// does a claim the reply does not confirm.
int checkSubdomain(Context& ctx, PlatformClient& client, const std::string& name, bool set) {
    json::Value vars = json::Value::object();
    vars["name"] = name;
    auto a = client.call(kSubdomainAvailableQuery, vars, parseAvailability);
    if (!a) return printFailure(ctx, a.error());
    // Status 1 lets a script try candidates until one is free. An empty reason falls back to the
    // word "taken".
    if (!a->available) {
        printLine(ctx.out, "{} {}: {}", verbatim(kReportMark), name,
                  a->reason.empty() ? std::string("taken") : a->reason);
        return 1;
    }
    printLine(ctx.out, "✓ {} is available", name);
    // Without --set, the check alone is the whole run.
    if (!set) return 0;
    json::Value setVars = json::Value::object();
    setVars["subdomain"] = name;
    // The claim's failure is prefixed with "set:" so it cannot be mistaken for a failed
    // availability check.
    if (auto r = siteWrite(client, kSetSubdomainMutation, setVars, "setSiteSubdomain", "subdomain " + name, "claimed");
        !r)
        return printFailure(ctx, "set: " + r.error().message);
    // {0} repeats the same name. The base domain is not part of this reply, so it is shown as a
    // placeholder.
    printLine(ctx.out, "✓ claimed — live https://{0}.<base> / preview https://preview-{0}.<base> (zarnik subdomain prints them)",
              name);
    return 0;
}

struct SubdomainOptions {
    bool set = false;
};

// An empty args shows the current subdomain. Otherwise only the first positional is checked.
int subdomain(LeafContext& ctx, const SubdomainOptions& o, std::span<const std::string> args, PlatformClient& client) {
    if (args.empty()) return showSubdomain(ctx, client);
    return checkSubdomain(ctx, client, args.front(), o.set);
}

// Declares the leaf. arity between(0, 1) allows the bare show form and the one-name check, and the
// description tells scripts that a taken name gives exit 1.
const LeafSpec<SubdomainOptions> kSubdomain{
    .info = {.path = "subdomain",
             .usageArgs = "[name] [--set] --url … --key …",
             .arity = between(0, 1),
             .timeout = {kSubdomainTimeoutSeconds}},
    .help = {.synopsis =
                 "zarnik subdomain [<name>] [--set] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Without a name: the tenant's subdomain with its live and preview hosts. With a name: checks\n"
                 "that it is free, exit 1 when it is taken (scripts can loop over candidates); --set then\n"
                 "claims it."},
    .flags =
        [](LeafFlags& f, SubdomainOptions& o) {
            f.boolean(o.set, "set", "claim the subdomain after a successful availability check");
        },
    .run = subdomain,
};

}  // namespace


// The leaf as the Command that the header exports.
const Command kSubdomainCommand = leafCommand<kSubdomain>();

}  // namespace zarnik::cli::site
