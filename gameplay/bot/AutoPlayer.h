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

#include <functional>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Platform {
class Button;
}

namespace Brawnfield {

class BrawnfieldLevelBehaviour;
class PlayerBehaviour;

class AutoPlayer : public Platform::Component {
public:
    /// Where to steer: a sideways offset from the path's centre (clamped by the player). Null: 0.
    std::function<float(const PlayerBehaviour&)> ChooseOffset;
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
