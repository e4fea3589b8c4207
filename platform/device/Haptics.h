#pragma once
// The vibration motor: short pulses a phone gives on a game's big moments. The desktop has
// no motor: its service only notes each pulse in an info line (and counts it), so a tester
// sees when a phone would buzz. Tests install a recording one with InstallService.
//
// Whether the player allows vibration is the game's business: the service pulses whenever
// it is asked.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"

namespace Platform {

/// The phone platforms' standard feedback kinds: three impacts and two notifications.
enum class HapticPulse { Light, Medium, Heavy, Success, Failure };
std::span<const EnumName> EnumNames(HapticPulse);
std::string_view HapticPulseName(HapticPulse pulse);

class Haptics : public EngineService {
public:
    /// The running engine's haptics: the one installed, else the desktop's (made on first use).
    static Haptics& Get();

    /// One pulse, at once; never blocks.
    virtual void Pulse(HapticPulse pulse) = 0;
    /// Whether pulses are felt (false on the desktop).
    virtual bool HasMotor() const = 0;
    /// Pulses asked for since the service was made.
    uint64_t PulseCount() const { return _pulses; }

protected:
    void CountPulse() { ++_pulses; }

private:
    uint64_t _pulses = 0;
};

}  // namespace Platform
