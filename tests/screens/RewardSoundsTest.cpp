// The payout heard through a recording audio service: the shipped game-over panel, its claim
// button clicked, the reward counting down while the coins burst and fly into the currency
// display, which counts up.

#include <gtest/gtest.h>

#include "gameplay/feedback/GameSounds.h"
#include "platform/ui/Button.h"
#include "screens/gameover/GameOverPanel.h"
#include "tests/screens/ScreensWorld.h"
#include "tests/support/RecordingAudio.h"

using namespace Brawnfield;
using TestSupport::RecordingAudio;

namespace {

class RewardSoundsTest : public ::testing::Test, protected ScreensTest::ScreensWorld {
protected:
    void SetUp() override {
        audio = &static_cast<RecordingAudio&>(
            engine.InstallService<Platform::AudioService>(std::make_unique<RecordingAudio>()));
        GameSounds::Current();  // as the launcher makes it at boot: clicks are heard from then on
        PlayerData::SetCurrencyAmount(1000);
        BuildUi();
        panel = &Get<GameOverPanel>("GameOverPanel");
        auto applied = Platform::Resources::ApplyFields(*panel, R"({"_isLeaderboardActive": false})", "test");
        ASSERT_TRUE(applied) << applied.ErrorMessage();
    }
    RecordingAudio* audio = nullptr;
    GameOverPanel* panel = nullptr;
};

TEST_F(RewardSoundsTest, TheClaimClicksTheCountTicksHigherAsItEndsAndEveryCoinLandsWithAClink) {
    panels->ChangePanel(std::make_shared<GameOverPanelParams>(true, 150, nullptr));
    engine.RunFor(0.6);
    ASSERT_TRUE(audio->played.empty()) << "opening the panel is silent";
    panel->ClaimButton()->Press();
    const double claimedAt = Platform::Time::UnscaledTime();
    engine.RunFor(4.0);

    ASSERT_EQ(audio->Count("Audio/Button"), 1u);
    EXPECT_EQ(audio->played.front().sound, "Audio/Button") << "the click first";
    ASSERT_EQ(audio->Count("Audio/CoinBurst"), 1u);
    EXPECT_DOUBLE_EQ(audio->Of("Audio/CoinBurst")[0].time, claimedAt)
        << "the coins burst as the claim is made";

    // The count down (1 s) and the display's count up (1 s from the first coin) tick, no faster
    // than the cue's minimum interval, each count rising in pitch.
    const auto ticks = audio->Of("Audio/RewardTick");
    ASSERT_GE(ticks.size(), 20u);
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i].time - ticks[i - 1].time, 0.055 - 1e-9);
    const auto firstCount = std::vector(ticks.begin(), ticks.begin() + 8);
    EXPECT_LT(firstCount.front().pitch, firstCount.back().pitch);

    // Twelve coins, one clink each, from the first arrival (1.75 s after the claim) on.
    const auto clinks = audio->Of("Audio/CoinArrive");
    EXPECT_EQ(clinks.size(), 12u);
    ASSERT_FALSE(clinks.empty());
    EXPECT_NEAR(clinks.front().time - claimedAt, 1.75, 0.02);
    EXPECT_EQ(PlayerData::CurrencyAmount(), 1150);
}

}  // namespace
