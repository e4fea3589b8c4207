// Touch input through the real UI event system: simulated finger → event system → the input
// catcher prefab's InputController → the game's static events.

#include "tests/gameplay/GameplayWorld.h"

#include "platform/core/Console.h"
#include "platform/ui/EventSystem.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::SimulatedPointer;
using Platform::Vec2;
using Platform::Vec3;
using ZephyrCoroutine::CoroutineController;

namespace {

// Each test drives the real input catcher prefab with a simulated finger, then reads the probes on
// the controller's static events. The pointer helpers set the finger's state and tick the engine
// once, so the event system has had a frame to deliver it when they return. The drag threshold
// scales with the screen's dpi, so tests that need a certain pixel distance call SetScreen before
// pressing. The probes subscribe when the fixture is constructed, before SetUp loads the prefab,
// and their counts run on through a test unless it zeroes them.
class InputControllerTest : public GameplayWorld {
protected:
    void SetUp() override {
        input = LoadInput();
        // A fatal failure here keeps the test body from running, so the tests can use input
        // without checking it.
        ASSERT_NE(input, nullptr);
        engine.Tick();
    }
    /// The game's start threshold in pixels at the current dpi.
    static float Threshold() { return Platform::Screen::Dpi() * InputController::InitialInputTreshold; }
    void Press(Vec2 p) {
        SimulatedPointer::Press(p);
        engine.Tick();
    }
    // Each call is one drag step: the movement reported with it is measured from the previous
    // position, not from the press.
    void Move(Vec2 p) {
        SimulatedPointer::Move(p);
        engine.Tick();
    }
    void Release() {
        SimulatedPointer::Release();
        engine.Tick();
    }

    InputController* input = nullptr;
    // Raised with true on a press and false on a release, so one whole touch counts two.
    EventProbe<bool> pressed{InputController::Pressed()};
    EventProbe<Vec2> pointerDown{InputController::PointerDown()};
    EventProbe<> pointerUp{InputController::PointerUp()};
    EventProbe<Vec3> dragBegin{InputController::DragBegin()};
    // Carries the finger's position first and its movement since the last callback second.
    EventProbe<Vec2, Vec2> dragging{InputController::Dragging()};
    EventProbe<Vec3> scaled{InputController::ScaledDragging()};
};

TEST_F(InputControllerTest, DragStartsOnlyBeyondTheThresholdAndTheFirstMoveCarriesItsOwnDelta) {
    SetScreen(540, 1170, 2000.0f);  // a 10-pixel threshold, where the event system's drag begins too
    // The threshold is dpi times a constant: 10 pixels at 2000 dpi, and so 20 at the 4000 dpi used
    // further down.
    ASSERT_EQ(Threshold(), 10.0f);
    const Vec2 press = ScreenPoint(100.0f, 300.0f);
    Press(press);
    EXPECT_EQ(pointerDown.count, 1);
    EXPECT_EQ(std::get<0>(pointerDown.last), press);
    EXPECT_TRUE(InputController::IsPressed());

    Move(press + Vec2(Threshold(), 0.0f));  // exactly the threshold: the drag has not started
    engine.RunFrames(3);
    EXPECT_EQ(dragging.count, 0);
    EXPECT_EQ(dragBegin.count, 0);
    EXPECT_TRUE(CoroutineController::IsCoroutineRunning(InputController::WaitJoystickCoroutineKey));

    Move(press + Vec2(Threshold() + 1.0f, 0.0f));  // one pixel more: it has
    ASSERT_EQ(dragging.count, 1);
    EXPECT_EQ(std::get<0>(dragging.last), press + Vec2(11.0f, 0.0f));
    // The finger went from 10 to 11 pixels, so the delta is 1; the 10 pixels travelled before the
    // start are not made up for.
    EXPECT_EQ(std::get<1>(dragging.last), Vec2(1.0f, 0.0f)) << "only the last callback's movement";
    EXPECT_FALSE(input->Idle());
    engine.RunFrames(2);  // the wait routine notices on its next frame
    ASSERT_EQ(dragBegin.count, 1);
    // The begin reports where the finger went down, not where it crossed the threshold.
    EXPECT_EQ(std::get<0>(dragBegin.last), Vec3(press.x, press.y, 0.0f));

    Move(press + Vec2(30.0f, 5.0f));
    EXPECT_EQ(dragging.count, 2);
    // From (11, 0) to (30, 5) relative to the press.
    EXPECT_EQ(std::get<1>(dragging.last), Vec2(19.0f, 5.0f));
    Release();
    EXPECT_EQ(pointerUp.count, 1);
    EXPECT_TRUE(input->Idle());
    EXPECT_FALSE(InputController::IsPressed());
    EXPECT_FALSE(std::get<0>(pressed.last));
}

TEST_F(InputControllerTest, LiftingBeforeTheThresholdStopsTheWaitWithoutADragBegin) {
    SetScreen(540, 1170, 4000.0f);  // 20 pixels: the event system's drag (10) begins first
    const Vec2 press = ScreenPoint();
    Press(press);
    // 15 pixels lie between the two thresholds: the event system is already dragging while the
    // controller still waits.
    Move(press + Vec2(15.0f, 0.0f));
    engine.Tick();
    EXPECT_TRUE(CoroutineController::IsCoroutineRunning(InputController::WaitJoystickCoroutineKey));
    Release();
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning(InputController::WaitJoystickCoroutineKey));
    // Extra frames, so that a wait routine that outlived the release would show up as a late
    // DragBegin.
    engine.RunFrames(5);
    EXPECT_EQ(dragBegin.count, 0);
    EXPECT_EQ(dragging.count, 0);
    EXPECT_EQ(pressed.count, 2);
    EXPECT_FALSE(std::get<0>(pressed.last));
}

TEST_F(InputControllerTest, EachModeRaisesItsOwnDragEvents) {
    struct Case {
        InputType mode;
        int dragging;  // after a move short of the threshold, then one beyond it
        int scaled;
    };
    // The first move is 12 pixels, short of the 20, and the second is about 129. The local
    // joystick therefore reports one drag, while both screen-space modes report each move,
    // threshold or not.
    const Case cases[] = {{InputType::LocalJoystick, 1, 0},
                          {InputType::ScreenSpace, 2, 0},
                          {InputType::ScaledScreenSpace, 0, 2}};
    SetScreen(540, 1170, 4000.0f);  // 20 pixels
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        input->SetInputType(c.mode);
        // The probes live through all the modes, so each case starts its own count.
        dragging.count = scaled.count = 0;
        const Vec2 press = ScreenPoint(200.0f, 500.0f);
        Press(press);
        Move(press + Vec2(12.0f, 0.0f));
        Move(press + Vec2(54.0f, 117.0f));
        EXPECT_EQ(dragging.count, c.dragging);
        EXPECT_EQ(scaled.count, c.scaled);
        if (c.scaled > 0) {
            // The position as a fraction of the screen: 200 + 54 over the width, 500 + 117 over
            // the height.
            EXPECT_EQ(std::get<0>(scaled.last), Vec3(254.0f / 540.0f, 617.0f / 1170.0f, 0.0f));
        }
        Release();
    }
}

TEST_F(InputControllerTest, ScreenSpaceDirectionsTurnWithTheCamera) {
    Platform::GameObject* camera = Load("Prefabs/CameraRig");
    ASSERT_NE(camera, nullptr);
    camera->GetTransform().SetEulerAngles(Vec3(30.0f, 90.0f, 0.0f));
    input->SetInputType(InputType::ScreenSpace);
    // The first argument is the direction in the world, the second the same offset in screen
    // pixels.
    EventProbe<Vec3, Vec3> progress(InputController::DragInProgress());
    Press(ScreenPoint(270.0f, 585.0f));
    Move(ScreenPoint(370.0f, 585.0f));  // 100 pixels right of the screen's centre
    ASSERT_EQ(progress.count, 1);
    const Vec3 world = std::get<0>(progress.last);
    EXPECT_EQ(std::get<1>(progress.last), Vec3(100.0f, 0.0f, 0.0f));
    // Right on the screen is world -Z for a camera turned to look along +X.
    EXPECT_NEAR(world.x, 0.0f, 1e-3f);
    EXPECT_NEAR(world.z, -100.0f, 1e-3f);
    Release();
}

TEST_F(InputControllerTest, ToggledOffMidTouchOnlyPressedPassesAndTurningOnResumesTheDrag) {
    const Vec2 press = ScreenPoint();
    Press(press);
    Move(press + Vec2(20.0f, 0.0f));
    engine.RunFrames(2);
    ASSERT_EQ(dragBegin.count, 1);
    ASSERT_EQ(dragging.count, 1);

    input->Toggle(false);
    engine.Tick();
    Move(press + Vec2(40.0f, 0.0f));
    EXPECT_EQ(dragging.count, 1) << "inactive: no drag events";
    EXPECT_EQ(dragBegin.count, 1);

    input->Toggle(true);  // the finger is still down: the last begin is replayed as a drag step
    // No Move came in between: Toggle itself raised this step.
    EXPECT_EQ(dragging.count, 2);
    Move(press + Vec2(60.0f, 0.0f));
    EXPECT_EQ(dragBegin.count, 2) << "the next drag callback begins the drag again before moving";
    EXPECT_EQ(dragging.count, 3);
    // From 40 to 60 pixels: the move made while the controller was off is not added to the delta.
    EXPECT_EQ(std::get<1>(dragging.last), Vec2(20.0f, 0.0f));

    input->Toggle(false);
    engine.Tick();
    Release();
    EXPECT_EQ(pointerUp.count, 0) << "no PointerUp while inactive";
    EXPECT_FALSE(std::get<0>(pressed.last)) << "Pressed(false) is raised all the same";
    EXPECT_FALSE(InputController::IsPressed());

    // Hidden, the catcher takes no new touches.
    Press(press);
    // Still the count from the first press of this test.
    EXPECT_EQ(pointerDown.count, 1);
    EXPECT_FALSE(InputController::IsPressed());
    Release();
}

TEST_F(InputControllerTest, ResetReleasesThePressAndDisablesTheController) {
    Press(ScreenPoint());
    input->Reset();
    EXPECT_FALSE(InputController::IsPressed());
    EXPECT_FALSE(std::get<0>(pressed.last));
    EXPECT_FALSE(input->Active());
    // The search has to include inactive objects, because the catcher is expected to be switched
    // off by now.
    Platform::GameObject* catcher = engine.Find("Raycast Catcher", true);
    ASSERT_NE(catcher, nullptr);
    EXPECT_FALSE(catcher->ActiveSelf());
    Release();
}

}  // namespace
