#pragma once
// FootIK: places a biped's feet on targets with an analytic two-bone solve per leg
// (thigh -> shin -> foot), in LateUpdate, on the Transform bones the legs reference.
//
// Weights: a foot's position is pulled toward its target by IKPositionWeight × its position
// weight, its rotation toward the target's by IKPositionWeight × its rotation weight. A target
// out of reach stretches the leg straight toward it; one too close folds the knee as far as it
// goes. Knees bend toward BendHint (this object's forward by default) when the leg is straight.
//
// The solve starts each frame from the pose it found: when nothing else has written the bones
// since the last solve, the pose from before that solve is restored first, so weights blend
// against the animated pose rather than against last frame's result. Turning the component
// off (or a weight to 0) restores that pose.
//
// Template fields: "_ikPositionWeight", "_bendHint", "_leftLeg" and "_rightLeg", each
// { "Thigh": path, "Shin": path, "Foot": path, "Target": path,
//   "PositionWeight": 0..1, "RotationWeight": 0..1 }.

#include <array>

#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Platform {

enum class FootSide { Left = 0, Right = 1 };

class FootIK final : public Component {
public:
    /// The master weight (0..1) over both feet's position and rotation weights.
    float IKPositionWeight() const { return _ikPositionWeight; }
    /// Clamped to 0..1; a value that is not a number logs a warning and is ignored.
    void SetIKPositionWeight(float weight);

    /// The foot's target, or null (the foot keeps its animated pose). Transient.
    GameObject* Target(FootSide side) const { return Leg(side).target.Get(); }
    /// Null clears; an object being destroyed logs a warning and clears.
    void SetTarget(FootSide side, GameObject* target);
    float PositionWeight(FootSide side) const { return Leg(side).positionWeight; }
    void SetPositionWeight(FootSide side, float weight);
    float RotationWeight(FootSide side) const { return Leg(side).rotationWeight; }
    void SetRotationWeight(FootSide side, float weight);

    /// The bone chain of a leg; the shin must be below the thigh and the foot below the shin.
    void SetBones(FootSide side, GameObject* thigh, GameObject* shin, GameObject* foot);
    /// Direction the knees point, in this object's local space.
    Vec3 BendHint() const { return _bendHint; }
    void SetBendHint(Vec3 hint);

    /// Solves both legs now (LateUpdate does this every frame).
    void Solve();

    void Fields(FieldVisitor& f) override;
    void LateUpdate() override;
    void OnDisable() override;

private:
    struct LegData {
        Ref<GameObject> thigh, shin, foot;
        Ref<GameObject> target;
        float positionWeight = 0.0f;
        float rotationWeight = 0.0f;
        // Pose bookkeeping: the input pose and what the last solve wrote.
        std::array<Quat, 3> basePose{QuatIdentity, QuatIdentity, QuatIdentity};
        std::array<Quat, 3> solvedPose{QuatIdentity, QuatIdentity, QuatIdentity};
        bool solved = false;
        bool warned = false;
        void Fields(FieldVisitor& f);
    };

    LegData& Leg(FootSide side) { return _legs[static_cast<size_t>(side)]; }
    const LegData& Leg(FootSide side) const { return _legs[static_cast<size_t>(side)]; }
    void SolveLeg(LegData& leg);
    void RestoreBase(LegData& leg);
    float CheckedWeight(float weight, const char* what) const;

    std::array<LegData, 2> _legs;
    float _ikPositionWeight = 1.0f;
    Vec3 _bendHint = Vectors::Forward;
};

}  // namespace Platform
