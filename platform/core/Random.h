#pragma once
// The engine's seedable random generator (xoshiro256**), process-wide like the game's
// other facades. Same seed, same sequence, on every platform.

#include <cstdint>

#include "platform/core/Math.h"

namespace Platform {

class Random {
public:
    static void InitState(uint64_t seed);
    /// Uniform integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
    static int Range(int minInclusive, int maxExclusive);
    /// Uniform float in [minInclusive, maxInclusive].
    static float Range(float minInclusive, float maxInclusive);
    /// Uniform float in [0, 1].
    static float Value();
    static uint64_t NextU64();
    static Vec3 InsideUnitSphere();
    static Vec2 InsideUnitCircle();
};

}  // namespace Platform
