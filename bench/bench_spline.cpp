// Spline costs on a 500 m winding path: nearest-point queries, follower updates, and the
// table rebuild that follows appending a control point.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/spline/Spline.h"

using namespace Platform;

namespace {

// Control points every 10 m along +Z, winding sideways and gently up and down.
Spline* MakePath(float metres) {
    // Each caller constructs its Engine before calling this. The bound is inclusive: 500 m gives
    // 51 points, at z = 0, 10, ... 500.
    Spline* s = GameObject::Create("path")->AddComponent<Spline>();
    std::vector<Vec3> points;
    for (float z = 0; z <= metres; z += 10.0f)
        points.push_back({6.0f * std::sin(z * 0.02f), 1.5f * std::sin(z * 0.05f), z});
    s->SetControlPoints(points);
    return s;
}

void BM_Spline_NearestPoint_500m(benchmark::State& state) {
    Engine engine;
    Spline* path = MakePath(500.0f);
    // The query points are made ahead of the loop, so neither the random numbers nor
    // PositionAtDistance() is timed.
    std::vector<Vec3> queries;
    for (int i = 0; i < 1024; ++i)
        queries.push_back(
            path->PositionAtDistance(Random::Range(0.0f, path->Length())) +
            Vec3(Random::Range(-3.0f, 3.0f), Random::Range(-1.0f, 3.0f), Random::Range(-2.0f, 2.0f)));
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index without a division and works only while the number of queries
        // is a power of two: 1024 & 1023 is 0 again.
        benchmark::DoNotOptimize(path->NearestPoint(queries[i++ & 1023]));
    }
    state.counters["length_m"] = path->Length();
}
BENCHMARK(BM_Spline_NearestPoint_500m);

void BM_SplineFollower_Update_500m(benchmark::State& state) {
    Engine engine;
    Spline* path = MakePath(500.0f);
    SplineFollower* follower = GameObject::Create("runner")->AddComponent<SplineFollower>();
    follower->SetSpline(path);
    follower->SetSpeed(7.0f);
    follower->SetOffsetRadius(1.2f);
    // One whole frame runs first, which keeps first-frame work out of the measurement; the loop
    // then calls Update() alone.
    engine.Tick();
    for (auto _ : state) {
        follower->Update();
        // Going back to the start keeps the follower moving however many iterations run, rather
        // than timing one that sits at the end.
        if (follower->Position() >= path->Length()) follower->SetPosition(0.0f);
    }
}
BENCHMARK(BM_SplineFollower_Update_500m);

void BM_Spline_AppendAndRemeasure_500m(benchmark::State& state) {
    Engine engine;
    Spline* path = MakePath(500.0f);
    for (auto _ : state) {
        const size_t last = *path->LastVisibleControlPoint();
        const Vec3 p = path->ControlPoint(last);
        path->InsertControlPointAfter(last, p + Vec3(0, 0, 10));
        // Asking for the length inside the timed part makes the measurement include remeasuring
        // the longer path.
        benchmark::DoNotOptimize(path->Length());
        state.PauseTiming();
        // Dropping one point restores the count, so the path doesn't grow with the iterations and
        // each one times the same amount of work.
        path->SetControlPoints(
            std::vector<Vec3>(path->ControlPoints().begin(), path->ControlPoints().end() - 1));
        // Remeasures the shortened path while the clock is stopped, so that this cost doesn't fall
        // into the next iteration.
        path->Length();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Spline_AppendAndRemeasure_500m);

}  // namespace

BENCHMARK_MAIN();
