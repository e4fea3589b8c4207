#pragma once
// Joints and ragdolls.
//
// CharacterJoint ties the Rigidbody on its object to a connected Rigidbody with a ball joint
// whose swing and twist are limited (a shoulder, a knee). The joint's rest pose is the pose of
// the two bodies when the joint is built (on enable, or when either body is rebuilt).
//
// Ragdoll drives a bone hierarchy: each bone carries a Rigidbody, a collider and a joint to its
// parent bone. While animated the bodies are kinematic and follow the bones; SetRagdollActive
// makes them dynamic so the character goes limp.
//
// Template fields: CharacterJoint "_connectedBody" (path to an object with a Rigidbody),
// "_anchor", "_axis", "_swingLimit", "_twistLimit"; Ragdoll "_bones" (list of
// { "Bone": path, "Radius": r, "Mass": m, "End": path below the bone or "" }), "_layer" (a name).

#include <span>
#include <string>
#include <vector>

#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Platform {

class Rigidbody;
namespace detail {
struct JointSlot;
struct PhysicsWorldImpl;
}  // namespace detail

class CharacterJoint final : public Component {
public:
    ~CharacterJoint() override;

    /// The other body; a null (or destroyed) body pins this body to the world.
    Rigidbody* ConnectedBody() const { return _connectedBody.Get(); }
    void SetConnectedBody(Rigidbody* body);
    /// Joint point in this object's local space.
    Vec3 Anchor() const { return _anchor; }
    void SetAnchor(Vec3 anchor);
    /// Twist axis in this object's local space.
    Vec3 Axis() const { return _axis; }
    void SetAxis(Vec3 axis);
    /// Largest swing away from the rest direction, degrees (0..180).
    float SwingLimit() const { return _swingLimit; }
    void SetSwingLimit(float degrees);
    /// Largest twist about the axis, degrees (0..180).
    float TwistLimit() const { return _twistLimit; }
    void SetTwistLimit(float degrees);

    void Fields(FieldVisitor& f) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct detail::PhysicsWorldImpl;
    void MarkDirty();
    void Sanitize();

    detail::JointSlot* _slot = nullptr;
    Ref<Rigidbody> _connectedBody;
    Vec3 _anchor{0.0f};
    Vec3 _axis{1.0f, 0.0f, 0.0f};
    float _swingLimit = 45.0f;
    float _twistLimit = 30.0f;
};

/// One bone of a ragdoll, as given to Ragdoll::Build.
struct RagdollBone {
    /// Path of the bone below the ragdoll's object ("" is the object itself).
    std::string bone;
    float radius = 0.1f;
    float mass = 1.0f;
    /// Path (below the bone) of the child bone the limb reaches to: a capsule from bone to end.
    /// Empty: a sphere.
    std::string end;
    void Fields(FieldVisitor& f);
};

class Ragdoll final : public Component {
public:
    /// Adds a kinematic Rigidbody, a collider and (below the first bone) a CharacterJoint to the
    /// nearest ragdoll bone above it, for each listed bone. Missing bones log a warning and are
    /// skipped. Bones that already carry a Rigidbody keep it. Returns the bodies, in bone order.
    std::vector<Rigidbody*> Build(std::span<const RagdollBone> bones);
    /// Limp (true): every body below this object becomes dynamic. Animated (false): kinematic.
    void SetRagdollActive(bool limp);
    bool IsRagdollActive() const { return _limp; }
    /// Every Rigidbody on this object and below it. Transient.
    std::vector<Rigidbody*> Bodies() const;

    void Fields(FieldVisitor& f) override;
    void Awake() override;

private:
    std::vector<RagdollBone> _bones;
    std::string _layer;
    bool _limp = false;
    bool _built = false;
};

}  // namespace Platform
