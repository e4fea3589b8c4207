/*
 * Multiplies a target's local scale by an aspect-ratio factor on enable and restores the stored
 * scale on disable. The factor is worked out once per enabling, so a screen size that changes in
 * between is not followed.
 */
#include "screens/widgets/UIScaleUtility.h"

#include <algorithm>

#include "platform/core/Template.h"
#include "platform/input/Input.h"

namespace Brawnfield {

void UIScaleUtility::Fields(Platform::FieldVisitor& f) {
    f.Field("_referenceResolution", _referenceResolution);
    f.Field("_clampScale", _clampScale);
    f.Field("_scaleContent", _scaleContent);
    f.Field("_content", _content);
}

float UIScaleUtility::ScaleFactor(Platform::Vec2 screen, Platform::Vec2 referenceResolution,
                                  float clampScale) {
    if (screen.y <= 0.0f || referenceResolution.x <= 0.0f || referenceResolution.y <= 0.0f) return 1.0f;
    // With the default 1125 x 2436 reference (aspect 0.462), a 1536 x 2048 screen (0.75) gives
    // about 1.62, under the 1.7 clamp.
    const float factor = (screen.x / screen.y) / (referenceResolution.x / referenceResolution.y);
    // std::clamp needs its upper bound to be no lower than its lower one, hence the max for a
    // clampScale under 0.5.
    return std::clamp(factor, 0.5f, std::max(0.5f, clampScale));
}

Platform::GameObject* UIScaleUtility::Scaled() const {
    if (!_scaleContent) return &GetGameObject();
    if (Platform::GameObject* content = _content.Get()) return content;
    return GetTransform().GetChild(0);
}

void UIScaleUtility::OnEnable() {
    Platform::GameObject* target = Scaled();
    // Remembered so that OnDisable restores this same object, even if Scaled() would pick another
    // by then.
    _scaled = target;
    if (!target) return;
    _initialScale = target->GetTransform().LocalScale();
    const Platform::Vec2 screen(static_cast<float>(Platform::Screen::Width()),
                                static_cast<float>(Platform::Screen::Height()));
    target->GetTransform().SetLocalScale(_initialScale *
                                         ScaleFactor(screen, _referenceResolution, _clampScale));
}

void UIScaleUtility::OnDisable() {
    if (Platform::GameObject* target = _scaled.Get()) target->GetTransform().SetLocalScale(_initialScale);
}

}  // namespace Brawnfield
