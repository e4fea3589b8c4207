#pragma once
// The game's screens: the loading, in-game and game-over panels, the currency display, the
// coin flight, the league table, the framework's common popup and overlays, praise words,
// buttons and UI scaling. Their layouts are prefabs under resources/Prefabs/UI/ (the whole UI
// of the main scene is Prefabs/UI/GameUI).

namespace Brawnfield {

/// Registers the screen components with the template registry: "LoadingPanel",
/// "InGamePanel", "GameOverPanel", "CurrencyElement", "MovingCoinAnimator", the league
/// table's "Leaderboard..." components, "UpdateRequiredPopup", "LoadingOverlay",
/// "NoInternetOverlay", "IDFAAuthorizationOverlay", "AdsNotReadyOverlay", "ConsentOverlay",
/// "ZepButton", "SuccessWordsElement", "UIScaleUtility", "RewardedButtonBehaviour". Idempotent.
void RegisterScreenComponents();

}  // namespace Brawnfield
