#pragma once
// What the client's tests share: the reply cap they read with, a redirect reply, an
// environment of the test's own, and a bare server for what the fake platform cannot do.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/http.h"
#include "support/fake_platform.h"

namespace zarnik::testing {

inline constexpr std::size_t kCap = 1 << 20;

inline Reply redirect(int status, std::string location) {
    return Reply{.status = status, .body = "moved", .headers = {{"Location", std::move(location)}}};
}

// An environment of the test's own, handed to the client the way a Context hands over its
// getenv: the process environment is never touched.
inline base::http::Getenv envOf(std::map<std::string, std::string> vars) {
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

    // closeAfterReply: the connection is closed once a reply has been written; resetAfterReply:
    // reset (RST) instead, a moment after the reply, as a proxy that drops a connection does,
    // and so is a connection `answer` ends without a reply.
    explicit RawServer(Answer answer, bool closeAfterReply = false, bool resetAfterReply = false)
        : answer_(std::move(answer)), closeAfterReply_(closeAfterReply || resetAfterReply), reset_(resetAfterReply) {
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
        if (reset_) {
            // Time for the client to read what was written, so that the reset cuts what
            // follows rather than overtaking it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            linger now{1, 0};
            setsockopt(conn, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        close(conn);
    }

    Answer answer_;
    bool closeAfterReply_ = false;
    bool reset_ = false;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::vector<std::thread> workers_;  // only the acceptor thread adds to it
    mutable std::mutex mu_;
    std::vector<Seen> seen_;
};

inline const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

}  // namespace zarnik::testing
