/*
 * Tests the GraphQL multipart upload helpers and the status-mutation helpers against servers that
 * record what they receive. Most tests give a FakePlatform canned replies keyed by operation name
 * and point a PlatformClient at it. They then call multipartUpload, multipartUploadFile,
 * postStatusMutation, postStatusMutationVars, or the form builders (beginSingleFileForm,
 * beginBatchForm, addFilePart, postForm) directly. Finally they inspect the recorded requests:
 * exact body bytes, part order and names, filenames, headers and parsed variables. A
 * SequentialServer counts connections and withholds replies, and a RefusingPort yields connection
 * errors. One reply table is judged by all three posting helpers, so they must agree on success
 * and error text.
 */
#include "base/json_value.h"
#include "cli/upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/http/sequential_server.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::TestContext;
namespace json = base::json;

// Builds a 532-byte payload: all 256 byte values, then a 20-byte CRLF-wrapped line that looks like
// a multipart delimiter, then the 256 values again. A body that is not carried byte for byte, or a
// parser fooled by the fake delimiter, fails the comparisons that use it.
std::string everyByte() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += char(i);
    return bytes + "\r\n--not-a-boundary\r\n" + bytes;
}

// Returns only the text after the exact prefix. A missing header or any other Content-Type form
// gives "", which the 60-character check then rejects.
std::string boundaryOf(const RecordedRequest& r) {
    std::string ct = r.header("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    return ct.starts_with(prefix) ? ct.substr(prefix.size()) : "";
}

// Names are collected in the order the parser met the parts, so ElementsAre also checks part
// order.
std::vector<std::string> partNames(const RecordedRequest& r) {
    std::vector<std::string> names;
    for (const auto& p : r.parts) names.push_back(p.name);
    return names;
}

TEST(MultipartUpload, SendsTheSingleFileFormByteForByte) {
    FakePlatform api;
    api.on("UploadSiteTemplate", R"({"data":{"uploadSiteTemplate":{"status":"ok"}}})");
    TestContext t;
    PlatformClient client(t.ctx(), {api.url(), "vmr_k"}, 30);
    const std::string content = everyByte();
    // A single call must produce exactly one request, checked next.
    ASSERT_TRUE(multipartUpload(client, kUploadSiteTemplateDocument, "pages/hero.liquid", content, kUnexamined));

    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const RecordedRequest& r = reqs[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/cms/graphql");
    const std::string b = boundaryOf(r);
    // The boundary is fixed at 60 characters, all lowercase hex digits (checked on the next line).
    // On failure the whole Content-Type is printed.
    ASSERT_EQ(b.size(), 60u) << r.header("Content-Type").value_or("");
    EXPECT_EQ(b.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Variables are serialized with keys in sorted order, and file is the null placeholder that
    // the map part points at through "variables.file".
    const std::string operations =
        R"({"query":"mutation UploadSiteTemplate($file: Upload!, $path: String!, $draft: Boolean) {\n)"
        R"(  uploadSiteTemplate(path: $path, file: $file, draft: $draft) { status }\n}",)"
        R"("variables":{"draft":true,"file":null,"path":"pages/hero.liquid"}})";
    // The whole body is pinned, part by part. Each part is preceded by "--" plus the boundary and
    // CRLF, with a blank line between headers and content. File part "0" carries only the last
    // path element as filename and is typed application/octet-stream. The body ends with the
    // closing delimiter "--" plus CRLF.
    EXPECT_EQ(r.body, "--" + b + "\r\n" +
                          "Content-Disposition: form-data; name=\"operations\"\r\n\r\n" + operations +
                          "\r\n--" + b + "\r\n" +
                          "Content-Disposition: form-data; name=\"map\"\r\n\r\n" +
                          R"({"0":["variables.file"]})" + "\r\n--" + b + "\r\n" +
                          "Content-Disposition: form-data; name=\"0\"; filename=\"hero.liquid\"\r\n" +
                          "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + b +
                          "--\r\n");
    // What a server makes of it.
    EXPECT_THAT(partNames(r), ElementsAre("operations", "map", "0"));
    ASSERT_NE(r.part("0"), nullptr);
    EXPECT_EQ(r.part("0")->filename, "hero.liquid");
    EXPECT_EQ(r.part("0")->bytes, content);
    EXPECT_EQ(r.variables, zarnik::testing::parseJson(R"({"draft":true,"file":null,"path":"pages/hero.liquid"})"));
    // Only the form's own headers: no Accept, no Expect.
    EXPECT_EQ(r.header("X-API-Key"), "vmr_k");
    EXPECT_EQ(r.header("Accept"), std::nullopt);
    EXPECT_EQ(r.header("Expect"), std::nullopt);
}

TEST(MultipartUpload, FileNamesAreTheLastPathElementAndEscaped) {
    struct Case {
        std::string remotePath, sentName;
    };
    const Case cases[] = {
        {"hero.liquid", "hero.liquid"},
        {"assets\\img\\logo.png", "logo.png"},
        {"a/b\\c/d.css", "d.css"},
        {"dir/", ""},
        {"q/say \"hi\".txt", "say \"hi\".txt"},
        {"q/back\\", ""},
        {"q/x\r\nContent-Type: text\r\n\r\nowned", "x%0D%0AContent-Type: text%0D%0A%0D%0Aowned"},
    };
    FakePlatform api;
    api.on("UploadSiteStatic", R"({"data":{"uploadSiteStatic":{"status":"ok"}}})");
    TestContext t;
    PlatformClient client(t.ctx(), {api.url(), "k"}, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remotePath);
        ASSERT_TRUE(multipartUpload(client, kUploadSiteStaticDocument, c.remotePath, "body", kUnexamined));
        // The fake server keeps every request across the loop, so only the newest one belongs to
        // this case.
        RecordedRequest r = api.requests().back();
        EXPECT_THAT(partNames(r), ElementsAre("operations", "map", "0"));
        ASSERT_NE(r.part("0"), nullptr);
        EXPECT_EQ(r.part("0")->filename, c.sentName);
        EXPECT_EQ(r.part("0")->bytes, "body");
        EXPECT_EQ(r.variables["path"], c.remotePath);
    }
}

// Five identical uploads must yield five distinct boundaries; the set would shrink if any two
// repeated.
TEST(MultipartUpload, EveryRequestHasABoundaryOfItsOwn) {
    FakePlatform api;
    api.on("UploadSiteStatic", R"({"data":{"uploadSiteStatic":{"status":"ok"}}})");
    TestContext t;
    PlatformClient client(t.ctx(), {api.url(), "k"}, 30);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(multipartUpload(client, kUploadSiteStaticDocument, "a.css", "x", kUnexamined));
    std::set<std::string> boundaries;
    for (const auto& r : api.requests()) boundaries.insert(boundaryOf(r));
    EXPECT_EQ(boundaries.size(), 5u);
}

// 3 << 20 is 3,145,728 bytes. Even at that size the request carries no Expect header, and the part
// arrives whole.
TEST(MultipartUpload, ALargeFileGoesOutWithoutExpect) {
    FakePlatform api;
    api.on("UploadSiteStatic", R"({"data":{"uploadSiteStatic":{"status":"ok"}}})");
    TestContext t;
    PlatformClient client(t.ctx(), {api.url(), "k"}, 30);
    const std::string big(3 << 20, 'z');
    ASSERT_TRUE(multipartUpload(client, kUploadSiteStaticDocument, "big.bin", big, kUnexamined));
    RecordedRequest r = api.requests().back();
    EXPECT_EQ(r.header("Expect"), std::nullopt);
    ASSERT_NE(r.part("0"), nullptr);
    EXPECT_EQ(r.part("0")->bytes, big);
}

// One reply table judged by all three helpers. Only status 200 succeeds, so 201 fails and quotes
// the raw body. A non-200 reply with error and detail fields joins them with an em dash. A
// non-empty errors list beats data and reports its message. Data must be present and not null, but
// may have any shape. A body that is not JSON, or one over 1 MiB, fails with a "decode response:"
// prefix.
TEST(StatusReplies, TheJudgeOfUploadsAndStatusMutations) {
    struct Case {
        std::string name;
        Reply reply;
        std::string err;  // "" for success; a trailing "*" matches a prefix
    };
    const Case cases[] = {
        {"data", Reply{.body = R"({"data":{"x":{"status":"ok"}}})"}, ""},
        {"data of any shape", Reply{.body = R"({"Data":[]})"}, ""},
        {"null data", Reply{.body = R"({"data":null})"}, "response carried no data"},
        {"no data", Reply{.body = R"({})"}, "response carried no data"},
        {"empty errors list", Reply{.body = R"({"errors":[],"data":{"x":1}})"}, ""},
        {"errors win over data", Reply{.body = R"({"errors":[{"message":"boom"}],"data":{"x":1}})"},
         "GraphQL error: boom"},
        {"not 200", Reply{.status = 422, .body = R"({"error":"INVALID","detail":"bad path"})"},
         "HTTP 422: INVALID \u2014 bad path"},
        {"201 is not 200", Reply{.status = 201, .body = R"({"data":{"x":1}})"}, "HTTP 201: {\"data\":{\"x\":1}}"},
        {"not JSON", Reply{.body = "<html>"}, "decode response: *"},
        {"cut at 1 MiB", Reply{.body = R"({"data":{"x":")" + std::string(1 << 20, 'a') + R"("}})"},
         "decode response: *"},
    };
    // A fresh server per case keeps request indices 0 to 2 aligned with the three calls below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("UploadSiteTemplate", c.reply);
        api.on("PublishSiteTemplate", c.reply);
        api.on("DeleteSiteFile", c.reply);
        TestContext t;
        PlatformClient client(t.ctx(), {api.url(), "k"}, 30);
        // Array elements are initialized in order, so reqs[0] is the upload, reqs[1] the publish
        // and reqs[2] the delete.
        const Status results[] = {
            multipartUpload(client, kUploadSiteTemplateDocument, "p/a.liquid", "x", kUnexamined),
            postStatusMutation(client, "mutation PublishSiteTemplate($path: String!) { p }", "p/a.liquid", kUnexamined),
            postStatusMutationVars(client, "mutation DeleteSiteFile($path: String!, $draft: Boolean) { d }",
                                   json::Value{{"path", "p/a.liquid"}, {"draft", false}}, kUnexamined),
        };
        for (const Status& s : results) {
            if (c.err.empty()) {
                EXPECT_TRUE(s) << s.error().message;
            } else if (c.err.back() == '*') {
                ASSERT_FALSE(s);
                EXPECT_THAT(s.error().message, StartsWith(c.err.substr(0, c.err.size() - 1)));
            } else {
                ASSERT_FALSE(s);
                EXPECT_EQ(s.error().message, c.err);
            }
        }
        // Whatever the reply, each helper sent exactly one request. A plain status mutation is a
        // JSON body of query then variables, with the path under "path". The variables helper
        // sends its JSON value as the variables, along with the API key header.
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 3u);
        EXPECT_EQ(reqs[1].header("Content-Type"), "application/json");
        EXPECT_EQ(reqs[1].body,
                  R"({"query":"mutation PublishSiteTemplate($path: String!) { p }","variables":{"path":"p/a.liquid"}})");
        EXPECT_EQ(reqs[2].variables, zarnik::testing::parseJson(R"({"draft":false,"path":"p/a.liquid"})"));
        EXPECT_EQ(reqs[2].header("X-API-Key"), "k");
    }
}

// Failures to build the request or to connect come back with the transport's wording, not
// rewrapped. In the second case the user-info part of the endpoint appears as "***" in the
// message.
TEST(StatusReplies, TransportAndEndpointFailuresPassUnchanged) {
    TestContext t;
    const std::pair<std::string, std::string> endpoints[] = {
        {"alice:s3cret@host/cms/graphql", "build request: unsupported protocol scheme \"alice\""},
        {"http:alice:s3cret@host/cms/graphql", "build request: parse \"***@host/cms/graphql\": missing host"},
    };
    for (const auto& [endpoint, err] : endpoints) {
        PlatformClient bad(t.ctx(), {endpoint, "k"}, 5);
        auto s = multipartUpload(bad, kUploadSiteTemplateDocument, "a.liquid", "x", kUnexamined);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().message, err);
    }

    // RefusingPort gives a URL whose connections are refused; the message has the form Post
    // "<url>": connection refused.
    zarnik::testing::RefusingPort closed;
    PlatformClient refused(t.ctx(), {closed.url() + "/cms/graphql", "k"}, 5);
    auto r = postStatusMutation(refused, "mutation PublishSiteStatic($path: String!) { p }", "a.css", kUnexamined);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Post \"" + closed.url() + "/cms/graphql\": connection refused");
}

// The local file is everyByte, then 3 MiB of 'q', then everyByte again: 532 + 3,145,728 + 532 =
// 3,146,792 bytes.
TEST(MultipartUpload, ALocalFileGoesIntoTheFormAsItIs) {
    FakePlatform api;
    api.on("UploadSiteStatic", R"({"data":{"uploadSiteStatic":{"status":"ok"}}})");
    TestContext t;
    PlatformClient client(t.ctx(), {api.url(), "k"}, 30);
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/zarnik-upload-local.bin";
    const std::string content = everyByte() + std::string(3 << 20, 'q') + everyByte();
    {
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // and closed before it is read.
        std::ofstream(path, std::ios::binary) << content;
    }
    auto sent = multipartUploadFile(client, kUploadSiteStaticDocument, "assets/x.bin", path, kUnexamined);
    // multipartUploadFile reports its failure under .error.error, together with a reading flag
    // that separates file-read failures from request failures.
    ASSERT_TRUE(sent) << sent.error().error.message;
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    ASSERT_EQ(partNames(reqs[0]), (std::vector<std::string>{"operations", "map", "0"}));
    EXPECT_EQ(reqs[0].parts[2].filename, "x.bin");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two multi-megabyte strings.
    EXPECT_TRUE(reqs[0].parts[2].bytes == content);

    // Reading failures keep readFile's words and are told apart from the upload's own.
    struct Case {
        std::string path;
        std::size_t limit;
        std::string err;
    };
    // The cases are a missing file, a directory, and a limit one byte below the file's size. The
    // last gives "larger than 3146791 bytes".
    const Case cases[] = {
        {dir + "/zarnik-upload-missing.bin", kReadLimit,
         "open " + dir + "/zarnik-upload-missing.bin: No such file or directory"},
        {dir, kReadLimit, "read " + dir + ": is a directory"},
        {path, content.size() - 1, "read " + path + ": larger than " + std::to_string(content.size() - 1) + " bytes"},
    };
    for (const Case& c : cases) {
        // Each case starts a fresh form. After the failed add, files is still 0, so no partial
        // part is counted.
        auto form = beginSingleFileForm(kUploadSiteStaticDocument, json::Value{{"file", nullptr}});
        ASSERT_TRUE(form);
        auto added = addFilePartFromFile(*form, "x.bin", c.path, c.limit);
        ASSERT_FALSE(added) << c.path;
        EXPECT_TRUE(added.error().reading);
        EXPECT_EQ(added.error().error.message, c.err);
        EXPECT_EQ(form->files, 0u);
    }
    std::remove(path.c_str());

    zarnik::testing::RefusingPort closed;
    PlatformClient refused(t.ctx(), {closed.url() + "/cms/graphql", "k"}, 5);
    // /dev/null reads as an empty file, so reading succeeds. The failure comes from the refused
    // connection, and reading stays false.
    auto r = multipartUploadFile(refused, kUploadSiteStaticDocument, "x.bin", "/dev/null", kUnexamined);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().reading);
    EXPECT_EQ(r.error().error.message, "Post \"" + closed.url() + "/cms/graphql\": connection refused");
}

// A command sends all its requests, mutations and forms alike, on one connection, and a
// mutation that went out on it and got no reply is reported, never sent again.
TEST(OneConnection, MutationsAndFormsOfOneClientShareItsConnection) {
    using zarnik::testing::SequentialServer;
    const std::string reply = R"({"data":{"p":{"status":"ok"}}})";
    // The Content-Length tells the client where each reply ends, so the same connection can carry
    // the next request.
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(reply.size()) + "\r\n\r\n" + reply;
    SequentialServer server([&](const SequentialServer::Seen&) -> SequentialServer::Action { return {ok}; });
    TestContext t;
    PlatformClient client(t.ctx(), {server.base() + "/cms/graphql", "k"}, 30);
    // 2000 mutations followed by three 100,000-byte forms. All 2003 must arrive, over at most two
    // accepted connections.
    constexpr int kRows = 2000;
    for (int i = 0; i < kRows; ++i) {
        auto s = postStatusMutation(client, "mutation PublishSiteStatic($path: String!) { p }",
                                    "s/" + std::to_string(i) + ".css", kUnexamined);
        ASSERT_TRUE(s) << i << ": " << s.error().message;
    }
    for (int i = 0; i < 3; ++i) {
        auto s = multipartUpload(client, kUploadSiteStaticDocument, "s/a.css", std::string(100000, 'x'), kUnexamined);
        ASSERT_TRUE(s) << s.error().message;
    }
    EXPECT_EQ(server.seen().size(), std::size_t(kRows + 3));
    EXPECT_LE(server.connections(), 2);
}

TEST(OneConnection, AMutationLeftUnansweredFailsWithoutAResend) {
    using zarnik::testing::SequentialServer;
    const std::string reply = R"({"data":{"p":{"status":"ok"}}})";
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n" + reply;
    // The request left unanswered is a form in one pass and a plain mutation in the other.
    for (bool form : {false, true}) {
        SCOPED_TRACE(form ? "form" : "mutation");
        // The handler returns an empty Action, meaning no reply, when onConnection is 1, and the
        // canned reply otherwise.
        SequentialServer server([&](const SequentialServer::Seen& s) -> SequentialServer::Action {
            if (s.onConnection == 1) return {};
            return {ok};
        });
        TestContext t;
        const std::string endpoint = server.base() + "/cms/graphql";
        PlatformClient client(t.ctx(), {endpoint, "k"}, 30);
        // The first mutation gets its reply; the next request is the one the handler leaves
        // unanswered.
        ASSERT_TRUE(postStatusMutation(client, "mutation PublishSiteStatic($path: String!) { p }", "a.css", kUnexamined));
        auto s = form ? multipartUpload(client, kUploadSiteStaticDocument, "s/a.css", "body", kUnexamined)
                      : postStatusMutation(client, "mutation PublishSiteStatic($path: String!) { p }", "b.css", kUnexamined);
        ASSERT_FALSE(s);
        // The error is the endpoint followed by kMayHaveBeenApplied. The server must have seen
        // just two requests, proving the unanswered one was not sent again.
        EXPECT_EQ(s.error().message, "Post \"" + endpoint + "\": " + std::string(base::http::kMayHaveBeenApplied));
        EXPECT_EQ(server.seen().size(), 2u);
    }
}

// Twelve files keep insertion order as parts "0" to "11" after operations and map. The map's keys
// are sorted as strings, so "10" and "11" fall between "1" and "2". File 3 keeps its quote and
// backslash, and file 4's CR and LF become %0D and %0A. File 5 holds every byte, and file i
// otherwise holds i copies of letter 'a'+i, so file 0 is empty.
TEST(BatchForm, TwelveFilesKeepTheirOrderAndTheMapItsStringOrder) {
    FakePlatform api;
    api.on("UploadMediaBatch", R"({"data":{"uploadMediaBatch":[]}})");
    TestContext t;
    PlatformClient client(t.ctx(), {api.url(), "k"}, 30);
    json::Value files = json::Value::array();
    for (int i = 0; i < 12; ++i) files.push_back(nullptr);
    auto form = beginBatchForm("mutation UploadMediaBatch($files: [Upload!]!) { u }", json::Value{{"files", files}}, 12);
    ASSERT_TRUE(form) << form.error().message;
    std::vector<std::string> names, contents;
    for (int i = 0; i < 12; ++i) {
        names.push_back(i == 3 ? "q\"uote\\back.png" : i == 4 ? "cr\rlf\n.png" : "f" + std::to_string(i) + ".png");
        contents.push_back(i == 5 ? everyByte() : std::string(std::size_t(i), char('a' + i)));
        ASSERT_TRUE(addFilePart(*form, names.back(), contents.back()));
    }
    // postForm consumes the form and hands back the response itself rather than a judged status.
    auto resp = postForm(client, std::move(*form), kMediaBatchReplyCap);
    ASSERT_TRUE(resp) << resp.error().message;
    EXPECT_EQ(resp->status, 200);

    RecordedRequest r = api.requests().back();
    // Fourteen parts: operations, map and the twelve files.
    ASSERT_EQ(r.parts.size(), 14u);
    EXPECT_EQ(r.part("map")->bytes,
              R"({"0":["variables.files.0"],"1":["variables.files.1"],"10":["variables.files.10"],)"
              R"("11":["variables.files.11"],"2":["variables.files.2"],"3":["variables.files.3"],)"
              R"("4":["variables.files.4"],"5":["variables.files.5"],"6":["variables.files.6"],)"
              R"("7":["variables.files.7"],"8":["variables.files.8"],"9":["variables.files.9"]})");
    for (int i = 0; i < 12; ++i) {
        // The offset of 2 skips the operations and map parts.
        const auto& p = r.parts[std::size_t(i) + 2];
        SCOPED_TRACE(i);
        EXPECT_EQ(p.name, std::to_string(i));
        EXPECT_EQ(p.contentType, "application/octet-stream");
        EXPECT_EQ(p.bytes, contents[std::size_t(i)]);
        EXPECT_EQ(p.filename, i == 4 ? "cr%0Dlf%0A.png" : names[std::size_t(i)]);
    }
    EXPECT_EQ(r.variables["files"].size(), 12u);
}

}  // namespace
}  // namespace zarnik::cli
