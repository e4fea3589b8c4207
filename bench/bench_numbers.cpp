// Costs of the large-number operations and their display texts. "allocs" is the number of
// heap allocations per call (the returned string's own buffer included; short texts fit the
// string's inline buffer and need none).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/AllocationCounter.h"
#include "numbers/KiloFormatter.h"
#include "numbers/ScientificFloat.h"

using namespace ZephyrNumbers;

namespace {

/// Runs `body` per iteration and reports the heap allocations it made per call.
template <class Body>
void Measure(benchmark::State& state, Body&& body) {
    // Constructed ahead of the loop and read after it, so whatever a benchmark allocates before
    // calling Measure stays out of the count.
    const BenchAllocations::Probe probe;
    for (auto _ : state) body();
    // Both operands become doubles to keep fractions: if 3 of 8 rotating values needed one
    // allocation each, the counter would approach 0.375, where integer division would give 0.
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(probe.Calls()) / static_cast<double>(state.iterations()));
}

const std::vector<ScientificFloat>& DisplayValues() {
    // Built on the first call only. BM_Beautify makes that call before Measure, so neither the
    // vector's allocation nor its construction is measured. The mix covers both signs and
    // exponents from -1 to 93.
    static const std::vector<ScientificFloat> values = {
        ScientificFloat(9.99f, 2),    ScientificFloat(-3.0f, -1), ScientificFloat(1.25f, 4),
        ScientificFloat(9.99999f, 5), ScientificFloat(1.5f, 15),  ScientificFloat(7.654321f, 93),
        ScientificFloat(1.0625f, 3),  ScientificFloat(-4.2f, 12),
    };
    return values;
}

void BM_Beautify(benchmark::State& state) {
    const auto& values = DisplayValues();
    size_t i = 0;
    Measure(state, [&] {
        benchmark::DoNotOptimize(Extensions::Beautify(values[i], 2));
        // Wraps from 7 back to 0, so the reported time is an average over the whole mix rather
        // than the cost of one value.
        i = (i + 1) % values.size();
    });
}
BENCHMARK(BM_Beautify);

void BM_BeautifyBelowThousand(benchmark::State& state) {
    const ScientificFloat v(5.25f, 2);
    Measure(state, [&] { benchmark::DoNotOptimize(Extensions::Beautify(v, 2)); });
}
BENCHMARK(BM_BeautifyBelowThousand);

void BM_BeautifySuffixed(benchmark::State& state) {
    const ScientificFloat v(1.23456f, 9);
    Measure(state, [&] { benchmark::DoNotOptimize(Extensions::Beautify(v, 2)); });
}
BENCHMARK(BM_BeautifySuffixed);

void BM_KiloFormat32(benchmark::State& state) {
    const int32_t values[] = {9999, 12345, 999999, 1000000, 2147483647, -25000, -500, 42};
    size_t i = 0;
    Measure(state, [&] {
        benchmark::DoNotOptimize(KiloFormatter::KiloFormat(values[i]));
        i = (i + 1) % std::size(values);
    });
}
BENCHMARK(BM_KiloFormat32);

void BM_KiloFormat64(benchmark::State& state) {
    // The smallest int64_t is written as a subtraction because 9223372036854775808 does not fit a
    // signed 64-bit literal, even with a minus sign in front.
    const int64_t values[] = {9999, 12345, 5000000000000, -9223372036854775807 - 1, 999999999999};
    size_t i = 0;
    Measure(state, [&] {
        benchmark::DoNotOptimize(KiloFormatter::KiloFormat(values[i]));
        i = (i + 1) % std::size(values);
    });
}
BENCHMARK(BM_KiloFormat64);

void BM_Add(benchmark::State& state) {
    // The exponents differ by 7, well inside the 30 decades beyond which BM_AddShortcut's case
    // applies; there the gap is 50 - 5 = 45.
    const ScientificFloat a(1.234567f, 12), b(9.87654f, 5);
    Measure(state, [&] { benchmark::DoNotOptimize(a + b); });
}
BENCHMARK(BM_Add);

void BM_AddShortcut(benchmark::State& state) {  // more than 30 decades apart
    const ScientificFloat a(1.234567f, 50), b(9.87654f, 5);
    Measure(state, [&] { benchmark::DoNotOptimize(a + b); });
}
BENCHMARK(BM_AddShortcut);

void BM_Multiply(benchmark::State& state) {
    const ScientificFloat a(1.234567f, 12), b(9.87654f, 5);
    Measure(state, [&] { benchmark::DoNotOptimize(a * b); });
}
BENCHMARK(BM_Multiply);

void BM_Divide(benchmark::State& state) {
    const ScientificFloat a(1.234567f, 12), b(9.87654f, 5);
    Measure(state, [&] { benchmark::DoNotOptimize(a / b); });
}
BENCHMARK(BM_Divide);

void BM_ToStringAndParse(benchmark::State& state) {
    // An exponent of 1234 is far beyond the range of a double, which ends near 1.8e308.
    const ScientificFloat v(1.234567f, 1234);
    // Time and allocations cover both directions, including the temporary string that ToString
    // hands to the parser.
    Measure(state, [&] { benchmark::DoNotOptimize(Extensions::ParseScientificFloatString(v.ToString())); });
}
BENCHMARK(BM_ToStringAndParse);

void BM_ParseDigitString(benchmark::State& state) {
    // Filled before Measure, so the buffer of up to a million digits is not counted as an
    // allocation of the parser.
    const std::string digits(static_cast<size_t>(state.range(0)), '7');
    Measure(state, [&] { benchmark::DoNotOptimize(Extensions::ParseScientificFloat(digits)); });
}
BENCHMARK(BM_ParseDigitString)->Arg(10)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
