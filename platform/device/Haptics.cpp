/*
 * Supplies the haptics service for machines without a motor: each pulse is counted and logged, and
 * Haptics::Get() installs it in the running engine when none is there.
 */
#include "platform/device/Haptics.h"

#include <string>

#include "platform/core/Console.h"

namespace Platform {

namespace {
// The numbers must follow the order of HapticPulse; a value missing here is named "?".
constexpr EnumName kPulseNames[] = {
    {"Light", 0}, {"Medium", 1}, {"Heavy", 2}, {"Success", 3}, {"Failure", 4},
};

class DesktopHaptics final : public Haptics {
public:
    void Pulse(HapticPulse pulse) override {
        CountPulse();
        Console::Log("Haptics: " + std::string(HapticPulseName(pulse)) + " pulse (no motor on the desktop)");
    }
    bool HasMotor() const override { return false; }
};
}  // namespace

std::span<const EnumName> EnumNames(HapticPulse) { return kPulseNames; }

std::string_view HapticPulseName(HapticPulse pulse) {
    for (const EnumName& n : kPulseNames)
        if (n.value == static_cast<int>(pulse)) return n.name;
    return "?";
}

Haptics& Haptics::Get() {
    Engine& engine = Engine::Get();
    // Looking first keeps a service that was installed earlier.
    if (Haptics* installed = engine.TryGetService<Haptics>()) return *installed;
    return engine.InstallService<Haptics>(std::make_unique<DesktopHaptics>());
}

}  // namespace Platform
