/*
 * Runs a moving blade that takes items out of the player's stack. Start sets off two independent
 * endless tweens, one turning the rotator and one sliding the mover, and OnDestroy ends both.
 * Trigger contacts do the cutting: the touched item is traced from its collider, the stack is
 * reached through the level's player, and the rest of the stack is cut from that item's index.
 */
#include "gameplay/obstacles/CutterObstacleBehaviour.h"

#include "gameplay/feedback/GameSounds.h"
#include "gameplay/obstacles/Obstacles.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/pickups/StackItemBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "platform/core/Console.h"
#include "platform/physics/Collider.h"

namespace Brawnfield {

using Platform::Quat;
using Platform::Vec3;
namespace Tweens = Platform::Tweens;

void CutterObstacleBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("_mover", _mover);
    f.Field("_rotator", _rotator);
}

void CutterObstacleBehaviour::Start() {
    if (Platform::GameObject* rotator = _rotator.Get()) {
        const Quat base = rotator->GetTransform().LocalRotation();
        const Platform::Ref<Platform::GameObject> spun(rotator);
        _spin = Tweens::Float(
                    0.0f, 360.0f, 2.0f,
                    [spun, base](float degrees) {
                        // The angle is applied to the starting rotation each time, so nothing
                        // accumulates, and 360 meets 0 without a jump on restart. The reference is
                        // resolved on every step because the rotator may be gone.
                        if (Platform::GameObject* r = spun.Get())
                            r->GetTransform().SetLocalRotation(
                                base * glm::angleAxis(glm::radians(degrees), Platform::Vectors::Forward));
                    })
                    .SetEase(Platform::Ease::Linear)
                    .SetLoops(-1, Platform::LoopType::Restart)
                    .SetTarget(rotator);
    } else {
        Platform::Console::Warning("Cutter '" + GetGameObject().Name() + "' has no \"_rotator\" to spin");
    }
    if (Platform::GameObject* mover = _mover.Get()) {
        // The target is a whole local position, so a mover starting off the axis also slides to y
        // = 0 and z = 0.
        _sweep = Tweens::LocalMove(mover->GetTransform(), Vec3(SweepX, 0.0f, 0.0f), 1.0f)
                     .SetEase(Platform::Ease::Linear)
                     .SetLoops(-1, Platform::LoopType::Yoyo);
    } else {
        Platform::Console::Warning("Cutter '" + GetGameObject().Name() + "' has no \"_mover\" to sweep");
    }
}

void CutterObstacleBehaviour::OnDestroy() {
    // Both tweens loop without end, so they have to be stopped here.
    _spin.Kill();
    _sweep.Kill();
}

void CutterObstacleBehaviour::OnTriggerEnter(Platform::Collider& other) {
    // The collider may sit on a child of the item, so the parents are searched too.
    StackItemBehaviour* item = other.GetGameObject().GetComponentInParent<StackItemBehaviour>();
    if (!item || !item->Initialized()) return;
    const LevelContext context = LevelContext::Find("Cutter '" + GetGameObject().Name() + "'");
    StackController* stack = context.player ? context.player->StackController.Get() : nullptr;
    if (!stack) {
        Platform::Console::Error("Cutter '" + GetGameObject().Name() +
                                 "': the player has no StackController");
        return;
    }
    GameSounds::Play(Cue::CutterHit);
    stack->Remove(item);
    // Cut needs the index that DestroyItself returns, so the touched item is removed and destroyed
    // before the rest is knocked off.
    const int index = item->DestroyItself();
    stack->Cut(index);
}

}  // namespace Brawnfield
