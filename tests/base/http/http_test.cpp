#include "base/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/http/sequential_server.h"
#include "support/fake_platform.h"
#include "support/test_clock.h"

namespace zarnik::base::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using zarnik::testing::Chunk;
using zarnik::testing::FakePlatform;
using zarnik::testing::RefusingPort;
using zarnik::testing::Reply;
using zarnik::testing::SequentialServer;
using zarnik::testing::TestClock;

constexpr std::size_t kCap = 1 << 20;

Reply redirect(int status, std::string location) {
    return Reply{.status = status, .body = "moved", .headers = {{"Location", std::move(location)}}};
}

// An environment of the test's own, handed to the client the way a Context hands over its
// getenv: the process environment is never touched.
std::function<std::optional<std::string>(std::string_view)> envOf(
    std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// A bare HTTP/1.1 server on 127.0.0.1 for what the fake platform cannot do: it hands every
// request head (with its body) to `answer`, which returns the raw bytes to write back, or
// nullopt to close the connection without a word. Each connection is served on a thread
// of its own; the destructor stops them all.
class RawServer {
public:
    struct Seen {
        int connection;  // 0, 1, ... in accept order
        int onConnection;  // 0 for the first request read on that connection
        std::string head;  // request line and headers, without the blank line
        std::string body;
    };
    using Answer = std::function<std::optional<std::string>(const Seen&)>;

    // closeAfterReply: the connection is closed once a reply has been written.
    explicit RawServer(Answer answer, bool closeAfterReply = false)
        : answer_(std::move(answer)), closeAfterReply_(closeAfterReply) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
        }
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~RawServer() {
        stop_ = true;
        acceptor_.join();
        for (auto& t : workers_) t.join();
        close(listener_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mu_);
        return seen_;
    }
    int connections() const { return connections_; }

private:
    // Waits up to 20 ms for fd to be readable; false when it is not (yet).
    static bool readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 20) > 0;
    }

    void acceptLoop() {
        while (!stop_) {
            if (!readable(listener_)) continue;
            int conn = accept(listener_, nullptr, nullptr);
            if (conn < 0) continue;
            int index = connections_++;
            workers_.emplace_back([this, conn, index] { serve(conn, index); });
        }
    }

    void serve(int conn, int index) {
        std::string buf;
        int count = 0;
        while (!stop_) {
            std::size_t end = buf.find("\r\n\r\n");
            if (end != std::string::npos) {
                Seen s{index, count++, buf.substr(0, end), ""};
                std::size_t length = 0;
                if (auto cl = s.head.find("Content-Length: "); cl != std::string::npos)
                    length = std::stoul(s.head.substr(cl + 16));
                while (buf.size() < end + 4 + length && !stop_) {
                    if (!readable(conn)) continue;
                    char chunk[65536];
                    ssize_t n = recv(conn, chunk, sizeof chunk, 0);
                    if (n <= 0) break;
                    buf.append(chunk, std::size_t(n));
                }
                s.body = buf.substr(end + 4, length);
                buf.erase(0, std::min(buf.size(), end + 4 + length));
                {
                    std::lock_guard lock(mu_);
                    seen_.push_back(s);
                }
                auto reply = answer_(s);
                if (!reply) break;
                (void)!send(conn, reply->data(), reply->size(), MSG_NOSIGNAL);
                if (closeAfterReply_) break;
                continue;
            }
            if (!readable(conn)) continue;
            char chunk[65536];
            ssize_t n = recv(conn, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buf.append(chunk, std::size_t(n));
        }
        close(conn);
    }

    Answer answer_;
    bool closeAfterReply_ = false;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::vector<std::thread> workers_;  // only the acceptor thread adds to it
    mutable std::mutex mu_;
    std::vector<Seen> seen_;
};

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST(HttpSend, ReturnsStatusHeadersAndBodyAndSendsTheRequestAsGiven) {
    FakePlatform api;
    api.onPath("POST", "/cms/things",
               Reply{.status = 201,
                     .body = "made",
                     .headers = {{"X-Trace", "t1"}, {"Content-Type", "text/plain"}}});
    Client client;
    auto r = client.send({.url = api.base() + "/cms/things?a=1&b=2",
                          .headers = {{"Content-Type", "application/json"}, {"X-API-Key", "k-1"}},
                          .body = R"({"a":1})"},
                         kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->reason, "Created");
    EXPECT_EQ(r->body, "made");
    EXPECT_FALSE(r->truncated);
    EXPECT_EQ(r->header("x-trace"), "t1");
    EXPECT_EQ(r->header("CONTENT-TYPE"), "text/plain");
    EXPECT_EQ(r->header("X-Absent"), std::nullopt);
    EXPECT_EQ(r->finalUrl, api.base() + "/cms/things?a=1&b=2");

    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/cms/things");
    EXPECT_EQ(reqs[0].query, "a=1&b=2");
    EXPECT_EQ(reqs[0].body, R"({"a":1})");
    EXPECT_EQ(reqs[0].header("x-api-key"), "k-1");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
}

TEST(HttpSend, EachMethodArrivesWithItsBody) {
    struct Case {
        std::string method, body;
    };
    const Case cases[] = {{"GET", ""},  {"DELETE", ""},         {"PUT", "put-body"}, {"PATCH", ""},
                          {"POST", ""}, {"DELETE", "del-body"}, {"HEAD", ""}};
    FakePlatform api;
    Client client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.body);
        api.onPath(c.method, "/m", Reply{.body = "answer"});
        auto r = client.send({.method = c.method, .url = api.base() + "/m", .body = c.body}, kCap);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, c.method == "HEAD" ? "" : "answer");
        auto last = api.requests().back();
        EXPECT_EQ(last.method, c.method);
        EXPECT_EQ(last.body, c.body);
    }
}

TEST(HttpSend, KeepsAtMostCapBytes) {
    struct Case {
        std::string name;
        Reply reply;
        std::size_t cap;
        std::string body;
        bool truncated;
    };
    const std::string big(3 << 20, 'x');
    const Case cases[] = {
        {"under the cap", Reply{.body = "0123456789"}, 11, "0123456789", false},
        {"exactly the cap", Reply{.body = "0123456789"}, 10, "0123456789", false},
        {"one byte over", Reply{.body = "0123456789"}, 9, "012345678", true},
        {"nothing allowed", Reply{.body = "0123456789"}, 0, "", true},
        {"empty body", Reply{.body = ""}, 0, "", false},
        {"cut inside a chunk", Reply{.chunks = {{"abc"}, {"def", 20ms}, {"ghi", 20ms}}}, 4, "abcd",
         true},
        {"chunked, exactly", Reply{.chunks = {{"abc"}, {"def", 20ms}}}, 6, "abcdef", false},
        {"large body", Reply{.body = big}, 1 << 20, big.substr(0, 1 << 20), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.onPath("GET", "/b", c.reply);
        Client client;
        auto r = client.send({.method = "GET", .url = api.base() + "/b"}, c.cap);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->body, c.body);
        EXPECT_EQ(r->truncated, c.truncated);
    }
}

// The time-out leaves seconds for the head to come in on a loaded machine, and the stalls
// outlast it by seconds more; each case waits it out, so they run side by side.
TEST(HttpTimeout, ARequestThatOutlivesTheTimeoutFails) {
    struct Case {
        std::string name;
        Reply reply;
        bool streamed;
    };
    const Case cases[] = {
        {"no reply head in time", Reply{.delay = 20s}, false},
        {"body stalls", Reply{.chunks = {{"a"}, {"b", 20s}}}, false},
        {"stream stalls", Reply{.chunks = {{"a"}, {"b", 20s}}}, true},
        {"body stalls before its first byte", Reply{.chunks = {{"", 20s}, {"b"}}}, false},
    };
    constexpr std::size_t kCases = std::size(cases);
    std::vector<std::unique_ptr<FakePlatform>> apis;
    std::vector<Result<Response>> results(kCases, failure("not run"));
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < kCases; ++i) {
        apis.push_back(std::make_unique<FakePlatform>());
        apis[i]->on("Slow", cases[i].reply);
        runs.emplace_back([&, i] {
            Client client({.timeout = 2500ms});
            Request req{.url = apis[i]->url(), .body = R"({"query":"query Slow { x }"})"};
            results[i] = cases[i].streamed
                             ? client.stream(req, [](const Response&, std::string_view) { return true; })
                             : client.send(req, kCap);
        });
    }
    for (std::thread& t : runs) t.join();
    for (std::size_t i = 0; i < kCases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(results[i]);
        // Once the head is in, what failed is the reading of the body.
        EXPECT_EQ(results[i].error().message, c.name == "no reply head in time"
                                                  ? "Post \"" + apis[i]->url() + "\": request timed out after 2.5s"
                                                  : "read response: request timed out after 2.5s");
    }
}

TEST(HttpTimeout, ZeroOrNegativeMeansNone) {
    for (auto timeout : {0ms, -5ms}) {
        FakePlatform api;
        api.onPath("GET", "/late", Reply{.body = "late", .delay = 400ms});
        Client client({.timeout = timeout});
        auto r = client.send({.method = "GET", .url = api.base() + "/late"}, kCap);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->body, "late");
    }
}

// The first hop spends the budget on the test's clock; the second answers after 3 s, well
// within a whole budget. What remains bounds the second hop, and none left means it is not
// sent: a client that gave each hop the whole budget would see /b answer.
TEST(HttpTimeout, TheBudgetCoversEveryRedirect) {
    struct Case {
        std::string name;
        std::chrono::milliseconds spent;  // of 10 s, by the first hop
        std::size_t secondHops;          // requests /b received
    };
    const Case cases[] = {
        {"all but 300 ms spent", 9700ms, 1},
        {"all spent", 10s, 0},
        {"more than all spent", 11s, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClock clock;
        FakePlatform api;
        api.onPath("GET", "/a", [&](const zarnik::testing::RecordedRequest&) {
            clock.spend(c.spent);
            return redirect(302, "/b");
        });
        api.onPath("GET", "/b", Reply{.body = "b", .delay = 3s});
        Client client({.timeout = 10s, .now = clock.now()});
        auto r = client.send({.method = "GET", .url = api.base() + "/a"}, kCap);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Get \"" + api.base() + "/b\": request timed out after 10s");
        std::size_t second = 0;
        for (const auto& req : api.requests()) second += req.path == "/b";
        EXPECT_EQ(second, c.secondHops);
    }
}

// The budget in the failure's words: milliseconds below a second, else seconds with as many
// decimals as it needs. The lookup spends it all, so nothing is dialled.
TEST(HttpTimeout, TheFailureNamesTheBudget) {
    struct Case {
        std::chrono::milliseconds budget;
        std::string text;
    };
    const Case cases[] = {
        {1ms, "1ms"},      {999ms, "999ms"},    {1000ms, "1s"},      {1500ms, "1.5s"},
        {1250ms, "1.25s"}, {1050ms, "1.05s"},   {1005ms, "1.005s"},  {2001ms, "2.001s"},
        {90s, "90s"},      {100500ms, "100.5s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TestClock clock;
        Client client({.timeout = c.budget,
                       .resolve = [&](const std::string&, int) -> Result<std::vector<std::string>> {
                           clock.spend(c.budget);
                           return std::vector<std::string>{"127.0.0.1"};
                       },
                       .now = clock.now()});
        auto r = client.send({.method = "GET", .url = "http://127.0.0.1:1/x"}, kCap);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Get \"http://127.0.0.1:1/x\": request timed out after " + c.text);
    }
}

TEST(HttpStream, HandsOverThePiecesInOrderWithTheHead) {
    FakePlatform api;
    api.onPath("POST", "/events",
               Reply{.status = 202,
                     .headers = {{"Content-Type", "application/x-ndjson"}},
                     .chunks = {{"one\n"}, {"two\n", 30ms}, {"three\n", 30ms}}});
    Client client({.timeout = 5s});
    std::vector<std::string> pieces;
    std::vector<int> statuses;
    auto r = client.stream({.url = api.base() + "/events", .body = "{}"},
                           [&](const Response& head, std::string_view data) {
                               statuses.push_back(head.status);
                               EXPECT_EQ(head.header("content-type"), "application/x-ndjson");
                               pieces.emplace_back(data);
                               return true;
                           });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 202);
    EXPECT_EQ(r->body, "");
    std::string joined;
    for (const auto& p : pieces) joined += p;
    EXPECT_EQ(joined, "one\ntwo\nthree\n");
    ASSERT_FALSE(pieces.empty());
    EXPECT_THAT(pieces[0], ::testing::StartsWith("one\n"));
    EXPECT_THAT(statuses, ::testing::Each(202));
}

TEST(HttpStream, ReturningFalseEndsTheTransferWithoutAnError) {
    FakePlatform api;
    // Were the stop ignored, the stalled second piece would run into the time-out.
    api.onPath("GET", "/download", Reply{.chunks = {{"first"}, {"second", 20s}}});
    Client client({.timeout = 3s});
    std::string seen;
    auto r = client.stream({.method = "GET", .url = api.base() + "/download"},
                           [&](const Response&, std::string_view data) {
                               seen += data;
                               return false;
                           });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(seen, "first");
}

// What the reader of the body throws ends the transfer as a failure worded for it: memory
// that ran out as the other readers word it, anything else by its own text.
TEST(HttpStream, AThrowingReaderFailsTheTransfer) {
    FakePlatform api;
    api.onPath("GET", "/download", Reply{.body = "data"});
    struct Case {
        std::string label;
        std::function<void()> raise;
        std::string cause;
    } cases[] = {
        {"memory", [] { throw std::bad_alloc(); }, "reading the body: out of memory"},
        {"another error", [] { throw std::runtime_error("disk full"); }, "reading the body: disk full"},
        {"not an exception", [] { throw 7; }, "reading the body failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Client client({.timeout = 5s});
        auto r = client.stream({.method = "GET", .url = api.base() + "/download"},
                               [&](const Response&, std::string_view) -> bool {
                                   c.raise();
                                   return true;
                               });
        ASSERT_FALSE(r);
        EXPECT_THAT(r.error().message, ::testing::EndsWith(c.cause));
    }
}

TEST(HttpStream, RedirectBodiesAreNotHandedOver) {
    FakePlatform api;
    api.onPath("GET", "/old", redirect(302, "/new"));
    api.onPath("GET", "/new", Reply{.status = 404, .body = "gone"});
    Client client;
    std::string seen;
    auto r = client.stream({.method = "GET", .url = api.base() + "/old"},
                           [&](const Response& head, std::string_view data) {
                               EXPECT_EQ(head.status, 404);
                               seen += data;
                               return true;
                           });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->finalUrl, api.base() + "/new");
    EXPECT_EQ(seen, "gone");
}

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

TEST(HttpHeaders, ControlCharactersAreRefusedBeforeSendingAndNeverEchoed) {
    struct Case {
        Header header;
        std::string what;
    };
    const Case cases[] = {
        {{"X-API-Key", "s3cr3t\r\nX-Evil: 1"}, "invalid value for header \"X-API-Key\""},
        {{"X-API-Key", "s3cr3t\n"}, "invalid value for header \"X-API-Key\""},
        {{"X-API-Key", "s3cr3t\rx"}, "invalid value for header \"X-API-Key\""},
        {{"X-API-Key", std::string("s3cr3t\0x", 8)}, "invalid value for header \"X-API-Key\""},
        {{"X-API-Key", "s3cr3t\x01"}, "invalid value for header \"X-API-Key\""},
        {{"X-API-Key", "s3cr3t\x7f"}, "invalid value for header \"X-API-Key\""},
        {{"X-API-Key: s3cr3t", "v"}, "invalid header name (header 2)"},
        {{"X-Bad\r\nX-API-Key", "s3cr3t"}, "invalid header name (header 2)"},
        {{"X Bad", "s3cr3t"}, "invalid header name (header 2)"},
        {{"", "s3cr3t"}, "invalid header name (header 2)"},
    };
    FakePlatform api;
    Client client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = client.send(
            {.url = api.url(), .headers = {{"Content-Type", "application/json"}, c.header}}, kCap);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Post \"" + api.url() + "\": " + c.what);
        EXPECT_THAT(r.error().message, Not(HasSubstr("s3cr3t")));
    }
    EXPECT_TRUE(api.requests().empty());

    // Tabs are white space a value may hold; obs-text passes too.
    api.onPath("GET", "/ok", Reply{});
    auto ok = client.send({.method = "GET",
                           .url = api.base() + "/ok",
                           .headers = {{"X-Tab", "a\tb"}, {"X-Utf8", "é"}}},
                          kCap);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(api.requests().back().header("X-Tab"), "a\tb");
}

TEST(HttpHeaders, NoDefaultsAreAddedBehindTheCallersBack) {
    FakePlatform api;
    api.onPath("POST", "/h", Reply{});
    Client client;
    // Large enough for curl to ask for "Expect: 100-continue" if it were let.
    auto r = client.send({.url = api.base() + "/h",
                          .headers = {{"X-API-Key", "k"}},
                          .body = std::string(2 << 20, 'b')},
                         kCap);
    ASSERT_TRUE(r) << r.error().message;
    auto bare = api.requests().back();
    EXPECT_EQ(bare.header("Accept"), std::nullopt);
    EXPECT_EQ(bare.header("Expect"), std::nullopt);
    EXPECT_EQ(bare.header("Content-Type"), std::nullopt);
    EXPECT_EQ(bare.header("User-Agent"), std::string(userAgent()));
    EXPECT_EQ(bare.body.size(), std::size_t(2 << 20));

    auto own = client.send({.url = api.base() + "/h",
                            .headers = {{"Accept", "*/*"}, {"User-Agent", "probe/1"}},
                            .body = "b"},
                           kCap);
    ASSERT_TRUE(own) << own.error().message;
    auto set = api.requests().back();
    EXPECT_EQ(set.header("Accept"), "*/*");
    EXPECT_EQ(set.header("User-Agent"), "probe/1");
}

// The fake's server drops empty header values when it parses, so this one reads
// the request head off a bare socket.
TEST(HttpHeaders, AnEmptyValueIsSentEmpty) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::string head;
    std::thread server([&] {
        int conn = accept(listener, nullptr, nullptr);
        if (conn < 0) return;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(conn, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, std::size_t(n));
        }
        std::string_view reply = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
        (void)!send(conn, reply.data(), reply.size(), 0);
        close(conn);
    });
    Client client;
    auto r = client.send({.method = "GET",
                          .url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/",
                          .headers = {{"X-Empty", ""}, {"X-Set", "v"}}},
                         kCap);
    server.join();
    close(listener);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 204);
    EXPECT_THAT(head, HasSubstr("\r\nX-Empty:\r\nX-Set: v\r\n"));
}

TEST(HttpUrl, OnlyParsableHttpAndHttpsUrlsAreSent) {
    FakePlatform api;
    const std::string hostPort = "127.0.0.1:" + std::to_string(api.port());
    struct Case {
        std::string url;
        std::string checked;  // checkUrl's message
    };
    const Case cases[] = {
        {"ftp://" + hostPort + "/x", "unsupported protocol scheme \"ftp\""},
        {"FILE:///etc/passwd", "unsupported protocol scheme \"file\""},
        {"gopher://" + hostPort + "/", "unsupported protocol scheme \"gopher\""},
        {hostPort + "/cms/graphql",
         "parse \"" + hostPort + "/cms/graphql\": missing protocol scheme"},
        {"", "parse \"\": missing protocol scheme"},
        {"http:///cms/graphql", "parse \"http:///cms/graphql\": missing host"},
        {"http://", "parse \"http://\": missing host"},
        {"http://[::1/x", "parse \"http://[::1/x\": bad IPv6 address"},
        {"http://u:pw@h:99999/",
         "parse \"http://***@h:99999/\": port number was not a decimal number between 0 and 65535"},
        {"http://a b/", "parse \"http://a b/\": bad hostname"},
    };
    Client client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto checked = checkUrl(c.url);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message, c.checked);
        auto sent = client.send({.url = c.url}, kCap);
        ASSERT_FALSE(sent);
        EXPECT_THAT(sent.error().message,
                    ::testing::StartsWith("Post \"" + redactUrl(c.url) + "\": "));
    }
    EXPECT_TRUE(api.requests().empty());
    EXPECT_EQ(client.send({.url = "ftp://" + hostPort + "/x"}, kCap).error().message,
              "Post \"ftp://" + hostPort + "/x\": unsupported protocol scheme \"ftp\"");
    for (std::string ok :
         {"http://127.0.0.1:1/x", "HTTPS://example.com", "https://[::1]:8443/cms/graphql"}) {
        EXPECT_TRUE(checkUrl(ok)) << ok;
    }
}

TEST(HttpUrl, CredentialsInUrlsAreMasked) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://alice:s3cret@host/x", "http://***@host/x"},
        {"https://token@h:8443", "https://***@h:8443"},
        {"http://a:b@c@h/x?y", "http://***@h/x?y"},
        {"http://h/p@x", "http://h/p@x"},
        {"http://h?q=a@b", "http://h?q=a@b"},
        {"http://h#f@g", "http://h#f@g"},
        {"not a url", "not a url"},
        // No scheme, or a shape that does not parse: masked all the same.
        {"alice:s3cret@host/cms/graphql", "***@host/cms/graphql"},
        {"alice:s3cret@host:8080", "***@host:8080"},
        {"//alice:s3cret@host/x", "//***@host/x"},
        {"alice:s3cret@host/x?next=http://y", "***@host/x?next=http://y"},
        {"http:alice:s3cret@host", "***@host"},
        {"http://alice:s3cret@[::1/x", "http://***@[::1/x"},
        {"host/p@x", "host/p@x"},
        // user:password outside a well-formed authority.
        {"http//admin:hunter2@host/x", "http//***@host/x"},
        {"http:/admin:hunter2@host/x", "http:/***@host/x"},
        {"http:///admin:hunter2@host/x", "http:///***@host/x"},
        {"https:\\\\admin:hunter2@host", "***@host"},
        {"http://h/x?next=http://u:p@evil/", "http://h/x?next=http://***@evil/"},
        {"http://h/p:q@x", "http://h/***@x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redactUrl(in), out) << in;

    // In any text: a run ending in "@" that holds a colon, however the text around it reads.
    const std::pair<std::string, std::string> texts[] = {
        {"got \"http://u:pw@h/cms\" (an endpoint)", "got \"http://***@h/cms\" (an endpoint)"},
        {"url: http:/admin:hunter2@host/x", "url: http:/***@host/x"},
        {"a:b@c d:e@f", "***@c ***@f"},
        {"u:p@q:r@h", "***@***@h"},
        {"mail me at a@b.example, or c@d", "mail me at a@b.example, or c@d"},
        {"@:x", "@:x"},
        {":@", "***@"},
        {"", ""},
    };
    for (const auto& [in, out] : texts) EXPECT_EQ(maskUrlCredentials(in), out) << in;

    const std::pair<std::string, std::string> unparsable[] = {
        {"http:alice:s3cret@host/x", "parse \"***@host/x\": missing host"},
        {"//alice:s3cret@host/x", "parse \"//***@host/x\": missing protocol scheme"},
        {"http:/alice:s3cret@host", "parse \"http:/***@host\": missing host"},
        {"http//admin:hunter2@host/x", "parse \"http//***@host/x\": missing protocol scheme"},
        {"http:/admin:hunter2@host/x", "parse \"http:/***@host/x\": missing host"},
        {"http:///admin:hunter2@host/x", "parse \"http:///***@host/x\": missing host"},
        {"alice:s3cret@host:8080/x", "unsupported protocol scheme \"alice\""},
    };
    for (const auto& [url, err] : unparsable) EXPECT_EQ(checkUrl(url).error().message, err) << url;

    RefusingPort closed;
    const std::string hostPort = "127.0.0.1:" + std::to_string(closed.port());
    Client client;
    auto r = client.send({.url = "http://alice:s3cret@" + hostPort + "/cms/graphql"}, kCap);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Post \"http://***@" + hostPort + "/cms/graphql\": connection refused");
}

TEST(HttpTransport, FailuresSayWhatHappened) {
    RefusingPort closed;
    Client client;
    auto refused = client.send({.method = "GET", .url = closed.url() + "/cms/graphql"}, kCap);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Get \"" + closed.url() + "/cms/graphql\": connection refused");

    auto unknown =
        client.send({.method = "DELETE", .url = "http://zarnik-no-such-host.invalid/x"}, kCap);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message,
              "Delete \"http://zarnik-no-such-host.invalid/x\": cannot resolve host "
              "zarnik-no-such-host.invalid");
}

TEST(HttpProxy, LoopbackNeverGoesThroughAProxy) {
    RawServer proxy([](const RawServer::Seen&) { return kOk; });
    RefusingPort closed;
    const std::string port = std::to_string(closed.port());
    const auto env = envOf({{"http_proxy", proxy.base()},
                            {"HTTPS_PROXY", proxy.base()},
                            {"ALL_PROXY", proxy.base()}});
    for (std::string host : {"127.0.0.1", "127.1.2.3", "127.255.255.254", "localhost", "LOCALHOST",
                             "localhost.", "[::1]", "[::ffff:127.0.0.9]"}) {
        for (std::string scheme : {"http", "https"}) {
            SCOPED_TRACE(scheme + "://" + host);
            Client client({.timeout = 5s, .getenv = env});
            auto r = client.send({.method = "GET", .url = scheme + "://" + host + ":" + port + "/x"}, kCap);
            EXPECT_FALSE(r) << "nothing listens there: only a proxy could have answered";
        }
    }
    EXPECT_EQ(proxy.connections(), 0);

    // And a loopback server is reached directly.
    FakePlatform api;
    api.onPath("GET", "/direct", Reply{.body = "direct"});
    Client client({.getenv = env});
    auto r = client.send({.method = "GET", .url = "http://localhost:" + std::to_string(api.port()) + "/direct"},
                         kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "direct");
}

TEST(HttpProxy, ChosenFromTheCallersEnvironmentAsCurlWould) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        std::string url;
        std::string proxied;  // the request line the proxy sees; "" when it sees none
    };
    RawServer proxy([](const RawServer::Seen& s) -> std::optional<std::string> {
        if (s.head.starts_with("CONNECT")) return "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        return kOk;
    });
    const std::string p = proxy.base();
    const std::string plain = "http://zarnik-proxied.invalid/cms/graphql?x=1";
    const std::string tls = "https://zarnik-proxied.invalid/cms/graphql";
    const std::string viaProxy = "GET http://zarnik-proxied.invalid/cms/graphql?x=1 HTTP/1.1";
    const std::string tunnel = "CONNECT zarnik-proxied.invalid:443 HTTP/1.1";
    const Case cases[] = {
        {"http_proxy", {{"http_proxy", p}}, plain, viaProxy},
        {"HTTP_PROXY", {{"HTTP_PROXY", p}}, plain, viaProxy},
        {"lower case first", {{"http_proxy", p}, {"HTTP_PROXY", "http://127.0.0.1:9"}}, plain, viaProxy},
        {"all_proxy", {{"all_proxy", p}}, plain, viaProxy},
        {"ALL_PROXY", {{"ALL_PROXY", p}}, plain, viaProxy},
        {"empty scheme variable falls back", {{"http_proxy", ""}, {"ALL_PROXY", p}}, plain, viaProxy},
        {"https_proxy tunnels", {{"https_proxy", p}}, tls, tunnel},
        {"HTTPS_PROXY tunnels", {{"HTTPS_PROXY", p}}, tls, tunnel},
        {"http_proxy is not for https", {{"http_proxy", p}}, tls, ""},
        {"https_proxy is not for http", {{"https_proxy", p}}, plain, ""},
        {"NO_PROXY names the host", {{"http_proxy", p}, {"NO_PROXY", "zarnik-proxied.invalid"}}, plain, ""},
        {"no_proxy by domain", {{"ALL_PROXY", p}, {"no_proxy", ".invalid"}}, plain, ""},
        {"no_proxy *", {{"http_proxy", p}, {"no_proxy", "*"}}, plain, ""},
        {"no variables", {}, plain, ""},
    };
    int before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client({.timeout = 5s, .getenv = envOf(c.env)});
        auto r = client.send({.method = "GET", .url = c.url}, kCap);
        auto seen = proxy.seen();
        if (c.proxied.empty()) {
            ASSERT_FALSE(r);
            EXPECT_THAT(r.error().message, HasSubstr("cannot resolve host zarnik-proxied.invalid"));
            EXPECT_EQ(int(seen.size()), before);
        } else {
            ASSERT_EQ(int(seen.size()), before + 1);
            EXPECT_THAT(seen.back().head, ::testing::StartsWith(c.proxied + "\r\n"));
            if (c.proxied == viaProxy) {
                EXPECT_TRUE(r && r->body == "ok");
            }
        }
        before = int(seen.size());
    }
    // Without getenv nothing is proxied, whatever the process environment holds.
    Client bare({.timeout = 5s});
    auto r = bare.send({.method = "GET", .url = plain}, kCap);
    ASSERT_FALSE(r);
    EXPECT_EQ(int(proxy.seen().size()), before);
}

TEST(HttpKeepAlive, RequestsOfOneClientShareTheConnection) {
    FakePlatform api;
    api.onPath("GET", "/one", Reply{.body = "1"});
    api.onPath("GET", "/two", redirect(302, "/one"));
    Client client;
    ASSERT_TRUE(client.send({.method = "GET", .url = api.base() + "/one"}, kCap));
    ASSERT_TRUE(client.send({.url = api.base() + "/one", .body = "x"}, kCap));
    ASSERT_TRUE(client.send({.method = "GET", .url = api.base() + "/two"}, kCap));
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 4u);
    for (const auto& r : reqs) EXPECT_EQ(r.remotePort, reqs[0].remotePort) << r.path;
}

TEST(HttpResolver, PinsTheAddressesItReturns) {
    FakePlatform api;
    api.onPath("GET", "/asset", Reply{.body = "bytes"});
    std::vector<std::pair<std::string, int>> asked;
    Client client(
        {.resolve = [&](const std::string& host, int port) -> Result<std::vector<std::string>> {
            asked.emplace_back(host, port);
            return std::vector<std::string>{"127.0.0.1"};
        }});
    const std::string url =
        "http://assets.zarnik-test.invalid:" + std::to_string(api.port()) + "/asset";
    auto r = client.send({.method = "GET", .url = url}, kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "bytes");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(std::string("assets.zarnik-test.invalid"), api.port()));
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].header("Host"),
              "assets.zarnik-test.invalid:" + std::to_string(api.port()));
}

TEST(HttpResolver, ItsRefusalIsTheRequestsErrorAndNothingIsSent) {
    FakePlatform api;
    api.onPath("GET", "/start", redirect(302, "http://inner.zarnik-test.invalid:8080/secret"));
    std::vector<std::string> asked;
    Client client(
        {.resolve = [&](const std::string& host, int) -> Result<std::vector<std::string>> {
            asked.push_back(host);
            if (host == "127.0.0.1") return std::vector<std::string>{host};
            return failure("blocked IP 10.0.0.7 for host \"" + host + "\"");
        }});
    auto r = client.send({.method = "GET", .url = api.base() + "/start"}, kCap);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "Get \"http://inner.zarnik-test.invalid:8080/secret\": blocked IP 10.0.0.7 for host "
              "\"inner.zarnik-test.invalid\"");
    EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1", "inner.zarnik-test.invalid"}));
    EXPECT_EQ(api.requests().size(), 1u);

    Client empty({.resolve = [](const std::string&, int) -> Result<std::vector<std::string>> {
        return std::vector<std::string>{};
    }});
    auto none = empty.send({.method = "GET", .url = "http://nothing.zarnik-test.invalid/"}, kCap);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message,
              "Get \"http://nothing.zarnik-test.invalid/\": no address for host "
              "nothing.zarnik-test.invalid");
}

TEST(HttpResolver, VettedAddressesAreNeverProxied) {
    FakePlatform api;
    api.onPath("GET", "/asset", Reply{.body = "bytes"});
    RefusingPort closed;
    Client client({.resolve = [](const std::string&, int) -> Result<std::vector<std::string>> {
                       return std::vector<std::string>{"127.0.0.1"};
                   },
                   .getenv = envOf({{"http_proxy", closed.url()}, {"ALL_PROXY", closed.url()}})});
    auto r = client.send(
        {.method = "GET",
         .url = "http://cdn.zarnik-test.invalid:" + std::to_string(api.port()) + "/asset"},
        kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "bytes");
}

// The guarantee that lets every request share the client's connection: curl resends a
// request on a new connection when a reused one dies, and that is allowed only while no
// byte of the body was handed over.
TEST(HttpOnce, AWrittenRequestThatGotNoReplyIsNotResent) {
    using Action = SequentialServer::Action;
    struct Case {
        std::string name;
        std::string method;
        std::string word;  // as the message names the method
        std::string body;
    };
    const Case cases[] = {
        {"POST", "POST", "Post", "create"},
        {"PUT", "PUT", "Put", "replace"},
        {"large POST", "POST", "Post", std::string(3 << 20, 'b')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequentialServer server([](const SequentialServer::Seen& s) -> Action {
            if (s.head.find(" /mutate ") != std::string::npos) return {};
            return {SequentialServer::kOk};
        });
        Client client({.timeout = 10s});
        ASSERT_TRUE(client.send({.method = "GET", .url = server.base() + "/warm"}, kCap));
        auto r = client.send({.method = c.method, .url = server.base() + "/mutate", .body = c.body}, kCap);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message,
                  c.word + " \"" + server.base() + "/mutate\": " + std::string(kMayHaveBeenApplied));
        int mutations = 0;
        for (const auto& s : server.seen()) {
            if (s.head.find(" /mutate ") == std::string::npos) continue;
            ++mutations;
            EXPECT_EQ(s.connection, 0) << "it rode the kept-alive connection";
            EXPECT_EQ(s.body.size(), c.body.size());
        }
        EXPECT_EQ(mutations, 1);
        // The client stays usable.
        EXPECT_TRUE(client.send({.method = "GET", .url = server.base() + "/after"}, kCap));
    }
}

TEST(HttpOnce, AConnectionClosedWhileIdleIsReplacedAndTheRequestGoesOutOnce) {
    using Action = SequentialServer::Action;
    // The first reply says nothing of closing; the server closes the connection after it.
    SequentialServer server([](const SequentialServer::Seen& s) -> Action {
        return {SequentialServer::kOk, s.connection == 0};
    });
    Client client({.timeout = 10s});
    ASSERT_TRUE(client.send({.url = server.base() + "/first", .body = "one"}, kCap));
    for (int i = 0; i < 5000 && server.closed() < 1; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(server.closed(), 1);
    auto r = client.send({.url = server.base() + "/second", .body = "two"}, kCap);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "ok");
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].connection, 1);
    EXPECT_EQ(seen[1].body, "two");
    EXPECT_EQ(server.connections(), 2);
}

TEST(HttpOnce, ManyPostsShareOneConnection) {
    SequentialServer server([](const SequentialServer::Seen&) -> SequentialServer::Action {
        return {SequentialServer::kOk};
    });
    Client client({.timeout = 30s});
    constexpr int kPosts = 2000;
    for (int i = 0; i < kPosts; ++i) {
        auto r = client.send({.url = server.base() + "/m", .body = "row " + std::to_string(i)}, kCap);
        ASSERT_TRUE(r) << i << ": " << r.error().message;
    }
    EXPECT_EQ(server.seen().size(), std::size_t(kPosts));
    EXPECT_LE(server.connections(), 2);
}

TEST(HttpOnce, ARequestTimeoutReplacesTheClients) {
    FakePlatform api;
    api.onPath("GET", "/slow", Reply{.body = "late", .delay = 400ms});
    Client client({.timeout = 100ms});
    auto clientBound = client.send({.method = "GET", .url = api.base() + "/slow"}, kCap);
    ASSERT_FALSE(clientBound);
    EXPECT_THAT(clientBound.error().message, HasSubstr("request timed out after 100ms"));
    auto own = client.send({.method = "GET", .url = api.base() + "/slow", .timeout = 5s}, kCap);
    ASSERT_TRUE(own) << own.error().message;
    EXPECT_EQ(own->body, "late");
    auto tighter = client.send({.method = "GET", .url = api.base() + "/slow", .timeout = 50ms}, kCap);
    ASSERT_FALSE(tighter);
    EXPECT_THAT(tighter.error().message, HasSubstr("request timed out after 50ms"));
    Client unbounded;
    EXPECT_TRUE(unbounded.send({.method = "GET", .url = api.base() + "/slow", .timeout = 0ms}, kCap));
}

TEST(HttpReadResponse, ABodyCutShortIsAReadFailure) {
    struct Case {
        std::string name;
        std::string reply;  // written, then the connection is closed
        std::string err;
    };
    const Case cases[] = {
        {"shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b",
         "read response: connection closed before the end of the reply"},
        {"a chunked body without its last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
         "read response: connection closed before the end of the reply"},
        {"no reply at all", "", "server closed the connection without a reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(
            [&](const RawServer::Seen&) -> std::optional<std::string> {
                if (c.reply.empty()) return std::nullopt;
                return c.reply;
            },
            /*closeAfterReply=*/true);
        Client client({.timeout = 5s});
        std::string url = server.base() + "/cms/graphql";
        auto r = client.send({.url = url, .body = "{}"}, kCap);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.reply.empty() ? "Post \"" + url + "\": " + c.err : c.err);
    }
}

TEST(HttpUrl, ThePathIsSentAsWritten) {
    RawServer server([](const RawServer::Seen&) { return kOk; });
    Client client;
    for (std::string path : {"/a/../b/./c", "/cms/graphql/..", "/x/%2e%2e/y", "/./"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(client.send({.url = server.base() + path, .body = "{}"}, kCap));
        EXPECT_THAT(server.seen().back().head, ::testing::StartsWith("POST " + path + " HTTP/1.1\r\n"));
    }
}

}  // namespace
}  // namespace zarnik::base::http
