/*
 * Announces the start and end of a level through static events that outlive any single level
 * object. Starting raises one event, sets the sky and runs a callback; ending raises a second
 * event at once and a third, carrying the result, after a delay. The derived level publishes
 * itself as the current instance when it wakes and starts the drag tutorial if a tutorial
 * controller exists.
 */
#include "gameplay/level/LevelBehaviour.h"

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/feedback/GameSounds.h"
#include "gameplay/level/ConfettiBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/tutorial/Tutorials.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Template.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"

namespace Brawnfield {

namespace {
struct LevelEvents {
    Platform::Event<> started, completeCalled;
    Platform::Event<bool> completed;
};
LevelEvents& Events() {
    static LevelEvents events;
    return events;
}
}  // namespace

Platform::Event<>& LevelBehaviour::Started() { return Events().started; }
Platform::Event<>& LevelBehaviour::CompleteCalled() { return Events().completeCalled; }
Platform::Event<bool>& LevelBehaviour::Completed() { return Events().completed; }

void LevelBehaviour::ResetEvents() { Events() = LevelEvents{}; }

void LevelBehaviour::Fields(Platform::FieldVisitor& f) { f.Field("_skybox", _skybox); }

void LevelBehaviour::Initialize(std::function<void()> onInitialized) {
    // Raised before the sky changes, so a listener still sees the previous skybox.
    Started().Raise();
    if (_skybox) Platform::RenderSettings::SetSkybox(_skybox);
    if (onInitialized) onInitialized();
}

void LevelBehaviour::Complete(bool isSuccess, float delayTime) {
    if (CompleteCalled().HasListeners()) CompleteCalled().Raise();
    GameSounds::Play(isSuccess ? Cue::Finish : Cue::LevelFailed);
    if (isSuccess) ConfettiBehaviour::Launch();
    // The delayed call captures the result and not this, so it does not touch the level object,
    // which may be gone by then. Listeners are looked up when the delay ends.
    ZephyrCoroutine::CoroutineController::DoAfterGivenTime(delayTime, [isSuccess] {
        if (Completed().HasListeners()) Completed().Raise(isSuccess);
    });
}

void BrawnfieldLevelBehaviour::Fields(Platform::FieldVisitor& f) {
    LevelBehaviour::Fields(f);
    f.Field("_isCreativeMode", _isCreativeMode);
    f.Field("Player", Player);
}

void BrawnfieldLevelBehaviour::Awake() {
    // The level that woke last replaces the one before it.
    _instance = this;
    if (TutorialController* tutorials = TutorialController::Instance())
        tutorials->Play(TutorialType::Drag, nullptr, "Drag To Start", 1.0f);
}

namespace {
const Platform::ProcessReset kLevelBehaviourReset{"LevelBehaviour", Platform::ResetStage::Game,
                                                  &LevelBehaviour::ResetEvents};
}  // namespace

}  // namespace Brawnfield
