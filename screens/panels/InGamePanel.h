#pragma once
// The in-game panel ("InGamePanel"): shown while a level is played; shows the level number.

#include <memory>

#include "navigation/Panels.h"

namespace Platform {
class Text;
}

namespace Brawnfield {

class InGamePanel : public ZephyrNavigation::PanelView {
public:
    using PanelView::Open;
    /// Writes "LEVEL n" for the stored player level (on every opening), then shows the panel.
    void Open(std::shared_ptr<ZephyrNavigation::PanelParams> params) override;
    /// Hides the panel, then reports it closed (the manager reports it a second time).
    void Close() override;

    void Fields(Platform::FieldVisitor& f) override;

protected:
    virtual void RegisterEvents() {}
    virtual void UnregisterEvents() {}
    /// Fills the widgets for this showing.
    virtual void InitializeElements();
    virtual void DisposeElements() {}

private:
    Platform::Ref<Platform::Text> _levelText;
    bool _warnedNoText = false;
};

}  // namespace Brawnfield
