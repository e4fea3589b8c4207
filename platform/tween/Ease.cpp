/*
 * Turns a progress value t into an eased value: one switch picks the formula for the curve, and
 * the longer ones (bounce, elastic, flash) go through helpers in the unnamed namespace. The
 * two-argument EaseValue fills in default parameters and hands over to the three-argument one,
 * which clamps t to 0..1 before a formula or helper sees it. Results can leave 0..1 on the back
 * and elastic curves. Nothing is stored between calls. Names come from a separate table indexed by
 * the enum value.
 */
#include "platform/tween/Ease.h"

#include <cmath>
#include <numbers>

namespace Platform {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;

// Four parabolas of equal steepness. Because n = d * d, each arc starts and ends at exactly 1: at
// t = 1/d the first gives 1 and the second gives 0.25 + 0.75. Changing n, d or an offset alone
// breaks these joins.
float OutBounce(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1.0f / d) return n * t * t;
    if (t < 2.0f / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

// Penner's elastic: amplitude a (at least 1), period p; s is the phase that makes the curve
// pass through its end points.
float ElasticPhase(float a, float p) { return a <= 1.0f ? p / 4.0f : p / kTwoPi * std::asin(1.0f / a); }

// The wave reaches 1 at t = 1 by itself, but at t = 0 the factor 2^-10 leaves a small remainder,
// so the ends are returned exactly. p must not be 0, since it is a divisor.
float InElastic(float t, float a, float p) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    // With a below 1 the wave would end at a instead of 1. fmax also turns a NaN amplitude into 1.
    a = std::fmax(a, 1.0f);
    const float s = ElasticPhase(a, p);
    const float u = t - 1.0f;
    return -(a * std::exp2(10.0f * u) * std::sin((u - s) * kTwoPi / p));
}

float OutElastic(float t, float a, float p) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    a = std::fmax(a, 1.0f);
    const float s = ElasticPhase(a, p);
    return a * std::exp2(-10.0f * t) * std::sin((t - s) * kTwoPi / p) + 1.0f;
}

// Both halves give 0.5 at u = 0, where a * sin(-s * 2π / p) is -1, so the switch between them does
// not jump.
float InOutElastic(float t, float a, float p) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    a = std::fmax(a, 1.0f);
    const float s = ElasticPhase(a, p);
    const float u = 2.0f * t - 1.0f;
    if (u < 0.0f) return -0.5f * a * std::exp2(10.0f * u) * std::sin((u - s) * kTwoPi / p);
    return 0.5f * a * std::exp2(-10.0f * u) * std::sin((u - s) * kTwoPi / p) + 1.0f;
}

float InOutQuadCurve(float u) { return u < 0.5f ? 2.0f * u * u : 1.0f - 2.0f * (1.0f - u) * (1.0f - u); }

// Flashes between the start (0) and the end (1): `count` legs, odd legs rise, even legs fall.
// Each leg follows `shape` (linear, in, out or in-out quad), run backwards on falling legs.
float FlashCurve(float t, float count, float power, int shape) {
    // Written as a negated test so that NaN, like zero and negative counts, becomes a single leg.
    if (!(count > 0.0f)) count = 1.0f;
    if (power > 1.0f) power = 1.0f;
    // Below -1 the early peaks could turn negative: count 8 with power -2 would give a first
    // height of 1 - 2 * 0.75 = -0.5.
    if (power < -1.0f) power = -1.0f;
    const float scaled = t * count;
    // With count 4 and t = 0.3, scaled is 1.2, so this is leg 2 with u = 0.2; the leg falls, so x
    // = 0.8. At t = 0 ceil gives 0, which is raised to leg 1.
    float leg = std::ceil(scaled);
    if (leg < 1.0f) leg = 1.0f;
    const float u = scaled - (leg - 1.0f);  // progress inside the leg, (0, 1]
    const bool rising = std::fmod(leg, 2.0f) > 0.5f;
    const float x = rising ? u : 1.0f - u;
    float base;
    switch (shape) {
        case 1:
            base = x * x;
            break;
        case 2:
            base = x * (2.0f - x);
            break;
        case 3:
            base = InOutQuadCurve(x);
            break;
        default:
            base = x;
            break;
    }
    if (power > 0.0f) {
        // Later flashes dip less and settle on the end value. Trough j sits between leg 2j and
        // leg 2j + 1, so neighbouring legs share it and the curve stays continuous.
        const float trough = std::floor(leg / 2.0f);
        // With count 4 and power 1, legs 2 and 3 dip to 0.5 and leg 4 stays at 1. The floor of 0
        // matters for fractional counts: with 1.5, leg 2 would get a negative depth and rise above
        // the end value.
        const float depth = std::fmax(1.0f - power * 2.0f * trough / count, 0.0f);
        return 1.0f - (1.0f - base) * depth;
    }
    if (power < 0.0f) {
        // Earlier flashes are weaker and grow towards the end value; peak j is shared by legs
        // 2j - 1 and 2j.
        const float peak = std::ceil(leg / 2.0f);
        // With count 4 and power -1, legs 1 and 2 peak at 0.5, legs 3 and 4 at 1. fmin caps odd
        // counts: with 3, the last peak would otherwise give 4/3.
        const float height = 1.0f + power * (1.0f - std::fmin(2.0f * peak / count, 1.0f));
        return base * height;
    }
    return base;
}

}  // namespace

EaseParams DefaultEaseParams(Ease ease) {
    switch (ease) {
        case Ease::InElastic:
        case Ease::OutElastic:
            return {1.0f, 0.3f};
        case Ease::InOutElastic:
            return {1.0f, 0.45f};
        default:
            // As the overshoot of InBack, 1.70158 dips about 0.1 below the start. A second value
            // of 0 means no fading for the flash curves.
            return {1.70158f, 0.0f};
    }
}

float EaseValue(Ease ease, float t) { return EaseValue(ease, t, DefaultEaseParams(ease)); }

float EaseValue(Ease ease, float t, EaseParams params) {
    if (!(t > 0.0f)) t = 0.0f;  // NaN reads as the start
    // The circular curves rely on this: above 1, 1 - t * t is negative and its square root NaN.
    if (t > 1.0f) t = 1.0f;
    // One field, three meanings: overshoot for the back curves, amplitude for the elastic ones,
    // number of legs for the flash ones.
    const float s = params.overshootOrAmplitude;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InSine:
            return 1.0f - std::cos(t * kPi / 2.0f);
        case Ease::OutSine:
            return std::sin(t * kPi / 2.0f);
        case Ease::InOutSine:
            return -(std::cos(kPi * t) - 1.0f) / 2.0f;
        case Ease::InQuad:
            return t * t;
        case Ease::Unset:
        case Ease::OutQuad:
            return t * (2.0f - t);
        case Ease::InOutQuad:
            return InOutQuadCurve(t);
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic: {
            const float u = t - 1.0f;
            return u * u * u + 1.0f;
        }
        // The second half mirrors the first, with u running from 1 down to 0; both give 0.5 at t =
        // 0.5. The quart and quint versions work alike, with factors 8 and 16 to meet there too.
        case Ease::InOutCubic: {
            if (t < 0.5f) return 4.0f * t * t * t;
            const float u = -2.0f * t + 2.0f;
            return 1.0f - u * u * u / 2.0f;
        }
        case Ease::InQuart:
            return t * t * t * t;
        case Ease::OutQuart: {
            const float u = 1.0f - t;
            return 1.0f - u * u * u * u;
        }
        case Ease::InOutQuart: {
            if (t < 0.5f) return 8.0f * t * t * t * t;
            const float u = -2.0f * t + 2.0f;
            return 1.0f - u * u * u * u / 2.0f;
        }
        case Ease::InQuint:
            return t * t * t * t * t;
        case Ease::OutQuint: {
            const float u = 1.0f - t;
            return 1.0f - u * u * u * u * u;
        }
        case Ease::InOutQuint: {
            if (t < 0.5f) return 16.0f * t * t * t * t * t;
            const float u = -2.0f * t + 2.0f;
            return 1.0f - u * u * u * u * u / 2.0f;
        }
        case Ease::InExpo:
            // 2^-10 is not 0, so the start is returned exactly; OutExpo does the same at its end,
            // and InOutExpo at both.
            return t <= 0.0f ? 0.0f : std::exp2(10.0f * t - 10.0f);
        case Ease::OutExpo:
            return t >= 1.0f ? 1.0f : 1.0f - std::exp2(-10.0f * t);
        case Ease::InOutExpo:
            if (t <= 0.0f) return 0.0f;
            if (t >= 1.0f) return 1.0f;
            return t < 0.5f ? std::exp2(20.0f * t - 10.0f) / 2.0f
                            : (2.0f - std::exp2(-20.0f * t + 10.0f)) / 2.0f;
        case Ease::InCirc:
            return 1.0f - std::sqrt(1.0f - t * t);
        case Ease::OutCirc: {
            const float u = t - 1.0f;
            return std::sqrt(1.0f - u * u);
        }
        case Ease::InOutCirc: {
            if (t < 0.5f) return (1.0f - std::sqrt(1.0f - 4.0f * t * t)) / 2.0f;
            const float u = -2.0f * t + 2.0f;
            return (std::sqrt(1.0f - u * u) + 1.0f) / 2.0f;
        }
        case Ease::InBack:
            return (s + 1.0f) * t * t * t - s * t * t;
        case Ease::OutBack: {
            const float u = t - 1.0f;
            return 1.0f + (s + 1.0f) * u * u * u + s * u * u;
        }
        case Ease::InOutBack: {
            // Each half is drawn at half height, which would shrink the overshoot. The larger s2
            // makes up for it: the default gives about 2.595 and again a dip of about 0.1.
            const float s2 = s * 1.525f;
            if (t < 0.5f) return (2.0f * t) * (2.0f * t) * ((s2 + 1.0f) * 2.0f * t - s2) / 2.0f;
            const float u = 2.0f * t - 2.0f;
            return (u * u * ((s2 + 1.0f) * u + s2) + 2.0f) / 2.0f;
        }
        case Ease::InElastic:
            // A period that is zero, negative or NaN falls back to the default, as the helper
            // divides by it.
            return InElastic(t, s, params.period > 0.0f ? params.period : 0.3f);
        case Ease::OutElastic:
            return OutElastic(t, s, params.period > 0.0f ? params.period : 0.3f);
        case Ease::InOutElastic:
            return InOutElastic(t, s, params.period > 0.0f ? params.period : 0.45f);
        case Ease::InBounce:
            // OutBounce flipped in both time and value, so the small bounces come first.
            return 1.0f - OutBounce(1.0f - t);
        case Ease::OutBounce:
            return OutBounce(t);
        case Ease::InOutBounce:
            return t < 0.5f ? (1.0f - OutBounce(1.0f - 2.0f * t)) / 2.0f
                            : (1.0f + OutBounce(2.0f * t - 1.0f)) / 2.0f;
        case Ease::Flash:
            // Here the period field carries the fading power, where 0 and negative values have a
            // meaning, so it gets no fallback. The last argument picks the shape of each leg.
            return FlashCurve(t, s, params.period, 0);
        case Ease::InFlash:
            return FlashCurve(t, s, params.period, 1);
        case Ease::OutFlash:
            return FlashCurve(t, s, params.period, 2);
        case Ease::InOutFlash:
            return FlashCurve(t, s, params.period, 3);
    }
    // Reached only by a value that matches no case; it eases linearly.
    return t;
}

// The enum value is the index, so the table must keep the numeric order of Ease: a value inserted
// in the middle shifts every later name. An index past the end reads as "Unset".
const char* EaseName(Ease ease) {
    static constexpr const char* kNames[] = {
        "Unset",     "Linear",      "InSine",    "OutSine",    "InOutSine",    "InQuad",
        "OutQuad",   "InOutQuad",   "InCubic",   "OutCubic",   "InOutCubic",   "InQuart",
        "OutQuart",  "InOutQuart",  "InQuint",   "OutQuint",   "InOutQuint",   "InExpo",
        "OutExpo",   "InOutExpo",   "InCirc",    "OutCirc",    "InOutCirc",    "InBack",
        "OutBack",   "InOutBack",   "InElastic", "OutElastic", "InOutElastic", "InBounce",
        "OutBounce", "InOutBounce", "Flash",     "InFlash",    "OutFlash",     "InOutFlash"};
    const auto i = static_cast<size_t>(ease);
    return i < sizeof(kNames) / sizeof(kNames[0]) ? kNames[i] : "Unset";
}

}  // namespace Platform
