/*
 * Connects the common popup and overlays to what drives them: button clicks, taps on links and
 * changes in connectivity. Subscriptions are made in Awake, or in Open for the connectivity one,
 * and the id each returns is kept in a member so that teardown can remove exactly that handler.
 * Handlers capture a Ref to their screen and check it when called, so an event that finds the
 * screen gone does nothing.
 */
#include "screens/common/CommonOverlays.h"

#include "foundation/utils/InternetConnectionController.h"
#include "gm/ZepGm.h"
#include "platform/core/Console.h"
#include "platform/core/Template.h"
#include "platform/device/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"

namespace ZephyrUI {

using Platform::Ref;
using ZephyrUtils::InternetConnectionController;

// --- UpdateRequiredPopup ----------------------------------------------------------------------

void UpdateRequiredPopup::Fields(Platform::FieldVisitor& f) {
    // The base visits its own fields first; without this call the inherited ones would be left
    // out.
    PopupView::Fields(f);
    f.Field("_okButton", _okButton);
}

void UpdateRequiredPopup::Awake() {
    Platform::Button* ok = _okButton.Get();
    if (!ok) {
        Platform::Console::Warning(
            "UpdateRequiredPopup: '_okButton' is not set; the store page cannot be opened");
        // Leaves _okClick at 0, as there is no button to listen to.
        return;
    }
    const Ref<UpdateRequiredPopup> self(this);
    _okClick = ok->OnClick().Subscribe([self] {
        if (UpdateRequiredPopup* popup = self.Get()) popup->OnOkButtonClicked();
    });
}

void UpdateRequiredPopup::OnDestroy() {
    PopupView::OnDestroy();
    // The button may be gone before the popup; the Ref then gives null and there is nothing left
    // to unsubscribe from.
    if (Platform::Button* ok = _okButton.Get()) ok->OnClick().Unsubscribe(_okClick);
}

void UpdateRequiredPopup::OnOkButtonClicked() { ZephyrGM::ZepGm::OpenStorePage(); }

// --- ConsentOverlay -----------------------------------------------------------------------

void ConsentOverlay::Fields(Platform::FieldVisitor& f) {
    OverlayView::Fields(f);
    f.Field("_linkText", _linkText);
    f.Field("_okButton", _okButton);
}

void ConsentOverlay::Awake() {
    // Only warns and carries on, unlike UpdateRequiredPopup::Awake, because the OK button does not
    // depend on the link text.
    if (!_linkText)
        Platform::Console::Warning("ConsentOverlay: '_linkText' is not set; no link can be opened");
    if (Platform::Button* ok = _okButton.Get()) {
        const Ref<ConsentOverlay> self(this);
        _okClick = ok->OnClick().Subscribe([self] {
            if (ConsentOverlay* overlay = self.Get()) overlay->OnOkButtonClicked();
        });
    }
}

void ConsentOverlay::OnDestroy() {
    OverlayView::OnDestroy();
    if (Platform::Button* ok = _okButton.Get()) ok->OnClick().Unsubscribe(_okClick);
}

void ConsentOverlay::OnPointerClick(Platform::PointerEventData& data) {
    Platform::Text* text = _linkText.Get();
    // Without a text no link can be hit, so the tap is ignored, as is one that lands beside every
    // link.
    if (!text) return;
    // Link ids come from the layout's text; the URL opener accepts web addresses only.
    if (const auto url = text->FindLinkAtScreenPoint(data.position)) Platform::Application::OpenURL(*url);
}

// --- NoInternetOverlay --------------------------------------------------------------------

void NoInternetOverlay::Open(std::shared_ptr<ZephyrNavigation::OverlayParams> params) {
    OverlayView::Open(std::move(params));
    // Drops the subscription of an earlier Open that had no Close in between. Otherwise, with ids
    // 5 and then 6, the member would hold only 6 and handler 5 could no longer be removed.
    StopListening();
    const Ref<NoInternetOverlay> self(this);
    _statusChanged = InternetConnectionController::StatusChanged().Subscribe([self](bool hasConnection) {
        NoInternetOverlay* overlay = self.Get();
        if (overlay && hasConnection) overlay->CloseOverlay();
    });
}

void NoInternetOverlay::Close() {
    OverlayView::Close();
    StopListening();
}

void NoInternetOverlay::OnDestroy() {
    OverlayView::OnDestroy();
    // Covers an overlay destroyed while still open; after a Close the id is already 0.
    StopListening();
}

void NoInternetOverlay::StopListening() {
    InternetConnectionController::StatusChanged().Unsubscribe(_statusChanged);
    // Zero marks "not listening", so a repeated call cannot reuse an old id; Unsubscribe has to
    // accept 0, which it gets on the first Open.
    _statusChanged = 0;
}

}  // namespace ZephyrUI
