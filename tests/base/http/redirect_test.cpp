// Redirects followed by the client's own loop: the method and body each status keeps,
// relative locations, the limit, the credentials that stay with their origin.
#include "base/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/http/client_support.h"
#include "support/fake_platform.h"

namespace zarnik::base::http {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zarnik::testing::FakePlatform;
using zarnik::testing::RefusingPort;
using zarnik::testing::Reply;
using zarnik::testing::kCap;
using zarnik::testing::redirect;

TEST(HttpRedirect, MethodAndBodyFollowTheStatus) {
    struct Case {
        int status;
        std::string method;
        std::string body;
    };
    const Case cases[] = {{301, "GET", ""},
                          {302, "GET", ""},
                          {303, "GET", ""},
                          {307, "POST", "payload"},
                          {308, "POST", "payload"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        FakePlatform api;
        api.onPath("POST", "/from", redirect(c.status, "/to"));
        api.onPath(c.method, "/to", Reply{.body = "arrived"});
        Client client;
        auto r = client.send({.url = api.base() + "/from",
                              .headers = {{"Content-Type", "application/json"}, {"X-Other", "o"}},
                              .body = "payload"},
                             kCap);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->body, "arrived");
        EXPECT_EQ(r->finalUrl, api.base() + "/to");
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[1].method, c.method);
        EXPECT_EQ(reqs[1].body, c.body);
        EXPECT_EQ(reqs[1].header("X-Other"), "o");
        // A Content-Type without its body would describe nothing.
        EXPECT_EQ(reqs[1].header("Content-Type").has_value(), !c.body.empty());
    }
}

TEST(HttpRedirect, HeadStaysHead) {
    FakePlatform api;
    api.onPath("HEAD", "/from", redirect(303, "/to"));
    api.onPath("HEAD", "/to", Reply{});
    Client client;
    auto r = client.send({.method = "HEAD", .url = api.base() + "/from"}, kCap);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(api.requests().size(), 2u);
    EXPECT_EQ(api.requests()[1].method, "HEAD");
}

TEST(HttpRedirect, RelativeLocationsResolveAgainstTheCurrentUrl) {
    struct Case {
        std::string location, path, query;
    };
    const Case cases[] = {
        {"../c", "/c", ""}, {"d", "/a/d", ""}, {"/e?x=1", "/e", "x=1"}, {"?only", "/a/b", "only"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        FakePlatform api;
        api.onPath("GET", "/a/b", Reply{.status = 302, .headers = {{"Location", c.location}}});
        api.onPath("GET", c.path, Reply{.body = "ok"});
        // The first request is the only /a/b one that redirects; a repeat would loop.
        if (c.path == "/a/b") {
            api.onPath("GET", "/a/b", Reply{.body = "ok"});
        }
        Client client;
        auto r = client.send({.method = "GET", .url = api.base() + "/a/b?q=0"}, kCap);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->body, "ok");
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[1].path, c.path);
        EXPECT_EQ(reqs[1].query, c.query);
    }
}

TEST(HttpRedirect, FollowsTenAndStopsAtTheEleventh) {
    FakePlatform api;
    for (int i = 0; i < kMaxRedirects; ++i) api.onPath("GET", "/hop", redirect(302, "/hop"));
    api.onPath("GET", "/hop", Reply{.body = "landed"});
    api.onPath("POST", "/loop", redirect(302, "/loop2"));
    api.onPath("GET", "/loop2", redirect(302, "/loop2"));
    Client client;

    auto ten = client.send({.method = "GET", .url = api.base() + "/hop"}, kCap);
    ASSERT_TRUE(ten) << ten.error().message;
    EXPECT_EQ(ten->body, "landed");
    EXPECT_EQ(api.requests().size(), 11u);

    auto loop = client.send({.url = api.base() + "/loop", .body = "x"}, kCap);
    ASSERT_FALSE(loop);
    // The method is the caller's, the URL the one that answered the last redirect.
    EXPECT_EQ(loop.error().message,
              "Post \"" + api.base() + "/loop2\": stopped after 10 redirects");
    EXPECT_EQ(api.requests().size(), 11u + 11u);
}

TEST(HttpRedirect, CredentialsStayWithTheirOrigin) {
    const std::vector<Header> sent = {
        {"X-API-Key", "key-1"}, {"Authorization", "Bearer t"}, {"Cookie", "c=1"}, {"X-Other", "o"}};
    FakePlatform api;
    FakePlatform other;  // another port: another origin
    api.onPath("GET", "/same", redirect(302, "/landing"));
    api.onPath("GET", "/landing", Reply{.body = "here"});
    api.onPath("GET", "/away", redirect(307, other.base() + "/landing"));
    other.onPath("GET", "/landing", Reply{.body = "there"});
    api.onPath("GET", "/bounce", redirect(302, other.base() + "/back"));
    other.onPath("GET", "/back", redirect(302, api.base() + "/landing"));
    Client client;

    auto same = client.send({.method = "GET", .url = api.base() + "/same", .headers = sent}, kCap);
    ASSERT_TRUE(same) << same.error().message;
    auto kept = api.requests().back();
    EXPECT_EQ(kept.path, "/landing");
    EXPECT_EQ(kept.header("X-API-Key"), "key-1");
    EXPECT_EQ(kept.header("Authorization"), "Bearer t");
    EXPECT_EQ(kept.header("Cookie"), "c=1");

    auto away = client.send({.method = "GET", .url = api.base() + "/away", .headers = sent}, kCap);
    ASSERT_TRUE(away) << away.error().message;
    EXPECT_EQ(away->body, "there");
    ASSERT_EQ(other.requests().size(), 1u);
    auto dropped = other.requests()[0];
    EXPECT_EQ(dropped.header("X-API-Key"), std::nullopt);
    EXPECT_EQ(dropped.header("Authorization"), std::nullopt);
    EXPECT_EQ(dropped.header("Cookie"), std::nullopt);
    EXPECT_EQ(dropped.header("X-Other"), "o");

    // Once dropped, a key does not come back when a later hop returns home.
    auto back =
        client.send({.method = "GET", .url = api.base() + "/bounce", .headers = sent}, kCap);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(api.requests().back().path, "/landing");
    EXPECT_EQ(api.requests().back().header("X-API-Key"), std::nullopt);
    EXPECT_EQ(api.requests().back().header("X-Other"), "o");
}

// The user:password of the URL is sent as Basic credentials, and goes on with the request
// wherever the key does: to the same origin (named in full or relative), never to another.
TEST(HttpRedirect, CredentialsOfTheUrlStayWithTheirOrigin) {
    const std::string basic = "Basic YWxpY2U6czNjcmV0";  // alice:s3cret
    enum class To { Relative, SameOrigin, OtherOrigin };
    struct Case {
        int status;
        Redirects redirects;
        To to;
    };
    const Case cases[] = {
        {307, Redirects::WithinOrigin, To::SameOrigin}, {308, Redirects::WithinOrigin, To::SameOrigin},
        {307, Redirects::WithinOrigin, To::Relative},   {302, Redirects::Follow, To::SameOrigin},
        {307, Redirects::Follow, To::OtherOrigin},
    };
    for (const Case& c : cases) {
        const bool otherOrigin = c.to == To::OtherOrigin;
        SCOPED_TRACE(std::to_string(c.status) + (otherOrigin ? " to another origin" : ""));
        FakePlatform api;
        FakePlatform other;
        const std::string location =
            otherOrigin ? other.url() : (c.to == To::Relative ? "" : api.base()) + "/moved/graphql";
        api.onPath("POST", "/cms/graphql", redirect(c.status, location));
        api.onPath(c.status == 302 ? "GET" : "POST", "/moved/graphql", Reply{.body = "arrived"});
        other.onPath("POST", "/cms/graphql", Reply{.body = "elsewhere"});
        Client client;
        const std::string url = "http://alice:s3cret@127.0.0.1:" + std::to_string(api.port()) + "/cms/graphql";
        auto r = client.send({.url = url, .headers = {{"X-API-Key", "k"}}, .body = "{}", .redirects = c.redirects},
                             kCap);
        ASSERT_TRUE(r) << r.error().message;
        ASSERT_EQ(api.requests().size(), otherOrigin ? 1u : 2u);
        EXPECT_EQ(api.requests()[0].header("Authorization"), basic);
        if (otherOrigin) {
            ASSERT_EQ(other.requests().size(), 1u);
            EXPECT_EQ(other.requests()[0].header("Authorization"), std::nullopt);
            EXPECT_EQ(other.requests()[0].header("X-API-Key"), std::nullopt);
            continue;
        }
        EXPECT_EQ(r->body, "arrived");
        EXPECT_EQ(api.requests()[1].header("Authorization"), basic);
        EXPECT_EQ(api.requests()[1].header("X-API-Key"), "k");
    }
}

TEST(HttpRedirect, ThreeHundredsWithoutLocationAreReturned) {
    FakePlatform api;
    api.onPath("GET", "/x", Reply{.status = 302, .body = "nowhere"});
    api.onPath("GET", "/nm", Reply{.status = 304, .headers = {{"Location", "/elsewhere"}}});
    Client client;
    auto r = client.send({.method = "GET", .url = api.base() + "/x"}, kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->body, "nowhere");
    auto nm = client.send({.method = "GET", .url = api.base() + "/nm"}, kCap);
    ASSERT_TRUE(nm) << nm.error().message;
    EXPECT_EQ(nm->status, 304);
    EXPECT_EQ(api.requests().size(), 2u);
}

TEST(HttpRedirect, FailuresNameTheHop) {
    RefusingPort closed;
    struct Case {
        std::string location;
        std::string url;  // named in the message: the hop that failed
        std::string what;
    };
    const Case cases[] = {
        {"ftp://bob:pw@files.example/x", "", "unsupported protocol scheme \"ftp\""},
        {closed.url() + "/next", closed.url() + "/next", "connection refused"},
        {"http://[::1/x", "", "bad redirect location \"http://[::1/x\": bad IPv6 address"},
        {"http://bob:pw@[::1/x", "",
         "bad redirect location \"http://***@[::1/x\": bad IPv6 address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        FakePlatform api;
        api.onPath("POST", "/r", redirect(307, c.location));
        Client client;
        auto r = client.send({.url = api.base() + "/r", .body = "b"}, kCap);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message,
                  "Post \"" + (c.url.empty() ? api.base() + "/r" : c.url) + "\": " + c.what);
        EXPECT_THAT(r.error().message, Not(HasSubstr("pw")));
        EXPECT_EQ(api.requests().size(), 1u);
    }
}

}  // namespace
}  // namespace zarnik::base::http
