#pragma once
// The player character of a level. It runs along the level's path once the player first
// touches the screen (its SplineFollower moves it; the player only sets the follower's speed,
// sideways offset, direction and spline), slides sideways under the finger, falls through
// holes, is thrown back by obstacles, jumps from jump pads, goes limp as a ragdoll when it
// fails, and stops when the level ends.
//
// Steering: drags accumulate into a target offset (clamped to ±_xOffset, stored clamped),
// which the offset radius follows in each physics step.
// The ragdoll is permanent: once it has started, EnableRagdoll changes nothing for the level.

#include <functional>
#include <vector>

#include "gameplay/player/BodyType.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/core/Event.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Template.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Collider;
class FollowCamera;
class ParticleSystem;
class Rigidbody;
class Spline;
class SplineFollower;
}  // namespace Platform

namespace Brawnfield {

class PlayerAnimationBehaviour;
class StackController;
class StackItemBehaviour;

class PlayerBehaviour : public Platform::Component {
public:
    /// The visible model; raised when the legs grow.
    Platform::Ref<Platform::GameObject> PlayerModel;
    /// Body growth (a component of the player).
    Platform::Ref<PlayerUpgradeBehaviour> Upgrade;
    /// The stack of collected items (a component of the player).
    Platform::Ref<Brawnfield::StackController> StackController;
    /// Whether finger steering applies; set by the first touch.
    bool IsMoving = false;
    /// The player carries mass: a hole does not swallow it.
    bool IsHasMass = false;

    /// The follower on this object (found when the player starts). Transient.
    Platform::SplineFollower* SplineController() const;

    /// Metres a second along the path: RunSpeed, FinaleSpeed once the level's finale has begun.
    int GetPlayerSpeed() const;
    static constexpr int RunSpeed = 6;
    static constexpr int FinaleSpeed = 7;
    /// Distance travelled along the path.
    float GetCurrentPosition() const;
    float GetAbsolutePosFromRelative(float relativePos) const;
    /// On: steering stops and the offset glides back to the path's centre; off: steering may resume.
    void GoToCenterOfSpline(bool state);
    /// Unsubscribes from input and level events (as when the player is disabled).
    void Stop();

    /// Thrown back along the path at `speed`, slowing to 0 over 0.5 s; after 1 s more
    /// (real time) it runs on as before.
    void ThrowMe(float speed);
    /// Jump-pad flight. Success: two arcs (to `middleTarget`, then `endTarget`) and back on
    /// the path at the nearest point; `onReachedTrampoline` runs between them. Failure: one
    /// arc to `failPoint`, the camera lets go, and the level ends 0.3 s after landing.
    /// Nothing happens while the follower has no spline.
    void Jump(bool success, Platform::GameObject* middleTarget, Platform::GameObject* endTarget,
              Platform::GameObject* failPoint, std::function<void()> onReachedTrampoline);
    /// Limp (true) or animated (false); once limp, never animated again. With `ignoreGround`
    /// the ragdoll falls through the ground for 1 s (real time).
    void EnableRagdoll(bool state, bool ignoreGround);
    bool IsRagdollActive() const { return _isRagdollActive; }
    /// Stops and dances (the sector end).
    void LetsDance();
    void Push(bool state);
    void CallWallHitAnimation();
    void CallFallingAnimation();
    void CallSlideAnimation(bool state);
    /// Puts a collected item into the stack.
    void AddToStack(StackItemBehaviour* item);
    /// One level up for the part (a door's spent item).
    void UpgradeBody(BodyType bodyType);
    /// Body growth's report: leg growth lifts the model (level × 0.05).
    void OnUpgraded(BodyType bodyType, float current);

    // Input and level handlers (public so tests and bots can drive them).
    void OnPointerDown(Platform::Vec2 position);
    void OnDragging(Platform::Vec2 position, Platform::Vec2 delta);
    void OnComplete();

    /// The accumulated drag; x is the target sideways offset.
    Platform::Vec2 InputDelta() const { return _inputDelta; }
    float HorizontalMovementSpeed() const { return _horizontalMovementSpeed; }
    float XOffset() const { return _xOffset; }
    bool Finished() const { return _finished; }
    bool IsResettingRadius() const { return _isResettingRadius; }
    PlayerAnimationBehaviour* AnimationBehaviour() const;

    void Start() override;
    void FixedUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnTriggerEnter(Platform::Collider& other) override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void Subscribe();
    void Splash();
    void CompleteLevel(float delay);

    float _horizontalMovementSpeed = 12.0f;
    float _xOffset = 1.9f;
    Platform::Ref<Platform::ParticleSystem> _stunParticle;
    Platform::TemplateRef _splashParticle;
    Platform::Ref<Platform::GameObject> _splashParticlePoint;
    Platform::Ref<Platform::FollowCamera> _cam;
    /// What the camera rig looks at (the player itself when not set).
    Platform::Ref<Platform::GameObject> _cameraLookTarget;
    std::vector<Platform::Ref<Platform::Rigidbody>> _bodyParts;
    Platform::Vec2 _inputDelta{0.0f};
    Platform::Ref<PlayerAnimationBehaviour> _animationBehaviour;
    float _lerpMultiplier = 10.0f;
    bool _isResettingRadius = false;
    Platform::Ref<Platform::Rigidbody> _baseRigidbody;
    bool _isRagdollActive = false;
    bool _finished = false;
    Platform::Ref<Platform::Spline> _cachedSpline;
    Platform::Ref<Platform::SplineFollower> _splineController;

    Platform::Subscription _pointerDown, _dragging, _completeCalled;
    UpgradedSubscription _upgraded;
    Platform::TweenHandle _throwTween, _jumpTween;
};

}  // namespace Brawnfield
