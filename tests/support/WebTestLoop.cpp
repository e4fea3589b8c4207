/*
 * Ticks the engine until a condition holds or a span of unscaled engine time has passed, pausing
 * for network activity before a tick while web requests are in flight.
 */
#include "tests/support/WebTestLoop.h"

#include "platform/core/Time.h"
#include "platform/web/WebRequest.h"

namespace TestSupport {

namespace {
void TickWaitingOnWire(Platform::Engine& engine) {
    if (auto* web = engine.TryGetService<Platform::WebService>(); web && web->InFlightCount() > 0)
        web->WaitForActivity(2);
    engine.Tick();
}
}  // namespace

bool RunUntil(Platform::Engine& engine, const std::function<bool()>& done, double maxSeconds) {
    const double end = engine.UnscaledTime() + maxSeconds;
    while (!done()) {
        if (engine.UnscaledTime() >= end) return done();
        TickWaitingOnWire(engine);
    }
    return true;
}

void RunFor(Platform::Engine& engine, double seconds) {
    // The small margin absorbs rounding: ten steps of 0.1 add up to just under 1.0 and would
    // otherwise cost an extra tick.
    const double end = engine.UnscaledTime() + seconds - 1e-9;
    while (engine.UnscaledTime() < end) TickWaitingOnWire(engine);
}

}  // namespace TestSupport
