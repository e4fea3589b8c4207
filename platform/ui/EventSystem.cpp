/*
 * Each frame's pointer inputs are replayed in order against a per-pointer state record, which
 * carries the press target, drag target and hovered objects from one event to the next. Down, move
 * and up each raycast at the new position, then find the nearest parent with a suitable handler
 * and call it. Hover is kept as a chain of objects and updated by comparing the old chain with the
 * new one. Handlers may destroy or disable objects while they run, so targets are held as weak
 * references and looked up again between calls.
 */
#include "platform/ui/EventSystem.h"

#include <algorithm>

#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/ui/UiSystem.h"

namespace Platform {

namespace {

// Handlers of interface H on one object, as weak references (a handler may destroy or
// disable others while it runs).
template <class H>
std::vector<Ref<Component>> HandlersOn(GameObject& object) {
    std::vector<Ref<Component>> out;
    // A component counts as a handler simply by deriving from H; dynamic_cast finds that out, so
    // nothing has to be registered.
    for (const auto& c : object.Components())
        if (!c->IsDestroying() && c->IsActiveAndEnabled() && dynamic_cast<H*>(c.get()))
            out.emplace_back(c.get());
    return out;
}

// Applies the same component tests as HandlersOn without building a list, and stops at the first
// match. It also refuses inactive objects, so that the parent search does not settle on a target
// Execute would turn down.
template <class H>
bool HasHandler(const GameObject& object) {
    if (!object.ActiveInHierarchy()) return false;
    for (const auto& c : object.Components())
        if (!c->IsDestroying() && c->IsActiveAndEnabled() && dynamic_cast<H*>(c.get())) return true;
    return false;
}

/// Calls `fn` on every handler H of `object`. Returns whether there was one.
template <class H, class Fn>
bool Execute(GameObject* object, Fn&& fn) {
    if (!object || object->IsDestroying() || !object->ActiveInHierarchy()) return false;
    const std::vector<Ref<Component>> handlers = HandlersOn<H>(*object);
    for (const auto& ref : handlers) {
        Component* c = ref.Get();
        // Checked again for each handler, because one called earlier in this loop may have
        // destroyed or disabled this one since the list was made.
        if (!c || c->IsDestroying() || !c->IsActiveAndEnabled()) continue;
        fn(*dynamic_cast<H*>(c));
    }
    return !handlers.empty();
}

/// The nearest object from `start` up the parents with a handler H; null when none.
template <class H>
GameObject* GetEventHandler(GameObject* start) {
    for (GameObject* o = start; o; o = o->GetTransform().Parent())
        if (HasHandler<H>(*o)) return o;
    return nullptr;
}

// Only the nearest object with a handler is called; the event does not travel on to its parents.
// That object is returned so that ProcessDown can make it the press target.
template <class H, class Fn>
GameObject* ExecuteHierarchy(GameObject* start, Fn&& fn) {
    GameObject* target = GetEventHandler<H>(start);
    if (target) Execute<H>(target, fn);
    return target;
}

bool IsFinger(int pointerId) { return pointerId != MousePointerId; }

}  // namespace

EventSystem::EventSystem() {
    // Made now, so that no service is created while the engine walks them.
    Engine::Get().GetService<InputService>();
    Engine::Get().GetService<UiSystem>();
}

EventSystem& EventSystem::Get() { return Engine::Get().GetService<EventSystem>(); }

void EventSystem::SetEnabled(bool on) {
    if (_enabled == on) return;
    _enabled = on;
    if (!on) {
        // Presses and drags in progress are ended as cancelled, so their handlers still get
        // OnPointerUp and OnEndDrag but no click or drop. This has to happen before the states are
        // cleared, since they hold the targets.
        for (auto& [id, data] : _pointers)
            if (data.pointerPress || data.dragging) ProcessUp(data, data.position, true);
        _pointers.clear();
    }
}

RaycastResult EventSystem::RaycastTop(Vec2 position) const {
    std::vector<RaycastResult> all = UiSystem::Get().RaycastAll(position);
    return all.empty() ? RaycastResult{} : all.front();
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vec2 screenPoint) const {
    return UiSystem::Get().RaycastAll(screenPoint);
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
    // Answers from the raycast stored at the pointer's last processed event; no new raycast is
    // made here.
    for (const auto& [id, data] : _pointers)
        if ((pointerId == AnyPointer || id == pointerId) && data.pointerCurrentRaycast.IsValid()) return true;
    return false;
}

const PointerEventData* EventSystem::PointerData(int pointerId) const {
    auto it = _pointers.find(pointerId);
    return it == _pointers.end() ? nullptr : &it->second;
}

void EventSystem::OnPlatformEvents() {
    if (!_enabled) return;
    InputService& input = Engine::Get().GetService<InputService>();
    const std::vector<PointerInput> events = input.FramePointerEvents();  // copy: handlers may inject more
    for (const PointerInput& in : events) {
        // The first event of a pointer creates its state here, with a default id that the next
        // line replaces.
        PointerEventData& data = _pointers[in.pointerId];
        data.pointerId = in.pointerId;
        switch (in.kind) {
            case PointerInput::Kind::Down:
                // A second down without an up in between first closes the old press as cancelled,
                // at its last known position. Otherwise ProcessDown would overwrite the targets
                // and their handlers would never hear of the release.
                if (data.pointerPress || data.dragging) ProcessUp(data, data.position, true);
                ProcessDown(data, in.position);
                break;
            case PointerInput::Kind::Move:
                ProcessMove(data, in.position);
                break;
            case PointerInput::Kind::Up:
            case PointerInput::Kind::Cancel:
                ProcessUp(data, in.position, in.kind == PointerInput::Kind::Cancel);
                break;
        }
        // A finger's state ends with its touch. The mouse entry stays, because its hover chain,
        // lastPress and clickTime are needed by later events.
        if ((in.kind == PointerInput::Kind::Up || in.kind == PointerInput::Kind::Cancel) &&
            IsFinger(in.pointerId))
            _pointers.erase(in.pointerId);
    }
}

void EventSystem::UpdateHover(PointerEventData& data, GameObject* target) {
    // Objects the pointer is now inside: the target and its parents.
    std::vector<GameObject*> now;
    // Parents are included so that moving between two children does not leave their panel. Going
    // from A to B inside one panel, A gets the exit and B the enter, while the panel gets neither.
    for (GameObject* o = target; o; o = o->GetTransform().Parent()) now.push_back(o);
    // Exit the ones left behind (deepest first), then enter the new ones (outermost first).
    std::vector<Ref<GameObject>> previous = data.hovered;
    for (const auto& ref : previous) {
        GameObject* o = ref.Get();
        if (!o) continue;
        if (std::find(now.begin(), now.end(), o) != now.end()) continue;
        Execute<IPointerExitHandler>(o, [&](IPointerExitHandler& h) { h.OnPointerExit(data); });
    }
    std::vector<Ref<GameObject>> next;
    for (GameObject* o : now) next.emplace_back(o);
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
        GameObject* o = *it;
        const bool was = std::any_of(previous.begin(), previous.end(),
                                     [&](const Ref<GameObject>& r) { return r.Get() == o; });
        if (was) continue;
        // During each call pointerEnter names the object being entered; after the loop it settles
        // on the deepest one, the target.
        data.pointerEnter = o;
        Execute<IPointerEnterHandler>(o, [&](IPointerEnterHandler& h) { h.OnPointerEnter(data); });
    }
    // The stored chain is replaced only after the exit and enter calls, so handlers still see the
    // previous chain in `hovered`.
    data.hovered = std::move(next);
    data.pointerEnter = target;
}

void EventSystem::ProcessDown(PointerEventData& data, Vec2 position) {
    data.delta = Vec2(0.0f);
    data.position = position;
    data.pressPosition = position;
    data.used = false;
    data.eligibleForClick = true;
    data.useDragThreshold = true;
    data.dragging = false;
    data.pointerCurrentRaycast = RaycastTop(position);
    data.pointerPressRaycast = data.pointerCurrentRaycast;
    GameObject* hit = data.pointerCurrentRaycast.gameObject.Get();
    // Hover comes before the press so that a finger, which has no hover until it lands, delivers
    // its enter calls ahead of OnPointerDown.
    UpdateHover(data, hit);

    GameObject* pressed =
        ExecuteHierarchy<IPointerDownHandler>(hit, [&](IPointerDownHandler& h) { h.OnPointerDown(data); });
    // Without this fallback an object that handles clicks but not downs would have no press
    // target, and ProcessUp would never click it.
    if (!pressed) pressed = GetEventHandler<IPointerClickHandler>(hit);
    const double now = Time::UnscaledTime();
    // The time is measured from press to press on the same target. Presses at 1.0 s and 1.2 s
    // count 1 and 2; another at 1.6 s is 0.4 s after the last and starts again at 1.
    if (pressed && pressed == data.lastPress.Get() && now - data.clickTime < 0.3)
        ++data.clickCount;
    else
        data.clickCount = 1;
    data.clickTime = now;
    data.pointerPress = pressed;
    data.rawPointerPress = hit;
    // Looked up separately from the press target, so the two can differ: a button can take the
    // press while a parent that handles drags takes the drag.
    data.pointerDrag = GetEventHandler<IDragHandler>(hit);
    if (GameObject* drag = data.pointerDrag.Get())
        Execute<IInitializePotentialDragHandler>(
            drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(data); });
}

void EventSystem::ProcessMove(PointerEventData& data, Vec2 position) {
    data.delta = position - data.position;
    data.position = position;
    data.pointerCurrentRaycast = RaycastTop(position);
    const bool pressed = data.pointerPress || data.pointerDrag || data.rawPointerPress;
    // A finger that is not down has no hover; the mouse hovers freely.
    if (IsFinger(data.pointerId) && !pressed && !data.dragging) return;
    UpdateHover(data, data.pointerCurrentRaycast.gameObject.Get());

    GameObject* drag = data.pointerDrag.Get();
    if (!drag) return;
    if (!data.dragging) {
        const Vec2 moved = data.pressPosition - position;
        const float threshold = static_cast<float>(_dragThreshold);
        // Squared lengths are compared, which avoids a square root. With a threshold of 10, a move
        // of (6, 8) gives 100 against 100, which is not less, so a drag begins exactly at the
        // threshold.
        if (data.useDragThreshold && glm::dot(moved, moved) < threshold * threshold) return;
        Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(data); });
        data.dragging = true;
    }
    // A drag that starts on another object than the press ends the press: no click.
    if (data.pointerPress.Get() != drag && data.pointerPress) {
        // The up is sent now because pointerPress is cleared just below, and ProcessUp will then
        // find no press target to notify.
        Execute<IPointerUpHandler>(data.pointerPress.Get(),
                                   [&](IPointerUpHandler& h) { h.OnPointerUp(data); });
        data.eligibleForClick = false;
        data.pointerPress = nullptr;
        data.rawPointerPress = nullptr;
    }
    // The drag target is read again because the begin and up handlers above may have destroyed it.
    if (GameObject* d = data.pointerDrag.Get())
        Execute<IDragHandler>(d, [&](IDragHandler& h) { h.OnDrag(data); });
}

void EventSystem::ProcessUp(PointerEventData& data, Vec2 position, bool cancelled) {
    data.delta = position - data.position;
    data.position = position;
    data.pointerCurrentRaycast = RaycastTop(position);
    GameObject* current = data.pointerCurrentRaycast.gameObject.Get();

    // The calls run in the order up, click, drop, end drag. Targets and flags are reset only
    // afterwards, so each handler can still read the press and drag it belongs to.
    if (GameObject* press = data.pointerPress.Get())
        Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(data); });
    // Resolved after OnPointerUp has run, so a handler disabled by that call is no longer found.
    // Pressing one button and releasing over another yields a different object here, and no click.
    GameObject* clickHandler = GetEventHandler<IPointerClickHandler>(current);
    if (!cancelled && data.pointerPress && data.pointerPress.Get() == clickHandler && data.eligibleForClick) {
        Execute<IPointerClickHandler>(clickHandler, [&](IPointerClickHandler& h) { h.OnPointerClick(data); });
    }
    if (!cancelled && data.dragging)
        ExecuteHierarchy<IDropHandler>(current, [&](IDropHandler& h) { h.OnDrop(data); });
    if (data.dragging) {
        if (GameObject* drag = data.pointerDrag.Get())
            Execute<IEndDragHandler>(drag, [&](IEndDragHandler& h) { h.OnEndDrag(data); });
    }
    // Saved before the press target is cleared, because the next ProcessDown compares against it
    // to count repeated clicks.
    data.lastPress = data.pointerPress;
    data.eligibleForClick = false;
    data.pointerPress = nullptr;
    data.rawPointerPress = nullptr;
    data.pointerDrag = nullptr;
    data.dragging = false;

    // A null target gives an empty chain, so the objects the finger was inside get OnPointerExit.
    // The mouse is compared with what lies under it now.
    if (IsFinger(data.pointerId))
        UpdateHover(data, nullptr);  // a lifted finger is nowhere
    else
        UpdateHover(data, current);
}

}  // namespace Platform
