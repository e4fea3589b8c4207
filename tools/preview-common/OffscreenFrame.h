#pragma once
// Drawing one frame of a preview offscreen: the renderer at the frame's size, and the capture of
// the next frame written as a PNG.

#include <filesystem>

#include "platform/core/Result.h"

namespace Platform {
class Engine;
}

namespace PreviewTools {

/// Installs an offscreen renderer of width x height; false, after a line on stderr that names
/// `tool`, where there is no OpenGL.
bool InstallOffscreenRenderer(Platform::Engine& engine, int width, int height, const char* tool);
/// Ticks the engine for `seconds` of its own unscaled time.
void RunFor(Platform::Engine& engine, double seconds);
/// Draws one more frame and writes it to `file`.
Platform::Result<bool> CaptureNextFrame(Platform::Engine& engine, const std::filesystem::path& file);
/// Says how the capture went in one line and gives the exit code: 0 written, 1 not.
int ReportCapture(const char* tool, const Platform::Result<bool>& written, const std::filesystem::path& file);

}  // namespace PreviewTools
