#pragma once
// What the whole-process benches share: a listening socket on loopback and a command run
// under /usr/bin/time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace zarnik::bench {

// A socket listening on 127.0.0.1 at a port the system picks, stored in `port`.
inline int listenOnLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 8);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// Reads one request from the connection: its head into `head`, its body (by its
// Content-Length) read and dropped. False when the peer closed first.
inline bool readRequest(int c, std::string& head) {
    std::vector<char> buf(1 << 20);
    std::size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(c, buf.data(), buf.size(), 0);
        if (n <= 0) return false;
        head.append(buf.data(), std::size_t(n));
    }
    std::size_t length = 0;
    for (std::string key : {"Content-Length: ", "content-length: "}) {
        if (auto p = head.find(key); p != std::string::npos) length = std::stoull(head.substr(p + key.size()));
    }
    std::size_t got = head.size() - end - 4;
    while (got < length) {
        ssize_t n = recv(c, buf.data(), buf.size(), 0);
        if (n <= 0) return false;
        got += std::size_t(n);
    }
    return true;
}

// A 200 reply carrying the JSON body; the connection closes after it.
inline void sendJSON(int c, const std::string& body) {
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
}

struct TimedRun {
    bool ok = false;  // exited with 0
    double seconds = 0;
    double peakMiB = 0;
};

// The command under /usr/bin/time, whose own child it is, so that its peak counts only its
// own pages (a process spawned from the bench would count the bench's pages as its own
// until it execs); its output goes to /dev/null.
inline TimedRun timedRun(std::vector<std::string> args) {
    const std::string peakFile = "/tmp/zarnik_bench_peak_" + std::to_string(getpid()) + ".txt";
    args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/usr/bin/time", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);
    TimedRun r;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double kib = 0;
    std::ifstream(peakFile) >> kib;
    r.peakMiB = kib / 1024.0;
    std::remove(peakFile.c_str());
    return r;
}

}  // namespace zarnik::bench
