#pragma once
// The finish line: a trigger that completes the level as a success, at once, when the
// player (an object tagged "Player") enters it.

#include "platform/core/GameObject.h"

namespace Brawnfield {

class FinisherBehaviour : public Platform::Component {
public:
    void OnTriggerEnter(Platform::Collider& other) override;
};

}  // namespace Brawnfield
