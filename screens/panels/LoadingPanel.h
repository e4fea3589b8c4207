#pragma once
// The loading panel ("LoadingPanel"): shown from scene start while the backend client
// initializes and the first level loads.

#include <memory>

#include "navigation/Panels.h"

namespace Brawnfield {

class LoadingPanel : public ZephyrNavigation::PanelView {
public:
    using PanelView::Open;
    /// Shows the panel, then clears its success flag. Never reports opened.
    void Open(std::shared_ptr<ZephyrNavigation::PanelParams> params) override;
    /// Hides the panel, then reports it closed (the manager reports it a second time).
    void Close() override;
};

}  // namespace Brawnfield
