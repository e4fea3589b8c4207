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

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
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
#include "platform/ui/Ui.h"
#include "screens/Screens.h"
#include "screens/common/CommonUiController.h"
#include "screens/gameover/GameOverPanel.h"
#include "screens/leaderboard/LeaderboardDatabase.h"
#include "tools/preview-common/OffscreenFrame.h"
#include "tools/preview-common/OptionReader.h"

namespace {

using ZephyrNavigation::Nav;

// What the command line asks for, filled by Parse. The defaults are repeated by hand in kUsage, so
// the two have to change together.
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
    // Negative means the button is never pressed; the option itself accepts only 0 or more.
    double claimAt = -1.0;
    int league = -1;  // the stored league standing; -1 with place 1 is a fresh install
    int place = 1;
    long long seed = 1;  // the installation's seed: which competitors the table shows
    bool emoji = false;
    int width = 540, height = 1170;
    std::string out = "screens-preview.png";
};

// Maps the name given on the command line to the overlay's content type. The keys are also the
// accepted choices, but the help text and the refusal in Parse list them by hand, so a new overlay
// has to be added there as well.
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

// Reads the options; on a bad one, the reason (and false).
bool Parse(const std::vector<std::string>& args, Options& o, std::string& error) {
    // The reads' results are ignored on purpose: a failed one ends the loop through Next, and its
    // reason is picked up after it.
    PreviewTools::OptionReader read(args);
    while (read.Next()) {
        // Refers to the argument itself, not to the reader's position, so it still names the
        // option after a read has moved on to the value.
        const std::string& a = read.Option();
        // Does not end the parsing, so a bad option after --help is still reported.
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--won") {
            o.won = true;
        } else if (a == "--lost") {
            o.won = false;
        } else if (a == "--ads") {
            o.ads = true;
        } else if (a == "--panel") {
            read.OneOf(o.panel, {"loading", "ingame", "gameover"}, "a panel name",
                       "--panel is loading, ingame or gameover");
        } else if (a == "--level") {
            read.Whole(o.level, 1);
        } else if (a == "--coins") {
            read.Whole(o.coins, 0);
        } else if (a == "--reward") {
            read.Whole(o.reward, 0);
        } else if (a == "--at") {
            read.Seconds(o.at);
        } else if (a == "--claim-at") {
            read.Seconds(o.claimAt);
        } else if (a == "--league") {
            // -1 is allowed because it stands for no stored league yet.
            read.Whole(o.league, -1);
        } else if (a == "--place") {
            read.Whole(o.place, 1);
        } else if (a == "--seed") {
            read.Whole(o.seed);
        } else if (a == "--emoji") {
            o.emoji = true;
        } else if (a == "--in-game") {
            o.inGame = true;
        } else if (a == "--popup") {
            read.OneOf(o.popup, {"update"}, "a popup name", "--popup is update");
        } else if (a == "--overlay") {
            std::vector<std::string> names;
            for (const auto& [name, type] : kOverlays) names.push_back(name);
            read.OneOf(o.overlay, names, "an overlay name",
                       "--overlay is loading, nointernet, tracking, adsnotready or consent");
        } else if (a == "--size") {
            read.Size(o.width, o.height);
        } else if (a == "--out") {
            read.Text(o.out, "a file name");
        } else {
            read.Unknown();
        }
    }
    // Checked after the loop because the two options may come in either order. An earlier failure
    // is kept, since Refuse would overwrite its reason.
    if (!read.Failed() && !o.popup.empty() && !o.overlay.empty())
        read.Refuse("--popup and --overlay show one screen each; give one of them");
    error = read.Error();
    return !read.Failed();
}

/// The real game, offline, over a data folder of its own: its first level loaded and faded in.
bool BootMainScene(Platform::Engine& engine, const std::filesystem::path& folder) {
    // The reset comes before the settings below so that they apply to the state the scene will
    // boot with.
    Platform::ResetProcessState();
    Platform::Application::SetDataDirectory(folder);
    // Preferences live in memory, so each run starts from the same empty store and leaves nothing
    // for the next one.
    Platform::Prefs::Install(Platform::PreferenceStore::OpenInMemory());
    (void)Platform::Config::Load();
    // Set before the scene loads, so the game finds no network from its first tick on.
    Platform::Application::SetReachabilityOverride(Platform::NetworkReachability::NotReachable);
    Brawnfield::RegisterGameComponents();
    if (!Platform::Resources::LoadScene("Scenes/Main")) return false;
    // Waits for both a named level and the in-game panel. The instances are tested for null
    // because the first ticks may run before they exist. The result is kept while the fade runs,
    // so a boot that never got there is still reported as failed.
    const bool loaded = engine.RunUntil(
        [] {
            auto* inGame = Brawnfield::InGameController::Instance();
            return inGame && !inGame->CurrentLevelName().empty() && Nav::Panel() &&
                   Nav::Panel()->CompareActiveContentType("InGamePanel");
        },
        30.0);
    PreviewTools::RunFor(engine, 1.0);  // the fade ends
    return loaded;
}

/// Opens the asked-for popup or overlay; an overlay the game shows by itself gives way first.
void OpenScreen(Platform::Engine& engine, const Options& o) {
    // The managers may be null, for example in a scene without them, and the steps that need them
    // are then skipped.
    ZephyrNavigation::OverlayManager* overlays = Nav::Overlay();
    // `at` throws for an unknown key, but Parse has only let through keys of the map.
    const std::string overlay = o.overlay.empty() ? "" : kOverlays.at(o.overlay);
    // If the game already shows the overlay asked for, it is left open rather than closed and
    // opened again.
    if (overlays && overlays->ActiveView() && !overlays->CompareActiveContentType(overlay)) {
        overlays->Close();
        // Gives the closing overlay half a second to go away before the next screen opens.
        PreviewTools::RunFor(engine, 0.5);
    }
    if (!o.popup.empty()) {
        if (auto* popups = Nav::Popup())
            popups->Register(ZephyrNavigation::CommonContentTypes::UpdateRequiredPopup,
                             ZephyrNavigation::NavigationType::Stack);
    } else if (overlay == "IDFAAuthorizationOverlay") {
        // This overlay is brought up through the game's own authorization handler instead of being
        // opened by type like the others.
        ZephyrUI::CommonUiController::OnIDFACustomUiAuthorizationInitiated(true, true);
    } else if (overlays && !overlays->CompareActiveContentType(overlay)) {
        overlays->Open(overlay);
    }
}

}  // namespace

// Sets up one of two scenes, opens the asked-for screen, ticks up to the requested moment and
// captures the next frame. Exits with 2 for bad options, 1 when the set-up or the capture fails,
// and 0 otherwise.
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
    // Held by pointer so that the engine can be destroyed before the end of main, ahead of the
    // state reset.
    auto engineOwner = std::make_unique<Platform::Engine>();
    Platform::Engine& engine = *engineOwner;
    if (!PreviewTools::InstallOffscreenRenderer(engine, o.width, o.height, "screens-preview")) return 1;

    const bool overScreen = !o.popup.empty() || !o.overlay.empty();
    // Stays null with --in-game, which is why --claim-at has no effect there.
    Brawnfield::GameOverPanel* gameOver = nullptr;
    std::string folder;
    if (o.inGame) {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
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

        // The store is installed before the player's data and the seed are written, and all of
        // that comes before the scene loads, so the screens start from the values of the command
        // line.
        Platform::Prefs::Install(Platform::PreferenceStore::OpenInMemory());
        HalStats::PlayerStats::Initialize(Brawnfield::PlayerData::Stats());
        Brawnfield::PlayerData::SetPlayerLevel(o.level);
        Brawnfield::PlayerData::SetCurrencyAmount(o.coins);
        Brawnfield::PlayerData::SetLeaderboardLeagueIndex(o.league);
        Brawnfield::PlayerData::SetLeaderboardPosition(o.place);
        Platform::Prefs::Get().SetLong(Brawnfield::LeaderboardDatabase::SeedKey, o.seed);

        if (!Platform::Resources::LoadScene("Scenes/ScreensPreview")) return 1;
        // The panel manager is looked up below only after this tick has let it start.
        engine.Tick();  // the panel manager starts
        ZephyrNavigation::PanelManager* panels = Nav::Panel();
        if (!panels) {
            std::fputs("screens-preview: the preview scene has no panel manager\n", stderr);
            return 1;
        }
        // Fetched before the panel is opened so that its fields can still be changed. If the view
        // is missing or of another type this is null, and --ads, --emoji and --claim-at are
        // skipped.
        gameOver = dynamic_cast<Brawnfield::GameOverPanel*>(panels->GetPanelView("GameOverPanel"));
        if (o.panel == "loading") {
            panels->Open("LoadingPanel");
        } else if (o.panel == "ingame") {
            panels->ChangePanel("InGamePanel");
        } else {
            // Applied before ChangePanel, so that the panel opens with these settings instead of
            // switching after its animation has begun.
            if (gameOver && o.ads)
                (void)Platform::Resources::ApplyFields(*gameOver, R"({"_isAdsAvailable": true})", "--ads");
            if (gameOver && o.emoji)
                (void)Platform::Resources::ApplyFields(*gameOver, R"({"_isLeaderboardActive": false})",
                                                       "--emoji");
            // The callback prints a line when the panel reports that it is done, which shows on
            // the terminal whether a claim ran to its end before the capture.
            panels->ChangePanel(std::make_shared<Brawnfield::GameOverPanelParams>(
                o.won, o.reward, [] { std::puts("screens-preview: the game-over panel completed"); }));
        }
        if (overScreen) PreviewTools::RunFor(engine, 1.5);  // the panel settles first
    }
    if (overScreen) OpenScreen(engine, o);

    // Taken after everything is open, so the times count from the panel, or from the popup or
    // overlay when one was opened over it.
    const double start = engine.UnscaledTime();
    bool claimed = false;
    while (engine.UnscaledTime() - start < o.at) {
        // Presses once, at the first tick at or after the moment. With --claim-at 1.0 --at 1.6 the
        // payout has about 0.6 seconds to play before the capture. A claim time at or past --at is
        // never reached, because the loop ends first.
        if (!claimed && o.claimAt >= 0.0 && engine.UnscaledTime() - start >= o.claimAt && gameOver) {
            claimed = true;
            // With --ads the button that declines the ad is pressed, if the panel has one;
            // otherwise the normal claim button is used.
            Platform::GameObject* reject = gameOver->GetGameObject().GetTransform().Find("RejectButton");
            auto* button =
                o.ads && reject ? reject->GetComponent<Platform::Button>() : gameOver->ClaimButton();
            if (button) button->Press();
        }
        engine.Tick();
    }
    // This ticks once more, so the picture shows the first frame after the loop has reached --at.
    const auto written = PreviewTools::CaptureNextFrame(engine, o.out);
    // The engine goes first, then the facades it fed, as a launcher run ends.
    engineOwner.reset();
    Platform::ResetProcessState();
    // Removed last, once the engine and the process state that used the folder are gone. The name
    // is empty without --in-game, and then there is nothing to delete.
    if (!folder.empty()) std::filesystem::remove_all(folder);
    return PreviewTools::ReportCapture("screens-preview", written, o.out);
}
