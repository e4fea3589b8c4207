/*
 * Pointer callbacks record hover and press in two flags, and ApplyTint combines them with the
 * interactable state into one tint for the target graphic. The tint is also recomputed in
 * LateUpdate, so a change made through a plain setter or by a canvas group above shows up without
 * any notification. A button click, from the pointer or from code, goes through Press, which tells
 * the event system before the button's own listeners.
 */
#include "platform/ui/Button.h"

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"

namespace Platform {

namespace {
constexpr EnumName kTransitionNames[] = {{"None", 0}, {"ColorTint", 1}};
}

std::span<const EnumName> EnumNames(SelectableTransition) { return kTransitionNames; }

void ColorBlock::Fields(FieldVisitor& f) {
    f.Field("normalColor", normalColor);
    f.Field("highlightedColor", highlightedColor);
    f.Field("pressedColor", pressedColor);
    f.Field("disabledColor", disabledColor);
    f.Field("colorMultiplier", colorMultiplier);
}

void Selectable::Fields(FieldVisitor& f) {
    f.Field("interactable", _interactable);
    f.Field("transition", _transition);
    f.Field("colors", _colors);
    f.Field("targetGraphic", _targetGraphic);
}

void Selectable::Awake() {
    if (!_targetGraphic) _targetGraphic = GetComponent<Graphic>();
}

Graphic* Selectable::TargetGraphic() const { return _targetGraphic.Get(); }

bool Selectable::IsInteractable() const { return _interactable && GroupsAllowInteraction(GetGameObject()); }

void Selectable::OnEnable() { ApplyTint(); }

void Selectable::OnDisable() {
    // Event delivery skips disabled components, so a later exit or up would not reach this one and
    // a stale flag would tint it wrongly once re-enabled.
    _pointerInside = false;
    _pointerDown = false;
    if (Graphic* g = TargetGraphic(); g && _transition == SelectableTransition::ColorTint)
        g->SetTransitionTint(Colors::White);
}

void Selectable::LateUpdate() { ApplyTint(); }

void Selectable::ApplyTint() {
    if (_transition != SelectableTransition::ColorTint) return;
    Graphic* g = TargetGraphic();
    if (!g) return;
    Color c = _colors.normalColor;
    // The order sets the priority: disabled beats pressed, and pressed beats highlighted.
    if (!IsInteractable())
        c = _colors.disabledColor;
    else if (_pointerDown)
        c = _colors.pressedColor;
    else if (_pointerInside)
        c = _colors.highlightedColor;
    g->SetTransitionTint(c * _colors.colorMultiplier);
}

void Selectable::OnPointerEnter(PointerEventData&) {
    _pointerInside = true;
    ApplyTint();
}

void Selectable::OnPointerExit(PointerEventData&) {
    _pointerInside = false;
    ApplyTint();
}

void Selectable::OnPointerDown(PointerEventData&) {
    // A press is recorded only while interactable, but OnPointerUp clears it regardless, so a
    // control switched off mid-press does not stay pressed.
    if (IsInteractable()) _pointerDown = true;
    ApplyTint();
}

void Selectable::OnPointerUp(PointerEventData&) {
    _pointerDown = false;
    ApplyTint();
}

void Button::Press() {
    if (!IsActiveAndEnabled() || !IsInteractable()) return;
    // Without an engine or event system the shared event is skipped and the button's own listeners
    // still run.
    if (Engine* engine = Engine::TryGet())
        if (EventSystem* events = engine->TryGetService<EventSystem>()) events->ButtonClicked().Raise(*this);
    _onClick.Raise();
}

void Button::OnPointerClick(PointerEventData&) { Press(); }

}  // namespace Platform
