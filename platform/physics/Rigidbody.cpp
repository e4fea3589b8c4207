/*
 * Holds a body's settings and passes them, along with velocities, forces and torques, to the
 * matching Bullet body. Setters validate and store the value first, and touch the physics world
 * only while the component has a slot there. Motion calls go through BodyOf, which yields null
 * when no Bullet body is ready; velocities are then kept in pending fields, while forces and
 * torques are dropped. Kinematic bodies ignore forces, torques and velocity changes once their
 * Bullet body exists.
 */
#include "platform/physics/Rigidbody.h"

#include <cmath>
#include <string>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/physics/detail/BulletMath.h"
#include "platform/physics/detail/PhysicsWorldImpl.h"

namespace Platform {

using detail::FromBt;
using detail::ToBt;

namespace {

// Null when the engine or the physics service is absent, which lets teardown and setters run
// without a world.
detail::PhysicsWorldImpl* ImplIfAny() {
    Engine* engine = Engine::TryGet();
    PhysicsWorld* world = engine ? engine->TryGetService<PhysicsWorld>() : nullptr;
    return world ? &world->Impl() : nullptr;
}

/// The ready Bullet body of a registered Rigidbody, else null.
btRigidBody* BodyOf(const Rigidbody& r) {
    // The const_cast lets const getters use this, since ReadyBody takes a non-const Rigidbody.
    detail::PhysicsWorldImpl* impl = ImplIfAny();
    return impl ? impl->ReadyBody(const_cast<Rigidbody&>(r)) : nullptr;
}

constexpr EnumName kForceModeNames[] = {
    {"Force", 0}, {"Acceleration", 1}, {"Impulse", 2}, {"VelocityChange", 3}};
// Each axis has its own bit and the group names are sums of them: 14 is 2+4+8, 112 is 16+32+64,
// and 126 is both groups together.
constexpr EnumName kConstraintNames[] = {{"None", 0},
                                         {"FreezePositionX", 2},
                                         {"FreezePositionY", 4},
                                         {"FreezePositionZ", 8},
                                         {"FreezeRotationX", 16},
                                         {"FreezeRotationY", 32},
                                         {"FreezeRotationZ", 64},
                                         {"FreezePosition", 14},
                                         {"FreezeRotation", 112},
                                         {"FreezeAll", 126}};

}  // namespace

// The unnamed enum parameter only selects the overload; its value is not used.
std::span<const EnumName> EnumNames(ForceMode) { return kForceModeNames; }
std::span<const EnumName> EnumNames(RigidbodyConstraints) { return kConstraintNames; }

Rigidbody::~Rigidbody() {
    // A body without a slot has nothing registered to remove.
    if (_slot)
        if (detail::PhysicsWorldImpl* impl = ImplIfAny()) impl->RemoveBody(*this);
}

void Rigidbody::Warn(std::string_view problem) const {
    Console::Warning("Rigidbody on '" + GetGameObject().Name() + "': " + std::string(problem));
}

// Guards the motion methods, because a single NaN passed to Bullet would spread through the body's
// velocity and position.
bool Rigidbody::Finite(Vec3 v, std::string_view what) const {
    if (detail::IsFinite(v)) return true;
    Warn(std::string(what) + " must be finite; ignored");
    return false;
}

void Rigidbody::Fields(FieldVisitor& f) {
    f.Field("_mass", _mass);
    f.Field("_isKinematic", _isKinematic);
    f.Field("_useGravity", _useGravity);
    f.Field("_drag", _drag);
    f.Field("_angularDrag", _angularDrag);
    f.Field("_constraints", _constraints);
}

void Rigidbody::OnEnable() {
    // Values written through Fields bypass the setters, so they are checked here before AddBody
    // sees them. Unlike the setters, which keep the old value, this replaces a bad one: mass
    // becomes 1, drag 0 and angular drag 0.05, the last two without a warning.
    if (!std::isfinite(_mass) || _mass <= 0.0f) {
        Warn("mass " + std::to_string(_mass) + " must be a positive number; using 1");
        _mass = 1.0f;
    }
    if (!std::isfinite(_drag) || _drag < 0.0f) _drag = 0.0f;
    if (!std::isfinite(_angularDrag) || _angularDrag < 0.0f) _angularDrag = 0.05f;
    Engine::Get().GetService<PhysicsWorld>().Impl().AddBody(*this);
}

void Rigidbody::OnDisable() {
    if (detail::PhysicsWorldImpl* impl = ImplIfAny()) impl->RemoveBody(*this);
}

// --- Settings --------------------------------------------------------------------------------

void Rigidbody::SetMass(float mass) {
    if (!std::isfinite(mass) || mass <= 0.0f) {
        Warn("mass " + std::to_string(mass) + " must be a positive number; unchanged");
        return;
    }
    _mass = mass;
    // Without a slot the new mass is only stored; with one it is applied to the live body at once.
    // The other settings below work the same way.
    if (_slot)
        if (detail::PhysicsWorldImpl* impl = ImplIfAny()) impl->ApplyBodySettings(*_slot);
}

void Rigidbody::SetIsKinematic(bool kinematic) {
    if (_isKinematic == kinematic) return;
    _isKinematic = kinematic;
    if (_slot)
        if (detail::PhysicsWorldImpl* impl = ImplIfAny()) {
            // Pending structural changes are synced first, so the type is applied to an up-to-date
            // body. The slot is tested again afterwards instead of being assumed to survive the
            // sync.
            if (impl->structureDirty || _slot->dirty) impl->Sync(false);
            if (_slot) impl->ApplyBodyType(*_slot);
        }
}

void Rigidbody::SetUseGravity(bool useGravity) {
    _useGravity = useGravity;
    if (_slot)
        if (detail::PhysicsWorldImpl* impl = ImplIfAny()) impl->ApplyBodySettings(*_slot);
}

void Rigidbody::SetDrag(float drag) {
    if (!std::isfinite(drag) || drag < 0.0f) {
        Warn("drag must be 0 or more; unchanged");
        return;
    }
    _drag = drag;
    if (_slot)
        if (detail::PhysicsWorldImpl* impl = ImplIfAny()) impl->ApplyBodySettings(*_slot);
}

void Rigidbody::SetAngularDrag(float drag) {
    if (!std::isfinite(drag) || drag < 0.0f) {
        Warn("angular drag must be 0 or more; unchanged");
        return;
    }
    _angularDrag = drag;
    if (_slot)
        if (detail::PhysicsWorldImpl* impl = ImplIfAny()) impl->ApplyBodySettings(*_slot);
}

void Rigidbody::SetConstraints(RigidbodyConstraints constraints) {
    _constraints = constraints;
    if (_slot)
        if (detail::PhysicsWorldImpl* impl = ImplIfAny()) impl->ApplyBodySettings(*_slot);
}

// --- Motion ----------------------------------------------------------------------------------

Vec3 Rigidbody::Velocity() const {
    if (btRigidBody* b = BodyOf(*this)) return FromBt(b->getLinearVelocity());
    // Before a Bullet body is ready, the getter returns what SetVelocity stored.
    return _pendingVelocity;
}

void Rigidbody::SetVelocity(Vec3 velocity) {
    if (!Finite(velocity, "velocity")) return;
    if (btRigidBody* b = BodyOf(*this)) {
        if (_isKinematic) return;
        // The linear factor scales each axis, so a factor of (1, 0, 1) turns (3, 2, 1) into (3, 0,
        // 1) and a locked axis stays still.
        b->setLinearVelocity(ToBt(velocity) * b->getLinearFactor());
        // Setting a velocity does not wake a sleeping Bullet body, so it would stay put without
        // this.
        b->activate(true);
    } else {
        _pendingVelocity = velocity;
    }
}

Vec3 Rigidbody::AngularVelocity() const {
    if (btRigidBody* b = BodyOf(*this)) return FromBt(b->getAngularVelocity());
    return _pendingAngularVelocity;
}

void Rigidbody::SetAngularVelocity(Vec3 velocity) {
    if (!Finite(velocity, "angular velocity")) return;
    if (btRigidBody* b = BodyOf(*this)) {
        // Kinematic bodies ignore the call only once a Bullet body exists; before that the value
        // is stored as pending.
        if (_isKinematic) return;
        b->setAngularVelocity(ToBt(velocity) * b->getAngularFactor());
        b->activate(true);
    } else {
        _pendingAngularVelocity = velocity;
    }
}

Vec3 Rigidbody::WorldCenterOfMass() const {
    BodyOf(*this);  // brings the centre of mass up to date
    const Transform& t = GetTransform();
    // The stored centre is a local offset, rotated and then moved into world space. Without a slot
    // the offset is zero and the result is the object's position.
    return t.Position() + t.Rotation() * (_slot ? _slot->centerOfMass : Vec3(0.0f));
}

bool Rigidbody::IsSleeping() const {
    const btRigidBody* b = BodyOf(*this);
    // A missing or kinematic body counts as awake.
    return b && !_isKinematic && !b->isActive();
}

void Rigidbody::WakeUp() {
    if (btRigidBody* b = BodyOf(*this); b && !_isKinematic) b->activate(true);
}

// Bullet accumulates forces until the next step but applies impulses to the velocity at once, and
// both are divided by mass. The two mass-independent modes multiply by mass first to cancel that:
// an acceleration of 10 on mass 2 becomes force 20, and a velocity change of 3 becomes impulse 6.
void Rigidbody::AddForce(Vec3 force, ForceMode mode) {
    if (!Finite(force, "force")) return;
    btRigidBody* b = BodyOf(*this);
    if (!b || _isKinematic) return;  // kinematic bodies move by transform only
    b->activate(true);
    switch (mode) {
        case ForceMode::Force:
            b->applyCentralForce(ToBt(force));
            break;
        case ForceMode::Acceleration:
            b->applyCentralForce(ToBt(force * _mass));
            break;
        case ForceMode::Impulse:
            b->applyCentralImpulse(ToBt(force));
            break;
        case ForceMode::VelocityChange:
            b->applyCentralImpulse(ToBt(force * _mass));
            break;
    }
}

void Rigidbody::AddForceAtPosition(Vec3 force, Vec3 position, ForceMode mode) {
    if (!Finite(force, "force") || !Finite(position, "position")) return;
    btRigidBody* b = BodyOf(*this);
    if (!b || _isKinematic) return;
    b->activate(true);
    // Bullet expects the point relative to the centre of mass, not in world space. A point exactly
    // at the centre gives a zero arm and so no spin.
    const btVector3 arm = ToBt(position) - b->getCenterOfMassPosition();
    switch (mode) {
        case ForceMode::Force:
            b->applyForce(ToBt(force), arm);
            break;
        case ForceMode::Acceleration:
            b->applyForce(ToBt(force * _mass), arm);
            break;
        case ForceMode::Impulse:
            b->applyImpulse(ToBt(force), arm);
            break;
        case ForceMode::VelocityChange:
            b->applyImpulse(ToBt(force * _mass), arm);
            break;
    }
}

// Force and Impulse go through the body's inertia. The other two modes must ignore it, and inertia
// differs per axis, so no single factor like mass could cancel it; they change the angular
// velocity directly instead.
void Rigidbody::AddTorque(Vec3 torque, ForceMode mode) {
    if (!Finite(torque, "torque")) return;
    btRigidBody* b = BodyOf(*this);
    if (!b || _isKinematic) return;
    b->activate(true);
    switch (mode) {
        case ForceMode::Force:
            b->applyTorque(ToBt(torque));
            break;
        case ForceMode::Impulse:
            b->applyTorqueImpulse(ToBt(torque));
            break;
        case ForceMode::VelocityChange:
            b->setAngularVelocity(b->getAngularVelocity() + ToBt(torque) * b->getAngularFactor());
            break;
        case ForceMode::Acceleration:
            // Adds one fixed step's worth of spin immediately, so it suits one call per fixed
            // step. With a step of 0.02, a torque of 5 adds 0.1 radians per second.
            b->setAngularVelocity(b->getAngularVelocity() +
                                  ToBt(torque * Engine::Get().FixedDeltaTime()) * b->getAngularFactor());
            break;
    }
}

// Pushes the body away from the centre through its centre of mass, so it adds no spin. Strength
// falls linearly with distance: force 500, radius 10 and distance 4 give a falloff of 0.6 and a
// push of 300, reaching zero at the radius. A radius of 0 means full force at any distance.
void Rigidbody::AddExplosionForce(float force, Vec3 centre, float radius, float upwardsModifier,
                                  ForceMode mode) {
    if (!std::isfinite(force) || !std::isfinite(radius) || !std::isfinite(upwardsModifier) ||
        !Finite(centre, "explosion centre"))
        return;
    if (radius < 0.0f) {
        Warn("explosion radius must be 0 or more; ignored");
        return;
    }
    if (!BodyOf(*this) || _isKinematic) return;
    const Vec3 target = WorldCenterOfMass();
    const float distance = glm::length(target - centre);
    if (radius > 0.0f && distance > radius) return;
    const float falloff = radius > 0.0f ? 1.0f - distance / radius : 1.0f;
    // Lowering the origin tilts the push upwards but leaves distance and falloff unchanged. With
    // the centre at the origin, a target at (4, 0, 0) and a modifier of 3, the direction is (4, 3,
    // 0), or (0.8, 0.6, 0) once normalized.
    Vec3 direction = target - (centre - Vec3(0.0f, upwardsModifier, 0.0f));
    // A body right at the lowered origin has no direction away from it, so it is pushed straight
    // up instead of normalizing a zero vector.
    direction = glm::length(direction) > 1e-6f ? glm::normalize(direction) : Vectors::Up;
    AddForce(direction * (force * falloff), mode);
}

}  // namespace Platform
