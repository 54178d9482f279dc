#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/http.h"
#include "base/json_reader.h"
#include "base/json_value.h"
#include "cli/gql.h"
#include "cli/platform.h"
#include "cli/site/sitemap.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::RefusingPort;
using zarnik::testing::Reply;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::TestCa;
namespace json = base::json;

Result<std::string> post(FakePlatform& api, std::string_view query,
                         const std::optional<json::Value>& vars = std::nullopt,
                         std::span<const RawVariable> raw = {}) {
    zarnik::testing::TestContext t;
    PlatformClient client(t.ctx(), Endpoint{api.url(), "vmr_test"}, 30);
    return client.post(query, vars, raw);
}

Result<std::string> postTo(const std::string& endpoint, std::string_view query) {
    zarnik::testing::TestContext t;
    PlatformClient client(t.ctx(), Endpoint{endpoint, "k"}, 30);
    return client.post(query, std::nullopt);
}

TEST(PlatformPost, SendsTheExactEnvelope) {
    FakePlatform api;
    api.on("ZarnikSchedules", R"({"data":{"flow":{"id":"1"}}})");
    json::Value vars = json::Value::object();
    vars["slug"] = "nightly";
    vars["after"] = "<a&b>";
    vars["limit"] = 5;
    auto data = post(api, "query ZarnikSchedules($slug: String!) { flow(slug: $slug) { id } }", vars);
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(*data, R"({"flow":{"id":"1"}})");

    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/cms/graphql");
    EXPECT_EQ(r.body,
              R"({"query":"query ZarnikSchedules($slug: String!) { flow(slug: $slug) { id } }",)"
              R"("variables":{"after":"\u003ca\u0026b\u003e","limit":5,"slug":"nightly"}})");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("X-API-Key"), "vmr_test");
    EXPECT_FALSE(r.header("Accept"));
    EXPECT_FALSE(r.header("Expect"));
    EXPECT_EQ(r.operationName, "ZarnikSchedules");
}

// A raw variable is the user's own JSON text: it goes out byte for byte, beside the
// encoded variables and in key order with them.
TEST(PlatformPost, RawVariablesTravelByteForByte) {
    struct Case {
        std::optional<json::Value> vars;
        std::vector<RawVariable> raw;
        std::string variables;
    };
    json::Value draft = json::Value::object();
    draft["draft"] = true;
    draft["zeta"] = "<";
    const std::string value = R"({"z":1.50,"a":[1e3,-0,123456789012345678901234567890],"m":"é"})";
    const Case cases[] = {
        {std::nullopt, {{"route", value}}, R"({"route":)" + value + "}"},
        {draft, {{"route", value}}, R"({"draft":true,"route":)" + value + R"(,"zeta":"\u003c"})"},
        {draft, {{"a", "[]"}, {"b", "null"}}, R"({"a":[],"b":null,"draft":true,"zeta":"\u003c"})"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("Q", R"({"data":{}})");
        ASSERT_TRUE(post(api, "query Q { a }", c.vars, c.raw));
        ASSERT_EQ(api.requests().size(), 1u);
        EXPECT_EQ(api.requests()[0].body, R"({"query":"query Q { a }","variables":)" + c.variables + "}");
    }

    FakePlatform api;
    const RawVariable broken[] = {{"route", "{"}};
    auto bad = post(api, "query Q { a }", std::nullopt, broken);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with("encode request: ")) << bad.error().message;
    EXPECT_TRUE(api.requests().empty());
}

// The request encoder is the last guard of the user's bytes: a text that is not UTF-8, in
// a variable, a key or a raw variable, fails the request before anything is sent instead
// of reaching the platform changed. Numbers go out with their written digits.
TEST(PlatformPost, InvalidUTF8IsRefusedAndNumbersKeepTheirDigits) {
    json::Value badValue = json::Value::object();
    badValue["secret"] = "ab\xff" "cd";
    json::Value badKey = json::Value::object();
    badKey["where"] = json::Value::object({{"k\xc0\xaf", 1}});
    json::Value fine = json::Value::object();
    fine["ok"] = "caf\u00e9";
    const RawVariable badRaw[] = {{"route", "{\"p\":\"/a\x80\"}"}};
    struct Case {
        std::string label;
        std::optional<json::Value> vars;
        std::span<const RawVariable> raw;
        std::string err;
    };
    const Case cases[] = {
        {"a string value", badValue, {}, "encode request: string is not valid UTF-8 (byte offset 2)"},
        {"an object key", badKey, {}, "encode request: string is not valid UTF-8 (byte offset 1)"},
        {"a raw variable", fine, badRaw, "encode request: variable route is not valid UTF-8 (byte offset 8)"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("Q", R"({"data":{}})");
        auto r = post(api, "query Q { a }", c.vars, c.raw);
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error().message, c.err) << c.label;
        EXPECT_TRUE(api.requests().empty()) << c.label;
    }

    FakePlatform api;
    api.on("Q", R"({"data":{}})");
    json::Value vars = json::Value::object();
    vars["n"] = *json::parse(R"([123456789012345678901234567890,12345678901234567890.123,1e400,-1e-400,-0,1.50,0.1])");
    ASSERT_TRUE(post(api, "query Q { a }", vars));
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].body, R"({"query":"query Q { a }","variables":)"
                                      R"({"n":[123456789012345678901234567890,12345678901234567890.123,1e400,-1e-400,-0,1.5,0.1]}})");
}

TEST(PlatformPost, AbsentVariablesAreNull) {
    FakePlatform api;
    api.on("Q", R"({"data":{}})");
    ASSERT_TRUE(post(api, "query Q { a }"));
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].body, R"({"query":"query Q { a }","variables":null})");
}

TEST(PlatformPost, RawJsonVariablesTravelAsValues) {
    FakePlatform api;
    api.on("Q", R"({"data":{}})");
    json::Value vars = json::Value::object();
    vars["where"] = *json::parse(R"({"z": 1, "a": {"y": [1, 2], "b": null}})");
    ASSERT_TRUE(post(api, "query Q { a }", vars));
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].body,
              R"({"query":"query Q { a }","variables":{"where":{"a":{"b":null,"y":[1,2]},"z":1}}})");
}

TEST(PlatformPost, ReplyOutcomes) {
    struct Case {
        std::string name;
        Reply reply;
        std::optional<std::string> data;  // the data returned, or nothing when it fails
        std::string error;
    };
    const std::string big(5000, 'x');
    const Case cases[] = {
        {"object data", Reply{.status = 200, .body = R"({"data": {"a" : [1, 2]}})"}, R"({"a" : [1, 2]})", ""},
        {"null data", Reply{.status = 200, .body = R"({"data":null})"}, "", ""},
        {"no data no errors", Reply{.status = 200, .body = R"({})"}, "", ""},
        {"empty errors list", Reply{.status = 200, .body = R"({"errors":[],"data":{"x":1}})"}, R"({"x":1})", ""},
        {"member names ignore case", Reply{.status = 200, .body = R"({"DATA":{"x":1}})"}, R"({"x":1})", ""},
        {"errors win over data",
         Reply{.status = 200, .body = R"({"errors":[{"message":"boom"}],"data":{"x":1}})"}, std::nullopt,
         "GraphQL error: boom"},
        {"two errors", Reply{.status = 200, .body = R"({"errors":[{"message":"a"},{"message":"b"}]})"}, std::nullopt,
         "GraphQL error: a; b"},
        {"extensions",
         Reply{.status = 200,
               .body = R"({"errors":[{"message":"m","path":["x",0],"extensions":{"nul":null,"n":3,"detail":"d","code":"C","blank":" "}}]})"},
         std::nullopt, "GraphQL error: m \u2014 code: C \u2014 d \u2014 n: 3"},
        {"not json", Reply{.status = 200, .body = "<html>"}, std::nullopt, "decode response: "},
        {"status 201", Reply{.status = 201, .body = R"({"data":{}})"}, std::nullopt, "HTTP 201: {\"data\":{}}"},
        {"status 403 with details",
         Reply{.status = 403,
               .body = R"({"error":"FORBIDDEN","detail":"scope missing","details":{"need":"site:manage"}})"},
         std::nullopt, "HTTP 403: FORBIDDEN \u2014 scope missing \u2014 {\"need\":\"site:manage\"}"},
        {"empty 502", Reply{.status = 502, .body = ""}, std::nullopt, "HTTP 502: "},
        {"long text 500", Reply{.status = 500, .body = big}, std::nullopt,
         "HTTP 500: " + std::string(2000, 'x') + "\u2026"},
    };
    for (const auto& c : cases) {
        FakePlatform api;
        api.on("Q", c.reply);
        auto got = post(api, "query Q { a }");
        if (c.data) {
            ASSERT_TRUE(got) << c.name << ": " << got.error().message;
            EXPECT_EQ(*got, *c.data) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_TRUE(got.error().message.starts_with(c.error)) << c.name << ": " << got.error().message;
            if (!c.error.ends_with(": ")) {
                EXPECT_EQ(got.error().message, c.error) << c.name;
            }
        }
        EXPECT_EQ(api.requests().size(), 1u) << c.name << " (no retry)";
    }
}

TEST(PlatformPost, RepliesBeyondTheCapFailToDecode) {
    FakePlatform api;
    std::string body = R"({"data":{"s":")" + std::string(kGraphQLReplyCap, 'a') + R"("}})";
    api.on("Q", Reply{.status = 200, .body = body});
    auto got = post(api, "query Q { a }");
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with("decode response: ")) << got.error().message;

    // A reply of exactly 4 MiB is read whole; one byte more is cut, and the error says so.
    const std::string head = R"({"data":{"s":")", tail = R"("}})";
    const std::string fill(4 * 1024 * 1024 - head.size() - tail.size(), 'a');
    FakePlatform exactApi;
    exactApi.on("Q", Reply{.status = 200, .body = head + fill + tail});
    exactApi.on("Q", Reply{.status = 200, .body = head + fill + "a" + tail});
    auto exact = post(exactApi, "query Q { a }");
    ASSERT_TRUE(exact) << exact.error().message.substr(0, 200);
    EXPECT_EQ(*exact, R"({"s":")" + fill + R"("})");
    auto over = post(exactApi, "query Q { a }");
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().message.starts_with("decode response: ")) << over.error().message.substr(0, 200);
    EXPECT_TRUE(over.error().message.ends_with(" (the reply exceeded the 4 MiB limit for this request and was cut)"))
        << over.error().message.substr(0, 200);
}

TEST(PlatformPost, DeeplyNestedReplyIsADecodeError) {
    FakePlatform api;
    api.on("Q", Reply{.status = 200, .body = R"({"data":)" + std::string(100000, '[') + std::string(100000, ']') + "}"});
    auto got = post(api, "query Q { a }");
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with("decode response: ")) << got.error().message;
}

TEST(PlatformPost, TransportAndUrlFailures) {
    auto bad = postTo("::not a url", "query Q { a }");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with("build request: ")) << bad.error().message;

    // A port nothing listens on: the client's own message, no prefix of ours.
    std::string endpoint;
    {
        FakePlatform gone;
        endpoint = gone.url();
    }
    auto refused = postTo(endpoint, "query Q { a }");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("Post \"" + endpoint + "\"")) << refused.error().message;
}

TEST(ErrBodyText, PicksTheUsefulParts) {
    struct Case {
        std::string body, want;
    };
    const Case cases[] = {
        {R"({"message":"m"})", "m"},
        {R"({"error":"","message":"m"})", "m"},
        {R"({"error":7,"message":"m"})", "m"},
        {R"({"error":"E","message":"m"})", "E"},
        {R"({"error":"E","details":null})", "E \u2014 null"},
        {R"({"detail":"  "})", R"({"detail":"  "})"},
        {R"({"detail":" d "})", " d "},
        {R"(  {"other":1}  )", R"({"other":1})"},
        {"  plain text \n", "plain text"},
        {"[1,2]", "[1,2]"},
        {"", ""},
        {R"({"error":"E","details":{"b":1,"a":"<"}})", "E \u2014 {\"a\":\"\\u003c\",\"b\":1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(errBodyText(c.body, "vmr_test"), c.want) << c.body;
    EXPECT_EQ(errBodyText(std::string(2000, 'y'), "vmr_test"), std::string(2000, 'y'));
}

// The key is masked before the 2000-character cut, and the cut falls before a "***" rather
// than inside it: the body that once showed "vmr_hostileKey012345…" shows no part of the key.
TEST(ErrBodyText, TheKeyIsMaskedBeforeTheCut) {
    const std::string key = "vmr_hostileKey0123456789";
    const std::string y1980(1980, 'y'), y1998(1998, 'y'), y1999(1999, 'y');
    struct Case {
        std::string label, body, want;
    } cases[] = {
        {"1,980 characters, then the key", y1980 + key, y1980 + "***"},
        {"the key straddles the cut", y1998 + key, y1998 + "\u2026"},
        {"in the error member, straddling", R"({"error":")" + y1999 + key + R"("})", y1999 + "\u2026"},
        {"in the details, JSON-escaped", R"({"error":"E","details":{"k":")" + key + R"("}})",
         "E \u2014 {\"k\":\"***\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(errBodyText(c.body, key), c.want);

        // The client masks with its own key, before any output filter sees the text.
        FakePlatform api;
        api.on("Q", Reply{.status = 500, .body = c.body});
        zarnik::testing::TestContext t;
        PlatformClient client(t.ctx(), Endpoint{api.url(), key}, 30);
        auto got = client.post("query Q { a }", std::nullopt);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, "HTTP 500: " + c.want);
    }

    // The same through a command: neither stream shows a prefix of the key.
    FakePlatform api;
    api.on("ZarnikFlows", Reply{.status = 500, .body = y1980 + key});
    auto r = zarnik::testing::runZarnik({"flow", "list", "--url", api.url(), "--key", key});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\u2717 HTTP 500: " + y1980 + "***\n");
}

// A request that carries the key or a body follows a redirect only when it repeats the
// request (307, 308) within the endpoint's origin; anything else is the user's to follow.
TEST(PlatformRedirect, OnlyRepeatsWithinTheOriginAreFollowed) {
    for (int status : {301, 302, 303, 307, 308}) {
        for (bool elsewhere : {false, true}) {
            SCOPED_TRACE(std::to_string(status) + (elsewhere ? " elsewhere" : " within"));
            FakePlatform api;
            FakePlatform other;  // records what reached another origin: nothing may
            const std::string to = (elsewhere ? other.base() : api.base()) + "/moved/graphql";
            api.on("Q", Reply{.status = status, .headers = {{"Location", to}}});
            api.onPath("POST", "/moved/graphql", Reply{.body = R"({"data":{"ok":true}})"});
            other.onPath("POST", "/moved/graphql", Reply{.body = R"({"data":{"ok":true}})"});
            auto got = post(api, "query Q { a }");
            EXPECT_TRUE(other.requests().empty());
            if (!elsewhere && (status == 307 || status == 308)) {
                ASSERT_TRUE(got) << got.error().message;
                EXPECT_EQ(*got, R"({"ok":true})");
                ASSERT_EQ(api.requests().size(), 2u);
                EXPECT_EQ(api.requests()[1].header("X-API-Key"), "vmr_test");
                EXPECT_EQ(api.requests()[1].body, api.requests()[0].body);
                continue;
            }
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, "Post \"" + api.url() + "\": the endpoint redirects to " + to + " (" +
                                               std::to_string(status) + "); use that URL with --url");
            EXPECT_EQ(api.requests().size(), 1u);
        }
    }
}

TEST(PlatformRedirect, AFailureAfterARedirectNamesWhereItCameFrom) {
    FakePlatform api;
    api.on("Q", Reply{.status = 308, .headers = {{"Location", "/moved/graphql"}}});
    api.onPath("POST", "/moved/graphql", Reply{.status = 500, .body = R"({"error":"boom"})"});
    auto got = post(api, "query Q { a }");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "HTTP 500: boom (from " + api.base() + "/moved/graphql after a redirect)");

    // Passwords in either URL are masked.
    FakePlatform other;
    const std::string withPassword = "http://u:pw@127.0.0.1:" + std::to_string(api.port()) + "/cms/graphql";
    api.onPath("POST", "/cms/graphql",
               Reply{.status = 301, .headers = {{"Location", "http://v:pw2@127.0.0.1:" + std::to_string(other.port()) + "/g"}}});
    auto masked = postTo(withPassword, "query Q { a }");
    ASSERT_FALSE(masked);
    EXPECT_EQ(masked.error().message, "Post \"http://***@127.0.0.1:" + std::to_string(api.port()) +
                                          "/cms/graphql\": the endpoint redirects to http://***@127.0.0.1:" +
                                          std::to_string(other.port()) + "/g (301)");
    EXPECT_TRUE(other.requests().empty());
}

// The secret of a `secret set` never reaches the host a redirect names, and the command
// does not report it saved.
TEST(PlatformRedirect, ASecretIsNotCarriedToAnotherOrigin) {
    FakePlatform api;
    FakePlatform other;
    api.on("UpsertSecret", Reply{.status = 307, .headers = {{"Location", other.url()}}});
    other.on("UpsertSecret", R"({"data":{"upsertTenantSecret":{"name":"smtp_pass"}}})");
    auto r = runZarnik({"secret", "set", "smtp_pass", "--value", "S3cr3t", "--url", api.url(), "--key", "k"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, ::testing::HasSubstr("the endpoint redirects to " + other.url() + " (307); use that URL with --url"));
    EXPECT_TRUE(other.requests().empty());
}

TEST(PlatformRedirect, TheWizardApiNamesTheEndpointToUse) {
    FakePlatform api;
    FakePlatform moved;
    api.onPath("GET", "/cms/wizards", Reply{.status = 301, .headers = {{"Location", moved.base() + "/cms/wizards"}}});
    auto r = runZarnik({"wizard", "list", "--url", api.url(), "--key", "k"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\u2717 request: Get \"" + api.base() + "/cms/wizards\": the server redirects to " + moved.base() +
                         "/cms/wizards (301); use " + moved.url() + " with --url\n");
    EXPECT_TRUE(moved.requests().empty());
}

TEST(PlatformTrust, TheCertificatesOfTheEnvironmentServeEveryRequest) {
    TestCa ca;
    FakePlatform api(ca);
    TempDir dir;
    const std::string pem = dir.write("ca.pem", ca.certificatePem());
    api.on("Secrets", R"({"data":{"tenantSecrets":[{"name":"a"}]}})");
    api.onPath("GET", "/cms/wizards", Reply{.body = R"({"wizards":[]})"});
    auto listed = runZarnik({"secret", "list", "--json", "--url", api.url(), "--key", "k"}, {.env = {{"SSL_CERT_FILE", pem}}});
    EXPECT_EQ(listed.status, 0) << listed.err;
    auto wizards = runZarnik({"wizard", "list", "--url", api.url(), "--key", "k"}, {.env = {{"SSL_CERT_FILE", pem}}});
    EXPECT_EQ(wizards.status, 0) << wizards.err;
    EXPECT_EQ(api.requests().size(), 2u);

    auto untrusted = runZarnik({"secret", "list", "--url", api.url(), "--key", "k"});
    EXPECT_EQ(untrusted.status, 1);
    EXPECT_THAT(untrusted.err, ::testing::StartsWith("\u2717 Post \"" + api.url() + "\": TLS certificate not trusted: "));

    auto unreadable = runZarnik({"secret", "list", "--url", api.url(), "--key", "k"},
                                {.env = {{"SSL_CERT_FILE", dir.path() + "/gone.pem"}}});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.err, "\u2717 Post \"" + api.url() + "\": SSL_CERT_FILE: cannot read " + dir.path() +
                                  "/gone.pem: no such file or directory\n");
    EXPECT_EQ(api.requests().size(), 2u);
}

TEST(PlatformGzip, RepliesAreAskedForCompressedAndCappedOnTheirDecodedBytes) {
    FakePlatform api;
    api.on("Q", R"({"data":{"a":1}})");
    ASSERT_TRUE(post(api, "query Q { a }"));
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].header("Accept-Encoding"), "gzip");

    // 64 KiB on the wire that would be 64 MiB: cut at the 4 MiB cap of the reply.
    const std::string bomb = zarnik::testing::gzippedZeros(std::size_t(64) << 20);
    api.on("Q", Reply{.body = bomb, .headers = {{"Content-Encoding", "gzip"}}});
    auto got = post(api, "query Q { a }");
    ASSERT_FALSE(got);
    EXPECT_THAT(got.error().message, ::testing::StartsWith("decode response: "));
    EXPECT_THAT(got.error().message,
                ::testing::EndsWith(" (the reply exceeded the 4 MiB limit for this request and was cut)"));
}

TEST(PlatformProxy, ARefusingProxyIsNamed) {
    RefusingPort dead;
    const std::string proxy = "http://user:pw@127.0.0.1:" + std::to_string(dead.port());
    auto r = runZarnik({"secret", "list", "--url", "http://cms.zarnik-test.invalid/cms/graphql", "--key", "k"},
                       {.env = {{"http_proxy", proxy}}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\u2717 Post \"http://cms.zarnik-test.invalid/cms/graphql\" via proxy http://***@127.0.0.1:" +
                         std::to_string(dead.port()) + ": connection refused\n");
}


// A proxy's own answer (one it marks with X-Squid-Error, or a Proxy-Status with an error) is
// the proxy's, not the endpoint's; any other failing status that came through a proxy names
// it. The proxy here is a fake on loopback that answers for the origin it was asked for.
TEST(PlatformProxy, ItsOwnAnswersAreTheProxys) {
    const std::string endpoint = "http://cms.zarnik-test.invalid/cms/graphql";
    const std::string squidPage =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\r\n<html><head><style type=\"text/css\"><!--\r\n"
        " body { font-family: verdana } --></style><title>ERROR: The requested URL could not be retrieved</title>";
    struct Case {
        const char* label;
        Reply reply;
        std::string err;  // {proxy} for the proxy's masked URL
    };
    const std::vector<Case> cases = {
        {"squid's refusal",
         Reply{.status = 403, .body = squidPage,
               .headers = {{"Content-Type", "text/html"}, {"X-Squid-Error", "ERR_ACCESS_DENIED 0"}}},
         "the proxy {proxy} answered 403 (ERR_ACCESS_DENIED)"},
        {"a dead upstream, by Proxy-Status",
         Reply{.status = 502, .body = squidPage,
               .headers = {{"Content-Type", "text/html"}, {"Proxy-Status", "squid; error=dns_error; rcode=\"NXDOMAIN\""}}},
         "the proxy {proxy} answered 502 (dns_error)"},
        {"a quoted error, then another proxy",
         Reply{.status = 504, .headers = {{"Proxy-Status", "edge; error=\"connection_timeout\", squid"}}},
         "the proxy {proxy} answered 504 (connection_timeout)"},
        {"an error the reader could not take as a code",
         Reply{.status = 403, .headers = {{"X-Squid-Error", "\x1b]0;owned\x07"}}}, "the proxy {proxy} answered 403"},
        {"the origin's answer, passed on",
         Reply{.status = 500, .body = R"({"error":"boom"})", .headers = {{"Proxy-Status", "squid; received-status=500"}}},
         "HTTP 500: boom via proxy {proxy}"},
        {"the origin's page, passed on",
         Reply{.status = 502, .body = "<html><head><title>502 Bad Gateway</title></head></html>",
               .headers = {{"Content-Type", "text/html"}}},
         "HTTP 502: 502 Bad Gateway (an HTML page, 56 bytes) via proxy {proxy}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform proxy;
        proxy.onPath("POST", endpoint, c.reply);
        const std::string proxyUrl = "http://user:pw@127.0.0.1:" + std::to_string(proxy.port());
        auto r = runZarnik({"secret", "list", "--url", endpoint, "--key", "vmr_k"}, {.env = {{"http_proxy", proxyUrl}}});
        std::string want = "\u2717 " + c.err + "\n";
        want.replace(want.find("{proxy}"), 7, "http://***@127.0.0.1:" + std::to_string(proxy.port()));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, want);
        ASSERT_EQ(proxy.requests().size(), 1u);
    }
}

// The public host's reads go through the proxy of the environment too, and say so.
TEST(PlatformProxy, ThePublicHostsReadsNameIt) {
    const std::string site = "http://shop.zarnik-test.invalid";
    struct Case {
        Reply reply;
        std::string err;  // {proxy} for the proxy's URL
    };
    const Case cases[] = {
        {Reply{.status = 403, .headers = {{"X-Squid-Error", "ERR_ACCESS_DENIED 0"}}},
         "the proxy {proxy} answered 403 (ERR_ACCESS_DENIED)"},
        {Reply{.status = 404, .body = "no sitemap", .headers = {{"Content-Type", "text/plain"}}},
         "HTTP 404 from " + site + "/sitemap.xml via proxy {proxy}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        FakePlatform proxy;
        proxy.onPath("GET", site + "/sitemap.xml", c.reply);
        const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
        base::http::Client client(base::http::Options{.getenv = [&](std::string_view name) -> std::optional<std::string> {
            if (name == "http_proxy") return proxyUrl;
            return std::nullopt;
        }});
        auto urls = site::fetchPublishedSitemap(client, site);
        ASSERT_FALSE(urls);
        std::string want = c.err;
        want.replace(want.find("{proxy}"), 7, proxyUrl);
        EXPECT_EQ(urls.error().message, want);
        EXPECT_EQ(proxy.requests().size(), 1u);
    }
}

// Servers that follow the GraphQL-over-HTTP convention answer a request's errors with an
// error status: the errors read as a status-200 reply's do, after the status, and the
// server's internals (its stack, its exception, the error's locations) are never shown.
TEST(ErrorStatus, GraphQLErrorsReadAsTheyDoOnA200) {
    const std::string validation =
        R"({"errors":[{"message":"Cannot query field \"x\" on type \"Webhook\".","locations":[{"line":1,"column":9}],)"
        R"("extensions":{"code":"GRAPHQL_VALIDATION_FAILED","stacktrace":["GraphQLError: Cannot query field",)"
        R"("    at Object.Field /srv/node_modules/graphql/validation/rules/FieldsOnCorrectTypeRule.js:51:13"],)"
        R"("exception":{"name":"GraphQLError"}}}]})";
    const std::string kCannot = "GraphQL error: Cannot query field \"x\" on type \"Webhook\". \u2014 code: GRAPHQL_VALIDATION_FAILED";
    struct Case {
        const char* label;
        Reply reply;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"a 400 with a stack trace", Reply{.status = 400, .body = validation}, "HTTP 400: " + kCannot},
        {"a resolver's 403 with data",
         Reply{.status = 403,
               .body = R"({"data":{"tenantSecrets":null},"errors":[{"message":"forbidden","extensions":{"detail":"scope"}},{"message":"b"}]})"},
         "HTTP 403: GraphQL error: forbidden \u2014 scope; b"},
        {"the same errors on a 200", Reply{.body = validation}, kCannot},
        {"an empty errors list keeps the body's text", Reply{.status = 400, .body = R"({"errors":[],"message":"m"})"},
         "HTTP 400: m"},
        {"errors that are no GraphQL errors", Reply{.status = 422, .body = R"({"errors":["a","b"]})"},
         R"(HTTP 422: {"errors":["a","b"]})"},
        {"a JSON error without errors", Reply{.status = 400, .body = R"({"error":"BAD_REQUEST","detail":"no query"})"},
         "HTTP 400: BAD_REQUEST \u2014 no query"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        api.on("Secrets", c.reply);
        auto r = runZarnik(zarnik::testing::withEndpoint(api, {"secret", "list"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "\u2717 " + c.err + "\n");
        for (const char* internal : {"stacktrace", "GraphQLError", "exception", "locations"})
            EXPECT_EQ(r.err.find(internal), std::string::npos) << internal;
    }
}

// A page shows what it says it is, on one line: its title, else its first heading, decoded,
// with its type and size; never its markup or its line breaks.
TEST(ErrorStatus, APageShowsItsTitle) {
    const std::string key = "vmr_pageKey0123456789";
    struct Case {
        const char* label;
        std::string body, want;
    };
    const std::string nginx =
        "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n"
        "<hr><center>nginx/1.22.1</center>\r\n</body>\r\n</html>\r\n";
    const Case cases[] = {
        {"nginx's page", nginx, "502 Bad Gateway (an HTML page, 157 bytes)"},
        {"a title over lines, with references",
         "<!DOCTYPE html><HTML><TITLE lang=en>\n  Service&nbsp;Unavailable &amp;\r\n down &#8212; <b>retry</b>\n</Title>",
         "Service Unavailable & down \u2014 retry (an HTML page, 106 bytes)"},
        {"no title: the first heading",
         "<!doctype html><body><h3>Later</h3><h2 class=x>Site <em>closed</em></h2>",
         "Later (an HTML page, 72 bytes)"},
        {"an empty title: the heading", "<html><title> </title><h1>Gone</h1></html>", "Gone (an HTML page, 42 bytes)"},
        {"neither", "<html><body><p>x</p></body></html>", "an HTML page of 34 bytes, without a title"},
        {"the key in the title", "<html><title>bad key " + key + "</title>",
         "bad key *** (an HTML page, 50 bytes)"},
        {"a byte order mark in front", "\xEF\xBB\xBF<html><title>T</title>", "T (an HTML page, 22 bytes)"},
        {"markup that is no page", "<p>not a page</p>", "<p>not a page</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(errBodyText(c.body, key), c.want);
    }
    // A page is known by its type too, whatever it opens with.
    FakePlatform api;
    api.on("Q", Reply{.status = 503, .body = "<h1>Down for\r\nmaintenance</h1>", .headers = {{"Content-Type", "Text/HTML; charset=utf-8"}}});
    auto got = post(api, "query Q { a }");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "HTTP 503: Down for maintenance (an HTML page, 30 bytes)");
}

// A 429 or a 503 that says when to come back says so; the request is not sent again.
TEST(ErrorStatus, RetryAfterIsPassedOn) {
    struct Case {
        int status;
        std::optional<std::string> retryAfter;
        std::string note;
    };
    const Case cases[] = {
        {429, "30", " (the server asks to retry after 30 s)"},
        {503, " 120 ", " (the server asks to retry after 120 s)"},
        {503, "Wed, 21 Oct 2026 07:28:00 GMT", " (the server asks to retry after Wed, 21 Oct 2026 07:28:00 GMT)"},
        {503, "soon\x1b[2J", ""},
        {500, "30", ""},
        {429, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.retryAfter.value_or("(none)"));
        FakePlatform api;
        Reply reply{.status = c.status, .body = R"({"error":"slow down"})"};
        if (c.retryAfter) reply.headers.push_back({"Retry-After", *c.retryAfter});
        api.on("Q", reply);
        auto got = post(api, "query Q { a }");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, "HTTP " + std::to_string(c.status) + ": slow down" + c.note);
        EXPECT_EQ(api.requests().size(), 1u);
    }
}

// A refused redirect advises --url only when it leads to what may be the endpoint moved; a
// sign-in page is named and no more.
TEST(PlatformRedirect, OnlyAnEndpointIsAdvisedAsTheUrl) {
    struct Case {
        std::string location;  // on the endpoint's host
        bool advised;
    };
    const Case cases[] = {
        {"/login?next=%2Fcms%2Fgraphql", false},
        {"/sso/authorize#graphql", false},
        {"/v2/cms/graphql", true},
        {"/cms/graphql/?x=1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        FakePlatform api;
        api.on("Secrets", Reply{.status = 302, .headers = {{"Location", c.location}}});
        auto r = runZarnik(zarnik::testing::withEndpoint(api, {"secret", "list"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "\u2717 Post \"" + api.url() + "\": the endpoint redirects to " + api.base() + c.location +
                             " (302)" + (c.advised ? "; use that URL with --url" : "") + "\n");
        EXPECT_EQ(api.requests().size(), 1u);
    }
}

// A reply's JSON behind a byte order mark is read as the JSON it is, by every reader.
TEST(PlatformPost, AByteOrderMarkBeforeTheReplyIsPassedOver) {
    const std::string bom = "\xEF\xBB\xBF";
    TempDir dir;
    const std::string query = dir.write("q.graphql", "query Q { a }");
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string operation, path, reply;
    };
    const std::vector<Case> cases = {
        {"the typed call", {"secret", "list"}, "Secrets", "", R"({"data":{"tenantSecrets":[]}})"},
        {"the raw data", {"route", "list", "--json"}, "RouteList", "", R"({"data":{"live":[],"draft":[]}})"},
        {"the query check", {"query", "check", query}, "Q", "", R"({"data":{"a":1}})"},
        {"the wizard API", {"wizard", "list"}, "", "/cms/wizards", R"({"wizards":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        if (c.path.empty())
            api.on(c.operation, bom + c.reply);
        else
            api.onPath("GET", c.path, Reply{.body = bom + c.reply});
        auto r = runZarnik(zarnik::testing::withEndpoint(api, c.args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace zarnik::cli
