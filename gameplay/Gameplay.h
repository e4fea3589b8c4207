#pragma once
// The gameplay module's start-up: names the game's physics layers and makes its components
// known to templates. The launcher (and tests that load the game's prefabs) call it once.

namespace Brawnfield {

/// The game's own physics layers.
struct GameLayers {
    static constexpr const char* Ground = "Ground";
    static constexpr const char* Ragdoll = "Ragdoll";
    static constexpr const char* IgnorePlayerHit = "Ignore Player Hit";
};

/// Defines the game's layers and registers the player, input, tutorial, finish-line and sector
/// components (and the engine components their prefabs use) with the template registry.
/// Safe to call more than once.
void RegisterGameplayComponents();

}  // namespace Brawnfield
