#pragma once
// Body growth: four parts (head, arms, legs, butt), each at a level from 0 to 10, shown by
// the character's blend shapes (weight = level × 10) with a short overshoot on every change.
//
//     upgrade.Upgrade(BodyType::Leg);          // one level up: the legs lengthen, the model
//                                              // rises and the pipe trigger widens
//     upgrade.UpgradeArms(-3);                 // three levels down, clamped at 0
//
// Rules:
//  - Upgraded is raised after every change, also when the clamp left the level as it was.
//  - Each change tweens every blend shape of the part to level × 10 + the effect offset
//    (0.25 s), then back to level × 10 (0.2 s). Targets above 100 − offset peak and settle at
//    100 (with the default offset levels 9 and 10 look the same). Tweens of one shape are
//    not cancelled by the next change: the one that updates last wins each frame.
//  - The legs also widen the pipe trigger: its x scale goes from the scale it had when this
//    component woke (level 0) to _maxWidthOfPipeTrigger (level 10), linearly.
//  - Levels start at 0 with every level loaded and are never stored.
//
// Blend shapes driven, by part (mesh, index): head body 14, hair 0; arms body 15;
// legs body 16, clothes 5, shoes 0; butt body 13, clothes 4.

#include "gameplay/player/BodyType.h"
#include "platform/core/Event.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Template.h"

namespace Platform {
class SkinnedMeshRenderer;
}

namespace Brawnfield {

class PlayerUpgradeBehaviour : public Platform::Component {
public:
    static constexpr float MAX_BLENDSHAPE_VAL = 100.0f;
    static constexpr float AMOUNT_PER_LEVEL = 10.0f;
    static constexpr float MAX_LEVEL = 10.0f;

    /// Raised after every level change with the part and its new level. Lives as long as this
    /// component: hold subscriptions from other objects in an UpgradedSubscription.
    Platform::Event<BodyType, float>& Upgraded() { return _upgraded; }

    /// One level up for the part. Throws std::out_of_range ("bodyType") for a value that is
    /// not a body type.
    void Upgrade(BodyType bodyType);
    /// Changes the part's level by `count` (negative lowers it), clamped to 0..10.
    void UpgradeHead(int count);
    void UpgradeArms(int count);
    void UpgradeLegs(int count);
    void UpgradeButt(int count);
    /// Tweens one blend shape through the overshoot to `targetValue`; returns the weight it
    /// settles on. A null mesh changes nothing (and returns the same value).
    float UpgradeBlendShape(Platform::SkinnedMeshRenderer* mesh, int index, float targetValue);

    int HeadLevel() const { return _headLevel; }
    int ArmLevel() const { return _armLevel; }
    int LegLevel() const { return _legLevel; }
    int ButtLevel() const { return _buttLevel; }
    /// The level of any part.
    int Level(BodyType bodyType) const;

    Platform::GameObject* PipeTrigger() const { return _pipeTrigger.Get(); }
    Platform::Vec3 InitialScaleOfPipeTrigger() const { return _initialScaleOfPipeTrigger; }
    float MaxWidthOfPipeTrigger() const { return _maxWidthOfPipeTrigger; }

    void Awake() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    /// Stores the clamped level, drives the part's shapes and raises Upgraded.
    void SetLevel(BodyType bodyType, int& level, int count);
    void WidenPipeTrigger();

    Platform::Event<BodyType, float> _upgraded;
    Platform::Ref<Platform::SkinnedMeshRenderer> _mainRenderer, _clothRenderer, _hairRenderer, _shoesRenderer;
    Platform::Ref<Platform::GameObject> _pipeTrigger;
    float _maxWidthOfPipeTrigger = 3.27f;
    Platform::Vec3 _initialScaleOfPipeTrigger{1.0f};
    float _effectOffset = 20.0f;
    int _armLevel = 0, _buttLevel = 0, _legLevel = 0, _headLevel = 0;
};

/// A handler on a player's Upgraded, removed when this is reset or destroyed; safe when the
/// player has been destroyed first (a level tears down in any order).
class UpgradedSubscription {
public:
    UpgradedSubscription() = default;
    UpgradedSubscription(PlayerUpgradeBehaviour& source, std::function<void(BodyType, float)> handler);
    UpgradedSubscription(UpgradedSubscription&& other) noexcept;
    UpgradedSubscription& operator=(UpgradedSubscription&& other) noexcept;
    UpgradedSubscription(const UpgradedSubscription&) = delete;
    UpgradedSubscription& operator=(const UpgradedSubscription&) = delete;
    ~UpgradedSubscription() { Reset(); }

    void Reset();
    bool Active() const { return _id != 0 && _source.Get() != nullptr; }

private:
    Platform::Ref<PlayerUpgradeBehaviour> _source;
    Platform::SubscriptionId _id = 0;
};

}  // namespace Brawnfield
