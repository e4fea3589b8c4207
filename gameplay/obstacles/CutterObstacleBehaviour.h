#pragma once
// A cutter: a spinning blade that sweeps across the path and knocks stack items off. When it
// starts, `_rotator` spins about its local forward axis (a turn every 2 s, on top of its own
// rotation) and `_mover` slides to the local position (4, 0, 0) and back (1 s each way), both
// linear and for ever. An item of the stack that touches it is removed and destroyed, and every
// item from its place in the stack on is knocked off (StackController::Cut); nothing else
// reacts to it, the player included.
//
// The component goes on the object whose trigger collider (with a kinematic Rigidbody, so that
// it meets the items while it moves) is the blade's reach.

#include "platform/core/GameObject.h"
#include "platform/core/Template.h"
#include "platform/tween/Tween.h"

namespace Brawnfield {

class CutterObstacleBehaviour : public Platform::Component {
public:
    /// Where the mover's sweep turns back, in its parent's space.
    static constexpr float SweepX = 4.0f;

    Platform::GameObject* Mover() const { return _mover.Get(); }
    Platform::GameObject* Rotator() const { return _rotator.Get(); }

    void Start() override;
    void OnTriggerEnter(Platform::Collider& other) override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    Platform::Ref<Platform::GameObject> _mover;
    Platform::Ref<Platform::GameObject> _rotator;
    Platform::TweenHandle _spin, _sweep;
};

}  // namespace Brawnfield
