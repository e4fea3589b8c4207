/*
 * Start-up code that fills two engine-side tables: the physics layers the game refers to by name,
 * and the registry that turns a component name in a template into a C++ class. It keeps no state
 * of its own and creates no objects; a single call runs straight through layers, engine
 * components, then game components. Run it before loading a template that uses these names, since
 * the loader can only build components it has been told about.
 */
#include "gameplay/Gameplay.h"

#include "gameplay/bot/AutoPlayer.h"
#include "gameplay/character/CharacterModel.h"
#include "gameplay/creative/CreativeController.h"
#include "gameplay/doors/DoorBehaviour.h"
#include "gameplay/doors/DoorController.h"
#include "gameplay/finish/FinisherBehaviour.h"
#include "gameplay/input/InputController.h"
#include "gameplay/level/TrackPieces.h"
#include "gameplay/obstacles/Obstacles.h"
#include "gameplay/pickups/MassBehaviour.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/pickups/StackItemBehaviour.h"
#include "gameplay/player/PathPieces.h"
#include "gameplay/player/PlayerAnimationBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "gameplay/sector/SectorEndBehaviour.h"
#include "gameplay/tutorial/Tutorials.h"
#include "platform/animation/Animation.h"
#include "platform/core/Template.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/spline/Spline.h"
#include "platform/ui/Ui.h"

namespace Brawnfield {

void RegisterGameplayComponents() {
    Platform::Physics::DefineLayer(GameLayers::Ground);
    Platform::Physics::DefineLayer(GameLayers::Ragdoll);
    // The layer's text has spaces, "Ignore Player Hit", unlike the constant's name, so data that
    // names this layer must spell it with the spaces.
    Platform::Physics::DefineLayer(GameLayers::IgnorePlayerHit);

    // The engine components the game's prefabs are made of.
    Platform::RegisterPhysicsComponents();
    Platform::RegisterAnimationComponents();
    Platform::RegisterSplineComponents();
    Platform::RegisterRenderComponents();
    Platform::RegisterUiComponents();

    using Platform::ComponentRegistry;
    // In each of these calls the string is the name templates use and the type argument is the
    // class behind it. Renaming a class leaves existing templates working as long as its string
    // stays; changing the string breaks templates that still hold the old one.
    ComponentRegistry::Register<InputController>("InputController");
    ComponentRegistry::Register<TutorialController>("TutorialController");
    ComponentRegistry::Register<TapTutorial>("TapTutorial");
    ComponentRegistry::Register<HoldTutorial>("HoldTutorial");
    ComponentRegistry::Register<DragTutorial>("DragTutorial");
    ComponentRegistry::Register<FakeCursor>("FakeCursor");
    ComponentRegistry::Register<PlayerBehaviour>("PlayerBehaviour");
    ComponentRegistry::Register<PathController>("PathController");
    ComponentRegistry::Register<ParticleTrigger>("ParticleTrigger");
    ComponentRegistry::Register<PlayerAnimationBehaviour>("PlayerAnimationBehaviour");
    ComponentRegistry::Register<PlayerUpgradeBehaviour>("PlayerUpgradeBehaviour");
    ComponentRegistry::Register<FinisherBehaviour>("FinisherBehaviour");
    ComponentRegistry::Register<CharacterModel>("CharacterModel");
    ComponentRegistry::Register<CharacterSkin>("CharacterSkin");
    ComponentRegistry::Register<CharacterPose>("CharacterPose");
    // The bot is registered like any other component, so a template can attach it and set its
    // TouchDelay, MaxStepPixels and Skill fields; with Skill at 1 or more it never errs on
    // purpose.
    ComponentRegistry::Register<AutoPlayer>("AutoPlayer");
    ComponentRegistry::Register<StackController>("StackController");
    ComponentRegistry::Register<StackItemBehaviour>("StackItemBehaviour");
    ComponentRegistry::Register<MoneyBehaviour>("MoneyBehaviour");
    ComponentRegistry::Register<MassBehaviour>("MassBehaviour");
    ComponentRegistry::Register<TrackPieces>("TrackPieces");
    ComponentRegistry::Register<AssetController>("AssetController");
    ComponentRegistry::Register<DoorController>("DoorController");
    ComponentRegistry::Register<DoorBehaviour>("DoorBehaviour");
    ComponentRegistry::Register<GateBehaviour>("GateBehaviour");
    // These last three groups keep their own lists, so a component that is absent above may be
    // registered by one of them.
    RegisterObstacleComponents();
    RegisterSectorComponents();
    RegisterCreativeComponents();
}

}  // namespace Brawnfield
