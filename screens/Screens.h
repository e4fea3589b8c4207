#pragma once
// The game's screens: the loading, in-game and game-over panels, the currency display, the
// coin flight and the league table. Their layouts are prefabs under resources/Prefabs/UI/.

namespace Brawnfield {

/// Registers the screen components with the template registry: "LoadingPanel",
/// "InGamePanel", "GameOverPanel", "CurrencyElement", "MovingCoinAnimator" and the league
/// table's "Leaderboard..." components. Idempotent.
void RegisterScreenComponents();

}  // namespace Brawnfield
