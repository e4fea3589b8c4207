#pragma once
// The player's character, built in code: a chunky mannequin (big head, round body, capsule
// arms and legs) on a bone hierarchy, skinned on the CPU, with the morph targets the game's
// body growth drives, a procedural pose from the animator's state, and a ragdoll.
//
// Sections: bones and parts · CharacterModel (builds everything in Awake) · CharacterSkin
// (a blend-shape renderer that also follows the bones) · CharacterPose (animator state →
// bone rotations)
//
// Blend shapes, by renderer part, at the indices the game drives (weight 100 = fully grown):
//   Body    13 butt, 14 head, 15 arms, 16 legs (0..12 are smaller shape variations)
//   Clothes 4 butt, 5 legs (0..3 variations)
//   Hair    0 head
//   Shoes   0 legs
// The leg morphs lengthen the legs downwards by 0.5 at full weight (the player lifts its
// model by the same amount), so every part keeps standing on the ground.
//
// Frame order: CharacterPose writes the bones in Update from the animator state of the
// previous frame; FootIK then solves the legs in LateUpdate; the skins read the bones when
// they are drawn.

#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Template.h"
#include "platform/render/Renderers.h"

namespace Platform {
class Animator;
struct AnimatorStateInfo;
}  // namespace Platform

namespace Brawnfield {

// ---------------------------------------------------------------------------------------
enum class CharacterBone {
    Hips,
    Spine,
    Head,
    HeadEnd,
    UpperArmL,
    LowerArmL,
    HandL,
    UpperArmR,
    LowerArmR,
    HandR,
    UpperLegL,
    LowerLegL,
    FootL,
    UpperLegR,
    LowerLegR,
    FootR,
    Count
};
inline constexpr size_t CharacterBoneCount = static_cast<size_t>(CharacterBone::Count);
/// The bone object's name ("Hips", "UpperArm.L", ...).
std::string_view CharacterBoneName(CharacterBone bone);

/// The skinned meshes of the character, one renderer each.
enum class CharacterPart { Body = 0, Clothes = 1, Hair = 2, Shoes = 3 };
std::span<const Platform::EnumName> EnumNames(CharacterPart);

/// Blend-shape indices the game drives.
struct CharacterBlendShapes {
    static constexpr int BodyButt = 13, BodyHead = 14, BodyArms = 15, BodyLegs = 16;
    static constexpr int ClothesButt = 4, ClothesLegs = 5;
    static constexpr int HairHead = 0;
    static constexpr int ShoesLegs = 0;
};

class CharacterSkin;

/// Each vertex follows up to two bones.
struct SkinWeights {
    std::vector<std::array<uint8_t, 2>> bones;
    std::vector<float> firstWeight;  // the second bone takes 1 - firstWeight
};

/// A part's mesh in the bind pose and its weights; shared by every character.
struct CharacterPartMesh {
    std::shared_ptr<Platform::Mesh> mesh;
    std::shared_ptr<const SkinWeights> weights;
};

/// Bind-pose position of a bone relative to the model's origin.
Platform::Vec3 CharacterBindPosition(CharacterBone bone);
/// Bind-pose position of a bone relative to its parent bone.
Platform::Vec3 CharacterBoneLocalPosition(CharacterBone bone);
/// The parent bone; Count for the hips (their parent is the armature).
CharacterBone CharacterBoneParent(CharacterBone bone);
/// The part meshes, built once per process.
const CharacterPartMesh& CharacterMesh(CharacterPart part);

// ---------------------------------------------------------------------------------------
/// Builds the character under its object in Awake: the armature ("Armature/Hips/..."), the
/// skins of the four parts (children with a CharacterSkin of that part are used, missing
/// ones are made), the FootIK's leg bones and the Ragdoll's bodies when those components are
/// on the same object. Objects listed in "_attachToHead" move under the head bone (keeping
/// their place), so effects follow the head, ragdoll included.
class CharacterModel : public Platform::Component {
public:
    /// Builds once; later calls do nothing.
    void Build();
    bool Built() const { return _built; }
    /// The bone object, or null before Build. Transient.
    Platform::GameObject* Bone(CharacterBone bone) const;
    /// The skin of a part, or null before Build. Transient.
    CharacterSkin* Skin(CharacterPart part) const;

    void Awake() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void BuildArmature();
    void BuildSkins();
    void WireLegsAndRagdoll();

    std::array<Platform::Ref<Platform::GameObject>, CharacterBoneCount> _bones;
    std::array<Platform::Ref<CharacterSkin>, 4> _skins;
    std::vector<Platform::Ref<Platform::GameObject>> _attachToHead;
    bool _built = false;
};

// ---------------------------------------------------------------------------------------
/// A blend-shape renderer whose drawn mesh also follows a set of bones (linear blend
/// skinning after the morph, on the CPU, once per drawn frame). Without bones it draws like
/// a plain SkinnedMeshRenderer. Template field "_part" names the part CharacterModel gives it.
class CharacterSkin : public Platform::SkinnedMeshRenderer {
public:
    CharacterPart Part() const { return _part; }
    void SetPart(CharacterPart part) { _part = part; }
    /// Takes the bind-pose mesh, its weights and the bones (in CharacterBone order); the bind
    /// pose is the bones' pose now.
    void Bind(const CharacterPartMesh& mesh, std::span<Platform::GameObject* const> bones);
    bool IsBound() const { return _weights != nullptr; }
    /// The morphed and skinned mesh, in this object's local space, recomputed on each call
    /// (the renderer asks once per drawn frame). Transient.
    const Platform::Mesh* MeshForDrawing() override;

    void Fields(Platform::FieldVisitor& f) override;

private:
    CharacterPart _part = CharacterPart::Body;
    std::shared_ptr<const SkinWeights> _weights;
    std::vector<Platform::Ref<Platform::GameObject>> _bones;
    std::vector<Platform::Mat4> _bindInverse;
    std::shared_ptr<Platform::Mesh> _skinned;
    const Platform::Mesh* _skinnedFrom = nullptr;
};

// ---------------------------------------------------------------------------------------
/// Turns the animator's current state (and the one it blends from) into bone rotations:
/// procedural clips named by the states' clips — "Idle", "Run", "Push", "Dance", "Hit",
/// "Fall", "StandUp", "Jump", "Slide"; other clips hold the bind pose. Does nothing while the
/// animator is off (the ragdoll has the bones then).
class CharacterPose : public Platform::Component {
public:
    /// Local rotations per bone and the hips' offset from their bind position.
    struct Pose {
        std::array<Platform::Quat, CharacterBoneCount> rotations;
        Platform::Vec3 hipsOffset{0.0f};
        Pose() { rotations.fill(Platform::QuatIdentity); }
    };
    /// The pose of `clip` at `phase` (0..1 of a loop, or of the whole clip when it does not loop).
    static Pose Sample(std::string_view clip, float phase);
    static Pose Blend(const Pose& from, const Pose& to, float weight);

    void Update() override;
};

}  // namespace Brawnfield
