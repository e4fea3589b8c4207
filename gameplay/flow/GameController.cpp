/*
 * Drives the loop from one level to the next. Setup opens the loading panel and waits for the GM
 * client; the controller then marks itself initialized and loads a level behind the fade.
 * InGameController's events carry control back here: GameStarted starts progress tracking, and
 * GameEnded stops it, raises the player's level on success, disposes of the level and loads again.
 * Both handlers are subscribed anew for each load and drop themselves when they fire.
 */
#include "gameplay/flow/GameController.h"

#include "analytics/ZepAnalyticsController.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/flow/InGameController.h"
#include "gameplay/level/CrossfadeBehaviour.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmPlayerProgress.h"
#include "navigation/Panels.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/input/Input.h"
#include "platform/tween/Tween.h"

namespace Brawnfield {

namespace {
struct GameEvents {
    Platform::Event<bool> initialized;
    Platform::Event<> insufficientFunds;
};
GameEvents& Events() {
    static GameEvents events;
    return events;
}
}  // namespace

Platform::Event<bool>& GameController::Initialized() { return Events().initialized; }
Platform::Event<>& GameController::InsufficientFundOccured() { return Events().insufficientFunds; }
void GameController::ResetEvents() { Events() = GameEvents{}; }

void GameController::SetIsInitialized(bool value) {
    if (_isInitialized == value) return;
    _isInitialized = value;
    if (Initialized().HasListeners()) Initialized().Raise(value);
}

void GameController::DoAfterInitialized(std::function<void()> action) {
    if (_isInitialized) {
        if (action) action();
        return;
    }
    // The handler needs its own id to unsubscribe, but Subscribe returns the id only after the
    // handler exists; the shared pointer lets the handler read the value filled in afterwards.
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = Initialized().Subscribe([this, id, action = std::move(action)](bool) {
        // A change back to false raises the event too; the handler then stays subscribed and goes
        // on waiting for true.
        if (!_isInitialized) return;
        Initialized().Unsubscribe(*id);
        if (action) action();
    });
}

void GameController::InsufficientFunds() {
    if (InsufficientFundOccured().HasListeners()) InsufficientFundOccured().Raise();
}

void GameController::OnSetUp() {
    HalStats::PlayerStats::Initialize(PlayerData::Stats());
    Platform::Input::SetMultiTouchEnabled(false);
    if (auto* panels = ZephyrNavigation::Nav::Panel()) panels->Open(GameContentTypes::LoadingPanel);
    // The GM client may become ready after this object is gone, so the callback holds a Ref and
    // does nothing when it no longer resolves.
    Platform::Ref<GameController> self(this);
    ZephyrGM::ZepGmControllerBase::DoAfterInitialized([self] {
        if (GameController* game = self.Get()) game->InitializeGame();
    });
}

void GameController::InitializeGame() {
    Platform::Engine::Get().SetTargetFrameRate(60);
    SetIsInitialized(true);
    Platform::Tweens::SetCapacity(600, 100);
    LoadMiniGame();
}

void GameController::LoadMiniGame() {
    CrossfadeBehaviour* fade = CrossfadeBehaviour::Instance();
    auto loadLevel = [] {
        if (InGameController* inGame = InGameController::Instance())
            inGame->Initialize([] {
                if (CrossfadeBehaviour* f = CrossfadeBehaviour::Instance()) f->EndTransition(nullptr);
            });
    };
    if (fade)
        fade->BeginTransition(loadLevel);
    else
        loadLevel();
    // Dropping the old ids first keeps one handler per event if a load starts before the previous
    // handlers fired; with two, one won level would raise the player's level twice.
    InGameController::GameStarted().Unsubscribe(_gameStartedSub);
    InGameController::GameEnded().Unsubscribe(_gameEndedSub);
    _gameStartedSub = InGameController::GameStarted().Subscribe([this] { OnGameStarted(); });
    _gameEndedSub = InGameController::GameEnded().Subscribe([this](bool success) { OnGameEnded(success); });
}

void GameController::OnGameStarted() {
    InGameController::GameStarted().Unsubscribe(_gameStartedSub);
    _gameStartedSub = 0;
    if (auto* progress = ZephyrGM::ZepGm::PlayerProgress()) progress->StartProgress();
}

void GameController::OnGameEnded(bool success) {
    InGameController::GameEnded().Unsubscribe(_gameEndedSub);
    _gameEndedSub = 0;
    if (!PlayerData::FirstLevelCompleted()) {
        ZephyrAnalytics::ZepAnalyticsController::ReportFirstLevelCompleted();
        PlayerData::SetFirstLevelCompleted(true);
    }
    if (auto* progress = ZephyrGM::ZepGm::PlayerProgress()) progress->StopProgress(success ? 1 : 0);
    // Progress is stopped above while PlayerLevel still names the level just played. After a
    // failure the number stays, so the same list entry is chosen again.
    if (success) PlayerData::SetPlayerLevel(PlayerData::PlayerLevel() + 1);
    // The old level goes before the next load, because InGameController holds a single level
    // reference and a new level overwrites it.
    if (InGameController* inGame = InGameController::Instance()) inGame->Dispose();
    if (auto* panels = ZephyrNavigation::Nav::Panel()) panels->Close();
    LoadMiniGame();
}

void GameController::OnApplicationPause(bool paused) {
    if (paused) HalStats::PlayerStats::SaveDirtyStats();
}

void GameController::OnApplicationQuit() { HalStats::PlayerStats::SaveDirtyStats(); }

namespace {
const Platform::ProcessReset kGameControllerReset{"GameController", Platform::ResetStage::Game,
                                                  &GameController::ResetEvents};
}  // namespace

}  // namespace Brawnfield
