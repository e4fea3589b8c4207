/*
 * Builds the level for the player's number, runs it and reports its end. Initialize instantiates a
 * template, and once the level is ready it shows the in-game panel, raises GameStarted and runs
 * the caller's callback. The level's Completed event starts a delayed routine that opens the
 * game-over panel, whose callback raises GameEnded; the owner then calls Dispose before the next
 * Initialize. If no level loads, the loading panel gets a message and the callback still runs.
 */
#include "gameplay/flow/InGameController.h"

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/tutorial/Tutorials.h"
#include "navigation/Panels.h"
#include "platform/core/Console.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Random.h"
#include "platform/core/Template.h"
#include "screens/gameover/GameOverPanel.h"
#include "screens/panels/LoadingPanel.h"

namespace Brawnfield {

namespace {
struct InGameEvents {
    Platform::Event<> started;
    Platform::Event<bool> ended;
    Platform::Event<const std::string&> loadingFailed;
};
InGameEvents& Events() {
    static InGameEvents events;
    return events;
}

void StopTutorialIfAny() {
    TutorialController* tutorials = TutorialController::Instance();
    if (tutorials && tutorials->ActiveTutorial()) tutorials->StopActiveTutorial();
}
}  // namespace

Platform::Event<>& InGameController::GameStarted() { return Events().started; }
Platform::Event<bool>& InGameController::GameEnded() { return Events().ended; }
Platform::Event<const std::string&>& InGameController::LoadingFailedEvent() { return Events().loadingFailed; }
void InGameController::ResetEvents() { Events() = InGameEvents{}; }

void InGameController::Fields(Platform::FieldVisitor& f) { f.Field("_levelList", _levelList); }

void InGameController::Initialize(std::function<void()> callback) {
    const int count = static_cast<int>(_levelList.size());
    // An empty list has to leave here, as the remainder below would divide by zero.
    if (count == 0) {
        const std::string reason =
            "The level list is empty: add level names to InGameController's \"_levelList\" "
            "in the scene (each name N needs resources/Levels/Level_N.json)";
        Platform::Console::Error(reason);
        LoadingFailed(callback, reason);
        return;
    }
    // Player level 5 with 3 names gives 4 % 3 = 1, the second name. The player level must be at
    // least 1, since % keeps a negative sign and the result becomes an index.
    const int first = (PlayerData::PlayerLevel() - 1) % count;
    // A level that cannot be built is skipped: the next name of the list is tried.
    for (int attempt = 0; attempt < count; ++attempt) {
        // The search wraps round and tries each entry at most once: with 3 names and first = 2 the
        // order is 2, 0, 1.
        const std::string& name = _levelList[static_cast<size_t>((first + attempt) % count)];
        auto built = Platform::Resources::Instantiate("Levels/Level_" + name);
        if (!built) continue;  // the loader has logged the file and the problem
        LevelBehaviour* level = (*built)->GetComponent<LevelBehaviour>();
        if (!level) {
            Platform::Console::Error("Level 'Levels/Level_" + name +
                                     "' has no LevelBehaviour on its root; skipped");
            // The object is already built at this point, so it is destroyed before the next name
            // is tried; otherwise it would stay in the scene beside the level that does load.
            Platform::Destroy(*built);
            continue;
        }
        _currentLevel = level;
        _currentLevelName = name;
        level->Initialize([this, callback] {
            if (auto* panels = ZephyrNavigation::Nav::Panel())
                panels->ChangePanel(GameContentTypes::InGamePanel);
            StartGame();
            if (callback) callback();
        });
        return;
    }
    const std::string reason = "No level of the level list (" + std::to_string(count) +
                               (count == 1 ? " name" : " names") +
                               ") could be loaded; each refusal is logged above";
    Platform::Console::Error(reason + "; the game waits on the loading panel");
    LoadingFailed(callback, reason);
}

void InGameController::LoadingFailed(const std::function<void()>& callback, const std::string& reason) {
    _currentLevel.Reset();
    _currentLevelName.clear();
    // A refused level may have started its first tutorial while it woke.
    StopTutorialIfAny();
    if (auto* panels = ZephyrNavigation::Nav::Panel())
        if (auto* loading = dynamic_cast<LoadingPanel*>(panels->GetPanelView(GameContentTypes::LoadingPanel)))
            loading->ShowMessage("No level could be loaded.\nSee the log for the file and the problem.");
    if (callback) callback();  // lifts the fade so the loading panel and its message show
    if (LoadingFailedEvent().HasListeners()) LoadingFailedEvent().Raise(reason);
}

void InGameController::StartGame() {
    // Subscribed before GameStarted is raised, so a level that completes from within a listener is
    // still noticed. Removing the old id first keeps one completion from being handled twice.
    LevelBehaviour::Completed().Unsubscribe(_completedSub);
    _completedSub =
        LevelBehaviour::Completed().Subscribe([this](bool success) { OnLevelCompleted(success); });
    if (GameStarted().HasListeners()) GameStarted().Raise();
}

void InGameController::OnLevelCompleted(bool isSuccess) {
    EndGame(isSuccess);
    // Most levels end long after their prompt was answered; only a prompt still up is stopped
    // (stopping none is a warning meant for misuse, not for every level's end).
    StopTutorialIfAny();
}

void InGameController::EndGame(bool success) {
    // With the subscription gone, a second Completed during the one-second wait cannot open
    // another game-over panel.
    LevelBehaviour::Completed().Unsubscribe(_completedSub);
    _completedSub = 0;
    ZephyrCoroutine::CoroutineController::StartCoroutine(EndGameRoutine(success));
}

// Being static and taking its argument by value, the routine needs no controller to survive the
// wait: the coroutine keeps its own copy of success, and the panel's callback captures another.
Platform::Routine InGameController::EndGameRoutine(bool success) {
    co_yield Platform::WaitForSeconds{1.0f};
    Platform::Console::Log("GameoverPanel");
    const int earnedCoin = Platform::Random::Range(100, 200);
    if (auto* panels = ZephyrNavigation::Nav::Panel())
        panels->ChangePanel(std::make_shared<GameOverPanelParams>(success, earnedCoin, [success] {
            if (GameEnded().HasListeners()) GameEnded().Raise(success);
        }));
}

void InGameController::Dispose() {
    // The reference is null if nothing was loaded or the object is already destroyed; then only
    // the fields are cleared, so a repeated call changes nothing.
    if (LevelBehaviour* level = _currentLevel.Get()) {
        level->Dispose();
        Platform::Destroy(&level->GetGameObject());
    }
    _currentLevel.Reset();
    _currentLevelName.clear();
}

namespace {
const Platform::ProcessReset kInGameControllerReset{"InGameController", Platform::ResetStage::Game,
                                                    &InGameController::ResetEvents};
}  // namespace

}  // namespace Brawnfield
