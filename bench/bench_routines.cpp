// Cost of resuming routines that wait one frame, with many alive, next to Boost.Coroutine2
// resuming the same number of stackful coroutines.

#include <benchmark/benchmark.h>

#include <boost/coroutine2/all.hpp>

#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/RoutineScheduler.h"

namespace {

// The body never returns, so the number of live routines stays at its starting value however many
// passes are timed. The counter comes in as a pointer because the coroutine outlives the call that
// made it; the int it points to must outlast every resume.
Platform::Routine EveryFrame(int64_t* counter) {
    for (;;) {
        ++*counter;
        co_yield nullptr;
    }
}

// One scheduler pass over `count` routines that each wait one frame.
void BM_RoutineResumeNextFrame(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Platform::Engine engine;
    Platform::RoutineScheduler& scheduler = engine.Routines();
    int64_t counter = 0;
    for (int i = 0; i < count; ++i) scheduler.Start(EveryFrame(&counter), nullptr);
    // The loop adds one before each pass, so the first timed pass is frame 2 and no two passes
    // share a frame number.
    uint64_t frame = 1;
    for (auto _ : state) {
        ++frame;
        scheduler.ResumeFrame(frame, 0.0, 0.0);
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * count);
    // kIsRate divides the resumes by the timed seconds and kInvert flips the result to seconds per
    // resume. For example, 100 passes over 10,000 routines in 0.02 s give 0.02 / 1,000,000 = 2e-8,
    // printed as 20n.
    state.counters["ns_per_resume"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoutineResumeNextFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The whole engine frame with 10,000 such routines (loop overhead included).
void BM_EngineTickWithRoutines(benchmark::State& state) {
    Platform::Engine engine;
    int64_t counter = 0;
    // This count is repeated in SetItemsProcessed() below; change both together or the reported
    // rate is wrong.
    for (int i = 0; i < 10000; ++i) engine.Routines().Start(EveryFrame(&counter), nullptr);
    for (auto _ : state) engine.Tick();
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_EngineTickWithRoutines)->Unit(benchmark::kMicrosecond);

void BM_BoostCoroutine2Resume(benchmark::State& state) {
    using Coro = boost::coroutines2::coroutine<void>;
    const int count = static_cast<int>(state.range(0));
    int64_t counter = 0;
    // Declared after the counter, so the coroutines are destroyed, and their endless loops
    // unwound, while the counter they capture by reference still exists.
    std::vector<Coro::pull_type> coroutines;
    coroutines.reserve(static_cast<size_t>(count));
    // Constructing a pull_type already runs its body to the first yield(). The counter therefore
    // equals count before timing starts, and each later c() is purely a resume.
    for (int i = 0; i < count; ++i)
        coroutines.emplace_back(boost::coroutines2::fixedsize_stack(16 * 1024),
                                [&counter](Coro::push_type& yield) {
                                    for (;;) {
                                        ++counter;
                                        yield();
                                    }
                                });
    for (auto _ : state)
        for (auto& c : coroutines) c();
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ns_per_resume"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BoostCoroutine2Resume)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
