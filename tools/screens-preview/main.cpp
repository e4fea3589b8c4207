// Renders a panel of the game to a PNG: loads the preview scene (a sky, a ground and the UI
// canvas with the panel manager and the three panels), opens the panel and captures the frame
// at the given time. Runs on a virtual clock, so every capture of the same command is the same.
//
//   screens-preview --panel gameover --lost --ads --at 1.0 --out /tmp/lost.png
//   screens-preview --panel gameover --claim-at 1.0 --at 1.6 --out /tmp/payout.png
//   screens-preview --panel gameover --league 2 --place 120 --at 1.4 --out /tmp/climb.png

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/data/PlayerData.h"
#include "navigation/Panels.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderService.h"
#include "platform/ui/Ui.h"
#include "screens/Screens.h"
#include "screens/gameover/GameOverPanel.h"
#include "screens/leaderboard/LeaderboardDatabase.h"

namespace {

struct Options {
    std::string panel = "gameover";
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

const char* kUsage =
    "usage: screens-preview [--panel loading|ingame|gameover] [--won|--lost] [--ads]\n"
    "                       [--level N] [--coins N] [--reward N] [--at SECONDS] [--claim-at SECONDS]\n"
    "                       [--league N] [--place N] [--seed N] [--emoji]\n"
    "                       [--size WxH] [--out FILE.png]\n"
    "  --league, --place  the stored league (0-based; -1 none yet) and place the table climbs from\n"
    "  --seed             the installation's seed, which picks the competitors' names and flags\n"
    "  --emoji            the game-over panel's emoji layout instead of the league table\n";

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
        else if (a == "--panel" && (v = value()))
            o.panel = v;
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
        else if (a == "--league" && (v = value()))
            o.league = std::atoi(v);
        else if (a == "--place" && (v = value()))
            o.place = std::atoi(v);
        else if (a == "--seed" && (v = value()))
            o.seed = std::atoll(v);
        else if (a == "--emoji")
            o.emoji = true;
        else if (a == "--size" && (v = value())) {
            if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2) return false;
        } else if (a == "--out" && (v = value()))
            o.out = v;
        else
            return false;
    }
    return o.panel == "loading" || o.panel == "ingame" || o.panel == "gameover";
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
    Platform::Engine engine;
    Platform::RenderOptions render;
    render.mode = Platform::WindowMode::Offscreen;
    render.width = o.width;
    render.height = o.height;
    render.highDpi = false;
    engine.InstallService(Platform::RenderService::Create(render));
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
    ZephyrNavigation::PanelManager* panels = ZephyrNavigation::Nav::Panel();
    if (!panels) {
        std::fputs("screens-preview: the preview scene has no panel manager\n", stderr);
        return 1;
    }
    auto* gameOver = dynamic_cast<Brawnfield::GameOverPanel*>(panels->GetPanelView("GameOverPanel"));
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
    ZephyrCoroutine::CoroutineController::Reset();
    return 0;
}
