/*
 * Checks the coin display and the coin flight by building their UI objects, advancing time in
 * small steps and reading texts, positions and callbacks. The display tests change the amount in
 * PlayerData and follow both the rising text and the settled value, which move at different times.
 * The flight tests generate a small UI tree with a chosen number of coins and call Move with two
 * callbacks that log their order. ScreensWorld supplies the engine, the root and the lookups that
 * both fixtures use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Console.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Text.h"
#include "screens/currency/CurrencyElement.h"
#include "screens/currency/MovingCoinAnimator.h"
#include "tests/screens/ScreensWorld.h"

using namespace Brawnfield;
using Platform::GameObject;
using Platform::LogCapture;
using Platform::LogType;
using Platform::Vec3;

namespace {

// "1.250" -> 1250 (below 10 000 the display separates thousands with a point).
int ShownAmount(const Platform::Text& text) {
    // Only the points are dropped, so this suits amounts shown as plain digits; std::stoi throws
    // if no digit is left.
    std::string digits;
    for (char c : text.GetText())
        if (c != '.') digits += c;
    return std::stoi(digits);
}

class CurrencyElementTest : public ::testing::Test, protected ScreensTest::ScreensWorld {
protected:
    void SetUp() override {
        // The amount is set before the prefab is made, so the display starts at 1250 without
        // counting up to it.
        PlayerData::SetCurrencyAmount(1250);
        auto made = Platform::Resources::Instantiate("Prefabs/UI/CurrencyElement");
        ASSERT_TRUE(made) << made.ErrorMessage();
        root = *made;
        element = root->GetComponent<CurrencyElement>();
        text = &Get<Platform::Text>("Container/Amount");
        engine.Tick();  // the display starts
    }
    CurrencyElement* element = nullptr;
    Platform::Text* text = nullptr;
};

TEST_F(CurrencyElementTest, CountsUpToTheNewAmountAndSettlesAfterOneSecond) {
    EXPECT_EQ(text->GetText(), "1.250");
    EXPECT_EQ(element->CurrentCoin(), 1250);

    PlayerData::SetCurrencyAmount(1850);
    std::vector<int> shown;
    for (int step = 0; step < 8; ++step) {  // 0.8 s
        Advance(0.1);
        shown.push_back(ShownAmount(*text));
    }
    EXPECT_GT(shown.front(), 1250);
    EXPECT_LT(shown.back(), 1850);
    // Equal neighbours are allowed, because the check is for a count that never falls, not for one
    // that moves at every step.
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i], shown[i - 1]) << "the count only rises";
    EXPECT_EQ(element->CurrentCoin(), 1250) << "settles only after one second";
    // Brings the total to 1.0 s, the moment when text and settled value must both have reached
    // 1850.
    Advance(0.2);
    EXPECT_EQ(text->GetText(), "1.850");
    EXPECT_EQ(element->CurrentCoin(), 1850);

    // The settling waits one real second whatever the time scale; the count runs on game time.
    Platform::Time::SetTimeScale(0.0f);
    PlayerData::SetCurrencyAmount(20000);
    // At time scale 0 the count gets no game time, so the text stays at the old amount. The
    // settling still passes its one second and CurrentCoin takes 20000.
    Advance(1.1);
    EXPECT_EQ(text->GetText(), "1.850");
    EXPECT_EQ(element->CurrentCoin(), 20000);
    Platform::Time::SetTimeScale(1.0f);
}

TEST_F(CurrencyElementTest, ShakeEndsUprightAndEachSideSlidesOnce) {
    GameObject& container = Object("Container");
    element->ShakeElement();
    Advance(0.05);
    EXPECT_NE(container.GetTransform().LocalEulerAngles(), Vec3(0.0f)) << "the container rocks";
    Advance(0.4);
    // The comparison is exact: the shake must set the rotation back, since a small leftover tilt
    // would add up over many shakes.
    EXPECT_EQ(container.GetTransform().LocalRotation(), Platform::QuatIdentity);

    // The place is read in world space before the slide, and the container must end there within
    // 0.01.
    const Vec3 left = Object("LeftPlace").GetTransform().Position();
    element->TweenLeftCoinView();
    Advance(1.0);
    EXPECT_EQ(element->CoinBarPosition(), CoinBarPos::CoinBarLeft);
    EXPECT_NEAR(glm::distance(container.GetTransform().Position(), left), 0.0f, 0.01f);
    // Asking again for the side it already holds must not start a tween, which is checked straight
    // after the call, before time moves.
    element->TweenLeftCoinView();
    EXPECT_FALSE(Platform::Tweens::IsTweening(container.GetTransform()))
        << "already on the left: no second slide";
    Advance(1.0);
    EXPECT_NEAR(glm::distance(container.GetTransform().Position(), left), 0.0f, 0.01f);

    element->TweenRightCoinView();
    Advance(1.0);
    EXPECT_EQ(element->CoinBarPosition(), CoinBarPos::CoinBarRight);
    EXPECT_NEAR(
        glm::distance(container.GetTransform().Position(), Object("RightPlace").GetTransform().Position()),
        0.0f, 0.01f);
}

// --- Coin flight ------------------------------------------------------------------------------

class CoinFlightTest : public ::testing::Test, protected ScreensTest::ScreensWorld {
protected:
    // An animator with `coins` coins, its start rect at (-200, -300) and its target at (300, 900).
    void Build(int coins) {
        std::string list, nodes;
        for (int i = 0; i < coins; ++i) {
            list += std::string(i ? ", " : "") + "\"Coins/Coin" + std::to_string(i) + "\"";
            nodes += std::string(i ? ", " : "") + "{ \"name\": \"Coin" + std::to_string(i) +
                     "\", \"components\": [{ \"type\": \"RectTransform\", \"sizeDelta\": [100, 100] }] }";
        }
        const std::string json = R"({ "name": "Flight",
          "components": [{ "type": "RectTransform", "sizeDelta": [1125, 2436] }],
          "children": [
            { "name": "Start", "components": [{ "type": "RectTransform", "anchoredPosition": [-200, -300] }] },
            { "name": "Target", "components": [{ "type": "RectTransform", "anchoredPosition": [300, 900] }] },
            { "name": "Coins",
              "components": [{ "type": "RectTransform", "sizeDelta": [0, 0] },
                             { "type": "MovingCoinAnimator", "_targetPosition": "Target", "_coins": [)" +
                                 list + R"(] }],
              "children": [)" + nodes +
                                 "] } ] }";
        auto made = Platform::Resources::InstantiateFromText(json, "coin flight");
        ASSERT_TRUE(made) << made.ErrorMessage();
        root = *made;
        animator = Object("Coins").GetComponent<MovingCoinAnimator>();
        // The start rect is handed over before the first tick and, unlike the target, is not named
        // in the JSON.
        animator->SetInitialTransform(Platform::GetRectTransform(Object("Start")));
        engine.Tick();  // the animator starts: the coins hide
    }
    MovingCoinAnimator* animator = nullptr;
};

TEST_F(CoinFlightTest, FirstCoinRunsTheFirstCallbackAndTheLastCoinTheLast) {
    struct Case {
        int coins;
        double firstAt, lastAt;  // arrivals: stagger + 0.5 s burst + 0.2 s pause + 1 s flight
    };
    // Burst, pause and flight take 1.7 s together. The first coin lands at 1.75 s, so its stagger
    // is 0.05 s, and the third at 1.85 s with 0.15 s. A single coin is both first and last and
    // runs both callbacks at 1.75 s.
    for (const Case c : {Case{3, 1.75, 1.85}, Case{1, 1.75, 1.75}}) {
        SCOPED_TRACE(c.coins);
        Build(c.coins);
        for (int i = 0; i < c.coins; ++i) EXPECT_FALSE(Object("Coins/Coin" + std::to_string(i)).ActiveSelf());
        std::vector<std::string> events;
        const double start = engine.UnscaledTime();
        double firstTime = -1, lastTime = -1;
        // Counts the active coins; since a coin hides when it lands, this is the number still on
        // the way.
        auto coinsStillFlying = [&] {
            int n = 0;
            for (int i = 0; i < c.coins; ++i) n += Object("Coins/Coin" + std::to_string(i)).ActiveSelf();
            return n;
        };
        animator->Move(
            [&] {
                events.push_back("first, coins still flying: " + std::to_string(coinsStillFlying()));
                firstTime = engine.UnscaledTime() - start;
            },
            [&] {
                events.push_back("last, coins still flying: " + std::to_string(coinsStillFlying()));
                lastTime = engine.UnscaledTime() - start;
            });
        // The duration reads 0 straight after Move and 1 only once the burst is over, so a caller
        // cannot take the flight time from it at the start.
        EXPECT_EQ(animator->GetDuration(), 0.0f);
        EXPECT_EQ(animator->GetTransform().Position(), Object("Start").GetTransform().Position());
        // This moment lies after the third coin's burst ends at 0.65 s and before the first flight
        // starts at 0.75 s, so all coins are out and none has landed.
        Advance(0.7);
        EXPECT_EQ(coinsStillFlying(), c.coins) << "every coin has burst out";
        EXPECT_EQ(animator->GetDuration(), 1.0f);
        Advance(1.5);
        // A coin is hidden before its callback runs: with three coins the first callback sees 2
        // still flying and the last sees 0.
        EXPECT_EQ(events,
                  (std::vector<std::string>{"first, coins still flying: " + std::to_string(c.coins - 1),
                                            "last, coins still flying: 0"}));
        EXPECT_NEAR(firstTime, c.firstAt, 0.02);
        EXPECT_NEAR(lastTime, c.lastAt, 0.02);
        // The coin is inactive by now but keeps the position where it landed.
        EXPECT_NEAR(glm::distance(Object("Coins/Coin0").GetTransform().Position(),
                                  Object("Target").GetTransform().Position()),
                    0.0f, 0.01f)
            << "the coins end on the target";
        Platform::Destroy(root);
        engine.Tick();
    }
}

TEST_F(CoinFlightTest, ANewFlightKeepsOnlyTheNewCallbacks) {
    Build(4);
    std::vector<std::string> events;
    animator->Move([&] { events.push_back("old first"); }, [&] { events.push_back("old last"); });
    // The first coin would land at 1.75 s, so no old callback has run yet.
    Advance(1.0);  // mid-flight
    animator->Move([&] { events.push_back("new first"); }, [&] { events.push_back("new last"); });
    EXPECT_FALSE(Object("Coins/Coin0").ActiveSelf()) << "the coins start over";
    EXPECT_EQ(Object("Coins/Coin0").GetTransform().LocalPosition(), Vec3(0.0f));
    // Long enough for both flights to land, so a leftover callback of the old one would show up in
    // the list.
    Advance(3.0);
    EXPECT_EQ(events, (std::vector<std::string>{"new first", "new last"}));
}

TEST_F(CoinFlightTest, WithoutCoinsTheFlightEndsAtOnce) {
    Build(0);
    std::vector<std::string> events;
    LogCapture log;
    animator->Move([&] { events.push_back("first"); }, [&] { events.push_back("last"); });
    // Both callbacks have run, in order, before Move returns and without a frame. A caller that
    // waits for the last coin is therefore not left hanging when there are none.
    EXPECT_EQ(events, (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(log.Count(LogType::Warning, "no coins to fly"), 1u);
}

}  // namespace
