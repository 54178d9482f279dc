// `zarnik files push` of a 100 MB file as a whole process, beside `curl -F` sending the
// same three-part form to the same loopback server: wall time and peak resident memory of
// each (from /usr/bin/time), and the ratios. The upload builds its form in memory, so its
// peak is the file's size plus what the program needs besides; the goal is at most the
// size plus 30 MB, in at most twice curl's time.
#include <benchmark/benchmark.h>

#include "process_bench.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr std::size_t kFile = 100'000'000;

// One connection at a time: a request's body is read and dropped, and every request gets
// the reply of a successful site-file upload; the connection is closed after it.
class UploadSink {
public:
    UploadSink() {
        fd_ = zarnik::bench::listenOnLoopback(port_);
        thread_ = std::thread([this] { loop(); });
    }
    ~UploadSink() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/cms/graphql"; }

private:
    void loop() {
        while (true) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            serve(c);
            close(c);
        }
    }
    void serve(int c) {
        std::string head;
        if (zarnik::bench::readRequest(c, head))
            zarnik::bench::sendJSON(c, R"({"data":{"uploadSiteStatic":{"status":"ok"}}})");
    }
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

using zarnik::bench::timedRun;
using Run = zarnik::bench::TimedRun;

void BM_FilesPush100MB(benchmark::State& state) {
    UploadSink sink;
    const std::string path = "/tmp/zarnik_bench_push_" + std::to_string(getpid()) + ".css";
    {
        std::ofstream f(path, std::ios::binary);
        std::string chunk(1'000'000, 'z');
        for (std::size_t i = 0; i < kFile / chunk.size(); ++i) f << chunk;
    }
    const std::string operations =
        R"(operations={"query":"mutation UploadSiteStatic($file: Upload!, $path: String!, $draft: Boolean) {\n)"
        R"(  uploadSiteStatic(path: $path, file: $file, draft: $draft) { status }\n}",)"
        R"("variables":{"draft":true,"file":null,"path":"bench.css"}})";
    Run ours, curl;
    for (auto _ : state) {
        ours = timedRun({ZARNIK_BINARY, "files", "push", path, "--path", "bench.css", "--force", "--url", sink.url(),
                      "--key", "k"});
        curl = timedRun({"curl", "-s", "-o", "/dev/null", "-H", "Expect:", "-F", operations, "-F",
                      R"(map={"0":["variables.file"]})", "-F", "0=@" + path, sink.url()});
        if (!ours.ok || !curl.ok) {
            state.SkipWithError(ours.ok ? "curl failed" : "files push failed");
            break;
        }
    }
    std::remove(path.c_str());
    state.counters["our_s"] = ours.seconds;
    state.counters["our_peak_MiB"] = ours.peakMiB;
    state.counters["curl_s"] = curl.seconds;
    state.counters["curl_peak_MiB"] = curl.peakMiB;
    state.counters["file_MiB"] = double(kFile) / (1024.0 * 1024.0);
    state.counters["time_ratio"] = curl.seconds > 0 ? ours.seconds / curl.seconds : 0;
}
BENCHMARK(BM_FilesPush100MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
