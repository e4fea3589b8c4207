/*
 * Keeps a text in step with the player's currency and animates the coin container. Start shows the
 * stored amount and subscribes to the stat and to the insufficient-funds event; each change then
 * runs a one-second count, while a separate timer moves _currentCoin to the stored amount. Shaking
 * and sliding do not depend on the amount, but both act on the container's transform. Delayed
 * callbacks hold Refs and look their object up again, because it may be destroyed before they run.
 */
#include "screens/currency/CurrencyElement.h"

#include "gameplay/flow/GameController.h"

#include <cmath>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/feedback/GameSounds.h"
#include "numbers/KiloFormatter.h"
#include "platform/core/Console.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Text.h"

namespace Brawnfield {

using Platform::GameObject;
using Platform::Ref;
namespace Tweens = Platform::Tweens;

namespace {
// The numbers repeat the values of CoinBarPos and have to change together with them.
constexpr Platform::EnumName kCoinBarPosNames[] = {{"None", 0}, {"CoinBarLeft", 1}, {"CoinBarRight", 2}};
constexpr float kCountUpTime = 1.0f;
constexpr float kSlideDistance = 300.0f;
constexpr float kSlideTime = 0.75f;
constexpr float kSettleDelay = 0.1f;
constexpr float kShakeAngle = 5.0f;
constexpr float kShakeTime = 0.1f;
constexpr int kShakeCount = 3;
}  // namespace

// The unnamed argument only selects this overload by its type.
std::span<const Platform::EnumName> EnumNames(CoinBarPos) { return kCoinBarPosNames; }

void CurrencyElement::Fields(Platform::FieldVisitor& f) {
    f.Field("_currencyText", _currencyText);
    f.Field("_coinContainer", _coinContainer);
    f.Field("_tweenLeftParent", _tweenLeftParent);
    f.Field("_tweenRightParent", _tweenRightParent);
    f.Field("_coinBarPosition", _coinBarPosition);
    f.Field("_currentCoin", _currentCoin);
}

void CurrencyElement::Start() {
    // This early return also skips the shake subscription, so the insufficient-funds cue stays
    // unconnected.
    if (!HalStats::PlayerStats::HasStat(StatKeys::CurrencyAmount)) {
        Platform::Console::Error(
            "CurrencyElement: the stat store is not loaded when the display starts; it shows its last amount "
            "and does not follow changes");
        ShowAmount(_currentCoin);
        return;
    }
    _currentCoin = PlayerData::CurrencyAmount();
    ShowAmount(_currentCoin);

    // Looked up now, not earlier: loading the store replaces the stat objects.
    PlayerData::Stats().TryGetValue(StatKeys::CurrencyAmount, _currencyStat);
    const Ref<CurrencyElement> self(this);
    if (_currencyStat) {
        _currencySubscription = _currencyStat->Changed.Subscribe([self] {
            if (CurrencyElement* element = self.Get()) element->OnCurrencyChanged();
        });
    }
    _shakeSubscription = Platform::Subscription(GameController::InsufficientFundOccured(), [self] {
        if (CurrencyElement* element = self.Get()) element->ShakeElement();
    });
}

void CurrencyElement::OnDestroy() {
    // Goes through the stat object kept since Start, because a fresh lookup could return a
    // replacement that never had this subscription.
    if (_currencyStat) _currencyStat->Changed.Unsubscribe(_currencySubscription);
    _currencySubscription = 0;
    _currencyStat.reset();
    _shakeSubscription.Reset();
}

void CurrencyElement::ShowAmount(int amount) {
    Platform::Text* text = _currencyText.Get();
    if (!text) {
        // Warns once per element; a count calls this for every step and would flood the console.
        if (!_warnedNoText)
            Platform::Console::Warning(
                "CurrencyElement: '_currencyText' is not set; the amount is not shown");
        _warnedNoText = true;
        return;
    }
    text->SetText(ZephyrNumbers::KiloFormatter::KiloFormat(static_cast<int32_t>(amount)));
}

void CurrencyElement::OnCurrencyChanged() {
    // Each change counts from the amount last settled on; a change during a count starts a
    // second count from there, and the later count writes last.
    const Ref<CurrencyElement> self(this);
    // Take 100 rising to 150 and, half a second later, to 170: _currentCoin is still 100 at the
    // second change, so both counts start from 100.
    const int from = _currentCoin, to = PlayerData::CurrencyAmount();
    Tweens::Float(static_cast<float>(from), static_cast<float>(to), kCountUpTime,
                  [self, from, to, shown = from](float value) mutable {
                      CurrencyElement* element = self.Get();
                      if (!element) return;
                      // The tween delivers fractions; rounding gives the whole amount to show and
                      // lets the test below skip steps that do not change it.
                      const int now = static_cast<int>(std::lround(value));
                      element->ShowAmount(now);
                      // The count ticks as it climbs, higher near its end.
                      if (now == shown) return;
                      shown = now;
                      // The pitch factor grows from 1 to 1.5 with progress: from 100 to 200 it is
                      // 1.25 at 150. A falling amount works the same way, since both differences
                      // are negative.
                      GameSounds::Play(Cue::RewardTick, 1.0f + 0.5f * static_cast<float>(now - from) /
                                                                   static_cast<float>(to - from));
                  })
        .SetTarget(this);
    // Reads the amount afresh instead of taking the count's end value, so when changes overlap
    // each timer settles on what is stored at that moment.
    ZephyrCoroutine::CoroutineController::DoAfterGivenTime(kCountUpTime, [self] {
        if (CurrencyElement* element = self.Get()) element->_currentCoin = PlayerData::CurrencyAmount();
    });
}

void CurrencyElement::ShakeElement() {
    GameObject* container = _coinContainer.Get();
    if (!container) {
        Platform::Console::Warning("CurrencyElement: '_coinContainer' is not set; nothing to shake");
        return;
    }
    Tweens::Kill(container->GetTransform(), true);
    // Starts from a level pose even if the container was left tilted.
    container->GetTransform().SetLocalRotation(Platform::QuatIdentity);
    const Ref<GameObject> target(container);
    Tweens::Float(kShakeAngle, -kShakeAngle, kShakeTime,
                  [target](float angle) {
                      if (GameObject* o = target.Get())
                          o->GetTransform().SetLocalEulerAngles({0.0f, 0.0f, angle});
                  })
        .SetTarget(container)
        .SetLoops(kShakeCount)
        .OnComplete([target] {
            // The last pass ends tilted at -5 degrees, so the rotation has to be put back.
            if (GameObject* o = target.Get()) o->GetTransform().SetLocalRotation(Platform::QuatIdentity);
        });
}

void CurrencyElement::TweenLeftCoinView() { Slide(CoinBarPos::CoinBarLeft, -kSlideDistance); }
void CurrencyElement::TweenRightCoinView() { Slide(CoinBarPos::CoinBarRight, kSlideDistance); }

void CurrencyElement::Slide(CoinBarPos side, float offset) {
    if (_coinBarPosition == side) return;
    GameObject* container = _coinContainer.Get();
    if (!container) {
        Platform::Console::Warning("CurrencyElement: '_coinContainer' is not set; nothing to slide");
        return;
    }
    // Set when the slide begins, not when it ends, so a repeated call for the same side during the
    // 0.75 s is ignored as well.
    _coinBarPosition = side;
    const bool left = side == CoinBarPos::CoinBarLeft;
    const Ref<GameObject> moved(container);
    const Ref<GameObject> parent = left ? _tweenLeftParent : _tweenRightParent;
    // The offset is added to the current x: a container at 40 sliding left heads for -260. The
    // left slide overshoots its end and returns, while the right one draws back before it sets
    // off.
    Tweens::LocalMoveX(container->GetTransform(), offset, kSlideTime)
        .SetRelative()
        .SetSnapping()
        .SetEase(left ? Platform::Ease::OutBack : Platform::Ease::InBack)
        .OnComplete([moved, parent] {
            // A relative slide ends at a place that depends on where it began. This step then puts
            // the container exactly on the parent's world position, so small differences do not
            // add up over many slides.
            Tweens::DelayedCall(kSettleDelay, [moved, parent] {
                GameObject* o = moved.Get();
                if (!o) return;
                if (const GameObject* p = parent.Get()) {
                    o->GetTransform().SetPosition(p->GetTransform().Position());
                } else {
                    Platform::Console::Warning(
                        "CurrencyElement: the slide's parent is not set; the container stays where it slid");
                }
            });
        });
}

}  // namespace Brawnfield
