/*
 * Draws its random values from one process-wide state of four words, advanced by NextU64; the
 * integer, float and point functions are built on it. Some of them take a varying number of draws,
 * so a repeatable run needs the same seed and the same calls in the same order.
 */
#include "platform/core/Random.h"

namespace Platform {

namespace {
uint64_t g_state[4] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull,
                       0x2545F4914F6CDD1Dull};

uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void Random::InitState(uint64_t seed) {
    // Each call advances the local seed, so the four words differ. Even seed 0 therefore avoids
    // the all-zero state, which the generator could never leave.
    for (auto& s : g_state) s = SplitMix(seed);
}

uint64_t Random::NextU64() {
    const uint64_t result = Rotl(g_state[1] * 5, 7) * 9;
    const uint64_t t = g_state[1] << 17;
    g_state[2] ^= g_state[0];
    g_state[3] ^= g_state[1];
    g_state[1] ^= g_state[2];
    g_state[0] ^= g_state[3];
    g_state[2] ^= t;
    g_state[3] = Rotl(g_state[3], 45);
    return result;
}

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    // Lemire's unbiased bounded draw.
    __uint128_t m = static_cast<__uint128_t>(NextU64()) * span;
    uint64_t low = static_cast<uint64_t>(m);
    // The high half of draw * span is the result. For span 6 the threshold is 2^64 mod 6 = 4, so a
    // low half under 4 is drawn again; the outer test skips the division when no redraw is
    // possible.
    if (low < span) {
        const uint64_t threshold = (0 - span) % span;
        while (low < threshold) {
            m = static_cast<__uint128_t>(NextU64()) * span;
            low = static_cast<uint64_t>(m);
        }
    }
    return static_cast<int>(minInclusive + static_cast<int64_t>(m >> 64));
}

// 24 bits fit a float exactly, and dividing by 2^24 - 1 lets 1.0 itself occur.
float Random::Value() { return static_cast<float>(NextU64() >> 40) / static_cast<float>((1u << 24) - 1); }

float Random::Range(float minInclusive, float maxInclusive) {
    return minInclusive + (maxInclusive - minInclusive) * Value();
}

Vec3 Random::InsideUnitSphere() {
    for (;;) {
        const Vec3 p{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
        // Points outside the sphere are drawn again rather than scaled in, which keeps the density
        // even; about 52% of tries pass (pi / 6).
        if (glm::dot(p, p) <= 1.0f) return p;
    }
}

Vec2 Random::InsideUnitCircle() {
    for (;;) {
        const Vec2 p{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
        if (glm::dot(p, p) <= 1.0f) return p;
    }
}

}  // namespace Platform
