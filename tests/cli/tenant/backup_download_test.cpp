#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/tenant/backup_download.h"
#include "support/cli_harness.h"
#include "support/test_clock.h"

namespace zarnik::cli::tenant {
namespace {

using namespace std::chrono_literals;
using zarnik::testing::filesIn;
using zarnik::testing::readBytes;
using zarnik::testing::TempDir;
using zarnik::testing::TestClock;
using zarnik::testing::TestContext;

const std::string kMagic("\x1f\x8b", 2);

// A server that answers one download as its script says, on the test's clock: each piece
// (the reply's head is the start of the first) is sent once the clock has moved by the
// piece's wait. A reply that stalls then sends nothing more while the clock keeps moving,
// until the client hangs up.
class PacedServer {
public:
    struct Piece {
        std::chrono::seconds wait{0};
        std::string data{};
    };

    PacedServer(TestClock& clock, std::vector<Piece> pieces, bool stall) : clock_(clock) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, pieces = std::move(pieces), stall] { serve(pieces, stall); });
    }
    ~PacedServer() {
        done_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/cms/graphql"; }

private:
    void serve(const std::vector<Piece>& pieces, bool stall) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        for (const Piece& p : pieces) {
            // Real time between pieces lets the client see each one before the clock moves on.
            std::this_thread::sleep_for(100ms);
            clock_.spend(p.wait);
            (void)!::send(c, p.data.data(), p.data.size(), MSG_NOSIGNAL);  // a client gone is no signal
        }
        // A stall: the clock runs on, 100 s every 10 ms, until the client hangs up; a client
        // still waiting after ten hours of it is cut off, so that the test ends.
        for (int spent = 0; stall && !done_ && spent < 360; ++spent) {
            clock_.spend(100s);
            pollfd pfd{c, POLLIN, 0};
            if (::poll(&pfd, 1, 10) > 0 && ::read(c, buf, sizeof buf) <= 0) break;
        }
        ::close(c);
    }

    TestClock& clock_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

std::string head(std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
}

struct Download {
    std::expected<DownloadedBackup, DownloadFailure> result;
    std::string url;
};

Download download(TestClock& clock, const PacedServer& server, const std::string& target) {
    TestContext tc;
    // The download's time-out is the leaf's fixed 900 s.
    PlatformClient client(tc.ctx(), Endpoint{server.url(), "k"}, 900);
    const std::string url = *backupDownloadURL(server.url()) + "?id=b7";
    return {downloadBackup(tc.ctx(), client, url, target, clock.now()), url};
}

// The time-out bounds a transfer on which nothing moves for 900 s, whether it is waiting
// for its first byte or stalled after some: it fails, leaves no file and keeps the target.
TEST(BackupDownloadTimeOut, AStalledTransferFails) {
    const std::string body = kMagic + std::string(4000, 'z');
    struct Case {
        std::string name;
        std::vector<PacedServer::Piece> pieces;
        std::string err;  // {url} stands for the download's address
    };
    const Case cases[] = {
        {"no reply at all", {}, "Get \"{url}\": timed out: no data for 900s"},
        {"a head only", {{0s, head(body.size())}}, "read response: timed out: no data for 900s"},
        {"stalled after its first piece", {{0s, head(body.size()) + body.substr(0, 100)}},
         "read response: timed out: no data for 900s"},
        {"stalled after moving for 40 minutes",
         {{400s, head(body.size()) + body.substr(0, 100)}, {400s, body.substr(100, 100)}, {400s, body.substr(200, 100)},
          {400s, body.substr(300, 100)}, {400s, body.substr(400, 100)}, {400s, body.substr(500, 100)}},
         "read response: timed out: no data for 900s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string existing = dir.write("b.tar.gz", "previous archive");
        for (const std::string& target : {existing, dir.path() + "/new.tar.gz"}) {
            TestClock clock;
            PacedServer server(clock, c.pieces, true);
            auto got = download(clock, server, target);
            ASSERT_FALSE(got.result);
            std::string want = c.err;
            if (auto at = want.find("{url}"); at != std::string::npos) want.replace(at, 5, got.url);
            EXPECT_EQ(got.result.error().message, want);
            EXPECT_EQ(got.result.error().status, 1);
        }
        EXPECT_EQ(readBytes(existing), "previous archive");
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"b.tar.gz"});
    }
}

// A slow transfer that keeps moving is never cut, however long it takes as a whole: here
// 800 s before the first byte and then a piece every 800 s, 80 minutes in all.
TEST(BackupDownloadTimeOut, ASlowTransferThatKeepsMovingFinishes) {
    const std::string body = kMagic + std::string(5000, 'a');
    std::vector<PacedServer::Piece> pieces{{800s, head(body.size()) + body.substr(0, 1000)}};
    for (std::size_t at = 1000; at < body.size(); at += 1000) pieces.push_back({800s, body.substr(at, 1000)});
    TempDir dir;
    const std::string target = dir.write("b.tar.gz", "previous archive");
    TestClock clock;
    Download got{std::unexpected(DownloadFailure{}), ""};
    {
        PacedServer server(clock, pieces, false);
        got = download(clock, server, target);
    }
    ASSERT_TRUE(got.result) << got.result.error().message;
    EXPECT_EQ(got.result->bytes, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(readBytes(target), body);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"b.tar.gz"});
    EXPECT_EQ(clock.now()(), std::chrono::steady_clock::time_point(4800s));
}

}  // namespace
}  // namespace zarnik::cli::tenant
