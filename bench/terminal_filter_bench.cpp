// The terminal filter that every byte of standard output and standard error passes
// (TerminalBuf): text as the listings and exports print it, into a sink that only counts.
// Plain ASCII is what nearly all output is; the UTF-8 corpus has an accented letter every
// ten bytes or so; the masked runs have the API key set (and absent from the text), as every
// command that sends requests has it. Rows are written one line at a time, as the printers
// do; "Whole" is one write of the corpus.
//
// The figures, and how the instructions per byte were counted, are in bench/README.md.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/output.h"

namespace {

using zarnik::cli::TerminalBuf;

// Takes every byte and keeps only their count.
class CountingBuf : public std::streambuf {
public:
    std::size_t count = 0;

protected:
    int_type overflow(int_type c) override {
        ++count;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<std::size_t>(n);
        return n;
    }
};

// About 4 MB of route-list rows (tab-separated, one line each).
std::vector<std::string> plainRows() {
    std::vector<std::string> rows;
    std::size_t bytes = 0;
    for (int i = 0; bytes < (4u << 20); ++i) {
        rows.push_back(fmt::format("/shop/category-{}/product-{}\tGET\tflow-checkout-{}\t{}\t2026-12-{:02} 10:{:02}\n",
                                   i % 97, i, i % 13, i % 3 ? "live" : "draft", i % 28 + 1, i % 60));
        bytes += rows.back().size();
    }
    return rows;
}

// The same rows with a two-byte letter every ten bytes or so.
std::vector<std::string> utf8Rows() {
    std::vector<std::string> rows = plainRows();
    for (std::string& r : rows)
        for (std::size_t at = 7; at < r.size(); at += 11)
            if (r[at] != '\t' && r[at] != '\n') r.replace(at, 1, "\xC3\xA9");
    return rows;
}

std::size_t sizeOf(const std::vector<std::string>& rows) {
    std::size_t n = 0;
    for (const auto& r : rows) n += r.size();
    return n;
}

void filterRows(benchmark::State& state, const std::vector<std::string>& rows, bool masked) {
    for (auto _ : state) {
        CountingBuf sink;
        {
            TerminalBuf filter(&sink);
            if (masked) filter.maskSecret("vmr_live_0123456789abcdef");
            std::ostream out(&filter);
            for (const std::string& r : rows) out << r;
        }
        benchmark::DoNotOptimize(sink.count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeOf(rows)));
}

void filterWhole(benchmark::State& state, const std::vector<std::string>& rows) {
    std::string text;
    for (const auto& r : rows) text += r;
    for (auto _ : state) {
        CountingBuf sink;
        {
            TerminalBuf filter(&sink);
            std::ostream out(&filter);
            out << text;
        }
        benchmark::DoNotOptimize(sink.count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PlainRows(benchmark::State& state) {
    static const auto rows = plainRows();
    filterRows(state, rows, false);
}
void BM_PlainRowsMasked(benchmark::State& state) {
    static const auto rows = plainRows();
    filterRows(state, rows, true);
}
void BM_PlainWhole(benchmark::State& state) {
    static const auto rows = plainRows();
    filterWhole(state, rows);
}
void BM_Utf8Rows(benchmark::State& state) {
    static const auto rows = utf8Rows();
    filterRows(state, rows, false);
}

BENCHMARK(BM_PlainRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRowsMasked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8Rows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
