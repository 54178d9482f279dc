// `zarnik entity create-batch <slug> - --ndjson` of 10,000 rows against the fake platform,
// the whole program as a child process: wall time per row, the child's CPU time and peak
// resident memory, and how many connections the run opened (distinct client ports seen by
// the server). Every row is one mutation, so the connection count shows whether the
// command keeps one connection for the batch or dials once per row.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/json_value.h"
#include "support/fake_platform.h"

namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using Json = zarnik::base::json::Value;

constexpr int kRows = 10000;

std::string writeRows() {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("zarnik-create-batch-" + std::to_string(::getpid()) + ".ndjson"))
                           .string();
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < kRows; ++i)
        out << R"({"title":"row )" << i << R"(","price":19.99,"tags":["a","b"],"n":)" << i << "}\n";
    return path;
}

void BM_EntityCreateBatchWholeProcess(benchmark::State& state) {
    const std::string rows = writeRows();
    long peakKiB = 0;
    double cpuSeconds = 0;
    double connections = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FakePlatform api;
        auto counter = std::make_shared<std::atomic<int>>(0);
        api.on("Create", [counter](const RecordedRequest&) {
            int i = (*counter)++;
            return Reply{.body = Json{{"data", {{"createBlogPost", {{"id", "n" + std::to_string(i)}}}}}}.dump()};
        });
        const std::string url = api.url();
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            int in = open(rows.c_str(), O_RDONLY);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(in, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(ZARNIK_BINARY, ZARNIK_BINARY, "entity", "create-batch", "blog-post", "-", "--ndjson", "--url",
                  url.c_str(), "--key", "k", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("create-batch did not exit 0");
            break;
        }
        state.PauseTiming();
        auto reqs = api.requests();
        if (reqs.size() != kRows) {
            state.SkipWithError("the server did not see one request per row");
            break;
        }
        std::set<int> ports;
        for (const RecordedRequest& r : reqs) ports.insert(r.remotePort);
        connections += static_cast<double>(ports.size());
        state.ResumeTiming();
        peakKiB = std::max(peakKiB, usage.ru_maxrss);
        cpuSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    std::filesystem::remove(rows);
    const auto n = static_cast<double>(state.iterations());
    state.counters["rows"] = kRows;
    state.counters["us_per_row"] = seconds / n / kRows * 1e6;
    state.counters["connections"] = connections / n;
    state.counters["child_cpu_s"] = cpuSeconds / n;
    state.counters["peak_rss_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}
BENCHMARK(BM_EntityCreateBatchWholeProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
