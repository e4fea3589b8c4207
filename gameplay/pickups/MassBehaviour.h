#pragma once
// Mass blocks: weights of a fixed class lying across the path. The player pushes one when its
// arm level is strictly greater than the class's value: the block rides with the player
// (slowing it by 3) until a "Mass Trigger" drops it, and is gone 2 s (real time) after the
// push began. A weaker player is stopped, and 2 s later goes limp and the level ends (a
// failure, unless the finale has begun).
//
// In the finale every block that starts then counts as class _5 (value 3), and pushing it
// costs the arms that value. In creative mode the block shows its coil-and-wall scenery and
// the beaten player is also thrown back.

#include <array>
#include <span>

#include "platform/core/GameObject.h"
#include "platform/core/Template.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Collider;
}

namespace Brawnfield {

class PlayerBehaviour;

/// Mass classes: the names are the labels shown, the values what arm levels are compared with.
enum class Kg { _1 = 1, _5 = 3, _50 = 5, _100 = 10 };
std::span<const Platform::EnumName> EnumNames(Kg);

class MassBehaviour : public Platform::Component {
public:
    static constexpr float PushSlowdown = 3.0f;
    static constexpr float ResolveDelay = 2.0f;

    Kg Mass() const { return _mass; }
    /// The class's value as the arms are compared with it.
    float Value() const { return static_cast<float>(static_cast<int>(_mass)); }
    bool IsMoving() const { return _isMoving; }
    /// The label object of a class (order _1, _5, _50, _100). Transient.
    Platform::GameObject* MassText(int index) const;
    Platform::GameObject* CoilAndWall() const { return _coilAndWall.Get(); }

    void Start() override;
    void OnDestroy() override;
    void OnTriggerEnter(Platform::Collider& other) override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void ShowLabel(Kg mass);
    void Drop();
    void MeetPlayer(PlayerBehaviour& player);

    Kg _mass = Kg::_1;
    std::array<Platform::Ref<Platform::GameObject>, 4> _massTexts;
    float _massHeight = 5.0f;
    float _reversePower = 5.0f;
    Platform::Ref<Platform::GameObject> _coilAndWall;
    bool _isMoving = false;
    Platform::TweenHandle _tweenDestroy, _tweenPush;
    Platform::Ref<PlayerBehaviour> _playerBehaviour;
};

}  // namespace Brawnfield
