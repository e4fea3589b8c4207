#pragma once
// The in-game panel ("InGamePanel"): shown while a level is played; shows the level number
// and pops up praise words when a gameplay piece calls Praise().

#include <memory>

#include "navigation/Panels.h"
#include "platform/core/Event.h"

namespace Platform {
class Text;
}

namespace Brawnfield {

class SuccessWordsElement;

class InGamePanel : public ZephyrNavigation::PanelView {
public:
    using PanelView::Open;
    /// Writes "LEVEL n" for the stored player level (on every opening), then shows the panel.
    void Open(std::shared_ptr<ZephyrNavigation::PanelParams> params) override;
    /// Hides the panel, then reports it closed (the manager reports it a second time).
    void Close() override;

    /// Pops up a praise word on the shown in-game panel; nothing while another panel is shown.
    /// For the moments play goes well: the finish line, a door set taking the whole stack into
    /// one part, a wall smashed at the first contact, a finale gate opening.
    static void Praise();
    /// Raised by every Praise(), shown or not (before the word is shot).
    static Platform::Event<>& Praised();
    static void ResetEvents();
    void ShootPraiseWord();

    void Fields(Platform::FieldVisitor& f) override;

protected:
    virtual void RegisterEvents() {}
    virtual void UnregisterEvents() {}
    /// Fills the widgets for this showing.
    virtual void InitializeElements();
    virtual void DisposeElements() {}

private:
    Platform::Ref<Platform::Text> _levelText;
    Platform::Ref<SuccessWordsElement> _successWords;
    bool _warnedNoText = false;
};

}  // namespace Brawnfield
