/*
 * Bends two legs so that each foot reaches for its target, by the law of cosines rather than by
 * iteration. LateUpdate calls Solve, which runs SolveLeg on both legs. Each run first undoes the
 * last one through RestoreBase, then records the pose it finds, turns thigh, shin and foot in that
 * order, and records what it wrote. Those two records tie one frame to the next, and SetBones and
 * OnDisable also restore from them.
 */
#include "platform/animation/FootIK.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/Console.h"

namespace Platform {

namespace {

/// Shortest rotation turning unit vector `from` onto unit vector `to`.
Quat RotationBetween(Vec3 from, Vec3 to) {
    // The quaternion (1 + cos, cross) points along the half angle, so normalising it gives the
    // rotation without trigonometry: for 90 degrees it is (1, axis), which becomes (0.707, 0.707
    // axis).
    const float d = glm::dot(from, to);
    if (d > 0.999999f) return QuatIdentity;
    // Opposite vectors make that quaternion zero, so a half turn about some perpendicular axis is
    // used; the second cross product covers a vector lying along Right.
    if (d < -0.999999f) {
        Vec3 axis = glm::cross(Vectors::Right, from);
        if (glm::length(axis) < 1e-6f) axis = glm::cross(Vectors::Up, from);
        return glm::angleAxis(glm::pi<float>(), glm::normalize(axis));
    }
    const Vec3 c = glm::cross(from, to);
    return glm::normalize(Quat(1.0f + d, c.x, c.y, c.z));
}

/// Any unit vector perpendicular to unit vector `v`.
Vec3 Perpendicular(Vec3 v) {
    // Up is swapped for Right near vertical, where the cross product with Up would shrink toward
    // zero.
    const Vec3 other = std::fabs(v.y) < 0.9f ? Vectors::Up : Vectors::Right;
    return glm::normalize(glm::cross(v, other));
}

const char* SideName(size_t i) { return i == 0 ? "left" : "right"; }

}  // namespace

void FootIK::LegData::Fields(FieldVisitor& f) {
    f.Field("Thigh", thigh);
    f.Field("Shin", shin);
    f.Field("Foot", foot);
    f.Field("Target", target);
    f.Field("PositionWeight", positionWeight);
    f.Field("RotationWeight", rotationWeight);
}

void FootIK::Fields(FieldVisitor& f) {
    f.Field("_ikPositionWeight", _ikPositionWeight);
    f.Field("_bendHint", _bendHint);
    f.Field("_leftLeg", _legs[0]);
    f.Field("_rightLeg", _legs[1]);
}

float FootIK::CheckedWeight(float weight, const char* what) const {
    if (std::isnan(weight)) {
        Console::Warning("FootIK on '" + GetGameObject().Name() + "': " + what +
                         " must be a number; unchanged");
        return -1.0f;
    }
    return Clamp01(weight);
}

void FootIK::SetIKPositionWeight(float weight) {
    if (const float w = CheckedWeight(weight, "the IK position weight"); w >= 0.0f) _ikPositionWeight = w;
}

void FootIK::SetPositionWeight(FootSide side, float weight) {
    if (const float w = CheckedWeight(weight, "a foot's position weight"); w >= 0.0f)
        Leg(side).positionWeight = w;
}

void FootIK::SetRotationWeight(FootSide side, float weight) {
    if (const float w = CheckedWeight(weight, "a foot's rotation weight"); w >= 0.0f)
        Leg(side).rotationWeight = w;
}

void FootIK::SetTarget(FootSide side, GameObject* target) {
    if (target && target->IsDestroying()) {
        Console::Warning("FootIK on '" + GetGameObject().Name() + "': the " +
                         SideName(static_cast<size_t>(side)) +
                         " foot's target is being destroyed; the foot has no target now");
        target = nullptr;
    }
    Leg(side).target = target;
}

void FootIK::SetBones(FootSide side, GameObject* thigh, GameObject* shin, GameObject* foot) {
    LegData& leg = Leg(side);
    // Must come before the new bones are stored, since the saved poses belong to the old ones.
    RestoreBase(leg);
    leg.thigh = thigh;
    leg.shin = shin;
    leg.foot = foot;
    leg.warned = false;
}

void FootIK::SetBendHint(Vec3 hint) {
    if (!std::isfinite(hint.x) || !std::isfinite(hint.y) || !std::isfinite(hint.z) ||
        glm::length(hint) < 1e-6f) {
        Console::Warning("FootIK on '" + GetGameObject().Name() +
                         "': the bend hint must be a non-zero vector; unchanged");
        return;
    }
    _bendHint = hint;
}

void FootIK::LateUpdate() { Solve(); }

void FootIK::OnDisable() {
    for (LegData& leg : _legs) RestoreBase(leg);
}

void FootIK::Solve() {
    for (LegData& leg : _legs) SolveLeg(leg);
}

void FootIK::RestoreBase(LegData& leg) {
    if (!leg.solved) return;
    leg.solved = false;
    GameObject* bones[3] = {leg.thigh.Get(), leg.shin.Get(), leg.foot.Get()};
    for (size_t i = 0; i < 3; ++i) {
        if (!bones[i]) continue;
        Transform& t = bones[i]->GetTransform();
        // An exact match means the bone still holds the solver's own result; a different value
        // came from elsewhere and is kept, bone by bone.
        if (t.LocalRotation() == leg.solvedPose[i])
            t.SetLocalRotation(leg.basePose[i]);  // else: posed anew since
    }
}

void FootIK::SolveLeg(LegData& leg) {
    // Runs ahead of the early returns, so a lost target or zero weight also gives the bones their
    // earlier pose back.
    RestoreBase(leg);
    GameObject* thigh = leg.thigh.Get();
    GameObject* shin = leg.shin.Get();
    GameObject* foot = leg.foot.Get();
    const size_t sideIndex = static_cast<size_t>(&leg - _legs.data());
    if (!thigh || !shin || !foot) return;
    if (!shin->GetTransform().IsChildOf(thigh) || !foot->GetTransform().IsChildOf(shin) || shin == thigh ||
        foot == shin) {
        if (!leg.warned)
            Console::Warning("FootIK on '" + GetGameObject().Name() + "': the " + SideName(sideIndex) +
                             " leg's bones must be a chain (shin below thigh, foot below shin); not solved");
        leg.warned = true;
        return;
    }
    GameObject* target = leg.target.Get();
    const float w = Clamp01(_ikPositionWeight * leg.positionWeight);
    const float wr = Clamp01(_ikPositionWeight * leg.rotationWeight);
    if (!target || (w <= 0.0f && wr <= 0.0f)) return;

    Transform& upper = thigh->GetTransform();
    Transform& middle = shin->GetTransform();
    Transform& end = foot->GetTransform();
    leg.basePose = {upper.LocalRotation(), middle.LocalRotation(), end.LocalRotation()};

    if (w > 0.0f) {
        const Vec3 a = upper.Position(), b = middle.Position(), c = end.Position();
        const float l1 = glm::length(b - a), l2 = glm::length(c - b);
        if (l1 < 1e-5f || l2 < 1e-5f) {
            if (!leg.warned)
                Console::Warning("FootIK on '" + GetGameObject().Name() + "': the " + SideName(sideIndex) +
                                 " leg has a bone of zero length; not solved");
            leg.warned = true;
            return;
        }
        // c is the foot's place before this solve, so a weight of 0.5 aims halfway between it and
        // the target.
        const Vec3 goal = glm::mix(c, target->GetTransform().Position(), w);
        Vec3 toGoal = goal - a;
        float d = glm::length(toGoal);
        const Vec3 dir = d > 1e-6f ? toGoal / d : glm::normalize(c - a + Vec3(0.0f, -1e-6f, 0.0f));
        // Keep the triangle thigh-shin-goal valid: stretch straight or fold fully beyond it.
        const float slack = 1e-4f * (l1 + l2);
        // For lengths 0.5 and 0.4 this keeps d between about 0.1001 and 0.8999; the slack avoids
        // the flat triangle at either limit.
        d = std::clamp(d, std::fabs(l1 - l2) + slack, l1 + l2 - slack);

        // The knee keeps the side it bends to now; a straight leg bends toward the hint.
        const Vec3 chain = glm::normalize(c - a);
        Vec3 side = (b - a) - chain * glm::dot(b - a, chain);
        if (glm::length(side) < 1e-3f * l1) side = GetTransform().TransformDirection(_bendHint);
        // The side was measured against the old thigh-to-foot line, so it is made perpendicular to
        // the new direction; if nothing is left, any perpendicular will do.
        Vec3 bend = side - dir * glm::dot(side, dir);
        bend = glm::length(bend) > 1e-6f ? glm::normalize(bend) : Perpendicular(dir);
        // With both bones 0.5 long and d 0.8, cosA is 0.64 / 0.8 = 0.8 and sinA 0.6, so the knee
        // sits 0.4 along dir and 0.3 out along bend.
        const float cosA = std::clamp((l1 * l1 + d * d - l2 * l2) / (2.0f * l1 * d), -1.0f, 1.0f);
        const float sinA = std::sqrt(std::max(0.0f, 1.0f - cosA * cosA));
        const Vec3 knee = a + dir * (l1 * cosA) + bend * (l1 * sinA);

        upper.SetRotation(RotationBetween(glm::normalize(b - a), glm::normalize(knee - a)) *
                          upper.Rotation());
        // Read again after the thigh turned, because the bones below moved with it; the earlier b
        // and c are out of date.
        const Vec3 kneeNow = middle.Position();
        const Vec3 footNow = end.Position();
        const Vec3 reach = a + dir * d;  // the goal, or as near as the leg gets
        middle.SetRotation(
            RotationBetween(glm::normalize(footNow - kneeNow), glm::normalize(reach - kneeNow)) *
            middle.Rotation());
    }
    // Comes last because turning the shin also turns the foot, which would undo a rotation set
    // earlier.
    if (wr > 0.0f) end.SetRotation(glm::slerp(end.Rotation(), target->GetTransform().Rotation(), wr));
    // Read back rather than computed, so the exact comparison in RestoreBase can match.
    leg.solvedPose = {upper.LocalRotation(), middle.LocalRotation(), end.LocalRotation()};
    leg.solved = true;
}

}  // namespace Platform
