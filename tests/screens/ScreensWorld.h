#pragma once
// A fresh game process for the screen tests: the engine headless on its virtual clock, the
// stat store over a real preference file, and the UI built from the shipped prefabs.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/coroutine/CoroutineController.h"
#include "foundation/log/ZepLog.h"
#include "gameplay/data/PlayerData.h"
#include "navigation/Panels.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Template.h"
#include "platform/core/Time.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/ui/Ui.h"
#include "screens/Screens.h"
#include "tests/support/TempDir.h"

namespace ScreensTest {

class ScreensWorld {
public:
    ScreensWorld() : ScreensWorld(std::filesystem::path{}) {}
    /// Over a given preference file: a relaunch of the game over what an earlier world left.
    explicit ScreensWorld(const std::filesystem::path& storeFile) {
        Platform::ResetProcessState();
        Platform::Prefs::Install(
            Platform::PreferenceStore::Open(storeFile.empty() ? dir / "prefs.sqlite" : storeFile));
        HalStats::PlayerStats::Initialize(Brawnfield::PlayerData::Stats());
        Platform::RegisterUiComponents();
        ZephyrNavigation::RegisterNavigationComponents();
        Brawnfield::RegisterScreenComponents();
    }
    ~ScreensWorld() {
        ZephyrLog::ZepLog::SetIsDebugModeOn(false);
        Platform::ResetProcessState();
    }
    ScreensWorld(const ScreensWorld&) = delete;
    ScreensWorld& operator=(const ScreensWorld&) = delete;

    /// The game's UI as the scene holds it: a canvas with the panel manager and the three
    /// panels from resources/Prefabs/UI. Runs one frame so the manager registers them.
    void BuildUi() {
        auto ui = Platform::Resources::InstantiateFromText(R"({
          "name": "UI",
          "components": [
            { "type": "Canvas" },
            { "type": "CanvasScaler", "referenceResolution": [1125, 2436], "matchWidthOrHeight": 0.5 },
            { "type": "PanelManager", "Variations": { "m_keys": ["Default"], "m_values": [
              { "m_keys": ["LoadingPanel", "InGamePanel", "GameOverPanel"],
                "m_values": ["LoadingPanel", "InGamePanel", "GameOverPanel"] }] } }
          ],
          "children": [
            { "template": "Prefabs/UI/LoadingPanel", "name": "LoadingPanel" },
            { "template": "Prefabs/UI/InGamePanel", "name": "InGamePanel" },
            { "template": "Prefabs/UI/GameOverPanel", "name": "GameOverPanel" }
          ]
        })",
                                                           "screens test UI");
        ASSERT_TRUE(ui) << ui.ErrorMessage();
        root = *ui;
        engine.Tick();
        panels = ZephyrNavigation::Nav::Panel();
        ASSERT_NE(panels, nullptr);
    }

    /// A descendant of the UI root by path ("GameOverPanel/NonAdGroup/ClaimButton").
    Platform::GameObject& Object(const std::string& path) {
        Platform::GameObject* o = root ? root->GetTransform().Find(path) : nullptr;
        if (!o) throw std::runtime_error("no UI object at " + path);
        return *o;
    }
    template <class T>
    T& Get(const std::string& path) {
        T* c = Object(path).GetComponent<T>();
        if (!c) throw std::runtime_error("no such component at " + path);
        return *c;
    }

    /// Runs frames until `seconds` of unscaled time have passed since the call.
    void Advance(double seconds) { engine.RunFor(seconds); }

    TestSupport::TempDir dir{"screens"};
    Platform::Engine engine;
    Platform::GameObject* root = nullptr;
    ZephyrNavigation::PanelManager* panels = nullptr;
};

}  // namespace ScreensTest
