// A 256 MiB upload (a backup archive at its cap) built as a GraphQL multipart form and sent
// to a loopback sink, and a 25 MiB download through the address-checked transport, each
// side by side with the curl program doing the same transfer against the same server.
// Reported per case: wall time and peak resident memory of ours and of curl, and the ratios.
#include <benchmark/benchmark.h>

#include "base/json_value.h"
#include "process_bench.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "cli/platform.h"
#include "cli/upload.h"
#include "safefetch/safe_fetch.h"

extern char** environ;

namespace {

using namespace zarnik;

constexpr std::size_t kArchive = 268435456;
constexpr std::size_t kAsset = 26214400;

// One connection at a time: a POST's body is read and dropped, a GET is answered with
// the asset; every reply closes its connection.
class LoopbackServer {
public:
    LoopbackServer() : asset_(kAsset, 'a') {
        fd_ = bench::listenOnLoopback(port_);
        thread_ = std::thread([this] { loop(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void loop() {
        while (!stop_) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            serve(c);
            close(c);
        }
    }
    void serve(int c) {
        std::string head;
        if (!bench::readRequest(c, head)) return;
        if (head.starts_with("POST")) {
            bench::sendJSON(c, R"({"data":{"x":{"status":"ok"}}})");
        } else {
            std::string reply = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                                std::to_string(asset_.size()) + "\r\n\r\n";
            (void)!send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            (void)!send(c, asset_.data(), asset_.size(), MSG_NOSIGNAL);
        }
    }
    std::string asset_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

LoopbackServer& server() {
    static LoopbackServer s;
    return s;
}

// Peak resident memory since the last reset, in MiB (Linux: /proc/self/status VmHWM).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

using Run = bench::TimedRun;

// curl with the arguments, under /usr/bin/time.
Run runCurl(std::vector<std::string> args) {
    args.insert(args.begin(), "curl");
    return bench::timedRun(std::move(args));
}

void report(benchmark::State& state, const Run& ours, const Run& curl) {
    state.counters["our_s"] = ours.seconds;
    state.counters["our_peak_MiB"] = ours.peakMiB;
    state.counters["curl_s"] = curl.seconds;
    state.counters["curl_peak_MiB"] = curl.peakMiB;
    state.counters["time_ratio"] = curl.seconds > 0 ? ours.seconds / curl.seconds : 0;
}

void BM_UploadArchiveAtCap(benchmark::State& state) {
    const std::string url = server().base() + "/cms/graphql";
    const std::string path = "/tmp/zarnik_bench_archive.bin";
    {
        std::ofstream f(path, std::ios::binary);
        std::string chunk(1 << 20, 'z');
        for (std::size_t i = 0; i < kArchive / chunk.size(); ++i) f << chunk;
    }
    Run ours, curl;
    for (auto _ : state) {
        resetPeak();
        auto start = std::chrono::steady_clock::now();
        {
            // As the backup sender does: the archive read whole, then the form built.
            std::string archive(kArchive, '\0');
            std::ifstream(path, std::ios::binary).read(archive.data(), std::streamsize(kArchive));
            std::istringstream in;
            std::ostringstream out, err;
            Context ctx{in, out, err, [](std::string_view) { return std::optional<std::string>(); }, false,
                        [](std::chrono::milliseconds) {}, [] { return std::chrono::system_clock::now(); }, {}};
            cli::PlatformClient client(ctx, {url, "k"}, 0);
            auto form = cli::beginSingleFileForm("mutation RestoreBackup($file: Upload!) { r }",
                                                 base::json::Value{{"file", nullptr}});
            if (!form || !cli::addFilePart(*form, "archive.tar.gz", archive)) state.SkipWithError("form");
            archive.clear();
            archive.shrink_to_fit();
            auto sendStart = std::chrono::steady_clock::now();
            auto resp = cli::postForm(client, std::move(*form), cli::kBackupUploadReplyCap);
            state.counters["our_send_s"] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sendStart).count();
            if (!resp || resp->status != 200) state.SkipWithError("upload failed");
        }
        ours = {.ok = true,
                .seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                .peakMiB = peakMiB()};
        curl = runCurl({"-s", "-o", "/dev/null", "-H", "Expect:", "-F",
                        R"(operations={"query":"mutation RestoreBackup($file: Upload!) { r }","variables":{"file":null}})",
                        "-F", R"(map={"0":["variables.file"]})", "-F", "0=@" + path, url});
    }
    std::remove(path.c_str());
    report(state, ours, curl);
}

void BM_DownloadThroughCheckedTransport(benchmark::State& state) {
    const std::string url = server().base() + "/asset.bin";
    const std::vector<std::string> loopback = {"127.0.0.0/8"};
    Run ours, curl;
    for (auto _ : state) {
        resetPeak();
        auto start = std::chrono::steady_clock::now();
        {
            auto bytes = safefetch::downloadSiteAsset(url, safefetch::kMediaFromUrlLimit, loopback);
            if (!bytes || bytes->size() != kAsset) state.SkipWithError("download failed");
        }
        ours = {.ok = true,
                .seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                .peakMiB = peakMiB()};
        curl = runCurl({"-s", "-o", "/dev/null", url});
    }
    report(state, ours, curl);
}

}  // namespace

BENCHMARK(BM_UploadArchiveAtCap)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadThroughCheckedTransport)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
