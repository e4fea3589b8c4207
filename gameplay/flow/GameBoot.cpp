/*
 * Fills the component registry in one function, going from the platform's own groups to the
 * navigation, GM and analytics components, then to the game's screens, gameplay and flow
 * controllers, and last initialises two framework UI controllers. It has to run before a scene or
 * template that names one of these components is built, since the registry ties the name to the
 * C++ type.
 */
#include "gameplay/flow/GameBoot.h"

#include "analytics/ZepAnalyticsController.h"
#include "analytics/ZepGMAppsFlyerController.h"
#include "gameplay/Gameplay.h"
#include "gameplay/flow/GameController.h"
#include "gameplay/flow/InGameController.h"
#include "gameplay/input/InputController.h"
#include "gameplay/level/ConfettiBehaviour.h"
#include "gameplay/level/CrossfadeBehaviour.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/level/TrackBuilder.h"
#include "gm/ZepGmControllerBase.h"
#include "navigation/Panels.h"
#include "platform/animation/Animation.h"
#include "platform/core/Template.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/spline/Spline.h"
#include "platform/ui/Ui.h"
#include "screens/Screens.h"
#include "screens/common/CommonUiController.h"

namespace Brawnfield {

void RegisterGameComponents() {
    using Platform::ComponentRegistry;
    Platform::RegisterRenderComponents();
    Platform::RegisterUiComponents();
    Platform::RegisterPhysicsComponents();
    Platform::RegisterAnimationComponents();
    Platform::RegisterSplineComponents();
    ZephyrNavigation::RegisterNavigationComponents();
    // The string is the key by which data refers to the type, and it need not match the class:
    // ZepGmControllerBase goes by "ZepGmController". Changing a key breaks data that uses it,
    // while renaming the class alone does not.
    ComponentRegistry::Register<ZephyrGM::ZepGmControllerBase>("ZepGmController");
    ComponentRegistry::Register<ZephyrAnalytics::ZepAnalyticsController>("ZepAnalyticsController");
    ComponentRegistry::Register<ZephyrAnalytics::ZepGMAppsFlyerController>("ZepGMAppsFlyerController");
    RegisterScreenComponents();
    RegisterGameplayComponents();
    ComponentRegistry::Register<GameController>("GameController");
    ComponentRegistry::Register<InGameController>("InGameController");
    ComponentRegistry::Register<LevelBehaviour>("LevelBehaviour");
    ComponentRegistry::Register<BrawnfieldLevelBehaviour>("BrawnfieldLevelBehaviour");
    ComponentRegistry::Register<CrossfadeBehaviour>("CrossfadeBehaviour");
    ComponentRegistry::Register<ConfettiBehaviour>("ConfettiBehaviour");
    ComponentRegistry::Register<TrackBuilder>("TrackBuilder");
    ComponentRegistry::Register<PathDecorator>("PathDecorator");
    // The framework's screen controllers hook up once per process, before the scene loads.
    ZephyrUI::CommonUiController::Initialize();
    ZephyrUI::AdUiController::Initialize();
}

}  // namespace Brawnfield
