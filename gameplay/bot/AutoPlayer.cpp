#include "gameplay/bot/AutoPlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "gameplay/doors/DoorBehaviour.h"
#include "gameplay/doors/DoorController.h"
#include "gameplay/input/InputController.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/obstacles/CutterObstacleBehaviour.h"
#include "gameplay/obstacles/JumpBehaviour.h"
#include "gameplay/obstacles/SliderBehaviour.h"
#include "gameplay/obstacles/TrampolineBehaviour.h"
#include "gameplay/obstacles/WallBehaviour.h"
#include "gameplay/pickups/MassBehaviour.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/pickups/StackItemBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "gameplay/sector/SectorEndBehaviour.h"
#include "navigation/Overlays.h"
#include "navigation/Panels.h"
#include "platform/core/Template.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/spline/Spline.h"
#include "platform/ui/Button.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/RectTransform.h"
#include "screens/gameover/GameOverPanel.h"

namespace Brawnfield {

using Platform::SimulatedPointer;
using Platform::Vec2;

namespace {
constexpr int kFinger = 0;
/// Pixels the arming wiggle moves out and back: past the UI's drag threshold and the game's.
float ArmPixels() {
    const float game = Platform::Screen::Dpi() * InputController::InitialInputTreshold;
    const float ui = static_cast<float>(Platform::EventSystem::Get().PixelDragThreshold());
    return std::max(game, ui) + 4.0f;
}

/// How far ahead money is worth steering for, and how far off the centre it may lie (the
/// player's reach: its largest offset plus half its width and half an item's).
constexpr float kPickupLookAhead = 30.0f;
/// How far beyond the stack's front a cutter is watched.
constexpr float kCutterLookAhead = 14.0f;
constexpr float kPickupReach = 1.9f + 0.9f;
/// How far short of a door set the stack's front is when the bot's door for it is final.
constexpr float kDoorCommitDistance = 8.0f;
/// Money short of a door set by less than this is left alone: once the player reaches it, the
/// stack's front must still have room to line up behind the door (each item follows the one
/// before it with a short lag, so a longer stack needs more).
float DoorClearance(int stacked) { return 5.0f + 1.8f * static_cast<float>(stacked); }

/// Where `world` lies on the path: its distance along it and its offset to the right.
struct PathPlace {
    float distance = 0.0f;
    float offset = 0.0f;
};
PathPlace PlaceOnPath(const Platform::Spline& path, Platform::Vec3 world) {
    const Platform::SplinePoint p = path.NearestPoint(world);
    Platform::Vec3 right = glm::cross(Platform::Vectors::Up, p.tangent);
    right = glm::length(right) > 1e-6f ? glm::normalize(right) : Platform::Vectors::Right;
    return {p.distance, glm::dot(world - p.position, right)};
}

/// root->GetComponentsInChildren<T>(), walked again only when the scene changed (the bot asks
/// for the level's obstacles every frame while it weighs the next door set).
template <class T>
const std::vector<T*>& PiecesOf(const Platform::GameObject& root) {
    static Platform::ChildComponents<T> kept;
    return kept.Of(root);
}

/// PlaceOnPath of a piece, searched again only when the piece, the path's points or the path's
/// object changed: the bot asks for every obstacle of the level each frame.
PathPlace PlaceOf(const Platform::Spline& path, const Platform::Component& piece) {
    struct Known {
        Platform::Handle path;
        uint32_t pathVersion;
        uint64_t pathStamp, pieceStamp;
        PathPlace place;
    };
    static std::unordered_map<uint64_t, Known> known;  // by the piece's handle, which is never reused
    const Platform::Vec3 world = piece.GetTransform().Position();
    if (!std::isfinite(world.x) || !std::isfinite(world.y) || !std::isfinite(world.z))
        return PlaceOnPath(path, world);  // the path says so, each time
    const Platform::Handle handle = piece.GetHandle();
    const uint64_t key = (static_cast<uint64_t>(handle.index) << 32) | handle.generation;
    const uint64_t pieceStamp = piece.GetTransform().WorldStamp();
    const uint64_t pathStamp = path.GetTransform().WorldStamp();
    if (const auto it = known.find(key); it != known.end()) {
        const Known& k = it->second;
        if (k.path == path.GetHandle() && k.pathVersion == path.Version() && k.pathStamp == pathStamp &&
            k.pieceStamp == pieceStamp)
            return k.place;
    }
    if (known.size() > 4096) known.clear();  // pieces of levels long gone
    const PathPlace place = PlaceOnPath(path, world);
    known[key] = {path.GetHandle(), path.Version(), pathStamp, pieceStamp, place};
    return place;
}
}  // namespace

void BodyNeeds::Need(BodyType type, int level, bool losesTheLevel) {
    const int i = static_cast<int>(type);
    levels[i] = std::max(levels[i], level);
    if (losesTheLevel) losing[i] = std::max(losing[i], level);
}

DoorBehaviour* AutoPlayer::ChooseDoor(const DoorController& doors, const PlayerUpgradeBehaviour& body,
                                      const BodyNeeds* needs, bool err) {
    const DoorType* layout = doors.CurrentDoorType();
    if (!layout) return nullptr;
    // How far the door's part falls short: of the level-ending needs first, then of all.
    auto shortfall = [&](const DoorBehaviour& door) {
        const BodyType type = door.GetBodyType();
        const int level = body.Level(type);
        if (!needs) return std::pair<int, int>(0, 0);
        return std::pair<int, int>(std::max(0, needs->LosingOf(type) - level),
                                   std::max(0, needs->Of(type) - level));
    };
    if (err) {  // the door that helps least
        DoorBehaviour* worst = nullptr;
        for (const auto& ref : layout->Doors) {
            DoorBehaviour* door = ref.Get();
            if (door && (!worst || shortfall(*door) < shortfall(*worst))) worst = door;
        }
        return worst;
    }
    std::pair<int, int> most{0, 0};
    for (const auto& ref : layout->Doors)
        if (const DoorBehaviour* door = ref.Get()) most = std::max(most, shortfall(*door));
    if (most > std::pair<int, int>(0, 0)) {  // the part that falls furthest short; then the lowest, the left
        DoorBehaviour* best = nullptr;
        for (const auto& ref : layout->Doors) {
            DoorBehaviour* door = ref.Get();
            if (!door || shortfall(*door) != most) continue;
            if (!best || body.Level(door->GetBodyType()) < body.Level(best->GetBodyType())) best = door;
        }
        return best;
    }
    const std::vector<BodyType>& forced = doors.ForcedTypes();
    auto asked = [&forced](BodyType type) {
        return forced.empty() || std::find(forced.begin(), forced.end(), type) != forced.end();
    };
    DoorBehaviour* best = nullptr;
    for (int pass = 0; pass < 2 && !best; ++pass) {  // a set forcing parts it does not show: any door
        for (const auto& ref : layout->Doors) {
            DoorBehaviour* door = ref.Get();
            if (!door || (pass == 0 && !asked(door->GetBodyType()))) continue;
            if (!best || body.Level(door->GetBodyType()) < body.Level(best->GetBodyType())) best = door;
        }
    }
    return best;
}

BodyNeeds AutoPlayer::NeedsAhead(const BrawnfieldLevelBehaviour& level, const Platform::Spline& path,
                                 float from, float until) {
    BodyNeeds needs;
    const Platform::GameObject& root = level.GetGameObject();
    auto ahead = [&](const Platform::Component& piece) {
        const float at = PlaceOf(path, piece).distance;
        return at > from && at < until;
    };
    // A wall that holds only throws the player back, except in creative mode, where it ends the level.
    for (const WallBehaviour* wall : PiecesOf<WallBehaviour>(root))
        if (!wall->WallDestroyed() && ahead(*wall))
            needs.Need(BodyType::Head, wall->WallDurability() + 1, level.IsCreativeMode());
    for (const JumpBehaviour* pad : PiecesOf<JumpBehaviour>(root))
        if (!pad->Triggered() && ahead(*pad))
            needs.Need(BodyType::Butt, static_cast<int>(std::ceil(pad->ButtRequirement())), true);
    for (const SliderBehaviour* slider : PiecesOf<SliderBehaviour>(root))
        if (!slider->ProcessStarted() && ahead(*slider)) needs.Need(BodyType::Leg, slider->Level(), true);
    for (const MassBehaviour* mass : PiecesOf<MassBehaviour>(root))
        if (!mass->IsMoving() && ahead(*mass))
            needs.Need(BodyType::Arm, static_cast<int>(std::floor(mass->Value())) + 1, true);
    return needs;
}

bool AutoPlayer::Errs() {
    if (Skill >= 1.0f) return false;
    if (_random == 0) _random = Seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
    _random ^= _random >> 12;
    _random ^= _random << 25;
    _random ^= _random >> 27;
    const uint64_t drawn = _random * 0x2545F4914F6CDD1Dull;
    const float unit = static_cast<float>(drawn >> 40) / static_cast<float>(1u << 24);  // [0, 1)
    return unit >= Skill;
}

std::optional<float> AutoPlayer::DodgeCutter(const PlayerBehaviour& player, const Platform::Spline& path,
                                             float front) {
    const BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    const StackController* stack = player.StackController.Get();
    if (!level || !stack || stack->Count() == 0) return std::nullopt;
    const float at = player.GetCurrentPosition();
    CutterObstacleBehaviour* cutter = nullptr;
    float cutterAt = 0.0f;
    for (CutterObstacleBehaviour* c : _cutters.Of(level->GetGameObject())) {
        if (!c->Mover()) continue;
        const float d = PlaceOf(path, *c).distance;
        if (d < at || d > front + kCutterLookAhead) continue;
        if (!cutter || d < cutterAt) {
            cutter = c;
            cutterAt = d;
        }
    }
    if (!cutter) {
        _watchedCutter.Reset();
        return std::nullopt;
    }
    const Platform::Transform& mover = cutter->Mover()->GetTransform();
    const float x = mover.LocalPosition().x;
    if (_watchedCutter.Get() != cutter) {
        _watchedCutter = cutter;
        _lastSawLocalX = x;
        _dodging = !Errs();
    }
    const float direction = x >= _lastSawLocalX ? 1.0f : -1.0f;
    _lastSawLocalX = x;
    if (!_dodging) return std::nullopt;
    // Where the blade will be when the middle of the stack reaches it: it sweeps to
    // SweepX and back at SweepX units a second.
    const float speed = std::max(1.0f, player.SplineController() ? player.SplineController()->Speed() : 6.0f);
    const float middle = 0.5f * (at + front);
    const float t = std::max(0.0f, (cutterAt - middle) / speed);
    const float span = CutterObstacleBehaviour::SweepX;
    float u = std::fmod(x + direction * span * t, 2.0f * span);
    if (u < 0.0f) u += 2.0f * span;
    if (u > span) u = 2.0f * span - u;
    Platform::Vec3 local = mover.LocalPosition();
    local.x = u;
    const Platform::GameObject* parent = mover.Parent();
    const Platform::Vec3 blade = parent ? parent->GetTransform().TransformPoint(local) : local;
    const float bladeOffset = PlaceOnPath(path, blade).offset;
    return bladeOffset > 0.0f ? -player.XOffset() : player.XOffset();
}

DoorBehaviour* AutoPlayer::ChooseFinaleDoor(const DoorController& doors, const PlayerUpgradeBehaviour& body,
                                            bool err) {
    const DoorType* layout = doors.CurrentDoorType();
    if (!layout) return nullptr;
    DoorBehaviour* best = nullptr;
    for (const auto& ref : layout->Doors) {
        DoorBehaviour* door = ref.Get();
        if (!door) continue;
        const int level = body.Level(door->GetBodyType());
        if (!best ||
            (err ? level > body.Level(best->GetBodyType()) : level < body.Level(best->GetBodyType())))
            best = door;
    }
    return best;
}

bool AutoPlayer::OnlyFinaleAhead(const BrawnfieldLevelBehaviour& level, const Platform::Spline& path,
                                 float distance) {
    const Platform::GameObject& root = level.GetGameObject();
    std::optional<float> gate;
    for (const SectorEndBehaviour* sector : PiecesOf<SectorEndBehaviour>(root)) {
        const float at = PlaceOf(path, *sector).distance;
        if (at > distance && (!gate || at < *gate)) gate = at;
    }
    if (!gate) return false;
    // Any obstacle of the road before that gate (a sector's own obstacles lie past it).
    auto before = [&](const auto& pieces) {
        return std::any_of(pieces.begin(), pieces.end(), [&](const Platform::Component* piece) {
            const float at = PlaceOf(path, *piece).distance;
            return at > distance && at < *gate;
        });
    };
    return !before(PiecesOf<MassBehaviour>(root)) && !before(PiecesOf<WallBehaviour>(root)) &&
           !before(PiecesOf<JumpBehaviour>(root)) && !before(PiecesOf<SliderBehaviour>(root)) &&
           !before(PiecesOf<TrampolineBehaviour>(root));
}

DoorBehaviour* AutoPlayer::PickDoor(const BrawnfieldLevelBehaviour& level, const Platform::Spline& path,
                                    const DoorController& doors, float doorsAt,
                                    const PlayerUpgradeBehaviour& body, bool err) {
    if (OnlyFinaleAhead(level, path, doorsAt)) return ChooseFinaleDoor(doors, body, err);
    // The obstacles before the set after this one first: that set can feed the rest.
    float following = std::numeric_limits<float>::infinity();
    for (const DoorController* set : PiecesOf<DoorController>(level.GetGameObject())) {
        const float d = PlaceOf(path, *set).distance;
        if (d > doorsAt + 0.5f) following = std::min(following, d);
    }
    const BodyNeeds soon = NeedsAhead(level, path, doorsAt, following);
    const BodyNeeds all = NeedsAhead(level, path, doorsAt);
    bool soonFallsShort = false;
    if (const DoorType* layout = doors.CurrentDoorType())
        for (const auto& ref : layout->Doors)
            if (const DoorBehaviour* door = ref.Get())
                soonFallsShort |= body.Level(door->GetBodyType()) < soon.Of(door->GetBodyType());
    return ChooseDoor(doors, body, soonFallsShort ? &soon : &all, err);
}

float AutoPlayer::SteerTarget(const PlayerBehaviour& player) {
    const BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    const Platform::SplineFollower* follower = player.SplineController();
    const Platform::Spline* path = follower ? follower->GetSpline() : nullptr;
    if (!level || !path) return 0.0f;
    const float at = follower->Position();
    const StackController* stack = player.StackController.Get();
    float front = at;
    if (stack)
        for (const auto& ref : stack->Stack())
            if (const StackItemBehaviour* item = ref.Get())
                front = std::max(front, at + static_cast<float>(item->Index() + 1));

    // The next door set the stack's front has not reached yet.
    const DoorController* nextDoors = nullptr;
    float doorsAt = 0.0f;
    for (const DoorController* set : _doorSets.Of(level->GetGameObject())) {
        if (set->IsShrinking()) continue;
        const float d = PlaceOf(*path, *set).distance;
        if (d > front - 0.5f && (!nextDoors || d < doorsAt)) {
            nextDoors = set;
            doorsAt = d;
        }
    }
    const PlayerUpgradeBehaviour* body = player.Upgrade.Get();
    const bool carrying = stack && stack->Count() > 0;
    auto doorOffset = [&]() -> std::optional<float> {
        if (!carrying || !nextDoors || !body) return std::nullopt;
        if (_chosenSet.Get() != nextDoors) {
            _chosenSet = const_cast<DoorController*>(nextDoors);
            _chosenErr = Errs();
            _chosenDoor.Reset();
        }
        // The body may still be growing at the set before (the end of the stack is spent there
        // after its front has passed): the choice follows it until the front closes in on this
        // set, then holds while the stack is spent here.
        if (!_chosenDoor || doorsAt - front > kDoorCommitDistance)
            _chosenDoor = PickDoor(*level, *path, *nextDoors, doorsAt, *body, _chosenErr);
        const DoorBehaviour* door = _chosenDoor.Get();
        if (!door) return std::nullopt;
        return PlaceOf(*path, *door).offset;
    };
    // A cutter about to sweep through the stack (short of the next door set): keep clear of it.
    if (const auto dodge = DodgeCutter(player, *path, front); dodge && (!nextDoors || doorsAt > front + 4.0f))
        return *dodge;
    // The nearest money ahead within reach that leaves the stack time to line up for the door.
    const float lastPickup = nextDoors ? doorsAt - DoorClearance(stack ? stack->Count() : 0) : 1e9f;
    const StackItemBehaviour* nearest = nullptr;
    float nearestAt = 0.0f;
    for (const StackItemBehaviour* item : _pickups.Of(level->GetGameObject())) {
        const Platform::SplineFollower* f = item->SplineController();
        if (item->Initialized() || item->IsDestroyed() || !f) continue;
        const float d = f->Position();
        if (d < at + 0.5f || d > at + kPickupLookAhead || std::abs(f->OffsetRadius()) > kPickupReach)
            continue;
        if (d > lastPickup) continue;
        if (!nearest || d < nearestAt) {
            nearest = item;
            nearestAt = d;
        }
    }
    if (nearest) return nearest->SplineController()->OffsetRadius();
    if (const auto offset = doorOffset()) return *offset;
    return 0.0f;
}

void AutoPlayer::Fields(Platform::FieldVisitor& f) {
    f.Field("TouchDelay", TouchDelay);
    f.Field("MaxStepPixels", MaxStepPixels);
    f.Field("Skill", Skill);
}

void AutoPlayer::OnDisable() { Release(); }

void AutoPlayer::Release() {
    if (_fingerDown) SimulatedPointer::Release(_finger, kFinger);
    _fingerDown = false;
}

void AutoPlayer::MoveTo(Vec2 position) {
    _finger = position;
    SimulatedPointer::Move(position, kFinger);
}

bool AutoPlayer::CatcherIsOnTop(Vec2 point) const {
    const auto hits = Platform::EventSystem::Get().RaycastAll(point);
    if (hits.empty() || !hits.front().gameObject) return false;
    return hits.front().gameObject->GetComponentInParent<InputController>() != nullptr;
}

bool AutoPlayer::TryTouch() {
    const float w = static_cast<float>(Platform::Screen::Width());
    const float h = static_cast<float>(Platform::Screen::Height());
    const Vec2 candidates[] = {
        {w * 0.5f, h * 0.3f}, {w * 0.5f, h * 0.5f}, {w * 0.5f, h * 0.15f}, {w * 0.5f, h * 0.7f}};
    for (Vec2 point : candidates) {
        if (!CatcherIsOnTop(point)) continue;
        SimulatedPointer::Press(point, kFinger);
        _finger = point;
        _fingerDown = true;
        ++_touches;
        _phase = Phase::Arming;
        _armStep = 0;
        return true;
    }
    return false;
}

bool AutoPlayer::TryTap(Platform::Button* button) {
    if (!button || !button->GetGameObject().ActiveInHierarchy() || !button->IsInteractable()) return false;
    auto* rect = button->GetComponent<Platform::RectTransform>();
    if (!rect) return false;
    const auto corners = rect->GetWorldCorners();  // screen pixels on an overlay canvas
    const Vec2 centre{(corners[0].x + corners[2].x) * 0.5f, (corners[0].y + corners[2].y) * 0.5f};
    const auto hits = Platform::EventSystem::Get().RaycastAll(centre);
    if (hits.empty() || !hits.front().gameObject ||
        hits.front().gameObject->GetComponentInParent<Platform::Button>() != button)
        return false;  // still covered or animating in
    Release();
    SimulatedPointer::Press(centre, kFinger);
    _tapPoint = centre;
    _tapFingerDown = true;
    return true;
}

bool AutoPlayer::TryClaim() {
    ZephyrNavigation::PanelManager* panels = ZephyrNavigation::Nav::Panel();
    if (!panels || !panels->CompareActiveContentType(GameContentTypes::GameOverPanel)) return false;
    auto* panel = dynamic_cast<GameOverPanel*>(panels->ActivePanelView());
    return panel && TryTap(panel->ClaimButton());
}

bool AutoPlayer::TryCloseOverlay() {
    ZephyrNavigation::OverlayManager* overlays = ZephyrNavigation::Nav::Overlay();
    ZephyrNavigation::OverlayView* overlay = overlays ? overlays->ActiveOverlayView() : nullptr;
    return overlay && TryTap(overlay->CloseButton.Get());
}

void AutoPlayer::Update() {
    if (_tapFingerDown) {  // a tap: down one frame, up the next
        SimulatedPointer::Release(_tapPoint, kFinger);
        _tapFingerDown = false;
        return;
    }
    if (TryCloseOverlay() || TryClaim()) return;
    BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    if (level != _level.Get()) {
        Release();
        _level = level;
        _phase = Phase::Waiting;
        _waited = 0.0f;
    }
    PlayerBehaviour* player = level ? level->Player.Get() : nullptr;
    if (!player || player->Finished() || player->IsRagdollActive()) {
        Release();
        return;
    }
    // A finger released by something else (a panel grabbing input, a cancel) touches again.
    if (_fingerDown && !SimulatedPointer::IsDown(kFinger)) {
        _fingerDown = false;
        _phase = Phase::Waiting;
        _waited = TouchDelay;
    }

    switch (_phase) {
        case Phase::Waiting:
            _waited += Platform::Time::UnscaledDeltaTime();
            if (_waited >= TouchDelay) TryTouch();
            return;
        case Phase::Arming: {
            // Out and back along x: past both drag thresholds (the drag tutorial ends), back where it began.
            const float arm = ArmPixels();
            if (_armStep == 0)
                MoveTo(_finger + Vec2(arm, 0.0f));
            else if (_armStep == 1)
                MoveTo(_finger - Vec2(arm, 0.0f));
            else
                _phase = Phase::Steering;
            ++_armStep;
            return;
        }
        case Phase::Steering:
            break;
    }

    if (!player->IsMoving) return;  // drags do nothing now: the finger waits where it is
    const float target = ChooseOffset ? ChooseOffset(*player) : SteerTarget(*player);
    const float limit = player->XOffset();
    const float error = std::clamp(target, -limit, limit) - player->InputDelta().x;
    const float perPixel = Platform::Time::FixedDeltaTime() * player->HorizontalMovementSpeed();
    if (perPixel <= 0.0f) return;
    const float pixels = std::clamp(error / perPixel, -MaxStepPixels, MaxStepPixels);
    if (std::abs(pixels) < 0.5f) return;
    const float w = static_cast<float>(Platform::Screen::Width());
    const Vec2 next = _finger + Vec2(pixels, 0.0f);
    if (next.x < 4.0f || next.x > w - 4.0f) {
        // Out of room: lift and touch again in the middle.
        Release();
        _phase = Phase::Waiting;
        _waited = TouchDelay;
        return;
    }
    MoveTo(next);
}

}  // namespace Brawnfield
