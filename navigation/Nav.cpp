/*
 * Looks up the scene's navigation managers on demand and turns the device back button into a
 * navigation step. The cached managers and the time of the last quit request sit in one
 * function-local state object, which Panel(), Popup() and Overlay() fill on first use and Reset()
 * replaces as a whole. HandleEscapeButton() works downwards from the popup to the panel and then
 * to quitting; closing a popup does not end the press, so the panel step still runs.
 */
#include "navigation/Nav.h"

#include "navigation/BackButton.h"
#include "navigation/BlackenManager.h"
#include "navigation/Overlays.h"
#include "navigation/Panels.h"
#include "navigation/Popups.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Template.h"
#include "platform/core/Time.h"
#include "platform/ui/Button.h"

namespace ZephyrNavigation {

void HalNavigation::Fields(Platform::FieldVisitor& f) {
    f.Field("PanelManager", PanelManagerRef);
    f.Field("PopupManager", PopupManagerRef);
    f.Field("OverlayManager", OverlayManagerRef);
}

namespace {
struct NavState {
    Platform::DateTime lastQuitRequest = Platform::DateTime::MinValue();
    Platform::Ref<PanelManager> panel;
    Platform::Ref<PopupManager> popup;
    Platform::Ref<OverlayManager> overlay;
};
NavState& State() {
    static NavState s;
    return s;
}

template <class T>
T* Cached(Platform::Ref<T>& cache) {
    // A failed search leaves the cache empty, so the next call searches again. A manager that is
    // being destroyed counts as a miss too, which lets a new scene's manager take its place.
    if (!cache || cache->IsDestroying()) {
        Platform::Engine* engine = Platform::Engine::TryGet();
        cache = engine ? engine->FindObjectOfType<T>() : nullptr;
    }
    return cache.Get();
}
}  // namespace

PanelManager* Nav::Panel() { return Cached(State().panel); }
PopupManager* Nav::Popup() { return Cached(State().popup); }
OverlayManager* Nav::Overlay() { return Cached(State().overlay); }

void Nav::HandleEscapeButton() {
    if (PopupManager* popups = Popup())
        if (PopupView* popup = popups->ActivePopupView(); popup && popup->CloseButton) popups->Close();

    PanelManager* panels = Panel();
    if (!panels || !panels->ActivePanelView()) return;
    // Without a main menu panel to go to, the shown panel is the root: changing to a panel
    // that does not exist would close it and leave the screen empty.
    Platform::Ref<ContentBase> mainMenu;
    const bool hasMainMenu = panels->Definitions().TryGetValue(CommonContentTypes::MainMenuPanel, mainMenu);
    if (hasMainMenu && panels->ActivePanelView()->ContentType != CommonContentTypes::MainMenuPanel) {
        panels->ChangePanel(CommonContentTypes::MainMenuPanel);
        return;
    }
    const Platform::DateTime now = Platform::Time::UtcNow();
    NavState& s = State();
    // The difference is in ticks, so the limit of 1000 ms is converted to ticks as well. A second
    // press 400 ms after the first quits; one after 1500 ms only arms again. The stored time
    // starts at MinValue, so a first press arms.
    if ((now.Ticks() - s.lastQuitRequest.Ticks()) < 1000 * Platform::DateTime::TicksPerMillisecond) {
        Platform::Engine::Get().Quit();
    } else {
        s.lastQuitRequest = now;
    }
}

void Nav::Reset() { State() = NavState{}; }

void RegisterNavigationComponents() {
    Platform::ComponentRegistry::Register<PanelManager>("PanelManager");
    Platform::ComponentRegistry::Register<PopupManager>("PopupManager");
    Platform::ComponentRegistry::Register<OverlayManager>("OverlayManager");
    Platform::ComponentRegistry::Register<BlackenManager>("BlackenManager");
    Platform::ComponentRegistry::Register<HalNavigation>("HalNavigation");
    Platform::ComponentRegistry::Register<BackButton>("BackButton");
}

namespace {
const Platform::ProcessReset kNavReset{"Nav", Platform::ResetStage::Framework, &Nav::Reset};
}  // namespace

}  // namespace ZephyrNavigation
