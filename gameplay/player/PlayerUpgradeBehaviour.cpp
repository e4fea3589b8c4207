/*
 * Turns a level change of one body part into a sound, blend-shape tweens and an event. The upgrade
 * calls end in SetLevel, which clamps and stores the level before anything else reads it, then
 * sends one weight to each mesh that shows the part. Leg changes also rescale the pipe trigger
 * from the scale Awake recorded, so Awake has to run before the first of them.
 * UpgradedSubscription ties a handler on that event to the lifetime of its holder.
 */
#include "gameplay/player/PlayerUpgradeBehaviour.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "gameplay/character/CharacterModel.h"
#include "gameplay/feedback/GameSounds.h"
#include "platform/core/Console.h"
#include "platform/render/Renderers.h"
#include "platform/tween/Tween.h"

namespace Brawnfield {

using Platform::SkinnedMeshRenderer;
namespace Tweens = Platform::Tweens;

void PlayerUpgradeBehaviour::Fields(Platform::FieldVisitor& f) {
    f.Field("_mainRenderer", _mainRenderer);
    f.Field("_clothRenderer", _clothRenderer);
    f.Field("_hairRenderer", _hairRenderer);
    f.Field("_shoesRenderer", _shoesRenderer);
    f.Field("_pipeTrigger", _pipeTrigger);
    f.Field("_maxWidthOfPipeTrigger", _maxWidthOfPipeTrigger);
    f.Field("_effectOffset", _effectOffset);
}

// Missing references only log a warning, because the code that uses them tests each one for null
// and skips it.
void PlayerUpgradeBehaviour::Awake() {
    if (Platform::GameObject* trigger = _pipeTrigger.Get())
        _initialScaleOfPipeTrigger = trigger->GetTransform().LocalScale();
    const std::string& owner = GetGameObject().Name();
    if (!_mainRenderer || !_clothRenderer || !_hairRenderer || !_shoesRenderer)
        Platform::Console::Warning("PlayerUpgradeBehaviour on '" + owner +
                                   "' misses one of its four renderers; that part of the body will not grow");
    if (!_pipeTrigger)
        Platform::Console::Warning("PlayerUpgradeBehaviour on '" + owner +
                                   "' has no \"_pipeTrigger\"; pipes cannot feel the legs");
}

// A value outside the four parts reads as level 0 here, while Upgrade throws for it.
int PlayerUpgradeBehaviour::Level(BodyType bodyType) const {
    switch (bodyType) {
        case BodyType::Head:
            return _headLevel;
        case BodyType::Arm:
            return _armLevel;
        case BodyType::Leg:
            return _legLevel;
        case BodyType::Butt:
            return _buttLevel;
    }
    return 0;
}

void PlayerUpgradeBehaviour::Upgrade(BodyType bodyType) {
    switch (bodyType) {
        case BodyType::Head:
            UpgradeHead(1);
            return;
        case BodyType::Arm:
            UpgradeArms(1);
            return;
        case BodyType::Leg:
            UpgradeLegs(1);
            return;
        case BodyType::Butt:
            UpgradeButt(1);
            return;
    }
    throw std::out_of_range("bodyType");
}

// The level field goes in by reference, so SetLevel writes the member itself.
void PlayerUpgradeBehaviour::UpgradeHead(int count) { SetLevel(BodyType::Head, _headLevel, count); }
void PlayerUpgradeBehaviour::UpgradeArms(int count) { SetLevel(BodyType::Arm, _armLevel, count); }
void PlayerUpgradeBehaviour::UpgradeLegs(int count) { SetLevel(BodyType::Leg, _legLevel, count); }
void PlayerUpgradeBehaviour::UpgradeButt(int count) { SetLevel(BodyType::Butt, _buttLevel, count); }

void PlayerUpgradeBehaviour::SetLevel(BodyType bodyType, int& level, int count) {
    // Widened first: a count near INT_MIN must not wrap around.
    const int64_t next = static_cast<int64_t>(level) + count;
    // Kept so that a change swallowed by the clamp stays silent, though it still tweens and raises
    // the event. Level 1 plays at ratio 1, level 10 at about 1.68.
    const int before = level;
    // For example, level 2 with count -3 gives -1 and is stored as 0.
    level = static_cast<int>(std::clamp<int64_t>(next, 0, static_cast<int64_t>(MAX_LEVEL)));
    // Each level sounds a semitone higher than the one below it.
    if (level != before)
        GameSounds::Play(level > before ? Cue::BodyGrow : Cue::BodyShrink,
                         std::exp2(static_cast<float>(level - 1) / 12.0f));
    const float weight = static_cast<float>(level) * AMOUNT_PER_LEVEL;
    using Shapes = CharacterBlendShapes;
    switch (bodyType) {
        case BodyType::Head:
            UpgradeBlendShape(_mainRenderer.Get(), Shapes::BodyHead, weight);
            UpgradeBlendShape(_hairRenderer.Get(), Shapes::HairHead, weight);
            break;
        case BodyType::Arm:
            UpgradeBlendShape(_mainRenderer.Get(), Shapes::BodyArms, weight);
            break;
        case BodyType::Leg:
            UpgradeBlendShape(_mainRenderer.Get(), Shapes::BodyLegs, weight);
            UpgradeBlendShape(_clothRenderer.Get(), Shapes::ClothesLegs, weight);
            UpgradeBlendShape(_shoesRenderer.Get(), Shapes::ShoesLegs, weight);
            // Reads _legLevel, which already holds the new value because `level` refers to it.
            WidenPipeTrigger();
            break;
        case BodyType::Butt:
            UpgradeBlendShape(_mainRenderer.Get(), Shapes::BodyButt, weight);
            UpgradeBlendShape(_clothRenderer.Get(), Shapes::ClothesButt, weight);
            break;
    }
    // Raised last, so a listener that reads the level or the pipe trigger sees the finished
    // change.
    if (_upgraded.HasListeners()) _upgraded.Raise(bodyType, static_cast<float>(level));
}

// Works from the recorded scale, not the current one, so repeated changes do not add up. With an
// initial x of 1 and a maximum of 3.27, level 5 gives 1 + 2.27 / 10 × 5 = 2.135.
void PlayerUpgradeBehaviour::WidenPipeTrigger() {
    Platform::GameObject* trigger = _pipeTrigger.Get();
    if (!trigger) return;
    const Platform::Vec3 initial = _initialScaleOfPipeTrigger;
    const float x =
        initial.x + (_maxWidthOfPipeTrigger - initial.x) / MAX_LEVEL * static_cast<float>(_legLevel);
    trigger->GetTransform().SetLocalScale({x, initial.y, initial.z});
}

float PlayerUpgradeBehaviour::UpgradeBlendShape(SkinnedMeshRenderer* mesh, int index, float targetValue) {
    float peak = targetValue + _effectOffset;
    float settle = targetValue;
    // With an offset of 20, level 8 (80) still peaks at 100 and settles at 80; level 9 (90) is
    // over the limit, so both values become 100.
    if (targetValue > MAX_BLENDSHAPE_VAL - _effectOffset) peak = settle = MAX_BLENDSHAPE_VAL;
    if (!mesh) return settle;
    // Starting from the weight now shown avoids a jump when a new change arrives in the middle of
    // a tween.
    const float from = mesh->GetBlendShapeWeight(index);
    // The callbacks hold a Ref and no `this`: a mesh destroyed during the tween is skipped, and
    // the component need not outlive it.
    const Platform::Ref<SkinnedMeshRenderer> target(mesh);
    auto write = [target, index](float value) {
        if (SkinnedMeshRenderer* m = target.Get()) m->SetBlendShapeWeight(index, value);
    };
    Tweens::Float(from, peak, 0.25f, write).SetTarget(mesh).OnComplete([target, write, peak, settle] {
        if (SkinnedMeshRenderer* m = target.Get()) Tweens::Float(peak, settle, 0.2f, write).SetTarget(m);
    });
    return settle;
}

// --- UpgradedSubscription ---------------------------------------------------------------------

UpgradedSubscription::UpgradedSubscription(PlayerUpgradeBehaviour& source,
                                           std::function<void(BodyType, float)> handler)
    : _source(&source), _id(source.Upgraded().Subscribe(std::move(handler))) {}

// The source of the move is emptied, so its destructor cannot remove the handler that now belongs
// here.
UpgradedSubscription::UpgradedSubscription(UpgradedSubscription&& other) noexcept
    : _source(other._source), _id(other._id) {
    other._source.Reset();
    other._id = 0;
}

UpgradedSubscription& UpgradedSubscription::operator=(UpgradedSubscription&& other) noexcept {
    if (this != &other) {
        // Drops the handler held so far before taking over the other one; the self-assignment test
        // above keeps this from discarding the only subscription.
        Reset();
        _source = other._source;
        _id = other._id;
        other._source.Reset();
        other._id = 0;
    }
    return *this;
}

// Can be called repeatedly: after the first call the source is empty and nothing is unsubscribed.
void UpgradedSubscription::Reset() {
    if (PlayerUpgradeBehaviour* source = _source.Get()) source->Upgraded().Unsubscribe(_id);
    _source.Reset();
    _id = 0;
}

}  // namespace Brawnfield
