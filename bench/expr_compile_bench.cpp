// Compiles the expressions of the recorded platform cases in a loop against the flow
// expression environment (the configuration entry point and, for cases that have one,
// the predicate entry point). Reports compiles per second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "../tests/lang/expr/test_env.h"
#include "base/json_reader.h"
#include "lang/expr/expr.h"

namespace {

using namespace zarnik::lang::expr;

struct Corpus {
    std::vector<std::string> sources;
    std::vector<std::string> predicates;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        std::ifstream in(std::string(ZARNIK_SOURCE_DIR) + "/tests/fixtures/reference/expr-conformance.jsonl");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            auto j = *zarnik::base::json::parse(line);
            out.sources.push_back(j.at("src").get<std::string>());
            if (j.contains("pred")) out.predicates.push_back(j.at("src").get<std::string>());
        }
        return out;
    }();
    return c;
}

void run(benchmark::State& state, const std::vector<std::string>& sources, bool predicate, bool okOnly) {
    const Environment env = testing::partEnvironment(predicate);
    const Options opts = testing::partOptions();
    std::vector<std::string> selected;
    for (const auto& s : sources)
        if (!okOnly || compile(s, env, opts)) selected.push_back(s);
    if (selected.empty()) {
        state.SkipWithError("no expressions (is the conformance file present?)");
        return;
    }
    std::size_t ok = 0;
    for (auto _ : state) {
        for (const auto& s : selected) {
            auto r = compile(s, env, opts);
            ok += r.has_value();
            benchmark::DoNotOptimize(r);
        }
    }
    const auto compiles = static_cast<double>(state.iterations() * selected.size());
    state.counters["compiles/s"] = benchmark::Counter(compiles, benchmark::Counter::kIsRate);
    state.counters["expressions"] = static_cast<double>(selected.size());
    benchmark::DoNotOptimize(ok);
}

void BM_ExprCompileConformance(benchmark::State& state) { run(state, corpus().sources, false, false); }
void BM_ExprCompileAccepted(benchmark::State& state) { run(state, corpus().sources, false, true); }
void BM_ExprCompilePredicates(benchmark::State& state) { run(state, corpus().predicates, true, false); }

}  // namespace

BENCHMARK(BM_ExprCompileConformance);
BENCHMARK(BM_ExprCompileAccepted);
BENCHMARK(BM_ExprCompilePredicates);
BENCHMARK_MAIN();
