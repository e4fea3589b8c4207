#pragma once
// A slider: two rails that splay apart, ridden on spread legs. Touching the slider (an object
// tagged "Player", once per slider) takes the steering away, glides the player to the path's
// middle and starts the slide; from then on both rails are taken to be touched by the player's
// leg-width trigger (tagged "PipeTrigger") until a rail reports it has left. At that moment:
//  - 9 units of path or more since the entry: the player steers again (in the finale the slide
//    costs 3 × `_level` leg levels);
//  - less: the player drops between the rails (a ragdoll that falls through the ground for 1 s)
//    and the level ends 1.5 s later, a failure unless in the finale.
// A rail that loses and regains the legs between two physics steps is not noticed.
//
// Rail geometry: SetLevel turns the two rail pivots to ±((_initialRotate + _maxRotate) / 10 ×
// level − _initialRotate) degrees of yaw (the left one as 360 minus the angle), so higher levels
// splay wider and need wider legs.

#include "platform/core/GameObject.h"
#include "platform/core/Template.h"

namespace Brawnfield {

class PlayerBehaviour;

/// One rail: whether the player's leg-width trigger (tagged "PipeTrigger") touches it.
class PipeBehaviour : public Platform::Component {
public:
    bool IsTriggered() const { return _isTriggered; }
    void SetIsTriggered(bool triggered) { _isTriggered = triggered; }

    void OnTriggerEnter(Platform::Collider& other) override;
    void OnTriggerExit(Platform::Collider& other) override;

private:
    bool _isTriggered = false;
};

class SliderBehaviour : public Platform::Component {
public:
    /// Path units the legs must stay on both rails.
    static constexpr float SlideDistance = 9.0f;

    /// Splays the rails for `level` (clamped to 0..10). Also applied to `_level` on waking.
    void SetLevel(int level);

    int Level() const { return _level; }
    bool ProcessStarted() const { return _processStarted; }
    bool IsSliding() const { return _isSliding; }
    float StartPos() const { return _startPos; }
    float MinPos() const { return _minPos; }
    PipeBehaviour* LeftPipe() const { return _leftPipe.Get(); }
    PipeBehaviour* RightPipe() const { return _rightPipe.Get(); }
    Platform::GameObject* LeftPipeParent() const { return _leftPipeParent.Get(); }
    Platform::GameObject* RightPipeParent() const { return _rightPipeParent.Get(); }

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void OnTriggerEnter(Platform::Collider& other) override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void EndSlide(PlayerBehaviour& player);

    Platform::Ref<Platform::GameObject> _leftPipeParent, _rightPipeParent;
    Platform::Ref<PipeBehaviour> _leftPipe, _rightPipe;
    int _level = 0;
    float _maxRotate = 2.0f;
    float _initialRotate = 0.0f;
    /// A sign showing the leg level the slider needs (optional; the rails' geometry must agree).
    Platform::Ref<Platform::GameObject> _requirementSign;
    bool _processStarted = false;
    bool _isSliding = false;
    float _startPos = 0.0f;
    float _minPos = 0.0f;
    Platform::Ref<PlayerBehaviour> _player;
};

}  // namespace Brawnfield
