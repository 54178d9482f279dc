#include "cli/site/subdomain_cmd.h"

#include <ostream>
#include <vector>

#include "base/json.h"
#include "cli/env.h"
#include "cli/platform.h"
#include "cli/site/subdomain.h"

namespace zarnik::cli::site {

namespace json = base::json;

namespace {

constexpr std::string_view kSubdomainAvailableQuery =
    "query SubdomainAvailable($name: String!) {\n"
    "  siteSubdomainAvailable(name: $name) { available reason }\n"
    "}";

constexpr std::string_view kSetSubdomainMutation =
    "mutation SetSubdomain($subdomain: String!) {\n"
    "  setSiteSubdomain(subdomain: $subdomain) { status }\n"
    "}";

constexpr long long kTimeoutSeconds = 30;

struct SubdomainAvailability {
    bool available = false;
    std::string reason;
};

Result<SubdomainAvailability> parseAvailability(std::string_view data) {
    auto d = json::parseData(data);
    if (!d) return std::unexpected(d.error());
    SubdomainAvailability a;
    auto s = json::readObject(*d, "siteSubdomainAvailable", "");
    if (!s) return std::unexpected(s.error());
    if (!*s) return a;
    for (Status st : {json::readBool(**s, "available", "siteSubdomainAvailable", a.available),
                      json::readText(**s, "reason", "siteSubdomainAvailable", a.reason)}) {
        if (!st) return std::unexpected(st.error());
    }
    return a;
}

// The current subdomain with both hosts. These hosts are always https: they are the
// platform's addresses, not the render host a test stand may run.
int showSubdomain(Context& ctx, PlatformClient& client) {
    auto data = client.post(kSubdomainQuery, std::nullopt);
    if (!data) {
        ctx.err << "\u2717 " << data.error().message << "\n";
        return 1;
    }
    auto rec = parseSubdomainData(*data);
    if (!rec) {
        ctx.err << "\u2717 decode: " << rec.error().message << "\n";
        return 1;
    }
    const SiteSubdomainInfo info = rec->value_or(SiteSubdomainInfo{});
    if (info.subdomain.empty()) {
        ctx.out << "subdomain: (not set)  base domain: " << info.baseDomain << "\n";
        ctx.out << "claim one: zarnik subdomain <name> --set\n";
        return 0;
    }
    const std::string host = info.subdomain + "." + info.baseDomain;
    ctx.out << "subdomain: " << host << "\n";
    ctx.out << "live:      https://" << host << "\n";
    ctx.out << "preview:   https://preview-" << host << "\n";
    ctx.out << "           (token-gated preview: open it from the CMS, or get a ready link with `zarnik preview`)\n";
    return 0;
}

// A taken name is the check's answer, reported on stdout with status 1; only an
// available name is ever claimed.
int checkSubdomain(Context& ctx, PlatformClient& client, const std::string& name, bool set) {
    json::Value vars = json::Value::object();
    vars["name"] = name;
    auto data = client.post(kSubdomainAvailableQuery, vars);
    if (!data) {
        ctx.err << "\u2717 " << data.error().message << "\n";
        return 1;
    }
    auto a = parseAvailability(*data);
    if (!a) {
        ctx.err << "\u2717 decode: " << a.error().message << "\n";
        return 1;
    }
    if (!a->available) {
        ctx.out << "\u2717 " << name << ": " << (a->reason.empty() ? std::string("taken") : a->reason) << "\n";
        return 1;
    }
    ctx.out << "\u2713 " << name << " is available\n";
    if (!set) return 0;
    json::Value setVars = json::Value::object();
    setVars["subdomain"] = name;
    if (auto r = client.post(kSetSubdomainMutation, setVars); !r) {
        ctx.err << "\u2717 set: " << r.error().message << "\n";
        return 1;
    }
    ctx.out << "\u2713 claimed \u2014 live https://" << name << ".<base> / preview https://preview-" << name
            << ".<base> (zarnik subdomain prints them)\n";
    return 0;
}

}  // namespace

int runSubdomain(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "subdomain");
    bool& set = cmd.flags.boolFlag("set", false, "claim the subdomain after a successful availability check");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() > 1) return cmd.usage("subdomain [name] [--set] --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;
    PlatformClient client(ctx, std::move(*ep), kTimeoutSeconds);
    if (pos->empty()) return showSubdomain(ctx, client);
    return checkSubdomain(ctx, client, pos->front(), set);
}

const Family kSubdomainFamily{.word = "subdomain", .run = runSubdomain};

}  // namespace zarnik::cli::site
