/*
 * Stores the settings of limited ball joints and builds a ragdoll's physics from a list of bones.
 * The joint setters store a value and then flag the joint's slot as dirty, while enabling and
 * disabling add the joint to the physics world and remove it. Build walks the bone list once,
 * giving bones a body, a collider and a joint to an ancestor that is already built, so a parent
 * must be listed before its children. The limp flag decides whether those bodies start dynamic or
 * kinematic, and SetRagdollActive switches them later.
 */
#include "platform/physics/Ragdoll.h"

#include <cmath>
#include <string>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Layers.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/detail/BulletMath.h"
#include "platform/physics/detail/PhysicsWorldImpl.h"

namespace Platform {

namespace {
// Gives null when there is no engine or physics service, so destructors and OnDisable can still
// run while the engine shuts down.
detail::PhysicsWorldImpl* ImplIfAny() {
    Engine* engine = Engine::TryGet();
    PhysicsWorld* world = engine ? engine->TryGetService<PhysicsWorld>() : nullptr;
    return world ? &world->Impl() : nullptr;
}
}  // namespace

// --- CharacterJoint ----------------------------------------------------------------------------

CharacterJoint::~CharacterJoint() {
    if (_slot)
        if (detail::PhysicsWorldImpl* impl = ImplIfAny()) impl->RemoveJoint(*this);
}

void CharacterJoint::SetConnectedBody(Rigidbody* body) {
    if (body && body->IsDestroying()) {
        Console::Warning("CharacterJoint on '" + GetGameObject().Name() +
                         "': the connected body is being destroyed; the joint holds to the world instead");
        body = nullptr;
    }
    _connectedBody = body;
    MarkDirty();
}

void CharacterJoint::SetAnchor(Vec3 anchor) {
    // A non-finite anchor is dropped without a warning and the old one stays.
    if (!detail::IsFinite(anchor)) return;
    _anchor = anchor;
    MarkDirty();
}

void CharacterJoint::SetAxis(Vec3 axis) {
    _axis = axis;
    Sanitize();
    MarkDirty();
}

void CharacterJoint::SetSwingLimit(float degrees) {
    _swingLimit = degrees;
    Sanitize();
    MarkDirty();
}

void CharacterJoint::SetTwistLimit(float degrees) {
    _twistLimit = degrees;
    Sanitize();
    MarkDirty();
}

// Corrects the fields in place and warns about each value it replaces. A finite limit is clamped,
// so 200 becomes 180 and -10 becomes 0; NaN or infinity takes the fallback instead. It runs on
// enable as well as in the setters, because Fields hands out the raw members without these checks.
void CharacterJoint::Sanitize() {
    auto limit = [this](float& value, float fallback, const char* what) {
        if (std::isfinite(value) && value >= 0.0f && value <= 180.0f) return;
        const float fixed = std::isfinite(value) ? std::clamp(value, 0.0f, 180.0f) : fallback;
        Console::Warning("CharacterJoint on '" + GetGameObject().Name() + "': " + what + " " +
                         std::to_string(value) + " must be within 0..180 degrees; using " +
                         std::to_string(fixed));
        value = fixed;
    };
    limit(_swingLimit, 45.0f, "swing limit");
    limit(_twistLimit, 30.0f, "twist limit");
    // The axis may have any length, but a near-zero one gives no direction to twist about.
    if (!detail::IsFinite(_axis) || glm::length(_axis) < 1e-6f) {
        Console::Warning("CharacterJoint on '" + GetGameObject().Name() +
                         "': the axis must be a non-zero vector; using X");
        _axis = Vectors::Right;
    }
}

// Without a slot there is no registered joint to flag, and the new values simply wait in the
// fields.
void CharacterJoint::MarkDirty() {
    if (_slot) _slot->dirty = true;
}

void CharacterJoint::Fields(FieldVisitor& f) {
    f.Field("_connectedBody", _connectedBody);
    f.Field("_anchor", _anchor);
    f.Field("_axis", _axis);
    f.Field("_swingLimit", _swingLimit);
    f.Field("_twistLimit", _twistLimit);
    MarkDirty();
}

void CharacterJoint::OnEnable() {
    // Must come before AddJoint, so the world is handed usable limits and a usable axis.
    Sanitize();
    Engine::Get().GetService<PhysicsWorld>().Impl().AddJoint(*this);
}

void CharacterJoint::OnDisable() {
    if (detail::PhysicsWorldImpl* impl = ImplIfAny()) impl->RemoveJoint(*this);
}

// --- Ragdoll ---------------------------------------------------------------------------------

void RagdollBone::Fields(FieldVisitor& f) {
    f.Field("Bone", bone);
    f.Field("Radius", radius);
    f.Field("Mass", mass);
    f.Field("End", end);
}

void Ragdoll::Fields(FieldVisitor& f) {
    f.Field("_bones", _bones);
    f.Field("_layer", _layer);
}

void Ragdoll::Awake() {
    // A Build call made before Awake sets _built, which stops the stored list from being built on
    // top of it.
    if (!_bones.empty() && !_built) Build(_bones);
}

// Adds only the components a bone lacks, but mass, kinematic state and layer are also written to
// bones that already had a body. Bones that are not found leave no entry, so the result can be
// shorter than the list.
std::vector<Rigidbody*> Ragdoll::Build(std::span<const RagdollBone> bones) {
    const std::string& owner = GetGameObject().Name();
    // Stays negative for an empty or unknown layer name, and the bones then keep their own layers.
    int layer = -1;
    if (!_layer.empty()) {
        layer = Layers::NameToLayer(_layer);
        if (layer < 0)
            Console::Warning("Ragdoll on '" + owner + "': no layer is named '" + _layer +
                             "'; bones keep theirs");
    }
    std::vector<Rigidbody*> built;
    std::vector<GameObject*> boneObjects;
    for (const RagdollBone& desc : bones) {
        GameObject* bone = desc.bone.empty() ? &GetGameObject() : GetTransform().Find(desc.bone);
        if (!bone) {
            Console::Warning("Ragdoll on '" + owner + "': bone '" + desc.bone + "' not found; skipped");
            continue;
        }
        float radius = desc.radius, mass = desc.mass;
        if (!std::isfinite(radius) || radius <= 0.0f) {
            Console::Warning("Ragdoll on '" + owner + "': bone '" + desc.bone +
                             "' needs a positive radius; using 0.1");
            radius = 0.1f;
        }
        if (!std::isfinite(mass) || mass <= 0.0f) {
            Console::Warning("Ragdoll on '" + owner + "': bone '" + desc.bone +
                             "' needs a positive mass; using 1");
            mass = 1.0f;
        }
        if (layer >= 0) bone->SetLayer(layer);

        Rigidbody* body = bone->GetComponent<Rigidbody>();
        if (!body) body = bone->AddComponent<Rigidbody>();
        body->SetMass(mass);
        // Follows the current limp state, so bones built after going limp start dynamic.
        body->SetIsKinematic(!_limp);

        // The limb reaches from the bone to its end bone, in the bone's local space.
        Vec3 reach{0.0f};
        if (!desc.end.empty()) {
            if (GameObject* end = bone->GetTransform().Find(desc.end))
                reach = bone->GetTransform().InverseTransformPoint(end->GetTransform().Position());
            else
                Console::Warning("Ragdoll on '" + owner + "': end bone '" + desc.end + "' not found below '" +
                                 bone->Name() + "'; using a sphere");
        }
        if (!bone->GetComponent<Collider>()) {
            const float length = glm::length(reach);
            // A limb no longer than the sphere's diameter gets a sphere. With radius 0.1 and reach
            // (0, -0.4, 0), 0.4 exceeds 0.2, so the capsule has height 0.4, runs along Y (axis 1)
            // and is centred at (0, -0.2, 0). Ties between axes go to X first, then Y.
            if (length > 2.0f * radius) {
                const Vec3 a = glm::abs(reach);
                const int axis = a.x >= a.y && a.x >= a.z ? 0 : (a.y >= a.z ? 1 : 2);
                auto* capsule = bone->AddComponent<CapsuleCollider>();
                capsule->SetRadius(radius);
                capsule->SetHeight(length);
                capsule->SetDirection(static_cast<CapsuleDirection>(axis));
                capsule->SetCenter(reach * 0.5f);
            } else {
                auto* sphere = bone->AddComponent<SphereCollider>();
                sphere->SetRadius(radius);
            }
        }

        // Joint to the nearest ragdoll bone above this one.
        Rigidbody* parentBody = nullptr;
        // Climbs from the direct parent and stops at the first ancestor with an entry in
        // boneObjects, whose index also finds its body in built. The two vectors must therefore
        // grow together. A bone with no such ancestor, such as the root, gets no joint.
        for (GameObject* p = bone->GetTransform().Parent(); p && !parentBody; p = p->GetTransform().Parent())
            for (size_t i = 0; i < boneObjects.size(); ++i)
                if (boneObjects[i] == p) parentBody = built[i];
        if (parentBody && !bone->GetComponent<CharacterJoint>()) {
            auto* joint = bone->AddComponent<CharacterJoint>();
            // Twist then turns about the limb itself. Normalizing a zero reach would give NaN, so
            // without an end bone the joint keeps its default axis.
            if (glm::length(reach) > 1e-6f) joint->SetAxis(glm::normalize(reach));
            joint->SetConnectedBody(parentBody);
        }
        built.push_back(body);
        boneObjects.push_back(bone);
    }
    _built = true;
    return built;
}

void Ragdoll::SetRagdollActive(bool limp) {
    _limp = limp;
    // Bodies already in the wanted state return early from SetIsKinematic, so repeated calls cost
    // little.
    for (Rigidbody* body : Bodies()) body->SetIsKinematic(!limp);
}

std::vector<Rigidbody*> Ragdoll::Bodies() const {
    return GetGameObject().GetComponentsInChildren<Rigidbody>(true);
}

}  // namespace Platform
