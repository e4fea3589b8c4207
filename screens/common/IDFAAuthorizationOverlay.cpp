/*
 * Runs the explanation screen from showing to decision. Open counts the showing, subscribes to the
 * status event and both buttons, and starts the glow; a button click then reports the decision and
 * leads to a close, directly or through a status change. Close and OnDestroy share StopListening
 * and StopGlow to undo what Open set up. A report may be sent long after the click, so it works on
 * a copied decision and not on the overlay, which may be gone by then.
 */
#include "screens/common/IDFAAuthorizationOverlay.h"

#include "analytics/ZepAnalyticsController.h"
#include "analytics/ZepGMAppsFlyerController.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmConfig.h"
#include "platform/core/Console.h"
#include "platform/core/Format.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Template.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"

namespace ZephyrUI {

using Platform::Ref;
using ZephyrGM::IDFAAuthorizationStatus;
using ZephyrGM::ZepGmIDFAController;
namespace Tweens = Platform::Tweens;

const ZephyrLog::ZepLog IDFAAuthorizationOverlay::Log{"IDFAAuthorizationOverlay",
                                                      ZephyrLog::DebugLevels::Debug};

namespace {
Platform::Event<const IDFAOverlayDecision&>& Decisions() {
    static Platform::Event<const IDFAOverlayDecision&> event;
    return event;
}
const char* TrueFalse(bool value) { return value ? "True" : "False"; }
// The placeholders are filled by position, so their order must match the arguments of the Format
// call in Report.
constexpr const char* kLogFormat =
    "ATTCustomOverlay event Reported!\nAbTestId: {0}\nAbTestGroup: {1}\nResult: {2}\nAtStart: "
    "{3}\nIsInitial: "
    "{4}\nShowCount: {5}";
}  // namespace

Platform::Event<const IDFAOverlayDecision&>& IDFAAuthorizationOverlay::DecisionReported() {
    return Decisions();
}
void IDFAAuthorizationOverlay::ResetEvents() { Decisions().Clear(); }

int IDFAAuthorizationOverlay::TotalShowCount() { return Platform::Prefs::Get().GetInt(TotalShowCountKey); }

void IDFAAuthorizationOverlay::Fields(Platform::FieldVisitor& f) {
    OverlayView::Fields(f);
    f.Field("_headerText", _headerText);
    f.Field("_descriptionText", _descriptionText);
    f.Field("_laterButton", _laterButton);
    f.Field("_allowButton", _allowButton);
    f.Field("_glowImage", _glowImage);
}

void IDFAAuthorizationOverlay::Awake() {
    // Open dereferences both strings without a test, so Awake has to run before the first showing.
    _headerString = std::make_unique<ZephyrGM::RemoteString>(
        "idfaAuthorizationHeader",
        "<b><color=#02CE55>Allow now</color></b>, so you will not be distracted by random ads later!");
    _descriptionString = std::make_unique<ZephyrGM::RemoteString>("idfaAuthorizationDesc",
                                                                  "97% of users want to see tailored ads.");
    // Remembered before any glow tween runs, because the tween changes the image's colour and
    // StopGlow needs the original to return to.
    if (Platform::Image* glow = _glowImage.Get()) _initialGlowColor = glow->GetColor();
    if (!_laterButton || !_allowButton)
        Platform::Console::Warning(
            "IDFAAuthorizationOverlay: set '_laterButton' and '_allowButton'; the player cannot decide "
            "without them");
}

// Destruction may come without a Close, so the subscriptions and the endless tween are ended here
// too.
void IDFAAuthorizationOverlay::OnDestroy() {
    OverlayView::OnDestroy();
    StopListening();
    StopGlow();
}

void IDFAAuthorizationOverlay::Open(std::shared_ptr<ZephyrNavigation::OverlayParams> params) {
    // The cast gives null for a null pointer and for params of another type; both flags then count
    // as false. The base class still receives the params as they were passed.
    _params = std::dynamic_pointer_cast<IDFAAuthorizationOverlayParams>(params);
    if (!_params)
        _params =
            std::make_shared<IDFAAuthorizationOverlayParams>(false, false, ContentType, false, true, true);
    // Counted before a decision is possible, so a report includes the current showing: after two
    // earlier ones ShowCount is 3.
    Platform::Prefs::Get().SetInt(TotalShowCountKey, TotalShowCount() + 1);
    // Open may be called again without a Close between; the old ids must be released before they
    // are overwritten.
    StopListening();
    const Ref<IDFAAuthorizationOverlay> self(this);
    _statusChanged =
        ZepGmIDFAController::AuthorizationStatusChanged().Subscribe([self](IDFAAuthorizationStatus s) {
            if (IDFAAuthorizationOverlay* overlay = self.Get()) overlay->OnAuthorizationStatusChanged(s);
        });
    OverlayView::Open(std::move(params));

    // One listener per button per showing: a second showing reacts once per click.
    if (Platform::Button* later = _laterButton.Get())
        _laterClick = later->OnClick().Subscribe([self] {
            if (IDFAAuthorizationOverlay* overlay = self.Get()) overlay->LaterClicked();
        });
    if (Platform::Button* allow = _allowButton.Get())
        _allowClick = allow->OnClick().Subscribe([self] {
            if (IDFAAuthorizationOverlay* overlay = self.Get()) overlay->AllowClicked();
        });
    // The last decision left the buttons off, and the same instance can be shown again.
    SetButtonsInteractable(true);
    if (Platform::Text* header = _headerText.Get()) header->SetText(_headerString->Value());
    if (Platform::Text* description = _descriptionText.Get())
        description->SetText(_descriptionString->Value());

    if (Platform::Image* glow = _glowImage.Get()) {
        // A tween left from an earlier showing would go on changing the same colour, and
        // overwriting its handle would lose the means to stop it.
        _glowTween.Kill();
        // Each half of the pulse takes 0.6 s, so the alpha falls to 0 and returns in 1.2 s, over
        // and over, even while the game's time scale is 0.
        _glowTween = Tweens::ToAlpha(*glow, &Platform::Image::GetColor, &Platform::Image::SetColor, 0.0f,
                                     GlowPulseTime)
                         .SetLoops(-1, Platform::LoopType::Yoyo)
                         .SetIgnoreTimeScale();
    }
}

void IDFAAuthorizationOverlay::AllowClicked() {
    StopGlow();
    // With the buttons off, a second click cannot report or request again while the player answers
    // the system prompt.
    SetButtonsInteractable(false);
    Report("Allow");
    const bool atStart = _params && _params->OpenedAtStart;
    const bool isInitial = _params && _params->IsInitial;
    // The ActiveSelf test below guards against a second close in case a status change has closed
    // the overlay during this call.
    ZepGmIDFAController::RequestAuthorization(atStart, isInitial);
    // Where the system has no tracking prompt no status change will ever come.
    if (ZepGmIDFAController::Status() == IDFAAuthorizationStatus::NotNecessary &&
        GetGameObject().ActiveSelf())
        CloseOverlay();
}

void IDFAAuthorizationOverlay::LaterClicked() {
    SetButtonsInteractable(false);
    Report("Later");
    CloseOverlay();
    // No authorization is requested on this path, so the controller's callback is executed from
    // here, after the overlay was told to close.
    ZepGmIDFAController::ExecuteCallback();
}

// The value is ignored because any change of status ends the explanation, whichever way the player
// answered.
void IDFAAuthorizationOverlay::OnAuthorizationStatusChanged(IDFAAuthorizationStatus) { CloseOverlay(); }

void IDFAAuthorizationOverlay::Close() {
    // Listeners go first, so a click or status change during the base class's close cannot start
    // another one.
    StopListening();
    OverlayView::Close();
    StopGlow();
}

void IDFAAuthorizationOverlay::StopListening() {
    ZepGmIDFAController::AuthorizationStatusChanged().Unsubscribe(_statusChanged);
    if (Platform::Button* later = _laterButton.Get()) later->OnClick().Unsubscribe(_laterClick);
    if (Platform::Button* allow = _allowButton.Get()) allow->OnClick().Unsubscribe(_allowClick);
    // Zeroed so that a later call, such as OnDestroy after Close, does not pass stale ids.
    _statusChanged = _laterClick = _allowClick = 0;
}

// Killing the tween leaves the alpha wherever the pulse was, say 0.4, so the colour is put back.
// The alpha is set to 1 even if the image started out more transparent.
void IDFAAuthorizationOverlay::StopGlow() {
    _glowTween.Kill();
    if (Platform::Image* glow = _glowImage.Get()) {
        Platform::Color c = _initialGlowColor;
        c.a = 1.0f;
        glow->SetColor(c);
    }
}

void IDFAAuthorizationOverlay::SetButtonsInteractable(bool on) {
    for (const Ref<Platform::Button>& button : {_laterButton, _allowButton})
        if (Platform::Button* b = button.Get()) b->SetInteractable(on);
}

void IDFAAuthorizationOverlay::Report(const std::string& decision) {
    // A snapshot taken at the click: by the time the lambda below runs, the overlay may have been
    // shown again with other flags and a higher count.
    IDFAOverlayDecision d;
    d.Result = decision;
    d.AtStart = _params && _params->OpenedAtStart;
    d.IsInitial = _params && _params->IsInitial;
    d.ShowCount = TotalShowCount();
    ZephyrGM::ZepGm::DoAfterInitialized([d]() mutable {
        // Without a config both test ids stay 0 and the event is still sent.
        if (const ZephyrGM::ZepGmConfig* config = ZephyrGM::ZepGm::Config()) {
            d.AbTestId = config->AbTestId();
            d.AbTestGroup = config->AbTestGroup();
        }
        const std::string values =
            Platform::Format(kLogFormat, d.AbTestId, d.AbTestGroup, d.Result, TrueFalse(d.AtStart),
                             TrueFalse(d.IsInitial), d.ShowCount);
        Log.Debug(values);
        ZephyrUtils::ValueMap parameters;
        parameters.Set("AbTestId", d.AbTestId);
        parameters.Set("AbTestGroup", d.AbTestGroup);
        parameters.Set("Result", d.Result);
        parameters.Set("AtStart", TrueFalse(d.AtStart));
        parameters.Set("IsInitial", TrueFalse(d.IsInitial));
        // The key is "Count" although the field is ShowCount. The second sender below repeats the
        // same six keys, so a change here belongs there too.
        parameters.Set("Count", d.ShowCount);
        ZephyrAnalytics::ZepAnalyticsController::Report(EventName, std::nullopt, parameters);
        Log.Debug("AppsFlyer - " + values);
        ZephyrAnalytics::ZepGMAppsFlyerController::Report(
            EventName, ZephyrAnalytics::ZepGMAppsFlyerController::EventValues{
                           {"AbTestId", std::to_string(d.AbTestId)},
                           {"AbTestGroup", std::to_string(d.AbTestGroup)},
                           {"Result", d.Result},
                           {"AtStart", TrueFalse(d.AtStart)},
                           {"IsInitial", TrueFalse(d.IsInitial)},
                           {"Count", std::to_string(d.ShowCount)}});
        // Raised last, so subscribers receive the decision with its test ids filled in.
        DecisionReported().Raise(d);
    });
}

namespace {
// Only subscribers are dropped at this stage; the saved show count is left alone.
const Platform::ProcessReset kIDFAAuthorizationOverlayReset{
    "IDFAAuthorizationOverlay", Platform::ResetStage::Game, &IDFAAuthorizationOverlay::ResetEvents};
}  // namespace

}  // namespace ZephyrUI
