#pragma once
// Display quality settings the renderer reads each frame: the quality level, vertical sync
// and the render resolution. On the desktop the window keeps its size and the scene is
// rendered at the render resolution (RenderScale() of the window) and scaled up.

namespace Platform {

class Quality {
public:
    /// The quality level in force (the tuning scale 1..10; 10 is full quality).
    static int Level();
    static void SetLevel(int level);
    /// 0 = no vertical sync; 1 = every vertical blank.
    static int VSyncCount();
    static void SetVSyncCount(int count);

    /// The window (display) size in pixels; the renderer sets it when the window changes.
    /// Headless runs report a portrait phone screen, 1080 x 1920.
    static int DisplayWidth();
    static int DisplayHeight();
    static void SetDisplaySize(int width, int height);

    /// The current render resolution (the "screen resolution" game code sets and reads).
    static int RenderWidth();
    static int RenderHeight();
    static bool FullScreen();
    /// Sets the render resolution; values are clamped to at least 1 pixel.
    static void SetRenderResolution(int width, int height, bool fullScreen);
    /// RenderWidth / DisplayWidth: what the renderer multiplies the window size by.
    static float RenderScale();

    /// Back to the defaults (level 10, vsync 1, 1080 x 1920 rendered at full size).
    static void Reset();
};

}  // namespace Platform
