/*
 * Turns one game object into a posed, skinned character. Building runs a single time in a fixed
 * order: the bone objects, then the part skins bound against the pose those bones stand in, then
 * leg IK and ragdoll on the same bones. After that the bones are the shared state: whatever moves
 * them shows in the next mesh a skin computes for drawing, because the skin compares their present
 * matrices with the ones saved at binding.
 */
#include "gameplay/character/CharacterModel.h"

#include <string>

#include "platform/animation/FootIK.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/physics/Ragdoll.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

namespace Brawnfield {

using Platform::GameObject;
using Platform::Mat4;
using Platform::Vec3;

std::span<const Platform::EnumName> EnumNames(CharacterPart) {
    // Static storage keeps the array alive after the return, since the span only points at it.
    static constexpr Platform::EnumName names[] = {{"Body", 0}, {"Clothes", 1}, {"Hair", 2}, {"Shoes", 3}};
    return names;
}

namespace {

// Indexed by the CharacterPart value, as is kPartColors, so both must keep the enum's order.
constexpr const char* kPartNames[] = {"Body", "Clothes", "Hair", "Shoes"};
// Colours of a skin made here because the model's object had none for that part.
const Platform::Color kPartColors[] = {{0.96f, 0.76f, 0.62f, 1.0f},
                                       {0.18f, 0.45f, 0.90f, 1.0f},
                                       {0.30f, 0.18f, 0.10f, 1.0f},
                                       {0.95f, 0.95f, 0.97f, 1.0f}};

// The feet ride on the shins: grown legs are longer than their bones, and a foot turning on
// its own would leave its shoe behind.
struct RagdollPiece {
    CharacterBone bone;
    float radius;
    float mass;
    CharacterBone end;  // Count: a sphere
};
// Hands, feet and the head's end occur only as far ends, so they get no piece of their own.
constexpr RagdollPiece kRagdoll[] = {
    {CharacterBone::Hips, 0.22f, 3.0f, CharacterBone::Spine},
    {CharacterBone::Spine, 0.26f, 3.0f, CharacterBone::Head},
    {CharacterBone::Head, 0.28f, 1.5f, CharacterBone::HeadEnd},
    {CharacterBone::UpperArmL, 0.1f, 0.8f, CharacterBone::LowerArmL},
    {CharacterBone::LowerArmL, 0.09f, 0.6f, CharacterBone::HandL},
    {CharacterBone::UpperArmR, 0.1f, 0.8f, CharacterBone::LowerArmR},
    {CharacterBone::LowerArmR, 0.09f, 0.6f, CharacterBone::HandR},
    {CharacterBone::UpperLegL, 0.13f, 1.8f, CharacterBone::LowerLegL},
    {CharacterBone::LowerLegL, 0.11f, 1.2f, CharacterBone::FootL},
    {CharacterBone::UpperLegR, 0.13f, 1.8f, CharacterBone::LowerLegR},
    {CharacterBone::LowerLegR, 0.11f, 1.2f, CharacterBone::FootR},
};

/// The path of `descendant` below `ancestor`.
std::string RelativePath(const GameObject& ancestor, const GameObject& descendant) {
    // Walks up from the descendant and puts each name in front, so the path reads downwards and
    // leaves out the ancestor: the hips seen from the model give "Armature/Hips". The same object
    // twice gives an empty path.
    std::string path;
    for (const GameObject* o = &descendant; o && o != &ancestor; o = o->GetTransform().Parent())
        path = path.empty() ? o->Name() : o->Name() + "/" + path;
    return path;
}

}  // namespace

// --- CharacterModel ----------------------------------------------------------------------------

void CharacterModel::Fields(Platform::FieldVisitor& f) { f.Field("_attachToHead", _attachToHead); }

void CharacterModel::Awake() { Build(); }

GameObject* CharacterModel::Bone(CharacterBone bone) const {
    // Count converts to 16, the array's size, so it fails the range test and yields null like
    // other values out of range.
    const auto i = static_cast<size_t>(bone);
    return i < _bones.size() ? _bones[i].Get() : nullptr;
}

CharacterSkin* CharacterModel::Skin(CharacterPart part) const {
    const auto i = static_cast<size_t>(part);
    return i < _skins.size() ? _skins[i].Get() : nullptr;
}

void CharacterModel::Build() {
    if (_built) return;
    // Set before the work starts, so a call that comes back here during building returns at once.
    _built = true;
    // The skins save the bones' matrices when they bind and the ragdoll needs the bones' paths, so
    // the armature has to exist before both.
    BuildArmature();
    BuildSkins();
    WireLegsAndRagdoll();
    if (GameObject* head = Bone(CharacterBone::Head)) {
        for (const auto& attachment : _attachToHead)
            if (GameObject* o = attachment.Get()) o->GetTransform().SetParent(head, true);
    }
}

void CharacterModel::BuildArmature() {
    GameObject* armature = GameObject::Create("Armature", &GetGameObject());
    for (size_t i = 0; i < CharacterBoneCount; ++i) {
        const auto bone = static_cast<CharacterBone>(i);
        // Count as parent marks a root bone, which goes straight under the armature object.
        const CharacterBone parent = CharacterBoneParent(bone);
        // Parents come first in the bone order.
        GameObject* parentObject =
            parent == CharacterBone::Count ? armature : _bones[static_cast<size_t>(parent)].Get();
        GameObject* object = GameObject::Create(std::string(CharacterBoneName(bone)), parentObject);
        object->SetLayer(GetGameObject().Layer());
        object->GetTransform().SetLocalPosition(CharacterBoneLocalPosition(bone));
        _bones[i] = object;
    }
}

void CharacterModel::BuildSkins() {
    std::array<GameObject*, CharacterBoneCount> bones{};
    for (size_t i = 0; i < CharacterBoneCount; ++i) bones[i] = _bones[i].Get();
    for (CharacterSkin* skin : GetGameObject().GetComponentsInChildren<CharacterSkin>(true)) {
        const auto i = static_cast<size_t>(skin->Part());
        // A part value beyond the four slots is passed over before it can index the arrays.
        if (i >= _skins.size()) continue;
        if (_skins[i]) {
            Platform::Console::Warning("Character '" + GetGameObject().Name() + "' has two " + kPartNames[i] +
                                       " skins; '" + skin->GetGameObject().Name() + "' is left as it is");
            continue;
        }
        // The first skin found for a part claims the slot; later ones are reported and stay
        // unbound.
        _skins[i] = skin;
    }
    // Runs after the search, so a skin is made only for a part that no child claimed, and found
    // and made skins are bound the same way.
    for (size_t i = 0; i < _skins.size(); ++i) {
        if (!_skins[i]) {
            GameObject* object = GameObject::Create(kPartNames[i], &GetGameObject());
            auto* skin = object->AddComponent<CharacterSkin>();
            skin->SetPart(static_cast<CharacterPart>(i));
            skin->SetSharedMaterial(Platform::Material::Create(kPartColors[i]));
            _skins[i] = skin;
        }
        _skins[i]->Bind(CharacterMesh(static_cast<CharacterPart>(i)), bones);
    }
}

void CharacterModel::WireLegsAndRagdoll() {
    if (auto* ik = GetComponent<Platform::FootIK>()) {
        ik->SetBones(Platform::FootSide::Left, Bone(CharacterBone::UpperLegL), Bone(CharacterBone::LowerLegL),
                     Bone(CharacterBone::FootL));
        ik->SetBones(Platform::FootSide::Right, Bone(CharacterBone::UpperLegR),
                     Bone(CharacterBone::LowerLegR), Bone(CharacterBone::FootR));
    }
    auto* ragdoll = GetComponent<Platform::Ragdoll>();
    // A ragdoll that already has bodies keeps them.
    if (!ragdoll || !ragdoll->Bodies().empty()) return;
    std::vector<Platform::RagdollBone> pieces;
    for (const RagdollPiece& piece : kRagdoll) {
        GameObject* bone = Bone(piece.bone);
        GameObject* end = piece.end == CharacterBone::Count ? nullptr : Bone(piece.end);
        // The first path starts at the model and the second at the bone itself. The bones are
        // dereferenced here, so BuildArmature must have filled them. An empty end path stands for
        // a sphere.
        pieces.push_back({RelativePath(GetGameObject(), *bone), piece.radius, piece.mass,
                          end ? RelativePath(*bone, *end) : std::string()});
    }
    ragdoll->Build(pieces);
}

// --- CharacterSkin -----------------------------------------------------------------------------

void CharacterSkin::Fields(Platform::FieldVisitor& f) {
    SkinnedMeshRenderer::Fields(f);
    f.Field("_part", _part);
}

void CharacterSkin::Bind(const CharacterPartMesh& mesh, std::span<GameObject* const> bones) {
    // Weights are looked up by vertex index, so their count must equal the mesh's vertex count. A
    // refused call returns before changing anything, and an earlier binding stays in force.
    if (bones.size() < CharacterBoneCount || !mesh.mesh || !mesh.weights ||
        mesh.weights->bones.size() != mesh.mesh->VertexCount()) {
        Platform::Console::Error(
            "CharacterSkin on '" + GetGameObject().Name() +
            "': needs a mesh with skin weights and every bone of the character; not bound");
        return;
    }
    SetSharedMesh(mesh.mesh);
    _weights = mesh.weights;
    _bones.assign(bones.begin(), bones.end());
    _bindInverse.clear();
    const Mat4 toLocal = GetTransform().WorldToLocalMatrix();
    // Saves the inverse of each bone's matrix in this skin's space. While a bone has not moved,
    // its present matrix times this inverse is the identity and its vertices stay put. A null bone
    // gets the identity so that indices still line up with the bones.
    for (GameObject* bone : bones)
        _bindInverse.push_back(bone ? glm::inverse(toLocal * bone->GetTransform().LocalToWorldMatrix())
                                    : Mat4(1.0f));
    // Forces the next draw to make a new mesh, with triangles taken from the newly bound one.
    _skinned.reset();
}

const Platform::Mesh* CharacterSkin::MeshForDrawing() {
    const Platform::Mesh* morphed = DrawnMesh();
    // Unbound skins, and meshes whose vertex count does not fit the weights, are drawn with the
    // morph alone.
    if (!_weights || !morphed || morphed->VertexCount() != _weights->bones.size()) return morphed;
    const Mat4 toLocal = GetTransform().WorldToLocalMatrix();
    // Starting from the identity leaves vertices of a vanished bone where the morph put them.
    std::vector<Mat4> skinning(_bones.size(), Mat4(1.0f));
    for (size_t i = 0; i < _bones.size(); ++i)
        if (GameObject* bone = _bones[i].Get())
            skinning[i] = toLocal * bone->GetTransform().LocalToWorldMatrix() * _bindInverse[i];

    const auto& source = morphed->Vertices();
    const auto& sourceNormals = morphed->Normals();
    std::vector<Vec3> positions(source.size()), normals(source.size());
    for (size_t v = 0; v < source.size(); ++v) {
        const auto& pair = _weights->bones[v];
        const float w = _weights->firstWeight[v];
        // Blends the two bone matrices by weight: 0.7 takes 0.7 of the first and 0.3 of the
        // second. With equal bones or full weight the first matrix is the whole answer, so the
        // blend is skipped.
        const Mat4 m = pair[0] == pair[1] || w >= 1.0f
                           ? skinning[pair[0]]
                           : skinning[pair[0]] * w + skinning[pair[1]] * (1.0f - w);
        positions[v] = Vec3(m * Platform::Vec4(source[v], 1.0f));
        // Vertices without a normal are treated as facing up.
        const Vec3 n = v < sourceNormals.size() ? sourceNormals[v] : Vec3(0, 1, 0);
        const Vec3 turned = glm::mat3(m) * n;
        // A normal that collapses to nearly zero length cannot be normalised, so the unturned one
        // is kept.
        normals[v] = glm::length(turned) > 1e-12f ? glm::normalize(turned) : n;
    }
    // The triangles depend only on the source mesh, so they are copied when that changes;
    // otherwise just positions and normals are replaced.
    if (!_skinned || _skinnedFrom != morphed) {
        _skinned = std::make_shared<Platform::Mesh>(morphed->Name() + " (skinned)");
        _skinned->SetVertices(std::move(positions));
        _skinned->SetNormals(std::move(normals));
        _skinned->SetTriangles(morphed->Indices());
    } else {
        _skinned->SetVertices(std::move(positions));
        _skinned->SetNormals(std::move(normals));
    }
    _skinnedFrom = morphed;
    return _skinned.get();
}

}  // namespace Brawnfield
