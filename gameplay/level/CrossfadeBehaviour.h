#pragma once
// The full-screen colour cover that hides a level swap: BeginTransition fades it in, the
// caller swaps levels, EndTransition fades it out.

#include <functional>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace Platform {
class Image;
}

namespace Brawnfield {

class CrossfadeBehaviour : public Platform::Component {
public:
    /// The one cover (a second one destroys its own object). Transient.
    static CrossfadeBehaviour* Instance() { return _instance.Get(); }

    float CrossfadeIn = 0.35f;
    float CrossfadeOut = 0.35f;

    /// The cover image (its own object's image when not set).
    Platform::Image* Image();
    /// From the close colour to the open colour over CrossfadeIn (real time), then `callback`.
    void BeginTransition(std::function<void()> callback);
    /// To the close colour over CrossfadeOut × the cover's alpha, hides it, then `callback`.
    void EndTransition(std::function<void()> callback);

    void Awake() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    Platform::Ref<Platform::Image> _image;
    Platform::Color _openColor{1.0f, 1.0f, 1.0f, 1.0f};
    Platform::Color _closeColor{1.0f, 1.0f, 1.0f, 0.0f};
    bool _triggered = false;
    inline static Platform::Ref<CrossfadeBehaviour> _instance;
};

}  // namespace Brawnfield
