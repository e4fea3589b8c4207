/*
 * Gives the obstacles their common ground: component registration, the layer for flying bricks,
 * the text on signs and the lookup of what a touch acts on. LevelContext::Find walks from the
 * loaded level to its player and on to that player's body, stopping at the first gap. A context is
 * therefore filled from the front: a set `body` implies a set `player` and `level`, and an
 * obstacle can test just the last part it needs.
 */
#include "gameplay/obstacles/Obstacles.h"

#include <string>

#include "gameplay/Gameplay.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/level/TrackBuilder.h"
#include "gameplay/obstacles/CutterObstacleBehaviour.h"
#include "gameplay/obstacles/FlexMesh.h"
#include "gameplay/obstacles/JumpBehaviour.h"
#include "gameplay/obstacles/SliderBehaviour.h"
#include "gameplay/obstacles/TrampolineBehaviour.h"
#include "gameplay/obstacles/WallBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/core/Console.h"
#include "platform/core/Format.h"
#include "platform/core/Template.h"
#include "platform/physics/Physics.h"
#include "platform/render/Renderers.h"

namespace Brawnfield {

void RegisterObstacleComponents() {
    using Platform::ComponentRegistry;
    ComponentRegistry::Register<WallBehaviour>("WallBehaviour");
    ComponentRegistry::Register<BrickBehaviour>("BrickBehaviour");
    ComponentRegistry::Register<JumpBehaviour>("JumpBehaviour");
    ComponentRegistry::Register<SliderBehaviour>("SliderBehaviour");
    ComponentRegistry::Register<PipeBehaviour>("PipeBehaviour");
    ComponentRegistry::Register<TrampolineBehaviour>("TrampolineBehaviour");
    ComponentRegistry::Register<CutterObstacleBehaviour>("CutterObstacleBehaviour");
    ComponentRegistry::Register<FlexMesh>("FlexMesh");
    ComponentRegistry::Register<TrackGap>("TrackGap");
}

// Looks up both layers and turns off collisions between them, unless that is already done; the
// check matters because each thrown brick calls this. A negative result means there is no such
// layer, and BrickBehaviour::ThrowMe then leaves the brick on its own layer.
int IgnorePlayerHitLayer() {
    const int layer = Platform::Physics::DefineLayer(GameLayers::IgnorePlayerHit);
    const int ragdoll = Platform::Physics::DefineLayer(GameLayers::Ragdoll);
    // The running player's limbs are kinematic bodies: they would bat flying bricks about.
    if (layer >= 0 && ragdoll >= 0 && !Platform::Physics::GetIgnoreLayerCollision(layer, ragdoll))
        Platform::Physics::IgnoreLayerCollision(layer, ragdoll, true);
    return layer;
}

void ShowRequirement(Platform::GameObject* sign, std::string_view part, int level) {
    if (!sign) return;
    auto* label = sign->GetComponentInChildren<Platform::TextMesh>(true);
    if (!label) {
        Platform::Console::Warning("The sign '" + sign->Name() + "' has no TextMesh to write on");
        return;
    }
    label->SetText(Platform::Format("{0}\n%{1}", part, level * 10));
}

LevelContext LevelContext::Find(std::string_view obstacle) {
    LevelContext c;
    c.level = BrawnfieldLevelBehaviour::Instance();
    if (!c.level) {
        Platform::Console::Error(std::string(obstacle) + ": no level is loaded");
        return c;
    }
    c.player = c.level->Player.Get();
    if (!c.player) {
        Platform::Console::Error(std::string(obstacle) + ": the level has no player (\"Player\")");
        return c;
    }
    c.body = c.player->Upgrade.Get();
    if (!c.body)
        Platform::Console::Error(std::string(obstacle) + ": the player has no PlayerUpgradeBehaviour");
    return c;
}

// A missing level counts as "not in the finale", so this may be asked of an incomplete context.
bool LevelContext::IsEndGameStarted() const { return level && level->IsEndGameStarted; }

}  // namespace Brawnfield
