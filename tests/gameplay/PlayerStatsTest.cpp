/*
 * Drives the saved player stats through simulated launches of the game over one preference file. A
 * Launch resets the static facades, opens the file as the current store and initialises the stats
 * from it; tests then change values through PlayerData, write them with SaveDirtyStats or the
 * periodic routine, and compare with the raw store. The facades and the installed store are
 * global, so one Launch must end before the next begins: its destructor would otherwise tear down
 * the state the newer one uses.
 */
#include <gtest/gtest.h>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/data/PlayerData.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/prefs/PreferenceStore.h"
#include "tests/support/TempDir.h"

using namespace Brawnfield;
using namespace HalStats;
using Platform::LogCapture;
using Platform::LogType;

namespace {

// One "process": a fresh engine and fresh facades over the same store file.
class Launch {
public:
    // The store is installed before Initialize, which loads or seeds the stats from it: the first
    // test finds the defaults in the store straight after this constructor, with no frame run.
    explicit Launch(const std::filesystem::path& file) {
        ZephyrCoroutine::CoroutineController::Reset();
        PlayerStats::Reset();
        PlayerData::Reset();
        Platform::Prefs::Install(Platform::PreferenceStore::Open(file));
        PlayerStats::Initialize(PlayerData::Stats());
    }
    // This body runs while the engine member still exists. It makes no save call, so a test that
    // expects a value in the next launch calls SaveDirtyStats first.
    ~Launch() {
        ZephyrCoroutine::CoroutineController::Reset();
        PlayerStats::Reset();
        Platform::Prefs::Install(nullptr);
    }
    Platform::Engine engine;
};

class PlayerStatsTest : public ::testing::Test {
protected:
    TestSupport::TempDir dir{"stats"};
    // Built from dir, so it must stay declared after it: members initialise in declaration order.
    std::filesystem::path file = dir / "prefs.sqlite";
};

TEST_F(PlayerStatsTest, FirstLaunchSeedsDefaultsAndSecondLaunchLoadsThem) {
    {
        Launch first(file);
        Platform::PreferenceStore& store = Platform::Prefs::Get();
        EXPECT_EQ(store.GetInt("PlayerLevel"), 1);
        EXPECT_EQ(store.GetInt("CurrencyAmount"), 0);
        EXPECT_TRUE(store.GetBool("Vibration"));
        EXPECT_FALSE(store.GetBool("FirstLevelCompleted"));
        EXPECT_EQ(store.GetInt("LeaderboardLeagueTypeIndex"), -1);
        EXPECT_EQ(store.GetInt("LeaderboardPosition"), 1);
        // Seeding a default counts as saved, so no stat is dirty until a setter changes a value.
        for (const auto& [key, stat] : PlayerData::Stats()) EXPECT_FALSE(stat->IsDirty()) << key;
        PlayerData::SetCurrencyAmount(250);
        PlayerData::SetPlayerLevel(4);
        PlayerStats::SaveDirtyStats();
    }
    Launch second(file);
    EXPECT_EQ(PlayerData::CurrencyAmount(), 250);
    EXPECT_EQ(PlayerData::PlayerLevel(), 4);
    EXPECT_TRUE(PlayerData::Vibration());
}

TEST_F(PlayerStatsTest, SetRulesClampAndDirtiness) {
    Launch launch(file);
    auto& level = *PlayerData::Stats()[StatKeys::PlayerLevel];
    int changes = 0;
    level.Changed.Subscribe([&] { ++changes; });
    EXPECT_FALSE(level.Set<int>(1)) << "setting the current value changes nothing";
    EXPECT_FALSE(level.IsDirty());
    EXPECT_EQ(changes, 0);
    PlayerData::SetPlayerLevel(0);
    EXPECT_EQ(PlayerData::PlayerLevel(), 1) << "clamped to the minimum";
    PlayerData::SetCurrencyAmount(-5);
    EXPECT_EQ(PlayerData::CurrencyAmount(), 0);
    // Changed and changed back before a save: still dirty, still written.
    PlayerData::SetVibration(false);
    PlayerData::SetVibration(true);
    EXPECT_TRUE(PlayerData::Stats()[StatKeys::Vibration]->IsDirty());
    // Without this write the store would hold the seeded true whether or not the save ran.
    Platform::Prefs::Get().SetBool("Vibration", false);  // something else wrote the raw value
    PlayerStats::SaveDirtyStats();
    EXPECT_TRUE(Platform::Prefs::Get().GetBool("Vibration"));
}

TEST_F(PlayerStatsTest, RangesAndWrongTypesThrow) {
    Launch launch(file);
    EXPECT_EQ(PlayerStats::GetMin<int>("PlayerLevel"), 1);
    EXPECT_EQ(PlayerStats::GetMin<int>("LeaderboardLeagueTypeIndex"), -1);
    EXPECT_EQ(PlayerStats::GetMax<int64_t>("CurrencyAmount"), 2147483647);
    try {
        (void)PlayerStats::GetMin<bool>("Vibration");
        FAIL();
    } catch (const CustomStatException& e) {
        EXPECT_STREQ(e.what(), "Given Type: Boolean is NOT numerical");
    }
    EXPECT_THROW((void)PlayerStats::Get<bool>("PlayerLevel"), InvalidCastException);
    EXPECT_THROW(PlayerStats::Set<int>("Vibration", 1), InvalidCastException);
    EXPECT_THROW((void)PlayerStats::Get<int>("NoSuchKey"), std::out_of_range);
    EXPECT_FALSE(PlayerStats::HasStat("NoSuchKey"));
    EXPECT_TRUE(PlayerStats::HasStat("LeaderboardLeagueTypeIndex"));
}

TEST_F(PlayerStatsTest, PeriodicSaveEveryFifteenRealSeconds) {
    Launch launch(file);
    PlayerData::SetCurrencyAmount(10);
    launch.engine.RunFrames(2);  // the save routine's first pass runs at once
    EXPECT_EQ(Platform::Prefs::Get().GetInt("CurrencyAmount"), 10);
    PlayerData::SetCurrencyAmount(20);
    Platform::Time::SetTimeScale(0.0f);  // real time: unaffected by the game's time scale
    // The first save came within the opening two frames, so 14 s is short of the next one and 14 +
    // 1.5 = 15.5 s is past it.
    launch.engine.RunFor(14.0);
    EXPECT_EQ(Platform::Prefs::Get().GetInt("CurrencyAmount"), 10);
    launch.engine.RunFor(1.5);
    EXPECT_EQ(Platform::Prefs::Get().GetInt("CurrencyAmount"), 20);
}

TEST_F(PlayerStatsTest, EditedStoreValueFallsBackToTheDefaultWithAWarning) {
    {
        Launch first(file);
        PlayerData::SetCurrencyAmount(100);
        PlayerStats::SaveDirtyStats();
    }
    {
        // A player edits the raw store: the value is there, its check no longer matches.
        auto raw = Platform::PreferenceStore::Open(file);
        raw->SetInt("CurrencyAmount", 999999);
    }
    // Capturing starts before the launch because the stats are loaded, and the warning logged,
    // inside its constructor.
    LogCapture log;
    Launch second(file);
    // Neither the edited 999999 nor the 100 saved earlier survives: the stat starts from its
    // default.
    EXPECT_EQ(PlayerData::CurrencyAmount(), 0);
    EXPECT_GE(log.Count(LogType::Warning, "CurrencyAmount"), 1u);
    EXPECT_EQ(PlayerData::PlayerLevel(), 1);
}

TEST_F(PlayerStatsTest, GarbageStoreFileStartsWithDefaults) {
    ASSERT_TRUE(TestSupport::WriteFileBytes(file, std::string(4096, '\x5a')));
    LogCapture log;
    Launch launch(file);
    EXPECT_EQ(PlayerData::PlayerLevel(), 1);
    EXPECT_GE(log.Count(LogType::Warning), 1u);
}

}  // namespace
