// Tutorials from the scene prefab, ended by real touches through the event system.

#include "tests/gameplay/GameplayWorld.h"

#include "gameplay/level/LevelCheck.h"
#include "gameplay/level/TrackBuilder.h"
#include "platform/core/Console.h"
#include "platform/render/Material.h"
#include "platform/render/Renderers.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::LogCapture;
using Platform::LogType;
using Platform::SimulatedPointer;
using Platform::Vec2;
using Platform::Vec3;

namespace {

// Runs the tutorials of the scene prefab through TutorialController and ends them by simulated
// touches or by a direct stop. Play shows a view and makes it the active tutorial; ending it hides
// the view, clears the active one and runs the callback given to Play. Only one can run at a time,
// so a test that plays several must end each first. The suite also covers the fake cursor and the
// contrast of the start prompt against each level's road. Simulated input is followed by frames
// before its effect is checked.
class TutorialTest : public GameplayWorld {
protected:
    void SetUp() override {
        ASSERT_NE(LoadInput(), nullptr);
        tutorials = LoadTutorials();
        ASSERT_NE(tutorials, nullptr);
        engine.Tick();
    }
    // Passing true also finds inactive objects, which the views of tutorials that are not running
    // are.
    Platform::GameObject* View(const char* name) const { return engine.Find(name, true); }

    TutorialController* tutorials = nullptr;
};

TEST_F(TutorialTest, PlayWhileOneRunsIsRefusedAndLeavesTheRunningOneAlone) {
    int dragDone = 0, tapDone = 0;
    tutorials->Play(
        TutorialType::Drag, [&] { ++dragDone; }, "Drag To Start", 1.0f);
    TutorialBase* running = tutorials->ActiveTutorial();
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(View("Drag Tutorial")->ActiveSelf());

    // Capturing starts after the first Play, so the count below belongs to the refused request
    // alone.
    LogCapture log;
    tutorials->Play(
        TutorialType::Tap, [&] { ++tapDone; }, "Tap", 1.0f);
    EXPECT_EQ(log.Count(LogType::Error, "There is a tutorial which is currently running!"), 1u);
    EXPECT_EQ(tutorials->ActiveTutorial(), running);
    EXPECT_FALSE(View("Tap Tutorial")->ActiveSelf());

    // Stopping counts as finishing: the drag callback runs once, just as it would after a real
    // drag.
    tutorials->StopActiveTutorial();
    engine.RunFrames(2);
    EXPECT_EQ(dragDone, 1);
    EXPECT_EQ(tapDone, 0) << "the refused request never completes";
    EXPECT_EQ(tutorials->ActiveTutorial(), nullptr);
    EXPECT_FALSE(View("Drag Tutorial")->ActiveSelf());
}

TEST_F(TutorialTest, StopWithNoneRunningOnlyWarns) {
    LogCapture log;
    tutorials->StopActiveTutorial();
    // Exactly one entry, so the warning comes without an error beside it.
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].type, LogType::Warning);
    EXPECT_EQ(log.Entries()[0].text, "There is not an active tutorial!");
}

TEST_F(TutorialTest, AMissingViewIsRefusedByName) {
    // The tick completes the destruction, so Play meets a controller whose Hold view is really
    // gone.
    Platform::Destroy(View("Hold Tutorial"));
    engine.Tick();
    LogCapture log;
    bool done = false;
    tutorials->Play(
        TutorialType::Hold, [&] { done = true; }, "", 1.0f);
    engine.RunFrames(2);
    EXPECT_EQ(log.Count(LogType::Error, "There is not a tutorial with type: Hold"), 1u);
    EXPECT_FALSE(done);
    EXPECT_EQ(tutorials->ActiveTutorial(), nullptr);
}

TEST_F(TutorialTest, DragTutorialEndsAtTheFirstDragPastTheThresholdNotAtATouch) {
    SetScreen(540, 1170, 4000.0f);  // a 20-pixel start threshold
    bool done = false;
    tutorials->Play(
        TutorialType::Drag, [&] { done = true; }, "Drag To Start", 1.0f);
    auto* view = View("Drag Tutorial")->GetComponent<DragTutorial>();
    EXPECT_EQ(view->Text->GetText(), "Drag To Start");
    Platform::GameObject* hand = view->HandImage.Get();
    const Vec3 start = hand->GetTransform().Position();
    EXPECT_LT(glm::distance(start, engine.Find("Left", true)->GetTransform().Position()), 1e-3f)
        << "the hand starts on the first point";
    // Half a second without a touch moves the hand but must not end the tutorial.
    engine.RunFor(0.5);
    EXPECT_GT(hand->GetTransform().Position().x, start.x + 100.0f) << "the hand moves along the path";

    const Vec2 press = ScreenPoint();
    SimulatedPointer::Press(press);
    engine.RunFrames(3);
    // 15 pixels is short of the 20-pixel threshold, so the tutorial has to stay active.
    SimulatedPointer::Move(press + Vec2(15.0f, 0.0f));  // a drag for the event system, not for the game
    engine.RunFrames(3);
    EXPECT_FALSE(done);
    EXPECT_NE(tutorials->ActiveTutorial(), nullptr);

    // Positions are measured from the press, not from the last move: the total is 25 pixels, now
    // past 20.
    SimulatedPointer::Move(press + Vec2(25.0f, 0.0f));
    engine.RunFrames(3);
    EXPECT_TRUE(done);
    EXPECT_EQ(tutorials->ActiveTutorial(), nullptr);
    EXPECT_FALSE(View("Drag Tutorial")->ActiveSelf());
    // A tween left running would go on moving the hand of a hidden view.
    EXPECT_FALSE(Platform::Tweens::IsTweening(hand)) << "the hand's tweens are completed with the tutorial";
    // Ends the press inside this test, so that no held pointer is left behind.
    SimulatedPointer::Release();
    engine.Tick();
}

TEST_F(TutorialTest, TapAndHoldEndAtTheFirstTouchAnywhere) {
    // Hold runs on the same controller right after Tap, so it can start only because the first
    // round left no active tutorial.
    for (TutorialType type : {TutorialType::Tap, TutorialType::Hold}) {
        SCOPED_TRACE(TutorialTypeName(type));
        bool done = false;
        tutorials->Play(
            type, [&] { done = true; }, "", 1.0f);
        // Time alone must not end it; only the touch that follows may.
        engine.RunFor(0.4);
        EXPECT_FALSE(done);
        SimulatedPointer::Tap(ScreenPoint(20.0f, 1100.0f));  // far from the hand
        engine.RunFrames(3);
        EXPECT_TRUE(done);
        EXPECT_EQ(tutorials->ActiveTutorial(), nullptr);
    }
}

TEST_F(TutorialTest, TapPulseFollowsTheSpeedMultiplier) {
    // No callback is given, so the stop at the end also covers finishing with nothing to call.
    tutorials->Play(TutorialType::Tap, nullptr, "", 2.0f);
    Platform::GameObject* hand = View("Tap Tutorial")->GetComponent<TapTutorial>()->HandImage.Get();
    ASSERT_NE(hand, nullptr);
    // Without this tick the 0.3 s below would start before the pulse does and the scale would lag
    // behind.
    engine.Tick();  // the pulse starts at its first update
    engine.RunFor(0.3);
    // The multiplier divides the time: 0.3 s here is 0.6 s at speed 1, and a full pulse from 1 to
    // 0.8 and back takes 0.6 s.
    EXPECT_NEAR(hand->GetTransform().LocalScale().x, 0.8f, 0.03f) << "down in 0.3 s at speed 2";
    engine.RunFor(0.3);
    EXPECT_NEAR(hand->GetTransform().LocalScale().x, 1.0f, 0.03f) << "and back up in 0.3 s";
    tutorials->StopActiveTutorial();
    engine.RunFrames(2);
}

TEST_F(TutorialTest, TheLevelStartsTheDragTutorialWhenItWakes) {
    // The tutorials were loaded in SetUp, so the level finds a controller to ask when it wakes.
    // The test itself calls no Play.
    BrawnfieldLevelBehaviour* level = LoadLevel();
    ASSERT_NE(level, nullptr);
    TutorialBase* active = tutorials->ActiveTutorial();
    ASSERT_NE(active, nullptr);
    // Compares the objects themselves, so another view with the same text would not pass.
    EXPECT_EQ(&active->GetGameObject(), View("Drag Tutorial"));
    EXPECT_EQ(active->Text->GetText(), "Drag To Start");
}

TEST_F(TutorialTest, FakeCursorFollowsTheMouseAndSwitchesGraphicsWithKeys) {
    using Platform::KeyCode;
    using Platform::SimulatedKeyboard;
    Platform::GameObject* canvas = LoadText(R"({ "name": "Cursor Canvas",
        "components": [ { "type": "Canvas", "sortingOrder": 100 } ],
        "children": [ { "name": "Cursor",
            "components": [ { "type": "RectTransform", "sizeDelta": [40, 40] },
                            { "type": "FakeCursor", "_cursors": ["Cursor/Arrow", "Cursor/Hand", "Cursor/Dot"],
                              "currentCursor": 2 } ],
            "children": [ { "name": "Arrow" }, { "name": "Hand" }, { "name": "Dot" } ] } ] })",
                                            "cursor");
    ASSERT_NE(canvas, nullptr);
    Platform::GameObject* cursorObject = canvas->GetTransform().Find("Cursor");
    ASSERT_NE(cursorObject, nullptr);
    auto* cursor = cursorObject->GetComponent<FakeCursor>();
    // Joins the names of all active children. Two graphics shown at once would give a string such
    // as "ArrowHand" and fail the comparison.
    auto shown = [&] {
        std::string names;
        for (Platform::GameObject* c : cursorObject->GetTransform().Children())
            if (c->ActiveSelf()) names += c->Name();
        return names;
    };
    // Showing a fake cursor hides the system one; the two must never be visible together.
    EXPECT_FALSE(Platform::Input::CursorVisible());
    EXPECT_EQ(shown(), "Dot");

    SimulatedPointer::Move(Vec2(120.0f, 340.0f));
    engine.Tick();
    engine.Tick();
    // The cursor object takes the pointer's pixel position unchanged, without scaling or offset.
    EXPECT_EQ(Vec2(cursorObject->GetTransform().Position()), Vec2(120.0f, 340.0f));

    // L steps forward and K back, both wrapping round three cursors. From index 2, L goes to 0
    // (Arrow), K back to 2 (Dot) and K again to 1 (Hand).
    const struct {
        KeyCode key;
        const char* expected;
    } presses[] = {{KeyCode::L, "Arrow"}, {KeyCode::K, "Dot"}, {KeyCode::K, "Hand"}};
    for (const auto& press : presses) {
        SimulatedKeyboard::Tap(press.key);
        engine.Tick();
        engine.Tick();
        EXPECT_EQ(shown(), press.expected);
    }
    // Space swaps the custom cursor for the system one and back. The chosen index survives, which
    // is why Hand returns below.
    SimulatedKeyboard::Tap(KeyCode::Space);
    engine.Tick();
    engine.Tick();
    EXPECT_EQ(shown(), "") << "the system cursor instead";
    EXPECT_TRUE(Platform::Input::CursorVisible());
    EXPECT_FALSE(cursor->CustomPointerShown());
    SimulatedKeyboard::Tap(KeyCode::Space);
    engine.Tick();
    engine.Tick();
    EXPECT_EQ(shown(), "Hand");
    EXPECT_FALSE(Platform::Input::CursorVisible());

    // Disabling must give the system cursor back at once, or the player would be left with none;
    // no tick is run before the check.
    cursor->SetEnabled(false);
    EXPECT_TRUE(Platform::Input::CursorVisible());
}

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
float Luminance(Platform::Color c) {
    // Undoes the sRGB curve, since luminance is a sum of linear light. A channel of 0.5 becomes
    // (0.555 / 1.055) ^ 2.4, about 0.21; very dark values use the straight part.
    auto linear = [](float v) { return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
}
// The lighter colour always goes on top, so the order of the arguments does not matter. White on
// black gives 1.05 / 0.05 = 21, equal colours give 1. Alpha is ignored, so blend see-through
// colours first.
float Contrast(Platform::Color a, Platform::Color b) {
    const float la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

TEST_F(TutorialTest, TheStartPromptReadsOnEveryLevelsRoad) {
    // The level prefabs name these component types, so they are registered before the first one is
    // loaded.
    Platform::ComponentRegistry::Register<TrackBuilder>("TrackBuilder");
    Platform::ComponentRegistry::Register<PathDecorator>("PathDecorator");
    Platform::GameObject* view = View("Drag Tutorial");
    ASSERT_NE(view, nullptr);
    const auto* text = view->GetTransform().Find("Text")->GetComponent<Platform::Text>();
    const auto* back = view->GetTransform().Find("Text Back")->GetComponent<Platform::Image>();
    ASSERT_TRUE(text && back);
    // The backing lies under the whole line.
    const auto textBox = text->GetRectTransform()->GetWorldCorners();
    const auto backBox = back->GetRectTransform()->GetWorldCorners();
    // Corner 0 is used as the lower left and corner 2 as the upper right; together they prove that
    // the backing encloses the text box.
    EXPECT_LE(backBox[0].x, textBox[0].x);
    EXPECT_LE(backBox[0].y, textBox[0].y);
    EXPECT_GE(backBox[2].x, textBox[2].x);
    EXPECT_GE(backBox[2].y, textBox[2].y);

    const auto names = ReadLevelList("Scenes/Main");
    ASSERT_TRUE(names) << names.ErrorMessage();
    for (const std::string& name : *names) {
        Platform::GameObject* level = Load("Levels/Level_" + name);
        ASSERT_NE(level, nullptr) << name;
        const auto* road = level->GetComponentInChildren<TrackBuilder>();
        ASSERT_NE(road, nullptr) << name;
        const auto* renderer = road->GetComponent<Platform::MeshRenderer>();
        ASSERT_TRUE(renderer && renderer->SharedMaterial()) << name;
        const Platform::Color ground = renderer->SharedMaterial()->GetColor();
        const Platform::Color backing = back->GetColor();
        // What the eye sees behind the letters: the backing blended over the road by its alpha. At
        // alpha 0.6 the road would still give 0.4 of the colour, so each level's material matters.
        const Platform::Color under = backing * backing.a + ground * (1.0f - backing.a);
        // 4.5 is the guidelines' minimum for text of normal size. The road counts with its plain
        // material colour, without lighting.
        EXPECT_GE(Contrast(text->GetColor(), under), 4.5f)
            << "Level_" << name << ": the prompt over its road";
        // A level can start the drag tutorial as it wakes. Left running, it would make the
        // controller refuse the next level's request.
        tutorials->StopActiveTutorial();
        Platform::Destroy(level);
        engine.Tick();
    }
}

}  // namespace
