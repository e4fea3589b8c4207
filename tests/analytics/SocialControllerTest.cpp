// The social SDK controller over a fake SDK on the headless engine: start-up, activation and
// the game's pause behind the SDK's screens.

#include <gtest/gtest.h>

#include "analytics/ZepFacebookController.h"
#include "foundation/log/ZepLog.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Time.h"
#include "tests/support/FakeSdks.h"
#include "tests/support/GmTestWorld.h"

using namespace ZephyrAnalytics;
using TestSupport::Lines;

namespace {

// Runs the social controller against a fake SDK that writes its calls to a journal. A test calls
// Initialize, then plays the SDK by completing the start-up or hiding the game, and checks the
// journal, the log or the engine's clock. TearDown turns debug mode off and resets the process
// state, so that the next test does not inherit them.
struct SocialWorld : ::testing::Test {
    Platform::Engine engine;
    std::shared_ptr<TestSupport::SdkJournal> journal = std::make_shared<TestSupport::SdkJournal>();
    TestSupport::FakeSdks sdks = TestSupport::InstallFakeSdks(journal);

    void SetUp() override { ZephyrLog::ZepLog::SetIsDebugModeOn(true); }
    void TearDown() override {
        ZephyrLog::ZepLog::SetIsDebugModeOn(false);
        Platform::ResetProcessState();
    }
};

TEST_F(SocialWorld, OnAndroidTrackingIsEnabledAndTheAppActivatedOnceInitialized) {
    ZepFacebookController::Initialize();
    // Tracking and activation must wait for the SDK's completion callback, so Init stands alone
    // here.
    EXPECT_EQ(journal->Of("Facebook"), (Lines{"Init()"}));
    Platform::LogCapture log;
    sdks.social->CompleteInit(true);
    EXPECT_EQ(journal->Of("Facebook"),
              (Lines{"Init()", "SetAdvertiserTrackingEnabled(true)", "ActivateApp()"}));
    EXPECT_TRUE(log.Contains("Facebook activated"));
}

TEST_F(SocialWorld, AnSdkAlreadyInitializedIsActivatedWithoutInit) {
    // Set before Initialize, which is where the controller chooses between starting the SDK and
    // going straight to activation.
    sdks.social->SetInitialized(true);
    ZepFacebookController::Initialize();
    EXPECT_EQ(journal->Of("Facebook"), (Lines{"SetAdvertiserTrackingEnabled(true)", "ActivateApp()"}));
}

TEST_F(SocialWorld, AFailedInitializationIsLoggedAndNothingElseHappens) {
    ZepFacebookController::Initialize();
    Platform::LogCapture log;
    sdks.social->CompleteInit(false);
    EXPECT_EQ(journal->Of("Facebook"), (Lines{"Init()"}));
    EXPECT_EQ(log.Count(Platform::LogType::Error, "Failed to Initialize the Facebook SDK"), 1u);
}

TEST_F(SocialWorld, GameTimeStopsWhileTheSdkCoversTheGame) {
    ZepFacebookController::Initialize();
    sdks.social->CompleteInit(true);
    // A scale other than 1 shows that the return below sets 1 and does not restore the old value.
    Platform::Time::SetTimeScale(0.5f);
    engine.RunFrames(3);

    // The argument says whether the game is visible: false covers it, true brings it back.
    sdks.social->HideGame(false);
    EXPECT_EQ(Platform::Time::TimeScale(), 0.0f);
    const double stopped = Platform::Time::TimeSinceStart();
    engine.RunFrames(30);
    // Exact equality is right for these doubles, because frames at scale 0 must add nothing at
    // all.
    EXPECT_EQ(Platform::Time::TimeSinceStart(), stopped) << "no game time passes behind the SDK";

    sdks.social->HideGame(true);
    EXPECT_EQ(Platform::Time::TimeScale(), 1.0f) << "back at 1, whatever it was before";
    engine.RunFrames(1);
    EXPECT_GT(Platform::Time::TimeSinceStart(), stopped);
}

}  // namespace
