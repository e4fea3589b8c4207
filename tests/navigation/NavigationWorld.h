#pragma once
// A scene with all three navigation layers, built in code: panels, popups (each with or
// without a close button), overlays and the background dimmer, on the real engine loop
// headless on its virtual clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/coroutine/CoroutineController.h"
#include "foundation/log/ZepLog.h"
#include "navigation/BlackenManager.h"
#include "navigation/Overlays.h"
#include "navigation/Panels.h"
#include "navigation/Popups.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"

namespace NavigationTest {

using namespace ZephyrNavigation;
using Platform::GameObject;

struct TestPopup : PopupView {
    int restores = 0;
    std::any lastRestoreArgs;
    void Restore(const std::any& args) override {
        ++restores;
        lastRestoreArgs = args;
        PopupView::Restore(args);
    }
};

/// Content that takes `loadSeconds` of real time to load.
struct SlowPopup : AsyncPopupView {
    float loadSeconds = 0.0f;
    Platform::Routine InitializeContent() override {
        Platform::WaitForSecondsRealtime wait{loadSeconds};
        co_yield wait;
    }
};

struct TestOverlay : OverlayView {};

/// A panel that plays animations after opening; the test says when they end.
struct AnimatedPanel : PanelView, IPanelAnimationsHandler {
    bool finished = false;
    bool IsAnimationsFinished() const override { return finished; }
    void Finish() {
        finished = true;
        AllAnimationsFinished.Raise(false);
    }
};

// A manager registers one view per class: every view of the world gets a class of its own.
template <int N>
struct NumberedPanel : PanelView {};
template <int N>
struct NumberedPopup : TestPopup {};
template <int N>
struct NumberedOverlay : TestOverlay {};

class NavigationWorld {
public:
    NavigationWorld() {
        ZephyrCoroutine::CoroutineController::Reset();
        Nav::Reset();
        ZephyrLog::ZepLog::SetIsDebugModeOn(true);
        GameObject* ui = GameObject::Create("UI");
        panels = ui->AddComponent<PanelManager>();
        AddView<NumberedPanel<0>>(*panels, ui, "GamePanel");
        AddView<NumberedPanel<1>>(*panels, ui, "ShopPanel");
        animated = AddView<AnimatedPanel>(*panels, ui, "AnimatedPanel");

        popupRoot = GameObject::Create("Popups", ui);
        popups = popupRoot->AddComponent<PopupManager>();
        AddView<NumberedPopup<0>>(*popups, popupRoot, "A");
        AddView<NumberedPopup<1>>(*popups, popupRoot, "B");
        AddView<NumberedPopup<2>>(*popups, popupRoot, "C");
        AddView<NumberedPopup<3>>(*popups, popupRoot, "X");
        closable = AddView<NumberedPopup<4>>(*popups, popupRoot, "Closable");
        GameObject* close = GameObject::Create("Close", &closable->GetGameObject());
        closable->CloseButton = close->AddComponent<Platform::Button>();
        slow = AddView<SlowPopup>(*popups, popupRoot, "Slow");

        overlayRoot = GameObject::Create("Overlays", ui);
        overlays = overlayRoot->AddComponent<OverlayManager>();
        AddView<NumberedOverlay<0>>(*overlays, overlayRoot, "LoadingOverlay");
        AddView<NumberedOverlay<1>>(*overlays, overlayRoot, "NoInternetOverlay");
        AddView<NumberedOverlay<2>>(*overlays, overlayRoot, "OtherOverlay");

        engine.Tick();  // the managers start: their type maps are built
    }
    ~NavigationWorld() {
        ZephyrLog::ZepLog::SetIsDebugModeOn(false);
        ZephyrCoroutine::CoroutineController::Reset();
        Nav::Reset();
    }
    NavigationWorld(const NavigationWorld&) = delete;
    NavigationWorld& operator=(const NavigationWorld&) = delete;

    template <class T>
    T* AddView(ContentManagerBase& manager, GameObject* parent, const std::string& type) {
        GameObject* go = GameObject::Create(type, parent);
        go->SetActive(false);
        T* view = go->AddComponent<T>();
        view->ContentType = type;
        manager.Variations["Default"].Add(type, view);
        return view;
    }
    template <class T>
    T* Popup(const std::string& type) {
        return dynamic_cast<T*>(popups->GetPopupView(type));
    }
    /// The content type of the shown popup, or "".
    std::string ShownPopup() const {
        const ContentBase* view = popups->ActiveView();
        return view ? view->ContentType : std::string();
    }
    /// Closes the shown popup at once and runs until the next one has opened (or 1 s).
    std::string CloseAndTakeNext() {
        popups->CloseNow();
        engine.RunUntil([this] { return popups->ActiveView() != nullptr; }, 1.0);
        return ShownPopup();
    }

    Platform::Engine engine;
    PanelManager* panels = nullptr;
    PopupManager* popups = nullptr;
    OverlayManager* overlays = nullptr;
    GameObject* popupRoot = nullptr;
    GameObject* overlayRoot = nullptr;
    AnimatedPanel* animated = nullptr;
    TestPopup* closable = nullptr;
    SlowPopup* slow = nullptr;
};

}  // namespace NavigationTest
