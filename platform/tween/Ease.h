#pragma once
// Easing curves: map a tween's linear progress t in [0, 1] to eased progress. Every curve
// starts at 0 and ends at 1, except the flash family with a fractional or even count.
//
// Parameters (per curve, the usual meanings):
//   Back        overshoot, 1.70158 by default (about 10% past the end)
//   Elastic     amplitude (values below 1 act as 1) and period, 0.3 by default (0.45 for InOut);
//               the defaults give the textbook curve
//   Flash*      overshoot = number of flashes, period = power in [-1, 1]: 0 keeps every flash
//               equal, > 0 lets the flashes settle on the end value, < 0 lets them grow towards
//               it. The library-wide default count is 1.70158, like the other curves' shared
//               default: a default flash reaches the end at 59% and falls back to 30% by the end.

#include <cstdint>

namespace Platform {

enum class Ease : uint8_t {
    Unset,  // the library's default ease (OutQuad unless changed with Tweens::SetDefaultEase)
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InBack,
    OutBack,
    InOutBack,
    InElastic,
    OutElastic,
    InOutElastic,
    InBounce,
    OutBounce,
    InOutBounce,
    Flash,
    InFlash,
    OutFlash,
    InOutFlash,
};

struct EaseParams {
    float overshootOrAmplitude = 1.70158f;
    float period = 0.0f;
};

/// The parameters a curve uses when none are given.
EaseParams DefaultEaseParams(Ease ease);

/// Eased progress for `t` (clamped to [0, 1]) with the curve's default parameters.
/// Ease::Unset evaluates as OutQuad here (the library default is resolved when a tween is made).
float EaseValue(Ease ease, float t);
/// Eased progress with explicit parameters (see the table at the top of this header).
float EaseValue(Ease ease, float t, EaseParams params);

/// Curve name as written in code and data ("OutBack"); "Unset" for unknown values.
const char* EaseName(Ease ease);

}  // namespace Platform
