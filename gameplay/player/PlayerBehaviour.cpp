/*
 * Moves the player along the level's spline and turns input, triggers and obstacle calls into
 * speed, sideways offset, animation and physics state. Start finds the components, points the
 * camera and subscribes; a touch then starts the run, drags build up a sideways target and
 * FixedUpdate eases the follower's offset towards it. IsMoving gates the steering, and _finished,
 * set when the level completes, blocks new touches, triggers and the restart after a throw. Jumps
 * take the player off the spline and tween its transform, while the ragdoll hands the body parts
 * to physics for good. Animation calls are passed on to PlayerAnimationBehaviour and are skipped
 * when there is none.
 */
#include "gameplay/player/PlayerBehaviour.h"

#include <algorithm>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/Gameplay.h"
#include "gameplay/feedback/GameSounds.h"
#include "gameplay/input/InputController.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/pickups/StackItemBehaviour.h"
#include "gameplay/player/PathPieces.h"
#include "gameplay/player/PlayerAnimationBehaviour.h"
#include "platform/animation/FollowCamera.h"
#include "platform/animation/ParticleSystem.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Layers.h"
#include "platform/core/Time.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/spline/Spline.h"

namespace Brawnfield {

using Platform::FollowDirection;
using Platform::GameObject;
using Platform::Ref;
using Platform::Vec2;
using Platform::Vec3;
namespace Tweens = Platform::Tweens;

namespace {
// Clamping t keeps a large step times multiplier from overshooting the target: a t of 1.3 lands on
// b instead of passing it.
float LerpClamped(float a, float b, float t) { return Platform::Lerp(a, b, Platform::Clamp01(t)); }
}  // namespace

void PlayerBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("PlayerModel", PlayerModel);
    f.Field("Upgrade", Upgrade);
    f.Field("StackController", StackController);
    f.Field("IsMoving", IsMoving);
    f.Field("_horizontalMovementSpeed", _horizontalMovementSpeed);
    f.Field("_xOffset", _xOffset);
    f.Field("_stunParticle", _stunParticle);
    f.Field("_splashParticle", _splashParticle);
    f.Field("_splashParticlePoint", _splashParticlePoint);
    f.Field("_cam", _cam);
    f.Field("_cameraLookTarget", _cameraLookTarget);
    f.Field("_lerpMultiplier", _lerpMultiplier);
}

Platform::SplineFollower* PlayerBehaviour::SplineController() const { return _splineController.Get(); }
PlayerAnimationBehaviour* PlayerBehaviour::AnimationBehaviour() const { return _animationBehaviour.Get(); }

// The references must be found before Subscribe and EnableRagdoll at the end, which use them.
// Missing parts are reported but do not stop the setup, so the other methods check each reference
// again.
void PlayerBehaviour::Start() {
    _bodyParts.clear();
    for (Platform::Rigidbody* body : GetGameObject().GetComponentsInChildren<Platform::Rigidbody>(true))
        _bodyParts.emplace_back(body);
    _baseRigidbody = GetComponent<Platform::Rigidbody>();
    _animationBehaviour = GetComponentInChildren<PlayerAnimationBehaviour>(true);
    _splineController = GetComponent<Platform::SplineFollower>();
    const std::string& name = GetGameObject().Name();
    if (!_splineController)
        Platform::Console::Error("Player '" + name + "' has no SplineFollower: it cannot run");
    if (!_animationBehaviour)
        Platform::Console::Warning("Player '" + name + "' has no PlayerAnimationBehaviour below it");
    // A reference set in the template wins; the lookup on the player's own object is only the
    // fallback.
    if (!Upgrade) Upgrade = GetComponent<PlayerUpgradeBehaviour>();
    if (!StackController) StackController = GetComponent<Brawnfield::StackController>();
    if (!StackController)
        Platform::Console::Warning("Player '" + name + "' has no StackController: it cannot collect money");
    if (!Upgrade)
        Platform::Console::Warning("Player '" + name + "' has no PlayerUpgradeBehaviour: it cannot grow");

    // The camera rig lives in the scene, the player in the level: take the scene's rig.
    if (!_cam) _cam = Platform::Engine::Get().FindObjectOfType<Platform::FollowCamera>();
    if (Platform::FollowCamera* cam = _cam.Get()) {
        cam->SetFollow(&GetGameObject());
        // Without a look target of its own the camera looks at the player. SnapToTargets comes
        // after both are set, so that it uses the new targets.
        cam->SetLookAt(_cameraLookTarget ? _cameraLookTarget.Get() : &GetGameObject());
        cam->SnapToTargets();
    }

    Subscribe();
    // Puts the player in its running state: follower, animator and IK on, body parts kinematic and
    // the stun effect off.
    EnableRagdoll(false, false);
}

// The handlers capture a plain this, so the subscriptions must be reset before the player goes;
// Stop does that from both OnDisable and OnDestroy.
void PlayerBehaviour::Subscribe() {
    _pointerDown =
        Platform::Subscription(InputController::PointerDown(), [this](Vec2 p) { OnPointerDown(p); });
    _dragging =
        Platform::Subscription(InputController::Dragging(), [this](Vec2 p, Vec2 d) { OnDragging(p, d); });
    _completeCalled = Platform::Subscription(LevelBehaviour::CompleteCalled(), [this] { OnComplete(); });
    if (PlayerUpgradeBehaviour* upgrade = Upgrade.Get())
        _upgraded =
            UpgradedSubscription(*upgrade, [this](BodyType type, float level) { OnUpgraded(type, level); });
}

void PlayerBehaviour::Stop() {
    _pointerDown.Reset();
    _dragging.Reset();
    _completeCalled.Reset();
    _upgraded.Reset();
}

void PlayerBehaviour::OnDisable() { Stop(); }

void PlayerBehaviour::OnDestroy() {
    Stop();
    _throwTween.Kill();
    _jumpTween.Kill();
}

// Without a level the normal run speed applies. The value is read at each touch, so a touch after
// the finale has begun picks up FinaleSpeed.
int PlayerBehaviour::GetPlayerSpeed() const {
    const BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    return level && level->IsEndGameStarted ? FinaleSpeed : RunSpeed;
}

float PlayerBehaviour::GetCurrentPosition() const {
    const Platform::SplineFollower* follower = _splineController.Get();
    return follower ? follower->Position() : 0.0f;
}

// Turns a share of the path into a distance: on a path of length 200, 0.25 gives 50. Without a
// follower the result is 0.
float PlayerBehaviour::GetAbsolutePosFromRelative(float relativePos) const {
    const Platform::SplineFollower* follower = _splineController.Get();
    return follower ? follower->Length() * relativePos : 0.0f;
}

// True takes steering away and lets FixedUpdate ease the player to the centre; false gives it
// back. The drag total is cleared both ways, so the player does not swing back to an old sideways
// target when steering returns.
void PlayerBehaviour::GoToCenterOfSpline(bool state) {
    IsMoving = !state;
    _isResettingRadius = state;
    _inputDelta = Vec2(0.0f);
}

// Touches are ignored while the player is being centred, since setting IsMoving would start
// steering against that pull.
void PlayerBehaviour::OnPointerDown(Vec2) {
    if (_isResettingRadius || _finished) return;
    IsMoving = true;
    if (PlayerAnimationBehaviour* animation = _animationBehaviour.Get()) animation->Run(true);
    if (Platform::SplineFollower* follower = _splineController.Get())
        follower->SetSpeed(static_cast<float>(GetPlayerSpeed()));
}

// Drags add up to a target offset rather than moving the player directly. With a fixed step of
// 0.02 and a movement speed of 5, a drag of 10 adds 1 to the target. FixedUpdate limits the total.
void PlayerBehaviour::OnDragging(Vec2, Vec2 delta) {
    if (!IsMoving) return;
    _inputDelta += delta * Platform::Time::FixedDeltaTime() * _horizontalMovementSpeed;
}

// Each step covers a share of the distance left, so the motion slows as it nears its target. With
// a step of 0.02 and a multiplier of 5, steering covers 10% of the gap per step and centring, at
// four times the rate, 40%.
void PlayerBehaviour::FixedUpdate() {
    Platform::SplineFollower* follower = _splineController.Get();
    if (!follower) return;
    const float step = Platform::Time::FixedDeltaTime();
    if (_isResettingRadius)
        follower->SetOffsetRadius(LerpClamped(follower->OffsetRadius(), 0.0f, step * _lerpMultiplier * 4.0f));
    if (IsMoving) {
        // The stored total itself is clamped, so dragging past the edge builds up no surplus. With
        // a limit of 3, a total of 5 becomes 3, and a drag back of 1 then moves the target to 2 at
        // once.
        _inputDelta.x = std::clamp(_inputDelta.x, -_xOffset, _xOffset);
        follower->SetOffsetRadius(
            LerpClamped(follower->OffsetRadius(), _inputDelta.x, step * _lerpMultiplier));
    }
}

// _finished stays set, so a later touch cannot start the run again.
void PlayerBehaviour::OnComplete() {
    IsMoving = false;
    _finished = true;
    if (PlayerAnimationBehaviour* animation = _animationBehaviour.Get()) animation->Run(false);
    if (Platform::SplineFollower* follower = _splineController.Get()) follower->SetSpeed(0.0f);
}

// Passes on whether the finale has begun as it stands at this moment; for a failed jump that is
// after the arc, not at take-off.
void PlayerBehaviour::CompleteLevel(float delay) {
    BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    if (!level) {
        Platform::Console::Error("Player '" + GetGameObject().Name() + "': no level is loaded to complete");
        return;
    }
    level->Complete(level->IsEndGameStarted, delay);
}

void PlayerBehaviour::OnTriggerEnter(Platform::Collider& other) {
    if (_finished) return;
    // A hole only takes a player without mass. The ragdoll starts before the level is completed,
    // so the body is already falling when the level ends.
    if (other.CompareTag("HoleTrigger") && !IsHasMass) {
        EnableRagdoll(true, false);
        CompleteLevel(0.0f);
    }
    if (other.CompareTag("Mass Trigger")) IsHasMass = false;
    if (other.CompareTag("Collectible")) {
        StackItemBehaviour* item = other.GetGameObject().GetComponent<StackItemBehaviour>();
        // An item already in the stack also touches the player's triggers; the checks keep it, and
        // one that is already spent, from being added again.
        if (item && !item->Initialized() && !item->IsDestroyed()) AddToStack(item);
    }
    if (other.CompareTag("ParticleTrigger")) {
        ParticleTrigger* trigger = other.GetGameObject().GetComponent<ParticleTrigger>();
        if (trigger && trigger->Type == ParticleType::WaterSplash && !trigger->Activated) {
            // Marked before the effect is made, so the trigger counts as used even when Splash
            // finds no template.
            trigger->Activated = true;
            Splash();
        }
    }
}

void PlayerBehaviour::Splash() {
    if (!_splashParticle) {
        Platform::Console::Warning("Player '" + GetGameObject().Name() + "' has no splash effect template");
        return;
    }
    Vec3 at = GetTransform().Position();
    if (GameObject* point = _splashParticlePoint.Get())
        at = point->GetTransform().Position();
    else
        Platform::Console::Warning("Player '" + GetGameObject().Name() +
                                   "' has no splash point; splashing at its feet");
    // The effect is placed under the level, not under the player, so it stays where it was made
    // while the player runs on. With no level it gets no parent.
    BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    auto splash = _splashParticle.Instantiate(level ? &level->GetGameObject() : nullptr);
    if (!splash) return;
    (*splash)->GetTransform().SetPosition(at);
    (*splash)->GetTransform().SetRotation(Platform::QuatIdentity);
}

// The ragdoll is a one-way switch: once it is active, further calls return at once, whatever they
// ask for. Until then, a call with false just applies the running state again. Follower, animator
// and IK go off with the ragdoll because they would keep moving the same bones and root that
// physics now drives.
void PlayerBehaviour::EnableRagdoll(bool state, bool ignoreGround) {
    if (_isRagdollActive) return;
    if (state) {
        Platform::Destroy(_baseRigidbody.Get());
        _isRagdollActive = true;
    }
    if (Platform::SplineFollower* follower = _splineController.Get()) follower->SetEnabled(!state);
    if (PlayerAnimationBehaviour* animation = _animationBehaviour.Get()) {
        animation->AnimatorEnable(!state);
        animation->ToggleIK(!state);
    }
    if (ignoreGround) {
        const int ground = Platform::Layers::NameToLayer(GameLayers::Ground);
        const int ragdoll = Platform::Layers::NameToLayer(GameLayers::Ragdoll);
        if (ground < 0 || ragdoll < 0) {
            Platform::Console::Warning(
                "The \"Ground\" and \"Ragdoll\" layers are not defined; the ragdoll keeps its ground");
        } else {
            // Collision between two layers is a global setting, not one of this player, so it has
            // to be switched back on. For one second the body parts can drop through the ground.
            // The delayed call captures only the layer numbers and so does not need the player,
            // but it checks that the engine still exists.
            Platform::Physics::IgnoreLayerCollision(ground, ragdoll, true);
            ZephyrCoroutine::CoroutineController::DoAfterGivenTime(1.0f, [ground, ragdoll] {
                if (Platform::Engine::TryGet())
                    Platform::Physics::IgnoreLayerCollision(ground, ragdoll, false);
            });
        }
    }
    // The list was gathered from the player's whole hierarchy, so it can include the base body,
    // which is skipped when the ragdoll starts.
    for (const Ref<Platform::Rigidbody>& part : _bodyParts) {
        Platform::Rigidbody* body = part.Get();
        // The base body is on its way out: it must not fall for the rest of this frame.
        if (!body || (state && part == _baseRigidbody)) continue;
        body->SetIsKinematic(!state);
    }
    // The object is made active before Play, since an effect on an inactive object would not run.
    if (Platform::ParticleSystem* stun = _stunParticle.Get()) {
        stun->GetGameObject().SetActive(state);
        if (state)
            stun->Play();
        else
            stun->Stop(true, Platform::ParticleStopBehavior::StopEmittingAndClear);
    }
}

// Knocks the player back along the path. Running at 10 and thrown at 20, it moves backward while
// the speed falls from 20 to 0 in 0.5 s, stands for 1 s and then runs forward at 10 again.
// Steering is off from the start and comes back with the speed.
void PlayerBehaviour::ThrowMe(float speed) {
    Platform::SplineFollower* follower = _splineController.Get();
    if (!follower) return;
    IsMoving = false;
    // Read before the throw speed replaces it, as this is the speed the player gets back.
    const float cachedSpeed = follower->Speed();
    follower->SetSpeed(speed);
    follower->SetDirection(FollowDirection::Backward);
    follower->SetIgnoreDirection(true);
    // The delayed call is not tied to the tween handle, so killing the tween in OnDestroy does not
    // cancel it. Each callback therefore goes through a Ref and looks the player up again.
    const Ref<PlayerBehaviour> self(this);
    // An earlier throw's tween would go on writing its own speed to the follower beside the new
    // one.
    _throwTween.Kill();
    _throwTween = Tweens::Float(speed, 0.0f, 0.5f,
                                [self](float value) {
                                    if (PlayerBehaviour* p = self.Get())
                                        if (Platform::SplineFollower* f = p->_splineController.Get())
                                            f->SetSpeed(value);
                                })
                      .SetEase(Platform::Ease::Flash)
                      .SetTarget(this)
                      .OnComplete([self, cachedSpeed] {
                          // The flash ease does not end on its end value: stop for the pause.
                          if (PlayerBehaviour* p = self.Get())
                              if (Platform::SplineFollower* f = p->_splineController.Get()) f->SetSpeed(0.0f);
                          ZephyrCoroutine::CoroutineController::DoAfterGivenTime(1.0f, [self, cachedSpeed] {
                              PlayerBehaviour* p = self.Get();
                              // A destroyed object can still be reachable until the end of the
                              // frame, so the Ref alone is not enough here.
                              if (!p || p->IsDestroying()) return;
                              Platform::SplineFollower* f = p->_splineController.Get();
                              if (!f) return;
                              // The direction is restored even when the level has ended, so the
                              // follower is not left facing backward; only the speed and the
                              // steering stay off.
                              f->SetDirection(FollowDirection::Forward);
                              f->SetIgnoreDirection(false);
                              // A level that ended meanwhile keeps the player where it stopped.
                              if (p->_finished) return;
                              f->SetSpeed(cachedSpeed);
                              p->IsMoving = true;
                          });
                      });
}

// A success is two arcs, to the middle target and then to the end target, and a failure is one arc
// that ends the level. The follower has no spline while the player is in the air, so a second call
// during a jump returns at the first check.
void PlayerBehaviour::Jump(bool success, GameObject* middleTarget, GameObject* endTarget,
                           GameObject* failPoint, std::function<void()> onReachedTrampoline) {
    Platform::SplineFollower* follower = _splineController.Get();
    if (!follower || !follower->GetSpline()) return;
    // Only the targets of the chosen outcome are required: both the middle and the end one for a
    // success, just the fail point for a failure.
    if (success ? (!middleTarget || !endTarget) : !failPoint) {
        Platform::Console::Error("Player '" + GetGameObject().Name() +
                                 "': a jump without its targets is ignored");
        return;
    }
    // Saved before the follower is detached below; the landing needs it to put the player back on
    // the path.
    _cachedSpline = follower->GetSpline();
    if (PlayerAnimationBehaviour* animation = _animationBehaviour.Get()) animation->Jump();
    GameSounds::Play(Cue::Jump);
    // With no spline the follower no longer places the player, which leaves the position to the
    // jump tween.
    follower->SetSpline(nullptr);
    Platform::Transform& body = GetTransform();

    if (!success) {
        // The camera lets go of the player, so it does not follow the fall.
        if (Platform::FollowCamera* cam = _cam.Get()) {
            cam->SetFollow(nullptr);
            cam->SetLookAt(nullptr);
        }
        // The jump callbacks use a plain this, so OnDestroy has to go on killing _jumpTween. The
        // level completes only after the 1 s arc, with a further delay of 0.3 s.
        _jumpTween =
            Tweens::Jump(body, failPoint->GetTransform().Position(), 4.0f, 1, 1.0f).OnComplete([this] {
                CompleteLevel(0.3f);
            });
        return;
    }

    // The end target is read only after the first 0.7 s arc, so it is held as a Ref and not as a
    // pointer.
    const Ref<GameObject> end(endTarget);
    _jumpTween =
        Tweens::Jump(body, middleTarget->GetTransform().Position(), 2.0f, 1, 0.7f)
            .OnComplete([this, end, reached = std::move(onReachedTrampoline)] {
                // Fires the jump animation again for the second arc and keeps the feet pinned; the
                // one EndJump at the landing releases them.
                if (PlayerAnimationBehaviour* animation = _animationBehaviour.Get()) animation->Jump();
                GameSounds::Play(Cue::Jump, 1.25f);  // the bounce off the trampoline, a little higher
                if (reached) reached();
                // The end target may be gone by now; land where the first arc ended.
                const Vec3 landing = end ? end->GetTransform().Position() : GetTransform().Position();
                // The same handle now holds the second arc, so OnDestroy kills whichever arc is
                // running.
                _jumpTween = Tweens::Jump(GetTransform(), landing, 2.0f, 1, 0.7f).OnComplete([this] {
                    if (PlayerAnimationBehaviour* animation = _animationBehaviour.Get()) animation->EndJump();
                    Platform::Spline* spline = _cachedSpline.Get();
                    Platform::SplineFollower* f = _splineController.Get();
                    if (!spline || !f) return;
                    // The place on the path is found from where the player really landed, not from
                    // where it took off, so the stretch it jumped over is skipped. The follower
                    // gets its spline first, because the relative position is a share of that
                    // spline's length.
                    const Platform::SplinePoint nearest = spline->NearestPoint(GetTransform().Position());
                    f->SetSpline(spline);
                    f->SetRelativePosition(nearest.relative);
                    // Starts from the centre of the path. The drag total is not cleared, so while
                    // IsMoving holds, FixedUpdate eases the player out to its dragged offset
                    // again.
                    f->SetOffsetRadius(0.0f);
                });
            });
}

void PlayerBehaviour::LetsDance() {
    if (Platform::SplineFollower* follower = _splineController.Get()) follower->SetSpeed(0.0f);
    if (PlayerAnimationBehaviour* animation = _animationBehaviour.Get()) animation->LetsDance();
}

void PlayerBehaviour::Push(bool state) {
    if (PlayerAnimationBehaviour* animation = _animationBehaviour.Get()) animation->Push(state);
}
void PlayerBehaviour::CallWallHitAnimation() {
    if (PlayerAnimationBehaviour* animation = _animationBehaviour.Get()) animation->WallHitToggle();
}
void PlayerBehaviour::CallFallingAnimation() {
    if (PlayerAnimationBehaviour* animation = _animationBehaviour.Get()) animation->FallingToggle();
}
void PlayerBehaviour::CallSlideAnimation(bool state) {
    if (PlayerAnimationBehaviour* animation = _animationBehaviour.Get()) animation->ToggleSlideIK(state);
    // The sound belongs to the start of the slide only; ending it is silent.
    if (state) GameSounds::Play(Cue::Slide);
}

void PlayerBehaviour::AddToStack(StackItemBehaviour* item) {
    if (Brawnfield::StackController* stack = StackController.Get()) stack->Add(item);
}

void PlayerBehaviour::UpgradeBody(BodyType bodyType) {
    if (PlayerUpgradeBehaviour* upgrade = Upgrade.Get()) upgrade->Upgrade(bodyType);
}

// Only the legs change the model's height. The height is set from the level and not added to the
// old one, so a repeated event changes nothing: level 4 gives 4 × 0.1 × 0.5 = 0.2 each time.
void PlayerBehaviour::OnUpgraded(BodyType bodyType, float current) {
    if (bodyType != BodyType::Leg) return;
    GameObject* model = PlayerModel.Get();
    if (!model) return;
    Vec3 p = model->GetTransform().LocalPosition();
    p.y = current * 0.1f * 0.5f;
    model->GetTransform().SetLocalPosition(p);
}

}  // namespace Brawnfield
