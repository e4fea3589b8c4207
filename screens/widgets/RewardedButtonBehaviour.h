#pragma once
// Marks a button that asks for a rewarded video. It has no behaviour of its own.

#include "platform/core/GameObject.h"

namespace Brawnfield {

class RewardedButtonBehaviour : public Platform::Component {};

}  // namespace Brawnfield
