#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Options.h"
#include "platform/animation/Animation.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/core/Template.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderService.h"
#include "platform/ui/Ui.h"

int main(int argc, char** argv) {
    using namespace Brawnfield::App;
    const ParseResult parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "brawnfield: %s\n", parsed.error.c_str());
        return 2;
    }
    const Options& options = *parsed.options;
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    Platform::EngineOptions engineOptions;
    if (options.hasSeed) engineOptions.randomSeed = options.seed;
    const bool interactive = !options.headless && options.screenshot.empty() && options.frames == 0;
    if (interactive) engineOptions.clock = std::make_shared<Platform::RealClock>();
    Platform::Engine engine(engineOptions);
    if (!options.resources.empty()) Platform::Resources::SetRoot(options.resources);

    // The window: headless, offscreen for a screenshot, else a real window.
    Platform::RenderOptions render;
    render.mode = options.headless              ? Platform::WindowMode::Headless
                  : !options.screenshot.empty() ? Platform::WindowMode::Offscreen
                                                : Platform::WindowMode::Windowed;
    engine.InstallService(Platform::RenderService::Create(render));
    if (interactive) engine.SetTargetFrameRate(60);
    Platform::RegisterRenderComponents();
    Platform::RegisterUiComponents();
    Platform::RegisterAnimationComponents();
    if (!options.scene.empty() && !Platform::Resources::LoadScene(options.scene)) return 1;

    if (!options.screenshot.empty()) {
        for (int frame = 1; frame <= options.frames && !engine.HasQuit(); ++frame) {
            if (frame == options.frames) Platform::RenderService::Get().RequestScreenshot(options.screenshot);
            engine.Tick();
        }
    } else if (interactive) {
        while (!engine.HasQuit()) engine.Tick();
    } else {
        engine.RunFrames(options.frames > 0 ? options.frames : 60);
    }
    return 0;
}
