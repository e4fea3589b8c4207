/*
 * Runs a slide as a small state machine: OnTriggerEnter starts it, FixedUpdate watches the two
 * rails, and EndSlide settles the result by the distance covered. The rails only keep a flag each,
 * raised and lowered by their own trigger events and raised by hand when the slide starts.
 * `_processStarted` stays set for good and blocks a second ride, while `_isSliding` is true only
 * between entry and the loss of a rail.
 */
#include "gameplay/obstacles/SliderBehaviour.h"

#include <algorithm>

#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/obstacles/Obstacles.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/core/Console.h"
#include "platform/physics/Collider.h"

namespace Brawnfield {

using Platform::Vec3;

// --- PipeBehaviour ----------------------------------------------------------------------------

void PipeBehaviour::OnTriggerEnter(Platform::Collider& other) {
    if (other.CompareTag("PipeTrigger")) _isTriggered = true;
}

void PipeBehaviour::OnTriggerExit(Platform::Collider& other) {
    if (other.CompareTag("PipeTrigger")) _isTriggered = false;
}

// --- SliderBehaviour --------------------------------------------------------------------------

void SliderBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("_leftPipeParent", _leftPipeParent);
    f.Field("_rightPipeParent", _rightPipeParent);
    f.Field("_leftPipe", _leftPipe);
    f.Field("_rightPipe", _rightPipe);
    f.Field("_level", _level);
    f.Field("_maxRotate", _maxRotate);
    f.Field("_initialRotate", _initialRotate);
    f.Field("_requirementSign", _requirementSign);
}

void SliderBehaviour::Awake() { SetLevel(_level); }

void SliderBehaviour::Start() { ShowRequirement(_requirementSign.Get(), "LEGS", std::clamp(_level, 0, 10)); }

void SliderBehaviour::SetLevel(int level) {
    level = std::clamp(level, 0, 10);
    Platform::GameObject* left = _leftPipeParent.Get();
    Platform::GameObject* right = _rightPipeParent.Get();
    if (!left || !right) {
        Platform::Console::Warning("Slider '" + GetGameObject().Name() +
                                   "' needs \"_leftPipeParent\" and \"_rightPipeParent\" to splay its rails");
        return;
    }
    // Linear from -_initialRotate at level 0 to _maxRotate at level 10. With _initialRotate 5 and
    // _maxRotate 25, level 4 gives 30 / 10 × 4 − 5 = 7 degrees, so the right rail is turned to 7
    // and the left one to 353.
    const float angle = (_initialRotate + _maxRotate) / 10.0f * static_cast<float>(level) - _initialRotate;
    // Both rails take their x and z angles from the left one, so a different tilt on the right
    // rail is overwritten.
    const Vec3 tilt = left->GetTransform().LocalEulerAngles();
    right->GetTransform().SetLocalEulerAngles(Vec3(tilt.x, angle, tilt.z));
    left->GetTransform().SetLocalEulerAngles(Vec3(tilt.x, 360.0f - angle, tilt.z));
}

void SliderBehaviour::OnTriggerEnter(Platform::Collider& other) {
    if (_processStarted || !other.CompareTag("Player")) return;
    const LevelContext context = LevelContext::Find("Slider '" + GetGameObject().Name() + "'");
    if (!context.player) return;
    PipeBehaviour* left = _leftPipe.Get();
    PipeBehaviour* right = _rightPipe.Get();
    if (!left || !right) {
        Platform::Console::Error("Slider '" + GetGameObject().Name() +
                                 "' needs \"_leftPipe\" and \"_rightPipe\"; the player runs through it");
        return;
    }
    // Set after the checks above, so a slider that lacks a rail or finds no player does not count
    // as used.
    _processStarted = true;
    _player = context.player;
    PlayerBehaviour& player = *context.player;
    player.GoToCenterOfSpline(true);
    player.CallSlideAnimation(true);
    _startPos = player.GetCurrentPosition();
    // Measured along the path from the entry: entering at 20 means the rails must hold the legs
    // until 29.
    _minPos = _startPos + SlideDistance;
    // Raised by hand because the rails' own enter events may not have arrived yet; with a flag
    // still down, the next FixedUpdate would end the slide at once.
    left->SetIsTriggered(true);
    right->SetIsTriggered(true);
    _isSliding = true;
}

void SliderBehaviour::FixedUpdate() {
    if (!_isSliding) return;
    PipeBehaviour* left = _leftPipe.Get();
    PipeBehaviour* right = _rightPipe.Get();
    // A rail that no longer exists counts as one the legs have left, so the slide still ends.
    if (left && right && left->IsTriggered() && right->IsTriggered()) return;
    _isSliding = false;
    if (PlayerBehaviour* player = _player.Get()) EndSlide(*player);
}

void SliderBehaviour::EndSlide(PlayerBehaviour& player) {
    const LevelContext context = LevelContext::Find("Slider '" + GetGameObject().Name() + "'");
    if (player.GetCurrentPosition() >= _minPos) {
        player.GoToCenterOfSpline(false);
        player.CallSlideAnimation(false);
        if (context.IsEndGameStarted() && context.body) context.body->UpgradeLegs(-3 * _level);
        return;
    }
    // The first argument is the outcome, so falling short in the finale still completes the level
    // as a success.
    if (context.level) context.level->Complete(context.level->IsEndGameStarted, 1.5f);
    player.EnableRagdoll(true, true);
}

}  // namespace Brawnfield
