/*
 * Ends a level when the player touches the finish trigger. The enter callback filters by tag,
 * finds the loaded level, announces the crossing through a process-wide event, calls for praise on
 * the in-game panel and then completes the level as a success.
 */
#include "gameplay/finish/FinisherBehaviour.h"

#include "gameplay/level/LevelBehaviour.h"
#include "platform/core/Console.h"
#include "platform/core/ProcessState.h"
#include "platform/physics/Collider.h"
#include "screens/panels/InGamePanel.h"

namespace Brawnfield {

namespace {
Platform::Event<>& ReachedEvent() {
    static Platform::Event<> event;
    return event;
}
}  // namespace

Platform::Event<>& FinisherBehaviour::Reached() { return ReachedEvent(); }
void FinisherBehaviour::ResetEvents() { ReachedEvent() = Platform::Event<>{}; }

void FinisherBehaviour::OnTriggerEnter(Platform::Collider& other) {
    if (!other.CompareTag("Player")) return;
    BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    if (!level) {
        Platform::Console::Error("Finish line '" + GetGameObject().Name() +
                                 "': no level is loaded to complete");
        return;
    }
    // Listeners run before Complete, so they still see the level unfinished. The null check above
    // comes first, so a crossing without a level is not announced.
    if (Reached().HasListeners()) Reached().Raise();
    InGamePanel::Praise();
    level->Complete(true, 0.0f);
}

namespace {
const Platform::ProcessReset kFinisherBehaviourReset{"FinisherBehaviour", Platform::ResetStage::Game,
                                                     &FinisherBehaviour::ResetEvents};
}  // namespace

}  // namespace Brawnfield
