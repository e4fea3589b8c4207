/*
 * Reads the steady clock for frame timing, which never runs backwards, and the system clock for
 * UTC, which can jump when the machine's time is set.
 */
#include "platform/core/Clock.h"

#include <chrono>
#include <thread>

namespace Platform {

double RealClock::Seconds() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int64_t RealClock::UtcMicroseconds() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void RealClock::SleepUntil(double seconds) {
    const double wait = seconds - Seconds();
    // A deadline already past returns at once.
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

}  // namespace Platform
