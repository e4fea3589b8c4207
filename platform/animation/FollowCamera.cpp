/*
 * Moves and turns the owning object toward two optional targets, closing part of the gap each
 * step. OnEnable registers the component with AnimationSystem, whose calls to LateStep lead to
 * Step, and OnDisable takes it off again. Step asks Desired for a position, then aims from
 * wherever the move ended. The numeric setters keep the old value when given a bad one.
 */
#include "platform/animation/FollowCamera.h"

#include <cmath>
#include <string>

#include "platform/animation/Animation.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"

namespace Platform {

// Nulls the caller's pointer through the reference, so the setters can ignore the result and store
// what is left.
bool FollowCamera::CheckTarget(GameObject*& target, const char* what) const {
    if (!target || !target->IsDestroying()) return true;
    Console::Warning("FollowCamera on '" + GetGameObject().Name() + "': the " + what +
                     " target is being destroyed; the camera holds its place");
    target = nullptr;
    return false;
}

void FollowCamera::SetFollow(GameObject* target) {
    CheckTarget(target, "follow");
    _follow = target;
}

void FollowCamera::SetLookAt(GameObject* target) {
    CheckTarget(target, "look-at");
    _lookAt = target;
}

void FollowCamera::SetOffset(Vec3 offset) {
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y) || !std::isfinite(offset.z)) {
        Console::Warning("FollowCamera on '" + GetGameObject().Name() +
                         "': the offset must be finite; unchanged");
        return;
    }
    _offset = offset;
}

float FollowCamera::CheckedDamping(float seconds) const {
    if (std::isfinite(seconds) && seconds >= 0.0f) return seconds;
    Console::Warning("FollowCamera on '" + GetGameObject().Name() +
                     "': damping must be 0 or more seconds; unchanged");
    return -1.0f;
}

void FollowCamera::SetDamping(float seconds) {
    if (const float d = CheckedDamping(seconds); d >= 0.0f) _damping = d;
}

void FollowCamera::SetLookDamping(float seconds) {
    if (const float d = CheckedDamping(seconds); d >= 0.0f) _lookDamping = d;
}

void FollowCamera::Fields(FieldVisitor& f) {
    f.Field("_follow", _follow);
    f.Field("_lookAt", _lookAt);
    f.Field("_offset", _offset);
    f.Field("_offsetInTargetSpace", _offsetInTargetSpace);
    f.Field("_damping", _damping);
    f.Field("_lookDamping", _lookDamping);
}

void FollowCamera::OnEnable() {
    // Fields hands out the members directly, past the setters' checks, so bad values are turned
    // into 0 here before Step uses them.
    if (!std::isfinite(_damping) || _damping < 0.0f) _damping = 0.0f;
    if (!std::isfinite(_lookDamping) || _lookDamping < 0.0f) _lookDamping = 0.0f;
    Engine::Get().GetService<AnimationSystem>().Add(*this);
}

void FollowCamera::OnDisable() {
    if (Engine* e = Engine::TryGet())
        if (auto* s = e->TryGetService<AnimationSystem>()) s->Remove(*this);
}

bool FollowCamera::Desired(Vec3& position) const {
    const GameObject* follow = _follow.Get();
    if (!follow) return false;
    const Transform& t = follow->GetTransform();
    position = t.Position() + (_offsetInTargetSpace ? t.Rotation() * _offset : _offset);
    return true;
}

void FollowCamera::Step(float deltaTime, bool snap) {
    Transform& self = GetTransform();
    // Exponential smoothing: frame-rate independent; 0 damping snaps.
    auto blend = [&](float damping) {
        // With damping 0.2, a step of 0.1 s closes 1 - e^-0.5, about 39% of the gap; two such
        // steps close 63%, the same as one of 0.2 s.
        return snap || damping <= 0.0f ? 1.0f : 1.0f - std::exp(-deltaTime / damping);
    };
    Vec3 position;
    if (Desired(position)) self.SetPosition(glm::mix(self.Position(), position, blend(_damping)));
    if (const GameObject* look = _lookAt.Get()) {
        // Uses the position just set, so moving first matters: aiming from the old place would lag
        // behind the move.
        const Vec3 toTarget = look->GetTransform().Position() - self.Position();
        if (glm::length(toTarget) > 1e-5f)
            self.SetRotation(glm::slerp(self.Rotation(), LookRotation(toTarget), blend(_lookDamping)));
    }
}

void FollowCamera::SnapToTargets() {
    Step(0.0f, true);
    _placed = true;
}

void FollowCamera::LateStep(float deltaTime) {
    // The first step with a target snaps, so the camera doesn't glide in from its starting place;
    // later target changes are smoothed.
    if (!_placed && (_follow || _lookAt)) {
        SnapToTargets();
        return;
    }
    if (deltaTime > 0.0f) Step(deltaTime, false);
}

}  // namespace Platform
