/*
 * Tracks whether the pointer is down and over the button, and clicks when a release finds both
 * true. A press and its end each start a scale tween.
 */
#include "screens/widgets/ZepButton.h"

namespace ZephyrUI {

using Platform::PointerEventData;

void ZepButton::ScaleTo(float scale) {
    // Stops the earlier tween so that two do not drive the scale at once on a quick press and
    // release.
    _scaleTween.Kill();
    _scaleTween =
        Platform::Tweens::Scale(GetTransform(), Platform::Vec3(scale), ScaleTime).SetIgnoreTimeScale();
}

void ZepButton::OnPointerDown(PointerEventData& data) {
    Button::OnPointerDown(data);
    if (!IsInteractable()) return;
    _pressed = true;
    ScaleTo(PressedScale);
}

void ZepButton::OnPointerEnter(PointerEventData& data) {
    Button::OnPointerEnter(data);
    _targeted = true;
}

void ZepButton::OnPointerExit(PointerEventData& data) {
    Button::OnPointerExit(data);
    _targeted = false;
    EndInteraction();
}

void ZepButton::OnPointerUp(PointerEventData& data) {
    Button::OnPointerUp(data);
    if (!_pressed || !_targeted) return;
    // The click runs while _pressed is still set; EndInteraction then clears it and grows the
    // button back.
    Press();
    EndInteraction();
}

void ZepButton::EndInteraction() {
    if (!_pressed) return;
    _pressed = false;
    ScaleTo(1.0f);
}

}  // namespace ZephyrUI
