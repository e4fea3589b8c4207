// Dates as the store keeps them (the first launch, the last active time): any text read back
// must either be refused or give a date whose own written forms read back as the same day.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/core/DateTime.h"

using Platform::DateTime;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto date = DateTime::Parse(text);
    if (!date) return 0;
    if (date->Ticks() < 0 || date->Ticks() > DateTime::MaxTicks) std::abort();
    const auto longDate = DateTime::Parse(date->ToLongDateEnGb());
    if (!longDate || longDate->Ticks() != date->Date().Ticks()) std::abort();
    const auto iso = DateTime::Parse(date->ToIso8601());
    if (!iso || iso->Ticks() / DateTime::TicksPerSecond != date->Ticks() / DateTime::TicksPerSecond)
        std::abort();
    const auto general = DateTime::Parse(date->ToInvariantGeneral());
    if (!general || general->Ticks() / DateTime::TicksPerSecond != date->Ticks() / DateTime::TicksPerSecond)
        std::abort();
    (void)date->DayOfWeek();
    (void)date->ToUnixMilliseconds();
    return 0;
}
