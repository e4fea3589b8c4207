#pragma once
// The obstacles of the path: brick walls, jump pads, sliders with their rails, trampolines and
// cutters (one header each in this folder), and what they share.

#include <string_view>

namespace Brawnfield {

class BrawnfieldLevelBehaviour;
class PlayerBehaviour;
class PlayerUpgradeBehaviour;

/// Registers "WallBehaviour", "BrickBehaviour", "JumpBehaviour", "SliderBehaviour",
/// "PipeBehaviour", "TrampolineBehaviour", "CutterObstacleBehaviour" and "FlexMesh".
void RegisterObstacleComponents();

/// The layer of blown-away bricks, set up so that the player's limbs do not push them.
int IgnorePlayerHitLayer();

/// What an obstacle reaches when the player touches it: the loaded level, its player and the
/// player's body growth. Any of them may be null; `Find` logs one line naming `obstacle` for
/// the first one missing.
struct LevelContext {
    BrawnfieldLevelBehaviour* level = nullptr;
    PlayerBehaviour* player = nullptr;
    PlayerUpgradeBehaviour* body = nullptr;

    static LevelContext Find(std::string_view obstacle);
    bool HasAll() const { return level && player && body; }
    bool IsEndGameStarted() const;
};

}  // namespace Brawnfield
