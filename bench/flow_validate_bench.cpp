// Validating flows of 100, 10000 and 100000 nodes: the graph rules alone on a decoded
// document, and the whole path from JSON text (read, decode, validate).
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "formactions/flow_doc.h"
#include "formactions/flow_validator.h"

namespace {

using zarnik::formactions::FlowDoc;

// A chain from the entry through a repeating run of actions and conditions; each condition's
// else branch leaves for one shared terminal, so the walk also meets finished nodes.
std::string generateFlow(int nodes) {
    std::string out = R"({"version":2,"nodes":[{"id":"n0","type":"entry","data":{"gate":{"cookie":"sid"}}})";
    std::string edges;
    const int last = nodes - 1;  // the shared terminal
    for (int i = 1; i < last; ++i) {
        switch (i % 4) {
            case 0:
                out += fmt::format(
                    R"(,{{"id":"n{}","type":"condition","data":{{"predicate":{{"combinator":"and","clauses":[{{"field":"form.a","operator":"eq","value":"x"}}]}}}}}})",
                    i);
                break;
            case 1:
                out += fmt::format(
                    R"(,{{"id":"n{}","type":"action","data":{{"action_type":"compute","config":{{"expr":"form.a + 1","result_key":"r{}"}}}}}})",
                    i, i);
                break;
            case 2:
                out += fmt::format(
                    R"(,{{"id":"n{}","type":"action","data":{{"action_type":"graphql","config":{{"query":"{{ a }}","cache_ttl":60,"result_key":"q"}}}}}})",
                    i);
                break;
            default:
                out += fmt::format(
                    R"(,{{"id":"n{}","type":"action","data":{{"action_type":"http_request","config":{{"method":"GET","url":"https://x.example/{}"}}}}}})",
                    i, i);
        }
    }
    out += fmt::format(R"(,{{"id":"n{}","type":"terminal","data":{{}}}}],"edges":[)", last);
    for (int i = 0; i < last; ++i) {
        if (!edges.empty()) edges += ',';
        const bool branched = i == 0 || i % 4 == 0;
        edges += fmt::format(R"({{"from":"n{}","to":"n{}"{}}})", i, i + 1, branched ? R"(,"branch":"then")" : "");
        if (branched) edges += fmt::format(R"(,{{"from":"n{}","to":"n{}","branch":"else"}})", i, last);
    }
    return out + edges + "]}";
}

void BM_ValidateFlow(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto doc = zarnik::formactions::parseFlowDoc(generateFlow(n));
    if (!doc) {
        state.SkipWithError(doc.error().message.c_str());
        return;
    }
    if (auto st = zarnik::formactions::validateFlow(*doc); !st) {
        state.SkipWithError(st.error().message.c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(zarnik::formactions::validateFlow(*doc));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ValidateFlow)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ParseDecodeValidate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = generateFlow(n);
    for (auto _ : state) {
        auto doc = zarnik::formactions::parseFlowDoc(text);
        if (!doc) {
            state.SkipWithError(doc.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(zarnik::formactions::validateFlow(*doc));
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseDecodeValidate)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
