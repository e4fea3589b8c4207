/*
 * Drives the game over panel through the panel manager on a simulated clock and reads the outcome
 * back from widgets, player data, the log and a completion counter. A test opens the panel with a
 * result and a coin amount, advances past the drop and the growth of the widgets, then claims or
 * rejects and follows the coins until the credit and the completion callback. The derived ads
 * fixture switches the same panel to its multiplier gauge, and a recording table takes the league
 * table's place where a test must decide when the table's animation ends. Editor fields have to be
 * applied before the first opening.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/core/Console.h"
#include "platform/input/Input.h"
#include "platform/render/Texture.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "screens/gameover/GameOverPanel.h"
#include "screens/leaderboard/LeaderboardTableElement.h"
#include "screens/widgets/ZepButton.h"
#include "tests/screens/ScreensWorld.h"

using namespace Brawnfield;
using Platform::Button;
using Platform::GameObject;
using Platform::LogCapture;
using Platform::LogType;
using Platform::RectTransform;
using Platform::Vec2;
using Platform::Vec3;

namespace {

// The drop (0.35 s) and the expansion (0.2 s) are over: the buttons take presses.
constexpr double kReady = 0.6;

// gtest builds a new fixture for each test, so both counters start at zero. The callbacks made
// here capture `this`, so they may run only while the fixture lives.
class GameOverPanelTest : public ::testing::Test, protected ScreensTest::ScreensWorld {
protected:
    void SetUp() override {
        // Later expectations rest on these two values: level 7 appears in the win message, and a
        // claim of 150 on top of 1000 must leave 1150.
        PlayerData::SetPlayerLevel(7);
        PlayerData::SetCurrencyAmount(1000);
        BuildUi();
        panel = &Get<GameOverPanel>("GameOverPanel");
        // The shipped panel shows the league table; these tests look at the emoji layout
        // (the table's own tests drive the shipped one).
        Configure(R"({"_isLeaderboardActive": false})");
    }
    /// Before the first opening: changes the panel's editor fields.
    void Configure(const std::string& fields) {
        // A fatal assertion ends only this helper. When SetUp called it, gtest then skips the test
        // body; when a test body called it, the test runs on with the old fields.
        auto applied = Platform::Resources::ApplyFields(*panel, fields, "test configuration");
        ASSERT_TRUE(applied) << applied.ErrorMessage();
    }
    void Open(bool success, int coins) {
        // Each call makes a new request with its own callback, so `completed` adds up over all
        // showings of a test.
        panels->ChangePanel(std::make_shared<GameOverPanelParams>(success, coins, [this] { ++completed; }));
    }
    std::string TextAt(const std::string& path) {
        return Get<Platform::Text>("GameOverPanel/" + path).GetText();
    }
    GameObject& At(const std::string& path) { return Object("GameOverPanel/" + path); }
    // Reads x alone, which is enough as long as the widgets are scaled evenly.
    float ScaleAt(const std::string& path) { return At(path).GetTransform().LocalScale().x; }
    /// Counts writes of the stored currency.
    void CountCredits() {
        // Subscribes after SetUp has stored the 1000 coins, so that write is not counted. A second
        // call in one test would count each write twice.
        PlayerData::Stats()[StatKeys::CurrencyAmount]->Changed.Subscribe([this] { ++credits; });
    }

    GameOverPanel* panel = nullptr;
    int completed = 0;
    int credits = 0;
};

TEST_F(GameOverPanelTest, OpeningShowsTheResultAndDropsTheTopAreaBeforeTheWidgetsGrow) {
    struct Case {
        bool success;
        const char* message;
        const char* emoji;
    };
    // Both results run on the same panel, so the defeat case also shows that nothing of the win,
    // such as the turning glow, is left over. The Close at the end of the loop body makes the
    // second opening a fresh one.
    for (const Case c : {Case{true, "LEVEL 7\nCOMPLETED!", "Sprites/UI/EmojiVictory"},
                         Case{false, "TRY\nAGAIN", "Sprites/UI/EmojiDefeat"}}) {
        SCOPED_TRACE(c.message);
        Open(c.success, 150);
        ASSERT_TRUE(panel->GetGameObject().ActiveSelf());
        EXPECT_EQ(TextAt("LevelCompleteMessage"), c.message);
        EXPECT_EQ(TextAt("NonAdGroup/EarnedAmountArea/EarnedAmountText"), "+150");
        EXPECT_EQ(panel->ResultEarnedAmount(), 150);
        EXPECT_EQ(Get<Platform::Image>("GameOverPanel/EmojiArea/EmojiImage").GetSprite()->ResourcePath(),
                  c.emoji);
        GameObject& glow = At("EmojiArea/EmojiBackground");
        EXPECT_EQ(glow.ActiveSelf(), c.success);
        EXPECT_EQ(Platform::Tweens::IsTweening(glow.GetTransform()), c.success)
            << "the glow turns after a win only";

        // Without ads: the non-ad group, no reject button, no multiplier area.
        EXPECT_TRUE(At("NonAdGroup").ActiveSelf());
        EXPECT_FALSE(At("AdGroup").ActiveSelf());
        EXPECT_FALSE(At("RejectButton").ActiveSelf());
        // The height depends on the layout: 50 without ads, 150 with them, as the ads tests
        // expect.
        EXPECT_EQ(Platform::GetRectTransform(At("EmojiArea"))->AnchoredPosition(), Vec2(0, 50));

        // Dropping: the widgets wait at scale zero and the claim button takes no presses.
        Button* claim = panel->ClaimButton();
        ASSERT_EQ(claim, &Get<Button>("GameOverPanel/NonAdGroup/ClaimButton"));
        EXPECT_FALSE(claim->Interactable());
        // 0.2 s lies inside the 0.35 s drop, so the scales must still be exactly zero and the top
        // area still above its resting place at y = 0.
        Advance(0.2);
        for (const char* w : {"NonAdGroup/ClaimButton", "NonAdGroup/EarnedAmountArea",
                              "TopArea/CurrencyElement", "LevelCompleteMessage", "EmojiArea"})
            EXPECT_EQ(ScaleAt(w), 0.0f) << w;
        EXPECT_GT(Platform::GetRectTransform(At("TopArea"))->AnchoredPosition().y, 0.0f);
        // Brings the total to 0.6 s. Drop and expansion take 0.35 + 0.2 = 0.55 s, which leaves
        // 0.05 s for steps that end a frame late.
        Advance(kReady - 0.2);
        EXPECT_EQ(Platform::GetRectTransform(At("TopArea"))->AnchoredPosition(), Vec2(0, 0));
        for (const char* w : {"NonAdGroup/ClaimButton", "NonAdGroup/EarnedAmountArea",
                              "TopArea/CurrencyElement", "LevelCompleteMessage", "EmojiArea"})
            EXPECT_EQ(ScaleAt(w), 1.0f) << w;
        EXPECT_TRUE(claim->Interactable());
        panels->Close();
    }
}

TEST_F(GameOverPanelTest, ClaimCreditsOnceAtTheFirstCoinAndCompletesOneScaledSecondAfterTheLast) {
    CountCredits();
    Open(true, 150);
    Advance(kReady);
    panel->ClaimButton()->Press();
    panel->ClaimButton()->Press();  // hidden and not interactable any more
    EXPECT_FALSE(At("NonAdGroup/ClaimButton").ActiveSelf());

    // Just past the one-second countdown and 0.7 s before the first coin, so the text is already
    // at zero while the stored amount is still untouched.
    Advance(1.05);
    EXPECT_EQ(TextAt("NonAdGroup/EarnedAmountArea/EarnedAmountText"), "0") << "counted down over one second";
    EXPECT_EQ(PlayerData::CurrencyAmount(), 1000) << "nothing credited before the first coin arrives";
    // The first coin arrives 1.75 s after the claim; the last of the twelve 0.55 s later.
    GameObject& coins = At("MovingCoin");
    // A coin that has arrived is inactive, so the active children are the coins still under way;
    // each bool adds 0 or 1.
    auto flying = [&] {
        int n = 0;
        for (GameObject* coin : coins.GetTransform().Children()) n += coin->ActiveSelf();
        return n;
    };
    // Stops in the frame of the credit instead of after a fixed time. The other eleven coins
    // follow within 0.55 s, about one every 0.05 s, so a slightly longer run would no longer find
    // eleven flying.
    engine.RunUntil([&] { return credits > 0; }, 1.0);
    EXPECT_EQ(PlayerData::CurrencyAmount(), 1150);
    EXPECT_EQ(flying(), 11) << "credited as the first of the twelve coins arrives";
    engine.RunUntil([&] { return flying() == 0; }, 1.0);
    EXPECT_EQ(completed, 0);

    // The wait after the last coin is game time.
    Platform::Time::SetTimeScale(0.5f);
    // At half speed one game second takes two real ones: after 1.9 s only 0.95 s of game time has
    // passed, after 2.1 s it is 1.05 s, so the completion must fall in the second step.
    Advance(1.9);
    EXPECT_EQ(completed, 0);
    Advance(0.2);
    EXPECT_EQ(completed, 1);
    // Back at normal speed, two more seconds would bring a second credit or a second completion to
    // light.
    Platform::Time::SetTimeScale(1.0f);
    Advance(2.0);
    EXPECT_EQ(credits, 1) << "credited exactly once";
    EXPECT_EQ(PlayerData::CurrencyAmount(), 1150);
    EXPECT_EQ(completed, 1);
}

TEST_F(GameOverPanelTest, TheClaimButtonShrinksUnderTheFingerAndClaimsOnRelease) {
    CountCredits();
    Open(true, 150);
    Advance(kReady);
    // Measured at full scale, since at scale zero the corners coincide. Corners 0 and 2 lie
    // diagonally opposite, so their mean is the centre wherever the pivot sits.
    const auto corners = Platform::GetRectTransform(At("NonAdGroup/ClaimButton"))->GetWorldCorners();
    const Vec2 centre{(corners[0].x + corners[2].x) * 0.5f, (corners[0].y + corners[2].y) * 0.5f};
    Platform::SimulatedPointer::Press(centre, 0);
    // The extra 0.05 s lets the shrinking finish, so the scale can be compared with the end value
    // itself.
    Advance(ZephyrUI::ZepButton::ScaleTime + 0.05);
    EXPECT_FLOAT_EQ(ScaleAt("NonAdGroup/ClaimButton"), ZephyrUI::ZepButton::PressedScale);
    EXPECT_TRUE(At("NonAdGroup/ClaimButton").ActiveSelf()) << "a press alone claims nothing";
    Platform::SimulatedPointer::Release(centre, 0);
    Advance(0.05);
    EXPECT_FALSE(At("NonAdGroup/ClaimButton").ActiveSelf()) << "released over it: claimed";
    // Covers the whole payout: 1.75 s to the first coin, 0.55 s to the last and 1 s of waiting
    // make 3.3 s.
    Advance(4.0);
    EXPECT_EQ(credits, 1);
    EXPECT_EQ(completed, 1);
}

TEST_F(GameOverPanelTest, ARequestThatIsNotAGameOverRequestLeavesThePanelHidden) {
    // The expected warning is a [DEBUG] line, so debug mode goes on first; the capture starts
    // before the open in order to see it.
    ZephyrLog::ZepLog::SetIsDebugModeOn(true);
    LogCapture log;
    // Opening by name alone hands over no GameOverPanelParams, which is the case under test.
    panels->Open("GameOverPanel");
    EXPECT_EQ(log.Count(LogType::Warning,
                        "[DEBUG] [GameOverPanel] : Panel params required for opening the GameOverPanel."),
              1u);
    EXPECT_FALSE(panel->GetGameObject().ActiveSelf());
    EXPECT_EQ(panels->ActiveView(), panel) << "the manager already counts it as shown";
}

TEST_F(GameOverPanelTest, MinusOneAsksForARandomRewardInStepsOfTen) {
    std::set<int> seen;
    for (int i = 0; i < 30; ++i) {
        auto request = std::make_shared<GameOverPanelParams>(true, -1, nullptr);
        panels->ChangePanel(request);
        // Read from the request after the showing: it now holds the drawn reward in place of -1,
        // and the label must show the same number.
        const int reward = request->EarnedCoin;
        EXPECT_GE(reward, 1000);
        EXPECT_LE(reward, 1990);
        EXPECT_EQ(reward % 10, 0);
        EXPECT_EQ(TextAt("NonAdGroup/EarnedAmountArea/EarnedAmountText"), "+" + std::to_string(reward));
        seen.insert(reward);
        panels->Close();
    }
    // The range 1000 to 1990 in tens has 100 values, and 30 even draws would hit about 26 of them.
    // Asking for more than 10 allows for repeats but catches a reward that hardly varies.
    EXPECT_GT(seen.size(), 10u);
}

TEST_F(GameOverPanelTest, ClosingTwiceResetsHarmlesslyAndTheNextShowingWorksAsTheFirst) {
    CountCredits();
    Open(false, 120);
    Advance(kReady);
    LogCapture log;
    panels->Close();  // the panel's own close and the manager's report: two resets
    panel->OnClosed();
    for (const char* w : {"NonAdGroup/ClaimButton", "NonAdGroup/EarnedAmountArea", "TopArea/CurrencyElement",
                          "LevelCompleteMessage", "EmojiArea"})
        EXPECT_EQ(ScaleAt(w), 0.0f) << w;
    // The hidden top area waits 225 units above its place, which is where the next drop starts.
    EXPECT_EQ(Platform::GetRectTransform(At("TopArea"))->AnchoredPosition(), Vec2(0, 225));
    EXPECT_EQ(log.Count(LogType::Error), 0u);
    EXPECT_EQ(log.Count(LogType::Warning), 0u);

    // The next showing drops again, and the claim (wired once) pays once.
    Open(true, 130);
    Advance(kReady);
    EXPECT_EQ(ScaleAt("NonAdGroup/ClaimButton"), 1.0f);
    EXPECT_TRUE(At("NonAdGroup/ClaimButton").ActiveSelf());
    panel->ClaimButton()->Press();
    Advance(4.0);
    // The 120 coins of the first showing were not claimed, so one credit of 130 is due: 1000 + 130
    // = 1130. A claim wired again at the second opening would show up as a second credit.
    EXPECT_EQ(credits, 1);
    EXPECT_EQ(PlayerData::CurrencyAmount(), 1130);
    EXPECT_EQ(completed, 1);
}

// --- Ads layout ---------------------------------------------------------------------------------

class AdsLayoutTest : public GameOverPanelTest {
protected:
    void SetUp() override {
        // The base goes first: it builds the UI and sets `panel`, which Configure writes to.
        GameOverPanelTest::SetUp();
        // Field values told apart: the first and the last differ.
        std::string fields = R"({"_isAdsAvailable": true, "_multiplierFields": [)";
        const int values[] = {2, 3, 4, 3, 6};
        for (int i = 0; i < 5; ++i) {
            const std::string field = "AdGroup/MultiplierArea/Gauge/Field" + std::to_string(i + 1);
            // Adds one entry such as {"Field": "AdGroup/MultiplierArea/Gauge/Field1", "FieldText":
            // ".../Field1/FieldText", "MultiplierValue": 2}, with a comma before each entry but
            // the first. The widgets are named by their path below the panel.
            fields += std::string(i ? ", " : "") + R"({"Field": ")" + field + R"(", "FieldText": ")" + field +
                      R"(/FieldText", "MultiplierValue": )" + std::to_string(values[i]) + "}";
        }
        Configure(fields + "]}");
    }
    /// Holds the needle at x (the gauge's start and end both there) for the next showing.
    void PinNeedle(float x) {
        // With both ends at one point the sweep has no length, so time passing in a showing cannot
        // move the needle to another field.
        for (const char* end : {"AdGroup/MultiplierArea/NeedleStart", "AdGroup/MultiplierArea/NeedleEnd"})
            Platform::GetRectTransform(At(end))->SetAnchoredPosition({x, 88});
    }
};

TEST_F(AdsLayoutTest, TheGaugePicksTheFirstFieldRightOfTheNeedleOrTheLast) {
    // Fields 184 units wide, their right edges at -276, -92, 92, 276 and 460.
    struct Case {
        float needleX;
        int multiplier;
    };
    // At -276 the needle stands on the first field's right edge, which no longer counts as right
    // of it, so the second field gives 3. At 300 the next edge is 460, the fifth field's, and 470
    // is past every edge, so the last field's 6 holds.
    for (const Case c :
         {Case{-450, 2}, Case{-276, 3}, Case{-100, 3}, Case{0, 4}, Case{300, 6}, Case{470, 6}}) {
        SCOPED_TRACE(c.needleX);
        PinNeedle(c.needleX);
        Open(true, 100);
        Advance(kReady);
        EXPECT_EQ(panel->ResultEarnedAmount(), c.multiplier * 100);
        EXPECT_EQ(TextAt("AdGroup/ClaimButton/Reward/MultipliedAmountText"),
                  std::to_string(c.multiplier * 100));
        panels->Close();
    }
    EXPECT_EQ(TextAt("AdGroup/MultiplierArea/Gauge/Field5/FieldText"), "x6");
}

TEST_F(AdsLayoutTest, RejectTakesThePlainRewardWhileTheNeedleSweeps) {
    CountCredits();
    Open(true, 100);
    EXPECT_TRUE(At("AdGroup").ActiveSelf());
    EXPECT_FALSE(At("NonAdGroup").ActiveSelf());
    EXPECT_TRUE(At("RejectButton").ActiveSelf());
    EXPECT_EQ(Platform::GetRectTransform(At("EmojiArea"))->AnchoredPosition(), Vec2(0, 150));
    EXPECT_EQ(ScaleAt("RejectButton"), 0.0f) << "the reject button appears late";
    Advance(kReady);
    const float needle = At("AdGroup/MultiplierArea/Needle").GetTransform().Position().x;
    Advance(0.1);
    EXPECT_NE(At("AdGroup/MultiplierArea/Needle").GetTransform().Position().x, needle) << "the needle sweeps";
    // The smallest multiplier is 2, so wherever the sweeping needle stands the result is at least
    // 200.
    EXPECT_GT(panel->ResultEarnedAmount(), 100);

    panel->ClaimButton()->Press();  // asks for a video: no ad service, nothing happens
    EXPECT_TRUE(At("AdGroup/ClaimButton").ActiveSelf());
    Advance(2.0);
    EXPECT_EQ(ScaleAt("RejectButton"), 1.0f);
    Get<Button>("GameOverPanel/RejectButton").Press();
    // Rejecting drops the multiplier at once: the result falls back to the plain 100 before any
    // coin has moved.
    EXPECT_EQ(panel->ResultEarnedAmount(), 100);
    EXPECT_FALSE(At("AdGroup/MultiplierArea").ActiveSelf());
    EXPECT_FALSE(At("RejectButton").ActiveSelf());
    const float stopped = At("AdGroup/MultiplierArea/Needle").GetTransform().Position().x;
    // Long enough for the 3.3 s payout, and for a needle still sweeping to be noticed.
    Advance(4.0);
    EXPECT_EQ(At("AdGroup/MultiplierArea/Needle").GetTransform().Position().x, stopped)
        << "the gauge stopped";
    EXPECT_EQ(credits, 1);
    EXPECT_EQ(PlayerData::CurrencyAmount(), 1100);
    EXPECT_EQ(completed, 1);

    // Shown again, the hidden widgets come back.
    panels->Close();
    Open(false, 100);
    EXPECT_TRUE(At("AdGroup/MultiplierArea").ActiveSelf());
    EXPECT_TRUE(At("RejectButton").ActiveSelf());
}

// --- League table seam ----------------------------------------------------------------------------

// Records what the panel asks of its table; the animation ends when the test says so.
struct RecordingTable : LeaderboardTableElement {
    std::vector<std::string> calls;
    // Empty until the panel asks for the animation; then it holds the callback the panel is
    // waiting for.
    std::function<void()> finishAnimation;
    void Initialize() override { calls.push_back("Initialize"); }
    void UpdateLeaderboard() override { calls.push_back("UpdateLeaderboard"); }
    void PlayUpdateAnimation(std::function<void()> done) override {
        // Keeps `done` without calling it, so the panel stays in its waiting state until the test
        // calls finishAnimation.
        calls.push_back("PlayUpdateAnimation");
        finishAnimation = std::move(done);
    }
    void Reset() override { calls.push_back("Reset"); }
};

TEST_F(GameOverPanelTest, ALeaderboardWithoutATableFallsBackToTheEmojiWithOneWarning) {
    Platform::Destroy(&At("LeaderboardTable"));
    // A frame passes after the destruction, so the panel is configured and opened with the table
    // gone.
    engine.Tick();
    Configure(R"({"_isLeaderboardActive": true})");
    LogCapture log;
    Open(true, 150);
    Advance(kReady);
    panels->Close();
    // The second showing meets the same missing table, yet the count below stays at one: the
    // warning comes once, not once per showing.
    Open(true, 150);
    EXPECT_EQ(
        log.Count(LogType::Warning, "'_isLeaderboardActive' is set but '_leaderboardTableElement' is not"),
        1u);
    EXPECT_FALSE(panel->ShowsLeaderboard());
    EXPECT_TRUE(At("EmojiArea").ActiveSelf());
}

TEST_F(GameOverPanelTest, TheTableIsDrivenThroughItsShowingsAndHoldsTheWidgetsUntilItsAnimationEnds) {
    // Made a child of the panel because the field below names it by its path from there. It starts
    // inactive, so finding it active later proves that the panel switched it on.
    GameObject* tableObject = GameObject::Create("RecordingTable", &panel->GetGameObject());
    tableObject->AddComponent<RectTransform>();
    tableObject->SetActive(false);
    auto* table = tableObject->AddComponent<RecordingTable>();
    Configure(R"({"_isLeaderboardActive": true, "_leaderboardTableElement": "RecordingTable"})");

    Open(true, 150);
    EXPECT_TRUE(panel->ShowsLeaderboard());
    EXPECT_TRUE(tableObject->ActiveSelf());
    EXPECT_FALSE(At("EmojiArea").ActiveSelf());
    EXPECT_EQ(Platform::GetRectTransform(*tableObject)->AnchoredPosition(), Vec2(0, 50));
    Advance(kReady);
    EXPECT_EQ(table->calls,
              (std::vector<std::string>{"Initialize", "UpdateLeaderboard", "PlayUpdateAnimation"}));
    EXPECT_EQ(ScaleAt("NonAdGroup/ClaimButton"), 0.0f) << "the widgets wait for the table's animation";
    ASSERT_TRUE(table->finishAnimation);
    table->finishAnimation();
    // The widgets need 0.2 s to grow once the animation has ended; the rest is slack.
    Advance(0.3);
    EXPECT_EQ(ScaleAt("NonAdGroup/ClaimButton"), 1.0f);

    panels->Close();
    Open(false, 150);
    // One close gives two resets, the panel's own and the one from the manager's report. The
    // second showing updates the table without initializing it again, and its animation is not
    // asked for yet because the drop has not run.
    EXPECT_EQ(table->calls,
              (std::vector<std::string>{"Initialize", "UpdateLeaderboard", "PlayUpdateAnimation", "Reset",
                                        "Reset", "UpdateLeaderboard"}));
}

}  // namespace
