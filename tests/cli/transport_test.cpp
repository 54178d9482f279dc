#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/http.h"
#include "base/json_reader.h"
#include "base/json_value.h"
#include "cli/gql.h"
#include "cli/platform.h"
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
                                          std::to_string(other.port()) + "/g (301); use that URL with --url");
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

}  // namespace
}  // namespace zarnik::cli
