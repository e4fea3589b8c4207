#pragma once
// FollowCamera: a camera rig that keeps its object at an offset from a follow target and turns
// it toward a look-at target, smoothed by damping. Moves in the AnimationSystem's OnLateFrame,
// after every other hook has moved the targets.
//
// Clearing a target (or the target being destroyed) leaves the camera where it is: without a
// follow target it stops moving, without a look-at target it stops turning.
//
// Template fields: "_follow", "_lookAt" (paths), "_offset", "_offsetInTargetSpace",
// "_damping", "_lookDamping" (seconds; 0 snaps).

#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Platform {

class FollowCamera final : public Component {
public:
    /// Transient; null when none.
    GameObject* Follow() const { return _follow.Get(); }
    /// Null clears. An object being destroyed logs a warning and clears.
    void SetFollow(GameObject* target);
    GameObject* LookAt() const { return _lookAt.Get(); }
    void SetLookAt(GameObject* target);

    /// Offset from the follow target: world axes, or the target's axes with OffsetInTargetSpace.
    Vec3 Offset() const { return _offset; }
    void SetOffset(Vec3 offset);
    bool OffsetInTargetSpace() const { return _offsetInTargetSpace; }
    void SetOffsetInTargetSpace(bool targetSpace) { _offsetInTargetSpace = targetSpace; }
    /// Roughly the time to close two thirds of the gap (exponential smoothing); 0 snaps.
    float Damping() const { return _damping; }
    void SetDamping(float seconds);
    float LookDamping() const { return _lookDamping; }
    void SetLookDamping(float seconds);

    /// Jumps to the targets' pose now, without damping.
    void SnapToTargets();
    /// Moves toward the targets by `deltaTime` seconds of smoothing (the AnimationSystem calls it).
    void LateStep(float deltaTime);

    void Fields(FieldVisitor& f) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    bool Desired(Vec3& position) const;
    void Step(float deltaTime, bool snap);
    bool CheckTarget(GameObject*& target, const char* what) const;
    float CheckedDamping(float seconds) const;

    Ref<GameObject> _follow;
    Ref<GameObject> _lookAt;
    Vec3 _offset{0.0f, 5.0f, -8.0f};
    bool _offsetInTargetSpace = false;
    float _damping = 0.2f;
    float _lookDamping = 0.1f;
    bool _placed = false;  // the first step snaps into place
};

}  // namespace Platform
