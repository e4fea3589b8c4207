// Renders a moment of a level to a PNG: loads the preview scene (sky, sun, the camera rig, the
// touch catcher) and a level, grows the player's body parts to the asked levels, optionally
// lets the autoplay bot run it, and captures the frame at the given time through the level's
// follow camera. Runs on a virtual clock, so the same command gives the same picture.
//
//   gameplay-preview --level 1 --head 10 --out /tmp/head.png
//   gameplay-preview --level 2 --play --at 6 --out /tmp/run.png

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/bot/AutoPlayer.h"
#include "gameplay/flow/GameBoot.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "gameplay/tutorial/Tutorials.h"
#include "platform/animation/FollowCamera.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/core/Time.h"
#include "platform/render/RenderService.h"
#include "platform/spline/Spline.h"

namespace {

struct Options {
    std::string level = "1";
    std::string scene = "Scenes/GameplayPreview";
    int levels[4] = {0, 0, 0, 0};  // head, arms, legs, butt
    bool play = false;
    bool trace = false;
    float distance = -1.0f;
    double at = 0.5;
    bool hasCamera = false;
    Platform::Vec3 camera{0.0f};
    uint64_t seed = 0x5eed;
    int width = 540, height = 1170;
    std::string out = "gameplay-preview.png";
};

const char* kUsage =
    "usage: gameplay-preview [--level NAME] [--scene PATH] [--head N] [--arms N] [--legs N] [--butt N]\n"
    "                        [--play] [--distance METRES] [--at SECONDS] [--camera X,Y,Z] [--seed N]\n"
    "                        [--size WxH] [--trace]\n"
    "                        [--out FILE.png]\n"
    "  --level NAME    the level template Levels/Level_NAME (default 1)\n"
    "  --head N ...    body-part levels (0..10) given to the player before the first frame\n"
    "  --play          the autoplay bot touches and steers, as in --autoplay\n"
    "  --distance M    the player starts M metres along the level's path\n"
    "  --trace         prints every body-part change with the time and the player's place\n"
    "  --at SECONDS    game time of the captured frame (default 0.5)\n"
    "  --camera X,Y,Z  the follow camera's offset from the player (its own axes)\n";

bool Parse(int argc, char** argv, Options& o) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* parts[] = {"--head", "--arms", "--legs", "--butt"};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const char* { return i + 1 < args.size() ? args[++i].c_str() : nullptr; };
        const char* v = nullptr;
        bool part = false;
        for (int p = 0; p < 4; ++p) {
            if (a != parts[p]) continue;
            if (!(v = value())) return false;
            o.levels[p] = std::atoi(v);
            part = true;
        }
        if (part) continue;
        if (a == "--play")
            o.play = true;
        else if (a == "--trace")
            o.trace = true;
        else if (a == "--level" && (v = value()))
            o.level = v;
        else if (a == "--scene" && (v = value()))
            o.scene = v;
        else if (a == "--distance" && (v = value()))
            o.distance = static_cast<float>(std::atof(v));
        else if (a == "--at" && (v = value()))
            o.at = std::atof(v);
        else if (a == "--seed" && (v = value()))
            o.seed = std::strtoull(v, nullptr, 10);
        else if (a == "--camera" && (v = value())) {
            if (std::sscanf(v, "%f,%f,%f", &o.camera.x, &o.camera.y, &o.camera.z) != 3) return false;
            o.hasCamera = true;
        } else if (a == "--size" && (v = value())) {
            if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2) return false;
        } else if (a == "--out" && (v = value()))
            o.out = v;
        else
            return false;
    }
    return true;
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
    Platform::EngineOptions engineOptions;
    engineOptions.randomSeed = o.seed;
    Platform::Engine engine(engineOptions);
    Platform::RenderOptions render;
    render.mode = Platform::WindowMode::Offscreen;
    render.width = o.width;
    render.height = o.height;
    render.highDpi = false;
    engine.InstallService(Platform::RenderService::Create(render));
    Brawnfield::RegisterGameComponents();

    if (!Platform::Resources::LoadScene(o.scene)) return 1;
    auto level = Platform::Resources::Instantiate("Levels/Level_" + o.level);
    if (!level) return 1;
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
    Platform::RenderService::Get().RequestScreenshot(o.out);
    engine.Tick();
    ZephyrCoroutine::CoroutineController::Reset();
    return 0;
}
