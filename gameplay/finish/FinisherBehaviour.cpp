#include "gameplay/finish/FinisherBehaviour.h"

#include "gameplay/level/LevelBehaviour.h"
#include "platform/core/Console.h"
#include "platform/physics/Collider.h"
#include "screens/panels/InGamePanel.h"

namespace Brawnfield {

void FinisherBehaviour::OnTriggerEnter(Platform::Collider& other) {
    if (!other.CompareTag("Player")) return;
    BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    if (!level) {
        Platform::Console::Error("Finish line '" + GetGameObject().Name() +
                                 "': no level is loaded to complete");
        return;
    }
    InGamePanel::Praise();
    level->Complete(true, 0.0f);
}

}  // namespace Brawnfield
