/*
 * Runs one showing of the end-of-level panel, from the request to the paid reward. Open wires the
 * chosen layout once, refreshes texts and gauge, and starts the top area's drop; the drop (and the
 * league table's animation, if used) leads to the expansion of the shrunken widgets, which unlocks
 * the buttons. A paying click locks them again, copies the amount, starts the count-down and hands
 * the credit and the completion to the coin flight. The steps share _resultEarnedAmount, which the
 * gauge rewrites while it sweeps, so the lock has to come before the amount is read. OnClosed
 * shrinks the widgets and lifts the top area for the next showing.
 */
#include "screens/gameover/GameOverPanel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/feedback/GameSounds.h"
#include "gameplay/level/LevelBehaviour.h"
#include "navigation/Overlays.h"
#include "numbers/KiloFormatter.h"
#include "platform/core/Console.h"
#include "platform/core/Format.h"
#include "platform/core/Random.h"
#include "platform/core/Template.h"
#include "platform/render/Texture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "screens/common/CommonOverlays.h"
#include "screens/currency/MovingCoinAnimator.h"
#include "screens/leaderboard/LeaderboardTableElement.h"

namespace Brawnfield {

using Platform::Button;
using Platform::Console;
using Platform::GameObject;
using Platform::RectTransform;
using Platform::Ref;
using Platform::Vec2;
using Platform::Vec3;
using ZephyrNavigation::PanelParams;
namespace Tweens = Platform::Tweens;

const ZephyrLog::ZepLog GameOverPanel::Log{"GameOverPanel", ZephyrLog::DebugLevels::Debug};

namespace {
// OnClosed puts the top area here, 225 units above the resting y of 0 that DropTopArea animates
// to.
constexpr Vec2 kTopAreaHiddenPosition{0.0f, 225.0f};
constexpr Vec2 kTablePositionWithAds{0.0f, 165.0f}, kTablePositionWithoutAds{0.0f, 50.0f};
constexpr Vec2 kEmojiPositionWithAds{0.0f, 150.0f}, kEmojiPositionWithoutAds{0.0f, 50.0f};
constexpr float kRejectScaleInDelay = 2.0f;
constexpr float kRejectScaleInTime = 0.25f;
constexpr float kEmojiBackgroundTurnTime = 5.0f;
constexpr float kGaugeSweepTime = 0.6f;
constexpr float kCountDownTime = 1.0f;
constexpr float kCompletionDelay = 1.0f;

// This getter and setter let a tween drive y alone; x is read back on each write, so the drop
// never shifts the area sideways.
float AnchoredY(RectTransform& rect) { return rect.AnchoredPosition().y; }
void SetAnchoredY(RectTransform& rect, float y) { rect.SetAnchoredPosition({rect.AnchoredPosition().x, y}); }

// Callers compute in 64 bits and narrow here, so a large reward stops at the int limit instead of
// wrapping negative. 2,000,000,000 + 500,000,000 becomes 2,147,483,647.
int ClampToInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }
}  // namespace

// --- Request and layout groups -----------------------------------------------------------

GameOverPanelParams::GameOverPanelParams(bool isSuccess, int earnedCoin, std::function<void()> onCompleted)
    : PanelParams(GameContentTypes::GameOverPanel),
      IsSuccess(isSuccess),
      EarnedCoin(earnedCoin),
      OnCompleted(std::move(onCompleted)) {}

void MultiplierField::Fields(Platform::FieldVisitor& f) {
    f.Field("Field", Field);
    f.Field("FieldText", FieldText);
    f.Field("MultiplierValue", MultiplierValue);
}

void AdGroup::Fields(Platform::FieldVisitor& f) {
    f.Field("MultiplierArea", MultiplierArea);
    f.Field("EarnedAmountArea", EarnedAmountArea);
    f.Field("GroupMainObject", GroupMainObject);
    f.Field("EarnedAmountText", EarnedAmountText);
    f.Field("ClaimButton", ClaimButton);
    f.Field("MultiplierGauge", MultiplierGauge);
    f.Field("MultiplierGaugeStartPos", MultiplierGaugeStartPos);
    f.Field("MultiplierGaugeEndPos", MultiplierGaugeEndPos);
    f.Field("InitialCoinTransform", InitialCoinTransform);
}

void NonAdGroup::Fields(Platform::FieldVisitor& f) {
    f.Field("EarnedAmountArea", EarnedAmountArea);
    f.Field("GroupMainObject", GroupMainObject);
    f.Field("ClaimButton", ClaimButton);
    f.Field("EarnedAmountText", EarnedAmountText);
    f.Field("InitialCoinTransform", InitialCoinTransform);
}

// --- Panel ----------------------------------------------------------------------------------

void GameOverPanel::Fields(Platform::FieldVisitor& f) {
    // Only configuration is visited. Run-time state such as _params, _shrinkList and _claimButton
    // is built by Open and InitializeOnce.
    PanelView::Fields(f);
    f.Field("_victoryEmoji", _victoryEmoji);
    f.Field("_defeatEmoji", _defeatEmoji);
    f.Field("_multiplierFields", _multiplierFields);
    f.Field("_topArea", _topArea);
    f.Field("_currencyElement", _currencyElement);
    f.Field("_emojiArea", _emojiArea);
    f.Field("_levelCompleteMessage", _levelCompleteMessage);
    f.Field("_emojiBackground", _emojiBackground);
    f.Field("_emojiImage", _emojiImage);
    f.Field("_movingCoin", _movingCoin);
    f.Field("_rejectButton", _rejectButton);
    f.Field("_multipliedAmountText", _multipliedAmountText);
    f.Field("_adGroup", _adGroup);
    f.Field("_nonAdGroup", _nonAdGroup);
    f.Field("_leaderboardTableElement", _leaderboardTableElement);
    f.Field("_isLeaderboardActive", _isLeaderboardActive);
    f.Field("_isAdsAvailable", _isAdsAvailable);
}

LeaderboardTableElement* GameOverPanel::GetLeaderboardTableElement() const {
    return _leaderboardTableElement.Get();
}

Button* GameOverPanel::ClaimButton() const { return _claimButton.Get(); }

// Before the first opening _useLeaderboard has not been worked out, so the answer comes from the
// configuration. Afterwards it is the choice InitializeOnce made, which later showings keep.
bool GameOverPanel::ShowsLeaderboard() const {
    return _firstOpen ? _isLeaderboardActive && _leaderboardTableElement : _useLeaderboard;
}

void GameOverPanel::Open(std::shared_ptr<PanelParams> params) {
    // The cast gives null for a null request as well as for one of another type. Both return
    // before _params or the layout is touched.
    auto request = std::dynamic_pointer_cast<GameOverPanelParams>(params);
    if (!request) {
        Log.Debug("Panel params required for opening the GameOverPanel.");
        return;
    }
    // The picked reward is written into the request itself, which the caller shares. Opening again
    // with the same object therefore keeps the first amount, since it is no longer -1.
    if (request->EarnedCoin == -1) request->EarnedCoin = Platform::Random::Range(100, 200) * 10;
    _params = request;
    // The handlers and the shrink list live as long as the panel, so the wiring runs for the first
    // valid request only. A second run would subscribe the buttons twice and list widgets twice.
    if (_firstOpen) {
        InitializeOnce();
        _firstOpen = false;
    }
    // Needs both _params and the wiring above, and runs before the base class opens the panel, so
    // the new texts are in place by then.
    UpdateForShowing();
    PanelView::Open(std::move(params));
}

void GameOverPanel::Close() {
    PanelView::Close();
    OnClosed();
}

void GameOverPanel::OnClosed() {
    PanelView::OnClosed();
    if (_useLeaderboard)
        if (LeaderboardTableElement* table = _leaderboardTableElement.Get()) table->Reset();
    for (const Ref<GameObject>& element : _shrinkList) {
        if (GameObject* o = element.Get()) {
            Tweens::Kill(o->GetTransform());  // an expansion still running would undo the reset
            o->GetTransform().SetLocalScale(Vec3(0.0f));
        }
    }
    // A drop still in progress would move the top area down again after the reset below.
    _dropTween.Kill();
    if (RectTransform* top = _topArea.Get()) top->SetAnchoredPosition(kTopAreaHiddenPosition);
}

// Shrinks a widget to zero and remembers it, so that ExpandShrinkList can grow it and OnClosed can
// shrink it again. A missing widget costs a warning, not the opening; `what` serves only that
// message.
void GameOverPanel::AddToShrinkList(GameObject* element, const char* what) {
    if (!element) {
        Console::Warning(std::string("GameOverPanel: '") + what +
                         "' is not set; it is left out of the layout");
        return;
    }
    element->GetTransform().SetLocalScale(Vec3(0.0f));
    _shrinkList.emplace_back(element);
}

namespace {
// Passes a missing component on as a null object, so AddToShrinkList can report it by name instead
// of the caller dereferencing null.
GameObject* ObjectOf(const Platform::Component* component) {
    return component ? &component->GetGameObject() : nullptr;
}
}  // namespace

// Picks between the ads and non-ads widgets and stores the picks in _claimButton,
// _earnedAmountText and _useLeaderboard, so that later code rarely has to ask which layout is in
// use.
void GameOverPanel::InitializeOnce() {
    const bool ads = _isAdsAvailable;
    // Both the flag and the table are required. With the flag alone the panel falls back to the
    // emoji, and the later code can rely on this one value.
    _useLeaderboard = _isLeaderboardActive && _leaderboardTableElement;
    if (_isLeaderboardActive && !_useLeaderboard)
        Console::Warning(
            "GameOverPanel: '_isLeaderboardActive' is set but '_leaderboardTableElement' is not; showing the "
            "emoji");
    // Callbacks capture this Ref rather than a raw pointer and test Get() when they run, so a
    // click or tween that outlives the panel does nothing.
    const Ref<GameOverPanel> self(this);

    // Claim button.
    _claimButton = ads ? _adGroup.ClaimButton : _nonAdGroup.ClaimButton;
    if (Button* claim = _claimButton.Get()) {
        if (ads) {
            // In the ads layout the claim button only asks for a video and pays nothing itself;
            // OnRejectButtonClicked does the paying.
            claim->OnClick().Subscribe([self] {
                if (GameOverPanel* panel = self.Get()) panel->RequestRewardedVideo();
            });
        } else {
            claim->OnClick().Subscribe([self] {
                if (GameOverPanel* panel = self.Get()) panel->OnClaimButtonClicked();
            });
        }
        AddToShrinkList(&claim->GetGameObject(), "ClaimButton");
    } else {
        Console::Error(std::string("GameOverPanel: the ") + (ads ? "ad" : "non-ad") +
                       " group's 'ClaimButton' is not set; the reward cannot be taken");
    }

    // Reject button: the ads layout's way to take the plain reward.
    if (Button* reject = _rejectButton.Get()) {
        reject->GetGameObject().SetActive(ads);
        if (ads) {
            reject->OnClick().Subscribe([self] {
                if (GameOverPanel* panel = self.Get()) panel->OnRejectButtonClicked();
            });
            // The reject button stays out of the shrink list because it appears later than the
            // other widgets. With the emoji its delay starts here, on the first opening only, and
            // it keeps its full scale on later showings. With the league table DropTopArea starts
            // the delay after the table's animation.
            reject->GetTransform().SetLocalScale(Vec3(0.0f));
            if (!_useLeaderboard) ScaleInRejectButton();
        }
    } else if (ads) {
        Console::Error("GameOverPanel: '_rejectButton' is not set; the ads layout cannot take the reward");
    }

    // The layout's group.
    if (ads) {
        AddToShrinkList(ObjectOf(_adGroup.MultiplierArea.Get()), "MultiplierArea");
        AddToShrinkList(ObjectOf(_adGroup.EarnedAmountArea.Get()), "EarnedAmountArea");
        if (GameObject* group = _adGroup.GroupMainObject.Get()) group->SetActive(true);
        if (_multiplierFields.empty())
            Console::Warning(
                "GameOverPanel: the ads layout has no '_multiplierFields'; the reward is not multiplied");
    } else {
        AddToShrinkList(ObjectOf(_nonAdGroup.EarnedAmountArea.Get()), "EarnedAmountArea");
        if (GameObject* group = _nonAdGroup.GroupMainObject.Get()) group->SetActive(true);
    }

    AddToShrinkList(ObjectOf(_currencyElement.Get()), "_currencyElement");
    // UpdateForShowing writes the reward into this text and CountDown later runs it down,
    // whichever layout is in use.
    _earnedAmountText = ads ? _adGroup.EarnedAmountText : _nonAdGroup.EarnedAmountText;

    if (ads)
        for (const MultiplierField& field : _multiplierFields)
            if (Platform::Text* text = field.FieldText.Get())
                text->SetText("x" + std::to_string(field.MultiplierValue));

    AddToShrinkList(ObjectOf(_levelCompleteMessage.Get()), "_levelCompleteMessage");

    // The replaceable group: the league table or the emoji.
    if (_useLeaderboard) {
        LeaderboardTableElement* table = _leaderboardTableElement.Get();
        if (RectTransform* rect = Platform::GetRectTransform(table->GetGameObject()))
            rect->SetAnchoredPosition(ads ? kTablePositionWithAds : kTablePositionWithoutAds);
        table->GetGameObject().SetActive(true);
        table->Initialize();
    } else if (RectTransform* emoji = _emojiArea.Get()) {
        emoji->SetAnchoredPosition(ads ? kEmojiPositionWithAds : kEmojiPositionWithoutAds);
        emoji->GetGameObject().SetActive(true);
        // The emoji joins the shrink list but the table does not: the table's animation plays
        // before the list expands, so it must not be at scale zero by then.
        AddToShrinkList(&emoji->GetGameObject(), "_emojiArea");
    } else {
        Console::Warning("GameOverPanel: '_emojiArea' is not set; no emoji is shown");
    }

    if (MovingCoinAnimator* coins = _movingCoin.Get())
        coins->SetInitialTransform(ads ? _adGroup.InitialCoinTransform.Get()
                                       : _nonAdGroup.InitialCoinTransform.Get());
}

// Rewrites what the previous showing or its payout left behind. Expects _params to be set and
// InitializeOnce to have run.
void GameOverPanel::UpdateForShowing() {
    const GameOverPanelParams& request = *_params;
    // Keeps the buttons locked until the widgets have grown. With ads this also stops the gauge,
    // which is why StartGauge comes later in this method.
    SetInteraction(false);

    if (Platform::Text* text = _earnedAmountText.Get())
        text->SetText("+" + std::to_string(request.EarnedCoin));
    // The payable amount starts as the plain reward. Without ads nothing changes it before the
    // claim; with ads the moving gauge overwrites it.
    SetResultEarnedAmount(request.EarnedCoin);

    if (Platform::Text* message = _levelCompleteMessage.Get())
        message->SetText(request.IsSuccess
                             ? Platform::Format("LEVEL {0}\nCOMPLETED!", PlayerData::PlayerLevel())
                             : std::string("TRY\nAGAIN"));

    // The needle already sweeps while the buttons are locked. Unlocking them calls StartGauge
    // again, so the sweep restarts from its start mark.
    if (_isAdsAvailable) StartGauge();

    if (_useLeaderboard) {
        if (LeaderboardTableElement* table = _leaderboardTableElement.Get()) table->UpdateLeaderboard();
    } else {
        ShowEmoji(request.IsSuccess);
    }

    // Shown again: the last payout hid them.
    if (Button* claim = _claimButton.Get()) claim->GetGameObject().SetActive(true);
    if (_isAdsAvailable) {
        if (RectTransform* area = _adGroup.MultiplierArea.Get()) area->GetGameObject().SetActive(true);
        if (Button* reject = _rejectButton.Get()) reject->GetGameObject().SetActive(true);
    }

    // Comes last because without a top area or a table it expands the widgets within this call,
    // and they should already carry this showing's content.
    DropTopArea();
}

void GameOverPanel::ShowEmoji(bool isSuccess) {
    GameObject* background = _emojiBackground.Get();
    if (background) background->SetActive(isSuccess);
    if (Platform::Image* image = _emojiImage.Get()) {
        const std::shared_ptr<Platform::Sprite>& sprite = isSuccess ? _victoryEmoji : _defeatEmoji;
        if (!sprite)
            Console::Warning(std::string("GameOverPanel: '") +
                             (isSuccess ? "_victoryEmoji" : "_defeatEmoji") +
                             "' is not set; the emoji shows blank");
        // Set even when null: an image left alone would still show the other outcome's emoji from
        // an earlier showing.
        image->SetSprite(sprite);
    }
    // A hidden glow does not keep turning.
    _emojiBackgroundTween.Kill(false);
    if (!isSuccess || !background) return;
    // The killed tween leaves the glow at whatever angle it had reached, so the turn starts again
    // from zero.
    background->GetTransform().SetLocalRotation(Platform::QuatIdentity);
    // A target of 360 degrees is the same orientation as 0, so the mode must allow the full turn
    // instead of the shortest way, which would be no movement. Linear easing with restarting loops
    // joins the end of one turn to the start of the next without a visible jump: 5 seconds a turn,
    // or 72 degrees a second.
    _emojiBackgroundTween = Tweens::LocalRotate(background->GetTransform(), {0.0f, 0.0f, 360.0f},
                                                kEmojiBackgroundTurnTime, Platform::RotateMode::FastBeyond360)
                                .SetEase(Platform::Ease::Linear)
                                .SetLoops(-1, Platform::LoopType::Restart);
}

// The button reaches full size 2.25 seconds after this call: 2 seconds of delay, then 0.25 seconds
// of growth.
void GameOverPanel::ScaleInRejectButton() {
    if (Button* reject = _rejectButton.Get())
        Tweens::Scale(reject->GetTransform(), 1.0f, kRejectScaleInTime).SetDelay(kRejectScaleInDelay);
}

// Holds the exact amount for the payout, while the text shows the shortened form. The payout must
// read the field, not the text.
void GameOverPanel::SetResultEarnedAmount(int amount) {
    _resultEarnedAmount = amount;
    if (Platform::Text* text = _multipliedAmountText.Get())
        text->SetText(ZephyrNumbers::KiloFormatter::KiloFormat(static_cast<int32_t>(amount)));
}

// The gauge is tied to the buttons: unlocking restarts the sweep, and locking freezes the needle
// so that _resultEarnedAmount cannot change between a click and the payout.
void GameOverPanel::SetInteraction(bool enabled) {
    if (_isAdsAvailable) {
        if (enabled)
            StartGauge();
        else
            StopGauge();
    }
    if (Button* claim = _claimButton.Get()) claim->SetInteractable(enabled);
    if (Button* reject = _rejectButton.Get()) reject->SetInteractable(enabled);
}

// --- Drop and expansion -----------------------------------------------------------------------

void GameOverPanel::DropTopArea() {
    const Ref<GameOverPanel> self(this);
    // Used both as the drop's completion and directly when there is no top area. Without a table
    // the widgets expand at once. With one they wait for its animation, so the buttons stay locked
    // while the player's rank is still moving.
    auto onDropped = [self] {
        GameOverPanel* panel = self.Get();
        if (!panel) return;
        LeaderboardTableElement* table =
            panel->_useLeaderboard ? panel->_leaderboardTableElement.Get() : nullptr;
        if (!table) {
            panel->ExpandShrinkList();
            return;
        }
        table->PlayUpdateAnimation([self] {
            if (GameOverPanel* p = self.Get()) {
                p->ScaleInRejectButton();
                p->ExpandShrinkList();
            }
        });
    };
    // Ends the drop of an earlier showing, so that two tweens do not move the same area.
    _dropTween.Kill();
    RectTransform* top = _topArea.Get();
    if (!top) {
        Console::Warning("GameOverPanel: '_topArea' is not set; the widgets appear without the drop");
        onDropped();
        return;
    }
    // Starts from wherever the area stands, so after a close it travels from y 225 to 0 in 0.35
    // seconds.
    _dropTween = Tweens::To(*top, AnchoredY, SetAnchoredY, 0.0f, TopPanelDropTime)
                     .SetEase(Platform::Ease::InExpo)
                     .OnComplete(onDropped);
}

// Grows the listed widgets together and then unlocks the panel. Each tween carries the unlock, so
// it does not depend on one particular widget being configured. The repeated calls come from
// equally long tweens, and with ads each one sends the needle back to its start.
void GameOverPanel::ExpandShrinkList() {
    const Ref<GameOverPanel> self(this);
    bool any = false;
    for (const Ref<GameObject>& element : _shrinkList) {
        GameObject* o = element.Get();
        if (!o) continue;
        any = true;
        Tweens::Scale(o->GetTransform(), 1.0f, ShrinkElementsExpansionTime)
            .SetEase(Platform::Ease::OutExpo)
            .OnComplete([self] {
                if (GameOverPanel* panel = self.Get()) panel->SetInteraction(true);
            });
    }
    // With nothing to grow no tween would ever complete, and the buttons would stay locked for
    // good.
    if (!any) SetInteraction(true);
}

// --- Multiplier gauge ---------------------------------------------------------------------------

void GameOverPanel::StopGauge() {
    // Drops both the stored sweep and other tweens that target the needle, so StartGauge always
    // begins with an undriven needle.
    _gaugeTween.Kill();
    if (RectTransform* needle = _adGroup.MultiplierGauge.Get()) Tweens::Kill(needle);
}

void GameOverPanel::StartGauge() {
    StopGauge();
    RectTransform* needle = _adGroup.MultiplierGauge.Get();
    // The marks' positions are read once per start. Moving a mark during a sweep has no effect
    // until the gauge starts again.
    const RectTransform* start = _adGroup.MultiplierGaugeStartPos.Get();
    const RectTransform* end = _adGroup.MultiplierGaugeEndPos.Get();
    if (!needle || !start || !end) {
        Console::Warning(
            "GameOverPanel: the ad group's 'MultiplierGauge', 'MultiplierGaugeStartPos' or "
            "'MultiplierGaugeEndPos' is not set; the gauge stands still");
        return;
    }
    needle->SetAnchoredPosition(start->AnchoredPosition());
    const Ref<GameOverPanel> self(this);
    // The needle takes 0.6 seconds each way, 1.2 for a round trip, and ignores the time scale, so
    // it keeps sweeping while game time is slowed or stopped. Each update recomputes the amount
    // from the needle's position.
    _gaugeTween = Tweens::To(*needle, &RectTransform::AnchoredPosition, &RectTransform::SetAnchoredPosition,
                             end->AnchoredPosition(), kGaugeSweepTime)
                      .SetEase(Platform::Ease::Linear)
                      .SetSnapping()
                      .SetLoops(-1, Platform::LoopType::Yoyo)
                      .SetIgnoreTimeScale()
                      .OnUpdate([self] {
                          if (GameOverPanel* panel = self.Get()) panel->OnGaugeMoved();
                      });
}

// Turns the needle's position into the payable amount. The first field in list order that lies to
// the right of the needle wins, so _multiplierFields must run from left to right. With fields at x
// 100, 200 and 300 worth 2, 3 and 5, a needle at 150 gives 3 and one at 250 gives 5.
void GameOverPanel::OnGaugeMoved() {
    const RectTransform* needle = _adGroup.MultiplierGauge.Get();
    // Without fields the amount stays the plain reward that UpdateForShowing set.
    if (!needle || !_params || _multiplierFields.empty()) return;
    // World positions are compared because anchored ones are relative to each rect's own parent
    // and anchors.
    const float needleX = needle->GetTransform().Position().x;
    // Covers a needle that has passed the last field: in the example above, 320 still gives 5.
    int multiplier = _multiplierFields.back().MultiplierValue;
    for (const MultiplierField& field : _multiplierFields) {
        const RectTransform* rect = field.Field.Get();
        if (rect && rect->GetTransform().Position().x > needleX) {
            multiplier = field.MultiplierValue;
            break;
        }
    }
    SetResultEarnedAmount(ClampToInt(static_cast<int64_t>(multiplier) * _params->EarnedCoin));
}

// --- Payout ---------------------------------------------------------------------------------------

void GameOverPanel::OnClaimButtonClicked() {
    if (!_params) return;
    // Locked before anything else, so a second click cannot start another payout.
    SetInteraction(false);
    const int amount = _resultEarnedAmount;
    CountDown(amount, 0, "", nullptr);
    Exit(amount);
}

void GameOverPanel::OnRejectButtonClicked() {
    if (!_params) return;
    SetInteraction(false);
    // The gauge has left a multiplied amount behind, and this puts the plain reward back before it
    // is copied. With a reward of 1500 and the needle on 3, the field holds 4500 and the reject
    // button pays 1500. It must follow the lock, or the next gauge update could overwrite it.
    SetResultEarnedAmount(_params->EarnedCoin);
    const int amount = _resultEarnedAmount;
    CountDown(amount, 0, "", nullptr);
    Exit(amount);
}

// Leaves the amount and the buttons untouched, so the player can still choose the reject button.
// The notice opens only when no overlay is active, so repeated clicks do not stack it.
void GameOverPanel::RequestRewardedVideo() {
    Log.Warning("No rewarded-video service is connected; the reject button takes the reward",
                "RequestRewardedVideo");
    // No video can play: the player is told so, and the reject button still takes the reward.
    if (ZephyrNavigation::OverlayManager* overlays = ZephyrNavigation::Nav::Overlay();
        overlays && !overlays->ActiveView())
        overlays->Open(ZephyrUI::AdContentTypes::AdsNotReadyOverlay);
}

void GameOverPanel::OnAdResulted(bool /*isRewardedWatched*/) {}

// Shows the amount running down and affects nothing but text and sound: the credit uses Exit's own
// int, never this float. The tween holds the text by Ref and does not need the panel.
void GameOverPanel::CountDown(int from, int to, const std::string& prefix, std::function<void()> onDone) {
    const Ref<Platform::Text> text = _earnedAmountText;
    if (!text)
        Console::Warning(
            "GameOverPanel: the group's 'EarnedAmountText' is not set; the count-down is not shown");
    // Runs on unscaled time, while the coin flight and the credit follow game time. The two can
    // drift apart when the time scale is not 1.
    Tweens::Float(
        static_cast<float>(from), static_cast<float>(to), kCountDownTime,
        [text, prefix, from, to, shown = from](float value) mutable {
            // Rounds to the nearest whole number; a plain cast would cut off the fraction and show
            // each value too low.
            const int now = static_cast<int>(std::lround(value));
            if (Platform::Text* t = text.Get())
                t->SetText(prefix + ZephyrNumbers::KiloFormatter::KiloFormat(static_cast<int32_t>(now)));
            // Each step of the count ticks, higher as it nears its end.
            if (now == shown) return;
            // Limits the sound to frames in which the whole number changed. `shown` starts at
            // `from`, so the first unchanged frame is silent.
            shown = now;
            // From 1000 to 0, a value of 250 gives 750 / 1000 = 0.75, so the tick plays at 1.375.
            // When `from` equals `to` the return above is always taken, so this never divides by
            // zero.
            const float progress = static_cast<float>(from - now) / static_cast<float>(from - to);
            GameSounds::Play(Cue::RewardTick, 1.0f + 0.5f * progress);
        })
        .SetEase(Platform::Ease::OutCubic)
        .SetIgnoreTimeScale()
        .OnComplete([onDone = std::move(onDone)] {
            if (onDone) onDone();
        });
}

// Hides the controls and hands over the two payout steps. UpdateForShowing makes the hidden
// widgets active again.
void GameOverPanel::Exit(int amount) {
    if (RectTransform* area = _adGroup.MultiplierArea.Get()) area->GetGameObject().SetActive(false);
    if (Button* claim = _claimButton.Get()) claim->GetGameObject().SetActive(false);
    if (Button* reject = _rejectButton.Get()) reject->GetGameObject().SetActive(false);

    // The amount is fixed here: the gauge is stopped and the credit takes this copy.
    auto credit = [amount] {
        // Reads the balance when the coin arrives, not at the click, so changes made during the
        // flight are kept.
        PlayerData::SetCurrencyAmount(
            ClampToInt(static_cast<int64_t>(PlayerData::CurrencyAmount()) + amount));
    };
    // Captures the request and not the panel, so the completion belongs to this payout even if the
    // panel closes or opens with another request in the meantime.
    auto finish = [request = _params] {
        ZephyrCoroutine::CoroutineController::DoAfterGivenTime(
            kCompletionDelay,
            [request] {
                if (request && request->OnCompleted) request->OnCompleted();
            },
            std::nullopt, false, /*ignoreTimeScale=*/false);
    };
    MovingCoinAnimator* coins = _movingCoin.Get();
    if (!coins) {
        Console::Error("GameOverPanel: '_movingCoin' is not set; the reward is paid without the coin flight");
        // Without a flight both steps still run in the usual order, credit first, so the player is
        // paid and the level flow goes on.
        credit();
        finish();
        return;
    }
    // The first coin credits and the last one finishes. With ten coins the first lands after 1.75
    // seconds and the last after 2.2, so OnCompleted runs at about 3.2. Another Move during the
    // flight would drop these callbacks, which is one more reason for locking the buttons first.
    coins->Move(credit, finish);
}

}  // namespace Brawnfield
