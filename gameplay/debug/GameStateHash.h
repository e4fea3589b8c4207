#pragma once
// One number for the state a replay must reproduce: the player's position, its body levels
// and stack, the currency and the player level. Two runs that agree on it frame after frame
// played the same game.

#include <cstdint>

namespace Brawnfield {

/// FNV-1a over the state above; parts that do not exist yet (no level loaded, stats not
/// loaded) count as absent. Cheap: no scene walk, a few lookups.
uint64_t GameStateHash();

}  // namespace Brawnfield
