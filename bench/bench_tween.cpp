// Tween engine costs: the per-frame update of the game's full capacity (600 float tweens and
// 100 sequences), of 600 and 64,000 plain float tweens, and creating + finishing tweens, with
// the heap allocations each makes. tweeny runs the same float workloads as the peer.

#include <benchmark/benchmark.h>

#include <vector>

#include <tweeny/tweeny.h>

#include "bench/AllocationCounter.h"
#include "platform/core/Engine.h"
#include "platform/tween/Tween.h"
#include "platform/tween/TweenService.h"

using namespace Platform;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

struct AllocationProbe {
    BenchAllocations::Probe probe;
    void Report(benchmark::State& state, double perItems) const {
        const double n = static_cast<double>(state.iterations()) * perItems;
        state.counters["allocs_per_tween"] = static_cast<double>(probe.Calls()) / n;
        state.counters["bytes_per_tween"] = static_cast<double>(probe.Bytes()) / n;
    }
};

void PerTween(benchmark::State& state, double tweens) {
    state.counters["per_tween"] = benchmark::Counter(
        tweens, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// --- Update --------------------------------------------------------------------------------------

// The game's capacity, full: 400 float tweens on their own and 100 sequences of two floats each.
void BM_Tweens_Update_600Floats_100Sequences(benchmark::State& state) {
    Engine engine;
    Tweens::SetCapacity(600, 100);
    std::vector<float> values(600);
    for (int i = 0; i < 400; ++i)
        Tweens::Float(0, 1, 2.0f, [v = &values[i]](float x) { *v = x; })
            .SetLoops(-1, LoopType::Yoyo)
            .SetEase(Ease::InOutSine);
    for (int i = 0; i < 100; ++i) {
        SequenceHandle s = Tweens::NewSequence();
        s.Append(Tweens::Float(0, 1, 1.0f, [v = &values[400 + i]](float x) { *v = x; }))
            .Append(Tweens::Float(1, 0, 1.0f, [v = &values[500 + i]](float x) { *v = x; }))
            .SetLoops(-1);
    }
    TweenService& svc = TweenService::Get();
    svc.Update(kFrame, kFrame);
    AllocationProbe probe;
    for (auto _ : state) {
        svc.Update(kFrame, kFrame);
        benchmark::DoNotOptimize(values.data());
    }
    probe.Report(state, 600);
    PerTween(state, 600);
}
BENCHMARK(BM_Tweens_Update_600Floats_100Sequences);

// The peer's workload: quadratic in-out float tweens of 60 s (tweeny's durations are 16-bit
// milliseconds), each frame 16 ms. Ours write through the float setter the game uses, looping
// so none ever ends; tweeny's users read the value step() returns, and are rewound outside
// the timing before they reach their end (a finished tweeny tween still does all its work).
constexpr float kPeerSeconds = 60.0f;
constexpr int kPeerFrameMs = 16;
constexpr int kRewindEvery = 3000;  // frames; 3,750 reach the end

void BM_Tweens_UpdateFloats(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    Engine engine;
    Tweens::SetCapacity(n, 0);
    std::vector<float> values(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        Tweens::Float(0, 1, kPeerSeconds, [v = &values[static_cast<size_t>(i)]](float x) { *v = x; })
            .SetEase(Ease::InOutQuad)
            .SetLoops(-1);
    TweenService& svc = TweenService::Get();
    const float frame = static_cast<float>(kPeerFrameMs) * 1e-3f;
    svc.Update(frame, frame);
    const BenchAllocations::Probe warm;  // 100 frames after the first, outside the timing
    for (int k = 0; k < 100; ++k) svc.Update(frame, frame);
    state.counters["bytes_in_100_frames"] = static_cast<double>(warm.Bytes());
    state.counters["hot_bytes"] = static_cast<double>(TweenService::HotBytesPerTween());
    AllocationProbe probe;
    for (auto _ : state) {
        svc.Update(frame, frame);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    probe.Report(state, n);
    PerTween(state, n);
}
BENCHMARK(BM_Tweens_UpdateFloats)->Arg(600)->Arg(64000);

void BM_Tweeny_UpdateFloats(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<float> values(n);
    std::vector<tweeny::tween<float>> tweens;
    tweens.reserve(n);
    for (size_t i = 0; i < n; ++i)
        tweens.push_back(tweeny::from(0.0f)
                             .to(1.0f)
                             .during(static_cast<uint16_t>(kPeerSeconds * 1000.0f))
                             .via(tweeny::easing::quadraticInOut));
    for (size_t i = 0; i < n; ++i) values[i] = tweens[i].step(kPeerFrameMs);
    const BenchAllocations::Probe warm;
    for (int k = 0; k < 100; ++k)
        for (size_t i = 0; i < n; ++i) values[i] = tweens[i].step(kPeerFrameMs);
    state.counters["bytes_in_100_frames"] = static_cast<double>(warm.Bytes());
    for (auto& t : tweens) t.seek(0.0f, true);
    AllocationProbe probe;
    int frames = 1;
    for (auto _ : state) {
        if (++frames == kRewindEvery) {
            state.PauseTiming();
            for (auto& t : tweens) t.seek(0.0f, true);
            frames = 1;
            state.ResumeTiming();
        }
        for (size_t i = 0; i < n; ++i) values[i] = tweens[i].step(kPeerFrameMs);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    probe.Report(state, static_cast<double>(n));
    PerTween(state, static_cast<double>(n));
}
BENCHMARK(BM_Tweeny_UpdateFloats)->Arg(600)->Arg(64000);

// --- Create and finish --------------------------------------------------------------------------

// 600 float tweens with a setter and an OnComplete capturing a pointer each, run to their end
// and recycled, every iteration. After the first round the pools hold everything.
void BM_Tweens_CreateAndFinish(benchmark::State& state) {
    Engine engine;
    Tweens::SetCapacity(600, 100);
    std::vector<float> values(600);
    int done = 0;
    TweenService& svc = TweenService::Get();
    auto round = [&] {
        for (size_t i = 0; i < 600; ++i)
            Tweens::Float(0, 1, 0.01f, [v = &values[i]](float x) { *v = x; })
                .SetEase(Ease::OutQuad)
                .OnComplete([d = &done] { ++*d; });
        svc.Update(0.02f, 0.02f);
    };
    round();  // warm-up
    AllocationProbe probe;
    for (auto _ : state) round();
    probe.Report(state, 600);
    PerTween(state, 600);
    if (Tweens::ActiveCount() != 0) state.SkipWithError("tweens left alive");
}
BENCHMARK(BM_Tweens_CreateAndFinish);

// The same with sequences: 100 sequences of two tweens and a callback each.
void BM_Tweens_CreateAndFinishSequences(benchmark::State& state) {
    Engine engine;
    Tweens::SetCapacity(600, 100);
    float value = 0;
    int done = 0;
    TweenService& svc = TweenService::Get();
    auto round = [&] {
        for (int i = 0; i < 100; ++i) {
            SequenceHandle s = Tweens::NewSequence();
            s.Append(Tweens::Float(0, 1, 0.005f, [v = &value](float x) { *v = x; }))
                .Join(Tweens::Float(1, 0, 0.005f, [v = &value](float x) { *v = x; }))
                .AppendCallback([d = &done] { ++*d; });
        }
        svc.Update(0.02f, 0.02f);
    };
    round();
    AllocationProbe probe;
    for (auto _ : state) round();
    probe.Report(state, 300);
    PerTween(state, 300);
}
BENCHMARK(BM_Tweens_CreateAndFinishSequences);

void BM_Tweeny_CreateAndFinish(benchmark::State& state) {
    std::vector<float> values(600);
    int done = 0;
    std::vector<tweeny::tween<float>> tweens;
    tweens.reserve(600);
    auto round = [&] {
        for (size_t i = 0; i < 600; ++i) {
            tweens.push_back(tweeny::from(0.0f).to(1.0f).during(10).via(tweeny::easing::quadraticOut));
            tweens.back().onStep([v = &values[i], d = &done](tweeny::tween<float>& t, float x) {
                *v = x;
                if (t.progress() >= 1.0f) ++*d;
                return false;
            });
        }
        for (auto& t : tweens) t.step(20);
        tweens.clear();
    };
    round();
    AllocationProbe probe;
    for (auto _ : state) round();
    probe.Report(state, 600);
    PerTween(state, 600);
}
BENCHMARK(BM_Tweeny_CreateAndFinish);

}  // namespace

BENCHMARK_MAIN();
