// Renders a moment of a level to a PNG: loads the preview scene (sky, sun, the camera rig, the
// touch catcher) and a level, grows the player's body parts to the asked levels, optionally
// lets the autoplay bot run it, and captures the frame at the given time through the level's
// follow camera. Runs on a virtual clock, so the same command gives the same picture.
//
//   gameplay-preview --level 1 --head 10 --out /tmp/head.png
//   gameplay-preview --level 2 --play --at 6 --out /tmp/run.png
//   gameplay-preview --level Creative --preset 2 --play --at 4 --out /tmp/harbour.png

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/bot/AutoPlayer.h"
#include "gameplay/creative/CreativeController.h"
#include "gameplay/flow/GameBoot.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "gameplay/tutorial/Tutorials.h"
#include "platform/animation/FollowCamera.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/core/Time.h"
#include "platform/render/RenderService.h"
#include "platform/spline/Spline.h"

namespace {

struct Options {
    bool help = false;
    std::string level = "1";
    std::string scene = "Scenes/GameplayPreview";
    int levels[4] = {0, 0, 0, 0};  // head, arms, legs, butt
    bool play = false;
    bool trace = false;
    double distance = -1.0;
    double at = 0.5;
    int preset = 0;  // 1-based; 0 keeps the level's own
    bool hasCamera = false;
    Platform::Vec3 camera{0.0f};
    uint64_t seed = 0x5eed;
    int width = 540, height = 1170;
    std::string out = "gameplay-preview.png";
};

const char* kUsage =
    "Usage: gameplay-preview [options]\n"
    "\n"
    "Renders a moment of a level through its follow camera and writes it as a PNG. Runs on a\n"
    "virtual clock: the same command gives the same picture.\n"
    "\n"
    "Options:\n"
    "  --level NAME        the level template Levels/Level_NAME (default 1)\n"
    "  --scene PATH        the scene around the level (default Scenes/GameplayPreview)\n"
    "  --head N            the player's head level, 0..10, before the first frame (default 0)\n"
    "  --arms N            the arms' level, 0..10 (default 0)\n"
    "  --legs N            the legs' level, 0..10 (default 0)\n"
    "  --butt N            the butt's level, 0..10 (default 0)\n"
    "  --play              the autoplay bot touches and steers, as with the game's --autoplay\n"
    "  --distance METRES   the player starts this far along the level's path\n"
    "  --at SECONDS        the moment to capture, in game seconds (default 0.5)\n"
    "  --preset N          a creative level's environment preset N (1 = the first), from the start\n"
    "  --camera X,Y,Z      the follow camera's offset from the player, in its own axes\n"
    "  --seed N            the random generator's seed (default 24301)\n"
    "  --trace             print every body-part change with the time and the player's place\n"
    "  --size WxH          the frame's size in pixels (default 540x1170)\n"
    "  --out FILE          the PNG to write (default gameplay-preview.png)\n"
    "  --help              show this text\n";

template <class T>
bool ParseNumber(std::string_view text, T& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Reads the options; on a bad one, the reason (and false).
bool Parse(const std::vector<std::string>& args, Options& o, std::string& error) {
    const char* parts[] = {"--head", "--arms", "--legs", "--butt"};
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
        auto number = [&](double& out, const char* what) {
            if (!value(what)) return false;
            if (ParseNumber(v, out) && std::isfinite(out) && out >= 0.0) return true;
            error = a + " needs " + what + ", got '" + v + "'";
            return false;
        };
        bool ok = true;
        const auto part = std::find(std::begin(parts), std::end(parts), a);
        if (part != std::end(parts)) {
            int& level = o.levels[part - std::begin(parts)];
            ok = value("a level 0..10") && ParseNumber(v, level) && level >= 0 && level <= 10;
            if (!ok && error.empty()) error = a + " needs a level 0..10, got '" + v + "'";
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--play") {
            o.play = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--level") {
            ok = value("a level name") && !v.empty();
            if (ok) o.level = v;
        } else if (a == "--scene") {
            ok = value("a scene path") && !v.empty();
            if (ok) o.scene = v;
        } else if (a == "--distance") {
            ok = number(o.distance, "a distance in metres");
        } else if (a == "--at") {
            ok = number(o.at, "a time in seconds");
        } else if (a == "--preset") {
            ok = value("a preset number, 1 or more") && ParseNumber(v, o.preset) && o.preset >= 1;
            if (!ok && error.empty()) error = "--preset needs a preset number, 1 or more, got '" + v + "'";
        } else if (a == "--camera") {
            ok = value("an offset like 0,3,-5") &&
                 std::sscanf(v.c_str(), "%f,%f,%f", &o.camera.x, &o.camera.y, &o.camera.z) == 3 &&
                 std::isfinite(o.camera.x) && std::isfinite(o.camera.y) && std::isfinite(o.camera.z);
            if (!ok && error.empty()) error = "--camera needs an offset like 0,3,-5, got '" + v + "'";
            o.hasCamera = ok;
        } else if (a == "--seed") {
            ok = value("a whole number") && ParseNumber(v, o.seed);
            if (!ok && error.empty()) error = "--seed needs a whole number, got '" + v + "'";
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
        if (!ok) {
            if (error.empty()) error = a + " needs a value";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!Parse(std::vector<std::string>(argv + 1, argv + argc), o, error)) {
        std::fprintf(stderr, "gameplay-preview: %s\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The engine's start-up notes (renderer, fonts, outside SDK calls) are not this tool's news.
    Platform::Console::SetLevel(Platform::LogLevel::Warning);
    Platform::EngineOptions engineOptions;
    engineOptions.randomSeed = o.seed;
    Platform::Engine engine(engineOptions);
    Platform::RenderOptions render;
    render.mode = Platform::WindowMode::Offscreen;
    render.width = o.width;
    render.height = o.height;
    render.highDpi = false;
    if (!engine.InstallService(Platform::RenderService::Create(render)).HasGpu()) {
        std::fputs("gameplay-preview: no OpenGL here (see the line above), so nothing can be drawn\n",
                   stderr);
        return 1;
    }
    Brawnfield::RegisterGameComponents();

    if (!Platform::Resources::LoadScene(o.scene)) {
        std::fprintf(stderr, "gameplay-preview: the scene %s could not be loaded (see the line above)\n",
                     o.scene.c_str());
        return 1;
    }
    auto level = Platform::Resources::Instantiate("Levels/Level_" + o.level);
    if (!level) {
        std::fprintf(stderr,
                     "gameplay-preview: the level Levels/Level_%s could not be loaded (see the line above)\n",
                     o.level.c_str());
        return 1;
    }
    auto* behaviour = (*level)->GetComponent<Brawnfield::BrawnfieldLevelBehaviour>();
    Brawnfield::PlayerBehaviour* player = behaviour ? behaviour->Player.Get() : nullptr;
    if (!player) {
        std::fputs("gameplay-preview: the level has no player\n", stderr);
        return 1;
    }
    behaviour->Initialize(nullptr);
    engine.Tick();  // everything starts
    if (auto* tutorials = Brawnfield::TutorialController::Instance()) tutorials->StopActiveTutorial();
    if (Brawnfield::PlayerUpgradeBehaviour* upgrade = player->Upgrade.Get()) {
        upgrade->UpgradeHead(o.levels[0]);
        upgrade->UpgradeArms(o.levels[1]);
        upgrade->UpgradeLegs(o.levels[2]);
        upgrade->UpgradeButt(o.levels[3]);
    }
    if (o.distance >= 0.0f)
        if (Platform::SplineFollower* follower = player->SplineController())
            follower->SetPosition(o.distance);
    if (o.preset > 0) {
        auto* creative = engine.FindObjectOfType<Brawnfield::CreativeController>();
        if (!creative || o.preset > static_cast<int>(creative->Presets().size())) {
            std::fprintf(stderr, "gameplay-preview: --preset %d: the level has %zu environment presets\n",
                         o.preset, creative ? creative->Presets().size() : size_t{0});
            return 2;
        }
        creative->ApplyPreset(o.preset - 1);
    }
    if (o.hasCamera)
        if (auto* cam = engine.FindObjectOfType<Platform::FollowCamera>()) cam->SetOffset(o.camera);
    if (o.play) {
        Platform::GameObject* bot = Platform::GameObject::Create("AutoPlayer");
        bot->AddComponent<Brawnfield::AutoPlayer>()->TouchDelay = 0.0f;
    }

    Brawnfield::UpgradedSubscription trace;
    if (o.trace)
        trace = Brawnfield::UpgradedSubscription(
            *player->Upgrade.Get(), [player](Brawnfield::BodyType t, float l) {
                std::printf("t=%.2f part %d -> %g, player at %.2f, offset %.2f\n",
                            Platform::Time::TimeSinceStart(), (int)t, l, player->GetCurrentPosition(),
                            player->SplineController()->OffsetRadius());
            });
    const double start = engine.UnscaledTime();
    while (engine.UnscaledTime() - start < o.at) engine.Tick();
    Platform::RenderService& renderService = Platform::RenderService::Get();
    renderService.SetCaptureFrames(true);
    engine.Tick();
    const auto written = renderService.SaveLastCapture(o.out);
    ZephyrCoroutine::CoroutineController::Reset();
    if (!written) {
        std::fprintf(stderr, "gameplay-preview: %s\n", written.ErrorMessage().c_str());
        return 1;
    }
    std::printf("gameplay-preview: wrote %s\n", o.out.c_str());
    return 0;
}
