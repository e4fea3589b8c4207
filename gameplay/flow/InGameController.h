#pragma once
// Loads the level template for the player's level, starts it, and after the level's end
// opens the game-over panel; disposes of the level when the game flow asks.

#include <functional>
#include <string>
#include <vector>

#include "foundation/SingletonBehaviour.h"
#include "gameplay/level/LevelBehaviour.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"

namespace Brawnfield {

class InGameController : public ZephyrUtils::SingletonBehaviour<InGameController> {
public:
    /// A level has been loaded and play begins.
    static Platform::Event<>& GameStarted();
    /// The game-over panel reported that it is done, with the level's result.
    static Platform::Event<bool>& GameEnded();
    /// No level of the list could be loaded (each refusal has been logged); the reason.
    static Platform::Event<const std::string&>& LoadingFailedEvent();
    static void ResetEvents();

    /// Level names; template "Levels/Level_" + name is used for player level L at
    /// (L - 1) mod count.
    const std::vector<std::string>& Levels() const { return _levelList; }
    /// Replaces the level list (a launcher playing one level); takes effect at the next load.
    void SetLevels(std::vector<std::string> names) { _levelList = std::move(names); }
    /// The level now loaded, or null. Transient.
    LevelBehaviour* CurrentLevel() const { return _currentLevel.Get(); }
    /// The name of the level now loaded ("" when none).
    const std::string& CurrentLevelName() const { return _currentLevelName; }

    /// Loads and starts the level for the player's level; `callback` runs once play has
    /// begun. A level that cannot be loaded is skipped (the next one in the list is tried);
    /// with none loadable the loading panel stays up with a message.
    void Initialize(std::function<void()> callback);
    /// Disposes of the current level and destroys its object.
    void Dispose();

    void Fields(Platform::FieldVisitor& f) override;

protected:
    void OnSetUp() override {}

private:
    void LoadingFailed(const std::function<void()>& callback, const std::string& reason);
    void StartGame();
    void OnLevelCompleted(bool isSuccess);
    void EndGame(bool success);
    static Platform::Routine EndGameRoutine(bool success);

    std::vector<std::string> _levelList;
    Platform::Ref<LevelBehaviour> _currentLevel;
    std::string _currentLevelName;
    Platform::SubscriptionId _completedSub = 0;
};

}  // namespace Brawnfield
