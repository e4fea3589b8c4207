#pragma once
// A bot that plays through the real input path: it presses, drags and releases the simulated
// pointer (platform/input), so every touch goes through the UI event system and the
// InputController as a finger's would. For the launcher's --autoplay and for tests.
//
// Per level: once a new level is loaded and the touch catcher is the top-most UI under the
// bot's finger, it touches (the run starts), wiggles past the drag thresholds (the drag
// tutorial ends), then drags so that the player's target offset follows ChooseOffset (the
// path's centre by default). When the finger would leave the screen it lifts and touches
// again. It lets go when the level ends and touches again when the next one starts. On the
// game-over panel it taps the claim button once it can be pressed, and it closes an overlay
// that offers a close button (the no-internet overlay's "play offline"), as a player would.
//
// Where it steers (SteerTarget, unless ChooseOffset says otherwise): towards the nearest money
// lying ahead within reach, unless it lies so close to the next door set that the stack could
// not line up behind a door after it; otherwise, with items in the stack, through the door
// ChooseDoor picks for the next set; otherwise the path's centre.

#include <functional>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Platform {
class Button;
}

namespace Brawnfield {

class BrawnfieldLevelBehaviour;
class DoorBehaviour;
class DoorController;
class PlayerBehaviour;
class PlayerUpgradeBehaviour;

class AutoPlayer : public Platform::Component {
public:
    /// Where to steer: a sideways offset from the path's centre (clamped by the player).
    /// Null: SteerTarget.
    std::function<float(const PlayerBehaviour&)> ChooseOffset;

    /// The door of `doors` to spend the stack on: among the parts the level forces on the set
    /// (all of its doors when it forces none), the part with the lowest level; on a tie the
    /// door further left. Null when the set has no doors.
    static DoorBehaviour* ChooseDoor(const DoorController& doors, const PlayerUpgradeBehaviour& body);
    /// The offset the bot steers to by itself (see the header comment). A door, once chosen,
    /// stays the bot's door for that set (levels change while the stack is spent).
    float SteerTarget(const PlayerBehaviour& player);
    /// Seconds (real time) between a level appearing and the first touch.
    float TouchDelay = 0.3f;
    /// Largest finger move per frame, in pixels.
    float MaxStepPixels = 40.0f;

    /// Touches made so far (first touches and re-touches).
    int Touches() const { return _touches; }
    bool FingerDown() const { return _fingerDown; }

    void Update() override;
    void OnDisable() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    enum class Phase { Waiting, Arming, Steering };
    bool CatcherIsOnTop(Platform::Vec2 point) const;
    /// Taps a button once it is the top-most UI under its centre: down now, up next frame.
    bool TryTap(Platform::Button* button);
    /// Taps the game-over panel's claim button when it is shown and pressable.
    bool TryClaim();
    /// Taps the close button of the shown overlay, when it has one on screen.
    bool TryCloseOverlay();
    bool TryTouch();
    void MoveTo(Platform::Vec2 position);
    void Release();

    Platform::Ref<BrawnfieldLevelBehaviour> _level;
    Platform::Ref<DoorController> _chosenSet;
    Platform::Ref<DoorBehaviour> _chosenDoor;
    Phase _phase = Phase::Waiting;
    float _waited = 0.0f;
    int _armStep = 0;
    Platform::Vec2 _finger{0.0f};
    bool _fingerDown = false;
    int _touches = 0;
    bool _tapFingerDown = false;
    Platform::Vec2 _tapPoint{0.0f};
};

}  // namespace Brawnfield
