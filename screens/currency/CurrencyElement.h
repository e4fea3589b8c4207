#pragma once
// The currency display: shows the player's currency and counts up to the new amount
// whenever it changes. Works by itself once it has started.

#include <memory>
#include <span>

#include "platform/core/Event.h"
#include "platform/core/GameObject.h"
#include "platform/core/Template.h"

namespace HalStats {
class BaseStat;
}
namespace Platform {
class Text;
}

namespace Brawnfield {

/// The side the coin container was last slid to.
enum class CoinBarPos { None = 0, CoinBarLeft = 1, CoinBarRight = 2 };
std::span<const Platform::EnumName> EnumNames(CoinBarPos);

class CurrencyElement : public Platform::Component {
public:
    /// Rotates the coin container between +5° and -5° three times (0.1 s each), completing
    /// any tween it was running first; the insufficient-funds cue.
    void ShakeElement();
    /// Slides the container 300 units left (0.75 s), then settles it on the left parent after
    /// 0.1 s of real time. Nothing when it is already on the left.
    void TweenLeftCoinView();
    /// The mirror of TweenLeftCoinView: 300 units right, onto the right parent.
    void TweenRightCoinView();

    CoinBarPos CoinBarPosition() const { return _coinBarPosition; }
    /// The amount the display last settled on (1 s of real time after each change).
    int CurrentCoin() const { return _currentCoin; }

    void Fields(Platform::FieldVisitor& f) override;
    /// Shows the stored amount and starts following it; needs the stat store loaded.
    void Start() override;
    void OnDestroy() override;

private:
    void OnCurrencyChanged();
    void ShowAmount(int amount);
    void Slide(CoinBarPos side, float offset);

    Platform::Ref<Platform::Text> _currencyText;
    Platform::Ref<Platform::GameObject> _coinContainer;
    Platform::Ref<Platform::GameObject> _tweenLeftParent, _tweenRightParent;
    CoinBarPos _coinBarPosition = CoinBarPos::None;
    int _currentCoin = 0;

    // Kept alive with the subscription: the store replaces stat objects when it loads.
    std::shared_ptr<HalStats::BaseStat> _currencyStat;
    Platform::SubscriptionId _currencySubscription = 0;
    Platform::Subscription _shakeSubscription;
    bool _warnedNoText = false;
};

}  // namespace Brawnfield
