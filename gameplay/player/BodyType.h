#pragma once
// The four growable body parts of the player.

#include <span>

#include "platform/core/Template.h"

namespace Brawnfield {

enum class BodyType { Head = 0, Arm = 1, Leg = 2, Butt = 3 };

inline std::span<const Platform::EnumName> EnumNames(BodyType) {
    static constexpr Platform::EnumName names[] = {{"Head", 0}, {"Arm", 1}, {"Leg", 2}, {"Butt", 3}};
    return names;
}

}  // namespace Brawnfield
