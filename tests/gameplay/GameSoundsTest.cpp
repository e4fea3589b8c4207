// The game's moments heard through a recording audio service and felt through a recording
// motor: the real player, stack, doors and gate prefabs in a small level, the shipped sound
// table, the stat store over a real preference file where vibration matters.

#include "tests/gameplay/ObstacleWorld.h"

#include <cmath>
#include <functional>

#include "gameplay/data/PlayerData.h"
#include "gameplay/doors/DoorBehaviour.h"
#include "gameplay/doors/DoorController.h"
#include "gameplay/feedback/GameSounds.h"
#include "gameplay/obstacles/WallBehaviour.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/pickups/StackItemBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/core/Console.h"
#include "platform/core/Time.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/ui/Button.h"
#include "tests/support/RecordingAudio.h"
#include "tests/support/TempDir.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::HapticPulse;
using TestSupport::RecordingAudio;

namespace {

/// Money laid along the test level's path: one run of `count` coins per (at, count) pair, a metre apart.
std::string Money(std::initializer_list<std::pair<float, int>> runs, float spacing = 1.0f) {
    // Each pair becomes one entry, with a comma put before all but the first. {2, 5} and {30, 2}
    // at the default spacing lay coins at 2, 3, 4, 5, 6 and at 30, 31.
    std::string entries;
    for (const auto& [at, count] : runs)
        entries += (entries.empty() ? "" : ", ") +
                   std::string(R"({ "template": "Prefabs/Pickups/Money", "at": )") + std::to_string(at) +
                   R"(, "count": )" + std::to_string(count) + R"(, "spacing": )" + std::to_string(spacing) +
                   " }";
    return R"({ "name": "Pieces", "components": [ { "type": "TrackPieces", "_path": "Path", "_pieces": [ )" +
           entries + " ] } ] }";
}

// The pitch factor for a shift of n semitones: 12 doubles the pitch, 2 gives about 1.122, and a
// negative n lowers it.
float Semitones(float n) { return std::exp2(n / 12.0f); }

// Swaps the engine's audio and haptics for recorders, so that tests can read back what was played
// and felt.
class GameSoundsTest : public GameplayWorld {
protected:
    void SetUp() override {
        // InstallService returns the service by its base type, and the cast gets back to the
        // recorder's own list. It is installed before anything is loaded, so every later sound
        // goes through it.
        audio = &static_cast<RecordingAudio&>(
            engine.InstallService<Platform::AudioService>(std::make_unique<RecordingAudio>()));
        haptics =
            &engine.InstallService<Platform::Haptics>(std::make_unique<TestSupport::RecordingHaptics>());
        ASSERT_NE(LoadInput(), nullptr);
        ASSERT_NE(LoadTutorials(), nullptr);
        ASSERT_NE(Load("Prefabs/DoorAssets"), nullptr);
    }
    // The stats and preferences are static and outlive the fixture; without this reset one test's
    // vibration flag would reach the next.
    void TearDown() override {
        HalStats::PlayerStats::Reset();
        PlayerData::Reset();
        Platform::Prefs::Install(nullptr);
    }
    // The level is ticked once before the stack and the upgrades are fetched from the player. As
    // this returns void, a failed ASSERT leaves only this function and not the test.
    void Start(const std::string& extra = "") {
        level = LoadLevel(extra);
        ASSERT_NE(level, nullptr);
        player = level->Player.Get();
        engine.Tick();
        stack = player->StackController.Get();
        body = player->Upgrade.Get();
    }
    // The tap is only simulated input; the tick lets the game take it in and start the run.
    void Touch() {
        Platform::SimulatedPointer::Tap(ScreenPoint());
        engine.Tick();
    }
    /// The stat store over `file`, as a launch of the game loads it.
    void LaunchStats(const std::filesystem::path& file) {
        // Both resets drop the values held in memory, so what is read afterwards has to come from
        // the file. The store must be installed before Initialize(), which loads the stats from
        // it.
        HalStats::PlayerStats::Reset();
        PlayerData::Reset();
        Platform::Prefs::Install(Platform::PreferenceStore::Open(file));
        HalStats::PlayerStats::Initialize(PlayerData::Stats());
    }
    // Compares pitches as ratios, so the tolerance means the same musical distance at any height.
    // A jitter of 0.3 semitones allows about 1.8 per cent; no jitter leaves only 0.0001 for
    // rounding.
    static void ExpectPitches(const std::vector<RecordingAudio::Played>& plays,
                              const std::vector<float>& pitches, float jitterSemitones = 0.0f) {
        ASSERT_EQ(plays.size(), pitches.size());
        const float tolerance = Semitones(jitterSemitones) - 1.0f + 1e-4f;
        for (size_t i = 0; i < plays.size(); ++i)
            EXPECT_NEAR(plays[i].pitch / pitches[i], 1.0f, tolerance) << "play " << i;
    }

    RecordingAudio* audio = nullptr;
    Platform::Haptics* haptics = nullptr;
    BrawnfieldLevelBehaviour* level = nullptr;
    PlayerBehaviour* player = nullptr;
    StackController* stack = nullptr;
    PlayerUpgradeBehaviour* body = nullptr;
};

// Works only with the recorder that SetUp() installs, since the cast is unchecked. It returns a
// copy, so later pulses do not change a result already taken.
std::vector<HapticPulse> Pulses(Platform::Haptics* haptics) {
    return static_cast<TestSupport::RecordingHaptics*>(haptics)->pulses;
}

TEST_F(GameSoundsTest, EachPickupSoundsAStepHigherAlongAStreakAndAPauseStartsAgainAtTheBottom) {
    // Five coins a metre apart (a sixth of a second apart at the run's speed), then two far on.
    Start(Money({{2.0f, 5}, {30.0f, 2}}));
    Touch();
    // The gap from the coin at 6 m to the one at 30 m takes about 4 s at the run's speed, far
    // longer than the steps within a run, and so it ends the streak.
    ASSERT_TRUE(RunUntil([&] { return stack->Count() == 7; }, 8.0));
    // The steps 0, 2, 4, 5 and 7 semitones are the start of a major scale. The sixth coin is back
    // at 1.0, and the seventh climbs again.
    ExpectPitches(audio->Of("Audio/Collect"),
                  {1.0f, Semitones(2), Semitones(4), Semitones(5), Semitones(7), 1.0f, Semitones(2)});
    // Only the two coins after the pause count towards the current streak.
    EXPECT_EQ(GameSounds::Current()->StreakLength(), 2);
    EXPECT_EQ(audio->played.size(), 7u) << "nothing else sounded";
}

TEST_F(GameSoundsTest, SpendingAtADoorDropsTheCoinAndTheGrowthSoundsHigherWithEachLevel) {
    // Only the legs are forced, so they may be drawn on either door and the other door holds some
    // other part.
    const std::string doorSet = R"({ "name": "Doors", "position": [0, 0, 30],
        "components": [ { "type": "DoorController", "_includedTypes": ["Leg"],
          "_doorTypes": [ { "DoorObject": "Doors/Two", "Doors": ["Doors/Two/Left", "Doors/Two/Right"] } ] } ],
        "children": [ { "name": "Two", "active": false, "children": [
          { "template": "Prefabs/Doors/Door", "name": "Left", "position": [-1.5, 0, 0] },
          { "template": "Prefabs/Doors/Door", "name": "Right", "position": [1.5, 0, 0] } ] } ] })";
    // Three coins 1.5 m apart, at 2, 3.5 and 5 m, all well before the doors at 30 m.
    Start(Money({{2.0f, 3}}, 1.5f) + "," + doorSet);
    DoorBehaviour* legs = nullptr;
    for (const auto& door : engine.Find("Doors")->GetComponent<DoorController>()->CurrentDoorType()->Doors)
        if (door->GetBodyType() == BodyType::Leg) legs = door.Get();
    ASSERT_NE(legs, nullptr);
    Touch();
    ASSERT_TRUE(RunUntil([&] { return stack->Count() == 3; }, 3.0));
    // Forgets the pickup sounds, leaving only what happens at the door.
    audio->played.clear();
    // Turns a sideways distance into drag pixels: one pixel moves the player by the fixed step
    // times its sideways speed. A door at x = 1.5 thus needs a drag of 1.5 / perPixel.
    const float perPixel = Platform::Time::FixedDeltaTime() * player->HorizontalMovementSpeed();
    InputController::Dragging().Raise(Platform::Vec2(0.0f),
                                      Platform::Vec2(legs->GetTransform().Position().x / perPixel, 0.0f));
    // The empty stack marks the moment when every coin is spent; at one level a coin, the legs are
    // then at 3.
    ASSERT_TRUE(RunUntil([&] { return stack->Count() == 0; }, 8.0));
    EXPECT_EQ(body->LegLevel(), 3);
    EXPECT_EQ(audio->Count("Audio/DoorSpend"), 3u);
    // The allowed 0.3 semitones is less than half the one-semitone step between levels, so the
    // rise still shows through the variation.
    ExpectPitches(audio->Of("Audio/BodyGrow"), {1.0f, Semitones(1), Semitones(2)}, 0.3f);
    EXPECT_TRUE(Pulses(haptics).empty()) << "no buzz for every coin";
}

// All the cases share one level and run in order, so a later one starts from the state the earlier
// ones left; sliding has to start before it can end.
TEST_F(GameSoundsTest, TheMomentsOfALevelPlayTheirSounds) {
    Start();
    Touch();
    Platform::GameObject* middle = Platform::GameObject::Create("Middle");
    Platform::GameObject* end = Platform::GameObject::Create("End");
    middle->GetTransform().SetPosition({0.0f, 3.0f, 20.0f});
    end->GetTransform().SetPosition({0.0f, 0.0f, 28.0f});
    auto gate = Platform::Resources::Instantiate("Prefabs/Doors/Gate");
    ASSERT_TRUE(gate) << gate.ErrorMessage();
    Platform::Button* button = Platform::GameObject::Create("Button")->AddComponent<Platform::Button>();

    struct Case {
        const char* name;
        std::function<void()> moment;
        // An empty list demands silence. A pitch of zero or less would skip the pitch check,
        // though the cases here all give one.
        std::vector<std::pair<const char*, float>> heard;  // sound and pitch, in order
    };
    const Case cases[] = {
        {"a jump pad: the take-off, then the bounce a little higher",
         [&] {
             player->Jump(true, middle, end, nullptr, nullptr);
             // Long enough for both the take-off and the bounce to be heard.
             engine.RunFor(0.75);
         },
         {{"Audio/Jump", 1.0f}, {"Audio/Jump", 1.25f}}},
        {"sliding starts", [&] { player->CallSlideAnimation(true); }, {{"Audio/Slide", 1.0f}}},
        {"sliding ends: silence", [&] { player->CallSlideAnimation(false); }, {}},
        {"a finale gate opens, higher for the third",
         [&] {
             auto* g = (*gate)->GetComponent<GateBehaviour>();
             // The gate's number sets the pitch: number 3 is expected two semitones above the
             // plain sound.
             g->Initialize(3);
             g->OpenDoors();
         },
         {{"Audio/FinaleGate", Semitones(2)}}},
        {"a part shrinks, down to nothing and no further",
         [&] {
             // Growing to level 2 makes sounds of its own, which are cleared. Then -1 leaves 1, -5
             // stops at 0, and the last -1 changes nothing, so two sounds are heard and not three.
             body->UpgradeHead(2);
             audio->played.clear();
             body->UpgradeHead(-1);
             body->UpgradeHead(-5);
             body->UpgradeHead(-1);
         },
         {{"Audio/BodyShrink", 1.0f}, {"Audio/BodyShrink", Semitones(-1)}}},
        {"a button is clicked", [&] { button->Press(); }, {{"Audio/Button", 1.0f}}},
        {"the level fails", [&] { level->Complete(false, 0.0f); }, {{"Audio/LevelFailed", 1.0f}}},
        {"the level is won", [&] { level->Complete(true, 0.0f); }, {{"Audio/Finish", 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.RunFor(0.2);  // past every cue's minimum interval
        audio->played.clear();
        c.moment();
        // Must be an ASSERT: the loop below indexes the plays by the expected list and would run
        // past the end if fewer sounded.
        ASSERT_EQ(audio->played.size(), c.heard.size());
        for (size_t i = 0; i < c.heard.size(); ++i) {
            EXPECT_EQ(audio->played[i].sound, c.heard[i].first);
            if (c.heard[i].second > 0.0f) {
                EXPECT_NEAR(audio->played[i].pitch / c.heard[i].second, 1.0f, Semitones(1.0f) - 1.0f)
                    << "within the cue's variation";
            }
        }
    }
}

TEST_F(GameSoundsTest, MutingSilencesEveryCueAndUnmutingBringsThemBack) {
    Start();
    audio->SetMuted(true);
    // Goes through the cues by number, which relies on their values running from 0 to CueCount - 1
    // without gaps.
    for (int cue = 0; cue < CueCount; ++cue) GameSounds::Play(static_cast<Cue>(cue));
    GameSounds::Collected();
    EXPECT_TRUE(audio->played.empty());
    // One for each cue in the loop and one for the pickup: muted sounds are counted although none
    // is played.
    EXPECT_EQ(audio->State().effectsMuted, static_cast<uint64_t>(CueCount + 1));
    audio->SetMuted(false);
    GameSounds::Play(Cue::Finish);
    // Exactly one play also shows that the Finish asked for while muted was not held back and
    // played later.
    EXPECT_EQ(audio->Count("Audio/Finish"), 1u);
}

TEST_F(GameSoundsTest, OnlyTheBigMomentsBuzzAndOnlyWhileTheStoredVibrationFlagAllowsIt) {
    TestSupport::TempDir dir("sounds-vibration");
    const auto file = dir / "prefs.sqlite";
    LaunchStats(file);  // a first launch: vibration is on by default
    Start(Money({{2.0f, 2}}));
    Touch();
    ASSERT_TRUE(RunUntil([&] { return stack->Count() == 2; }, 3.0));
    GameSounds::Play(Cue::CutterHit);
    level->Complete(true, 0.0f);
    // The whole list is compared, so a pulse from a pickup would fail the test as well as a wrong
    // strength or order.
    EXPECT_EQ(Pulses(haptics), (std::vector<HapticPulse>{HapticPulse::Medium, HapticPulse::Success}))
        << "the pickups did not buzz; the cutter and the finish did";

    PlayerData::SetVibration(false);
    // The flag must be written out first: LaunchStats() clears the values in memory, and an
    // unsaved change would be lost with them.
    HalStats::PlayerStats::SaveDirtyStats();
    LaunchStats(file);  // the next launch reads the stored flag
    ASSERT_FALSE(PlayerData::Vibration());
    GameSounds::Play(Cue::LevelFailed);
    GameSounds::Play(Cue::WallBreak);
    // Still the two pulses from before the relaunch, since the recorder is never cleared here.
    EXPECT_EQ(Pulses(haptics).size(), 2u) << "switched off: no pulse";
    EXPECT_EQ(audio->Count("Audio/LevelFailed"), 1u) << "the sound still plays";

    // Changed in memory only, with no save or relaunch, so the next cue must read the current
    // value.
    PlayerData::SetVibration(true);  // read at every pulse
    GameSounds::Play(Cue::WallBreak);
    EXPECT_EQ(Pulses(haptics).back(), HapticPulse::Heavy);
}

TEST_F(GameSoundsTest, ABrokenSoundTableIsRefusedWithOneLineSayingWhy) {
    struct Case {
        const char* name;
        const char* table;  // null: no file
        const char* says;
        bool loads;  // the rest of the table plays
    };
    // An unknown cue name refuses the whole table, while a number out of range costs only its own
    // entry: in the last case Finish still plays.
    const Case cases[] = {
        {"no table", nullptr, "no sound table", false},
        {"not JSON", "{ \"cues\": [", "refused", false},
        {"an unknown cue", R"({ "cues": [ { "cue": "Sneeze", "sound": "Audio/Collect" } ] })", "Sneeze",
         false},
        {"a cue number out of range",
         R"({ "cues": [ { "cue": 99, "sound": "Audio/Collect" }, { "cue": "Finish", "sound": "Audio/Finish" } ] })",
         "cue 99 is not a cue", true},
    };
    // The resource root is global, so the shipped one is kept and put back after each case; the
    // next case also copies its sound file from there.
    const std::filesystem::path shipped = Platform::Resources::Root();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir root("sounds-table");
        std::filesystem::create_directories(root / "Audio");
        if (c.table) {
            ASSERT_TRUE(TestSupport::WriteFileBytes(root / "Audio/Sounds.json", c.table));
        }
        // Gives the one good entry a real sound file in the temporary root.
        std::filesystem::copy_file(shipped / "Audio/Finish.wav", root / "Audio/Finish.wav");
        Platform::Resources::SetRoot(root.Path());
        Platform::LogCapture log;
        audio->played.clear();
        {
            // Built after the root is switched, so that it finds this case's table, and gone
            // before the root is switched back.
            GameSounds sounds;
            EXPECT_EQ(sounds.TableLoaded(), c.loads);
            sounds.PlayCue(Cue::Finish);
            // No table here has a usable entry for the pickup, so this stays silent and the last
            // case counts one play, that of Finish.
            sounds.Collect();
        }
        Platform::Resources::SetRoot(shipped);
        // Exactly one warning, even though two sounds were asked for after the table failed.
        EXPECT_EQ(log.Count(Platform::LogType::Warning, "GameSounds"), 1u);
        EXPECT_TRUE(log.Contains(c.says));
        EXPECT_EQ(audio->played.size(), c.loads ? 1u : 0u);
    }
}

// The obstacles met at a run: each plays its sound when the player (or its stack) meets it.
class ObstacleSoundsTest : public ObstacleWorld {
protected:
    void SetUp() override {
        // The recorder goes in before the base class sets up its world, so nothing there can play
        // through another service.
        audio = &static_cast<RecordingAudio&>(
            engine.InstallService<Platform::AudioService>(std::make_unique<RecordingAudio>()));
        ObstacleWorld::SetUp();
    }
    RecordingAudio* audio = nullptr;
};

/// An obstacle prefab at `z` along the path, with fields of its root component overridden.
std::string Obstacle(const std::string& prefab, float z, const std::string& component = "",
                     const std::string& fields = "") {
    // Without a component there is no "overrides" key at all. Given "JumpBehaviour" and its
    // fields, the piece ends with those fields under that name.
    return R"({ "template": "Prefabs/Obstacles/)" + prefab + R"(", "name": ")" + prefab +
           R"(", "position": [0, 0, )" + std::to_string(z) + "]" +
           (component.empty() ? "" : R"(, "overrides": { ")" + component + R"(": )" + fields + " }") + " }";
}

TEST_F(ObstacleSoundsTest, EachObstacleSoundsWhenItIsMet) {
    struct Case {
        const char* name;
        std::string pieces;
        std::function<void()> prepare;
        const char* heard;
        const char* notHeard;
    };
    // Builds the wall's bricks explicitly, then runs a frame before the player sets off.
    auto bricks = [this] {
        Find<WallBehaviour>("Wall")->CreateBricks();
        engine.Tick();
    };
    // The wall of durability 2 breaks for a head at level 3 and holds for one never upgraded. The
    // pad and the slider ask for level 0, so a fresh player can use them; the trampoline of level
    // 3 gets a matching butt. The cutter stands at 14 m, past the coins at 3 to 7 m, so there is a
    // stack to cut.
    const Case cases[] = {
        {"a wall the head breaks", Obstacle("Wall", 8.0f, "WallBehaviour", R"({ "_wallDurability": 2 })"),
         [&] {
             bricks();
             body->UpgradeHead(3);
         },
         "Audio/WallBreak", "Audio/WallHold"},
        {"a wall that holds", Obstacle("Wall", 8.0f, "WallBehaviour", R"({ "_wallDurability": 2 })"), bricks,
         "Audio/WallHold", "Audio/WallBreak"},
        {"a jump pad", Obstacle("JumpPad", 6.0f, "JumpBehaviour", R"({ "_buttRequirement": 0 })"), nullptr,
         "Audio/Jump", nullptr},
        {"a slider", Obstacle("Slider", 6.0f, "SliderBehaviour", R"({ "_level": 0 })"), nullptr,
         "Audio/Slide", nullptr},
        {"a trampoline", Obstacle("Trampoline", 8.0f, "TrampolineBehaviour", R"({ "_trampolineLevel": 3 })"),
         [this] { body->UpgradeButt(3); }, "Audio/Jump", nullptr},
        {"a cutter through the stack", Money({{3.0f, 5}}) + "," + Obstacle("Cutter", 14.0f), nullptr,
         "Audio/CutterHit", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.pieces);
        ASSERT_NE(level, nullptr);
        // Cases with nothing to prepare hold an empty function, and calling that would throw.
        if (c.prepare) c.prepare();
        // Clears after the preparation, because upgrading the body makes sounds too.
        audio->played.clear();
        Touch();
        // Stops at the first matching sound, so the check on the unwanted one covers the run up to
        // that moment.
        EXPECT_TRUE(RunUntil([&] { return audio->Count(c.heard) > 0; }, 6.0));
        if (c.notHeard) {
            EXPECT_EQ(audio->Count(c.notHeard), 0u);
        }
        // Removes this case's level before the next, which lays its obstacle on a path of its own
        // and looks up the wall afresh.
        Platform::Destroy(&level->GetGameObject());
        engine.Tick();
    }
}

}  // namespace
