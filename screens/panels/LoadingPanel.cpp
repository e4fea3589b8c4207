#include "screens/panels/LoadingPanel.h"

namespace Brawnfield {

void LoadingPanel::Open(std::shared_ptr<ZephyrNavigation::PanelParams> params) {
    PanelView::Open(std::move(params));
    IsSuccess = false;
}

void LoadingPanel::Close() {
    PanelView::Close();
    OnClosed();
}

}  // namespace Brawnfield
