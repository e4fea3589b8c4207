#pragma once
// The game's screens: the loading, in-game and game-over panels, the currency display and
// the coin flight. Their layouts are prefabs under resources/Prefabs/UI/.

namespace Brawnfield {

/// Registers the screen components with the template registry: "LoadingPanel",
/// "InGamePanel", "GameOverPanel", "CurrencyElement", "MovingCoinAnimator". Idempotent.
void RegisterScreenComponents();

}  // namespace Brawnfield
