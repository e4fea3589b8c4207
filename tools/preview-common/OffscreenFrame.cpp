/*
 * Draws a preview scene without a window and saves one frame of it. A tool installs the renderer
 * first, advances the engine to the wanted moment with RunFor, then captures the next tick and
 * turns the result into an exit code.
 */
#include "tools/preview-common/OffscreenFrame.h"

#include <cstdio>

#include "platform/core/Engine.h"
#include "platform/render/RenderService.h"

namespace PreviewTools {

bool InstallOffscreenRenderer(Platform::Engine& engine, int width, int height, const char* tool) {
    Platform::RenderOptions render;
    render.mode = Platform::WindowMode::Offscreen;
    render.width = width;
    render.height = height;
    render.highDpi = false;
    if (engine.InstallService(Platform::RenderService::Create(render)).HasGpu()) return true;
    std::fprintf(stderr, "%s: no OpenGL here (see the line above), so nothing can be drawn\n", tool);
    return false;
}

void RunFor(Platform::Engine& engine, double seconds) {
    // Stops at the first tick that reaches the time, so it can overshoot by part of a tick; zero
    // or negative seconds run no tick.
    const double start = engine.UnscaledTime();
    while (engine.UnscaledTime() - start < seconds) engine.Tick();
}

Platform::Result<bool> CaptureNextFrame(Platform::Engine& engine, const std::filesystem::path& file) {
    Platform::RenderService& renderService = Platform::RenderService::Get();
    // Capturing must be on before the tick, as the tick draws the frame that SaveLastCapture
    // writes. It stays on afterwards.
    renderService.SetCaptureFrames(true);
    engine.Tick();
    return renderService.SaveLastCapture(file);
}

int ReportCapture(const char* tool, const Platform::Result<bool>& written,
                  const std::filesystem::path& file) {
    if (!written) {
        std::fprintf(stderr, "%s: %s\n", tool, written.ErrorMessage().c_str());
        return 1;
    }
    std::printf("%s: wrote %s\n", tool, file.string().c_str());
    return 0;
}

}  // namespace PreviewTools
