/*
 * Stores the quality level, vsync count, display size and render size in one process-wide state.
 * The setters only record values, with sizes held to at least 1. The render scale is not stored
 * but worked out from the two widths.
 */
#include "platform/device/Quality.h"
#include "platform/core/ProcessState.h"

#include <algorithm>

namespace Platform {

namespace {
struct QualityState {
    int level = 10;
    int vsync = 1;
    int displayWidth = 1080, displayHeight = 1920;
    int renderWidth = 1080, renderHeight = 1920;
    bool fullScreen = true;
};
QualityState& State() {
    static QualityState state;
    return state;
}
}  // namespace

int Quality::Level() { return State().level; }
void Quality::SetLevel(int level) { State().level = level; }
int Quality::VSyncCount() { return State().vsync; }
// A negative count becomes 0.
void Quality::SetVSyncCount(int count) { State().vsync = std::max(0, count); }
int Quality::DisplayWidth() { return State().displayWidth; }
int Quality::DisplayHeight() { return State().displayHeight; }

void Quality::SetDisplaySize(int width, int height) {
    QualityState& s = State();
    // Must be read before displayWidth changes, since RenderScale() divides by it. Rendering 540
    // wide on a 1080 display is 0.5, so a new 1440x2560 display renders at 720x1280.
    const float scale = RenderScale();
    s.displayWidth = std::max(1, width);
    s.displayHeight = std::max(1, height);
    // Keep the chosen scale when the window changes size.
    s.renderWidth = std::max(1, static_cast<int>(s.displayWidth * scale + 0.5f));
    s.renderHeight = std::max(1, static_cast<int>(s.displayHeight * scale + 0.5f));
}

int Quality::RenderWidth() { return State().renderWidth; }
int Quality::RenderHeight() { return State().renderHeight; }
bool Quality::FullScreen() { return State().fullScreen; }

void Quality::SetRenderResolution(int width, int height, bool fullScreen) {
    QualityState& s = State();
    s.renderWidth = std::max(1, width);
    s.renderHeight = std::max(1, height);
    s.fullScreen = fullScreen;
}

// Uses widths only, so a resize applies the width's ratio to the height too. displayWidth is at
// least 1, which rules out a division by zero.
float Quality::RenderScale() {
    const QualityState& s = State();
    return static_cast<float>(s.renderWidth) / static_cast<float>(s.displayWidth);
}

void Quality::Reset() { State() = QualityState{}; }

namespace {
const ProcessReset kQualityReset{"Quality", ResetStage::Engine, &Quality::Reset};
}  // namespace

}  // namespace Platform
