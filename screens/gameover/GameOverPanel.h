#pragma once
// The game-over panel ("GameOverPanel"): the end message, the level's reward, an emoji (or
// the league table) and the payout. The claim counts the reward down while coins fly into
// the currency display; the currency is credited when the first coin arrives, and the
// request's OnCompleted runs one second (game time) after the last.
//
// Two layouts, chosen by `_isAdsAvailable`: without ads one claim button takes the reward;
// with ads a needle sweeps over multiplier fields, the claim button asks for a rewarded
// video (no ad service is connected) and a reject button takes the plain reward.
//
// Sections: GameOverPanelParams · layout groups · GameOverPanel

#include <functional>
#include <memory>
#include <vector>

#include "foundation/log/ZepLog.h"
#include "navigation/Panels.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Button;
class Image;
class RectTransform;
class Sprite;
class Text;
}  // namespace Platform

namespace Brawnfield {

class LeaderboardTableElement;
class MovingCoinAnimator;

// ---------------------------------------------------------------------------------------
/// The request that opens the panel; its content type is always "GameOverPanel".
class GameOverPanelParams : public ZephyrNavigation::PanelParams {
public:
    /// `earnedCoin` −1 lets the panel pick a reward from 1000 to 1990 in steps of 10.
    GameOverPanelParams(bool isSuccess, int earnedCoin, std::function<void()> onCompleted);
    std::shared_ptr<ZephyrNavigation::PanelParams> CreateShallowCopy() const override {
        return std::make_shared<GameOverPanelParams>(*this);
    }

    bool IsSuccess;
    int EarnedCoin;
    /// Runs once the reward has been credited and the coin flight has ended.
    std::function<void()> OnCompleted;
};

// ---------------------------------------------------------------------------------------
/// One field of the multiplier gauge.
struct MultiplierField {
    Platform::Ref<Platform::RectTransform> Field;
    Platform::Ref<Platform::Text> FieldText;
    int MultiplierValue = 1;
    void Fields(Platform::FieldVisitor& f);
};

/// The widgets of the ads layout.
struct AdGroup {
    Platform::Ref<Platform::RectTransform> MultiplierArea;
    Platform::Ref<Platform::RectTransform> EarnedAmountArea;
    Platform::Ref<Platform::GameObject> GroupMainObject;
    Platform::Ref<Platform::Text> EarnedAmountText;
    Platform::Ref<Platform::Button> ClaimButton;
    /// The needle that sweeps between the two ends.
    Platform::Ref<Platform::RectTransform> MultiplierGauge;
    Platform::Ref<Platform::RectTransform> MultiplierGaugeStartPos, MultiplierGaugeEndPos;
    Platform::Ref<Platform::RectTransform> InitialCoinTransform;
    void Fields(Platform::FieldVisitor& f);
};

/// The widgets of the layout without ads.
struct NonAdGroup {
    Platform::Ref<Platform::RectTransform> EarnedAmountArea;
    Platform::Ref<Platform::GameObject> GroupMainObject;
    Platform::Ref<Platform::Button> ClaimButton;
    Platform::Ref<Platform::Text> EarnedAmountText;
    Platform::Ref<Platform::RectTransform> InitialCoinTransform;
    void Fields(Platform::FieldVisitor& f);
};

// ---------------------------------------------------------------------------------------
class GameOverPanel : public ZephyrNavigation::PanelView {
public:
    static constexpr float TopPanelDropTime = 0.35f;
    static constexpr float ShrinkElementsExpansionTime = 0.2f;

    using PanelView::Open;
    /// Needs a GameOverPanelParams; any other request leaves the panel hidden (debug line)
    /// while the manager already counts it as shown. The first opening wires the layout.
    void Open(std::shared_ptr<ZephyrNavigation::PanelParams> params) override;
    /// Hides the panel, then OnClosed().
    void Close() override;
    /// Reports the panel closed, then resets it for the next showing (harmless twice).
    void OnClosed() override;

    /// The rewarded-video result; no ad service is connected, so it does nothing.
    void OnAdResulted(bool isRewardedWatched);

    /// The amount the payout will credit; setting it also writes the multiplied amount text.
    int ResultEarnedAmount() const { return _resultEarnedAmount; }
    void SetResultEarnedAmount(int amount);

    /// The configured league table, or null.
    LeaderboardTableElement* GetLeaderboardTableElement() const;
    bool IsAdsAvailable() const { return _isAdsAvailable; }
    /// Whether this panel shows the league table (asked for and configured).
    bool ShowsLeaderboard() const;
    /// The claim button of the layout in use (set on the first opening). Transient.
    Platform::Button* ClaimButton() const;

    void Fields(Platform::FieldVisitor& f) override;

    static const ZephyrLog::ZepLog Log;

private:
    void InitializeOnce();
    void UpdateForShowing();
    void AddToShrinkList(Platform::GameObject* element, const char* what);
    void SetInteraction(bool enabled);
    void DropTopArea();
    void ExpandShrinkList();
    void ShowEmoji(bool isSuccess);
    void ScaleInRejectButton();

    void StartGauge();
    void StopGauge();
    void OnGaugeMoved();

    void OnClaimButtonClicked();
    void OnRejectButtonClicked();
    void RequestRewardedVideo();
    void CountDown(int from, int to, const std::string& prefix, std::function<void()> onDone);
    void Exit(int amount);

    // Configuration.
    std::shared_ptr<Platform::Sprite> _victoryEmoji, _defeatEmoji;
    std::vector<MultiplierField> _multiplierFields;
    Platform::Ref<Platform::RectTransform> _topArea;
    Platform::Ref<Platform::RectTransform> _currencyElement;
    Platform::Ref<Platform::RectTransform> _emojiArea;
    Platform::Ref<Platform::Text> _levelCompleteMessage;
    Platform::Ref<Platform::GameObject> _emojiBackground;
    Platform::Ref<Platform::Image> _emojiImage;
    Platform::Ref<MovingCoinAnimator> _movingCoin;
    Platform::Ref<Platform::Button> _rejectButton;
    Platform::Ref<Platform::Text> _multipliedAmountText;
    AdGroup _adGroup;
    NonAdGroup _nonAdGroup;
    Platform::Ref<LeaderboardTableElement> _leaderboardTableElement;
    bool _isLeaderboardActive = false;
    bool _isAdsAvailable = false;

    // Run-time state.
    std::vector<Platform::Ref<Platform::GameObject>> _shrinkList;
    std::shared_ptr<GameOverPanelParams> _params;
    Platform::Ref<Platform::Text> _earnedAmountText;
    Platform::Ref<Platform::Button> _claimButton;
    Platform::TweenHandle _emojiBackgroundTween;
    Platform::TweenHandle _dropTween, _gaugeTween;
    bool _firstOpen = true;
    bool _useLeaderboard = false;
    int _resultEarnedAmount = 0;
};

}  // namespace Brawnfield
