/*
 * Keeps collider settings usable and tells the physics world when they change. OnEnable registers
 * a collider with the world, and OnDisable or the destructor removes it. Size setters and field
 * loading store the value, repair it through Sanitize, then call MarkShapeDirty, which flags the
 * collider's slot and the world for an update. Shape() hands out the stored local sizes without
 * scale. With no slot, a change just stays in the fields.
 */
#include "platform/physics/Collider.h"

#include <cmath>
#include <string>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/detail/BulletMath.h"
#include "platform/physics/detail/PhysicsWorldImpl.h"

namespace Platform {

namespace {

// Null without an engine or a PhysicsWorld service, which lets removal and dirty marking be
// skipped quietly when the world is gone.
detail::PhysicsWorldImpl* ImplIfAny() {
    Engine* engine = Engine::TryGet();
    PhysicsWorld* world = engine ? engine->TryGetService<PhysicsWorld>() : nullptr;
    return world ? &world->Impl() : nullptr;
}

/// `value` made usable: the absolute value of a finite number, else `fallback`.
float SaneLength(float value, float fallback, bool& fixed) {
    // Tested first because NaN fails the comparison with zero below and negative infinity would
    // turn into positive infinity. -2 becomes 2, NaN becomes the fallback, and zero passes
    // unchanged. The flag is set but never cleared here, so several calls can share one.
    if (!std::isfinite(value)) {
        fixed = true;
        return fallback;
    }
    if (value < 0.0f) {
        fixed = true;
        return -value;
    }
    return value;
}

std::string Text(Vec3 v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

constexpr EnumName kDirectionNames[] = {{"X", 0}, {"Y", 1}, {"Z", 2}};

}  // namespace

std::span<const EnumName> EnumNames(CapsuleDirection) { return kDirectionNames; }

// --- Collider --------------------------------------------------------------------------------

Collider::~Collider() {
    // Covers a collider destroyed while it still has a slot, so the world is told to drop it
    // before its memory goes.
    if (_slot)
        if (detail::PhysicsWorldImpl* impl = ImplIfAny()) impl->RemoveCollider(*this, false);
}

void Collider::SetIsTrigger(bool trigger) {
    // Setting the same value again must not cause needless shape work.
    if (_isTrigger == trigger) return;
    _isTrigger = trigger;
    MarkShapeDirty();
}

void Collider::SetCenter(Vec3 center) {
    // Unlike sizes, a bad centre is rejected whole and the old one stays.
    if (!detail::IsFinite(center)) {
        Warn("centre must be finite; unchanged");
        return;
    }
    _center = center;
    MarkShapeDirty();
}

// Uses the body recorded in the slot when there is one. Otherwise it climbs from this object
// through its parents to the first active and enabled Rigidbody; a disabled one is passed over and
// the climb goes on.
Rigidbody* Collider::AttachedRigidbody() const {
    if (_slot && _slot->body) return _slot->body->rigidbody;
    for (const GameObject* o = &GetGameObject(); o; o = o->GetTransform().Parent())
        if (Rigidbody* r = o->GetComponent<Rigidbody>(); r && r->IsActiveAndEnabled()) return r;
    return nullptr;
}

void Collider::Fields(FieldVisitor& f) {
    f.Field("_isTrigger", _isTrigger);
    f.Field("_center", _center);
}

void Collider::OnEnable() {
    // Sizes are repaired before the world receives the collider.
    Sanitize();
    Engine::Get().GetService<PhysicsWorld>().Impl().AddCollider(*this);
}

void Collider::OnDisable() {
    if (detail::PhysicsWorldImpl* impl = ImplIfAny()) impl->RemoveCollider(*this, true);
}

void Collider::MarkShapeDirty() {
    if (!_slot) return;
    // Two flags work together: this one marks the collider whose shape changed, and structureDirty
    // marks the world as having such work.
    _slot->shapeDirty = true;
    if (detail::PhysicsWorldImpl* impl = ImplIfAny()) impl->structureDirty = true;
}

void Collider::Warn(std::string_view problem) const {
    Console::Warning("Collider on '" + GetGameObject().Name() + "': " + std::string(problem));
}

// --- Shapes ----------------------------------------------------------------------------------

void BoxCollider::SetSize(Vec3 size) {
    _size = size;
    Sanitize();
    MarkShapeDirty();
}

void BoxCollider::Sanitize() {
    bool fixed = false;
    const Vec3 before = _size;
    // Each axis is repaired on its own but shares one warning: (-2, NaN, 3) becomes (2, 1, 3).
    for (int i = 0; i < 3; ++i) _size[i] = SaneLength(_size[i], 1.0f, fixed);
    if (fixed) Warn("box size " + Text(before) + " must be positive and finite; using " + Text(_size));
}

ColliderShape BoxCollider::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Box;
    s.size = _size;
    return s;
}

void BoxCollider::Fields(FieldVisitor& f) {
    Collider::Fields(f);
    f.Field("_size", _size);
    // Writing leaves the values as they are; otherwise the visitor may have changed them, so they
    // are repaired and the shape is marked.
    if (f.Writing()) return;
    Sanitize();
    MarkShapeDirty();
}

void SphereCollider::SetRadius(float radius) {
    _radius = radius;
    Sanitize();
    MarkShapeDirty();
}

void SphereCollider::Sanitize() {
    bool fixed = false;
    // Kept so the warning can show the rejected value next to the one in use.
    const float before = _radius;
    _radius = SaneLength(_radius, 0.5f, fixed);
    if (fixed)
        Warn("sphere radius " + std::to_string(before) + " must be positive; using " +
             std::to_string(_radius));
}

ColliderShape SphereCollider::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Sphere;
    s.radius = _radius;
    return s;
}

void SphereCollider::Fields(FieldVisitor& f) {
    Collider::Fields(f);
    f.Field("_radius", _radius);
    if (f.Writing()) return;
    Sanitize();
    MarkShapeDirty();
}

void CapsuleCollider::SetRadius(float radius) {
    _radius = radius;
    Sanitize();
    MarkShapeDirty();
}

void CapsuleCollider::SetHeight(float height) {
    _height = height;
    Sanitize();
    MarkShapeDirty();
}

void CapsuleCollider::SetDirection(CapsuleDirection direction) {
    _direction = direction;
    Sanitize();
    MarkShapeDirty();
}

// Repairs radius and height separately and does not compare them, so radius 1 with height 1 passes
// unchanged.
void CapsuleCollider::Sanitize() {
    bool fixed = false;
    const float r = _radius, h = _height;
    _radius = SaneLength(_radius, 0.5f, fixed);
    _height = SaneLength(_height, 2.0f, fixed);
    if (fixed)
        Warn("capsule radius " + std::to_string(r) + " and height " + std::to_string(h) +
             " must be positive; using " + std::to_string(_radius) + " and " + std::to_string(_height));
    // An enum can hold a number outside its named values, for example after a cast. A 5 here logs
    // a warning and becomes Y.
    const int d = static_cast<int>(_direction);
    if (d < 0 || d > 2) {
        Warn("capsule direction " + std::to_string(d) + " must be 0 (X), 1 (Y) or 2 (Z); using Y");
        _direction = CapsuleDirection::Y;
    }
}

ColliderShape CapsuleCollider::Shape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Capsule;
    s.radius = _radius;
    s.height = _height;
    // Relies on the enum values matching the 0, 1, 2 axis numbers of ColliderShape.
    s.direction = static_cast<int>(_direction);
    return s;
}

void CapsuleCollider::Fields(FieldVisitor& f) {
    Collider::Fields(f);
    f.Field("_radius", _radius);
    f.Field("_height", _height);
    f.Field("_direction", _direction);
    if (f.Writing()) return;
    Sanitize();
    MarkShapeDirty();
}

}  // namespace Platform
