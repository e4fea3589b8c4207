#include "gameplay/bot/AutoPlayer.h"

#include <algorithm>
#include <cmath>

#include "gameplay/input/InputController.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "navigation/Overlays.h"
#include "navigation/Panels.h"
#include "platform/core/Template.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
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
}  // namespace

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

    const float target = ChooseOffset ? ChooseOffset(*player) : 0.0f;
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
