// `zarnik backup download` of a 1 GiB archive from a loopback server, run as a whole
// process beside `curl -o` fetching the same URL: wall time, throughput and the child's
// peak resident memory. The download streams, so its peak memory must not grow with the
// archive; the 64 MiB run is there to show that.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers every GET with 200 and `size` bytes of a fixed pattern that begins with the gzip
// magic (the client refuses a reply that does not), one connection at a time.
class ArchiveServer {
public:
    explicit ArchiveServer(std::uint64_t size) : size_(size), chunk_(1 << 20, '\x5a') {
        chunk_[0] = '\x1f';
        chunk_[1] = '\x8b';
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ArchiveServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/cms/graphql"; }
    std::string downloadUrl() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/cms/backups/download?id=bench";
    }

private:
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: " +
                               std::to_string(size_) + "\r\nConnection: close\r\n\r\n";
            bool ok = writeAll(c, head.data(), head.size());
            for (std::uint64_t left = size_; ok && left > 0;) {
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk_.size()));
                ok = writeAll(c, chunk_.data(), n);
                left -= n;
            }
            ::close(c);
        }
    }
    static bool writeAll(int fd, const char* p, std::size_t n) {
        while (n > 0) {
            ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    std::uint64_t size_;
    std::string chunk_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct ChildRun {
    int status = -1;
    long peakKiB = 0;
};

// Runs argv with stdout and stderr sent to /dev/null; the child's own peak resident size.
ChildRun runChild(const std::vector<std::string>& argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::FILE* null = std::fopen("/dev/null", "w");
        ::dup2(::fileno(null), 1);
        ::dup2(::fileno(null), 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

std::string zarnikBinary() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zarnik").string();
}

std::string scratchFile(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("zarnik-bench-") + name)).string();
}

void downloadBench(benchmark::State& state, bool withCurl) {
    const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) << 20;
    ArchiveServer server(size);
    const std::string out = scratchFile(withCurl ? "curl.tar.gz" : "zarnik.tar.gz");
    long peak = 0;
    for (auto _ : state) {
        ChildRun r = withCurl ? runChild({"curl", "-s", "-o", out, "-H", "X-API-Key: k", server.downloadUrl()})
                              : runChild({zarnikBinary(), "backup", "download", "bench", "-o", out, "--url",
                                          server.endpoint(), "--key", "k"});
        if (r.status != 0 || std::filesystem::file_size(out) != size) {
            state.SkipWithError("download failed");
            break;
        }
        peak = std::max(peak, r.peakKiB);
    }
    std::filesystem::remove(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_ZarnikBackupDownload(benchmark::State& state) { downloadBench(state, false); }
void BM_CurlDownload(benchmark::State& state) { downloadBench(state, true); }

// Sizes in MiB: 64 and 1024. Each pair runs in the same process, one after the other.
BENCHMARK(BM_ZarnikBackupDownload)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
