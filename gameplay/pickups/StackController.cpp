/*
 * Keeps the order of the collected items and links each new one to the follower it must trail.
 * Joining hands the item its leader and place; after that the item moves itself. Leaving is either
 * quiet, through Remove, or a knock-off through Cut.
 */
#include "gameplay/pickups/StackController.h"

#include <algorithm>

#include "gameplay/feedback/GameSounds.h"
#include "gameplay/pickups/StackItemBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "platform/core/Console.h"

namespace Brawnfield {

using Platform::Ref;

void StackController::Awake() {
    _player = GetComponent<PlayerBehaviour>();
    if (!_player)
        Platform::Console::Warning("StackController on '" + GetGameObject().Name() +
                                   "' has no PlayerBehaviour beside it: its items have no one to follow");
}

PlayerBehaviour* StackController::Player() const { return _player.Get(); }

bool StackController::Contains(const StackItemBehaviour* item) const {
    return item && std::any_of(_stack.begin(), _stack.end(),
                               [item](const Ref<StackItemBehaviour>& r) { return r.Get() == item; });
}

void StackController::Add(StackItemBehaviour* item) {
    if (!item || Contains(item)) return;
    _stack.emplace_back(item);
    const int n = Count();
    Platform::SplineFollower* previous = nullptr;
    // n already counts the new item, so its leader sits at n - 2: the third item (n = 3) gets
    // place 2 and trails slot 1.
    if (n < 2) {
        if (PlayerBehaviour* player = _player.Get()) previous = player->SplineController();
    } else if (StackItemBehaviour* last = _stack[static_cast<size_t>(n - 2)].Get()) {
        previous = last->SplineController();
    }
    item->Initialize(previous, n - 1);
    _stackCount = n;
    _maxCount = std::max(_maxCount, n);
    GameSounds::Collected();
}

void StackController::Remove(StackItemBehaviour* item) {
    std::erase_if(_stack, [item](const Ref<StackItemBehaviour>& r) { return r.Get() == item; });
    _stackCount = Count();
}

void StackController::Cut(int afterIndex) {
    const int first = std::max(afterIndex, 0);
    // After Cut(2) on five items, _stackCount is still 5 but the list holds 2; the smaller bound
    // keeps the index inside the list.
    const int last = std::min(_stackCount, Count());
    for (int i = first; i < last; ++i) {
        Ref<StackItemBehaviour>& slot = _stack[static_cast<size_t>(i)];
        if (StackItemBehaviour* item = slot.Get()) {
            // Must precede RandomJump, which starts from the speed saved here.
            item->DisableItself();
            item->RandomJump();
        }
        slot.Reset();
    }
    // Emptied slots, and items destroyed by something else meanwhile, leave the list.
    std::erase_if(_stack, [](const Ref<StackItemBehaviour>& r) { return !r.IsAlive(); });
}

}  // namespace Brawnfield
