#pragma once
// A bare HTTP/1.1 server on 127.0.0.1 run by one thread over plain POSIX sockets, for the
// tests of connection reuse: it reads each request (head and Content-Length body), records
// it with the connection it came on, and does what `answer` says: write a reply and keep
// the connection, write a reply and then close it (without telling the client), or close
// it without a word. Requests are handled one at a time in arrival order, so a test knows
// exactly what the server had done when its call returns.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zarnik::testing {

class SequentialServer {
public:
    struct Seen {
        int connection = 0;    // 0, 1, ... in accept order
        int onConnection = 0;  // 0 for the first request read on that connection
        std::string head;      // request line and headers, without the blank line
        std::string body;
    };
    struct Action {
        std::optional<std::string> reply;  // nullopt: close without replying
        bool closeAfter = false;           // close once the reply is written
    };
    using Answer = std::function<Action(const Seen&)>;

    static constexpr const char* kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

    explicit SequentialServer(Answer answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("sequential server: cannot listen on 127.0.0.1");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~SequentialServer() {
        stop_ = true;
        thread_.join();
        for (Conn& c : conns_)
            if (c.fd >= 0) ::close(c.fd);
        ::close(listener_);
    }
    SequentialServer(const SequentialServer&) = delete;
    SequentialServer& operator=(const SequentialServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mu_);
        return seen_;
    }
    int connections() const { return accepted_; }
    // Connections the server has closed so far.
    int closed() const { return closed_; }

private:
    struct Conn {
        int fd = -1;
        int index = 0;
        int count = 0;
        std::string buf;
    };

    void loop() {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const Conn& c : conns_) fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int fd = ::accept(listener_, nullptr, nullptr);
                if (fd >= 0) conns_.push_back({fd, accepted_++, 0, {}});
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                Conn& c = conns_[i - 1];
                char chunk[65536];
                ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    drop(c);
                    continue;
                }
                c.buf.append(chunk, std::size_t(n));
                handle(c);
            }
            std::erase_if(conns_, [](const Conn& c) { return c.fd < 0; });
        }
    }

    // Answers every whole request in the buffer.
    void handle(Conn& c) {
        while (c.fd >= 0) {
            std::size_t end = c.buf.find("\r\n\r\n");
            if (end == std::string::npos) return;
            std::size_t length = 0;
            std::string head = c.buf.substr(0, end);
            if (auto cl = head.find("Content-Length: "); cl != std::string::npos)
                length = std::stoul(head.substr(cl + 16));
            if (c.buf.size() < end + 4 + length) return;
            Seen s{c.index, c.count++, head, c.buf.substr(end + 4, length)};
            c.buf.erase(0, end + 4 + length);
            {
                std::lock_guard lock(mu_);
                seen_.push_back(s);
            }
            Action a = answer_(s);
            if (a.reply) {
                std::size_t off = 0;
                while (off < a.reply->size()) {
                    ssize_t w = ::send(c.fd, a.reply->data() + off, a.reply->size() - off, MSG_NOSIGNAL);
                    if (w <= 0) break;
                    off += std::size_t(w);
                }
            }
            if (!a.reply || a.closeAfter) drop(c);
        }
    }

    void drop(Conn& c) {
        ::close(c.fd);
        c.fd = -1;
        ++closed_;
    }

    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> closed_{0};
    std::vector<Conn> conns_;  // the server thread's own
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<Seen> seen_;
};

}  // namespace zarnik::testing
