/*
 * Judges a contact between the player and a weight, then lets the outcome fall after a delay.
 * Start settles the weight's class first, because the label and the later comparison both depend
 * on it. A player's contact goes to MeetPlayer, which either takes the block along or stops the
 * player; a drop point's contact goes to Drop, which acts only on a block already pushed. The
 * delayed calls hold Refs, so they can tell when their object has gone.
 */
#include "gameplay/pickups/MassBehaviour.h"

#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/core/Console.h"
#include "platform/physics/Collider.h"
#include "platform/spline/Spline.h"

namespace Brawnfield {

using Platform::GameObject;
using Platform::Ref;
using Platform::Vec3;
namespace Tweens = Platform::Tweens;

// The table is static, so the returned span still points at live storage after the call.
std::span<const Platform::EnumName> EnumNames(Kg) {
    static constexpr Platform::EnumName names[] = {{"_1", 1}, {"_5", 3}, {"_50", 5}, {"_100", 10}};
    return names;
}

namespace {
/// The label shown for a class (order _1, _5, _50, _100); -1 for a value outside the table.
int LabelIndex(Kg mass) {
    // The result is a position among the labels, not the class's value: _50 compares as 5 but
    // shows label 2.
    switch (mass) {
        case Kg::_1:
            return 0;
        case Kg::_5:
            return 1;
        case Kg::_50:
            return 2;
        case Kg::_100:
            return 3;
    }
    return -1;
}
}  // namespace

void MassBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("_mass", _mass);
    f.Field("_massTexts", _massTexts);
    f.Field("_massHeight", _massHeight);
    f.Field("_reversePower", _reversePower);
    f.Field("_coilAndWall", _coilAndWall);
}

GameObject* MassBehaviour::MassText(int index) const {
    return index >= 0 && index < 4 ? _massTexts[static_cast<size_t>(index)].Get() : nullptr;
}

// Switches every label, not just the wanted one, so an index of -1 leaves them all hidden.
void MassBehaviour::ShowLabel(Kg mass) {
    const int shown = LabelIndex(mass);
    for (int i = 0; i < 4; ++i)
        if (GameObject* label = MassText(i)) label->SetActive(i == shown);
}

void MassBehaviour::Start() {
    const BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    _playerBehaviour = level ? level->Player.Get() : nullptr;
    if (!_playerBehaviour)
        Platform::Console::Warning("Mass block '" + GetGameObject().Name() + "' found no level player");
    // Blocks of the finale's sectors all weigh the same.
    if (level && level->IsEndGameStarted) _mass = Kg::_5;
    // Comes after the finale's override, so the label shows the class that is really compared.
    ShowLabel(_mass);
    if (GameObject* scenery = _coilAndWall.Get()) scenery->SetActive(level && level->IsCreativeMode());
}

void MassBehaviour::OnTriggerEnter(Platform::Collider& other) {
    if (other.CompareTag("Mass Trigger")) {
        Drop();
        return;
    }
    // _isMoving is never cleared, so a block pushed once ignores the player afterwards, even when
    // dropped.
    if (other.CompareTag("Player") && !_isMoving)
        if (PlayerBehaviour* player = other.GetGameObject().GetComponent<PlayerBehaviour>())
            MeetPlayer(*player);
}

void MassBehaviour::Drop() {
    // Only a block being pushed reaches a drop point; one merely standing near it stays.
    if (!_isMoving) return;
    Platform::Transform& t = GetTransform();
    const Vec3 p = t.Position();
    // Sinks the block by half its height: with _massHeight 5, a block at (0, 5, 10) goes to
    // (-0.25, 2.5, 9.75).
    Tweens::Move(t, Vec3(p.x - 0.25f, p.y - 0.5f * _massHeight, p.z - 0.25f), 0.4f);
    if (BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance())
        t.SetParent(&level->GetGameObject(), true);
    // This is the player who pushed, since MeetPlayer stored it; setting the plain speed again
    // undoes the slowdown.
    if (PlayerBehaviour* player = _playerBehaviour.Get()) {
        player->Push(false);
        if (Platform::SplineFollower* follower = player->SplineController())
            follower->SetSpeed(static_cast<float>(player->GetPlayerSpeed()));
    }
}

void MassBehaviour::MeetPlayer(PlayerBehaviour& player) {
    _playerBehaviour = &player;
    PlayerUpgradeBehaviour* body = player.Upgrade.Get();
    // Without an upgrade component the arms count as 0, so every class holds.
    const int armLevel = body ? body->ArmLevel() : 0;
    player.IsHasMass = true;
    player.Push(true);
    const BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
    const bool finale = level && level->IsEndGameStarted;
    const float value = Value();
    const Ref<GameObject> self(&GetGameObject());
    // Equal arms are not enough: against class _5 (value 3), level 3 is stopped and level 4
    // pushes.
    if (static_cast<float>(armLevel) > value) {
        if (finale && body) body->UpgradeArms(-static_cast<int>(value));
        if (Platform::SplineFollower* follower = player.SplineController())
            follower->SetSpeed(static_cast<float>(player.GetPlayerSpeed()) - PushSlowdown);
        GetTransform().SetParent(&player.GetGameObject(), true);
        _isMoving = true;
        _tweenDestroy.Kill();
        _tweenDestroy = Tweens::DelayedCall(ResolveDelay, [self] { Platform::Destroy(self.Get()); });
        return;
    }
    // Too heavy: the player stops, and gives up 2 s later.
    if (Platform::SplineFollower* follower = player.SplineController()) follower->SetSpeed(0.0f);
    player.IsMoving = false;
    const Ref<PlayerBehaviour> beaten(&player);
    // Heavier blocks throw harder and stronger arms soften it: class _5, _reversePower 5 and arms
    // 2 give 15 - 2 + 2 = 15.
    const float throwSpeed = _reversePower * value - static_cast<float>(armLevel) + 2.0f;
    // The block is still not moving, so a second contact can come here; it restarts the wait
    // rather than ending the level twice.
    _tweenPush.Kill();
    _tweenPush = Tweens::DelayedCall(ResolveDelay, [beaten, throwSpeed] {
        PlayerBehaviour* p = beaten.Get();
        BrawnfieldLevelBehaviour* current = BrawnfieldLevelBehaviour::Instance();
        if (!p) return;
        p->Push(false);
        p->EnableRagdoll(true, false);
        if (current && current->IsCreativeMode()) p->ThrowMe(throwSpeed);
        // Whether this is a success is read when the delay ends, not at the contact.
        if (current) current->Complete(current->IsEndGameStarted, 0.0f);
    });
}

void MassBehaviour::OnDestroy() {
    Tweens::Kill(GetTransform());
    _tweenDestroy.Kill();
    _tweenPush.Kill();
}

}  // namespace Brawnfield
