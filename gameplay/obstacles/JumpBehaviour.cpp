/*
 * Turns the player's touch into one call to PlayerBehaviour::Jump, handing over the verdict, the
 * three path points and a callback for the board. The callback leads back into
 * HandleTrampolineBlendShape, which looks the level up afresh instead of keeping the context from
 * the touch. That method and OnDestroy share the flex handle, so a running flex is stopped before
 * a new one starts and when the pad goes.
 */
#include "gameplay/obstacles/JumpBehaviour.h"

#include <cmath>

#include "gameplay/obstacles/FlexMesh.h"
#include "gameplay/obstacles/Obstacles.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/physics/Collider.h"
#include "platform/render/Renderers.h"

namespace Brawnfield {

void JumpBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("_buttRequirement", _buttRequirement);
    f.Field("_trampolineRenderer", _trampolineRenderer);
    f.Field("_failPoint", _failPoint);
    f.Field("_middlePoint", _middlePoint);
    f.Field("_endPoint", _endPoint);
    f.Field("_requirementSign", _requirementSign);
}

void JumpBehaviour::Start() {
    // Rounded up because butt levels are whole numbers: a requirement of 3.2 is first met at level
    // 4, so the sign reads %40.
    ShowRequirement(_requirementSign.Get(), "BUTT", Platform::SaturatingInt(std::ceil(_buttRequirement)));
}

void JumpBehaviour::OnDestroy() { _flexTween.Kill(); }

void JumpBehaviour::OnTriggerEnter(Platform::Collider& other) {
    if (_triggered || !other.CompareTag("Player")) return;
    const LevelContext context = LevelContext::Find("Jump pad '" + GetGameObject().Name() + "'");
    if (!context.HasAll()) return;
    // Set only once the context is complete, so a touch that finds no level, player or body does
    // not use up the pad.
    _triggered = true;
    const bool success = _buttRequirement <= static_cast<float>(context.body->ButtLevel());
    const Platform::Ref<JumpBehaviour> self(this);
    context.player->Jump(success, _middlePoint.Get(), _endPoint.Get(), _failPoint.Get(), [self] {
        if (JumpBehaviour* pad = self.Get()) pad->HandleTrampolineBlendShape();
    });
}

void JumpBehaviour::HandleTrampolineBlendShape() {
    const LevelContext context = LevelContext::Find("Jump pad '" + GetGameObject().Name() + "'");
    if (context.IsEndGameStarted() && context.body)
        context.body->UpgradeButt(Platform::SaturatingInt(-3.0 * std::trunc(_buttRequirement)));
    if (Platform::SkinnedMeshRenderer* board = _trampolineRenderer.Get()) {
        _flexTween.Kill();
        _flexTween = Flex(*board);
    }
}

}  // namespace Brawnfield
