#pragma once
// Touch input of the game. The controller sits on a full-screen, invisible UI image that
// catches every touch and turns the UI event system's pointer callbacks into a few static
// game events; nothing else in the game reads touches.
//
// A drag "starts" for the game only once the finger has moved more than dpi × 0.005 pixels
// from where it went down (strictly more); the UI event system's own drag threshold comes
// first. DragBegin is raised by a wait routine ("WaitForJoystick") on the frame after the
// threshold is passed; lifting the finger before that stops the routine and no DragBegin
// comes. While the controller is toggled off, a touch already in progress still updates the
// press state but raises nothing except Pressed and ScaledDragging.

#include <optional>
#include <span>

#include "foundation/SingletonBehaviour.h"
#include "foundation/log/ZepLog.h"
#include "platform/core/Event.h"
#include "platform/core/Math.h"
#include "platform/core/Template.h"
#include "platform/ui/EventSystem.h"

namespace Platform {
class Camera;
class Image;
}  // namespace Platform

namespace Brawnfield {

/// How drag directions are measured.
enum class InputType {
    LocalJoystick = 0,      // position - pressPosition
    ScreenSpace = 1,        // position - screen centre
    ScaledScreenSpace = 2,  // (position.x / width, position.y / height)
};
std::span<const Platform::EnumName> EnumNames(InputType);

class InputController : public ZephyrUtils::SingletonBehaviour<InputController>,
                        public Platform::IPointerDownHandler,
                        public Platform::IPointerUpHandler,
                        public Platform::IBeginDragHandler,
                        public Platform::IDragHandler,
                        public Platform::IEndDragHandler {
public:
    /// Drag start threshold as a fraction of the screen's dots per inch.
    static constexpr float InitialInputTreshold = 0.005f;
    static constexpr const char* WaitJoystickCoroutineKey = "WaitForJoystick";

    // Static events; each is raised only when someone listens.
    /// Pointer down (true), pointer up or Reset (false); raised even while inactive.
    static Platform::Event<bool>& Pressed();
    /// Pointer down, with the press position.
    static Platform::Event<Platform::Vec2>& PointerDown();
    static Platform::Event<>& PointerUp();
    /// The drag passed the start threshold: (pressPosition.x, pressPosition.y, 0).
    static Platform::Event<Platform::Vec3>& DragBegin();
    /// Position and the callback's own delta (screen pixels); LocalJoystick and ScreenSpace only.
    static Platform::Event<Platform::Vec2, Platform::Vec2>& Dragging();
    /// With Dragging: the direction turned by the main camera's yaw (x, 0, y), and the raw one.
    static Platform::Event<Platform::Vec3, Platform::Vec3>& DragInProgress();
    /// ScaledScreenSpace only: (x / width, y / height, 0); raised even while inactive.
    static Platform::Event<Platform::Vec3>& ScaledDragging();
    static Platform::Event<const Platform::PointerEventData&>& DragEnd();
    /// Clears every event and the press state (a fresh process).
    static void ResetEvents();

    /// True between pointer down and pointer up.
    static bool IsPressed();

    Brawnfield::InputType GetInputType() const { return _inputType; }
    void SetInputType(Brawnfield::InputType type) { _inputType = type; }
    /// No drag in progress since the last drag end.
    bool Idle() const { return _idle; }
    /// Whether events are passed on (true until toggled off).
    bool Active() const { return _active; }
    /// Enables or disables the controller and shows or hides the touch catcher. Turned on
    /// while a finger is down, the drag resumes: the next drag callback raises DragBegin first.
    void Toggle(bool on);
    /// Releases the press (raises Pressed(false)) and disables the controller.
    void Reset();
    /// The scene's main camera, looked up on first use. Transient; null when there is none.
    Platform::Camera* MainCamera();

    void OnPointerDown(Platform::PointerEventData& data) override;
    void OnPointerUp(Platform::PointerEventData& data) override;
    void OnBeginDrag(Platform::PointerEventData& data) override;
    void OnDrag(Platform::PointerEventData& data) override;
    void OnEndDrag(Platform::PointerEventData& data) override;

    void Start() override;
    void Fields(Platform::FieldVisitor& f) override;

protected:
    void OnSetUp() override {}

private:
    void StopWaitRoutine();
    void OnJoystickWaitFinished(bool aborted, const Platform::PointerEventData& data);

    Brawnfield::InputType _inputType = Brawnfield::InputType::LocalJoystick;
    Platform::Ref<Platform::Image> _raycastCatcher;
    Platform::Ref<Platform::Camera> _mainCamera;
    bool _active = true;
    Platform::Vec2 _halfScreen{0.0f};
    bool _joystickEnabled = false;
    bool _idle = false;
    std::optional<Platform::PointerEventData> _cachedEvent;
    std::optional<Platform::PointerEventData> _lastBeginEvent;
    ZephyrLog::ZepLog _log{"InputController", ZephyrLog::DebugLevels::Info};
};

}  // namespace Brawnfield
