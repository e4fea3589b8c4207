#pragma once
// The two sides of the render service: a null backend (headless) and the SDL2 + OpenGL
// backend. Internal to the platform.

#include <functional>
#include <memory>
#include <string>

#include "platform/render/RenderService.h"
#include "platform/render/detail/FrameData.h"

namespace Platform {

class InputService;

struct RenderService::Backend {
    virtual ~Backend() = default;
    virtual bool HasGpu() const { return false; }
    /// Moves window events into the input service. `hook` sees each event first.
    virtual void PumpEvents(const std::function<bool(const void*)>& /*hook*/, InputService& /*input*/) {}
    /// Drawable size in pixels; false when there is no window.
    virtual bool DrawableSize(int& /*width*/, int& /*height*/) const { return false; }
    /// Display dots per inch; 0 when unknown.
    virtual float Dpi() const { return 0.0f; }
    /// Resizes the window (in screen points).
    virtual void Resize(int /*width*/, int /*height*/) {}
    virtual bool SetVSync(bool /*on*/) { return false; }
    virtual void SetCursorVisible(bool /*visible*/) {}
    virtual void Draw(const FrameData& /*frame*/, RenderStats& /*stats*/) {}
    virtual bool ReadPixels(CapturedFrame& /*out*/) { return false; }
    virtual void Present() {}
    virtual std::string Description() const { return {}; }
    virtual void* NativeWindow() const { return nullptr; }
    virtual void* NativeContext() const { return nullptr; }
};

/// Null when the window or GL context cannot be made; `error` says why.
std::unique_ptr<RenderService::Backend> CreateGlBackend(const RenderOptions& options, std::string& error);

}  // namespace Platform
