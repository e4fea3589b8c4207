/*
 * Throws the player in two timed stages: the mat flexes first, and the end of that flex starts the
 * arc. OnTriggerEnter works out the target, ThrowPlayer chains the stages, and each stage has its
 * own tween handle. Those handles also serve as the "busy" state that makes OnTriggerEnter ignore
 * touches, so a new way of throwing has to store its tween in one of them.
 */
#include "gameplay/obstacles/TrampolineBehaviour.h"

#include <algorithm>

#include "gameplay/feedback/GameSounds.h"
#include "gameplay/obstacles/FlexMesh.h"
#include "gameplay/obstacles/Obstacles.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/core/Console.h"
#include "platform/physics/Collider.h"
#include "platform/render/Renderers.h"

namespace Brawnfield {

using Platform::Vec3;
namespace Tweens = Platform::Tweens;

void TrampolineBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("_trampolineLevel", _trampolineLevel);
    f.Field("_jumpPower", _jumpPower);
    f.Field("_destination", _destination);
    f.Field("_skinnedMeshRenderer", _skinnedMeshRenderer);
}

void TrampolineBehaviour::Start() {
    if (_trampolineLevel <= 0)
        Platform::Console::Warning("Trampoline '" + GetGameObject().Name() +
                                   "': \"_trampolineLevel\" must be above 0; throwing as if it were 1");
    if (!_destination)
        Platform::Console::Warning("Trampoline '" + GetGameObject().Name() +
                                   "' has no \"_destination\"; it throws towards the world's origin");
}

void TrampolineBehaviour::OnDestroy() {
    _bounce.Kill();
    _throw.Kill();
}

Vec3 TrampolineBehaviour::Destination(int buttLevel) const {
    const float level = _trampolineLevel > 0 ? static_cast<float>(_trampolineLevel) : 1.0f;
    // With _trampolineLevel 10, butt level 5 gives 0.5 and level 20 gives 2, cut to 1.5. The lower
    // bound keeps a negative level from throwing backwards.
    const float factor = std::clamp(static_cast<float>(buttLevel) / level, 0.0f, 1.5f);
    const Vec3 reference = _destination ? _destination->GetTransform().Position() : Vec3(0.0f);
    return factor * reference;
}

void TrampolineBehaviour::OnTriggerEnter(Platform::Collider& other) {
    if (!other.CompareTag("Player")) return;
    // The player re-entering while its throw is under way (a weak throw lands back on the mat) is
    // that throw's landing, not a new touch: thrown again, it would bounce here forever.
    if (_bounce.IsActive() || _throw.IsActive()) return;
    const LevelContext context = LevelContext::Find("Trampoline '" + GetGameObject().Name() + "'");
    if (!context.body) return;
    // The target is fixed at the touch; a butt level that changes while the mat flexes does not
    // alter this throw.
    ThrowPlayer(other.GetTransform(), Destination(context.body->ButtLevel()));
}

void TrampolineBehaviour::ThrowPlayer(Platform::Transform& player, Vec3 destination) {
    // The arc starts only after the flex, by which time the player or the trampoline may be
    // destroyed. The lambda therefore holds Refs and gives up if either is gone.
    const Platform::Ref<Platform::GameObject> thrown(&player.GetGameObject());
    const Platform::Ref<TrampolineBehaviour> self(this);
    const float power = _jumpPower;
    auto jump = [thrown, self, destination, power] {
        Platform::GameObject* p = thrown.Get();
        TrampolineBehaviour* trampoline = self.Get();
        if (!p || !trampoline) return;
        GameSounds::Play(Cue::Jump, 1.25f);  // a bounce: a little higher than a take-off
        trampoline->_throw = Tweens::Jump(p->GetTransform(), destination, power, 1, 1.0f);
    };
    Platform::SkinnedMeshRenderer* mat = _skinnedMeshRenderer.Get();
    if (!mat) {
        // Without a mat there is nothing to wait for, so the arc starts at once and `_throw` alone
        // marks the trampoline as busy.
        jump();
        return;
    }
    _bounce.Kill();
    _bounce = Flex(*mat, jump);
}

}  // namespace Brawnfield
