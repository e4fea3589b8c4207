// PlayerStats.SaveDirtyStats() with all six of the game's stats dirty: one transaction through
// the tamper-evident layer (compare with bench_prefs' LMDB figures at the same durability).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/BenchFolder.h"
#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/data/PlayerData.h"
#include "platform/core/Engine.h"
#include "platform/prefs/PreferenceStore.h"

namespace {

void BM_SaveDirtyStatsSixDirty(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path dir = Bench::Folder("stats");
    {
        // The inner block destroys the engine before remove_all() deletes the folder that holds
        // the store's file.
        Platform::Engine engine;
        // The store is installed before the player data is reset and the stats are initialized, so
        // both run with it in place.
        Platform::Prefs::Install(Platform::PreferenceStore::Open(dir / "prefs.sqlite"));
        Brawnfield::PlayerData::Reset();
        HalStats::PlayerStats::Initialize(Brawnfield::PlayerData::Stats());
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            ++round;
            // From one round to the next all six values change: round % 5 runs 1, 2, 3, 4, 0 and
            // the two flags swap. No save after the first thus repeats a value from the save
            // before.
            Brawnfield::PlayerData::SetCurrencyAmount(round);
            Brawnfield::PlayerData::SetPlayerLevel(round + 1);
            Brawnfield::PlayerData::SetLeaderboardLeagueIndex(round % 5);
            Brawnfield::PlayerData::SetLeaderboardPosition(round + 2);
            Brawnfield::PlayerData::SetFirstLevelCompleted(round % 2 == 0);
            Brawnfield::PlayerData::SetVibration(round % 2 == 1);
            state.ResumeTiming();
            HalStats::PlayerStats::SaveDirtyStats();
        }
        ZephyrCoroutine::CoroutineController::Reset();
        HalStats::PlayerStats::Reset();
        Platform::Prefs::Install(nullptr);
    }
    fs::remove_all(dir);
}
// Wall-clock time is used because a thread waiting for the disk uses no CPU time, which would hide
// that part of a save.
BENCHMARK(BM_SaveDirtyStatsSixDirty)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
