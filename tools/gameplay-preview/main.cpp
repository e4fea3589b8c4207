// Renders a moment of a level to a PNG: loads the preview scene (sky, sun, the camera rig, the
// touch catcher) and a level, grows the player's body parts to the asked levels, optionally
// lets the autoplay bot run it, and captures the frame at the given time through the level's
// follow camera. Runs on a virtual clock, so the same command gives the same picture.
//
//   gameplay-preview --level 1 --head 10 --out /tmp/head.png
//   gameplay-preview --level 2 --play --at 6 --out /tmp/run.png
//   gameplay-preview --level Creative --preset 2 --play --at 4 --out /tmp/harbour.png

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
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
#include "platform/spline/Spline.h"
#include "tools/preview-common/OffscreenFrame.h"
#include "tools/preview-common/OptionReader.h"

namespace {

// Two defaults double as "not asked": a negative distance and preset 0. Main tests for them and
// then leaves the level's own start and environment alone.
struct Options {
    bool help = false;
    std::string level = "1";
    std::string scene = "Scenes/GameplayPreview";
    // The order must match the parts array in Parse and the four Upgrade calls in main, since only
    // the index links an option to its body part.
    int levels[4] = {0, 0, 0, 0};  // head, arms, legs, butt
    bool play = false;
    bool trace = false;
    // Negative means the player stays where the level puts it; 0 is a real request for the start
    // of the path.
    double distance = -1.0;
    double at = 0.5;
    int preset = 0;  // 1-based; 0 keeps the level's own
    // A flag of its own, because every triple, 0,0,0 included, is an offset someone may ask for,
    // so no value of camera could stand for "not given".
    bool hasCamera = false;
    Platform::Vec3 camera{0.0f};
    // 0x5eed is 24301 in decimal, the number the usage text gives, so the two have to change
    // together.
    unsigned long long seed = 0x5eed;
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

// Reads the options; on a bad one, the reason (and false).
bool Parse(const std::vector<std::string>& args, Options& o, std::string& error) {
    // The position found here is the index into Options::levels. For example, --legs is found at
    // 2, so its number lands in levels[2], which main hands to UpgradeLegs.
    const char* parts[] = {"--head", "--arms", "--legs", "--butt"};
    PreviewTools::OptionReader read(args);
    // No branch leaves the loop on a bad value. The reader remembers the failure, and its message
    // and verdict are fetched once after the loop.
    while (read.Next()) {
        const std::string& a = read.Option();
        const auto part = std::find(std::begin(parts), std::end(parts), a);
        if (part != std::end(parts)) {
            read.WholeIn(o.levels[part - std::begin(parts)], 0, 10, "a level 0..10");
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--play") {
            o.play = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--level") {
            read.Text(o.level, "a level name");
        } else if (a == "--scene") {
            read.Text(o.scene, "a scene path");
        } else if (a == "--distance") {
            read.Amount(o.distance, "a distance in metres");
        } else if (a == "--at") {
            read.Seconds(o.at);
        } else if (a == "--preset") {
            // Only the lower bound can be checked here. How many presets there are depends on the
            // level, so main checks the upper bound once the level is loaded.
            read.WholeIn(o.preset, 1, std::numeric_limits<int>::max(), "a preset number, 1 or more");
        } else if (a == "--camera") {
            o.hasCamera = read.Triple(o.camera.x, o.camera.y, o.camera.z, "an offset like 0,3,-5");
        } else if (a == "--seed") {
            read.Whole(o.seed);
        } else if (a == "--size") {
            read.Size(o.width, o.height);
        } else if (a == "--out") {
            read.Text(o.out, "a file name");
        } else {
            read.Unknown();
        }
    }
    error = read.Error();
    return !read.Failed();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!Parse(std::vector<std::string>(argv + 1, argv + argc), o, error)) {
        std::fprintf(stderr, "gameplay-preview: %s\n", error.c_str());
        // Exit code 2 marks a mistake in the options, 1 a failure to set up the renderer or load
        // what was asked for.
        return 2;
    }
    // Looked at only after the whole command line has parsed, so a bad option given along with
    // --help still ends in the error and code 2.
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The engine's start-up notes (renderer, fonts, outside SDK calls) are not this tool's news.
    Platform::Console::SetLevel(Platform::LogLevel::Warning);
    Platform::EngineOptions engineOptions;
    // The seed has to be in the options before the engine is constructed from them, because
    // everything from the scene load onwards may already draw random numbers.
    engineOptions.randomSeed = o.seed;
    Platform::Engine engine(engineOptions);
    if (!PreviewTools::InstallOffscreenRenderer(engine, o.width, o.height, "gameplay-preview")) return 1;
    // Comes before the scene and the level are loaded, as both bring game components that the
    // engine must know by then.
    Brawnfield::RegisterGameComponents();

    // The scene goes in before the level, so the level wakes with the camera rig and the touch
    // catcher already there.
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
    // A level without the behaviour and a behaviour without a player both end up as a null player,
    // so the one check below covers both.
    auto* behaviour = (*level)->GetComponent<Brawnfield::BrawnfieldLevelBehaviour>();
    Brawnfield::PlayerBehaviour* player = behaviour ? behaviour->Player.Get() : nullptr;
    if (!player) {
        std::fputs("gameplay-preview: the level has no player\n", stderr);
        return 1;
    }
    // Initialize comes before the first tick, so the level is set up when its components start.
    // The changes that follow the tick work on started components.
    behaviour->Initialize(nullptr);
    engine.Tick();  // everything starts
    // A tutorial that the first tick set going would otherwise still be active during the run and
    // in the picture. A scene without tutorials has no instance, which is fine.
    if (auto* tutorials = Brawnfield::TutorialController::Instance()) tutorials->StopActiveTutorial();
    // All four calls are made even when no level was asked for, in which case they pass 0.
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
        // The option counts from 1 and Presets() from 0. With three presets, 1 to 3 pass and reach
        // ApplyPreset as 0 to 2, while 4 is refused. A level without a CreativeController is
        // refused the same way and reported as having 0 presets.
        if (!creative || o.preset > static_cast<int>(creative->Presets().size())) {
            std::fprintf(stderr, "gameplay-preview: --preset %d: the level has %zu environment presets\n",
                         o.preset, creative ? creative->Presets().size() : size_t{0});
            return 2;
        }
        creative->ApplyPreset(o.preset - 1);
    }
    if (o.hasCamera)
        if (auto* cam = engine.FindObjectOfType<Platform::FollowCamera>()) cam->SetOffset(o.camera);
    // The bot joins only now, so it takes no part in the first tick and starts from the levels,
    // place and preset set above.
    if (o.play) {
        Platform::GameObject* bot = Platform::GameObject::Create("AutoPlayer");
        bot->AddComponent<Brawnfield::AutoPlayer>()->TouchDelay = 0.0f;
    }

    // Declared outside the if so that the subscription lasts through the run and the capture. It
    // is made after the upgrades above, so changes raised by those are not printed.
    Brawnfield::UpgradedSubscription trace;
    if (o.trace)
        trace = Brawnfield::UpgradedSubscription(
            *player->Upgrade.Get(), [player](Brawnfield::BodyType t, float l) {
                std::printf("t=%.2f part %d -> %g, player at %.2f, offset %.2f\n",
                            Platform::Time::TimeSinceStart(), (int)t, l, player->GetCurrentPosition(),
                            player->SplineController()->OffsetRadius());
            });
    // All settings must be in place by here: this runs the game to the asked moment, and the next
    // call captures the frame that follows.
    PreviewTools::RunFor(engine, o.at);
    const auto written = PreviewTools::CaptureNextFrame(engine, o.out);
    // Coroutines are dropped while the engine and the level still exist, because the engine is
    // destroyed as soon as main returns.
    ZephyrCoroutine::CoroutineController::Reset();
    return PreviewTools::ReportCapture("gameplay-preview", written, o.out);
}
