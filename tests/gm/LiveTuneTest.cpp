/*
 * Checks how the client picks a quality setting from 1 to 10: first the arithmetic on plain
 * numbers, then whole launches at a simulated frame rate. A launch takes a stored setting first,
 * then a remote one, and measures only when it has neither. After that, TakeSnapshot measures and
 * ApplyResult acts on the result, in turn, until a decision is final; only then is the setting
 * stored and reported. RunAtFps sets the frame rate that the sampler sees.
 */
#include <gtest/gtest.h>

#include "foundation/coroutine/CoroutineController.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmFpsSampler.h"
#include "gm/ZepGmLiveTune.h"
#include "platform/core/Console.h"
#include "platform/device/Quality.h"
#include "platform/prefs/PreferenceStore.h"
#include "tests/support/GmTestWorld.h"
#include "tests/support/WebTestLoop.h"

using namespace ZephyrGM;
using Platform::LogCapture;
using Platform::Prefs;
using TestSupport::BootGmClient;
using TestSupport::GmTestWorld;
using TestSupport::HandshakeReply;

namespace {

// Frames of 1/fps seconds: the engine's own frame plus the clock pushed ahead.
void RunAtFps(GmTestWorld& world, float fps, double seconds) {
    // Tick itself advances 1/60 s. For 30 fps another 1/30 - 1/60 = 1/60 s is added, making frames
    // of 1/30 s. Rates above 60 would make this negative.
    const double extra = 1.0 / fps - 1.0 / 60.0;
    const double end = world.Now() + seconds;
    while (world.Now() < end) {
        world.Clock().Advance(extra);
        // Replies travel in real time while the simulated clock runs ahead, so a short wait gives
        // them a chance to arrive before a simulated timeout.
        if (auto* web = world.Engine().TryGetService<Platform::WebService>(); web && web->InFlightCount())
            web->WaitForActivity(2);
        world.Engine().Tick();
    }
}

// The client initialized with live tuning on (and whatever else the reply carries).
void BootWithLiveTune(GmTestWorld& world, float fps, std::string_view extraReply = {}) {
    world.Server().Reply("/initialize", {.body = HandshakeReply(extraReply, R"({"liveTuneEnabled":true})")});
    world.Server().Reply("/performance", {.body = R"({"ServerReturnCode":0})"});
    // The frames up to the ready state already run at the given rate, because measuring may begin
    // right after it.
    BootGmClient();
    while (!ZepGm::IsInitialized()) RunAtFps(world, fps, 0.1);
}

TEST(FpsSampler, DropsOutliersBeyondOneDeviation) {
    using V = std::vector<float>;
    // Mean 47.5, deviation 21.65: 10 lies 37.5 away and is dropped, 60 lies 12.5 away and stays.
    // In {30, 50} both lie exactly one deviation from 40 and are kept; {0.1, 0.3} is the same case
    // with rounding error. An empty list gives 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(ZepGmFpsSampler::FilteredMean(V{60, 60, 60, 10}), 60.0f);
    EXPECT_FLOAT_EQ(ZepGmFpsSampler::FilteredMean(V{42, 42, 42}), 42.0f);
    EXPECT_FLOAT_EQ(ZepGmFpsSampler::FilteredMean(V{30, 50}), 40.0f);
    EXPECT_FLOAT_EQ(ZepGmFpsSampler::FilteredMean(V{0.1f, 0.3f}), 0.2f);
    EXPECT_FLOAT_EQ(ZepGmFpsSampler::FilteredMean(V{}), 0.0f);
    const auto id = [](float x) { return static_cast<double>(x); };
    // The squares are divided by the count, not by the count less one: sqrt(1875 / 4) = 21.65.
    EXPECT_NEAR(ZepGmFpsSampler::StandardDeviation(V{60, 60, 60, 10}, id), 21.65, 0.01);
    EXPECT_EQ(ZepGmFpsSampler::SkipOutliers(V{60, 10, 60, 60}, 1.0, id), (V{60, 60, 60}));
}

TEST(FpsSampler, SamplesInRealTimeAndRefusesASecondSampling) {
    GmTestWorld world;
    world.Engine().SetTimeScale(0.0f);  // game time stopped: sampling goes on in real time
    ZepGmFpsSampler sampler;
    std::optional<float> first, second;
    double doneAt = 0;
    const double startedAt = world.Now();
    // The arguments 30 and 15 make the run last 30 / 15 = 2 s.
    sampler.TakeSample(30, 15, [&](float fps) {
        first = fps;
        doneAt = world.Now();
    });
    LogCapture log;
    // The second request is dropped, not queued: its callback has not run even after the 4 s
    // below.
    sampler.TakeSample(30, 15, [&](float fps) { second = fps; });
    EXPECT_TRUE(log.Contains("Coroutine ALREADY exists!"));
    RunAtFps(world, 30.0f, 4.0);
    ASSERT_TRUE(first);
    EXPECT_NEAR(*first, 30.0f, 0.01f);
    EXPECT_NEAR(doneAt - startedAt, 2.0, 0.1);
    EXPECT_FALSE(second);
}

TEST(LiveTune, QualityFromFpsAndTheDecisionTable) {
    // The results fit 1 + 9 * fps / target, rounded and held between 1 and 10: 45 of 60 gives 7.75
    // and so 8.
    EXPECT_EQ(ZepGmLiveTune::QualityFromFps(30, 60), 6);  // 5.5, halves to even
    EXPECT_EQ(ZepGmLiveTune::QualityFromFps(45, 60), 8);  // 7.75
    EXPECT_EQ(ZepGmLiveTune::QualityFromFps(20, 60), 4);
    EXPECT_EQ(ZepGmLiveTune::QualityFromFps(60, 60), 10);
    EXPECT_EQ(ZepGmLiveTune::QualityFromFps(200, 60), 10);
    EXPECT_EQ(ZepGmLiveTune::QualityFromFps(0, 60), 1);

    using K = ZepGmLiveTune::Decision::Kind;
    // last and previous are frame rates, with -1 for no earlier one. After a big jump up or down
    // the next setting is the midpoint of the two settings: 6 and 10 give 8. After a moderate gain
    // it comes from the frame rate instead.
    struct Case {
        float last, previous;
        int current, previousSetting, target;
        K kind;
        int setting;
        const char* log;
    } cases[] = {
        {58, 30, 6, 10, 60, K::SetQuality, 8, "too big difference try higher value"},
        {58, 30, 9, 9, 60, K::SetQuality, 10, "too big difference"},  // midpoint == current: one up
        {58, -1, 6, 10, 60, K::Final, 6, "Target FPS is reached"},    // no earlier snapshot
        {56, 50, 6, 10, 60, K::Final, 6, "Target FPS is reached"},
        {40, 39, 6, 10, 60, K::Final, 6, "Nothing changed on last try, stay!"},
        {20, 40, 6, 10, 60, K::SetQuality, 8, "Gone too bad, try lower value"},
        {20, 40, 6, 6, 60, K::SetQuality, 5, "Gone too bad"},  // midpoint == current: one down
        {36, 40, 6, 10, 60, K::BackAndFinal, 10, "Gone a little bad, go back and stay"},
        {40, 30, 8, 10, 60, K::SetQuality, 7, "Got better"},  // quality from 40 fps is 7 < 8
        {50, 40, 7, 10, 60, K::SetQuality, 6, "Got better"},  // 8.5 -> 8, not below 7: one down
    };
    for (const auto& c : cases) {
        const auto d = ZepGmLiveTune::Decide(c.last, c.previous, c.current, c.previousSetting, c.target);
        EXPECT_EQ(d.kind, c.kind) << c.last << " " << c.previous;
        // The setting column is compared only when a new setting is to be tried, not for the two
        // final kinds.
        if (c.kind == K::SetQuality) {
            EXPECT_EQ(d.setting, c.setting) << c.last << " " << c.previous;
        }
        EXPECT_NE(d.log.find(c.log), std::string::npos) << d.log;
    }
}

TEST(LiveTune, QuickTuneAtStartChoosesFromTheMeasuredFrameRate) {
    // 32 fps gives 5.8 and so 6. By the same formula 56 fps would give 9, but it counts as close
    // enough to the target of 60, so the starting 10 stays and nothing is applied.
    struct Case {
        float fps;
        int setting;
    } cases[] = {{56, 10}, {32, 6}, {44, 8}, {20, 4}};  // ties are in the table above
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        GmTestWorld world;
        std::vector<int> applied;
        BootWithLiveTune(world, c.fps);
        // Possible only once the client exists, and still early enough because the measurement
        // takes several frames.
        ZepGm::LiveTune()->QualitySettingsApplied.Subscribe([&](int q) { applied.push_back(q); });
        RunAtFps(world, c.fps, 4.0);
        EXPECT_EQ(ZepGm::LiveTune()->CurrentQualitySetting(), c.setting);
        EXPECT_EQ(applied, c.setting == 10 ? std::vector<int>{} : std::vector<int>{c.setting});
        EXPECT_FALSE(ZepGm::LiveTune()->IsTuningCompleted());
        EXPECT_FALSE(Prefs::Get().HasKey("qualitySetting")) << "QuickTune leaves the tuning open";
        if (c.setting != 10) {  // applied: level, no vsync, the target frame rate
            EXPECT_EQ(Platform::Quality::Level(), c.setting);
            EXPECT_EQ(Platform::Quality::VSyncCount(), 0);
            EXPECT_EQ(world.Engine().TargetFrameRate(), 60);
        } else {
            EXPECT_TRUE(applied.empty());
        }
    }
}

TEST(LiveTune, StoredThenRemoteSettingsComeBeforeMeasuring) {
    {
        GmTestWorld world;
        Prefs::Get().SetInt("qualitySetting", 0);  // counts as stored; applied as 1
        // The reply offers 4, but the stored value takes precedence.
        BootWithLiveTune(world, 30, R"("qualitySetting":4)");
        RunAtFps(world, 30, 3.0);
        EXPECT_EQ(ZepGm::LiveTune()->CurrentQualitySetting(), 1);
        EXPECT_TRUE(ZepGm::LiveTune()->IsTuningCompleted());
    }
    {
        GmTestWorld world;
        BootWithLiveTune(world, 30, R"("qualitySetting":"4")");
        RunAtFps(world, 30, 3.0);
        EXPECT_EQ(ZepGm::LiveTune()->CurrentQualitySetting(), 4);
        EXPECT_EQ(ZepGm::LiveTune()->Source(), LiveTuneSource::Remote);
        EXPECT_FALSE(ZepGm::LiveTune()->IsTuningCompleted()) << "a remote setting leaves the tuning open";
    }
    {
        GmTestWorld world;
        LogCapture log;
        // A setting that is not a number is logged and then treated as if none had been sent.
        BootWithLiveTune(world, 32, R"("qualitySetting":"high")");
        RunAtFps(world, 32, 4.0);
        EXPECT_TRUE(log.Contains("Server returned MALFORMED QualitySetting"));
        EXPECT_EQ(ZepGm::LiveTune()->CurrentQualitySetting(), 6) << "measured instead";
    }
    {
        GmTestWorld world;
        // The device's own switch outweighs the liveTuneEnabled that the server sends.
        Prefs::Get().SetInt("LiveTuneEnabled", 0);
        BootWithLiveTune(world, 30);
        RunAtFps(world, 30, 3.0);
        EXPECT_EQ(ZepGm::LiveTune()->CurrentQualitySetting(), 10) << "switched off on the device";
    }
}

TEST(LiveTune, SnapshotsRefineUntilFinalThenStoreAndReport) {
    GmTestWorld world;
    std::vector<std::tuple<int, int, LiveTuneSource>> completed;
    BootWithLiveTune(world, 32);
    ZepGmLiveTune& tune = *ZepGm::LiveTune();
    tune.TuningCompleted.Subscribe(
        [&](int q, int fps, LiveTuneSource s) { completed.emplace_back(q, fps, s); });
    RunAtFps(world, 32, 4.0);
    ASSERT_EQ(tune.CurrentQualitySetting(), 6);

    tune.TakeSnapshot(1);
    LogCapture log;
    tune.TakeSnapshot(1);  // one at a time: the first is still measuring
    RunAtFps(world, 32, 1.5);
    // Refused because the first result still waits for ApplyResult; measuring and applying must
    // alternate.
    tune.TakeSnapshot(1);
    EXPECT_TRUE(log.Contains("There is unapplied results. Snapshot will NOT be taken"));
    // 32 of 60 fps rates as 6, which is not below the current 6, so the setting goes down by one.
    tune.ApplyResult();  // 32 fps from 6: got better -> 5
    EXPECT_EQ(tune.CurrentQualitySetting(), 5);
    tune.TakeSnapshot(1);
    RunAtFps(world, 32, 1.5);
    tune.ApplyResult();  // setting <= 5 and <= 40 fps: a slow device, target 30, reached
    EXPECT_EQ(tune.TargetFps(), 30);
    EXPECT_TRUE(tune.IsTuningCompleted());
    EXPECT_EQ(Prefs::Get().GetInt("qualitySetting"), 5);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0], std::make_tuple(5, 32, LiveTuneSource::Runtime));
    // The cap ends at the measured 32 fps, not at the lowered target of 30.
    EXPECT_EQ(world.Engine().TargetFrameRate(), 32);

    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount("/performance") == 1; }));
    const auto r = world.Server().Requests("/performance").at(0);
    EXPECT_EQ(r.FormNames(),
              (std::vector<std::string>{"clientApiVersion", "secretKey", "gameId", "deviceModel", "deviceOs",
                                        "qualitySetting", "initialFps", "finalFps"}));
    EXPECT_EQ(r.Form("qualitySetting"), "5");
    EXPECT_EQ(r.Form("initialFps"), "32");
    EXPECT_EQ(r.Form("finalFps"), "32");
    log.Clear();
    tune.TakeSnapshot(1);
    EXPECT_TRUE(log.Contains("Tuning is already completed"));

    // The next launch applies the stored result at once.
    world.Relaunch();
    // `tune` belongs to the launch before, so the object is fetched anew from here on.
    BootWithLiveTune(world, 32);
    RunAtFps(world, 32, 0.5);
    EXPECT_EQ(ZepGm::LiveTune()->CurrentQualitySetting(), 5);
    EXPECT_TRUE(ZepGm::LiveTune()->IsTuningCompleted());
}

TEST(LiveTune, ReturningToAMeasuredSettingEndsWithTheBestSample) {
    GmTestWorld world;
    BootWithLiveTune(world, 32);
    ZepGmLiveTune& tune = *ZepGm::LiveTune();
    RunAtFps(world, 32, 4.0);  // QuickTune: 32 fps at 10 -> setting 6
    tune.TakeSnapshot(1);
    // The snapshot finishes within this run and counts as a sample for setting 6, although
    // ApplyResult is never called.
    RunAtFps(world, 40, 1.5);    // 40 fps at 6
    tune.SetQualitySetting(12);  // clamped to 10, measured before: a loop
    EXPECT_TRUE(tune.IsTuningCompleted());
    EXPECT_EQ(tune.CurrentQualitySetting(), 6) << "the best sample: 40 fps at 6 beats 32 fps at 10";
    EXPECT_EQ(Prefs::Get().GetInt("qualitySetting"), 6);
}

}  // namespace
