#pragma once
// The player's animation: turns game events into the animator's parameters and the foot IK's
// settings. Sits on the player's model, next to its Animator and FootIK.
//
// Animator parameters: "IsRunning", "IsHitting", "IsFalling", "IsPushing", "IsSliding",
// "IsDancing" (bools) and "Jump" (trigger).
// When it wakes it snapshots the IK's foot targets ("Cached Left Foot Target", "Cached Right
// Foot Target", siblings of the targets); EndJump puts the feet back on those snapshots.

#include <string_view>

#include "platform/core/GameObject.h"
#include "platform/core/Template.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Animator;
class FootIK;
}  // namespace Platform

namespace Brawnfield {

class PlayerAnimationBehaviour : public Platform::Component {
public:
    void Run(bool state);
    void Push(bool state);
    /// Sets "IsDancing" (never cleared).
    void LetsDance();
    /// Each call flips "IsHitting", starting with true.
    void WallHitToggle();
    /// Each call flips "IsFalling", starting with true.
    void FallingToggle();
    /// Fires "Jump" and pins the feet to the jump targets at full weight.
    void Jump();
    /// Releases the feet and puts them back on the targets they had at start.
    void EndJump();
    /// The IK's master weight and both feet's position and rotation weights.
    void SetFootWeights(float value);
    void AnimatorEnable(bool state);
    void ToggleIK(bool state);
    /// Slide on: "IsSliding", the model lowered to -0.5 and the feet pinned (0.2 s blends);
    /// off: back to the height it had and the feet released.
    void ToggleSlideIK(bool state);
    /// A new empty object under `source`'s parent with its local pose, named `defaultName`.
    static Platform::GameObject* CopyTo(Platform::GameObject& source, std::string_view defaultName);

    Platform::GameObject* CachedLeftFootTarget() const { return _cachedLeftFootTarget.Get(); }
    Platform::GameObject* CachedRightFootTarget() const { return _cachedRightFootTarget.Get(); }
    bool StateWallHit() const { return _stateWallHit; }
    bool StateStandUp() const { return _stateStandUp; }

    void Awake() override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void SetBool(int id, bool value);

    Platform::Ref<Platform::GameObject> _leftFootTargetForJump, _rightFootTargetForJump;
    Platform::Ref<Platform::Animator> _animator;
    Platform::Ref<Platform::FootIK> _bodyBipedIK;
    bool _stateWallHit = false;
    bool _stateStandUp = false;
    Platform::Ref<Platform::GameObject> _cachedLeftFootTarget, _cachedRightFootTarget;
    float _cachedPosY = 0.0f;
    Platform::TweenHandle _heightTween, _weightTween;
};

}  // namespace Brawnfield
