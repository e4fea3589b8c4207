#pragma once
// The loading panel ("LoadingPanel"): shown from scene start while the backend client
// initializes and the first level loads.

#include <memory>

#include "navigation/Panels.h"
#include "platform/ui/Text.h"

namespace Brawnfield {

class LoadingPanel : public ZephyrNavigation::PanelView {
public:
    using PanelView::Open;
    /// Shows the panel, then clears its success flag. Never reports opened.
    void Open(std::shared_ptr<ZephyrNavigation::PanelParams> params) override;
    /// Hides the panel, then reports it closed (the manager reports it a second time).
    void Close() override;
    /// Replaces the status line ("LOADING...") with `message`, e.g. when no level can load.
    void ShowMessage(const std::string& message);

    void Fields(Platform::FieldVisitor& f) override;

private:
    Platform::Ref<Platform::Text> _statusText;
};

}  // namespace Brawnfield
