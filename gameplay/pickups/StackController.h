#pragma once
// The stack of collected money: an ordered list of items, first collected first, that ride
// ahead of the player on its path one unit apart (item i at the player's distance + i + 1)
// and trail its sideways movement like a snake (each item follows the one collected before).
//
// Rules:
//  - An item's place (its index) is given when it joins and never renumbered: an item spent
//    at a door leaves a one-unit gap, the others keep their places.
//  - StackCount() is the list's size after the last Add or Remove; Cut() leaves it as it was
//    (it bounds the cut, so a cut from a place beyond the list's end knocks off nothing).
//  - Items in the stack are held as Ref<>: one destroyed by something else reads as null.

#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Template.h"

namespace Platform {
class SplineFollower;
}

namespace Brawnfield {

class PlayerBehaviour;
class StackItemBehaviour;

class StackController : public Platform::Component {
public:
    /// The items, first collected first. Transient: do not store the reference.
    const std::vector<Platform::Ref<StackItemBehaviour>>& Stack() const { return _stack; }
    int Count() const { return static_cast<int>(_stack.size()); }
    /// The list's size after the last Add or Remove.
    int StackCount() const { return _stackCount; }
    /// The most items the stack has held at once.
    int MaxCount() const { return _maxCount; }
    bool Contains(const StackItemBehaviour* item) const;

    /// Appends the item (nothing when it is already in) and lets it trail the player's follower
    /// (the first item) or the item that was last until now.
    void Add(StackItemBehaviour* item);
    void Remove(StackItemBehaviour* item);
    /// Knocks off every item from place `afterIndex` up to StackCount(): each stops, flies off
    /// sideways and lies on the path again (RandomJump), and leaves the list.
    void Cut(int afterIndex);

    /// The player this stack belongs to (on the same object). Transient.
    PlayerBehaviour* Player() const;

    void Awake() override;

private:
    std::vector<Platform::Ref<StackItemBehaviour>> _stack;
    int _stackCount = 0;
    int _maxCount = 0;
    Platform::Ref<PlayerBehaviour> _player;
};

}  // namespace Brawnfield
