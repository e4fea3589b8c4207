/*
 * Runs the level's finale as a chain of sectors, each with a gate and a randomly chosen obstacle
 * beyond it. Start sets up the first sector; every later one is built and initialized by PassGate
 * of the sector before it. Initialize closes the gate, lengthens the player's path and places the
 * obstacle, after which a contact with the player tests the body level that the obstacle demands.
 * A pass opens the gate, builds the next sector and removes this one after a delay; a failure
 * makes the player dance and completes the level. The level's FirstSectorCreated and
 * IsEndGameStarted flags are shared by the whole chain.
 */
#include "gameplay/sector/SectorEndBehaviour.h"

#include <optional>
#include <string>

#include "gameplay/doors/DoorBehaviour.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/core/Console.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Random.h"
#include "platform/physics/Collider.h"
#include "platform/spline/Spline.h"
#include "screens/panels/InGamePanel.h"

namespace Brawnfield {

using Platform::GameObject;
using Platform::Ref;
using Platform::Vec3;
namespace Tweens = Platform::Tweens;

namespace {
constexpr float kGateRemovalDelay = 0.25f;   // s, real time, after the contact
constexpr float kSectorRemovalDelay = 2.0f;  // s, real time, after the gate's removal
constexpr float kCompleteAfterDance = 1.0f;  // s, real time

/// Whether the path's last segment is a straight line: its points and the one before them lie
/// on one line (a path of two points always does).
bool EndsStraight(const Platform::Spline& path) {
    const size_t n = path.ControlPointCount();
    if (n < 3) return true;
    const Vec3 a = path.ControlPoint(n - 3), b = path.ControlPoint(n - 2), c = path.ControlPoint(n - 1);
    const Vec3 ab = b - a, bc = c - b;
    const float scale = glm::length(ab) * glm::length(bc);
    // The cross product's length is the two lengths times the sine of the angle between them, so
    // the tolerance is relative: a bend of up to about 0.006 degrees counts as straight at any
    // size. Coincident points give a scale of 0 and count as straight too.
    return scale <= 0.0f || glm::length(glm::cross(ab, bc)) <= 1e-4f * scale;
}

// A function-local static is built on first use, so subscribers need not care about the order in
// which static objects are initialized.
Platform::Event<int, bool>& GateReachedEvent() {
    static Platform::Event<int, bool> event;
    return event;
}

Platform::SplineFollower* FollowerOf(const PlayerBehaviour* player) {
    // Not SplineController(): the player may not have started yet when the first sector does.
    return player ? player->GetComponent<Platform::SplineFollower>() : nullptr;
}
}  // namespace

// The array is static, so the returned span stays valid after the call.
std::span<const Platform::EnumName> EnumNames(SectorEndBehaviour::Obstacles) {
    static constexpr Platform::EnumName names[] = {{"WALL", 0}, {"JUMP", 1}, {"SLIDER", 2}, {"MASS", 3}};
    return names;
}

Platform::Event<int, bool>& SectorEndBehaviour::GateReached() { return GateReachedEvent(); }
// Assigning an empty event drops all the listeners but keeps the object, so references handed out
// by GateReached still point at it.
void SectorEndBehaviour::ResetEvents() { GateReachedEvent() = Platform::Event<int, bool>{}; }

void SectorEndBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("_obstacles", _obstacles);
    f.Field("_sectorTemplate", _sectorTemplate);
    f.Field("_sectorLength", _sectorLength);
}

// The four tests ask for the same thing, level 4 or more: a part at 3 fails and at 4 passes. A
// value outside the enum counts as playable.
bool SectorEndBehaviour::IsPlayable(Obstacles type, const PlayerUpgradeBehaviour& body) {
    switch (type) {
        case Obstacles::WALL:
            return body.HeadLevel() > 3;
        case Obstacles::JUMP:
            return body.ButtLevel() > 3;
        case Obstacles::SLIDER:
            return body.LegLevel() > 3;
        case Obstacles::MASS:
            return body.ArmLevel() >= 4;
    }
    return true;
}

// Without a body the answer is false, so a contact ends in StopAtGate and the level still
// completes.
bool SectorEndBehaviour::IsObstaclePlayable() const {
    const PlayerBehaviour* player = _playerBehaviour.Get();
    const PlayerUpgradeBehaviour* body = player ? player->Upgrade.Get() : nullptr;
    if (!body) {
        Platform::Console::Error("Sector '" + GetGameObject().Name() +
                                 "': the level's player has no body to test; the gate stays shut");
        return false;
    }
    return IsPlayable(_obstacleType, *body);
}

GateBehaviour* SectorEndBehaviour::Gate() const { return _gateBehaviour.Get(); }

// Found here and not in Start, because PassGate calls Initialize on a new sector straight after
// instantiating it.
void SectorEndBehaviour::Awake() { _splineController = GetComponent<Platform::SplineFollower>(); }

void SectorEndBehaviour::Start() {
    BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    if (!level) {
        Platform::Console::Error("Sector '" + GetGameObject().Name() +
                                 "' started outside a level; it does nothing");
        return;
    }
    if (level->FirstSectorCreated) return;  // built by the finale: its creator initializes it
    Platform::SplineFollower* own = _splineController.Get();
    if (!own)
        Platform::Console::Error("Sector '" + GetGameObject().Name() +
                                 "' has no SplineFollower; it is placed at the path's start");
    // Marked on the level, so the Start of a later sector returns early and cannot number its gate
    // 1 again.
    level->FirstSectorCreated = true;
    Initialize(own ? own->Position() : 0.0f, 1);
}

// May return null when neither the player nor this sector has a spline; callers test for it.
Platform::Spline* SectorEndBehaviour::PlayerPath() const {
    if (Platform::SplineFollower* follower = FollowerOf(_playerBehaviour.Get()))
        if (Platform::Spline* path = follower->GetSpline()) return path;
    // A player in mid-jump has let go of its path: the sector's own one is the same path.
    const Platform::SplineFollower* own = _splineController.Get();
    return own ? own->GetSpline() : nullptr;
}

// The order matters: the path must be known before it can grow, and must have grown before this
// sector and its obstacle are placed along it.
void SectorEndBehaviour::Initialize(float splinePos, int gateNo) {
    BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    _playerBehaviour = level ? level->Player.Get() : nullptr;
    if (!_playerBehaviour)
        Platform::Console::Error("Sector '" + GetGameObject().Name() +
                                 "': the level has no player (\"Player\"); its gate will not open");

    _gateBehaviour = GetComponentInChildren<GateBehaviour>(true);
    if (GateBehaviour* gate = _gateBehaviour.Get()) {
        gate->CloseDoors();
        gate->Initialize(gateNo);
    } else {
        Platform::Console::Warning("Sector '" + GetGameObject().Name() + "' has no GateBehaviour under it");
    }
    // A number other than 0 also arms OnTriggerEnter, which ignores contacts until then.
    _gateNumber = gateNo;
    GetGameObject().SetName("Sector " + std::to_string(gateNo));

    Platform::Spline* path = PlayerPath();
    Platform::SplineFollower* own = _splineController.Get();
    if (!path)
        Platform::Console::Error("Sector '" + GetGameObject().Name() +
                                 "': the player runs on no path; the sector stays where it is");
    if (own && path) own->SetSpline(path);
    if (path) GrowPath(*path);

    _splinePos = splinePos;
    if (own && path) own->SetPosition(splinePos);
    CreateSector();
}

// Adds one or two control points so that the path reaches at least _sectorLength beyond its
// present end. On a curved end with a last chord of 10 and a sector length of 30, points go in at
// 10 and 30 past the end; with a chord of 40 the mirror point alone is enough. A straight end gets
// a single point at 30.
void SectorEndBehaviour::GrowPath(Platform::Spline& path) {
    const std::optional<size_t> last = path.LastVisibleControlPoint();
    if (!last) return;
    // The curve's last segment bends towards a mirror image of the point before its end. A new
    // point exactly there leaves the segment as it is; past it, on the same line, the path runs
    // on straight. So the path already laid never moves, and neither does anything on it.
    const Vec3 end = path.ControlPoint(*last);
    const Vec3 chord = end - path.ControlPoint(*last - 1);
    const float chordLength = glm::length(chord);
    // Two coincident points give no direction, so the path then continues along Forward.
    const Vec3 along = chordLength > 1e-5f ? chord / chordLength : Platform::Vectors::Forward;
    size_t at = *last;
    float grown = 0.0f;
    if (chordLength > 1e-5f && !EndsStraight(path)) {
        // The old index goes into the call and `at` then names the new point, so the second
        // insertion below follows it.
        if (!path.InsertControlPointAfter(at++, end + chord)) return;
        grown = chordLength;
    }
    if (grown < _sectorLength) path.InsertControlPointAfter(at, end + along * _sectorLength);
}

void SectorEndBehaviour::CreateSector() {
    // Shifts the position back half a sector for the placement below and restores it at the end.
    // With the gate at 100 and a length of 40 it becomes 80, and the obstacle lands at 80 + 40 =
    // 120, midway to the next gate at 140.
    _splinePos -= 0.5f * _sectorLength;
    const int count = static_cast<int>(_obstacles.Count());
    if (count == 0) {
        Platform::Console::Error("Sector '" + GetGameObject().Name() +
                                 "' has no obstacle templates (\"_obstacles\"); it stays empty");
    } else {
        const auto& [type, templateRef] = *(_obstacles.begin() + Platform::Random::Range(0, count));
        // Stored before the template is built, so the gate judges by this type even if the build
        // fails.
        _obstacleType = type;
        auto built = templateRef.Instantiate(&GetGameObject());  // a failure is logged with its file
        GameObject* obstacle = built ? *built : nullptr;
        _obstacle = obstacle;
        Platform::Spline* path = PlayerPath();
        Platform::SplineFollower* follower =
            obstacle ? obstacle->GetComponent<Platform::SplineFollower>() : nullptr;
        if (obstacle && !follower)
            Platform::Console::Error("Obstacle template '" + templateRef.path +
                                     "' has no SplineFollower at its root; it stays at the sector's gate");
        if (follower && path) {
            follower->SetSpline(path);
            follower->SetPosition(_splinePos + _sectorLength);
        }
    }
    // Back at the gate's own position, from which PassGate measures the next sector.
    _splinePos += 0.5f * _sectorLength;
}

void SectorEndBehaviour::OnTriggerEnter(Platform::Collider& other) {
    // A sector nobody has set up yet has no gate to judge.
    if (_gateNumber == 0 || _gatesOpened || _stopped || !other.CompareTag("Player")) return;
    PlayerBehaviour* player = _playerBehaviour.Get();
    if (!player) return;
    const bool playable = IsObstaclePlayable();
    // Listeners hear the verdict before it takes effect: the doors are still shut and the next
    // sector does not exist yet.
    if (GateReached().HasListeners()) GateReached().Raise(_gateNumber, playable);
    if (playable)
        PassGate(*player);
    else
        StopAtGate(*player);
}

void SectorEndBehaviour::PassGate(PlayerBehaviour& player) {
    BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    // Set first, since the sector stays in place for a while and further contacts must not build
    // another one.
    _gatesOpened = true;
    // Must come before the speed is read below, because GetPlayerSpeed gives FinaleSpeed only once
    // the finale has begun.
    if (level) level->IsEndGameStarted = true;
    player.GoToCenterOfSpline(true);
    // The finale runs at the finale's speed (a player stopped or thrown back keeps its own).
    if (Platform::SplineFollower* follower = FollowerOf(&player); follower && follower->Speed() > 0.0f)
        follower->SetSpeed(static_cast<float>(player.GetPlayerSpeed()));
    if (GateBehaviour* gate = _gateBehaviour.Get()) gate->OpenDoors();
    InGamePanel::Praise();

    if (!level) {
        Platform::Console::Error("Sector '" + GetGameObject().Name() +
                                 "': no level to build the next sector in");
    } else if (auto built = _sectorTemplate.Instantiate(&level->GetGameObject())) {
        // Built under the level's object and not under this sector, so it survives when this
        // sector is destroyed.
        GameObject* next = *built;
        if (SectorEndBehaviour* sector = next->GetComponent<SectorEndBehaviour>()) {
            // From gate 1 at 100 with a length of 40, the next sector gets position 140 and gate
            // number 2.
            sector->Initialize(_splinePos + _sectorLength, _gateNumber + 1);
        } else {
            Platform::Console::Error("Sector template '" + _sectorTemplate.path +
                                     "' has no SectorEndBehaviour at its root; the finale ends here");
            Platform::Destroy(next);
        }
    }

    const Ref<GameObject> gate(_gateBehaviour ? &_gateBehaviour->GetGameObject() : nullptr);
    const Ref<SectorEndBehaviour> self(this);
    // Two chained delays: the gate goes after 0.25 s and the sector 2 s later, 2.25 s after the
    // contact. The callbacks go through Refs, so an object that is already gone is not touched.
    _destroyTween = Tweens::DelayedCall(kGateRemovalDelay, [gate, self] {
        Platform::Destroy(gate.Get());
        // The second call is stored in the sector so that OnDestroy can cancel it as well.
        if (SectorEndBehaviour* sector = self.Get())
            sector->_destroyTween2 = Tweens::DelayedCall(kSectorRemovalDelay, [self] {
                if (SectorEndBehaviour* s = self.Get()) Platform::Destroy(&s->GetGameObject());
            });
    });
}

void SectorEndBehaviour::StopAtGate(PlayerBehaviour& player) {
    // Mutes further contacts, so the dance and the completion are started once.
    _stopped = true;
    player.LetsDance();
    // Captures nothing and looks the level up when it fires, so a level that has gone by then is
    // simply skipped.
    _completeCall = Tweens::DelayedCall(kCompleteAfterDance, [] {
        if (BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance())
            level->Complete(true, 0.0f);
    });
}

// Cancels whatever is still pending, so a sector torn down early neither completes the level nor
// removes objects afterwards.
void SectorEndBehaviour::OnDestroy() {
    Tweens::Kill(GetTransform());
    _destroyTween.Kill();
    _destroyTween2.Kill();
    _completeCall.Kill();
}

void RegisterSectorComponents() {
    Platform::ComponentRegistry::Register<SectorEndBehaviour>("SectorEndBehaviour");
}

namespace {
// The event is static and outlives any single level, so its listeners are cleared through the
// process reset.
const Platform::ProcessReset kSectorEndBehaviourReset{"SectorEndBehaviour", Platform::ResetStage::Game,
                                                      &SectorEndBehaviour::ResetEvents};
}  // namespace

}  // namespace Brawnfield
