// The character's procedural clips. Angles are in degrees; limbs hang down in the bind pose,
// so swinging a limb forward turns it about -X, bending a knee turns the shin about +X, and
// leaning the spine forward turns it about +X.

#include <cmath>
#include <numbers>

#include "gameplay/character/CharacterModel.h"
#include "platform/animation/Animator.h"

namespace Brawnfield {

using Platform::Quat;
using Platform::Vec3;
using Pose = CharacterPose::Pose;

namespace {

// Scales a phase of 0..1 to one full turn, so the sine and cosine terms of a looping clip meet at
// its ends.
constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;

Quat AxisAngle(float degrees, Vec3 axis) { return glm::angleAxis(glm::radians(degrees), axis); }
/// Pitch (forward lean of an upward bone), then roll (sideways), then twist about the bone.
Quat Turn(float pitch, float roll = 0.0f, float yaw = 0.0f) {
    // A quaternion product applies its right factor first, hence roll, then pitch, then yaw.
    // Reordering the factors changes every pose that uses more than one angle.
    return AxisAngle(yaw, Vec3(0, 1, 0)) * AxisAngle(pitch, Vec3(1, 0, 0)) * AxisAngle(roll, Vec3(0, 0, 1));
}

Quat& At(Pose& pose, CharacterBone bone) { return pose.rotations[static_cast<size_t>(bone)]; }

/// A hanging limb swung forward by `forward` and out to its side by `out` (left side: -1).
Quat Swing(float forward, float out, float side) { return Turn(-forward, side * out); }

/// Arms hang a little away from the body in every clip.
void RelaxedArms(Pose& p, float out = 8.0f) {
    // The side sign mirrors the roll: 8 degrees out becomes -8 on the left and +8 on the right.
    At(p, CharacterBone::UpperArmL) = Swing(0.0f, out, -1.0f);
    At(p, CharacterBone::UpperArmR) = Swing(0.0f, out, 1.0f);
}

Pose Idle(float phase) {
    Pose p;
    // One breath per cycle. At phase 0.25 it is 1: the spine leans 2 degrees forward, the head
    // takes back 1.5, the arms stand 10 degrees out and the hips are 0.008 up.
    const float breath = std::sin(TwoPi * phase);
    At(p, CharacterBone::Spine) = Turn(2.0f * breath);
    At(p, CharacterBone::Head) = Turn(-1.5f * breath);
    At(p, CharacterBone::UpperArmL) = Swing(3.0f * breath, 8.0f + 2.0f * breath, -1.0f);
    At(p, CharacterBone::UpperArmR) = Swing(3.0f * breath, 8.0f + 2.0f * breath, 1.0f);
    At(p, CharacterBone::LowerArmL) = Swing(8.0f, 0.0f, -1.0f);
    At(p, CharacterBone::LowerArmR) = Swing(8.0f, 0.0f, 1.0f);
    p.hipsOffset = Vec3(0.0f, 0.008f * breath, 0.0f);
    return p;
}

/// Legs striding: the left leg is furthest forward at phase 0.25, the right at 0.75.
void Stride(Pose& p, float phase, float swing, float kneeLift) {
    const float a = TwoPi * phase;
    // The legs are exact opposites, half a cycle apart.
    const float legL = std::sin(a), legR = -legL;
    At(p, CharacterBone::UpperLegL) = Swing(swing * legL, 0.0f, -1.0f);
    At(p, CharacterBone::UpperLegR) = Swing(swing * legR, 0.0f, 1.0f);
    // The knee folds while the leg swings through (moving forward), and straightens to land.
    At(p, CharacterBone::LowerLegL) = Turn(8.0f + kneeLift * std::max(0.0f, std::cos(a)));
    // The cosine is positive while the sine rises, which is when the left leg moves forward; the
    // negated one serves the right. With a lift of 75, phase 0 folds the left knee to 83 degrees
    // and leaves the right at 8, and at 0.25 both are at 8.
    At(p, CharacterBone::LowerLegR) = Turn(8.0f + kneeLift * std::max(0.0f, -std::cos(a)));
    // The foot pitches the same way as its thigh, by 0.3 of the angle: a swing of 42 gives 12.6
    // degrees, toes up in front and down behind.
    At(p, CharacterBone::FootL) = Turn(-0.3f * swing * legL);
    At(p, CharacterBone::FootR) = Turn(-0.3f * swing * legR);
}

Pose Run(float phase) {
    Pose p;
    const float a = TwoPi * phase;
    Stride(p, phase, 42.0f, 75.0f);
    // The twists of hips, spine and head are 8, -14 and 6 times the same sine. They add up to
    // zero, so the head keeps facing ahead while the body turns below it.
    At(p, CharacterBone::Hips) = Turn(0.0f, 0.0f, 8.0f * std::sin(a));
    At(p, CharacterBone::Spine) = Turn(12.0f, 0.0f, -14.0f * std::sin(a));
    At(p, CharacterBone::Head) = Turn(-6.0f, 0.0f, 6.0f * std::sin(a));
    // Arms swing against the legs, elbows bent.
    At(p, CharacterBone::UpperArmL) = Swing(-38.0f * std::sin(a), 10.0f, -1.0f);
    At(p, CharacterBone::UpperArmR) = Swing(38.0f * std::sin(a), 10.0f, 1.0f);
    At(p, CharacterBone::LowerArmL) = Swing(70.0f, 0.0f, -1.0f);
    At(p, CharacterBone::LowerArmR) = Swing(70.0f, 0.0f, 1.0f);
    // The absolute cosine peaks twice per cycle, once for each step. The hips are highest, at
    // 0.03, as the legs pass each other at phases 0 and 0.5, and lowest, at -0.02, when the legs
    // are furthest apart.
    p.hipsOffset = Vec3(0.0f, 0.05f * std::abs(std::cos(a)) - 0.02f, 0.0f);
    return p;
}

Pose Push(float phase) {
    Pose p;
    Stride(p, phase, 20.0f, 40.0f);
    At(p, CharacterBone::Hips) = Turn(10.0f);
    At(p, CharacterBone::Spine) = Turn(25.0f);
    // Takes back the spine's lean, so the head tilts only with the 10 degrees of the hips.
    At(p, CharacterBone::Head) = Turn(-25.0f);
    // Two shoves per stride cycle. The arms get it with opposite signs, so one reaches 90 degrees
    // as the other drops to 80.
    const float shove = 5.0f * std::sin(TwoPi * phase * 2.0f);
    At(p, CharacterBone::UpperArmL) = Swing(85.0f + shove, 12.0f, -1.0f);
    At(p, CharacterBone::UpperArmR) = Swing(85.0f - shove, 12.0f, 1.0f);
    At(p, CharacterBone::LowerArmL) = Swing(25.0f, 0.0f, -1.0f);
    At(p, CharacterBone::LowerArmR) = Swing(25.0f, 0.0f, 1.0f);
    p.hipsOffset = Vec3(0.0f, -0.05f, 0.0f);
    return p;
}

Pose Dance(float phase) {
    Pose p;
    const float a = TwoPi * phase;
    // The sway runs once per cycle and the beat twice, so the head nods two times for each swing
    // from side to side.
    const float sway = std::sin(a), beat = std::sin(2.0f * a);
    At(p, CharacterBone::Hips) = Turn(0.0f, 10.0f * sway);
    // Leans against the hips' roll: at full sway the hips give 10, the spine -14 and the head 6,
    // which leaves the head only about 2 degrees off level.
    At(p, CharacterBone::Spine) = Turn(5.0f, -14.0f * sway);
    At(p, CharacterBone::Head) = Turn(10.0f * beat, 6.0f * sway);
    // Arms up, waving in turn.
    At(p, CharacterBone::UpperArmL) = Swing(20.0f, 130.0f + 25.0f * beat, -1.0f);
    At(p, CharacterBone::UpperArmR) = Swing(20.0f, 130.0f - 25.0f * beat, 1.0f);
    At(p, CharacterBone::LowerArmL) = Swing(30.0f + 25.0f * beat, 0.0f, -1.0f);
    At(p, CharacterBone::LowerArmR) = Swing(30.0f - 25.0f * beat, 0.0f, 1.0f);
    // Two knee bends per cycle. The shin folds by twice the thigh's angle, 30 against 15, so the
    // feet stay roughly under the hips, which sink by 0.06 at the deepest point.
    const float bounce = std::abs(std::sin(a));
    At(p, CharacterBone::UpperLegL) = Swing(15.0f * bounce, 6.0f, -1.0f);
    At(p, CharacterBone::UpperLegR) = Swing(15.0f * bounce, 6.0f, 1.0f);
    At(p, CharacterBone::LowerLegL) = Turn(30.0f * bounce);
    At(p, CharacterBone::LowerLegR) = Turn(30.0f * bounce);
    p.hipsOffset = Vec3(0.08f * sway, -0.06f * bounce, 0.0f);
    return p;
}

Pose Hit(float phase) {
    Pose p;
    const float a = TwoPi * phase;
    // Two wobbles per cycle: the spine leans back between 18 and 26 degrees, and the arms swing
    // between 35 and 85 in opposition.
    const float wobble = std::sin(2.0f * a);
    At(p, CharacterBone::Spine) = Turn(-22.0f + 4.0f * wobble, 5.0f * std::sin(a));
    At(p, CharacterBone::Head) = Turn(-18.0f, -6.0f * std::sin(a));
    At(p, CharacterBone::UpperArmL) = Swing(60.0f + 25.0f * wobble, 35.0f, -1.0f);
    At(p, CharacterBone::UpperArmR) = Swing(60.0f - 25.0f * wobble, 35.0f, 1.0f);
    At(p, CharacterBone::LowerArmL) = Swing(40.0f, 0.0f, -1.0f);
    At(p, CharacterBone::LowerArmR) = Swing(40.0f, 0.0f, 1.0f);
    // The legs hold a fixed stagger, left behind and right in front; only the upper body moves in
    // this clip.
    At(p, CharacterBone::UpperLegL) = Swing(-15.0f, 0.0f, -1.0f);
    At(p, CharacterBone::UpperLegR) = Swing(10.0f, 0.0f, 1.0f);
    At(p, CharacterBone::LowerLegL) = Turn(20.0f);
    return p;
}

/// Knocked over onto the back; `t` 0..1 through the fall.
Pose Fall(float t) {
    Pose p;
    // A quarter sine starts fast and eases out: t of 0.5 already gives about 0.71 of the fall, and
    // 1 gives all of it. At 0 every angle and the offset are zero, which is the upright bind pose.
    const float k = std::sin(0.5f * std::numbers::pi_v<float> * Platform::Clamp01(t));
    At(p, CharacterBone::Hips) = Turn(-85.0f * k);
    At(p, CharacterBone::Spine) = Turn(-10.0f * k);
    At(p, CharacterBone::Head) = Turn(25.0f * k);
    At(p, CharacterBone::UpperArmL) = Swing(40.0f * k, 70.0f * k, -1.0f);
    At(p, CharacterBone::UpperArmR) = Swing(40.0f * k, 70.0f * k, 1.0f);
    At(p, CharacterBone::UpperLegL) = Swing(20.0f * k, 10.0f * k, -1.0f);
    At(p, CharacterBone::UpperLegR) = Swing(35.0f * k, 10.0f * k, 1.0f);
    At(p, CharacterBone::LowerLegL) = Turn(30.0f * k);
    At(p, CharacterBone::LowerLegR) = Turn(50.0f * k);
    // Lowers the hips as the body tips, since turning them alone would leave it lying at standing
    // height.
    p.hipsOffset = Vec3(0.0f, -0.55f * k, -0.2f * k);
    return p;
}

/// Tucked in the air; `t` 0..1 through the jump.
Pose Jump(float t) {
    Pose p;
    // A half sine is 0 at both ends and 1 in the middle, so the tuck is deepest at t of 0.5 and
    // the legs and arms open again for landing.
    const float k = std::sin(std::numbers::pi_v<float> * Platform::Clamp01(t));
    At(p, CharacterBone::Spine) = Turn(15.0f * k);
    At(p, CharacterBone::UpperLegL) = Swing(70.0f * k, 5.0f, -1.0f);
    At(p, CharacterBone::UpperLegR) = Swing(55.0f * k, 5.0f, 1.0f);
    At(p, CharacterBone::LowerLegL) = Turn(100.0f * k);
    At(p, CharacterBone::LowerLegR) = Turn(90.0f * k);
    // Raises the arms sideways from 10 degrees at the ends to 120 at the deepest tuck.
    At(p, CharacterBone::UpperArmL) = Swing(30.0f * k, 10.0f + 110.0f * k, -1.0f);
    At(p, CharacterBone::UpperArmR) = Swing(30.0f * k, 10.0f + 110.0f * k, 1.0f);
    At(p, CharacterBone::LowerArmL) = Swing(30.0f * k, 0.0f, -1.0f);
    At(p, CharacterBone::LowerArmR) = Swing(30.0f * k, 0.0f, 1.0f);
    return p;
}

Pose Slide(float phase) {
    Pose p;
    // Three small shakes of up to 2 degrees per cycle; they move the spine while the limbs hold
    // still.
    const float shake = 2.0f * std::sin(TwoPi * phase * 3.0f);
    At(p, CharacterBone::Hips) = Turn(-25.0f);
    At(p, CharacterBone::Spine) = Turn(-10.0f + shake);
    // Makes up for most of the backward lean of hips and spine, 25 and 10 degrees, so the face
    // still points nearly ahead.
    At(p, CharacterBone::Head) = Turn(30.0f);
    At(p, CharacterBone::UpperLegL) = Swing(95.0f, 0.0f, -1.0f);
    At(p, CharacterBone::LowerLegL) = Turn(10.0f);
    At(p, CharacterBone::UpperLegR) = Swing(40.0f, 10.0f, 1.0f);
    At(p, CharacterBone::LowerLegR) = Turn(100.0f);
    At(p, CharacterBone::UpperArmL) = Swing(-25.0f, 50.0f, -1.0f);
    At(p, CharacterBone::UpperArmR) = Swing(-25.0f, 50.0f, 1.0f);
    return p;
}

}  // namespace

Pose CharacterPose::Sample(std::string_view clip, float phase) {
    if (clip == "Idle") return Idle(phase);
    if (clip == "Run") return Run(phase);
    if (clip == "Push") return Push(phase);
    if (clip == "Dance") return Dance(phase);
    if (clip == "Hit") return Hit(phase);
    if (clip == "Fall") return Fall(phase);
    // Getting up is the fall played backwards: phase 0 is the end of the fall and phase 1 is
    // upright. The first frame therefore matches the last one of "Fall".
    if (clip == "StandUp") return Fall(1.0f - phase);
    if (clip == "Jump") return Jump(phase);
    if (clip == "Slide") return Slide(phase);
    // Reached by names that match no clip exactly, upper and lower case included. Every bone keeps
    // the identity except the upper arms, which stand 8 degrees out.
    Pose rest;
    RelaxedArms(rest);
    return rest;
}

Pose CharacterPose::Blend(const Pose& from, const Pose& to, float weight) {
    // Clamped so that a weight outside 0..1 cannot turn bones past either pose; 0 gives `from` and
    // 1 gives `to`.
    const float w = Platform::Clamp01(weight);
    Pose out;
    for (size_t i = 0; i < CharacterBoneCount; ++i)
        out.rotations[i] = glm::slerp(from.rotations[i], to.rotations[i], w);
    out.hipsOffset = glm::mix(from.hipsOffset, to.hipsOffset, w);
    return out;
}

namespace {
float PhaseOf(const Platform::AnimatorStateInfo& info) {
    // Keeps a clip without length from dividing by zero; it shows its first pose.
    if (info.length <= 0.0f) return 0.0f;
    // A time of 0.3 in a clip of 1.2 gives 0.25; times past the end stay at 1 and hold the last
    // pose.
    return Platform::Clamp01(info.clipTime / info.length);
}
}  // namespace

void CharacterPose::Update() {
    const auto* model = GetComponent<CharacterModel>();
    const auto* animator = GetComponent<Platform::Animator>();
    if (!model || !model->Built() || !animator || !animator->IsActiveAndEnabled()) return;
    const Platform::AnimatorStateInfo current = animator->CurrentStateInfo();
    Pose pose = Sample(current.clip, PhaseOf(current));
    if (animator->IsInTransition()) {
        const Platform::AnimatorStateInfo previous = animator->PreviousStateInfo();
        // The current state's pose is the target, so as the weight rises to 1 the previous state
        // fades out.
        pose = Blend(Sample(previous.clip, PhaseOf(previous)), pose, animator->BlendWeight());
    }
    // Writes all bones, also those the clip leaves at the identity, so no rotation stays behind
    // from an earlier clip.
    for (size_t i = 0; i < CharacterBoneCount; ++i) {
        if (Platform::GameObject* bone = model->Bone(static_cast<CharacterBone>(i)))
            bone->GetTransform().SetLocalRotation(pose.rotations[i]);
    }
    // Only the hips are moved; other bones just turn and keep their lengths. The offset is added
    // to the bind position afresh each time, so it does not build up over frames.
    if (Platform::GameObject* hips = model->Bone(CharacterBone::Hips))
        hips->GetTransform().SetLocalPosition(CharacterBoneLocalPosition(CharacterBone::Hips) +
                                              pose.hipsOffset);
}

}  // namespace Brawnfield
