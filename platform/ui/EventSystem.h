#pragma once
// The UI event system: turns pointer input into calls on the handler interfaces of the
// top-most UI object under the pointer.
//
// Sections: RaycastResult · PointerEventData · handler interfaces · EventSystem
//
// Each frame, right after input, every pointer change is processed in order:
//  - down: enter/exit for the object under the pointer, then OnPointerDown on the nearest
//    object (itself or a parent) with a down handler; the press target is that object, or
//    the nearest click handler when nothing handles down. The drag target is the nearest
//    drag handler; it gets OnInitializePotentialDrag.
//  - move: enter/exit; once the pointer is `PixelDragThreshold()` pixels from where it went
//    down (or at once when the drag target cleared useDragThreshold) OnBeginDrag, then
//    OnDrag on every move. `delta` is the move since the previous call.
//  - up: OnPointerUp on the press target; OnPointerClick when the click handler under the
//    pointer is the press target; OnDrop under the pointer and OnEndDrag when dragging.
//    A finger then exits everything; the mouse keeps hovering.
// Handlers are components (active and enabled) that derive from the interfaces below.

#include <map>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Event.h"
#include "platform/core/GameObject.h"
#include "platform/core/Object.h"

namespace Platform {

class Button;
class Graphic;

struct RaycastResult {
    Ref<GameObject> gameObject;
    Vec2 screenPosition{0.0f};
    Vec3 worldPosition{0.0f};
    float distance = 0.0f;  // from the camera for world-space canvases; 0 on screen
    int sortingOrder = 0;
    int depth = 0;  // draw order inside the canvas; larger is on top
    bool IsValid() const { return gameObject.IsAlive(); }
};

struct PointerEventData {
    int pointerId = 0;
    Vec2 position{0.0f};       // screen pixels, bottom-left origin
    Vec2 delta{0.0f};          // since the previous event of this pointer
    Vec2 pressPosition{0.0f};  // where the pointer went down
    double clickTime = 0.0;    // unscaled time of the last click
    int clickCount = 0;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    bool used = false;

    Ref<GameObject> pointerEnter;     // object under the pointer that got OnPointerEnter
    Ref<GameObject> pointerPress;     // press target
    Ref<GameObject> rawPointerPress;  // object hit at press time, handler or not
    Ref<GameObject> lastPress;
    Ref<GameObject> pointerDrag;  // drag target
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    std::vector<Ref<GameObject>> hovered;  // objects the pointer is inside, deepest first

    void Use() { used = true; }
    bool IsPointerMoving() const { return delta != Vec2(0.0f); }
};

class IPointerEnterHandler {
public:
    virtual ~IPointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEventData& data) = 0;
};
class IPointerExitHandler {
public:
    virtual ~IPointerExitHandler() = default;
    virtual void OnPointerExit(PointerEventData& data) = 0;
};
class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& data) = 0;
};
class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& data) = 0;
};
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& data) = 0;
};
class IInitializePotentialDragHandler {
public:
    virtual ~IInitializePotentialDragHandler() = default;
    virtual void OnInitializePotentialDrag(PointerEventData& data) = 0;
};
class IBeginDragHandler {
public:
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& data) = 0;
};
class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData& data) = 0;
};
class IEndDragHandler {
public:
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& data) = 0;
};
class IDropHandler {
public:
    virtual ~IDropHandler() = default;
    virtual void OnDrop(PointerEventData& data) = 0;
};

// ---------------------------------------------------------------------------------------
class EventSystem : public EngineService {
public:
    EventSystem();
    /// The running engine's event system (created on first use, with the UI system).
    static EventSystem& Get();

    int Order() const override { return -70; }
    void OnPlatformEvents() override;

    /// Pixels a pointer must move from its press position before a drag begins. 10 by
    /// default, like common UI toolkits; it is not scaled by dpi.
    int PixelDragThreshold() const { return _dragThreshold; }
    void SetPixelDragThreshold(int pixels) { _dragThreshold = pixels < 0 ? 0 : pixels; }
    /// When off, pointer input reaches no UI object (presses in progress are cancelled).
    bool Enabled() const { return _enabled; }
    void SetEnabled(bool on);

    static constexpr int AnyPointer = -2;
    /// Whether the pointer (by default: any pointer) is over a UI raycast target.
    bool IsPointerOverGameObject(int pointerId = AnyPointer) const;
    /// The live state of a pointer; null when it is not known. Transient.
    const PointerEventData* PointerData(int pointerId) const;
    /// UI objects under a screen point, top-most first.
    std::vector<RaycastResult> RaycastAll(Vec2 screenPoint) const;

    /// Raised for every button of this engine that is clicked (or pressed by code), before
    /// the button's own listeners: the place for what every click does (its sound).
    Event<Button&>& ButtonClicked() { return _buttonClicked; }

private:
    void ProcessDown(PointerEventData& data, Vec2 position);
    void ProcessMove(PointerEventData& data, Vec2 position);
    void ProcessUp(PointerEventData& data, Vec2 position, bool cancelled);
    void UpdateHover(PointerEventData& data, GameObject* target);
    RaycastResult RaycastTop(Vec2 position) const;

    std::map<int, PointerEventData> _pointers;
    int _dragThreshold = 10;
    bool _enabled = true;
    Event<Button&> _buttonClicked;
};

}  // namespace Platform
