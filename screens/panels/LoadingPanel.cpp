/*
 * Shows a status line during loading and can swap it for a longer message. Both overrides lean on
 * PanelView: Open clears IsSuccess after the base call, and Close reports through OnClosed once
 * the base has closed.
 */
#include "screens/panels/LoadingPanel.h"

#include "platform/core/Console.h"
#include "platform/core/Template.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace Brawnfield {

void LoadingPanel::Open(std::shared_ptr<ZephyrNavigation::PanelParams> params) {
    PanelView::Open(std::move(params));
    IsSuccess = false;
}

void LoadingPanel::Fields(Platform::FieldVisitor& f) {
    PanelView::Fields(f);
    f.Field("_statusText", _statusText);
}

void LoadingPanel::ShowMessage(const std::string& message) {
    if (Platform::Text* text = _statusText.Get()) {
        // A message runs to several lines where "LOADING..." took one: room for them, and a
        // size that fits.
        if (auto* rect = text->GetGameObject().GetComponent<Platform::RectTransform>())
            rect->SetSizeDelta({960.0f, 300.0f});
        text->SetResizeTextForBestFit(true);
        // The current font size is the upper limit, so a long message may shrink down to 28 but
        // does not grow past the label's own size.
        text->SetBestFitRange(28, static_cast<int>(text->FontSize()));
        text->SetText(message);
    } else
        Platform::Console::Warning("LoadingPanel has no \"_statusText\" to show: " + message);
}

void LoadingPanel::Close() {
    PanelView::Close();
    OnClosed();
}

}  // namespace Brawnfield
