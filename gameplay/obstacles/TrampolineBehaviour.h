#pragma once
// A trampoline: every touch by the player (an object tagged "Player") bounces it and throws the
// player in an arc, further with a bigger butt. The target is the reference point's WORLD
// position scaled by factor = ButtLevel / _trampolineLevel (0 to 1.5), so a level places the
// reference point as seen from the world's origin (a trampoline at the origin throws straight to
// factor × the point). The player stays on its path meanwhile: its follower takes it back when
// the arc ends. Touches while a throw is under way (its bounce or its arc) are part of it: a weak
// throw that lands back on the mat does not throw again.

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Template.h"
#include "platform/tween/Tween.h"

namespace Platform {
class SkinnedMeshRenderer;
}

namespace Brawnfield {

class TrampolineBehaviour : public Platform::Component {
public:
    /// Where a player with `buttLevel` is thrown. A `_trampolineLevel` of 0 or less is read as 1.
    Platform::Vec3 Destination(int buttLevel) const;
    /// The butt level of a full-length throw.
    int TrampolineLevel() const { return _trampolineLevel; }
    /// Bounces the mat (blend shape 0 to 100 and back, 0.1 s each), then jumps `player` to
    /// `destination`: height `_jumpPower`, one arc, 1 s.
    void ThrowPlayer(Platform::Transform& player, Platform::Vec3 destination);

    void Start() override;
    void OnTriggerEnter(Platform::Collider& other) override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    int _trampolineLevel = 10;
    float _jumpPower = 5.0f;
    Platform::Ref<Platform::GameObject> _destination;
    Platform::Ref<Platform::SkinnedMeshRenderer> _skinnedMeshRenderer;
    Platform::TweenHandle _bounce, _throw;
};

}  // namespace Brawnfield
