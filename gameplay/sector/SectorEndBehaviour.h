#pragma once
// The open-ended finale at the end of a level's path (the other way a level ends is the finish
// line, gameplay/finish).
//
// A sector is a stretch of path `_sectorLength` long that starts at a multiplier gate ("X1",
// "X2", ...) and holds one obstacle drawn at random from `_obstacles`, placed half a sector past
// the gate. When the player reaches the gate, the body part the obstacle tests decides
// (IsPlayable): strong enough, the gate opens, the finale is on (IsEndGameStarted, speed 7), the
// path grows by one sector and the next sector is built on it; too weak, the player stops and
// dances and the level is won 1 s (real time) later. The obstacles shrink the parts in the
// finale, so it lasts as long as the body holds out.
//
// Lifecycle:
//  - The sector placed in the level initializes itself when it starts (gate 1) and sets the
//    level's FirstSectorCreated. Sectors the finale builds are initialized by the sector that
//    built them, at once, and do nothing when they start.
//  - A passed sector loses its gate 0.25 s (real time) after the contact and is destroyed,
//    with its obstacle, 2 s after that. An obstacle template must finish its play inside that
//    time at the finale's speed, and must carry its own SplineFollower at its root (it is placed
//    by distance along the path).
//  - Destroying a sector kills its transform's tweens and its pending calls.
//
// The path's growth leaves the player where it is on screen. Our followers measure distance from
// the path's start, which an append does not change, so nothing needs re-placing as long as the
// path already laid keeps its shape. The growth sees to that: the curve's last segment bends
// towards a mirror image of the point before its end, so a path that does not end straight first
// gets a point exactly there, and the new sector then runs straight on along the last chord.
//
// Template fields: "_obstacles" ({"m_keys": ["WALL", ...], "m_values": ["Prefabs/...", ...]}),
// "_sectorTemplate" (the template this sector is made from, for the next one), "_sectorLength".

#include "foundation/utils/SerializableDictionary.h"
#include "platform/core/Event.h"
#include "platform/core/GameObject.h"
#include "platform/core/Template.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Collider;
class Spline;
class SplineFollower;
}  // namespace Platform

namespace Brawnfield {

class GateBehaviour;
class PlayerBehaviour;
class PlayerUpgradeBehaviour;

class SectorEndBehaviour : public Platform::Component {
public:
    enum class Obstacles { WALL = 0, JUMP = 1, SLIDER = 2, MASS = 3 };
    using ObstacleDictionary = ZephyrUtils::SerializableDictionary<Obstacles, Platform::TemplateRef>;

    /// Raised at every gate contact that counts, with the gate's number and whether it opened.
    static Platform::Event<int, bool>& GateReached();
    static void ResetEvents();

    /// Whether `body` can take on an obstacle of `type`: head, butt or legs above 3, arms 4 or
    /// more; any other kind is always playable.
    static bool IsPlayable(Obstacles type, const PlayerUpgradeBehaviour& body);

    /// Sets the sector up at `splinePos` (distance along the player's path) with gate number
    /// `gateNo`: closes and numbers the gate, names the object "Sector N", grows the path by one
    /// sector and places the obstacle (CreateSector).
    void Initialize(float splinePos, int gateNo);
    /// Draws the sector's obstacle and places it half a sector past the gate.
    void CreateSector();
    /// Whether the level's player can take on this sector's obstacle now.
    bool IsObstaclePlayable() const;

    int GateNumber() const { return _gateNumber; }
    Obstacles ObstacleType() const { return _obstacleType; }
    /// The obstacle placed in this sector, or null. Transient.
    Platform::GameObject* Obstacle() const { return _obstacle.Get(); }
    /// The sector's gate, or null (none under it, or removed after it opened). Transient.
    GateBehaviour* Gate() const;
    bool GatesOpened() const { return _gatesOpened; }
    float SplinePos() const { return _splinePos; }
    float SectorLength() const { return _sectorLength; }
    const ObstacleDictionary& ObstacleTemplates() const { return _obstacles; }

    void Awake() override;
    void Start() override;
    void OnTriggerEnter(Platform::Collider& other) override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    /// The path the level's player runs on (its follower's spline), or null.
    Platform::Spline* PlayerPath() const;
    /// Appends (at least) one sector to `path` without moving any of the path already laid.
    void GrowPath(Platform::Spline& path);
    void PassGate(PlayerBehaviour& player);
    void StopAtGate(PlayerBehaviour& player);

    ObstacleDictionary _obstacles;
    Platform::TemplateRef _sectorTemplate;
    float _sectorLength = 20.0f;
    Platform::Ref<GateBehaviour> _gateBehaviour;
    Platform::Ref<Platform::SplineFollower> _splineController;
    bool _gatesOpened = false;
    bool _stopped = false;
    float _splinePos = 0.0f;
    Platform::TweenHandle _destroyTween, _destroyTween2, _completeCall;
    int _gateNumber = 0;
    Platform::Ref<Platform::GameObject> _obstacle;
    Obstacles _obstacleType = Obstacles::WALL;
    Platform::Ref<PlayerBehaviour> _playerBehaviour;
};

using ObstacleDictionary = SectorEndBehaviour::ObstacleDictionary;

std::span<const Platform::EnumName> EnumNames(SectorEndBehaviour::Obstacles);

/// Registers "SectorEndBehaviour".
void RegisterSectorComponents();

}  // namespace Brawnfield
