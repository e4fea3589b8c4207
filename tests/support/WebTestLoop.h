#pragma once
// Driving the headless engine (virtual clock) while real requests travel to a test server.
// Each frame advances the virtual clock by one frame; while a request is in flight the loop
// also waits on the wire for up to a couple of milliseconds, so virtual time does not race
// thousands of frames ahead of a reply that takes a millisecond.

#include <functional>

#include "platform/core/Engine.h"

namespace TestSupport {

/// Ticks until `done()` holds or `maxSeconds` of virtual time pass; returns done().
bool RunUntil(Platform::Engine& engine, const std::function<bool()>& done, double maxSeconds);
/// Ticks for `seconds` of virtual time.
void RunFor(Platform::Engine& engine, double seconds);

}  // namespace TestSupport
