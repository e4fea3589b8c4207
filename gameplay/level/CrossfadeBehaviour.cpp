/*
 * Fades one image between two colours with a tween and runs a callback when the fade completes.
 * Each transition kills the image's running tween before it starts its own, and both ignore the
 * time scale, so slowed or stopped game time does not hold them up. When there is no image the
 * callback still runs, at once, so a caller waiting for it is not left hanging.
 */
#include "gameplay/level/CrossfadeBehaviour.h"

#include "platform/core/Console.h"
#include "platform/core/Template.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Graphic.h"

namespace Brawnfield {

using Platform::Ease;
namespace Tweens = Platform::Tweens;

void CrossfadeBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("CrossfadeIn", CrossfadeIn);
    f.Field("CrossfadeOut", CrossfadeOut);
    f.Field("_image", _image);
    f.Field("_openColor", _openColor);
    f.Field("_closeColor", _closeColor);
    f.Field("_triggered", _triggered);
}

void CrossfadeBehaviour::Awake() {
    if (!_triggered) GetGameObject().SetActive(false);
    if (CrossfadeBehaviour* existing = _instance.Get();
        existing && existing != this && !existing->IsDestroying()) {
        Platform::Destroy(&GetGameObject());
        return;
    }
    _instance = this;
}

Platform::Image* CrossfadeBehaviour::Image() {
    if (!_image) _image = GetComponent<Platform::Image>();
    return _image.Get();
}

void CrossfadeBehaviour::BeginTransition(std::function<void()> callback) {
    Platform::Console::Log("Begin TRANSITION");
    Platform::Image* image = Image();
    if (!image) {
        Platform::Console::Warning("The crossfade has no image; the level swaps uncovered");
        if (callback) callback();
        return;
    }
    Tweens::Kill(image, true);
    image->SetColor(_closeColor);
    // Set before SetActive: an Awake that runs on this activation would otherwise switch the
    // object straight off again.
    _triggered = true;
    GetGameObject().SetActive(true);
    Tweens::To(*image, &Platform::Image::GetColor, &Platform::Image::SetColor, _openColor, CrossfadeIn)
        .SetEase(Ease::Linear)
        .SetIgnoreTimeScale()
        .OnComplete([callback = std::move(callback)] {
            if (callback) callback();
        });
}

void CrossfadeBehaviour::EndTransition(std::function<void()> callback) {
    Platform::Console::Log("End TRANSITION");
    Platform::Image* image = Image();
    if (!image) {
        if (callback) callback();
        return;
    }
    Tweens::Kill(image, true);
    // The completion holds a Ref to the object and tests it, since the object may be gone when the
    // fade ends.
    Platform::Ref<Platform::GameObject> cover(&GetGameObject());
    // Scaling by the current alpha keeps the fade's speed when the cover is only partly opaque:
    // alpha 0.5 with 0.35 s gives 0.175 s.
    Tweens::To(*image, &Platform::Image::GetColor, &Platform::Image::SetColor, _closeColor,
               CrossfadeOut * image->GetColor().a)
        .SetEase(Ease::Linear)
        .SetIgnoreTimeScale()
        .OnComplete([cover, callback = std::move(callback)] {
            if (Platform::GameObject* o = cover.Get()) o->SetActive(false);
            if (callback) callback();
        });
}

}  // namespace Brawnfield
