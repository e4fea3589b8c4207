#pragma once
// The window and the renderer: one service per engine that owns the screen and draws the
// scene and UI each frame.
//
// Modes: Windowed (an SDL2 window with an OpenGL 3.3 core context), Offscreen (the same
// without a visible window; with SDL_VIDEODRIVER=offscreen it runs on EGL with no display
// server) and Headless (no window and no GL at all: the scene, UI layout and input still
// run, nothing is drawn). GetService<RenderService>() gives a headless one; the launcher
// installs a windowed one with Create().
//
// Per frame: platform events pump window events into the input service; render draws
// every camera (sky, opaque batches, transparent things back to front, world-space UI),
// then screen-space canvases in sorting order, then overlays (the debug panel), and
// presents the frame.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Result.h"
#include "platform/render/Camera.h"

namespace Platform {

class Renderer;
class SpriteRenderer;
class TextMesh;
class ParticleSystemRenderer;

enum class WindowMode { Headless, Offscreen, Windowed };

struct RenderOptions {
    WindowMode mode = WindowMode::Headless;
    /// Window size in screen points (the drawable may be larger on high-dpi displays).
    int width = 540, height = 1170;
    /// Windowed: width x height only give the shape; the window is as large as the display's
    /// usable area (without panels and window borders) allows, centred in it.
    bool fitToDisplay = false;
    std::string title;
    bool resizable = true;
    bool highDpi = true;
    bool vsync = true;
    /// Dots per inch when the display does not tell (and for headless runs).
    float defaultDpi = 160.0f;
    /// An OpenGL ES 3.0 context (what phones offer) instead of OpenGL 3.3 core.
    bool openGlEs = false;
};

/// A rectangle on the desktop, in screen points.
struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowRect&) const = default;
};

/// The largest rectangle of the shape width:height that fits in `area`, centred in it
/// (at least 1 x 1). What fitToDisplay places a window at.
WindowRect FitWindow(int width, int height, const WindowRect& area);

struct RenderStats {
    int cameras = 0;
    int objectsSubmitted = 0;  // mesh renderers that passed culling
    int objectsCulled = 0;
    int batches = 0;  // instanced mesh draws
    int transparentDraws = 0;
    int particles = 0;
    int uiDrawCalls = 0;
    int uiVertices = 0;
    int drawCalls = 0;  // every draw call issued
    int gpuMeshes = 0;  // meshes with a copy on the GPU after the frame
    // CPU time of the last frame on this thread, in microseconds.
    double buildMicroseconds = 0;    // culling, sorting, batching, UI geometry
    double submitMicroseconds = 0;   // issuing the GL commands (and overlays)
    double presentMicroseconds = 0;  // read-back and buffer swap (waits for the GPU)
};

/// A frame read back from the screen: RGBA bytes, bottom row first.
struct CapturedFrame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    /// Colour at a pixel (x right, y up from the bottom); clamped to the frame.
    Color PixelAt(int x, int y) const;
};

class RenderService : public EngineService {
public:
    /// A headless service (no window, no GL).
    RenderService();
    explicit RenderService(const RenderOptions& options);
    ~RenderService() override;
    /// Opens a window or offscreen surface with GL; on failure logs why and falls back to
    /// headless, so the game still runs.
    static std::unique_ptr<RenderService> Create(const RenderOptions& options);
    /// The running engine's render service (headless unless one was installed).
    static RenderService& Get();

    int Order() const override { return -100; }
    void OnPlatformEvents() override;
    void OnRender() override;

    WindowMode Mode() const { return _mode; }
    /// Whether frames are really drawn.
    bool HasGpu() const;
    bool VSync() const { return _vsync; }
    void SetVSync(bool on);
    /// Headless: the simulated screen in pixels. With a window: resizes the window (in
    /// screen points; the drawable follows).
    void SetScreenSize(int width, int height);
    /// The GL version and renderer strings ("" when headless).
    std::string GpuDescription() const;

    /// Keeps a CPU copy of every frame drawn (slow: a full read-back per frame).
    void SetCaptureFrames(bool on) { _captureFrames = on; }
    /// The last frame kept by SetCaptureFrames or by a screenshot; null when none.
    const CapturedFrame* LastCapture() const { return _capture.width > 0 ? &_capture : nullptr; }
    /// Writes the next frame drawn to a PNG file (logs the result).
    void RequestScreenshot(std::filesystem::path file);
    /// Writes the last captured frame to a PNG file.
    Result<bool> SaveLastCapture(const std::filesystem::path& file) const;

    const RenderStats& Stats() const { return _stats; }
    RenderSettingsData& Settings() { return _settings; }

    /// Drawn after the scene and UI, before the frame is shown; returns an id for removal.
    int AddOverlay(std::function<void()> draw);
    void RemoveOverlay(int id);
    /// Sees every window event before the game (the SDL_Event as a pointer); returning true
    /// keeps it from the game's input.
    int AddEventHook(std::function<bool(const void*)> hook);
    void RemoveEventHook(int id);
    /// The native window and GL context (SDL_Window*, SDL_GLContext) for overlays; null
    /// when headless.
    void* NativeWindow() const;
    void* NativeContext() const;

    // Registration by the components themselves.
    void Register(Renderer* r);
    void Unregister(Renderer* r);
    void Register(SpriteRenderer* r);
    void Unregister(SpriteRenderer* r);
    void Register(TextMesh* t);
    void Unregister(TextMesh* t);
    void Register(ParticleSystemRenderer* p);
    void Unregister(ParticleSystemRenderer* p);
    void Register(Camera* c);
    void Unregister(Camera* c);
    void Register(Light* l);
    void Unregister(Light* l);
    const std::vector<Camera*>& Cameras() const { return _cameras; }
    const std::vector<Light*>& Lights() const { return _lights; }
    const std::vector<Renderer*>& Renderers() const { return _renderers; }
    const std::vector<SpriteRenderer*>& Sprites() const { return _sprites; }
    const std::vector<TextMesh*>& TextMeshes() const { return _textMeshes; }

    /// Builds this frame's draw data without drawing (what OnRender does on the CPU).
    /// Benchmarks and tests use it; headless services can call it too.
    void BuildFrame();

    struct Backend;  // the GL side (or nothing when headless)
    struct FrameData;

private:
    void UpdateScreen();
    void Present();

    RenderOptions _options;
    WindowMode _mode = WindowMode::Headless;
    bool _vsync = true;
    std::unique_ptr<Backend> _backend;
    std::unique_ptr<FrameData> _frame;
    RenderStats _stats;
    RenderSettingsData _settings;
    bool _captureFrames = false;
    CapturedFrame _capture;
    std::vector<std::filesystem::path> _screenshots;
    std::vector<std::pair<int, std::function<void()>>> _overlays;
    std::vector<std::pair<int, std::function<bool(const void*)>>> _eventHooks;
    int _nextHookId = 1;

    std::vector<Renderer*> _renderers;
    std::vector<SpriteRenderer*> _sprites;
    std::vector<TextMesh*> _textMeshes;
    std::vector<ParticleSystemRenderer*> _particles;
    std::vector<Camera*> _cameras;
    std::vector<Light*> _lights;
};

}  // namespace Platform
