// Renders a screen of the game to a PNG at a moment of its animation: a panel, the
// update-required popup or one of the overlays. By default it loads the preview scene (a sky,
// a ground and the game's UI); --in-game boots the real main scene offline instead and shows
// the popup or overlay over the first level, as a player would see it. Runs on a virtual clock,
// so every capture of the same command is the same.
//
//   screens-preview --panel gameover --lost --ads --at 1.0 --out /tmp/lost.png
//   screens-preview --panel gameover --claim-at 1.0 --at 1.6 --out /tmp/payout.png
//   screens-preview --panel gameover --league 2 --place 120 --at 1.4 --out /tmp/climb.png
//   screens-preview --in-game --popup update --at 1.0 --size 1080x1920 --out /tmp/update.png
//   screens-preview --in-game --overlay nointernet --out /tmp/offline.png

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/flow/GameBoot.h"
#include "gameplay/flow/InGameController.h"
#include "navigation/Overlays.h"
#include "navigation/Panels.h"
#include "navigation/Popups.h"
#include "platform/config/Config.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Template.h"
#include "platform/device/Application.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderService.h"
#include "platform/ui/Ui.h"
#include "screens/Screens.h"
#include "screens/common/CommonUiController.h"
#include "screens/gameover/GameOverPanel.h"
#include "screens/leaderboard/LeaderboardDatabase.h"

namespace {

using ZephyrNavigation::Nav;

struct Options {
    bool help = false;
    std::string panel = "gameover";
    std::string popup;    // "update"
    std::string overlay;  // a key of kOverlays
    bool inGame = false;
    bool won = true;
    bool ads = false;
    int level = 3;
    int coins = 1250;
    int reward = 150;
    double at = 1.0;
    double claimAt = -1.0;
    int league = -1;  // the stored league standing; -1 with place 1 is a fresh install
    int place = 1;
    long long seed = 1;  // the installation's seed: which competitors the table shows
    bool emoji = false;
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
    "Usage: screens-preview [options]\n"
    "\n"
    "Renders one of the game's screens offscreen (a panel, the update popup or an overlay) and\n"
    "writes the frame at a moment of its animation as a PNG. Runs on a virtual clock: the same\n"
    "command gives the same picture.\n"
    "\n"
    "Options:\n"
    "  --panel NAME        loading, ingame or gameover (default gameover)\n"
    "  --won               the game-over panel of a won level (default)\n"
    "  --lost              the game-over panel of a lost level\n"
    "  --ads               the game-over panel offers the rewarded-ad multiplier\n"
    "  --level N           the player's level, 1 or more (default 3)\n"
    "  --coins N           the player's currency before the reward (default 1250)\n"
    "  --reward N          the level's coin reward (default 150)\n"
    "  --at SECONDS        the moment to capture, in seconds after the panel opens (default 1.0)\n"
    "  --claim-at SECONDS  press the claim button (with --ads: the no-thanks button) at this moment\n"
    "  --league N          the stored league the table climbs in (0-based; -1, the default: none yet)\n"
    "  --place N           the stored place the table climbs from, 1 or more (default 1)\n"
    "  --seed N            the installation's seed, which picks the competitors' names and flags (default "
    "1)\n"
    "  --emoji             the game-over panel's emoji layout instead of the league table\n"
    "  --popup update      the update-required popup over the panel; --at counts from its opening\n"
    "  --overlay NAME      loading, nointernet, tracking, adsnotready or consent over the panel;\n"
    "                      --at counts from its opening\n"
    "  --in-game           boot the real main scene offline and show the popup or overlay over its\n"
    "                      first level (--panel and the panel options do not apply)\n"
    "  --size WxH          the frame's size in pixels (default 540x1170)\n"
    "  --out FILE          the PNG to write (default screens-preview.png)\n"
    "  --help              show this text\n";

template <class T>
bool ParseNumber(std::string_view text, T& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Reads the options; on a bad one, the reason (and false).
bool Parse(const std::vector<std::string>& args, Options& o, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        auto value = [&](const char* what) {
            if (i + 1 >= args.size()) {
                error = a + " needs " + what;
                return false;
            }
            v = args[++i];
            return true;
        };
        auto whole = [&](int& out, int minimum) {
            if (!value("a whole number")) return false;
            if (ParseNumber(v, out) && out >= minimum) return true;
            error = a + " needs a whole number of at least " + std::to_string(minimum) + ", got '" + v + "'";
            return false;
        };
        auto seconds = [&](double& out) {
            if (!value("a time in seconds")) return false;
            if (ParseNumber(v, out) && std::isfinite(out) && out >= 0.0) return true;
            error = a + " needs a time in seconds (like 1.5), got '" + v + "'";
            return false;
        };
        bool ok = true;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--won") {
            o.won = true;
        } else if (a == "--lost") {
            o.won = false;
        } else if (a == "--ads") {
            o.ads = true;
        } else if (a == "--panel") {
            ok = value("a panel name") && (v == "loading" || v == "ingame" || v == "gameover");
            if (ok)
                o.panel = v;
            else if (error.empty())
                error = "--panel is loading, ingame or gameover, not '" + v + "'";
        } else if (a == "--level") {
            ok = whole(o.level, 1);
        } else if (a == "--coins") {
            ok = whole(o.coins, 0);
        } else if (a == "--reward") {
            ok = whole(o.reward, 0);
        } else if (a == "--at") {
            ok = seconds(o.at);
        } else if (a == "--claim-at") {
            ok = seconds(o.claimAt);
        } else if (a == "--league") {
            ok = whole(o.league, -1);
        } else if (a == "--place") {
            ok = whole(o.place, 1);
        } else if (a == "--seed") {
            ok = value("a whole number") && ParseNumber(v, o.seed);
            if (!ok && error.empty()) error = "--seed needs a whole number, got '" + v + "'";
        } else if (a == "--emoji") {
            o.emoji = true;
        } else if (a == "--in-game") {
            o.inGame = true;
        } else if (a == "--popup") {
            ok = value("a popup name") && v == "update";
            if (ok)
                o.popup = v;
            else if (error.empty())
                error = "--popup is update, not '" + v + "'";
        } else if (a == "--overlay") {
            ok = value("an overlay name") && kOverlays.count(v);
            if (ok)
                o.overlay = v;
            else if (error.empty())
                error = "--overlay is loading, nointernet, tracking, adsnotready or consent, not '" + v + "'";
        } else if (a == "--size") {
            const size_t x = value("a size like 540x1170") ? v.find('x') : std::string::npos;
            ok = x != std::string::npos && ParseNumber(std::string_view(v).substr(0, x), o.width) &&
                 ParseNumber(std::string_view(v).substr(x + 1), o.height) && o.width > 0 && o.height > 0 &&
                 o.width <= 8192 && o.height <= 8192;
            if (!ok && error.empty()) error = "--size needs a size like 540x1170, got '" + v + "'";
        } else if (a == "--out") {
            ok = value("a file name") && !v.empty();
            if (ok)
                o.out = v;
            else if (error.empty())
                error = "--out needs a file name";
        } else {
            error = "unknown option '" + a + "' (see --help)";
            ok = false;
        }
        if (!ok) return false;
    }
    if (!o.popup.empty() && !o.overlay.empty()) {
        error = "--popup and --overlay show one screen each; give one of them";
        return false;
    }
    return true;
}

void RunFor(Platform::Engine& engine, double seconds) {
    const double start = engine.UnscaledTime();
    while (engine.UnscaledTime() - start < seconds) engine.Tick();
}

/// The real game, offline, over a data folder of its own: its first level loaded and faded in.
bool BootMainScene(Platform::Engine& engine, const std::filesystem::path& folder) {
    Platform::ResetProcessState();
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

/// Opens the asked-for popup or overlay; an overlay the game shows by itself gives way first.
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
    std::string error;
    if (!Parse(std::vector<std::string>(argv + 1, argv + argc), o, error)) {
        std::fprintf(stderr, "screens-preview: %s\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The engine's start-up notes (renderer, fonts, outside SDK calls) are not this tool's news.
    Platform::Console::SetLevel(Platform::LogLevel::Warning);
    auto engineOwner = std::make_unique<Platform::Engine>();
    Platform::Engine& engine = *engineOwner;
    Platform::RenderOptions render;
    render.mode = Platform::WindowMode::Offscreen;
    render.width = o.width;
    render.height = o.height;
    render.highDpi = false;
    if (!engine.InstallService(Platform::RenderService::Create(render)).HasGpu()) {
        std::fputs("screens-preview: no OpenGL here (see the line above), so nothing can be drawn\n", stderr);
        return 1;
    }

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
        Brawnfield::PlayerData::SetLeaderboardLeagueIndex(o.league);
        Brawnfield::PlayerData::SetLeaderboardPosition(o.place);
        Platform::Prefs::Get().SetLong(Brawnfield::LeaderboardDatabase::SeedKey, o.seed);

        if (!Platform::Resources::LoadScene("Scenes/ScreensPreview")) return 1;
        engine.Tick();  // the panel manager starts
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
            if (gameOver && o.emoji)
                (void)Platform::Resources::ApplyFields(*gameOver, R"({"_isLeaderboardActive": false})",
                                                       "--emoji");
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
    Platform::RenderService& renderService = Platform::RenderService::Get();
    renderService.SetCaptureFrames(true);
    engine.Tick();
    const auto written = renderService.SaveLastCapture(o.out);
    // The engine goes first, then the facades it fed, as a launcher run ends.
    engineOwner.reset();
    Platform::ResetProcessState();
    if (!folder.empty()) std::filesystem::remove_all(folder);
    if (!written) {
        std::fprintf(stderr, "screens-preview: %s\n", written.ErrorMessage().c_str());
        return 1;
    }
    std::printf("screens-preview: wrote %s\n", o.out.c_str());
    return 0;
}
