/*
 * Exercises the button, the screen-shape scaling and the praise words by stepping the engine and
 * checking state between frames. The button tests feed in simulated pointer actions; the scaling
 * tests call the factor calculation directly, then switch the component on and off on live
 * objects; the praise tests open the in-game panel and follow one word as it grows, stays and
 * shrinks. Screen size is process-wide state, so the tests that depend on it set it before
 * creating their objects.
 */
#include <gtest/gtest.h>

#include "platform/core/Console.h"
#include "platform/input/Input.h"
#include "platform/ui/Text.h"
#include "screens/panels/InGamePanel.h"
#include "screens/widgets/SuccessWordsElement.h"
#include "screens/widgets/UIScaleUtility.h"
#include "screens/widgets/ZepButton.h"
#include "tests/screens/ScreensWorld.h"

using namespace Brawnfield;
using Platform::SimulatedPointer;
using Platform::Vec2;
using ZephyrUI::ZepButton;

namespace {

// --- ZepButton --------------------------------------------------------------------------------

class ZepButtonTest : public ::testing::Test, protected ScreensTest::ScreensWorld {
protected:
    void SetUp() override {
        Platform::Screen::Set(1125, 2436, 160);
        // A 400 x 200 button in the middle of the screen, on a canvas of one pixel per unit.
        auto ui = Platform::Resources::InstantiateFromText(R"({
          "name": "UI", "components": [{ "type": "Canvas" }],
          "children": [{ "name": "Button",
            "components": [{ "type": "RectTransform", "sizeDelta": [400, 200] },
                           { "type": "Image" }, { "type": "ZepButton" }] }]
        })",
                                                           "button test UI");
        ASSERT_TRUE(ui) << ui.ErrorMessage();
        button = (*ui)->GetTransform().Find("Button")->GetComponent<ZepButton>();
        button->OnClick().Subscribe([this] { ++clicks; });
        engine.Tick();
    }
    // Runs a frame after the action, so a press, a move and a release are each handled in their
    // own frame instead of piling up in one.
    void Step(void (*action)(Vec2, int), Vec2 at) {
        action(at, 0);
        engine.Tick();
    }
    float Scale() const { return button->GetTransform().LocalScale().x; }

    // Half of 1125 x 2436. The button therefore spans x 362.5 to 762.5 and y 1118 to 1318, which
    // leaves the outside point 382 units beyond its edge.
    const Vec2 centre{562.5f, 1218.0f};
    const Vec2 outside{562.5f, 1700.0f};
    ZepButton* button = nullptr;
    int clicks = 0;
};

TEST_F(ZepButtonTest, ClicksOnlyWhenReleasedOverItselfWithoutHavingLeftIt) {
    Step(SimulatedPointer::Press, centre);
    EXPECT_TRUE(button->IsPressed());
    // The extra 0.05 s carries the clock past the end of the scaling, so the final value can be
    // compared exactly.
    Advance(ZepButton::ScaleTime + 0.05);
    EXPECT_FLOAT_EQ(Scale(), ZepButton::PressedScale) << "shrinks while pressed";
    Step(SimulatedPointer::Release, centre);
    EXPECT_EQ(clicks, 1);
    Advance(ZepButton::ScaleTime + 0.05);
    EXPECT_FLOAT_EQ(Scale(), 1.0f);

    struct Case {
        const char* what;
        std::vector<Vec2> path;  // pressed at the first point, moved through the rest, released at the last
    };
    const Case refused[] = {
        {"slid off and released outside", {centre, outside}},
        {"slid off and back before releasing: leaving ended the press", {centre, outside, centre}},
        {"pressed outside, released over it", {outside, centre}},
    };
    // The count stays at 1 from the accepted click above. The cases share one button, so each must
    // also end unpressed and at full scale or it would disturb the next.
    for (const Case& c : refused) {
        Step(SimulatedPointer::Press, c.path.front());
        // Starts at 1 because the press already used the first point. The third-point case thus
        // presses at the centre, moves out, moves back and releases at the centre.
        for (size_t i = 1; i < c.path.size(); ++i) Step(SimulatedPointer::Move, c.path[i]);
        Step(SimulatedPointer::Release, c.path.back());
        Advance(ZepButton::ScaleTime + 0.05);
        EXPECT_EQ(clicks, 1) << c.what;
        EXPECT_FALSE(button->IsPressed()) << c.what;
        EXPECT_FLOAT_EQ(Scale(), 1.0f) << c.what;
    }

    button->SetInteractable(false);
    Step(SimulatedPointer::Press, centre);
    Step(SimulatedPointer::Release, centre);
    EXPECT_EQ(clicks, 1) << "not interactable: the press is ignored";
    EXPECT_FLOAT_EQ(Scale(), 1.0f);
}

// --- UIScaleUtility --------------------------------------------------------------------------

TEST(UIScaleUtility, FactorFollowsTheAspectRatioWithinItsLimits) {
    struct Case {
        Vec2 screen;
        float factor;
    };
    const Vec2 reference{1125.0f, 2436.0f};
    // The factor is the screen's width / height over the reference's 0.4618. The square gives 1 /
    // 0.4618 = 2.165, cut to the 1.7 passed in; 100 x 2436 gives 0.0411 / 0.4618 = 0.089, raised
    // to 0.5.
    const Case cases[] = {
        {{1125, 2436}, 1.0f},     {{540, 1170}, 0.99950f},  // the same shape, rounded
        {{1080, 1920}, 1.21800f},                           // a 16:9 phone: (0.5625 / 0.4618)
        {{1000, 1000}, 1.7f},                               // square: held at the clamp
        {{800, 2436}, 0.71111f},                            // narrower than the design: smaller
        {{100, 2436}, 0.5f},                                // but never below half
    };
    for (const Case& c : cases)
        EXPECT_NEAR(UIScaleUtility::ScaleFactor(c.screen, reference, 1.7f), c.factor, 1e-3f)
            << c.screen.x << " x " << c.screen.y;
}

TEST(UIScaleUtility, EnablingTwiceScalesFromTheSameStartAndDisablingPutsItBack) {
    ScreensTest::ScreensWorld world;
    Platform::Screen::Set(1080, 1920, 160);
    Platform::GameObject* go = Platform::GameObject::Create("Scaled");
    // Starting at 2 instead of 1 tells restoring the old scale apart from resetting to 1. It also
    // exposes compounding: a second enable that began from 2.436 would give about 2.967.
    go->GetTransform().SetLocalScale(Platform::Vec3(2.0f));
    auto* utility = go->AddComponent<UIScaleUtility>();
    // No frame has run yet: adding the component to an active object scales it at once.
    EXPECT_NEAR(go->GetTransform().LocalScale().x, 2.0f * 1.218f, 1e-3f);
    utility->SetEnabled(false);
    EXPECT_FLOAT_EQ(go->GetTransform().LocalScale().x, 2.0f);
    utility->SetEnabled(true);
    EXPECT_NEAR(go->GetTransform().LocalScale().x, 2.0f * 1.218f, 1e-3f);

    // Scale content: the first child when no content is named.
    Platform::GameObject* parent = Platform::GameObject::Create("Parent");
    Platform::GameObject* child = Platform::GameObject::Create("Child", parent);
    // Adding the component to an active object would scale the parent at once, before the field is
    // applied. Keeping the parent inactive lets the first enabling already see _scaleContent.
    parent->SetActive(false);
    auto* contentScaler = parent->AddComponent<UIScaleUtility>();
    ASSERT_TRUE(Platform::Resources::ApplyFields(*contentScaler, R"({"_scaleContent": true})", "test"));
    parent->SetActive(true);
    EXPECT_FLOAT_EQ(parent->GetTransform().LocalScale().x, 1.0f);
    EXPECT_NEAR(child->GetTransform().LocalScale().x, 1.218f, 1e-3f);
}

// --- Praise words ----------------------------------------------------------------------------

class PraiseTest : public ::testing::Test, protected ScreensTest::ScreensWorld {
protected:
    void SetUp() override {
        BuildUi();
        panels->Open("InGamePanel");
        engine.Tick();
        words = &Get<SuccessWordsElement>("InGamePanel/SuccessWords");
        word = &Get<Platform::Text>("InGamePanel/SuccessWords/Word");
    }
    float Scale() const { return word->GetTransform().LocalScale().x; }
    SuccessWordsElement* words = nullptr;
    Platform::Text* word = nullptr;
};

TEST_F(PraiseTest, AWordGrowsStaysShrinksAndASecondShotStartsOver) {
    EXPECT_FALSE(word->GetGameObject().ActiveSelf()) << "hidden until shot";
    // The first shot adds 1 to completed and the second adds 10, so the total tells which
    // callbacks ran: 10 means the second alone, 11 would mean both.
    int started = 0, completed = 0;
    words->ShootRandomWord([&] { ++started; }, [&] { ++completed; });
    EXPECT_TRUE(word->GetGameObject().ActiveSelf());
    EXPECT_FLOAT_EQ(Scale(), 0.0f);
    const auto& list = words->Words();
    EXPECT_NE(std::find(list.begin(), list.end(), word->GetText()), list.end());
    Advance(0.1);
    EXPECT_EQ(started, 1);
    Advance(SuccessWordsElement::GrowTime);
    EXPECT_FLOAT_EQ(Scale(), 1.0f);

    // Shot again while on screen: the first never completes.
    words->ShootRandomWord(nullptr, [&] { completed += 10; });
    EXPECT_FLOAT_EQ(Scale(), 0.0f);
    Advance(SuccessWordsElement::GrowTime + SuccessWordsElement::StayTime * 0.5);
    EXPECT_FLOAT_EQ(Scale(), 1.0f) << "grown and staying";
    // Measured from the second shot, this reaches the whole growing and staying time plus 80% of
    // the shrinking, so the word is smaller but still active.
    Advance(SuccessWordsElement::StayTime * 0.5 + SuccessWordsElement::ShrinkTime * 0.8);
    EXPECT_TRUE(word->GetGameObject().ActiveSelf()) << "shrinking";
    EXPECT_LT(Scale(), 1.0f);
    EXPECT_EQ(completed, 0);
    Advance(SuccessWordsElement::ShrinkTime * 0.2 + 0.1);
    EXPECT_EQ(completed, 10);
    EXPECT_FALSE(word->GetGameObject().ActiveSelf());
}

TEST_F(PraiseTest, PraiseReachesOnlyTheShownInGamePanel) {
    InGamePanel::Praise();
    EXPECT_TRUE(word->GetGameObject().ActiveSelf());
    // The first word must be gone before the panels change, or it could be mistaken for a second
    // praise that reached the hidden panel.
    Advance(3.0);
    panels->ChangePanel("GameOverPanel");
    Advance(0.1);
    InGamePanel::Praise();
    EXPECT_FALSE(word->GetGameObject().ActiveSelf());
}

}  // namespace
