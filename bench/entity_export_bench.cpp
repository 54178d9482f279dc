// The all-fields row export, `entity items <slug> --all-fields --limit 0 --json`, over the
// export ceiling of 20000 rows of 20 properties served by the fake platform: the whole
// program as a child process (time, and its peak resident memory as a counter), and the
// fake's own serving of the same 200 pages to a bare HTTP client for comparison.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/http.h"
#include "base/json_value.h"
#include "support/fake_platform.h"

namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using Json = zarnik::base::json::Value;

constexpr int kRows = 20000;
constexpr int kProperties = 20;
constexpr int kPage = 100;

std::string schemaReply() {
    Json props = Json::array();
    for (int p = 0; p < kProperties; ++p) props.push_back(Json{{"name", "field" + std::to_string(p)}, {"type_slug", "string"}});
    return Json{{"data", {{"entity", {{"slug", "article"}, {"properties", props}}}}}}.dump();
}

// One reply body per page offset, built before the clock runs.
std::map<long long, std::string> pageReplies() {
    std::map<long long, std::string> pages;
    for (int offset = 0; offset < kRows; offset += kPage) {
        Json rows = Json::array();
        for (int i = offset; i < offset + kPage; ++i) {
            Json row = {{"id", std::to_string(i)}};
            for (int p = 0; p < kProperties; ++p)
                row["field" + std::to_string(p)] = "value " + std::to_string(i) + "/" + std::to_string(p);
            row["created_at"] = "2026-01-01T00:00:00Z";
            row["updated_at"] = "2026-01-02T00:00:00Z";
            rows.push_back(std::move(row));
        }
        pages[offset] = Json{{"data", {{"articles", rows}}}}.dump();
    }
    return pages;
}

void serve(FakePlatform& api, const std::map<long long, std::string>& pages) {
    api.on("EntitySchema", schemaReply());
    api.on("Items", [&pages](const RecordedRequest& r) {
        auto it = pages.find(r.variables.value("offset", 0LL));
        return Reply{.body = it == pages.end() ? std::string(R"({"data":{"articles":[]}})") : it->second};
    });
}

void BM_EntityExportWholeProcess(benchmark::State& state) {
    const auto pages = pageReplies();
    FakePlatform api;
    serve(api, pages);
    const std::string url = api.url();
    long peakKiB = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(ZARNIK_BINARY, ZARNIK_BINARY, "entity", "items", "article", "--all-fields", "--limit", "0", "--json",
                  "--url", url.c_str(), "--key", "k", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the export did not exit 0");
            break;
        }
        peakKiB = std::max(peakKiB, usage.ru_maxrss);
        cpuSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    state.counters["rows"] = kRows;
    state.counters["child_cpu_s"] = cpuSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EntityExportWholeProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_EntityExportFakeServingOnly(benchmark::State& state) {
    const auto pages = pageReplies();
    FakePlatform api;
    serve(api, pages);
    zarnik::base::http::Client client(zarnik::base::http::timeoutSeconds(30));
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int offset = 0; offset < kRows; offset += kPage) {
            zarnik::base::http::Request req;
            req.url = api.url();
            req.headers.push_back({"Content-Type", "application/json"});
            req.body = Json{{"query", "query Items { articles { id } }"},
                            {"variables", {{"limit", kPage}, {"offset", offset}}}}
                           .dump();
            auto resp = client.send(req, 64 << 20);
            if (!resp) {
                state.SkipWithError(resp.error().message.c_str());
                return;
            }
            bytes += resp->body.size();
        }
    }
    state.counters["reply_MiB_per_run"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_EntityExportFakeServingOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
