// zarnik validate on generated inputs: a site bundle of 200 flows of 50 nodes, each with
// Liquid strings, a static query and expressions; one flow of 20000 such nodes; and a flow
// of 20000 plain nodes (about 3.5 MB: an http_post with a url and a number each), whose
// decode and checks are also timed on their own. The inputs are also written to files
// (argv: --corpus-dir=DIR, default the working directory) so the whole process can be
// timed beside other tools (`time zarnik validate F` against `time jq empty F`).
//
// Figures for validate-plain-20000.json (3.2 MB), taken on a shared 8-core machine with a
// load average near 38, so they are noisy and only side-by-side ratios mean much:
//   BM_ValidateFlowBytesPlain20000Nodes (decode and checks): 31 ms CPU;
//   BM_ValidatePlainFlow20000Nodes (runValidate from a stream): 37 ms CPU;
//   whole process, user time: zarnik validate 0.22-0.25 s, jq empty 0.21-0.39 s. The rest
//   of zarnik's time is the file read (byte by byte through a stream iterator) and start-up.
// A config of 100000 keys: BM_ValidateWideConfig100000Keys 63 ms CPU; the whole process
// 0.31 s user time, where the walk that looked each key up again took 16 s.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/context.h"
#include "cli/validate.h"
#include "formactions/validate_checks.h"

namespace {

std::string chainFlow(int nodes, int seed) {
    std::ostringstream o;
    o << R"({"version":2,"nodes":[{"id":"start","type":"entry"})";
    for (int i = 1; i < nodes; ++i) {
        o << ",";
        switch (i % 5) {
            case 1:
                o << R"({"id":"n)" << i << R"(","type":"condition","data":{"predicate_expr":"len(form.name) > )" << (i % 7)
                  << R"( && form.email != ''"}})";
                break;
            case 2:
                o << R"({"id":"n)" << i
                  << R"(","type":"action","data":{"action_type":"graphql","config":{"query":"query Posts)" << seed << "_" << i
                  << R"(($first: Int!) { posts(first: $first) { id title slug author { name } } }","cache_ttl":60}}})";
                break;
            case 3:
                o << R"({"id":"n)" << i
                  << R"(","type":"action","data":{"action_type":"send_email","config":{"to":"{{ form.email }}","subject":"Hello {{ form.name | capitalize }}","body":"{% for p in results.posts %}{{ p.title }}\n{% endfor %}","smtp":{"host":"smtp.example.test","password":"secret://smtp_pass"}}}})";
                break;
            case 4:
                o << R"({"id":"n)" << i
                  << R"J(","type":"action","data":{"action_type":"compute","config":{"expr":"sha256_hex(form.email) + digits(form.phone)","result_key":"k)J"
                  << i << R"("}}})";
                break;
            default:
                o << R"({"id":"n)" << i
                  << R"(","type":"action","data":{"action_type":"http_post","config":{"url":"https://hooks.example.test/{{ form.id }}","headers":{"Authorization":"secret://hook_token"}}}})";
        }
    }
    o << R"(,{"id":"end","type":"action","data":{"action_type":"respond_json","config":{"body":"{\"ok\":true}"}}}],"edges":[)";
    // A chain; each condition continues on its then branch.
    for (int i = 0; i < nodes; ++i) {
        if (i) o << ",";
        std::string from = i == 0 ? "start" : "n" + std::to_string(i);
        std::string to = i + 1 < nodes ? "n" + std::to_string(i + 1) : "end";
        o << R"({"from":")" << from << R"(","to":")" << to << '"';
        if (i % 5 == 1) o << R"(,"branch":"then")";
        o << "}";
    }
    o << "]}";
    return o.str();
}

std::string bundle(int flows, int nodes) {
    std::ostringstream o;
    o << R"({"format":"velmora-flows","flows":[)";
    for (int f = 0; f < flows; ++f) {
        if (f) o << ",";
        o << R"({"format":"velmora-flow","version":1,"handle":{"slug":"flow-)" << f << R"("},"flow":)"
          << chainFlow(nodes, f) << "}";
    }
    o << "]}";
    return o.str();
}

std::string plainFlow(int nodes) {
    std::ostringstream o;
    o << R"({"version":2,"nodes":[{"id":"start","type":"entry"})";
    for (int i = 1; i < nodes; ++i)
        o << R"(,{"id":"n)" << i << R"(","type":"action","data":{"action_type":"http_post","config":{"url":"https://hooks.example.test/)"
          << i << R"(","timeout":30}}})";
    o << R"(],"edges":[)";
    for (int i = 1; i < nodes; ++i) {
        if (i > 1) o << ",";
        o << R"({"from":")" << (i == 1 ? std::string("start") : "n" + std::to_string(i - 1)) << R"(","to":"n)" << i << R"("})";
    }
    o << "]}";
    return o.str();
}

const std::string& plainCorpus() {
    static const std::string s = plainFlow(20000);
    return s;
}

const std::string& bundleCorpus() {
    static const std::string s = bundle(200, 50);
    return s;
}
const std::string& bigFlowCorpus() {
    static const std::string s = chainFlow(20000, 0);
    return s;
}

int runOn(const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out, err;
    zarnik::Context ctx{in, out, err, [](std::string_view) { return std::optional<std::string>(); }, false,
                        [](std::chrono::milliseconds) {}, [] { return std::chrono::system_clock::now(); }, {}};
    std::vector<std::string> args{"-"};
    return zarnik::cli::runValidate(ctx, args);
}

void BM_ValidateBundle200x50(benchmark::State& state) {
    const std::string& input = bundleCorpus();
    for (auto _ : state) benchmark::DoNotOptimize(runOn(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["flows/s"] = benchmark::Counter(200.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ValidateBundle200x50)->Unit(benchmark::kMillisecond);

void BM_ValidateFlow20000Nodes(benchmark::State& state) {
    const std::string& input = bigFlowCorpus();
    for (auto _ : state) benchmark::DoNotOptimize(runOn(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ValidateFlow20000Nodes)->Unit(benchmark::kMillisecond);

void BM_ValidatePlainFlow20000Nodes(benchmark::State& state) {
    const std::string& input = plainCorpus();
    for (auto _ : state) benchmark::DoNotOptimize(runOn(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ValidatePlainFlow20000Nodes)->Unit(benchmark::kMillisecond);

// The decode and the checks alone, without reading or printing.
void BM_ValidateFlowBytesPlain20000Nodes(benchmark::State& state) {
    const std::string& input = plainCorpus();
    for (auto _ : state) benchmark::DoNotOptimize(zarnik::formactions::validateFlowBytes(input, "-"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ValidateFlowBytesPlain20000Nodes)->Unit(benchmark::kMillisecond);

// A config object of 100000 keys: the walk is linear in them.
void BM_ValidateWideConfig100000Keys(benchmark::State& state) {
    static const std::string input = [] {
        std::ostringstream o;
        o << R"({"version":2,"nodes":[{"id":"s","type":"entry"},{"id":"a","type":"action","data":{"action_type":"http_post","config":{)";
        for (int i = 0; i < 100000; ++i) o << (i ? "," : "") << "\"k" << (100000 - i) << R"(":"v")";
        o << R"(}}}],"edges":[{"from":"s","to":"a"}]})";
        return o.str();
    }();
    for (auto _ : state) benchmark::DoNotOptimize(zarnik::formactions::validateFlowBytes(input, "-"));
}
BENCHMARK(BM_ValidateWideConfig100000Keys)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::string dir = ".";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--corpus-dir=", 0) == 0)
            dir = a.substr(13);
        else
            rest.push_back(argv[i]);
    }
    std::ofstream(dir + "/validate-bundle-200x50.json") << bundleCorpus();
    std::ofstream(dir + "/validate-flow-20000.json") << bigFlowCorpus();
    std::ofstream(dir + "/validate-plain-20000.json") << plainCorpus();
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
