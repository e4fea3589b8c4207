#pragma once
// Math types of the engine. World space is Y up, +Z forward, +X right; angles in degrees
// where a caller sees them (Euler helpers), radians inside glm.

#include <cstdint>
#include <string_view>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Platform {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

/// RGBA colour, components 0..1.
using Color = glm::vec4;

namespace Vectors {
inline constexpr Vec3 Zero{0.0f, 0.0f, 0.0f};
inline constexpr Vec3 One{1.0f, 1.0f, 1.0f};
inline constexpr Vec3 Up{0.0f, 1.0f, 0.0f};
inline constexpr Vec3 Right{1.0f, 0.0f, 0.0f};
inline constexpr Vec3 Forward{0.0f, 0.0f, 1.0f};
}  // namespace Vectors

namespace Colors {
inline constexpr Color White{1, 1, 1, 1};
inline constexpr Color Black{0, 0, 0, 1};
inline constexpr Color Clear{0, 0, 0, 0};
}  // namespace Colors

inline const Quat QuatIdentity{1.0f, 0.0f, 0.0f, 0.0f};

/// Rotation from Euler angles in degrees, applied Z first, then X, then Y (yaw last).
Quat QuatFromEuler(Vec3 degrees);
/// Euler angles in degrees (each in [0, 360)) of a rotation, inverse of QuatFromEuler.
Vec3 EulerFromQuat(Quat rotation);
/// Rotation that turns +Z towards `forward` with +Y as close to `up` as possible.
Quat LookRotation(Vec3 forward, Vec3 up = Vectors::Up);
/// Colour from a "#RRGGBB" or "#RRGGBBAA" text; `fallback` when the text is not one.
Color ColorFromHex(std::string_view hex, Color fallback = Colors::White);

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
/// `v` converted to an int, saturating at the int's range (NaN gives 0). Converting a number
/// outside the range directly is undefined, and x86 and ARM give different results for it.
inline int SaturatingInt(double v) {
    if (!(v == v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int>(v);
}
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
inline float InverseLerp(float a, float b, float v) { return a == b ? 0.0f : Clamp01((v - a) / (b - a)); }

}  // namespace Platform
