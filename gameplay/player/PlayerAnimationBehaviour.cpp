/*
 * Drives the player's animator and foot IK from calls that the player's behaviour makes on game
 * events. Parameter names are hashed once and reused, and a missing Animator or FootIK makes a
 * call do nothing rather than fail. Awake has to run before the first EndJump, because it creates
 * the foot target copies that EndJump hands back to the IK. A jump switches targets and weights at
 * once, while a slide blends the IK's master weight and the model's height through two tweens,
 * which OnDestroy kills.
 */
#include "gameplay/player/PlayerAnimationBehaviour.h"

#include "platform/animation/Animator.h"
#include "platform/animation/FootIK.h"
#include "platform/core/Console.h"

namespace Brawnfield {

using Platform::FootIK;
using Platform::FootSide;
using Platform::GameObject;

namespace {
// Parameter ids, looked up once when the type is first used.
struct Parameters {
    int isRunning = Platform::Animator::StringToHash("IsRunning");
    int isHitting = Platform::Animator::StringToHash("IsHitting");
    int isFalling = Platform::Animator::StringToHash("IsFalling");
    int isPushing = Platform::Animator::StringToHash("IsPushing");
    int isSliding = Platform::Animator::StringToHash("IsSliding");
    int isDancing = Platform::Animator::StringToHash("IsDancing");
    int jump = Platform::Animator::StringToHash("Jump");
    int hit = Platform::Animator::StringToHash("Hit");
    int fall = Platform::Animator::StringToHash("Fall");
};
// The static local is built on the first call, so the hashes are computed when an animation call
// first needs them and not while the program loads.
const Parameters& Ids() {
    static const Parameters ids;
    return ids;
}
}  // namespace

void PlayerAnimationBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("_leftFootTargetForJump", _leftFootTargetForJump);
    f.Field("_rightFootTargetForJump", _rightFootTargetForJump);
}

// The copy shares the source's parent, so equal local values give it the same world pose. It keeps
// that local pose when the source itself is moved later, but still travels with the parent.
GameObject* PlayerAnimationBehaviour::CopyTo(GameObject& source, std::string_view defaultName) {
    const Platform::Transform& from = source.GetTransform();
    GameObject* copy = GameObject::Create(std::string(defaultName), from.Parent());
    Platform::Transform& to = copy->GetTransform();
    to.SetLocalPosition(from.LocalPosition());
    to.SetLocalRotation(from.LocalRotation());
    to.SetLocalScale(from.LocalScale());
    return copy;
}

// A missing Animator only costs the parameters, so the IK setup goes on. A missing FootIK ends the
// method early and leaves both cached targets null.
void PlayerAnimationBehaviour::Awake() {
    _animator = GetComponent<Platform::Animator>();
    _bodyBipedIK = GetComponent<FootIK>();
    const std::string& owner = GetGameObject().Name();
    if (!_animator)
        Platform::Console::Warning("PlayerAnimationBehaviour on '" + owner + "' has no Animator beside it");
    FootIK* ik = _bodyBipedIK.Get();
    if (!ik) {
        Platform::Console::Warning("PlayerAnimationBehaviour on '" + owner + "' has no FootIK beside it");
        return;
    }
    if (GameObject* left = ik->Target(FootSide::Left))
        _cachedLeftFootTarget = CopyTo(*left, "Cached Left Foot Target");
    else
        Platform::Console::Warning("PlayerAnimationBehaviour on '" + owner +
                                   "': the IK has no left foot target");
    if (GameObject* right = ik->Target(FootSide::Right))
        _cachedRightFootTarget = CopyTo(*right, "Cached Right Foot Target");
    else
        Platform::Console::Warning("PlayerAnimationBehaviour on '" + owner +
                                   "': the IK has no right foot target");
}

// The tweens write to the model's transform and to the IK, so neither may go on running once this
// component is destroyed.
void PlayerAnimationBehaviour::OnDestroy() {
    _heightTween.Kill();
    _weightTween.Kill();
}

void PlayerAnimationBehaviour::SetBool(int id, bool value) {
    if (Platform::Animator* animator = _animator.Get()) animator->SetBool(id, value);
}

void PlayerAnimationBehaviour::Run(bool state) { SetBool(Ids().isRunning, state); }
void PlayerAnimationBehaviour::Push(bool state) { SetBool(Ids().isPushing, state); }
void PlayerAnimationBehaviour::LetsDance() { SetBool(Ids().isDancing, true); }

// The bools alternate with each call; the controller plays the hit (the fall and the getting
// up) once per call from the triggers set beside them, whichever way the bool went.
void PlayerAnimationBehaviour::WallHitToggle() {
    _stateWallHit = !_stateWallHit;
    SetBool(Ids().isHitting, _stateWallHit);
    if (Platform::Animator* animator = _animator.Get()) animator->SetTrigger(Ids().hit);
}

void PlayerAnimationBehaviour::FallingToggle() {
    _stateStandUp = !_stateStandUp;
    SetBool(Ids().isFalling, _stateStandUp);
    if (Platform::Animator* animator = _animator.Get()) animator->SetTrigger(Ids().fall);
}

// The master weight and the weights of each foot are set together, so 1 pins both feet fully and 0
// releases them, with no blend. Only ToggleSlideIK blends.
void PlayerAnimationBehaviour::SetFootWeights(float value) {
    FootIK* ik = _bodyBipedIK.Get();
    if (!ik) return;
    ik->SetIKPositionWeight(value);
    for (FootSide side : {FootSide::Left, FootSide::Right}) {
        ik->SetPositionWeight(side, value);
        ik->SetRotationWeight(side, value);
    }
}

// The targets are switched before the weights go to 1, so full weight is applied to the jump
// targets and not to the ones used before. Calling it again without EndJump is fine: the original
// targets are kept in the cached copies, not read back from the IK here.
void PlayerAnimationBehaviour::Jump() {
    if (Platform::Animator* animator = _animator.Get()) animator->SetTrigger(Ids().jump);
    if (FootIK* ik = _bodyBipedIK.Get()) {
        ik->SetTarget(FootSide::Left, _leftFootTargetForJump.Get());
        ik->SetTarget(FootSide::Right, _rightFootTargetForJump.Get());
    }
    SetFootWeights(1.0f);
}

// The reverse order of Jump: the weights drop to 0 first, so the feet are already released when
// their targets change back.
void PlayerAnimationBehaviour::EndJump() {
    SetFootWeights(0.0f);
    if (FootIK* ik = _bodyBipedIK.Get()) {
        ik->SetTarget(FootSide::Left, _cachedLeftFootTarget.Get());
        ik->SetTarget(FootSide::Right, _cachedRightFootTarget.Get());
    }
}

void PlayerAnimationBehaviour::AnimatorEnable(bool state) {
    if (Platform::Animator* animator = _animator.Get()) animator->SetEnabled(state);
}

void PlayerAnimationBehaviour::ToggleIK(bool state) {
    if (FootIK* ik = _bodyBipedIK.Get()) ik->SetEnabled(state);
}

// On and off must come in turns, because off returns to the height that the last on saved. A model
// at height 0.1 goes down to -0.5 in 0.2 s and later back to 0.1. The height is still blended when
// there is no FootIK.
void PlayerAnimationBehaviour::ToggleSlideIK(bool state) {
    SetBool(Ids().isSliding, state);
    Platform::Transform& model = GetTransform();
    if (state) {
        _cachedPosY = model.LocalPosition().y;
        _heightTween = Platform::Tweens::LocalMoveY(model, -0.5f, 0.2f);
    } else {
        _heightTween = Platform::Tweens::LocalMoveY(model, _cachedPosY, 0.2f);
    }
    FootIK* ik = _bodyBipedIK.Get();
    if (!ik) return;
    // Each foot gets full weight at once, and only the master weight rises over 0.2 s. That one
    // value makes the blend for both feet.
    if (state) {
        for (FootSide side : {FootSide::Left, FootSide::Right}) {
            ik->SetPositionWeight(side, 1.0f);
            ik->SetRotationWeight(side, 1.0f);
        }
        _weightTween =
            Platform::Tweens::To(*ik, &FootIK::IKPositionWeight, &FootIK::SetIKPositionWeight, 1.0f, 0.2f);
    } else {
        // On the way out the feet keep their own weights until the master weight has reached 0;
        // clearing them at the start would release the feet at once and lose the blend. The
        // callback holds a Ref because the solver may be gone when the tween ends.
        const Platform::Ref<FootIK> weak(ik);
        _weightTween =
            Platform::Tweens::To(*ik, &FootIK::IKPositionWeight, &FootIK::SetIKPositionWeight, 0.0f, 0.2f)
                .OnComplete([weak] {
                    if (FootIK* solver = weak.Get()) {
                        for (FootSide side : {FootSide::Left, FootSide::Right}) {
                            solver->SetPositionWeight(side, 0.0f);
                            solver->SetRotationWeight(side, 0.0f);
                        }
                    }
                });
    }
}

}  // namespace Brawnfield
