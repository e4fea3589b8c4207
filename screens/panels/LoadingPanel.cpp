#include "screens/panels/LoadingPanel.h"

#include "platform/core/Console.h"
#include "platform/core/Template.h"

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
    if (Platform::Text* text = _statusText.Get())
        text->SetText(message);
    else
        Platform::Console::Warning("LoadingPanel has no \"_statusText\" to show: " + message);
}

void LoadingPanel::Close() {
    PanelView::Close();
    OnClosed();
}

}  // namespace Brawnfield
