#pragma once
// The obstacles of the path: brick walls, jump pads, sliders with their rails, trampolines and
// cutters (one header each in this folder), and what they share.

#include <string_view>

namespace Platform {
class GameObject;
}

namespace Brawnfield {

class BrawnfieldLevelBehaviour;
class PlayerBehaviour;
class PlayerUpgradeBehaviour;

/// Registers "WallBehaviour", "BrickBehaviour", "JumpBehaviour", "SliderBehaviour",
/// "PipeBehaviour", "TrampolineBehaviour", "CutterObstacleBehaviour", "FlexMesh" and the road's
/// "TrackGap" that jump pads and sliders carry.
void RegisterObstacleComponents();

/// The layer of blown-away bricks, set up so that the player's limbs do not push them.
int IgnorePlayerHitLayer();

/// Writes what a body part must reach on an obstacle's sign (the first TextMesh under `sign`,
/// which may be null): the part's name over the level in the door bars' terms ("HEAD" over
/// "%40" for level 4).
void ShowRequirement(Platform::GameObject* sign, std::string_view part, int level);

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
