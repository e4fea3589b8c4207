// The render service's GPU side: an SDL2 window and the OpenGL renderer drawing into it.

#include <memory>

#include "platform/render/detail/Backend.h"
#include "platform/render/detail/GlRenderer.h"
#include "platform/render/detail/SdlWindow.h"

namespace Platform {

namespace {

// Window and event calls go to _window, GL work to _renderer; ReadPixels, Present and Description
// combine the two.
class GlBackend final : public RenderService::Backend {
public:
    bool Init(const RenderOptions& options, std::string& error) {
        // The window comes first because the renderer compiles shaders in its GL context. If Open
        // fails, the renderer's Init is skipped and its destructor then makes no GL calls.
        return _window.Open(options, error) && _renderer.Init(error);
    }

    bool HasGpu() const override { return true; }
    void PumpEvents(const std::function<bool(const void*)>& hook, InputService& input) override {
        _window.PumpEvents(hook, input);
    }
    bool DrawableSize(int& width, int& height) const override { return _window.DrawableSize(width, height); }
    float Dpi() const override { return _window.Dpi(); }
    void Resize(int width, int height) override { _window.Resize(width, height); }
    bool SetVSync(bool on) override { return _window.SetVSync(on); }
    void SetCursorVisible(bool visible) override { _window.SetCursorVisible(visible); }
    void Draw(const RenderService::FrameData& frame, RenderStats& stats) override {
        _renderer.Draw(frame, stats);
    }
    bool ReadPixels(CapturedFrame& out) override {
        int width = 0, height = 0;
        // Without a drawable size the renderer is not asked, so `out` stays as it was and the
        // result is false.
        return _window.DrawableSize(width, height) && _renderer.ReadPixels(width, height, out);
    }
    void Present() override {
        // Swapping first puts the frame's last commands ahead of the fence that PaceFrames
        // inserts, so the fence covers the whole frame.
        _window.Swap();
        _renderer.PaceFrames();
    }
    std::string Description() const override {
        return _renderer.Description() + " (" + _window.DriverName() + ")";
    }
    void* NativeWindow() const override { return _window.Native(); }
    void* NativeContext() const override { return _window.Context(); }

private:
    // Declared in this order so the renderer lets go of its GL objects while the window's
    // context still exists.
    SdlWindow _window;
    GlRenderer _renderer;
};

}  // namespace

std::unique_ptr<RenderService::Backend> CreateGlBackend(const RenderOptions& options, std::string& error) {
    auto backend = std::make_unique<GlBackend>();
    // Returning here destroys the half-built backend, which releases whatever Init had already
    // created.
    if (!backend->Init(options, error)) return nullptr;
    return backend;
}

}  // namespace Platform
