// The fake platform is what every command test stands on; these pin down the parts
// of it that the HTTP client's own tests do not reach.
#include "base/json_value.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <string>

#include "base/http.h"

namespace zarnik::testing {
namespace {

namespace http = zarnik::base::http;
using ordered_json = zarnik::base::json::Value;

std::string gql(std::string_view document, const ordered_json& variables = nullptr) {
    ordered_json body = {{"query", document}};
    if (!variables.is_null()) body["variables"] = variables;
    return body.dump();
}

http::Response post(http::Client& client, const std::string& url, const std::string& body) {
    auto r = client.send(
        {.url = url, .headers = {{"Content-Type", "application/json"}}, .body = body}, 1 << 20);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : http::Response{};
}

TEST(FakePlatformOperationName, ComesFromTheDocumentText) {
    const std::pair<std::string, std::string> cases[] = {
        {"query ZarnikSchedules($slug: String!) { a }", "ZarnikSchedules"},
        {"mutation SaveSiteQuery { b }", "SaveSiteQuery"},
        {"subscription Events{c}", "Events"},
        {"  # query Commented\n\n query Real { d }", "Real"},
        {"fragment F on T { query } query AfterFragment { ...F }", "AfterFragment"},
        {"query($x: Int) { e }", ""},
        {"query { e }", ""},
        {"{ viewer { id } }", ""},
        {"", ""},
    };
    for (const auto& [doc, name] : cases) EXPECT_EQ(operationNameOf(doc), name) << doc;
}

TEST(FakePlatformReplies, QueuePerOperationAndTheLastRepeats) {
    FakePlatform api;
    api.on("Pages", R"({"data":{"n":1}})");
    api.on("Pages", Reply{.status = 403, .body = R"({"error":"FORBIDDEN"})"});
    api.on("Other", R"({"data":{"other":true}})");
    http::Client client;
    EXPECT_EQ(post(client, api.url(), gql("query Pages { n }")).body, R"({"data":{"n":1}})");
    EXPECT_EQ(post(client, api.url(), gql("query Other { n }")).body, R"({"data":{"other":true}})");
    for (int i = 0; i < 2; ++i) {
        auto r = post(client, api.url(), gql("query Pages { n }"));
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, R"({"error":"FORBIDDEN"})");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
    // A reply queued once the last one has answered comes next, then repeats in its turn.
    api.on("Pages", R"({"data":{"n":3}})");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(post(client, api.url(), gql("query Pages { n }")).body, R"({"data":{"n":3}})");

    auto missing = post(client, api.url(), gql("mutation Unknown { x }"));
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.body, R"({"error":"no fake reply for Unknown"})");

    auto noPath = client.send({.method = "GET", .url = api.base() + "/nowhere"}, 1024);
    ASSERT_TRUE(noPath) << noPath.error().message;
    EXPECT_EQ(noPath->status, 404);
    EXPECT_EQ(noPath->body, R"({"error":"no fake reply for GET /nowhere"})");
}

TEST(FakePlatformReplies, ARespondentSeesTheRecordedRequest) {
    FakePlatform api;
    api.onPath("GET", "/cms/backups/download", [](const RecordedRequest& req) {
        return Reply{.body = "archive-for-" + req.query,
                     .headers = {{"Content-Type", "application/gzip"}}};
    });
    api.on("Echo", [](const RecordedRequest& req) { return Reply{.body = req.variables.dump()}; });
    http::Client client;
    auto r =
        client.send({.method = "GET", .url = api.base() + "/cms/backups/download?id=b-7"}, 1024);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "archive-for-id=b-7");
    EXPECT_EQ(r->header("content-type"), "application/gzip");
    EXPECT_EQ(post(client, api.url(), gql("query Echo { x }", {{"b", 2}, {"a", 1}})).body,
              R"({"b":2,"a":1})");
}

TEST(FakePlatformRecording, KeepsEveryRequestInOrderWithItsParsedParts) {
    FakePlatform api;
    api.on("WithVars", "{}");
    api.on("NoVars", "{}");
    http::Client client;
    post(client, api.url(),
         gql("query WithVars($slug: String) { a }", {{"slug", "nightly"}, {"limit", 5}}));
    post(client, api.url(), gql("query NoVars { a }"));
    post(client, api.url(), "not json at all");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 3u);

    EXPECT_EQ(reqs[0].operationName, "WithVars");
    EXPECT_EQ(reqs[0].variables, (ordered_json{{"slug", "nightly"}, {"limit", 5}}));
    EXPECT_EQ(reqs[0].json["query"], "query WithVars($slug: String) { a }");
    EXPECT_EQ(reqs[0].path, "/cms/graphql");

    EXPECT_EQ(reqs[1].operationName, "NoVars");
    EXPECT_TRUE(reqs[1].variables.is_null());
    EXPECT_FALSE(reqs[1].json.contains("variables"));

    EXPECT_TRUE(reqs[2].json.is_null());
    EXPECT_EQ(reqs[2].operationName, "");
    EXPECT_EQ(reqs[2].body, "not json at all");
}

TEST(FakePlatformRecording, MultipartKeepsTheRawBodyAndEveryPartInOrder) {
    FakePlatform api;
    api.on("UploadSiteFile", R"({"data":{"ok":true}})");
    const std::string boundary = "zarnik-test-boundary";
    static constexpr char kGzip[] = "\x1f\x8b\0binary\r\n--not-a-boundary\r\n";
    const std::string fileBytes(kGzip, sizeof kGzip - 1);
    const std::string operations =
        gql("mutation UploadSiteFile($file: Upload!) { upload(file: $file) }", {{"file", nullptr}});
    std::string body;
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"operations\"\r\n\r\n" + operations + "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"map\"\r\n\r\n{\"0\":[\"variables.file\"]}\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"0\"; filename=\"a \\\"b\\\";c.tar.gz\"\r\n";
    body += "Content-Type: application/gzip\r\nX-Part: p\r\n\r\n" + fileBytes + "\r\n";
    body += "--" + boundary + "--\r\n";

    http::Client client;
    auto r =
        client.send({.url = api.url(),
                     .headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}},
                     .body = body},
                    1024);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, R"({"data":{"ok":true}})");

    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const RecordedRequest& rec = reqs[0];
    EXPECT_EQ(rec.body, body);
    EXPECT_EQ(rec.header("content-type"), "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(rec.operationName, "UploadSiteFile");
    EXPECT_EQ(rec.variables, (ordered_json{{"file", nullptr}}));
    ASSERT_EQ(rec.parts.size(), 3u);
    EXPECT_EQ(rec.parts[0].name, "operations");
    EXPECT_EQ(rec.parts[0].bytes, operations);
    EXPECT_EQ(rec.parts[0].filename, std::nullopt);
    EXPECT_EQ(rec.parts[1].name, "map");
    EXPECT_EQ(rec.parts[1].bytes, R"({"0":["variables.file"]})");
    const FormPart* file = rec.part("0");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "a \"b\";c.tar.gz");
    EXPECT_EQ(file->contentType, "application/gzip");
    EXPECT_EQ(file->bytes, fileBytes);
    ASSERT_EQ(file->headers.size(), 3u);
    EXPECT_EQ(file->headers[2], (std::pair<std::string, std::string>{"X-Part", "p"}));
    EXPECT_EQ(rec.part("absent"), nullptr);
}

}  // namespace
}  // namespace zarnik::testing
