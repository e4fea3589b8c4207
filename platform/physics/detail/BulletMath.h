/*
 * Stateless inline helpers that carry vectors, rotations and poses between glm and Bullet, test a
 * vector for NaN or infinity, and build the rotation between two directions.
 */
#pragma once
// Conversions between the engine's glm types and Bullet's. Physics .cpp files only.

#include <LinearMath/btTransform.h>

#include <cmath>

#include "platform/core/Math.h"

namespace Platform::detail {

inline btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline Vec3 FromBt(const btVector3& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}
inline btQuaternion ToBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
// The Quat constructor takes w first while btQuaternion's takes it last, so the components change
// order here.
inline Quat FromBt(const btQuaternion& q) {
    return {static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
            static_cast<float>(q.z())};
}
inline btTransform MakeTransform(Vec3 position, Quat rotation) {
    return btTransform(ToBt(glm::normalize(rotation)), ToBt(position));
}

inline bool IsFinite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

/// Shortest rotation turning unit vector `from` onto unit vector `to`.
inline Quat RotationBetween(Vec3 from, Vec3 to) {
    const float d = glm::dot(from, to);
    if (d > 0.999999f) return QuatIdentity;
    // For opposite vectors both 1 + d and the cross product vanish, so a half turn about some
    // perpendicular axis is used; Up steps in when `from` lies along Right.
    if (d < -0.999999f) {
        Vec3 axis = glm::cross(Vectors::Right, from);
        if (glm::length(axis) < 1e-6f) axis = glm::cross(Vectors::Up, from);
        return glm::angleAxis(3.14159265f, glm::normalize(axis));
    }
    const Vec3 c = glm::cross(from, to);
    // Normalising (1 + d, c) halves the angle: at 90 degrees d = 0 and |c| = 1, giving w = 0.707.
    return glm::normalize(Quat(1.0f + d, c.x, c.y, c.z));
}

}  // namespace Platform::detail
