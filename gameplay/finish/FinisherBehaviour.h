#pragma once
// The finish line: a trigger that completes the level as a success, at once, when the
// player (an object tagged "Player") enters it.

#include "platform/core/Event.h"
#include "platform/core/GameObject.h"

namespace Brawnfield {

class FinisherBehaviour : public Platform::Component {
public:
    /// Raised when the player crosses a finish line, before the level completes.
    static Platform::Event<>& Reached();
    static void ResetEvents();

    void OnTriggerEnter(Platform::Collider& other) override;
};

}  // namespace Brawnfield
