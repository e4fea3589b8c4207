#include "gameplay/bot/AutoPlayer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "gameplay/doors/DoorBehaviour.h"
#include "gameplay/doors/DoorController.h"
#include "gameplay/input/InputController.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/pickups/StackItemBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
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
constexpr float kPickupReach = 1.9f + 0.9f;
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
}  // namespace

DoorBehaviour* AutoPlayer::ChooseDoor(const DoorController& doors, const PlayerUpgradeBehaviour& body) {
    const DoorType* layout = doors.CurrentDoorType();
    if (!layout) return nullptr;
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
    for (const DoorController* set : level->GetGameObject().GetComponentsInChildren<DoorController>()) {
        if (set->IsShrinking()) continue;
        const float d = PlaceOnPath(*path, set->GetTransform().Position()).distance;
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
            _chosenDoor = ChooseDoor(*nextDoors, *body);
        }
        const DoorBehaviour* door = _chosenDoor.Get();
        if (!door) return std::nullopt;
        return PlaceOnPath(*path, door->GetTransform().Position()).offset;
    };
    // The nearest money ahead within reach that leaves the stack time to line up for the door.
    const float lastPickup = nextDoors ? doorsAt - DoorClearance(stack ? stack->Count() : 0) : 1e9f;
    const StackItemBehaviour* nearest = nullptr;
    float nearestAt = 0.0f;
    for (const StackItemBehaviour* item :
         level->GetGameObject().GetComponentsInChildren<StackItemBehaviour>()) {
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
