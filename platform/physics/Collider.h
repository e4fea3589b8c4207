#pragma once
// Collider components: a box, sphere or capsule on a scene object, solid or a trigger.
// A collider moves with the nearest Rigidbody on its object or above it; without one it is
// static (it still follows its transform, synced at each fixed step).
//
// Sizes are in the object's local units: the world scale of the object is applied (boxes per
// axis; spheres by the largest axis; capsules by the largest of the two cross axes for the
// radius and the axis scale for the height). Negative sizes log a warning and their absolute
// value is used. Changing a size takes effect at the next step.
//
// Template fields: "_isTrigger", "_center", and per shape "_size" | "_radius" | "_radius",
// "_height", "_direction" ("X", "Y", "Z" or 0, 1, 2).

#include <span>

#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Platform {

class Rigidbody;
namespace detail {
struct ColliderSlot;
struct PhysicsWorldImpl;
}  // namespace detail

/// Shape description handed to the physics world (local units, before scale).
struct ColliderShape {
    enum class Kind { Box, Sphere, Capsule };
    Kind kind = Kind::Box;
    Vec3 size{1.0f};      // box
    float radius = 0.5f;  // sphere, capsule
    float height = 2.0f;  // capsule, end to end
    int direction = 1;    // capsule axis: 0 X, 1 Y, 2 Z
};

// ---------------------------------------------------------------------------------------
class Collider : public Component {
public:
    ~Collider() override;

    bool IsTrigger() const { return _isTrigger; }
    /// Takes effect at the next step.
    void SetIsTrigger(bool trigger);
    /// Shape centre in the object's local space.
    Vec3 Center() const { return _center; }
    void SetCenter(Vec3 center);
    /// The Rigidbody this collider moves with, or null when static. Transient.
    Rigidbody* AttachedRigidbody() const;
    /// Shortcut for the object's tag (trigger handlers test the other side's tag).
    bool CompareTag(std::string_view tag) const { return GetGameObject().CompareTag(tag); }
    /// Centre of the shape in world space.
    Vec3 WorldCenter() const { return GetTransform().TransformPoint(_center); }

    virtual ColliderShape Shape() const = 0;

    void Fields(FieldVisitor& f) override;
    void OnEnable() override;
    void OnDisable() override;

protected:
    Collider() = default;
    void MarkShapeDirty();
    /// Fixes negative or non-finite sizes with one warning; called when fields may have changed.
    virtual void Sanitize() {}
    /// Logs one line naming this collider's object.
    void Warn(std::string_view problem) const;

private:
    friend struct detail::PhysicsWorldImpl;
    detail::ColliderSlot* _slot = nullptr;
    bool _isTrigger = false;
    Vec3 _center{0.0f};
};

class BoxCollider final : public Collider {
public:
    Vec3 Size() const { return _size; }
    void SetSize(Vec3 size);
    ColliderShape Shape() const override;
    void Fields(FieldVisitor& f) override;

protected:
    void Sanitize() override;

private:
    Vec3 _size{1.0f};
};

class SphereCollider final : public Collider {
public:
    float Radius() const { return _radius; }
    void SetRadius(float radius);
    ColliderShape Shape() const override;
    void Fields(FieldVisitor& f) override;

protected:
    void Sanitize() override;

private:
    float _radius = 0.5f;
};

enum class CapsuleDirection { X = 0, Y = 1, Z = 2 };
std::span<const EnumName> EnumNames(CapsuleDirection);

class CapsuleCollider final : public Collider {
public:
    float Radius() const { return _radius; }
    void SetRadius(float radius);
    /// End-to-end height; a height below twice the radius makes a sphere.
    float Height() const { return _height; }
    void SetHeight(float height);
    CapsuleDirection Direction() const { return _direction; }
    void SetDirection(CapsuleDirection direction);
    ColliderShape Shape() const override;
    void Fields(FieldVisitor& f) override;

protected:
    void Sanitize() override;

private:
    float _radius = 0.5f;
    float _height = 2.0f;
    CapsuleDirection _direction = CapsuleDirection::Y;
};

}  // namespace Platform
