// Renders a screen of the game to a PNG at any moment of its animation: a panel, the
// update-required popup or one of the overlays. By default it loads the preview scene (a sky,
// a ground and the game's UI); --in-game boots the real main scene offline instead and shows
// the screen over the first level, as a player would see it. Runs on a virtual clock, so
// every capture of the same command is the same.
//
//   screens-preview --panel gameover --lost --ads --at 1.0 --out /tmp/lost.png
//   screens-preview --panel gameover --claim-at 1.0 --at 1.6 --out /tmp/payout.png
//   screens-preview --in-game --popup update --at 1.0 --size 1080x1920 --out /tmp/update.png
//   screens-preview --in-game --overlay nointernet --out /tmp/offline.png

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/flow/GameBoot.h"
#include "gameplay/flow/InGameController.h"
#include "gameplay/level/CrossfadeBehaviour.h"
#include "navigation/Overlays.h"
#include "navigation/Panels.h"
#include "navigation/Popups.h"
#include "platform/config/Config.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/device/Application.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderService.h"
#include "platform/ui/Ui.h"
#include "screens/Screens.h"
#include "screens/common/CommonUiController.h"
#include "screens/gameover/GameOverPanel.h"

namespace {

using ZephyrNavigation::Nav;

struct Options {
    std::string panel = "gameover";
    std::string popup;    // "update"
    std::string overlay;  // "loading", "nointernet", "tracking", "adsnotready", "consent"
    bool inGame = false;
    bool won = true;
    bool ads = false;
    int level = 3;
    int coins = 1250;
    int reward = 150;
    double at = 1.0;
    double claimAt = -1.0;
    int width = 540, height = 1170;
    std::string out = "screens-preview.png";
};

const std::map<std::string, std::string> kOverlays = {
    {"loading", "LoadingOverlay"},
    {"nointernet", "NoInternetOverlay"},
    {"tracking", "IDFAAuthorizationOverlay"},
    {"adsnotready", "AdsNotReadyOverlay"},
    {"consent", "ConsentOverlay"},
};

const char* kUsage =
    "usage: screens-preview [--panel loading|ingame|gameover] [--won|--lost] [--ads]\n"
    "                       [--popup update] [--overlay loading|nointernet|tracking|adsnotready|consent]\n"
    "                       [--in-game] [--level N] [--coins N] [--reward N] [--at SECONDS]\n"
    "                       [--claim-at SECONDS] [--size WxH] [--out FILE.png]\n"
    "  --popup/--overlay  show that screen (dimming the panel behind it); --at counts from its opening\n"
    "  --in-game          boot the real main scene offline and show the screen over the first level\n";

bool Parse(int argc, char** argv, Options& o) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const char* { return i + 1 < args.size() ? args[++i].c_str() : nullptr; };
        const char* v = nullptr;
        if (a == "--won")
            o.won = true;
        else if (a == "--lost")
            o.won = false;
        else if (a == "--ads")
            o.ads = true;
        else if (a == "--in-game")
            o.inGame = true;
        else if (a == "--panel" && (v = value()))
            o.panel = v;
        else if (a == "--popup" && (v = value()))
            o.popup = v;
        else if (a == "--overlay" && (v = value()))
            o.overlay = v;
        else if (a == "--level" && (v = value()))
            o.level = std::atoi(v);
        else if (a == "--coins" && (v = value()))
            o.coins = std::atoi(v);
        else if (a == "--reward" && (v = value()))
            o.reward = std::atoi(v);
        else if (a == "--at" && (v = value()))
            o.at = std::atof(v);
        else if (a == "--claim-at" && (v = value()))
            o.claimAt = std::atof(v);
        else if (a == "--size" && (v = value())) {
            if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2) return false;
        } else if (a == "--out" && (v = value()))
            o.out = v;
        else
            return false;
    }
    if (!o.popup.empty() && o.popup != "update") return false;
    if (!o.overlay.empty() && !kOverlays.count(o.overlay)) return false;
    if (!o.popup.empty() && !o.overlay.empty()) return false;
    return o.panel == "loading" || o.panel == "ingame" || o.panel == "gameover";
}

void RunFor(Platform::Engine& engine, double seconds) {
    const double start = engine.UnscaledTime();
    while (engine.UnscaledTime() - start < seconds) engine.Tick();
}

/// The real game, offline, over a data folder of its own: its first level loaded and faded in.
bool BootMainScene(Platform::Engine& engine, const std::filesystem::path& folder) {
    Brawnfield::ResetGameProcessState();
    Platform::Application::SetDataDirectory(folder);
    Platform::Prefs::Install(Platform::PreferenceStore::OpenInMemory());
    (void)Platform::Config::Load();
    Platform::Application::SetReachabilityOverride(Platform::NetworkReachability::NotReachable);
    Brawnfield::RegisterGameComponents();
    if (!Platform::Resources::LoadScene("Scenes/Main")) return false;
    const bool loaded = engine.RunUntil(
        [] {
            auto* inGame = Brawnfield::InGameController::Instance();
            return inGame && !inGame->CurrentLevelName().empty() && Nav::Panel() &&
                   Nav::Panel()->CompareActiveContentType("InGamePanel");
        },
        30.0);
    RunFor(engine, 1.0);  // the fade ends
    return loaded;
}

/// Opens the asked-for popup or overlay; the one the game shows by itself gives way first.
void OpenScreen(Platform::Engine& engine, const Options& o) {
    ZephyrNavigation::OverlayManager* overlays = Nav::Overlay();
    const std::string overlay = o.overlay.empty() ? "" : kOverlays.at(o.overlay);
    if (overlays && overlays->ActiveView() && !overlays->CompareActiveContentType(overlay)) {
        overlays->Close();
        RunFor(engine, 0.5);
    }
    if (!o.popup.empty()) {
        if (auto* popups = Nav::Popup())
            popups->Register(ZephyrNavigation::CommonContentTypes::UpdateRequiredPopup,
                             ZephyrNavigation::NavigationType::Stack);
    } else if (overlay == "IDFAAuthorizationOverlay") {
        ZephyrUI::CommonUiController::OnIDFACustomUiAuthorizationInitiated(true, true);
    } else if (overlays && !overlays->CompareActiveContentType(overlay)) {
        overlays->Open(overlay);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!Parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    auto engineOwner = std::make_unique<Platform::Engine>();
    Platform::Engine& engine = *engineOwner;
    Platform::RenderOptions render;
    render.mode = Platform::WindowMode::Offscreen;
    render.width = o.width;
    render.height = o.height;
    render.highDpi = false;
    engine.InstallService(Platform::RenderService::Create(render));

    const bool overScreen = !o.popup.empty() || !o.overlay.empty();
    Brawnfield::GameOverPanel* gameOver = nullptr;
    std::string folder;
    if (o.inGame) {
        char name[] = "/tmp/screens-preview-XXXXXX";
        if (mkdtemp(name)) folder = name;
        if (folder.empty() || !BootMainScene(engine, folder)) {
            std::fputs("screens-preview: the main scene did not reach its first level\n", stderr);
            return 1;
        }
    } else {
        Platform::RegisterRenderComponents();
        Platform::RegisterUiComponents();
        ZephyrNavigation::RegisterNavigationComponents();
        Brawnfield::RegisterScreenComponents();
        Platform::Prefs::Install(Platform::PreferenceStore::OpenInMemory());
        HalStats::PlayerStats::Initialize(Brawnfield::PlayerData::Stats());
        Brawnfield::PlayerData::SetPlayerLevel(o.level);
        Brawnfield::PlayerData::SetCurrencyAmount(o.coins);

        if (!Platform::Resources::LoadScene("Scenes/ScreensPreview")) return 1;
        engine.Tick();  // the managers start
        ZephyrNavigation::PanelManager* panels = Nav::Panel();
        if (!panels) {
            std::fputs("screens-preview: the preview scene has no panel manager\n", stderr);
            return 1;
        }
        gameOver = dynamic_cast<Brawnfield::GameOverPanel*>(panels->GetPanelView("GameOverPanel"));
        if (o.panel == "loading") {
            panels->Open("LoadingPanel");
        } else if (o.panel == "ingame") {
            panels->ChangePanel("InGamePanel");
        } else {
            if (gameOver && o.ads)
                (void)Platform::Resources::ApplyFields(*gameOver, R"({"_isAdsAvailable": true})", "--ads");
            panels->ChangePanel(std::make_shared<Brawnfield::GameOverPanelParams>(
                o.won, o.reward, [] { std::puts("screens-preview: the game-over panel completed"); }));
        }
        if (overScreen) RunFor(engine, 1.5);  // the panel settles first
    }
    if (overScreen) OpenScreen(engine, o);

    const double start = engine.UnscaledTime();
    bool claimed = false;
    while (engine.UnscaledTime() - start < o.at) {
        if (!claimed && o.claimAt >= 0.0 && engine.UnscaledTime() - start >= o.claimAt && gameOver) {
            claimed = true;
            Platform::GameObject* reject = gameOver->GetGameObject().GetTransform().Find("RejectButton");
            auto* button =
                o.ads && reject ? reject->GetComponent<Platform::Button>() : gameOver->ClaimButton();
            if (button) button->Press();
        }
        engine.Tick();
    }
    Platform::RenderService::Get().RequestScreenshot(o.out);
    engine.Tick();
    // The engine goes first, then the facades it fed, as a launcher run ends.
    engineOwner.reset();
    if (o.inGame) Brawnfield::ResetGameProcessState();
    ZephyrCoroutine::CoroutineController::Reset();
    Platform::Prefs::Install(nullptr);
    Platform::Config::Reset();
    if (!folder.empty()) std::filesystem::remove_all(folder);
    return 0;
}
