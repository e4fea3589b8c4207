#pragma once
// Time as game code reads it, for the running engine (see Engine). All values come from
// the engine's one clock.

#include <cstdint>

#include "platform/core/DateTime.h"

namespace Platform {

class Time {
public:
    /// Scaled seconds of the current frame; inside a fixed step, the fixed step length.
    static float DeltaTime();
    static float UnscaledDeltaTime();
    static float TimeScale();
    /// 0 pauses game time (scaled waits, fixed steps); real-time waits go on.
    static void SetTimeScale(float scale);
    /// Fixed (physics) step length in seconds; 0.02 by default.
    static float FixedDeltaTime();
    static void SetFixedDeltaTime(float seconds);
    /// Scaled seconds since the engine started (at the start of this frame).
    static double TimeSinceStart();
    static double UnscaledTime();
    /// Real seconds since the engine started, read now (not frozen per frame).
    static double RealtimeSinceStartup();
    static uint64_t FrameCount();
    static DateTime UtcNow();
};

}  // namespace Platform
