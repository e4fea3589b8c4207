// The SDL2 window and its events.

#include "platform/render/detail/SdlWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/input/Input.h"

namespace Platform {

namespace {

// Letters, digits and F1 to F12 are translated by their distance from the first of the run, so
// KeyCode must keep these entries consecutive and in SDL's order: SDLK_c lies 2 after SDLK_a and
// becomes KeyCode::A + 2. The other keys are listed one by one. A key without an entry gives
// KeyCode::None, which PumpEvents drops.
KeyCode MapKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (key - SDLK_F1));
    switch (key) {
        case SDLK_BACKSPACE:
            return KeyCode::Backspace;
        case SDLK_TAB:
            return KeyCode::Tab;
        case SDLK_RETURN:
            return KeyCode::Return;
        case SDLK_ESCAPE:
            return KeyCode::Escape;
        case SDLK_AC_BACK:
            return KeyCode::Escape;  // the phone's back button
        case SDLK_SPACE:
            return KeyCode::Space;
        case SDLK_BACKQUOTE:
            return KeyCode::BackQuote;
        case SDLK_MINUS:
            return KeyCode::Minus;
        case SDLK_EQUALS:
            return KeyCode::Equals;
        case SDLK_DELETE:
            return KeyCode::Delete;
        case SDLK_LEFT:
            return KeyCode::LeftArrow;
        case SDLK_RIGHT:
            return KeyCode::RightArrow;
        case SDLK_UP:
            return KeyCode::UpArrow;
        case SDLK_DOWN:
            return KeyCode::DownArrow;
        case SDLK_HOME:
            return KeyCode::Home;
        case SDLK_END:
            return KeyCode::End;
        case SDLK_PAGEUP:
            return KeyCode::PageUp;
        case SDLK_PAGEDOWN:
            return KeyCode::PageDown;
        case SDLK_LSHIFT:
            return KeyCode::LeftShift;
        case SDLK_RSHIFT:
            return KeyCode::RightShift;
        case SDLK_LCTRL:
            return KeyCode::LeftControl;
        case SDLK_RCTRL:
            return KeyCode::RightControl;
        case SDLK_LALT:
            return KeyCode::LeftAlt;
        case SDLK_RALT:
            return KeyCode::RightAlt;
        default:
            return KeyCode::None;
    }
}

// SDL video and the GL library start once and stay for the life of the process: windows
// come and go (tests open many), but unloading the GL driver in between costs time and
// leaves the driver's own allocations unreachable.
bool StartVideo(WindowMode mode, std::string& error) {
    // Both values outlive the call: a failed start is remembered, and later calls report the same
    // error without trying SDL again.
    static bool started = false;
    static std::string failure;
    // After one successful start the mode is no longer looked at, so the first window decides the
    // video driver for the whole process.
    if (started) return true;
    if (!failure.empty()) {
        error = failure;
        return false;
    }
    // Offscreen: without a chosen driver, use SDL's offscreen (EGL) driver so no display
    // server is needed.
    if (mode == WindowMode::Offscreen && !std::getenv("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // Stops SDL from turning touches into mouse events and mouse events into touches. PumpEvents
    // handles both kinds, so one tap would otherwise be queued twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        failure = error = std::string("SDL video did not start: ") + SDL_GetError();
        return false;
    }
    // SDL counts the loads of the GL library. This extra load keeps the count above zero when the
    // last window is destroyed, so the driver stays loaded between windows.
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        failure = error = std::string("no OpenGL library: ") + SDL_GetError();
        return false;
    }
    started = true;
    return true;
}

// The usable area of the window's display (the desktop without panels), minus the window's
// own borders once the window manager has told them.
bool UsableArea(SDL_Window* window, WindowRect& area) {
    SDL_Rect usable{};
    // Display 0 stands in when there is no window yet, or when SDL answers with a negative index
    // for an error.
    const int display = window ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
    // On failure `area` keeps its old content, so callers may read it only after a true result.
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return false;
    int top = 0, left = 0, bottom = 0, right = 0;
    // Unknown borders count as zero, which leaves the whole usable area.
    if (!window || SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    // With a usable area of 1920x1040 at 0,40 and borders of 30 on top and 1 on the other sides,
    // the result is 1918x1009 at 1,70. The lower limit of 1 keeps the size positive even if the
    // borders take up everything.
    area = {usable.x + left, usable.y + top, std::max(1, usable.w - left - right),
            std::max(1, usable.h - top - bottom)};
    return true;
}

// A phone-shaped window as large as the display allows, centred; the requested size when
// the display does not say how large it is.
WindowRect InitialWindowRect(const RenderOptions& options) {
    const int width = std::max(1, options.width), height = std::max(1, options.height);
    WindowRect area;
    // No window exists yet, so this first fit cannot take borders into account; Open fits again
    // once they can be asked for.
    if (options.mode == WindowMode::Windowed && options.fitToDisplay && UsableArea(nullptr, area))
        return FitWindow(width, height, area);
    return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height};
}

}  // namespace

// The context goes before the window it was created for. Either may be null after an Open that
// failed partway. Whatever deletes GL objects through this context, such as GlRenderer, has to be
// destroyed earlier.
SdlWindow::~SdlWindow() {
    if (_context) SDL_GL_DeleteContext(_context);
    if (_window) SDL_DestroyWindow(_window);
}

// Starts video, creates the window, fits it, then creates the context and makes it current. On
// failure `error` holds the reason, and a window already created stays in `_window` for the
// destructor.
bool SdlWindow::Open(const RenderOptions& options, std::string& error) {
    // Dpi falls back to this value when the display reports none; a zero or negative option
    // becomes 160.
    _defaultDpi = options.defaultDpi > 0.0f ? options.defaultDpi : 160.0f;
    if (!StartVideo(options.mode, error)) return false;
    // The attributes have to be set before the window is created, because SDL chooses the window's
    // pixel format from them; the context takes its profile and version from them later.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        options.openGlEs ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, options.openGlEs ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.highDpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.mode == WindowMode::Offscreen) flags |= SDL_WINDOW_HIDDEN;
    const WindowRect placed = InitialWindowRect(options);
    _window = SDL_CreateWindow(options.title.c_str(), placed.x, placed.y, placed.width, placed.height, flags);
    if (!_window) {
        error = std::string("no window: ") + SDL_GetError();
        return false;
    }
    if (options.mode == WindowMode::Windowed && options.fitToDisplay) {
        // The borders are known only now that the window exists: fit once more inside them.
        WindowRect area;
        // If the area cannot be found, the window stays as it was first placed.
        if (UsableArea(_window, area)) {
            const WindowRect fit = FitWindow(options.width, options.height, area);
            SDL_SetWindowSize(_window, fit.width, fit.height);
            SDL_SetWindowPosition(_window, fit.x, fit.y);
            Console::Log("Window: " + std::to_string(fit.width) + "x" + std::to_string(fit.height) + " at " +
                         std::to_string(fit.x) + "," + std::to_string(fit.y) + ", fitted to the usable " +
                         std::to_string(area.width) + "x" + std::to_string(area.height) +
                         " of the display (--window WxH sets a size)");
        }
    }
    _context = SDL_GL_CreateContext(_window);
    if (!_context) {
        error =
            std::string(options.openGlEs ? "no OpenGL ES 3.0 context: " : "no OpenGL 3.3 core context: ") +
            SDL_GetError();
        return false;
    }
    // The swap interval belongs to the current context, so this must come before SetVSync, and
    // also before GlRenderer::Init. A refused vsync does not make Open fail.
    SDL_GL_MakeCurrent(_window, _context);
    SetVSync(options.vsync);
    return true;
}

// SDL returns null while no video driver is running, hence the placeholder.
std::string SdlWindow::DriverName() const {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver ? driver : "?";
}

void SdlWindow::Resize(int width, int height) { SDL_SetWindowSize(_window, width, height); }

void SdlWindow::Swap() { SDL_GL_SwapWindow(_window); }

// The size is in pixels, which can exceed the window size on a high-DPI display. Both values are
// written even when the result is false, which means there is no area to draw on.
bool SdlWindow::DrawableSize(int& width, int& height) const {
    SDL_GL_GetDrawableSize(_window, &width, &height);
    return width > 0 && height > 0;
}

float SdlWindow::Dpi() const {
    float ddpi = 0.0f;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(_window));
    // The first value SDL fills in is the diagonal DPI. The negated comparison rejects NaN as well
    // as zero and negative values.
    if (SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) != 0 || !(ddpi > 0.0f)) return _defaultDpi;
    return ddpi;
}

bool SdlWindow::SetVSync(bool on) {
    if (SDL_GL_SetSwapInterval(on ? 1 : 0) != 0) {
        // Common on virtual displays and software GL; nothing to act on, as the engine's target
        // frame rate still paces the frames.
        Console::Log(std::string("Renderer: vertical sync could not be turned ") + (on ? "on" : "off") +
                     ": " + SDL_GetError());
        return false;
    }
    return true;
}

void SdlWindow::SetCursorVisible(bool visible) {
    // Only changes reach SDL. The field remembers what was last set here, so showing or hiding the
    // cursor by another route would make this test skip a needed call.
    if (visible == _cursorVisible) return;
    _cursorVisible = visible;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

// --- Events -----------------------------------------------------------------------------------

Vec2 SdlWindow::ToPixels(float x, float y) const {
    // Mouse positions arrive in window units with y pointing down; the result is in drawable
    // pixels with y pointing up. In a 400x800 window with an 800x1600 drawable both scales are 2,
    // so 100,200 becomes 200,1200. The lower limit of 1 avoids dividing by zero.
    int ww = 1, wh = 1, dw = 1, dh = 1;
    SDL_GetWindowSize(_window, &ww, &wh);
    SDL_GL_GetDrawableSize(_window, &dw, &dh);
    const float sx = static_cast<float>(dw) / static_cast<float>(std::max(1, ww));
    const float sy = static_cast<float>(dh) / static_cast<float>(std::max(1, wh));
    return {x * sx, static_cast<float>(dh) - y * sy};
}

// Gives each touching finger a small number that stays the same until it lifts, in place of SDL's
// arbitrary id. An unknown finger yields -1 unless `create` is set.
int SdlWindow::FingerSlot(int64_t id, bool create) {
    for (const auto& [finger, slot] : _fingers)
        if (finger == id) return slot;
    if (!create) return -1;
    // Takes the lowest free slot. If fingers hold 0 and 1 and the first lifts, the next finger
    // gets 0 while the other keeps 1.
    int slot = 0;
    while (std::any_of(_fingers.begin(), _fingers.end(), [&](const auto& f) { return f.second == slot; }))
        ++slot;
    _fingers.emplace_back(id, slot);
    return slot;
}

// Empties SDL's queue, passing input on to `input` and quit, pause and focus changes to the
// engine.
void SdlWindow::PumpEvents(const std::function<bool(const void*)>& hook, InputService& input) {
    Engine& engine = Engine::Get();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // The hook sees each event first, as a pointer to the SDL_Event. Returning true consumes
        // it, and that includes a quit request.
        if (hook && hook(&e)) continue;
        switch (e.type) {
            case SDL_QUIT:
                engine.Quit();
                break;
            case SDL_APP_WILLENTERBACKGROUND:
                engine.PostApplicationPause(true);
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                engine.PostApplicationPause(false);
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) engine.PostApplicationFocus(true);
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) engine.PostApplicationFocus(false);
                // Minimising and restoring a desktop window pause and resume the application just
                // as going to the background and back does on a phone.
                if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) engine.PostApplicationPause(true);
                if (e.window.event == SDL_WINDOWEVENT_RESTORED) engine.PostApplicationPause(false);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // Key repeats are dropped, so a held key gives one press and one release.
                if (e.key.repeat) break;
                if (const KeyCode k = MapKey(e.key.keysym.sym); k != KeyCode::None)
                    input.QueueKey(k, e.type == SDL_KEYDOWN);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                // Mouse events that SDL derived from a touch are skipped, since the touch itself
                // arrives as a finger event.
                if (e.button.which == SDL_TOUCH_MOUSEID) break;
                const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                const Vec2 p = ToPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                // The left button acts as a pointer with its own id and takes the same path as
                // fingers. Right and middle are queued as plain buttons 1 and 2, without a
                // position.
                if (e.button.button == SDL_BUTTON_LEFT)
                    input.QueuePointer(
                        {down ? PointerInput::Kind::Down : PointerInput::Kind::Up, MousePointerId, p});
                else if (e.button.button == SDL_BUTTON_RIGHT)
                    input.QueueMouseButton(1, down);
                else if (e.button.button == SDL_BUTTON_MIDDLE)
                    input.QueueMouseButton(2, down);
                break;
            }
            case SDL_MOUSEMOTION: {
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                const Vec2 p = ToPixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
                // With the left button held, motion continues the pointer that its press began;
                // otherwise it is only hovering.
                if (e.motion.state & SDL_BUTTON_LMASK)
                    input.QueuePointer({PointerInput::Kind::Move, MousePointerId, p});
                else
                    input.QueueMouseHover(p);
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                int dw = 1, dh = 1;
                SDL_GL_GetDrawableSize(_window, &dw, &dh);
                // Finger positions are fractions of the window from its top left, so they are
                // scaled by the drawable size directly instead of through ToPixels. On 1000x2000
                // pixels, 0.25,0.1 becomes 250,1800.
                const Vec2 p{e.tfinger.x * static_cast<float>(dw),
                             (1.0f - e.tfinger.y) * static_cast<float>(dh)};
                // Only a touch-down may claim a slot. Motion or release of a finger that has none
                // gives -1 and is ignored.
                const int slot = FingerSlot(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
                if (slot < 0) break;
                const PointerInput::Kind kind = e.type == SDL_FINGERDOWN ? PointerInput::Kind::Down
                                                : e.type == SDL_FINGERUP ? PointerInput::Kind::Up
                                                                         : PointerInput::Kind::Move;
                input.QueuePointer({kind, slot, p});
                // The slot is released only after the Up has been queued with it; from then on a
                // new finger can reuse the number.
                if (e.type == SDL_FINGERUP)
                    std::erase_if(_fingers, [&](const auto& f) { return f.first == e.tfinger.fingerId; });
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace Platform
