/*
 * Condenses the state into one 64-bit number by feeding it, value by value, into a byte-wise hash.
 * Each optional group is preceded by a 1 or 0, so a missing group feeds different input from one
 * whose values are zero. The order of the Add calls is part of the result: swapping two of them
 * gives other numbers for the same state.
 */
#include "gameplay/debug/GameStateHash.h"

#include <bit>

#include "gameplay/data/PlayerData.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/player/PlayerBehaviour.h"

namespace Brawnfield {

namespace {
class Fnv1a {
public:
    void Add(uint64_t value) {
        // Takes the bytes from low to high by shifting, so the machine's byte order has no effect.
        for (int i = 0; i < 8; ++i) {
            _hash ^= static_cast<uint8_t>(value >> (8 * i));
            _hash *= 0x100000001b3ull;
        }
    }
    // Goes through uint32_t to avoid sign extension: -1 is fed as 0x00000000FFFFFFFF.
    void Add(int value) { Add(static_cast<uint64_t>(static_cast<uint32_t>(value))); }
    // Hashes the bit pattern, so 0.0f and -0.0f count as different.
    void Add(float value) { Add(static_cast<uint64_t>(std::bit_cast<uint32_t>(value))); }
    uint64_t Value() const { return _hash; }

private:
    uint64_t _hash = 0xcbf29ce484222325ull;
};
}  // namespace

uint64_t GameStateHash() {
    Fnv1a h;
    const bool stats = HalStats::PlayerStats::HasStat(StatKeys::CurrencyAmount) &&
                       HalStats::PlayerStats::HasStat(StatKeys::PlayerLevel);
    h.Add(stats ? 1 : 0);
    if (stats) {
        h.Add(PlayerData::CurrencyAmount());
        h.Add(PlayerData::PlayerLevel());
    }
    const BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    const PlayerBehaviour* player = level ? level->Player.Get() : nullptr;
    h.Add(player ? 1 : 0);
    if (!player) return h.Value();
    const Platform::Vec3 position = player->GetGameObject().GetTransform().Position();
    h.Add(position.x);
    h.Add(position.y);
    h.Add(position.z);
    const PlayerUpgradeBehaviour* body = player->Upgrade.Get();
    h.Add(body ? 1 : 0);
    if (body) {
        h.Add(body->HeadLevel());
        h.Add(body->ArmLevel());
        h.Add(body->LegLevel());
        h.Add(body->ButtLevel());
    }
    const StackController* stack = player->StackController.Get();
    h.Add(stack ? 1 : 0);
    if (stack) {
        h.Add(stack->Count());
        h.Add(stack->StackCount());
    }
    return h.Value();
}

}  // namespace Brawnfield
