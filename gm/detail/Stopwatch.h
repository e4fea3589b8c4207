#pragma once
// A monotonic stopwatch over the engine's real time (unscaled, read now), so headless runs on
// the virtual clock measure exactly. Without a running engine it reads 0 and measures nothing.

#include <climits>
#include <cmath>

#include "platform/core/Engine.h"

namespace ZephyrGM::detail {

class Stopwatch {
public:
    bool IsRunning() const { return _running; }
    /// Starts or carries on; no-op while running.
    void Start() {
        if (_running) return;
        _startedAt = Now();
        _running = true;
    }
    /// Keeps the elapsed time; no-op while stopped.
    void Stop() {
        if (!_running) return;
        _elapsed += Now() - _startedAt;
        _running = false;
    }
    /// Stops and zeroes.
    void Reset() {
        _elapsed = 0.0;
        _running = false;
    }
    void Restart() {
        Reset();
        Start();
    }
    double ElapsedSeconds() const { return _elapsed + (_running ? Now() - _startedAt : 0.0); }

    /// Seconds rounded to the nearest whole number, halves to even, clamped to int.
    static int WholeSeconds(double seconds) {
        const double rounded = std::nearbyint(seconds);
        if (!(rounded > static_cast<double>(INT_MIN))) return rounded < 0 ? INT_MIN : 0;
        if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
        return static_cast<int>(rounded);
    }

private:
    static double Now() {
        const Platform::Engine* engine = Platform::Engine::TryGet();
        return engine ? engine->RealtimeSinceStartup() : 0.0;
    }

    double _startedAt = 0.0;
    double _elapsed = 0.0;
    bool _running = false;
};

/// a + b without leaving the int range (durations and counts summed over many merges).
inline int SaturatingAdd(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    if (sum > INT_MAX) return INT_MAX;
    if (sum < INT_MIN) return INT_MIN;
    return static_cast<int>(sum);
}

}  // namespace ZephyrGM::detail
