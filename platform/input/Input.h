#pragma once
// Keys, pointers and the screen as game code reads them, and the injection API that tests
// and bots use in place of a real device.
//
// Sections: KeyCode · Touch · Input (read state) · Screen · SimulatedPointer ·
// SimulatedKeyboard · InputService (per-frame processing)
//
// Coordinates are screen pixels with the origin at the bottom-left corner, y up. The mouse
// acts as one finger (pointer id MousePointerId); fingers have ids 0, 1, 2... Everything that
// arrives during a frame (from the window or injected) is processed at the start of the next
// frame, in arrival order.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Math.h"

namespace Platform {

// ---------------------------------------------------------------------------------------
// clang-format off
enum class KeyCode : int {
    None = 0,
    Backspace, Tab, Return, Escape, Space, BackQuote, Minus, Equals, Delete,
    Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    LeftArrow, RightArrow, UpArrow, DownArrow, Home, End, PageUp, PageDown,
    LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
    Count
};
// clang-format on
/// Names for templates ("F1", "Escape", "K").
std::span<const EnumName> EnumNames(KeyCode);

inline constexpr int MousePointerId = -1;

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vec2 position{0.0f};
    Vec2 deltaPosition{0.0f};
    TouchPhase phase = TouchPhase::Began;
};

/// One raw pointer change, as the window or the simulated pointer reports it.
struct PointerInput {
    enum class Kind : uint8_t { Down, Move, Up, Cancel };
    Kind kind = Kind::Move;
    int pointerId = MousePointerId;
    Vec2 position{0.0f};
};

/// One input event waiting for the next frame's processing, from the window or injected.
struct QueuedInput {
    enum class Type : uint8_t { Pointer, Key, Button, Hover };
    Type type = Type::Pointer;
    PointerInput pointer;  ///< Pointer; Hover uses its position
    KeyCode key = KeyCode::None;
    int button = 0;  ///< Button: 1 right, 2 middle
    bool down = false;
};

// ---------------------------------------------------------------------------------------
class Input {
public:
    /// Key held this frame. Reads the running engine; false without one.
    static bool GetKey(KeyCode key);
    /// Key went down during the last frame's input.
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static bool AnyKeyDown();

    /// Last known mouse position (also moves with the first finger, like a phone's mouse).
    static Vec2 MousePosition();
    /// Button 0 is the left button (and the first finger); 1 right, 2 middle.
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);

    /// Fingers known this frame (the mouse is not a touch). With multi-touch off, at most one.
    static int TouchCount();
    /// Transient copy; index in [0, TouchCount()).
    static Touch GetTouch(int index);
    /// With multi-touch off (the game's choice at boot) only the first finger is delivered.
    static bool MultiTouchEnabled();
    static void SetMultiTouchEnabled(bool enabled);
    /// Fingers down right now, ignoring the multi-touch switch (for gestures like the debug tap).
    static int RawFingerCount();

    /// Shows or hides the system cursor (applied by the window).
    static void SetCursorVisible(bool visible);
    static bool CursorVisible();
};

// ---------------------------------------------------------------------------------------
/// The screen (window drawable or the headless size), in physical pixels.
class Screen {
public:
    static int Width();
    static int Height();
    /// Dots per inch; the window's display value or the configured default (160).
    static float Dpi();
    /// Set by the window each frame; tests use it to give a headless run a screen.
    static void Set(int width, int height, float dpi);
};

// ---------------------------------------------------------------------------------------
/// Injected pointer input for tests and bots: processed at the next frame start, exactly
/// like device events. Positions are screen pixels, bottom-left origin.
class SimulatedPointer {
public:
    static void Press(Vec2 position, int pointerId = 0);
    static void Move(Vec2 position, int pointerId = 0);
    static void Release(int pointerId = 0);
    /// Release at a position: a move there first when it differs from the last one.
    static void Release(Vec2 position, int pointerId = 0);
    /// Press and release at one point in the same frame.
    static void Tap(Vec2 position, int pointerId = 0);
    /// Whether the simulated pointer `pointerId` is currently down.
    static bool IsDown(int pointerId = 0);
};

class SimulatedKeyboard {
public:
    static void Press(KeyCode key);
    static void Release(KeyCode key);
    /// Down and up in the same frame: GetKeyDown and GetKeyUp both hold for that frame.
    static void Tap(KeyCode key);
};

// ---------------------------------------------------------------------------------------
/// The per-engine input state. Runs early in the platform-events phase.
class InputService : public EngineService {
public:
    InputService();
    int Order() const override { return -90; }
    void OnPlatformEvents() override;

    void QueuePointer(PointerInput input);
    void QueueKey(KeyCode key, bool down);
    /// Right (1) and middle (2) mouse buttons; the left button travels as a pointer.
    void QueueMouseButton(int button, bool down);
    /// Mouse motion without a button: hover only.
    void QueueMouseHover(Vec2 position);
    /// What waits for this frame's processing, in arrival order. Transient.
    const std::vector<QueuedInput>& PendingInput() const { return _queue; }
    /// Puts `events` in place of what waits (a replay gives back what a recording saw).
    void ReplacePendingInput(std::span<const QueuedInput> events) {
        _queue.assign(events.begin(), events.end());
    }

    /// Pointer changes accepted this frame (multi-touch filter applied, consecutive moves of
    /// one pointer merged), in order. Transient: valid until the next frame's input.
    const std::vector<PointerInput>& FramePointerEvents() const { return _framePointers; }

    bool Key(KeyCode key) const { return _held[Index(key)]; }
    bool KeyDown(KeyCode key) const { return _down[Index(key)]; }
    bool KeyUp(KeyCode key) const { return _up[Index(key)]; }
    bool AnyKeyDown() const { return _anyDown; }
    Vec2 MousePosition() const { return _mousePosition; }
    bool MouseButton(int b) const { return b >= 0 && b < 3 && _buttonHeld[b]; }
    bool MouseButtonDown(int b) const { return b >= 0 && b < 3 && _buttonDown[b]; }
    bool MouseButtonUp(int b) const { return b >= 0 && b < 3 && _buttonUp[b]; }
    const std::vector<Touch>& Touches() const { return _touches; }
    int RawFingerCount() const { return static_cast<int>(_rawFingersDown.size()); }
    /// Fingers that went down during this frame's input, ignoring the multi-touch switch.
    int RawFingersPressedThisFrame() const { return _rawFingersPressed; }

    bool MultiTouchEnabled() const { return _multiTouch; }
    void SetMultiTouchEnabled(bool enabled) { _multiTouch = enabled; }
    bool CursorVisible() const { return _cursorVisible; }
    void SetCursorVisible(bool visible) { _cursorVisible = visible; }

    int ScreenWidth() const { return _screenWidth; }
    int ScreenHeight() const { return _screenHeight; }
    float ScreenDpi() const { return _dpi; }
    void SetScreen(int width, int height, float dpi);

    /// When set, pointer input is dropped before the game sees it (an overlay such as the
    /// debug panel has the pointer). Keys still arrive.
    void SetPointerCaptured(bool captured) { _pointerCaptured = captured; }
    bool PointerCaptured() const { return _pointerCaptured; }

    /// Simulated pointers currently down (ids), for SimulatedPointer bookkeeping.
    bool SimulatedDown(int pointerId) const;
    void MarkSimulated(int pointerId, bool down, Vec2 position);
    Vec2 SimulatedPosition(int pointerId) const;

private:
    static size_t Index(KeyCode key) {
        const int k = static_cast<int>(key);
        return k > 0 && k < static_cast<int>(KeyCode::Count) ? static_cast<size_t>(k) : 0;
    }
    void ApplyPointer(const PointerInput& input);

    std::vector<QueuedInput> _queue;
    std::vector<PointerInput> _framePointers;

    static constexpr size_t KeyCount = static_cast<size_t>(KeyCode::Count);
    std::array<bool, KeyCount> _held{}, _down{}, _up{};
    bool _anyDown = false;
    std::array<bool, 3> _buttonHeld{}, _buttonDown{}, _buttonUp{};
    Vec2 _mousePosition{0.0f};

    std::vector<Touch> _touches;
    std::vector<int> _rawFingersDown;
    int _rawFingersPressed = 0;
    int _deliveredFinger = -2;  // the one finger passed on while multi-touch is off; -2 none

    struct SimState {
        int id;
        Vec2 position;
    };
    std::vector<SimState> _simulated;

    bool _multiTouch = true;
    bool _cursorVisible = true;
    bool _pointerCaptured = false;
    int _screenWidth = 540, _screenHeight = 1170;
    float _dpi = 160.0f;
};

}  // namespace Platform
