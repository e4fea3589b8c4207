#pragma once
// A jump pad: a springboard before a gap in the path. The player (an object tagged "Player")
// touching it, once per pad, jumps: across via the springboard top when its butt level meets
// `_buttRequirement` (equal is enough), otherwise short, into `_failPoint`, and the level ends
// (see PlayerBehaviour::Jump). In the finale the springboard costs 3 × the requirement (truncated)
// butt levels when the player lands on it.

#include "platform/core/GameObject.h"
#include "platform/core/Template.h"
#include "platform/tween/Tween.h"

namespace Platform {
class SkinnedMeshRenderer;
}

namespace Brawnfield {

class JumpBehaviour : public Platform::Component {
public:
    /// The springboard's reaction when the player lands on it (successful jumps only): the
    /// finale's butt cost, and a flex of the board (blend shape 0 to 100 and back, 0.1 s each).
    void HandleTrampolineBlendShape();

    float ButtRequirement() const { return _buttRequirement; }
    bool Triggered() const { return _triggered; }
    Platform::GameObject* FailPoint() const { return _failPoint.Get(); }
    Platform::GameObject* MiddlePoint() const { return _middlePoint.Get(); }
    Platform::GameObject* EndPoint() const { return _endPoint.Get(); }

    void Start() override;
    void OnTriggerEnter(Platform::Collider& other) override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    float _buttRequirement = 0.0f;
    Platform::Ref<Platform::SkinnedMeshRenderer> _trampolineRenderer;
    Platform::Ref<Platform::GameObject> _failPoint;
    Platform::Ref<Platform::GameObject> _middlePoint;
    Platform::Ref<Platform::GameObject> _endPoint;
    /// A sign showing the butt level the pad needs (optional).
    Platform::Ref<Platform::GameObject> _requirementSign;
    bool _triggered = false;
    Platform::TweenHandle _flexTween;
};

}  // namespace Brawnfield
