#pragma once
// Scales a piece of UI with the screen's aspect ratio against the layout's design
// resolution: wider screens get it bigger (up to the clamp), narrower ones smaller (down to
// half). Scales while enabled; disabling puts the scale back.

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Brawnfield {

class UIScaleUtility : public Platform::Component {
public:
    /// (screen aspect / reference aspect), clamped to [0.5, clampScale].
    static float ScaleFactor(Platform::Vec2 screen, Platform::Vec2 referenceResolution, float clampScale);

    void OnEnable() override;
    void OnDisable() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    /// The content (its first child when none is set) with scale content on, else this object.
    Platform::GameObject* Scaled() const;

    Platform::Vec2 _referenceResolution{1125.0f, 2436.0f};
    float _clampScale = 1.7f;
    bool _scaleContent = false;
    Platform::Ref<Platform::GameObject> _content;
    Platform::Vec3 _initialScale{1.0f};
    Platform::Ref<Platform::GameObject> _scaled;
};

}  // namespace Brawnfield
