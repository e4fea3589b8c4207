#pragma once
// The SDL2 window with its OpenGL context, and the window's events (quit, pause, focus,
// keys, mouse and touch) handed to the engine and its input service. Internal to the
// renderer; GlRenderer draws into the context this opens.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/RenderService.h"

struct SDL_Window;

namespace Platform {

class InputService;

class SdlWindow {
public:
    SdlWindow() = default;
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    /// Opens the window (hidden when offscreen) and makes its GL context current; false with
    /// the reason in `error` when either cannot be made.
    bool Open(const RenderOptions& options, std::string& error);
    /// Moves pending window events into the engine and `input`; `hook` sees each first
    /// (the SDL_Event as a pointer) and returning true keeps it from the game.
    void PumpEvents(const std::function<bool(const void*)>& hook, InputService& input);
    /// Drawable size in pixels; false while the window has none.
    bool DrawableSize(int& width, int& height) const;
    /// The display's dots per inch, or the options' default when it does not say.
    float Dpi() const;
    /// In screen points.
    void Resize(int width, int height);
    bool SetVSync(bool on);
    void SetCursorVisible(bool visible);
    /// Shows the frame drawn; may wait for the display (vsync), or do nothing offscreen.
    void Swap();
    /// SDL's video driver ("x11", "wayland", "offscreen").
    std::string DriverName() const;
    SDL_Window* Native() const { return _window; }
    /// The SDL_GLContext.
    void* Context() const { return _context; }

private:
    Vec2 ToPixels(float x, float y) const;
    int FingerSlot(int64_t id, bool create);

    SDL_Window* _window = nullptr;
    void* _context = nullptr;
    std::vector<std::pair<int64_t, int>> _fingers;  // SDL finger id, pointer id
    bool _cursorVisible = true;
    float _defaultDpi = 160.0f;
};

}  // namespace Platform
