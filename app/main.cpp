// The desktop launcher.
//   brawnfield [--headless | --offscreen] [--scene PATH] [--frames N] [--screenshot FILE.png]
// --screenshot draws offscreen and writes frame N (default 1) as a PNG, then exits.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderService.h"
#include "platform/ui/Ui.h"

int main(int argc, char** argv) {
    using namespace Platform;
    bool headless = false, offscreen = false;
    int frames = 0;
    std::string screenshot, scene;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value after " << arg << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--headless") headless = true;
        else if (arg == "--offscreen") offscreen = true;
        else if (arg == "--frames") frames = std::atoi(next().c_str());
        else if (arg == "--screenshot") screenshot = next();
        else if (arg == "--scene") scene = next();
        else {
            std::cerr << "unknown option " << arg
                      << "\nusage: brawnfield [--headless | --offscreen] [--scene PATH] [--frames N] [--screenshot FILE.png]\n";
            return 2;
        }
    }
    if (!screenshot.empty() && frames <= 0) frames = 1;

    EngineOptions engineOptions;
    const bool interactive = !headless && screenshot.empty() && frames == 0;
    if (interactive) engineOptions.clock = std::make_shared<RealClock>();
    Engine engine(engineOptions);

    RenderOptions renderOptions;
    renderOptions.mode = headless ? WindowMode::Headless
                         : (offscreen || !screenshot.empty()) ? WindowMode::Offscreen
                                                              : WindowMode::Windowed;
    engine.InstallService(RenderService::Create(renderOptions));
    if (interactive) engine.SetTargetFrameRate(60);

    RegisterRenderComponents();
    RegisterUiComponents();
    if (!scene.empty()) {
        auto loaded = Resources::LoadScene(scene);
        if (!loaded) return 1;
    }

    if (frames > 0) {
        for (int i = 1; i <= frames && !engine.HasQuit(); ++i) {
            if (i == frames && !screenshot.empty()) RenderService::Get().RequestScreenshot(screenshot);
            engine.Tick();
        }
    } else {
        while (!engine.HasQuit()) engine.Tick();
    }
    return 0;
}
