#pragma once
// Rigidbody: makes an object (and the solid colliders on it and below it, up to the next
// Rigidbody) a simulated body.
//  - dynamic: moved by gravity, forces and contacts; writes its pose to the transform after
//    each step. Setting the transform between steps teleports it (velocity kept).
//  - kinematic: follows its transform each step, pushes dynamic bodies, reports triggers;
//    forces are ignored.
// Values set before the first step are kept and applied when the body is built.
//
// Template fields: "_mass", "_isKinematic", "_useGravity", "_drag", "_angularDrag",
// "_constraints" (a name such as "FreezeRotation" or the flag number).

#include <span>

#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Platform {

namespace detail {
struct BodySlot;
struct PhysicsWorldImpl;
}  // namespace detail

/// How AddForce and friends apply their vector.
enum class ForceMode {
    Force,           // mass × acceleration, spread over the next step
    Acceleration,    // acceleration over the next step, mass ignored
    Impulse,         // instant change of momentum
    VelocityChange,  // instant change of velocity, mass ignored
};
std::span<const EnumName> EnumNames(ForceMode);

/// Axes a body may not move along or turn about (flags; combine with |).
enum class RigidbodyConstraints : int {
    None = 0,
    FreezePositionX = 2,
    FreezePositionY = 4,
    FreezePositionZ = 8,
    FreezeRotationX = 16,
    FreezeRotationY = 32,
    FreezeRotationZ = 64,
    FreezePosition = 14,
    FreezeRotation = 112,
    FreezeAll = 126,
};
std::span<const EnumName> EnumNames(RigidbodyConstraints);
inline RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
    return static_cast<RigidbodyConstraints>(static_cast<int>(a) | static_cast<int>(b));
}
inline bool HasFlag(RigidbodyConstraints set, RigidbodyConstraints flag) {
    return (static_cast<int>(set) & static_cast<int>(flag)) == static_cast<int>(flag);
}

class Rigidbody final : public Component {
public:
    ~Rigidbody() override;

    float Mass() const { return _mass; }
    /// A mass that is not a positive finite number logs a warning and is ignored.
    void SetMass(float mass);
    bool IsKinematic() const { return _isKinematic; }
    /// Applies at once: a body turned dynamic takes forces right away.
    void SetIsKinematic(bool kinematic);
    bool UseGravity() const { return _useGravity; }
    void SetUseGravity(bool useGravity);
    float Drag() const { return _drag; }
    void SetDrag(float drag);
    float AngularDrag() const { return _angularDrag; }
    void SetAngularDrag(float drag);
    RigidbodyConstraints Constraints() const { return _constraints; }
    void SetConstraints(RigidbodyConstraints constraints);

    /// World velocity in units per second; for a kinematic body, that of its last move.
    Vec3 Velocity() const;
    void SetVelocity(Vec3 velocity);
    /// Radians per second about each world axis.
    Vec3 AngularVelocity() const;
    void SetAngularVelocity(Vec3 velocity);
    /// Centre of mass in world space (the volume-weighted centre of the solid colliders).
    Vec3 WorldCenterOfMass() const;
    bool IsSleeping() const;
    void WakeUp();

    void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
    /// Adds the force at a world point, which also turns the body.
    void AddForceAtPosition(Vec3 force, Vec3 position, ForceMode mode = ForceMode::Force);
    void AddTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    /// Pushes the body away from `centre`: full force at the centre falling linearly to zero at
    /// `radius` (radius 0: full force at any distance), nothing beyond it. The direction is
    /// taken from a point `upwardsModifier` below the centre, which lifts bodies upward.
    /// Applied at the centre of mass.
    void AddExplosionForce(float force, Vec3 centre, float radius, float upwardsModifier = 0.0f,
                           ForceMode mode = ForceMode::Force);

    void Fields(FieldVisitor& f) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct detail::PhysicsWorldImpl;
    bool Finite(Vec3 v, std::string_view what) const;
    void Warn(std::string_view problem) const;

    detail::BodySlot* _slot = nullptr;
    float _mass = 1.0f;
    bool _isKinematic = false;
    bool _useGravity = true;
    float _drag = 0.0f;
    float _angularDrag = 0.05f;
    RigidbodyConstraints _constraints = RigidbodyConstraints::None;
    // Held until the body is built.
    Vec3 _pendingVelocity{0.0f};
    Vec3 _pendingAngularVelocity{0.0f};
};

}  // namespace Platform
