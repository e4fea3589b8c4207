#pragma once
// The spine of the game: boots once the GM client is ready, then loads one level after
// another behind the colour fade, shows the game-over panel after each and advances the
// player's level on success. There is no menu: the loop never ends.

#include <functional>

#include "foundation/SingletonBehaviour.h"
#include "platform/core/Event.h"

namespace Brawnfield {

class GameController : public ZephyrUtils::SingletonBehaviour<GameController> {
public:
    /// Raised when IsInitialized changes, with the new value.
    static Platform::Event<bool>& Initialized();
    /// Raised by InsufficientFunds() (the currency display shakes).
    static Platform::Event<>& InsufficientFundOccured();

    bool IsInitialized() const { return _isInitialized; }
    void SetIsInitialized(bool value);
    /// Runs `action` now when initialized, else once when initialization completes.
    void DoAfterInitialized(std::function<void()> action);
    /// For screens that spend currency and find too little.
    void InsufficientFunds();

    /// Loads the level of the player's level behind the fade and starts it.
    void LoadMiniGame();

    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

    /// Clears the static events (a fresh process).
    static void ResetEvents();

protected:
    void OnSetUp() override;

private:
    void InitializeGame();
    void OnGameStarted();
    void OnGameEnded(bool success);

    bool _isInitialized = false;
    Platform::SubscriptionId _gameStartedSub = 0, _gameEndedSub = 0;
};

}  // namespace Brawnfield
