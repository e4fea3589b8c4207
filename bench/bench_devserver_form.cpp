// The development server's form decoding: what a form of N fields costs before the secret key
// can be checked. The peer is httplib's own query-text parser (into its multimap of
// parameters, which neither keeps the order nor finds repeated names), as its users call it.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <string>

#include "tools/gm-devserver/Form.h"

namespace {

/// A form of `fields` distinct names ("f0=v&f1=v&..."), the shape that costs a repeat check most.
std::string DistinctFields(int64_t fields) {
    std::string body;
    for (int64_t i = 0; i < fields; ++i)
        body += (i ? "&f" : "f") + std::to_string(i) + "=v%20" + std::to_string(i);
    return body;
}

void BM_ParseForm(benchmark::State& state) {
    const std::string body = DistinctFields(state.range(0));
    for (auto _ : state) {
        auto form = GmDevServer::ParseForm(body);
        if (!form) state.SkipWithError("the form was refused");
        benchmark::DoNotOptimize(form);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseForm)->RangeMultiplier(8)->Range(64, 1 << 18)->Complexity()->Unit(benchmark::kMicrosecond);

void BM_HttplibParseQueryText(benchmark::State& state) {
    const std::string body = DistinctFields(state.range(0));
    for (auto _ : state) {
        httplib::Params params;
        httplib::detail::parse_query_text(body, params);
        benchmark::DoNotOptimize(params);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HttplibParseQueryText)
    ->RangeMultiplier(8)
    ->Range(64, 1 << 18)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
