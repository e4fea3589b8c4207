#pragma once
// A button that shrinks while pressed and clicks only when released over itself: leaving it
// while pressed ends the press, so sliding back on before releasing does not click either.
// Its click listeners are the button's usual OnClick(); the toolkit's own click is unused.

#include "platform/tween/Tween.h"
#include "platform/ui/Button.h"

namespace ZephyrUI {

class ZepButton : public Platform::Button {
public:
    static constexpr float PressedScale = 0.9f;
    static constexpr float ScaleTime = 0.2f;

    /// The pointer is over the button.
    bool IsTargeted() const { return _targeted; }
    bool IsPressed() const { return _pressed; }

    void OnPointerDown(Platform::PointerEventData& data) override;
    void OnPointerUp(Platform::PointerEventData& data) override;
    void OnPointerEnter(Platform::PointerEventData& data) override;
    void OnPointerExit(Platform::PointerEventData& data) override;
    /// Does nothing: a click happens only through a release over the pressed button.
    void OnPointerClick(Platform::PointerEventData&) override {}
    void OnDestroy() override { _scaleTween.Kill(); }

private:
    void ScaleTo(float scale);
    void EndInteraction();

    bool _targeted = false;
    bool _pressed = false;
    Platform::TweenHandle _scaleTween;
};

}  // namespace ZephyrUI
