// What recording a run costs per frame.
//
//   RecorderFrame vs BareFrame   one frame of a bare engine (input service, a simulated
//                                pointer move per frame, as the bot makes) with and without the
//                                recorder writing a real file: the difference is the recorder's
//                                own work, its blocks (deflate, CRC, write, flush) included
//   GameStateHash                the hash the recorder asks for at every frame, on a running level
//   GameFrame/recorded:0|1       the whole game, headless, the same 3,000 frames of the same
//                                seeded bot run, without and with --record
//
// Files go to $BRAWN_BENCH_DIR, else the system temporary directory.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/GameSession.h"
#include "bench/BenchFolder.h"
#include "gameplay/debug/GameStateHash.h"
#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/replay/SessionRecorder.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

// The bot's finger: down once, then a small move every frame, back and forth.
void Steer(uint64_t frame) {
    const float x = 270.0f + static_cast<float>(frame % 40) * 1.5f;
    SimulatedPointer::Move({x, 351.0f}, 0);
}

void BareFrames(benchmark::State& state, bool recorded) {
    const fs::path dir = Bench::Folder("replay-bare");
    {
        Engine engine;
        engine.GetService<InputService>();
        StartState start;
        start.revision = "bench";
        if (recorded) {
            auto recorder = SessionRecorder::Create(dir / "bare.rec", start, [&engine] {
                return engine.FrameCount() * 0x9E3779B97F4A7C15ull;  // a state that changes every frame
            });
            if (!recorder) {
                state.SkipWithError(recorder.ErrorMessage().c_str());
                return;
            }
            engine.InstallService(std::move(*recorder));
        }
        SimulatedPointer::Press({270.0f, 351.0f}, 0);
        for (auto _ : state) {
            Steer(engine.FrameCount());
            engine.Tick();
        }
        if (recorded) {
            (void)engine.TryGetService<SessionRecorder>()->Finish();
            state.counters["bytes/frame"] = static_cast<double>(fs::file_size(dir / "bare.rec")) /
                                            static_cast<double>(engine.FrameCount());
        }
    }
    fs::remove_all(dir);
}

void BM_BareFrame(benchmark::State& state) { BareFrames(state, false); }
void BM_RecorderFrame(benchmark::State& state) { BareFrames(state, true); }

Brawnfield::App::Options GameOptions(const fs::path& dir) {
    Brawnfield::App::Options o;
    o.headless = true;
    o.autoplay = true;
    o.offline = true;
    o.hasSeed = true;
    o.seed = 3;
    o.dataDir = (dir / "data").string();
    return o;
}

void BM_GameStateHash(benchmark::State& state) {
    const fs::path dir = Bench::Folder("replay-hash");
    {
        Brawnfield::App::GameSession session(GameOptions(dir));
        session.OnLevelReport = nullptr;
        if (!session.Boot()) {
            state.SkipWithError("the game did not boot");
            return;
        }
        session.Engine().RunFor(8.0);  // the bot is running level 1
        for (auto _ : state) benchmark::DoNotOptimize(Brawnfield::GameStateHash());
    }
    fs::remove_all(dir);
}

void BM_GameFrame(benchmark::State& state) {
    const fs::path dir = Bench::Folder("replay-game");
    {
        Brawnfield::App::Options o = GameOptions(dir);
        if (state.range(0) != 0) o.record = (dir / "game.rec").string();
        Brawnfield::App::GameSession session(o);
        session.OnLevelReport = nullptr;
        if (!session.Boot()) {
            state.SkipWithError("the game did not boot");
            return;
        }
        session.Engine().RunFor(5.0);  // past the loading panel
        for (auto _ : state) session.Engine().Tick();
        if (state.range(0) != 0) {
            (void)session.FinishRecording();
            state.counters["bytes/frame"] = static_cast<double>(fs::file_size(dir / "game.rec")) /
                                            static_cast<double>(session.Engine().FrameCount());
        }
    }
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_BareFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecorderFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameStateHash)->Unit(benchmark::kNanosecond);
// The same frames on both sides: a fixed count from the same seeded start.
BENCHMARK(BM_GameFrame)
    ->ArgName("recorded")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
