#include "gameplay/flow/GameBoot.h"

#include "analytics/ZepAnalyticsController.h"
#include "analytics/ZepFacebookController.h"
#include "analytics/ZepGMAppsFlyerController.h"
#include "gameplay/Gameplay.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/debug/DebugOptions.h"
#include "gameplay/finish/FinisherBehaviour.h"
#include "gameplay/flow/GameController.h"
#include "gameplay/flow/InGameController.h"
#include "gameplay/input/InputController.h"
#include "gameplay/level/ConfettiBehaviour.h"
#include "gameplay/level/CrossfadeBehaviour.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/level/TrackBuilder.h"
#include "gameplay/sector/SectorEndBehaviour.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmControllerBase.h"
#include "navigation/Panels.h"
#include "platform/animation/Animation.h"
#include "platform/core/Template.h"
#include "platform/device/Application.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/sdk/Sdk.h"
#include "platform/spline/Spline.h"
#include "platform/ui/Ui.h"
#include "platform/web/WebRequest.h"
#include "screens/Screens.h"
#include "screens/common/CommonUiController.h"
#include "screens/common/IDFAAuthorizationOverlay.h"

namespace Brawnfield {

void RegisterGameComponents() {
    using Platform::ComponentRegistry;
    Platform::RegisterRenderComponents();
    Platform::RegisterUiComponents();
    Platform::RegisterPhysicsComponents();
    Platform::RegisterAnimationComponents();
    Platform::RegisterSplineComponents();
    ZephyrNavigation::RegisterNavigationComponents();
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

void ResetGameProcessState() {
    ZephyrGM::ZepGm::ResetProcessState();
    ZephyrAnalytics::ZepAnalyticsController::ResetStatics();
    ZephyrAnalytics::ZepGMAppsFlyerController::ResetStatics();
    ZephyrAnalytics::ZepFacebookController::Reset();
    Platform::Sdk::Sdks::Reset();
    DebugOptions::Unregister();
    Platform::Application::Reset();
    Platform::Web::SetExtraTrustedCaFile({});
    HalStats::PlayerStats::Reset();
    PlayerData::Reset();
    ZephyrNavigation::Nav::Reset();
    ZephyrUI::CommonUiController::Reset();
    ZephyrUI::IDFAAuthorizationOverlay::ResetEvents();
    GameController::ResetEvents();
    InGameController::ResetEvents();
    LevelBehaviour::ResetEvents();
    ConfettiBehaviour::ResetEvents();
    InputController::ResetEvents();
    SectorEndBehaviour::ResetEvents();
    FinisherBehaviour::ResetEvents();
}

}  // namespace Brawnfield
