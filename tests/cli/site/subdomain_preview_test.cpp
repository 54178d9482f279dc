/*
 * Drives the subdomain and preview commands against a fake platform that answers each operation
 * name with a canned reply, then checks exit status, stdout, stderr, the operations sent in order,
 * their variables and that each sent document parses as GraphQL. Showing a subdomain is one
 * Subdomain query whose values are printed as the server holds them, with line breaks escaped. A
 * check-and-set sends SubdomainAvailable and, only when the name is free and --set is given,
 * SetSubdomain. Usage errors exit with status 2 before any request. Minting a preview puts the
 * link alone on stdout and everything else on stderr, where the link's token must never appear.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_value.h"
#include "lang/graphql/graphql.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::site {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::operations;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::runZarnik;
using zarnik::testing::withEndpoint;

// Every document sent parses as GraphQL and carries the operation it is named for.
void expectDocumentsParse(const FakePlatform& api) {
    // Walks every recorded request. A failed parse makes ASSERT_TRUE print the parser's message
    // and end this helper only, so the caller's loop keeps running.
    for (const RecordedRequest& r : api.requests()) {
        auto doc = lang::graphql::parse(r.json["query"].get<std::string>());
        ASSERT_TRUE(doc) << doc.error().message;
        // Only the first operation of each document is compared with the recorded operation name.
        EXPECT_EQ(doc->operations[0].name, r.operationName);
    }
}

TEST(Subdomain, Show) {
    struct Case {
        const char* name;
        Reply reply;
        int status;
        std::string out, err;
    };
    // A claimed name prints host, live and preview lines built as name.base and preview-name.base.
    // An empty or null record prints the unset hint, the null one with an empty base domain. An
    // escaped line feed or tab stays inside its own line's field.
    const Case cases[] = {
        {"claimed",
         Reply{.body = R"({"data":{"siteSubdomain":{"subdomain":"acme","baseDomain":"velmora.site"}}})"},
         0,
         "subdomain: acme.velmora.site\n"
         "live:      https://acme.velmora.site\n"
         "preview:   https://preview-acme.velmora.site\n"
         "           (token-gated preview: open it from the CMS, or get a ready link with `zarnik preview`)\n",
         ""},
        {"none claimed",
         Reply{.body = R"({"data":{"siteSubdomain":{"subdomain":"","baseDomain":"velmora.site"}}})"},
         0,
         "subdomain: (not set)  base domain: velmora.site\nclaim one: zarnik subdomain <name> --set\n",
         ""},
        {"null record reads as empty",
         Reply{.body = R"({"data":{"siteSubdomain":null}})"},
         0,
         "subdomain: (not set)  base domain: \nclaim one: zarnik subdomain <name> --set\n",
         ""},
        // Shown as the server holds it, even a value no host could be built from.
        {"odd value shown as it is",
         Reply{.body = R"({"data":{"siteSubdomain":{"subdomain":"a/b","baseDomain":"x.y"}}})"},
         0,
         "subdomain: a/b.x.y\nlive:      https://a/b.x.y\npreview:   https://preview-a/b.x.y\n"
         "           (token-gated preview: open it from the CMS, or get a ready link with `zarnik preview`)\n",
         ""},
        // Each value is a field of its line: a line feed cannot add a line of its own.
        {"line breaks escaped",
         Reply{.body = R"({"data":{"siteSubdomain":{"subdomain":"a\nlive:      https://evil","baseDomain":"x\ty"}}})"},
         0,
         "subdomain: a\\nlive:      https://evil.x\\ty\nlive:      https://a\\nlive:      https://evil.x\\ty\n"
         "preview:   https://preview-a\\nlive:      https://evil.x\\ty\n"
         "           (token-gated preview: open it from the CMS, or get a ready link with `zarnik preview`)\n",
         ""},
        {"no data", Reply{.body = R"({"data":null})"}, 1, "", "✗ decode: the reply carried no data\n"},
        {"wrong kind",
         Reply{.body = R"({"data":{"siteSubdomain":{"subdomain":3}}})"},
         1,
         "",
         "✗ decode: subdomain: cannot decode number 3 as string\n"},
        {"server error", Reply{.status = 500, .body = "down"}, 1, "", "✗ HTTP 500: down\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake per case, so the operation list and the requests hold only this run's
        // traffic.
        FakePlatform api;
        // Only Subdomain is answered; any other operation sent would show up in the operations
        // check below.
        api.on("Subdomain", c.reply);
        // The hosts shown are the platform's: the public-host variables change nothing.
        auto r = runZarnik(withEndpoint(api, {"subdomain"}),
                           {.env = {{"RENDER_PUBLIC_SCHEME", "http"}, {"RENDER_PUBLIC_PORT", "8080"}}});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // Exactly one Subdomain request, on success and on every failure alike, so a show is never
        // retried.
        EXPECT_EQ(operations(api), std::vector<std::string>{"Subdomain"});
        expectDocumentsParse(api);
    }
}

TEST(Subdomain, CheckAndSet) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string available;  // the siteSubdomainAvailable reply body
        // Reply to SetSubdomain; left empty in the cases that must stop after the check.
        Reply set;
        int status;
        std::string out, err;
        // Operation names expected in send order; SetSubdomain appears only where the name was
        // free and --set was given.
        std::vector<std::string> ops;
    };
    // Availability reply with available true, the only verdict that lets --set go on to the claim.
    const std::string freeName = R"({"data":{"siteSubdomainAvailable":{"available":true,"reason":""}}})";
    // Expected stdout of a successful claim: the check line, then the claim line, with the base
    // domain left as the literal placeholder <base>.
    const std::string claimed =
        "✓ acme is available\n"
        "✓ claimed \u2014 live https://acme.<base> / preview https://preview-acme.<base> "
        "(zarnik subdomain prints them)\n";
    // A taken name with no reason prints "taken" on stdout and exits 1, and a reason replaces that
    // word. --set is read both before and after the name. A failed set keeps the check's success
    // line on stdout.
    const Case cases[] = {
        {"free", {"subdomain", "acme"}, freeName, {}, 0, "✓ acme is available\n", "", {"SubdomainAvailable"}},
        {"taken without a reason",
         {"subdomain", "acme"},
         R"({"data":{"siteSubdomainAvailable":{"available":false,"reason":""}}})",
         {},
         1,
         "✗ acme: taken\n",
         "",
         {"SubdomainAvailable"}},
        {"reserved, never claimed",
         {"subdomain", "acme", "--set"},
         R"({"data":{"siteSubdomainAvailable":{"available":false,"reason":"reserved"}}})",
         {},
         1,
         "✗ acme: reserved\n",
         "",
         {"SubdomainAvailable"}},
        {"set after the name",
         {"subdomain", "acme", "--set"},
         freeName,
         Reply{.body = R"({"data":{"setSiteSubdomain":{"status":"ok"}}})"},
         0,
         claimed,
         "",
         {"SubdomainAvailable", "SetSubdomain"}},
        {"set before the name",
         {"subdomain", "--set", "acme"},
         freeName,
         Reply{.body = R"({"data":{"setSiteSubdomain":{"status":"ok"}}})"},
         0,
         claimed,
         "",
         {"SubdomainAvailable", "SetSubdomain"}},
        {"set fails",
         {"subdomain", "acme", "--set"},
         freeName,
         Reply{.body = R"({"errors":[{"message":"SUBDOMAIN_TAKEN"}]})"},
         1,
         "✓ acme is available\n",
         "✗ set: GraphQL error: SUBDOMAIN_TAKEN\n",
         {"SubdomainAvailable", "SetSubdomain"}},
        {"check undecodable",
         {"subdomain", "acme"},
         R"({"data":{"siteSubdomainAvailable":{"available":"yes"}}})",
         {},
         1,
         "",
         "✗ decode: siteSubdomainAvailable.available: cannot decode string as boolean\n",
         {"SubdomainAvailable"}},
        // No answer is no verdict: neither "taken" nor a claim.
        {"null answer",
         {"subdomain", "acme", "--set"},
         R"({"data":{"siteSubdomainAvailable":null}})",
         {},
         1,
         "",
         "✗ decode: siteSubdomainAvailable: the reply carried no result\n",
         {"SubdomainAvailable"}},
        {"absent answer",
         {"subdomain", "acme"},
         R"({"data":{}})",
         {},
         1,
         "",
         "✗ decode: siteSubdomainAvailable: the reply carried no result\n",
         {"SubdomainAvailable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("SubdomainAvailable", c.available);
        // Both operations are answered in every case, so only the ops check proves that
        // SetSubdomain was not sent where it must not be.
        api.on("SetSubdomain", c.set);
        auto r = runZarnik(withEndpoint(api, c.args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(operations(api), c.ops);
        auto reqs = api.requests();
        // A request is expected in every case, so a command that failed before sending stops here
        // rather than indexing an empty list.
        ASSERT_FALSE(reqs.empty());
        // The check sends the name under "name".
        EXPECT_EQ(reqs[0].variables, zarnik::base::json::Value({{"name", "acme"}}));
        if (reqs.size() > 1) {
            // The claim sends the same name under "subdomain", not "name".
            EXPECT_EQ(reqs[1].variables, zarnik::base::json::Value({{"subdomain", "acme"}}));
        }
        expectDocumentsParse(api);
    }
}

// Three bad invocations share one fake: two positional names, a missing key and an unknown flag
// each exit 2, and the final check proves none of them reached the fake.
TEST(Subdomain, RefusalsSendNothing) {
    FakePlatform api;
    auto two = runZarnik(withEndpoint(api, {"subdomain", "a", "b"}));
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(two.err, "usage: zarnik subdomain [name] [--set] --url \u2026 --key \u2026\n");
    // Built without withEndpoint, so only --url is given and the key check refuses the run.
    auto noKey = runZarnik({"subdomain", "acme", "--url", api.url()});
    EXPECT_EQ(noKey.status, 2);
    EXPECT_EQ(noKey.err, "zarnik subdomain: --key is required (or export VELMORA_APIKEY)\n");
    auto badFlag = runZarnik(withEndpoint(api, {"subdomain", "--bogus"}));
    EXPECT_EQ(badFlag.status, 2);
    EXPECT_TRUE(api.requests().empty());
}

TEST(Preview, MintAndRevoke) {
    // Share link carrying a token; each case below checks that the token text never reaches
    // stderr.
    const std::string link = "https://preview-acme.velmora.site/?share=tok_SECRET";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string op;
        Reply reply;
        int status;
        std::string out, err;
    };
    // The link goes to stdout alone, while the expiry line (when present) and the warning go to
    // stderr. Extra words after preview are ignored. An inactive share fails even with a url, an
    // active one fails without a url, and a no_subdomain reason gets the claim advice.
    const Case cases[] = {
        {"minted",
         {"preview"},
         "CreatePreviewShare",
         Reply{.body = R"({"data":{"createSitePreviewShare":{"active":true,"url":")" + link +
                       R"(","expiresAt":"2027-01-15T00:00:00Z","reason":""}}})"},
         0,
         link + "\n",
         "valid until 2027-01-15T00:00:00Z\n"
         "note: anyone with this link sees the draft \u2014 don't publish it; `zarnik preview --revoke` kills it\n"},
        {"stray words ignored, no expiry",
         {"preview", "now", "please"},
         "CreatePreviewShare",
         Reply{.body = R"({"data":{"createSitePreviewShare":{"active":true,"url":")" + link + R"("}}})"},
         0,
         link + "\n",
         "note: anyone with this link sees the draft \u2014 don't publish it; `zarnik preview --revoke` kills it\n"},
        {"no subdomain",
         {"preview"},
         "CreatePreviewShare",
         Reply{.body = R"({"data":{"createSitePreviewShare":{"active":false,"reason":"no_subdomain"}}})"},
         1,
         "",
         "✗ no preview host yet \u2014 claim a subdomain first: zarnik subdomain <name> --set\n"},
        {"active without url",
         {"preview"},
         "CreatePreviewShare",
         Reply{.body = R"({"data":{"createSitePreviewShare":{"active":true,"url":""}}})"},
         1,
         "",
         "✗ no preview link available\n"},
        // An inactive share's url is not a link to hand out.
        {"inactive with a url",
         {"preview"},
         "CreatePreviewShare",
         Reply{.body = R"({"data":{"createSitePreviewShare":{"active":false,"url":")" + link + R"("}}})"},
         1,
         "",
         "✗ no preview link available\n"},
        // A reply that fails to decode after the link was read names the member, not its value.
        {"undecodable after the url",
         {"preview"},
         "CreatePreviewShare",
         Reply{.body = R"({"data":{"createSitePreviewShare":{"active":true,"url":")" + link +
                       R"(","expiresAt":5}}})"},
         1,
         "",
         "✗ decode: createSitePreviewShare.expiresAt: cannot decode number 5 as string\n"},
        {"mint fails",
         {"preview"},
         "CreatePreviewShare",
         Reply{.status = 403, .body = R"({"error":"FORBIDDEN"})"},
         1,
         "",
         "✗ HTTP 403: FORBIDDEN\n"},
        {"revoked",
         {"preview", "--revoke"},
         "RevokePreviewShare",
         Reply{.body = R"({"data":{"revokeSitePreviewShare":{"active":false}}})"},
         0,
         "",
         "✓ preview link revoked \u2014 every link issued before it stops working within a few minutes\n"},
        {"revoke fails",
         {"preview", "--revoke"},
         "RevokePreviewShare",
         Reply{.body = R"({"errors":[{"message":"nope"}]})"},
         1,
         "",
         "✗ revoke: GraphQL error: nope\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on(c.op, c.reply);
        auto r = runZarnik(withEndpoint(api, c.args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // Holds in every case, including the decode failure read after the url, whose message
        // names the member only.
        EXPECT_EQ(r.err.find("tok_SECRET"), std::string::npos);
        EXPECT_EQ(operations(api), std::vector<std::string>{c.op});
        // One request per case: neither minting nor revoking is retried.
        ASSERT_EQ(api.requests().size(), 1u);
        // Mint and revoke both send null variables.
        EXPECT_TRUE(api.requests()[0].variables.is_null());
        expectDocumentsParse(api);
    }
}

TEST(Preview, MissingKeySendsNothing) {
    FakePlatform api;
    // With --url alone on the command line the run is refused with status 2 before any request.
    auto r = runZarnik({"preview", "--url", api.url()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zarnik preview: --url and --key are required (or export VELMORA_URL/VELMORA_APIKEY)\n");
    // Both values supplied through the environment are enough for the request to be sent.
    auto env = runZarnik({"preview"}, {.env = {{"VELMORA_URL", api.url()}, {"VELMORA_APIKEY", "vmr_k"}}});
    EXPECT_EQ(env.status, 1);  // the fake has no reply queued: the request was sent
    // Exactly one operation is recorded across both runs, so the refused first run sent nothing.
    EXPECT_EQ(operations(api), std::vector<std::string>{"CreatePreviewShare"});
}

}  // namespace
}  // namespace zarnik::cli::site
