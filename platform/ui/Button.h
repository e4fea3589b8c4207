#pragma once
// Selectable UI controls: a base that tracks hover and press and tints its target graphic,
// and the button with click listeners.

#include <span>

#include "platform/core/Event.h"
#include "platform/core/Fields.h"
#include "platform/core/Object.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"

namespace Platform {

struct ColorBlock {
    Color normalColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1.0f};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1.0f};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1.0f;
    void Fields(FieldVisitor& f);
};

enum class SelectableTransition { None, ColorTint };
std::span<const EnumName> EnumNames(SelectableTransition);

class Selectable : public Component,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public IPointerDownHandler,
                   public IPointerUpHandler {
public:
    /// The control's own switch.
    bool Interactable() const { return _interactable; }
    void SetInteractable(bool on) { _interactable = on; }
    /// Its own switch and every canvas group above it.
    bool IsInteractable() const;
    /// The graphic tinted by the transition; defaults to the graphic on the same object.
    Graphic* TargetGraphic() const;
    void SetTargetGraphic(Graphic* graphic) { _targetGraphic = graphic; }
    SelectableTransition Transition() const { return _transition; }
    void SetTransition(SelectableTransition t) { _transition = t; }
    const ColorBlock& Colors() const { return _colors; }
    void SetColors(const ColorBlock& c) { _colors = c; }

    bool IsPointerInside() const { return _pointerInside; }
    bool IsPointerDown() const { return _pointerDown; }

    void OnPointerEnter(PointerEventData& data) override;
    void OnPointerExit(PointerEventData& data) override;
    void OnPointerDown(PointerEventData& data) override;
    void OnPointerUp(PointerEventData& data) override;

    void Fields(FieldVisitor& f) override;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

private:
    void ApplyTint();

    bool _interactable = true;
    Ref<Graphic> _targetGraphic;
    SelectableTransition _transition = SelectableTransition::ColorTint;
    ColorBlock _colors;
    bool _pointerInside = false;
    bool _pointerDown = false;
};

class Button : public Selectable, public IPointerClickHandler {
public:
    /// Raised on every click (and by Press()).
    Event<>& OnClick() { return _onClick; }
    /// Clicks the button now when it is active and interactable; listeners run at once.
    void Press();
    void OnPointerClick(PointerEventData& data) override;

private:
    Event<> _onClick;
};

}  // namespace Platform
