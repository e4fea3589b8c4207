/*
 * Turns pointer callbacks into process-wide input events. A drag start launches a keyed wait
 * routine; OnDrag sets the joystick flag once the finger has moved far enough, which ends the wait
 * and lets DragBegin go out, and moves are reported as Dragging and DragInProgress. A begin that
 * comes due while input is toggled off is cached and announced by a move after it is back on.
 * Lifting the finger stops the wait and clears the cache. The events and the pressed flag are
 * shared by all instances.
 */
#include "gameplay/input/InputController.h"

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "foundation/coroutine/CoroutineController.h"
#include "platform/core/Console.h"
#include "platform/core/ProcessState.h"
#include "platform/input/Input.h"
#include "platform/render/Camera.h"
#include "platform/ui/Graphic.h"

namespace Brawnfield {

using Platform::PointerEventData;
using Platform::Vec2;
using Platform::Vec3;
using ZephyrCoroutine::CoroutineController;

std::span<const Platform::EnumName> EnumNames(InputType) {
    static constexpr Platform::EnumName names[] = {
        {"LocalJoystick", 0}, {"ScreenSpace", 1}, {"ScaledScreenSpace", 2}};
    return names;
}

namespace {
struct InputEvents {
    Platform::Event<bool> pressed;
    Platform::Event<Vec2> pointerDown;
    Platform::Event<> pointerUp;
    Platform::Event<Vec3> dragBegin;
    Platform::Event<Vec2, Vec2> dragging;
    Platform::Event<Vec3, Vec3> dragInProgress;
    Platform::Event<Vec3> scaledDragging;
    Platform::Event<const PointerEventData&> dragEnd;
    bool isPressed = false;
};
InputEvents& Events() {
    static InputEvents events;
    return events;
}

template <class... Args, class... Given>
void RaiseIfListened(Platform::Event<Args...>& event, Given&&... given) {
    if (event.HasListeners()) event.Raise(std::forward<Given>(given)...);
}

/// Ends on the first frame that finds the joystick enabled (or the controller gone).
Platform::Routine WaitForJoystick(std::function<bool()> enabled) {
    while (!enabled()) co_yield nullptr;
}
}  // namespace

Platform::Event<bool>& InputController::Pressed() { return Events().pressed; }
Platform::Event<Vec2>& InputController::PointerDown() { return Events().pointerDown; }
Platform::Event<>& InputController::PointerUp() { return Events().pointerUp; }
Platform::Event<Vec3>& InputController::DragBegin() { return Events().dragBegin; }
Platform::Event<Vec2, Vec2>& InputController::Dragging() { return Events().dragging; }
Platform::Event<Vec3, Vec3>& InputController::DragInProgress() { return Events().dragInProgress; }
Platform::Event<Vec3>& InputController::ScaledDragging() { return Events().scaledDragging; }
Platform::Event<const PointerEventData&>& InputController::DragEnd() { return Events().dragEnd; }
void InputController::ResetEvents() { Events() = InputEvents{}; }
bool InputController::IsPressed() { return Events().isPressed; }

void InputController::Fields(Platform::FieldVisitor& f) {
    f.Field("InputType", _inputType);
    f.Field("_raycastCatcher", _raycastCatcher);
}

void InputController::Start() {
    _joystickEnabled = false;
    _idle = false;
    _halfScreen = Vec2(static_cast<float>(Platform::Screen::Width()) * 0.5f,
                       static_cast<float>(Platform::Screen::Height()) * 0.5f);
    if (!_raycastCatcher)
        Platform::Console::Warning(
            "InputController on '" + GetGameObject().Name() +
            "' has no \"_raycastCatcher\" image: Toggle cannot hide the touch catcher");
}

Platform::Camera* InputController::MainCamera() {
    if (!_mainCamera.IsAlive()) _mainCamera = Platform::Camera::Main();
    return _mainCamera.Get();
}

void InputController::OnPointerDown(PointerEventData& data) {
    if (_active) RaiseIfListened(PointerDown(), data.pressPosition);
    // Set before Pressed is raised, so its listeners already read true from IsPressed. The flag is
    // set even while input is toggled off, because Toggle(true) uses it to pick up a finger
    // already down.
    Events().isPressed = true;
    RaiseIfListened(Pressed(), true);
}

void InputController::OnBeginDrag(PointerEventData& data) {
    const Platform::Ref<InputController> self(this);
    // Copied because the wait can finish on a later frame, when the caller's event data may have
    // changed or gone.
    const PointerEventData begin = data;
    CoroutineController::StartCoroutine(
        WaitForJoystick([self] { return !self.IsAlive() || self->_joystickEnabled; }),
        std::string(WaitJoystickCoroutineKey), true, [self, begin](bool aborted) {
            if (InputController* c = self.Get(); c && !c->IsDestroying())
                c->OnJoystickWaitFinished(aborted, begin);
        });
}

void InputController::OnJoystickWaitFinished(bool aborted, const PointerEventData& data) {
    if (aborted) return;
    _idle = false;
    if (_active) {
        RaiseIfListened(DragBegin(), Vec3(data.pressPosition.x, data.pressPosition.y, 0.0f));
        _lastBeginEvent = data;
    } else {
        _cachedEvent = data;
    }
}

void InputController::OnDrag(PointerEventData& data) {
    // Scaled by DPI so that the finger travels about the same length on screens of different
    // density: twice the DPI needs twice the pixels.
    const float threshold = Platform::Screen::Dpi() * InitialInputTreshold;
    if (!_joystickEnabled && glm::distance(data.position, data.pressPosition) > threshold)
        _joystickEnabled = true;

    if (_inputType == InputType::ScaledScreenSpace) {
        const float width = static_cast<float>(Platform::Screen::Width());
        const float height = static_cast<float>(Platform::Screen::Height());
        // The position as a fraction of the screen: (540, 480) on 1080 x 1920 gives (0.5, 0.25). A
        // zero size gives 0 instead of a division by zero.
        const Vec2 d(width > 0.0f ? data.position.x / width : 0.0f,
                     height > 0.0f ? data.position.y / height : 0.0f);
        RaiseIfListened(ScaledDragging(), Vec3(d.x, d.y, 0.0f));
        return;
    }
    if (_inputType == InputType::LocalJoystick && !_joystickEnabled) return;

    // LocalJoystick measures from the press point: pressed at (200, 300) and now at (260, 380)
    // gives (60, 80). ScreenSpace measures from the screen centre and needs no threshold.
    const Vec2 d = _inputType == InputType::LocalJoystick ? data.position - data.pressPosition
                                                          : data.position - _halfScreen;
    float yaw = 0.0f;
    if (Platform::Camera* camera = MainCamera()) yaw = camera->GetTransform().EulerAngles().y;
    // Lays the screen offset on the ground plane and turns it by the camera's yaw, so movement
    // follows the view. With a yaw of 90 degrees, (0, 100) becomes (100, 0, 0); the length stays
    // in pixels.
    const Vec3 world = glm::angleAxis(glm::radians(yaw), Platform::Vectors::Up) * Vec3(d.x, 0.0f, d.y);
    if (!_active) return;
    // The press position comes from the current data and not from the cached event, because Toggle
    // stores an empty event merely as a mark that DragBegin is still owed.
    if (_cachedEvent) {
        RaiseIfListened(DragBegin(), Vec3(data.pressPosition.x, data.pressPosition.y, 0.0f));
        _cachedEvent.reset();
    }
    RaiseIfListened(Dragging(), data.position, data.delta);
    RaiseIfListened(DragInProgress(), world, Vec3(d.x, d.y, 0.0f));
}

void InputController::OnEndDrag(PointerEventData& data) {
    _joystickEnabled = false;
    _idle = true;
    if (_active)
        RaiseIfListened(DragEnd(), data);
    else
        _cachedEvent.reset();
}

void InputController::OnPointerUp(PointerEventData&) {
    if (_active) RaiseIfListened(PointerUp());
    // Stops a wait whose drag never crossed the threshold, so that it cannot outlast the touch and
    // be ended by a later one.
    StopWaitRoutine();
    Events().isPressed = false;
    RaiseIfListened(Pressed(), false);
    _cachedEvent.reset();
}

void InputController::StopWaitRoutine() {
    if (CoroutineController::IsCoroutineRunning(WaitJoystickCoroutineKey))
        CoroutineController::StopCoroutine(WaitJoystickCoroutineKey);
}

void InputController::Toggle(bool on) {
    _joystickEnabled = false;
    _active = on;
    _log.Info(on ? "on" : "off", "Toggle");
    if (Platform::Image* catcher = _raycastCatcher.Get()) catcher->GetGameObject().SetActive(on);
    if (on && IsPressed()) {
        if (_lastBeginEvent) {
            PointerEventData resumed = *_lastBeginEvent;
            OnDrag(resumed);
        }
        // Set after the replay, because OnDrag would use the mark up at once; left here, it lets a
        // following move raise DragBegin.
        _cachedEvent = PointerEventData{};
    }
    StopWaitRoutine();
}

void InputController::Reset() {
    // Releases the press by hand, since hiding the catcher may keep the real pointer-up from
    // arriving. The flag is cleared before the event so that listeners read the new state;
    // PointerUp and DragEnd are not raised.
    Events().isPressed = false;
    RaiseIfListened(Pressed(), false);
    Toggle(false);
}

namespace {
const Platform::ProcessReset kInputControllerReset{"InputController", Platform::ResetStage::Game,
                                                   &InputController::ResetEvents};
}  // namespace

}  // namespace Brawnfield
