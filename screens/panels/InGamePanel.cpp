/*
 * Writes the stored level number at each opening and routes static praise calls to the panel on
 * show. Open fills the widgets before the base class shows the panel; Close runs the matching
 * hooks before the base hides it, then reports through OnClosed. Praise finds its panel through
 * the navigation manager, so gameplay code needs no pointer to one.
 */
#include "screens/panels/InGamePanel.h"

#include "gameplay/data/PlayerData.h"
#include "platform/core/Console.h"
#include "platform/core/Format.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Template.h"
#include "platform/ui/Text.h"
#include "screens/widgets/SuccessWordsElement.h"

namespace Brawnfield {

void InGamePanel::Fields(Platform::FieldVisitor& f) {
    PanelView::Fields(f);
    f.Field("_levelText", _levelText);
    f.Field("_successWords", _successWords);
}

namespace {
// Built on first use, so it exists for a caller that runs during static initialization.
Platform::Event<>& PraisedEvent() {
    static Platform::Event<> event;
    return event;
}
const Platform::ProcessReset kInGamePanelReset{"InGamePanel", Platform::ResetStage::Game,
                                               &InGamePanel::ResetEvents};
}  // namespace

Platform::Event<>& InGamePanel::Praised() { return PraisedEvent(); }
void InGamePanel::ResetEvents() { PraisedEvent() = Platform::Event<>{}; }

void InGamePanel::Praise() {
    if (Praised().HasListeners()) Praised().Raise();
    ZephyrNavigation::PanelManager* panels = ZephyrNavigation::Nav::Panel();
    // The cast gives null both without a manager and when another panel is active, and the word is
    // then skipped.
    if (auto* panel = dynamic_cast<InGamePanel*>(panels ? panels->ActivePanelView() : nullptr))
        panel->ShootPraiseWord();
}

void InGamePanel::ShootPraiseWord() {
    if (SuccessWordsElement* words = _successWords.Get()) words->ShootRandomWord();
}

void InGamePanel::Open(std::shared_ptr<ZephyrNavigation::PanelParams> params) {
    InitializeElements();
    RegisterEvents();
    PanelView::Open(std::move(params));
}

void InGamePanel::Close() {
    UnregisterEvents();
    DisposeElements();
    PanelView::Close();
    OnClosed();
}

void InGamePanel::InitializeElements() {
    Platform::Text* text = _levelText.Get();
    if (!text) {
        // Every opening comes through here, so the flag keeps the warning to one per panel object.
        if (!_warnedNoText)
            Platform::Console::Warning("InGamePanel: '_levelText' is not set; the level number is not shown");
        _warnedNoText = true;
        return;
    }
    text->SetText(Platform::Format("LEVEL {0}", PlayerData::PlayerLevel()));
}

}  // namespace Brawnfield
