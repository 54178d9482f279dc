// Member lookup by name in a decoded reply: member(obj, name) tries every key, exactly first
// and else without regard to case, so each lookup compares the name with every other key of
// the object. A route row of 12 members is looked up by each of its 12 field names (the
// decoders' access pattern); a second object holds keys with non-ASCII letters (the full
// folding path) and a third is looked up by names in another case.
//
// Figures (Release; CPU time per 12 lookups; the smallest median of 5 repetitions over three
// interleaved runs of each build, on a shared 8-core machine at a load average near 18):
//                              every key through ICU folding   ASCII fast path
//   BM_MemberExactAscii               1555 ns                      437 ns
//   BM_MemberOtherCaseAscii           2374 ns                      553 ns
//   BM_MemberNonAsciiKeys             4240 ns                     3662 ns
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/json_records.h"
#include "base/json_value.h"

namespace {

namespace json = zarnik::base::json;

const std::vector<std::string> kRouteFields = {"id",         "path",        "method",     "flow_slug",
                                               "page_slug",  "title",       "created_at", "updated_at",
                                               "member_only", "cache_ttl", "redirect_to", "status"};

json::Value objectOf(const std::vector<std::string>& keys) {
    json::Value v = json::Value::object();
    for (const auto& k : keys) v[k] = 1;
    return v;
}

void lookups(benchmark::State& state, const std::vector<std::string>& keys, const std::vector<std::string>& names) {
    const json::Value obj = objectOf(keys);
    for (auto _ : state)
        for (const auto& n : names) benchmark::DoNotOptimize(json::member(obj, n));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

void BM_MemberExactAscii(benchmark::State& state) { lookups(state, kRouteFields, kRouteFields); }

void BM_MemberOtherCaseAscii(benchmark::State& state) {
    std::vector<std::string> upper;
    for (std::string n : kRouteFields) {
        for (char& c : n) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        upper.push_back(n);
    }
    lookups(state, kRouteFields, upper);
}

void BM_MemberNonAsciiKeys(benchmark::State& state) {
    std::vector<std::string> keys;
    for (const auto& n : kRouteFields) keys.push_back("\u00e9t\u00e9_" + n);
    lookups(state, keys, keys);
}

}  // namespace

BENCHMARK(BM_MemberExactAscii);
BENCHMARK(BM_MemberOtherCaseAscii);
BENCHMARK(BM_MemberNonAsciiKeys);
BENCHMARK_MAIN();
