/*
 * Checks whether a level can be played through, by building its template and measuring the pieces
 * in it. Each piece is projected onto the player's spline, which turns the level into distances
 * along one line; obstacles become needed body levels, door sets become budgets of money, and the
 * two are compared. Problems are gathered as findings in a report, together with what was logged
 * while the level was built. The other entry points read the list of level names from a scene's
 * JSON and turn finished reports into text.
 */
#include "gameplay/level/LevelCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

#include "foundation/utils/Value.h"
#include "gameplay/doors/DoorBehaviour.h"
#include "gameplay/doors/DoorController.h"
#include "gameplay/finish/FinisherBehaviour.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/level/TrackBuilder.h"
#include "gameplay/obstacles/CutterObstacleBehaviour.h"
#include "gameplay/obstacles/JumpBehaviour.h"
#include "gameplay/obstacles/SliderBehaviour.h"
#include "gameplay/obstacles/TrampolineBehaviour.h"
#include "gameplay/obstacles/WallBehaviour.h"
#include "gameplay/pickups/MassBehaviour.h"
#include "gameplay/pickups/StackItemBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/sector/SectorEndBehaviour.h"
#include "gameplay/tutorial/Tutorials.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/physics/Collider.h"
#include "platform/spline/Spline.h"

namespace Brawnfield {

using Platform::Vec3;

namespace {

constexpr float kRunSpeed = static_cast<float>(PlayerBehaviour::RunSpeed);
/// How far beyond its largest offset the player (and the stack in front of it) still touches
/// money: half the player's width and half an item's.
constexpr float kTouchReach = 0.9f;
// The highest level a body part can reach; it caps what door sets can supply and sets the longest
// trampoline throw.
constexpr int kTopLevel = static_cast<int>(PlayerUpgradeBehaviour::MAX_LEVEL);
/// How far off the path's centre, in metres, a piece that spans the road may stand.
constexpr float kCentreTolerance = 0.75f;
/// cos 10°: how closely a piece must face along the path.
constexpr float kFacingCos = 0.985f;
/// A trampoline further than this from the world's origin does not throw ahead of itself.
constexpr float kOriginTolerance = 1.0f;
// Sideways limit, in metres from the path's centre, for where a full-strength trampoline throw may
// land.
constexpr float kHalfRoad = 3.0f;
/// How far after a weight its drop point may lie; beyond it the block is gone before (2 s).
constexpr float kDropReach = 2.0f * (kRunSpeed - MassBehaviour::PushSlowdown) + 1.0f;

const char* PartName(BodyType part) {
    switch (part) {
        case BodyType::Head:
            return "head";
        case BodyType::Arm:
            return "arms";
        case BodyType::Leg:
            return "legs";
        case BodyType::Butt:
            return "butt";
    }
    return "body";
}
// CheckTogether pairs kParts[p] with byPart[p], which is filled by enum value, so this order must
// follow the enum's values 0 to 3.
constexpr BodyType kParts[] = {BodyType::Head, BodyType::Arm, BodyType::Leg, BodyType::Butt};
// One bit per part, numbered by enum value; kAllParts covers bits 0 to 3, so a fifth part would
// need a wider mask.
unsigned Bit(BodyType part) { return 1u << static_cast<unsigned>(part); }
constexpr unsigned kAllParts = 0xF;

/// Metres as a designer reads them: whole above 10, one decimal below.
std::string Metres(float m) {
    char text[32];
    // Rounding comes first for near-whole values: 9.97 prints as "10 m", 4.5 as "4.5 m" and 12.6
    // as "13 m".
    if (std::abs(m) >= 10.0f || std::abs(m - std::round(m)) < 0.05f)
        std::snprintf(text, sizeof text, "%.0f m", static_cast<double>(m));
    else
        std::snprintf(text, sizeof text, "%.1f m", static_cast<double>(m));
    return text;
}
std::string Span(float from, float to) {
    std::string a = Metres(from);
    // Metres always ends in " m"; cutting these two characters leaves the unit on the second
    // number only.
    a.resize(a.size() - 2);  // "40–46 m"
    return a + "–" + Metres(to);
}
std::string Items(int n) { return std::to_string(n) + (n == 1 ? " money item" : " money items"); }

// A world position seen from the path: distance runs along it, and offset is signed, positive to
// the right of the running direction.
struct PathPlace {
    float distance = 0.0f;
    float offset = 0.0f;
    Vec3 tangent{0.0f, 0.0f, 1.0f};
};
PathPlace PlaceOnPath(const Platform::Spline& path, Vec3 world) {
    const Platform::SplinePoint p = path.NearestPoint(world);
    // Up × tangent lies flat and points right: a tangent of +z gives +x. Being flat, it keeps
    // height out of the offset, so a piece floating above the path is not counted as off centre.
    Vec3 right = glm::cross(Platform::Vectors::Up, p.tangent);
    // A path going straight up or down gives a zero vector here, which cannot be normalized, so
    // the world's right stands in.
    right = glm::length(right) > 1e-6f ? glm::normalize(right) : Platform::Vectors::Right;
    return {p.distance, glm::dot(world - p.position, right), p.tangent};
}

/// One piece's stretch of path.
struct Stretch {
    std::string label;  // "the wall 'Wall' at 150 m"
    float from = 0.0f, to = 0.0f;
};

/// What an obstacle asks of the body.
struct Need {
    BodyType part = BodyType::Head;
    // The lowest level that passes, so "a head above 2" is stored as 3.
    int level = 0;
    bool losing = true;  // falling short ends the level (not so for a wall outside creative mode)
    float at = 0.0f;
    std::string label;
    std::string asks;  // "a head above 2"
};

// A door set reduced to what the money sums need. Offers is a mask of Bit values, and the budget
// stays 0 until CheckMoney fills it.
struct DoorStop {
    float at = 0.0f;
    unsigned offers = kAllParts;
    int budget = 0;  // reachable money collected since the set before it
};

struct Money {
    float at = 0.0f;
    float offset = 0.0f;
};

std::string Label(std::string_view kind, const Platform::GameObject& object, float at) {
    return "the " + std::string(kind) + " '" + object.Name() + "' at " + Metres(at);
}

/// The parts a door set can offer: its forced ones, or any part when one of its layouts has a
/// door more than it forces.
unsigned Offers(const DoorController& doors) {
    // A set drops duplicates, so the layouts are compared with the number of different forced
    // parts. With head and arms forced, a layout of three doors has one free door and the answer
    // is all parts.
    std::set<BodyType> forced(doors.ForcedTypes().begin(), doors.ForcedTypes().end());
    unsigned mask = 0;
    for (BodyType part : forced) mask |= Bit(part);
    for (const DoorType& layout : doors.DoorTypes())
        if (layout.Doors.size() > forced.size()) return kAllParts;
    // With nothing forced and no layout that has a door, the set is taken to offer every part.
    return mask ? mask : kAllParts;
}

// Runs one inspection of one built level. It keeps references to the level and the report, so both
// must outlive it, and its lists are filled once, which makes an instance good for a single Run.
// Collect methods fill the lists, and check methods compare them.
class Inspector {
public:
    Inspector(const BrawnfieldLevelBehaviour& level, LevelCheckReport& report)
        : _level(level), _root(level.GetGameObject()), _report(report) {}

    // The order of the calls matters. FindEnding comes first because BeyondEnd depends on its
    // result; CheckMoney needs the doors, flights, walls and gaps collected before it and fills
    // the door budgets that CheckNeeds then reads. Without a player or a path there is nothing to
    // measure against, so the run ends with that one error.
    void Run() {
        _report.creative = _level.IsCreativeMode();
        const PlayerBehaviour* player = _level.Player.Get();
        if (!player) {
            Error("the level has no player (\"Player\" of its BrawnfieldLevelBehaviour)");
            return;
        }
        const Platform::SplineFollower* follower = player->GetComponent<Platform::SplineFollower>();
        _path = follower ? follower->GetSpline() : nullptr;
        if (!_path) {
            Error("the player has no path to run on (its SplineFollower's \"_spline\")");
            return;
        }
        _report.pathLength = _path->Length();
        // An XOffset of 2 gives a reach of 2.9 m to either side of the centre.
        _reach = player->XOffset() + kTouchReach;

        FindEnding();
        CollectGaps();
        CollectDoors();
        CollectObstacles();
        CollectMoney();
        CountPieces();
        CheckOverlaps();
        CheckMoney();
        CheckNeeds();
    }

private:
    void Error(std::string text) { _report.findings.push_back({true, std::move(text)}); }
    void Warning(std::string text) { _report.findings.push_back({false, std::move(text)}); }
    PathPlace Place(Vec3 world) const { return PlaceOnPath(*_path, world); }
    // A negative endsAt means no ending is known, and then nothing lies beyond it. The centimetre
    // of slack keeps a piece standing exactly at the end from being pushed over it by rounding.
    bool BeyondEnd(float at) const { return _report.endsAt >= 0.0f && at > _report.endsAt + 0.01f; }

    template <class T>
    std::vector<T*> All() const {
        return _root.template GetComponentsInChildren<T>();
    }

    // Endings are added while endsAt is still negative, so Add does not report a second ending as
    // lying beyond the first; the warning about several endings covers that case. This relies on
    // the report starting with a negative endsAt.
    void FindEnding() {
        std::vector<float> finishes;
        for (const FinisherBehaviour* finish : All<FinisherBehaviour>()) {
            const PathPlace p = Place(finish->GetTransform().Position());
            finishes.push_back(p.distance);
            CheckSpansRoad("finish line", finish->GetGameObject(), p, finish->GetTransform().Forward());
            Add("finish line", finish->GetGameObject(), p.distance, p.distance - 0.3f, p.distance + 0.3f);
        }
        std::sort(finishes.begin(), finishes.end());
        // The finale starts at the first sector's gate; the sector holds the road up to the next.
        std::vector<float> sectors;
        for (const SectorEndBehaviour* sector : All<SectorEndBehaviour>()) {
            // A sector that follows the player's own path already knows its distance along it;
            // otherwise the nearest point on the path is used.
            const Platform::SplineFollower* own = sector->GetComponent<Platform::SplineFollower>();
            const float at = own && own->GetSpline() == _path
                                 ? own->Position()
                                 : Place(sector->GetTransform().Position()).distance;
            sectors.push_back(at);
            Add("sector end", sector->GetGameObject(), at, at - 0.3f, at + sector->SectorLength());
        }
        std::sort(sectors.begin(), sectors.end());
        // On a tie the finish line wins: a finish line and a sector both at 150 m end the run at
        // "the finish line".
        if (!finishes.empty() && (sectors.empty() || finishes.front() <= sectors.front())) {
            _report.endsAt = finishes.front();
            _report.ending = "the finish line";
        } else if (!sectors.empty()) {
            _report.endsAt = sectors.front();
            _report.ending = "the finale";
        }
        // Built after endsAt and ending are chosen, since the text names them. Several endings are
        // a warning and not an error, because the run still ends.
        if (finishes.size() + sectors.size() > 1)
            Warning(std::to_string(finishes.size() + sectors.size()) +
                    " endings (finish lines and sector ends): the run ends at the first, " + _report.ending +
                    " at " + Metres(_report.endsAt));
        if (_report.endsAt < 0.0f)
            Error(
                "the level has no finish line and no sector end: the run never ends (the player stops "
                "at the end of the path)");
    }

    void CollectGaps() {
        for (const TrackGap* gap : _root.GetComponentsInChildren<TrackGap>(true)) {
            const float from = Place(gap->GetTransform().Position()).distance;
            // Stored as x = start and y = end. A negative length is taken as 0, and such a gap
            // holds no money, as CheckMoney tests strictly between the two.
            _gaps.push_back({from, from + std::max(0.0f, gap->Length())});
        }
    }

    void CollectDoors() {
        for (const DoorController* doors : All<DoorController>()) {
            const float at = Place(doors->GetTransform().Position()).distance;
            Add("door set", doors->GetGameObject(), at, at - 0.6f, at + 0.6f);
            // A door set past the ending gives no budget, but its stretch is still kept, for the
            // overlap check and for money lying on it.
            if (!BeyondEnd(at)) _doors.push_back({at, Offers(*doors), 0});
            // Add has just pushed this door set's stretch, so back() is its own; nothing may be
            // added between the two calls.
            _doorStretches.push_back(_stretches.back());
        }
        // CheckMoney walks the sets in path order and takes the last one for its warning, so they
        // must be sorted.
        std::sort(_doors.begin(), _doors.end(),
                  [](const DoorStop& a, const DoorStop& b) { return a.at < b.at; });
    }

    /// A piece that spans the road must stand on its centre and face along it.
    bool CheckSpansRoad(std::string_view kind, const Platform::GameObject& object, const PathPlace& p,
                        Vec3 forward) {
        // At most one error comes from each piece: the distance off centre is tested first, and
        // the facing is tested only if that passes. Jump pads and sliders use the result to skip
        // CheckStraight, whose answer would merely repeat the fault of a piece that is already
        // misplaced.
        const std::string label = Label(kind, object, p.distance);
        if (std::abs(p.offset) > kCentreTolerance) {
            Error(label + " stands " + Metres(std::abs(p.offset)) + " off the road's centre");
            return false;
        }
        // Only the heading counts, so a tilt is flattened out first. A piece facing straight up or
        // down has no heading left and fails before normalize would divide by zero.
        forward.y = 0.0f;
        if (glm::length(forward) < 1e-4f || glm::dot(glm::normalize(forward), p.tangent) < kFacingCos) {
            Error(label + " does not face along the road (turn it to the path's direction there)");
            return false;
        }
        return true;
    }

    /// A jump pad or slider is straight: its far end must lie on the road's centre too.
    void CheckStraight(std::string_view kind, const Platform::GameObject& object, float at, Vec3 farEnd) {
        // With the tolerance of 0.75 m, a far end 1.2 m off the centre is an error even if the
        // near end stands exactly on it.
        const PathPlace far = Place(farEnd);
        if (std::abs(far.offset) > kCentreTolerance)
            Error(Label(kind, object, at) + " stands across a bend: its far end is " +
                  Metres(std::abs(far.offset)) + " off the road's centre (lay it on a straight stretch)");
    }

    /// What the obstacle `label` asks when the player reaches it, `at` along the path.
    void AddNeed(std::string label, float at, BodyType part, int level, bool losing, std::string asks) {
        // A need past the ending is never met by the player, and one of level 0 or less asks for
        // no growth; neither takes part in the sums.
        if (BeyondEnd(at) || level <= 0) return;
        _needs.push_back({part, level, losing, at, std::move(label), std::move(asks)});
    }

    // For each piece, Add comes before AddNeed, because the need takes its label from the stretch
    // just pushed. Cutters and trampolines add a stretch but no need.
    void CollectObstacles() {
        for (const WallBehaviour* wall : All<WallBehaviour>()) {
            // The wall stands at its bricks; a contact begins at its trigger, a few metres before them.
            const Platform::Transform& t = wall->GetTransform();
            const Platform::Collider* trigger = wall->GetComponent<Platform::Collider>();
            const PathPlace bricks = Place(t.Position());
            const PathPlace contact = Place(trigger ? trigger->WorldCenter() : t.Position());
            // The bricks run along the wall's own z: across the road.
            const Vec3 across = t.Rotation() * Platform::Vectors::Forward;
            // The cross product gives one of the wall's two faces. Turning it towards the path
            // lets a wall be placed either way round and still pass the facing check.
            Vec3 facing = glm::cross(across, Platform::Vectors::Up);
            if (glm::dot(facing, contact.tangent) < 0.0f) facing = -facing;
            // Offset and direction are judged where the trigger is, but the distance is that of
            // the bricks, so the error names the same place as the wall's label.
            PathPlace centre = contact;
            centre.distance = bricks.distance;
            CheckSpansRoad("wall", wall->GetGameObject(), centre, facing);
            // With the trigger at 147 m and the bricks at 150 m the wall takes up 146.7 to 150.5
            // m. Taking the smaller of the two also covers a trigger centred behind the bricks.
            Add("wall", wall->GetGameObject(), bricks.distance,
                std::min(contact.distance, bricks.distance) - 0.3f, bricks.distance + 0.5f);
            _wallStretches.push_back(_stretches.back());
            const int durability = wall->WallDurability();
            // The head must exceed the durability, hence + 1. The need falls due at the contact,
            // which is where the head has to be big enough, and it ends the level only in creative
            // mode.
            AddNeed(_stretches.back().label, std::min(contact.distance, bricks.distance), BodyType::Head,
                    durability + 1, _report.creative, "a head above " + std::to_string(durability));
        }
        for (const JumpBehaviour* pad : All<JumpBehaviour>()) {
            const Platform::Transform& t = pad->GetTransform();
            const PathPlace p = Place(t.Position());
            // A pad without an end point is measured with a landing 9.6 m ahead along its own z
            // axis.
            const Vec3 landing = pad->EndPoint() ? pad->EndPoint()->GetTransform().Position()
                                                 : t.TransformPoint(Vec3(0.0f, 0.0f, 9.6f));
            // A landing that projects behind the pad would turn the stretch round; max keeps its
            // end at or after the pad.
            const float to = std::max(p.distance, Place(landing).distance);
            if (CheckSpansRoad("jump pad", pad->GetGameObject(), p, t.Forward()))
                CheckStraight("jump pad", pad->GetGameObject(), p.distance, landing);
            Add("jump pad", pad->GetGameObject(), p.distance, p.distance - 0.5f, to);
            // Kept a second time as a flight, since CheckMoney treats money between take-off and
            // landing as out of reach.
            _flights.push_back(_stretches.back());
            // Levels are whole, so a requirement of 2.5 needs 3. The small subtraction keeps float
            // noise from adding a level: 2.00005 still needs 2, not 3.
            const int need = static_cast<int>(std::ceil(pad->ButtRequirement() - 1e-4f));
            char asks[48];
            std::snprintf(asks, sizeof asks, "a butt of %g", static_cast<double>(pad->ButtRequirement()));
            AddNeed(_stretches.back().label, p.distance, BodyType::Butt, need, true, asks);
        }
        for (const SliderBehaviour* slider : All<SliderBehaviour>()) {
            const Platform::Transform& t = slider->GetTransform();
            const PathPlace p = Place(t.Position());
            // The far end is taken one metre past the slide distance, and that metre counts
            // towards the slider's stretch too.
            const Vec3 farEnd = t.TransformPoint(Vec3(0.0f, 0.0f, SliderBehaviour::SlideDistance + 1.0f));
            if (CheckSpansRoad("slider", slider->GetGameObject(), p, t.Forward()))
                CheckStraight("slider", slider->GetGameObject(), p.distance, farEnd);
            Add("slider", slider->GetGameObject(), p.distance, p.distance - 0.3f,
                std::max(p.distance, Place(farEnd).distance));
            // The slider's level is itself enough to pass, so nothing is added to it, unlike the
            // wall and the weight.
            AddNeed(_stretches.back().label, p.distance, BodyType::Leg, slider->Level(), true,
                    "legs of " + std::to_string(slider->Level()));
        }
        std::vector<float> drops;
        for (const Platform::Collider* trigger : All<Platform::Collider>())
            if (trigger->GetGameObject().CompareTag("Mass Trigger"))
                drops.push_back(Place(trigger->GetTransform().Position()).distance);
        // The search below takes the first drop that fits, which is the nearest one only if the
        // list is sorted.
        std::sort(drops.begin(), drops.end());
        _dropCount = static_cast<int>(drops.size());
        for (const MassBehaviour* mass : All<MassBehaviour>()) {
            const PathPlace p = Place(mass->GetTransform().Position());
            // Used when no drop point lies within kDropReach after the weight: it then takes up 1
            // m beyond its place. Otherwise its stretch runs up to the drop.
            float to = p.distance + 1.0f;
            for (float drop : drops)
                if (drop > p.distance && drop <= p.distance + kDropReach) {
                    to = drop;
                    break;
                }
            Add("weight", mass->GetGameObject(), p.distance, p.distance - 0.6f, to);
            // Arms must exceed the value, and levels are whole: a value of 3 needs 4, and a value
            // of 2.5 becomes 2 and needs 3.
            const int value = static_cast<int>(std::floor(mass->Value()));
            AddNeed(_stretches.back().label, p.distance, BodyType::Arm, value + 1, true,
                    "arms above " + std::to_string(value));
        }
        for (const CutterObstacleBehaviour* cutter : All<CutterObstacleBehaviour>()) {
            // The blade sweeps its mover from the sweep's origin to SweepX and back.
            const Platform::GameObject* mover = cutter->Mover();
            const Platform::GameObject* sweep = mover ? mover->GetTransform().Parent() : nullptr;
            // Half of SweepX is the middle of the blade's travel, so the result does not depend on
            // where the mover stands when the level is built. Without a parent to sweep in, the
            // cutter's own position is used.
            const Vec3 centre = sweep ? sweep->GetTransform().TransformPoint(
                                            Vec3(0.5f * CutterObstacleBehaviour::SweepX, 0.0f, 0.0f))
                                      : cutter->GetTransform().Position();
            const float at = Place(centre).distance;
            // The label uses the name of the sweep's parent if there is one, and the cutter's own
            // object otherwise.
            const Platform::GameObject& named = sweep && sweep->GetTransform().Parent()
                                                    ? *sweep->GetTransform().Parent()
                                                    : cutter->GetGameObject();
            Add("cutter", named, at, at - 1.0f, at + 1.0f);
        }
        for (const TrampolineBehaviour* trampoline : All<TrampolineBehaviour>()) {
            const Vec3 position = trampoline->GetTransform().Position();
            const PathPlace p = Place(position);
            const std::string label = Label("trampoline", trampoline->GetGameObject(), p.distance);
            // The least a trampoline takes up. It stays at this if the trampoline is reported,
            // because the landing is then no use as an end.
            float to = p.distance + 1.4f;
            if (glm::length(position) > kOriginTolerance) {
                Error(label + " stands " + Metres(glm::length(position)) +
                      " from the world's origin: its throw scales its Destination's world position, so a "
                      "weak one goes towards the origin (lay the level so that it stands at the origin)");
            } else {
                // A full-strength throw (butt at the trampoline's level) must land ahead, on the road.
                const PathPlace landing = Place(trampoline->Destination(trampoline->TrampolineLevel()));
                // The throw must come down more than 1 m further along and at most 3 m to the
                // side. If it does, the stretch is lengthened to the landing of a throw with a
                // top-level butt, so pieces under the longest flight show up as overlaps.
                if (landing.distance <= p.distance + 1.0f || std::abs(landing.offset) > kHalfRoad)
                    Error(label +
                          " throws the player off the road or backwards (a full-strength throw lands at " +
                          Metres(landing.distance) + ", " + Metres(std::abs(landing.offset)) +
                          " off the centre)");
                else
                    to = std::max(to, Place(trampoline->Destination(kTopLevel)).distance);
            }
            Add("trampoline", trampoline->GetGameObject(), p.distance, p.distance - 1.4f, to);
        }
    }

    /// A piece standing `at` along the path that takes up [from, to] of it.
    void Add(std::string_view kind, const Platform::GameObject& object, float at, float from, float to) {
        // Several callers read _stretches.back() right after this call, for the label or to copy
        // the stretch, so the new entry must stay the last one pushed.
        _stretches.push_back({Label(kind, object, at), from, to});
        _kindCounts.push_back(std::string(kind));
        // The start of the stretch decides, not the piece's own place: with the end at 200 m, a
        // weight at 200.5 m starts at 199.9 m and is not reported here.
        if (BeyondEnd(from))
            Error(_stretches.back().label + " lies beyond " + _report.ending + " at " +
                  Metres(_report.endsAt) + ": the level ends before it");
    }

    void CollectMoney() {
        for (const StackItemBehaviour* item : All<StackItemBehaviour>()) {
            const Platform::SplineFollower* follower = item->SplineController();
            // Money that follows the player's path carries its own distance and sideways offset;
            // other money is projected onto the path from its world position.
            if (follower && follower->GetSpline() == _path)
                _money.push_back({follower->Position(), follower->OffsetRadius()});
            else {
                const PathPlace p = Place(item->GetTransform().Position());
                _money.push_back({p.distance, p.offset});
            }
        }
        // _reachable is filled in this order, and the budget walk in CheckMoney needs it
        // ascending.
        std::sort(_money.begin(), _money.end(), [](const Money& a, const Money& b) { return a.at < b.at; });
    }

    void CountPieces() {
        // Both tables run in parallel, and kOrder must hold the exact words passed to Add: a kind
        // missing here is left out of the report's piece counts without any message.
        static const char* const kOrder[] = {"door set", "wall",   "jump pad",    "slider",    "trampoline",
                                             "cutter",   "weight", "finish line", "sector end"};
        static const char* const kPlural[] = {"door sets", "walls",        "jump pads",
                                              "sliders",   "trampolines",  "cutters",
                                              "weights",   "finish lines", "sector ends"};
        if (!_money.empty()) _report.pieces.push_back({"money", static_cast<int>(_money.size())});
        for (size_t k = 0; k < std::size(kOrder); ++k) {
            const int n = static_cast<int>(std::count(_kindCounts.begin(), _kindCounts.end(), kOrder[k]));
            if (n > 0) _report.pieces.push_back({kPlural[k], n});
            // Drop points are plain colliders without a stretch, so they are counted apart and
            // listed next to the weights.
            if (std::string_view(kOrder[k]) == "weight" && _dropCount > 0)
                _report.pieces.push_back({"drop points", _dropCount});
        }
    }

    void CheckOverlaps() {
        // Pointers are enough because _stretches no longer grows at this point; adding a stretch
        // during the check could leave them dangling.
        std::vector<const Stretch*> sorted;
        for (const Stretch& s : _stretches) sorted.push_back(&s);
        std::sort(sorted.begin(), sorted.end(),
                  [](const Stretch* a, const Stretch* b) { return a->from < b->from; });
        // As the list is sorted by start, the inner loop can stop at the first piece that starts
        // at or after the end of piece i. With 40–46, 45–50 and 46–52 m, the first overlaps the
        // second but not the third, since merely touching is allowed, and the second overlaps the
        // third.
        for (size_t i = 0; i < sorted.size(); ++i)
            for (size_t j = i + 1; j < sorted.size() && sorted[j]->from < sorted[i]->to; ++j)
                Error(sorted[i]->label + " (" + Span(sorted[i]->from, sorted[i]->to) + ") overlaps " +
                      sorted[j]->label + " (" + Span(sorted[j]->from, sorted[j]->to) + ")");
    }

    /// Groups items that share a problem into one line.
    struct Group {
        // Also the key: items fall into one group only if their texts are identical, so each
        // reason must name its piece or place.
        std::string why;
        int count = 0;
        float from = 0.0f, to = 0.0f;
    };
    // Items at 40, 42 and 44 m with the same reason end as one group with a count of 3 from 40 to
    // 44 m, which prints as a single finding.
    static void Note(std::vector<Group>& groups, std::string why, float at) {
        for (Group& g : groups)
            if (g.why == why) {
                ++g.count;
                g.from = std::min(g.from, at);
                g.to = std::max(g.to, at);
                return;
            }
        groups.push_back({std::move(why), 1, at, at});
    }

    // Sorts money into what the player can collect and what not, then shares the collectable part
    // out among the door sets. An item gets one reason at most, and the tests run from the ending
    // over the sideways reach and the flights to the gaps.
    void CheckMoney() {
        std::vector<Group> unreachable, onPieces;
        for (const Money& m : _money) {
            std::string why;
            if (BeyondEnd(m.at)) {
                why = "lie beyond " + _report.ending + " at " + Metres(_report.endsAt);
            } else if (std::abs(m.offset) > _reach) {
                why = "lie more than " + Metres(_reach) + " off the centre, out of the player's reach";
            } else {
                // Both limits are strict, so an item exactly at the start or the end of a flight
                // still counts as reachable.
                for (const Stretch& flight : _flights)
                    if (m.at > flight.from && m.at < flight.to)
                        why = "lie in the flight over " + flight.label;
                if (why.empty())
                    for (const Platform::Vec2& gap : _gaps)
                        if (m.at > gap.x && m.at < gap.y)
                            why = "lie over the gap in the road at " + Span(gap.x, gap.y);
            }
            if (!why.empty()) {
                Note(unreachable, why, m.at);
                // Skips the push to _reachable below, so this money adds to no door set's budget.
                continue;
            }
            for (const std::vector<Stretch>* list : {&_doorStretches, &_wallStretches})
                for (const Stretch& s : *list)
                    if (m.at >= s.from && m.at <= s.to) why = "lie on " + s.label;
            // Money lying on a door set or a wall is reported as an error, yet it can be
            // collected, so it still goes into the budgets.
            if (!why.empty()) Note(onPieces, why, m.at);
            _reachable.push_back(m.at);
        }
        for (const Group& g : unreachable)
            Error(Items(g.count) + " at " + (g.count > 1 ? Span(g.from, g.to) : Metres(g.from)) + " " +
                  g.why);
        for (const Group& g : onPieces)
            Error(Items(g.count) + " at " + (g.count > 1 ? Span(g.from, g.to) : Metres(g.from)) + " " +
                  g.why);

        // What each door set spends: the reachable money collected since the set before it.
        size_t next = 0;
        // Both lists ascend, so one pass is enough. Money at 10, 20, 50 and 70 m with sets at 30
        // and 60 m gives budgets of 2 and 1 and leaves one item unspent. An item exactly at a
        // set's distance goes to the next set.
        for (DoorStop& doors : _doors)
            while (next < _reachable.size() && _reachable[next] < doors.at) {
                ++doors.budget;
                ++next;
            }
        const int unspent = static_cast<int>(_reachable.size() - next);
        if (unspent > 0)
            Warning(Items(unspent) + (_doors.empty() ? " and no door set to spend them at"
                                                     : " after the last door set (at " +
                                                           Metres(_doors.back().at) + ") are never spent"));
    }

    /// Most levels of `parts` the door sets before `at` can grow: the money they spend.
    int Supply(unsigned parts, float at) const {
        // One money item counts as one level. If the sets before the obstacle have a budget of 3
        // offering head and 4 offering only legs, the supply for head is 3. A set offering several
        // of the parts is added once.
        int supply = 0;
        for (const DoorStop& doors : _doors)
            if (doors.at < at && (doors.offers & parts)) supply += doors.budget;
        return supply;
    }

    void CheckNeeds() {
        // Path order puts the findings in the order the player meets them, and CheckTogether
        // relies on it when it takes the needs up to a deadline as the first ones in a list.
        std::sort(_needs.begin(), _needs.end(), [](const Need& a, const Need& b) { return a.at < b.at; });
        // Points into _needs, which must be neither sorted nor extended from here on.
        std::vector<const Need*> feasible;
        for (const Need& need : _needs) {
            const std::string part = PartName(need.part);
            // Tested before the supply: no amount of money helps here, so a message about too
            // little money would mislead.
            if (need.level > kTopLevel) {
                Error(need.label + " needs " + need.asks + ", but no body part grows past " +
                      std::to_string(kTopLevel));
                continue;
            }
            // Judged as if all money before the obstacle went into this one part; what other parts
            // need from the same money is left to CheckTogether. The cap is the top level, since
            // money beyond it cannot grow the part further.
            const int supply = std::min(kTopLevel, Supply(Bit(need.part), need.at));
            if (supply >= need.level) {
                // A need that does not end the level is checked alone but not together with
                // others, because the player may fall short of it and run on.
                if (need.losing) feasible.push_back(&need);
                continue;
            }
            // Chooses the wording: a set that offers the part but brings too little money is a
            // different problem from having no such set at all.
            bool offered = false;
            for (const DoorStop& doors : _doors)
                offered |= doors.at < need.at && (doors.offers & Bit(need.part));
            Error(need.label + " needs " + need.asks + ", but " +
                  (offered ? "at most " + std::to_string(supply) + " " + part +
                                 (supply == 1 ? " level" : " levels") + " can be grown before it (" +
                                 Items(supply) + " reach the door sets before it that offer " + part + ")"
                           : "no door set before it offers " + part));
        }
        CheckTogether(feasible);
    }

    /// The obstacles that end the level, each passable alone: can the money grow all of them?
    /// Checks every choice of one deadline per part: the parts' needs up to their deadlines
    /// against the money of the door sets that come before one of them and offer its part.
    void CheckTogether(const std::vector<const Need*>& needs) {
        // Indexed by the part's enum value. Each list keeps the path order of the needs, so a
        // higher index means a later deadline.
        std::vector<const Need*> byPart[4];
        for (const Need* need : needs) byPart[static_cast<int>(need->part)].push_back(need);
        // For each part, the index of its last need taken into account; -1 leaves the part out.
        int choice[4] = {-1, -1, -1, -1};
        bool reported = false;
        // A recursive lambda has no name for itself, so it is passed in as self. Each depth fixes
        // one part's deadline, and depth 4 judges the whole choice. Three head needs and two leg
        // needs make (3 + 1) × (2 + 1) = 12 choices.
        auto visit = [&](auto&& self, int part) -> void {
            if (reported) return;
            if (part == 4) {
                int chosen = 0, demand = 0, supply = 0;
                std::vector<const Need*> last;
                for (int p = 0; p < 4; ++p) {
                    if (choice[p] < 0) continue;
                    ++chosen;
                    // Growth lasts, so needs of one part do not add up: a head of 2 and later a
                    // head of 4 demand 4 levels, not 6.
                    int most = 0;
                    for (int k = 0; k <= choice[p]; ++k)
                        most = std::max(most, byPart[p][static_cast<size_t>(k)]->level);
                    demand += most;
                    last.push_back(byPart[p][static_cast<size_t>(choice[p])]);
                }
                // A single part was already compared with its supply in CheckNeeds.
                if (chosen < 2) return;
                for (const DoorStop& doors : _doors) {
                    // A set's budget is added once even if it could serve two of the chosen parts,
                    // since each item is spent once. It counts only if it comes before the
                    // deadline of a part it offers.
                    bool counts = false;
                    for (int p = 0; p < 4; ++p)
                        if (choice[p] >= 0 && (doors.offers & Bit(kParts[p])) &&
                            doors.at < byPart[p][static_cast<size_t>(choice[p])]->at)
                            counts = true;
                    if (counts) supply += doors.budget;
                }
                // A head of 4 and legs of 3 demand 7 levels; if the counted sets hold 5 items
                // between them, this choice cannot be met, although each need alone could be.
                if (demand <= supply) return;
                // Puts the obstacles in path order for the message. After this an index into last
                // no longer stands for a part, so the highest level is looked up again through the
                // need's own part.
                std::sort(last.begin(), last.end(),
                          [](const Need* a, const Need* b) { return a->at < b->at; });
                std::string what, asks;
                for (size_t i = 0; i < last.size(); ++i) {
                    const char* joint = i == 0 ? "" : i + 1 == last.size() ? " and " : ", ";
                    what += joint + last[i]->label;
                    int most = 0;
                    for (const Need* n : byPart[static_cast<int>(last[i]->part)])
                        if (n->at <= last[i]->at) most = std::max(most, n->level);
                    asks += joint + std::string(PartName(last[i]->part)) + " " + std::to_string(most);
                }
                Error(what + " need " + asks + " between them (" + std::to_string(demand) +
                      " levels), but only " + Items(supply) + " reach the door sets before them");
                // One such finding is enough for a level: the remaining choices return at once
                // instead of repeating much the same shortage.
                reported = true;
                return;
            }
            for (int k = -1; k < static_cast<int>(byPart[part].size()); ++k) {
                choice[part] = k;
                self(self, part + 1);
            }
            choice[part] = -1;
        };
        visit(visit, 0);
    }

    const BrawnfieldLevelBehaviour& _level;
    const Platform::GameObject& _root;
    LevelCheckReport& _report;
    const Platform::Spline* _path = nullptr;
    // Replaced in Run by the value from the player's XOffset before any money is checked.
    float _reach = 2.8f;
    std::vector<Stretch> _stretches, _flights, _doorStretches, _wallStretches;
    std::vector<std::string> _kindCounts;
    std::vector<Platform::Vec2> _gaps;
    std::vector<DoorStop> _doors;
    std::vector<Need> _needs;
    std::vector<Money> _money;
    // Distances of the money the player can collect, ascending like _money.
    std::vector<float> _reachable;
    int _dropCount = 0;
};

/// Finds the InGameController's level list in a scene node and its children.
const ZephyrUtils::Value* FindLevelList(const ZephyrUtils::Value& node) {
    const ZephyrUtils::ValueMap* map = node.AsMap();
    if (!map) return nullptr;
    // A node's own components are searched before its children, and the first match ends the
    // search. A controller without a "_levelList" does not end it, so the search goes on below
    // that node.
    if (const ZephyrUtils::Value* components = map->Find("components"))
        if (const ZephyrUtils::ValueList* list = components->AsList())
            for (const ZephyrUtils::Value& component : *list)
                if (const ZephyrUtils::ValueMap* c = component.AsMap())
                    if (const ZephyrUtils::Value* type = c->Find("type");
                        type && type->AsString() && *type->AsString() == "InGameController")
                        if (const ZephyrUtils::Value* levels = c->Find("_levelList")) return levels;
    // Each entry under either key is searched in the same way, depth first. Entries that are not
    // maps give null at the top of the function and are passed over.
    for (const char* key : {"objects", "children"})
        if (const ZephyrUtils::Value* children = map->Find(key))
            if (const ZephyrUtils::ValueList* list = children->AsList())
                for (const ZephyrUtils::Value& child : *list)
                    if (const ZephyrUtils::Value* found = FindLevelList(child)) return found;
    return nullptr;
}

}  // namespace

int LevelCheckReport::Errors() const {
    return static_cast<int>(
        std::count_if(findings.begin(), findings.end(), [](const LevelFinding& f) { return f.error; }));
}
int LevelCheckReport::Warnings() const { return static_cast<int>(findings.size()) - Errors(); }
// Without an ending the time is 0, so callers that show it should test endsAt first, as
// FormatLevelChecks does.
float LevelCheckReport::RunSeconds() const { return endsAt >= 0.0f ? endsAt / kRunSpeed : 0.0f; }

// Adds to the findings already in the report and does not clear them. The level must be built,
// since its components and positions are read.
void InspectLevel(const BrawnfieldLevelBehaviour& level, LevelCheckReport& report) {
    Inspector(level, report).Run();
}

// Builds the level for the time of the check and destroys it again, along with the helpers made
// for it. Failures do not leave the function as errors: a missing template, a failed build or a
// root without the level component each become a finding in the returned report.
LevelCheckReport CheckLevel(const std::string& name) {
    LevelCheckReport report;
    report.name = name;
    report.file = "Levels/Level_" + name;
    if (!Platform::Resources::TemplateExists(report.file)) {
        report.findings.push_back({true, "the level list names '" + name + "', but there is no " +
                                             report.file + ".json under " +
                                             Platform::Resources::Root().string()});
        return report;
    }
    Platform::Engine& engine = Platform::Engine::Get();
    // What a level reaches while it wakes: the door looks and the tutorial it starts.
    std::vector<Platform::GameObject*> helpers;
    // A helper is made only if the scene has none, and only those made here are remembered, so
    // objects that were there before survive the clean-up.
    if (!engine.FindObjectOfType<AssetController>())
        if (auto built = Platform::Resources::Instantiate("Prefabs/DoorAssets")) helpers.push_back(*built);
    if (!engine.FindObjectOfType<TutorialController>())
        if (auto built = Platform::Resources::Instantiate("Prefabs/Tutorials")) helpers.push_back(*built);

    std::vector<LevelFinding> logged;
    // The sink writes to the local list by reference, so the previous sink must be put back before
    // this function returns. It is restored straight after the build, and messages logged by the
    // inspection itself go to the usual place.
    Platform::LogSink previous =
        Platform::Console::SetSink([&logged](Platform::LogType type, std::string_view text) {
            if (type == Platform::LogType::Log) return;
            // Plain log lines were dropped above; of what is left, anything other than a warning
            // counts as an error.
            const bool error = type != Platform::LogType::Warning;
            // A message repeated by many pieces is kept once.
            for (const LevelFinding& f : logged)
                if (f.text == text) return;
            logged.push_back({error, std::string(text)});
        });
    auto built = Platform::Resources::Instantiate(report.file);
    Platform::Console::SetSink(std::move(previous));

    if (!built) {
        report.findings.push_back({true, built.ErrorMessage()});
        // The build error may also have been logged, in a longer or a shorter form; a logged text
        // that contains it or is contained in it is left out, so the same fault is not listed
        // twice.
        for (LevelFinding& f : logged)
            if (f.text.find(built.ErrorMessage()) == std::string::npos &&
                built.ErrorMessage().find(f.text) == std::string::npos)
                report.findings.push_back(std::move(f));
    } else {
        // An assignment, so it must come before InspectLevel, which appends its own findings to
        // these.
        report.findings = std::move(logged);
        report.built = true;
        if (const auto* level = (*built)->GetComponent<BrawnfieldLevelBehaviour>())
            InspectLevel(*level, report);
        else
            report.findings.push_back({true, "the level's root has no BrawnfieldLevelBehaviour"});
        // Destroyed only after the inspection, which works on references into the level; the
        // report holds its own copies of the texts.
        Platform::Destroy(*built);
    }
    for (Platform::GameObject* helper : helpers) Platform::Destroy(helper);
    return report;
}

Platform::Result<std::vector<std::string>> ReadLevelList(std::string_view scenePath) {
    auto text = Platform::Resources::ReadText(scenePath, ".json");
    if (!text) return Platform::Error{text.ErrorMessage()};
    std::string error;
    const std::optional<ZephyrUtils::Value> scene = ZephyrUtils::Json::Parse(*text, &error);
    const std::string where = std::string(scenePath) + ".json";
    if (!scene) return Platform::Error{where + " is not JSON: " + error};
    const ZephyrUtils::Value* levels = FindLevelList(*scene);
    if (!levels) return Platform::Error{where + " has no InGameController with a \"_levelList\""};
    const ZephyrUtils::ValueList* list = levels->AsList();
    std::vector<std::string> names;
    // If "_levelList" is not a list, the pointer is null and the loop is skipped; the error for
    // that follows below. An empty list is valid and gives no names.
    for (size_t i = 0; list && i < list->size(); ++i) {
        const std::string* name = (*list)[i].AsString();
        // One entry that is not a string makes the whole read fail, with its index counted from 0,
        // instead of returning a shortened list.
        if (!name)
            return Platform::Error{where + ": \"_levelList\" entry " + std::to_string(i) + " is not a name"};
        names.push_back(*name);
    }
    if (!list) return Platform::Error{where + ": \"_levelList\" is not a list of level names"};
    return names;
}

// Writes a block for each report and a closing line with the totals, such as "2 levels checked: 1
// error (in Level_3), 4 warnings".
std::string FormatLevelChecks(const std::vector<LevelCheckReport>& reports) {
    std::string out;
    int errors = 0, warnings = 0;
    std::vector<std::string> broken;
    for (const LevelCheckReport& r : reports) {
        out += "Level_" + r.name + " (" + r.file + ".json)";
        // An unbuilt level has no length or pieces to show, so its findings follow directly.
        if (!r.built) {
            out += ": cannot be built\n";
        } else {
            char line[160];
            if (r.endsAt >= 0.0f)
                std::snprintf(line, sizeof line, ": %.0f m to %s, about %.0f s at run speed; path %.0f m%s\n",
                              static_cast<double>(r.endsAt), r.ending.c_str(),
                              static_cast<double>(r.RunSeconds()), static_cast<double>(r.pathLength),
                              r.creative ? "; creative mode" : "");
            else
                std::snprintf(line, sizeof line, ": no ending; path %.0f m%s\n",
                              static_cast<double>(r.pathLength), r.creative ? "; creative mode" : "");
            out += line;
            std::string pieces;
            for (const auto& [kind, count] : r.pieces)
                pieces += (pieces.empty() ? "" : ", ") + kind + " " + std::to_string(count);
            out += "  " + (pieces.empty() ? std::string("no pieces") : pieces) + "\n";
        }
        for (const LevelFinding& f : r.findings)
            out += std::string("  ") + (f.error ? "error: " : "warning: ") + f.text + "\n";
        errors += r.Errors();
        warnings += r.Warnings();
        // Levels with warnings alone are not named in the closing line.
        if (r.Errors() > 0) broken.push_back("Level_" + r.name);
    }
    out += std::to_string(reports.size()) + (reports.size() == 1 ? " level" : " levels") +
           " checked: " + std::to_string(errors) + (errors == 1 ? " error" : " errors");
    if (!broken.empty()) {
        out += " (in ";
        for (size_t i = 0; i < broken.size(); ++i) out += (i ? ", " : "") + broken[i];
        out += ")";
    }
    out += ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") + "\n";
    return out;
}

}  // namespace Brawnfield
