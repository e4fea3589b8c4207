/*
 * Turns queued key, button and pointer events into the input state that game code reads during a
 * frame. Window and simulated events share one queue; OnPlatformEvents empties it once per call,
 * sends pointer changes through the ApplyPointer filter, and then derives button 0 and the touch
 * list from what was accepted. The static Input and Screen functions look up the running engine's
 * service on each call and fall back to fixed defaults without one. The simulated pointer also
 * keeps its own record of what is down, updated at the time of the call, so it can run ahead of
 * the state the game reads until the next processing.
 */
#include "platform/input/Input.h"

#include <algorithm>

namespace Platform {

namespace {

// The numbers repeat the KeyCode values, so a key inserted in the middle of the enum shifts the
// numbers of the entries after it here too.
constexpr EnumName kKeyNames[] = {
    {"None", 0},      {"Backspace", 1},  {"Tab", 2},         {"Return", 3},       {"Escape", 4},
    {"Space", 5},     {"BackQuote", 6},  {"Minus", 7},       {"Equals", 8},       {"Delete", 9},
    {"Alpha0", 10},   {"Alpha1", 11},    {"Alpha2", 12},     {"Alpha3", 13},      {"Alpha4", 14},
    {"Alpha5", 15},   {"Alpha6", 16},    {"Alpha7", 17},     {"Alpha8", 18},      {"Alpha9", 19},
    {"A", 20},        {"B", 21},         {"C", 22},          {"D", 23},           {"E", 24},
    {"F", 25},        {"G", 26},         {"H", 27},          {"I", 28},           {"J", 29},
    {"K", 30},        {"L", 31},         {"M", 32},          {"N", 33},           {"O", 34},
    {"P", 35},        {"Q", 36},         {"R", 37},          {"S", 38},           {"T", 39},
    {"U", 40},        {"V", 41},         {"W", 42},          {"X", 43},           {"Y", 44},
    {"Z", 45},        {"F1", 46},        {"F2", 47},         {"F3", 48},          {"F4", 49},
    {"F5", 50},       {"F6", 51},        {"F7", 52},         {"F8", 53},          {"F9", 54},
    {"F10", 55},      {"F11", 56},       {"F12", 57},        {"LeftArrow", 58},   {"RightArrow", 59},
    {"UpArrow", 60},  {"DownArrow", 61}, {"Home", 62},       {"End", 63},         {"PageUp", 64},
    {"PageDown", 65}, {"LeftShift", 66}, {"RightShift", 67}, {"LeftControl", 68}, {"RightControl", 69},
    {"LeftAlt", 70},  {"RightAlt", 71},
};
// Compares the entry count with KeyCode::Count, so a key added without a name stops the build.
// Swapped names or numbers still compile and must be checked by hand.
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == static_cast<size_t>(KeyCode::Count));

// Null when no engine is running, so callers test the result before using it.
InputService* Service() {
    Engine* engine = Engine::TryGet();
    return engine ? &engine->GetService<InputService>() : nullptr;
}

}  // namespace

// The unnamed argument just picks the overload for this enum; its value is not read.
std::span<const EnumName> EnumNames(KeyCode) { return kKeyNames; }

// --- InputService ---------------------------------------------------------------------------

InputService::InputService() = default;

void InputService::QueuePointer(PointerInput input) {
    QueuedInput e{QueuedInput::Type::Pointer, input};
    _queue.push_back(e);
}

void InputService::QueueKey(KeyCode key, bool down) {
    QueuedInput e{QueuedInput::Type::Key, {}};
    e.key = key;
    e.down = down;
    _queue.push_back(e);
}

void InputService::QueueMouseButton(int button, bool down) {
    QueuedInput e{QueuedInput::Type::Button, {}};
    e.button = button;
    e.down = down;
    _queue.push_back(e);
}

// Stored as a Move of the mouse pointer so that ApplyPointer can filter and merge it like other
// moves. The separate Hover type lets OnPlatformEvents update the mouse position even when the
// move is dropped.
void InputService::QueueMouseHover(Vec2 position) {
    QueuedInput e{QueuedInput::Type::Hover, {}};
    e.pointer.kind = PointerInput::Kind::Move;
    e.pointer.pointerId = MousePointerId;
    e.pointer.position = position;
    _queue.push_back(e);
}

void InputService::SetScreen(int width, int height, float dpi) {
    // Sizes are held at 1 or more, and a dpi of zero or less keeps the earlier value: (0, 800, 0)
    // on a new service gives 1 x 800 at 160 dpi.
    _screenWidth = std::max(1, width);
    _screenHeight = std::max(1, height);
    if (dpi > 0.0f) _dpi = dpi;
}

// A simulated pointer is down exactly while it has an entry in _simulated.
bool InputService::SimulatedDown(int pointerId) const {
    return std::any_of(_simulated.begin(), _simulated.end(),
                       [&](const SimState& s) { return s.id == pointerId; });
}

void InputService::MarkSimulated(int pointerId, bool down, Vec2 position) {
    auto it = std::find_if(_simulated.begin(), _simulated.end(),
                           [&](const SimState& s) { return s.id == pointerId; });
    // A repeated press updates the existing entry, keeping one per id, and releasing an id that is
    // not down does nothing.
    if (down) {
        if (it == _simulated.end())
            _simulated.push_back({pointerId, position});
        else
            it->position = position;
    } else if (it != _simulated.end()) {
        _simulated.erase(it);
    }
}

Vec2 InputService::SimulatedPosition(int pointerId) const {
    for (const auto& s : _simulated)
        if (s.id == pointerId) return s.position;
    // A pointer that is not down has no stored place, so the last known mouse position stands in.
    return _mousePosition;
}

// Filters one pointer change in three stages: raw finger bookkeeping, pointer capture, then the
// one-pointer rule when multi-touch is off. What passes is added to _framePointers and moves the
// mouse position, for fingers as well as the mouse.
void InputService::ApplyPointer(const PointerInput& in) {
    const bool finger = in.pointerId != MousePointerId;
    if (finger) {
        if (in.kind == PointerInput::Kind::Down) {
            // A second Down for a finger already in the list is not counted again.
            if (std::find(_rawFingersDown.begin(), _rawFingersDown.end(), in.pointerId) ==
                _rawFingersDown.end()) {
                _rawFingersDown.push_back(in.pointerId);
                ++_rawFingersPressed;
            }
        } else if (in.kind == PointerInput::Kind::Up || in.kind == PointerInput::Kind::Cancel) {
            std::erase(_rawFingersDown, in.pointerId);
        }
    }
    // Tested after the raw bookkeeping, so RawFingerCount stays current while an overlay has the
    // pointer.
    if (_pointerCaptured) return;

    // With multi-touch off one pointer (finger or mouse button) drives everything: the
    // first to go down, until it goes up.
    if (!_multiTouch && in.kind != PointerInput::Kind::Move) {
        // Example: finger 0 goes down and becomes _deliveredFinger; a Down from finger 1 is
        // dropped. When finger 0 lifts, the value returns to -2, and the later Up of finger 1 is
        // dropped because 1 does not match -2. The "none" value must differ from MousePointerId,
        // which is -1.
        if (in.kind == PointerInput::Kind::Down) {
            if (_deliveredFinger != -2 && _deliveredFinger != in.pointerId) return;
            _deliveredFinger = in.pointerId;
        } else {
            if (_deliveredFinger != in.pointerId) return;
            _deliveredFinger = -2;
        }
    } else if (!_multiTouch && _deliveredFinger != -2 && _deliveredFinger != in.pointerId) {
        return;
    }

    // Merges into the last entry only, so order against other changes is kept: Down, Move a, Move
    // b, Up becomes Down, Move b, Up.
    if (in.kind == PointerInput::Kind::Move && !_framePointers.empty()) {
        PointerInput& last = _framePointers.back();
        if (last.kind == PointerInput::Kind::Move && last.pointerId == in.pointerId) {
            last.position = in.position;
            _mousePosition = in.position;
            return;
        }
    }
    _framePointers.push_back(in);
    _mousePosition = in.position;
}

// Starts a new input frame. The order matters: last frame's down and up flags are cleared first,
// old touches are aged, the queue is applied, and touches are then built from the accepted
// pointers.
void InputService::OnPlatformEvents() {
    _down.fill(false);
    _up.fill(false);
    _buttonDown.fill(false);
    _buttonUp.fill(false);
    _anyDown = false;
    _framePointers.clear();
    _rawFingersPressed = 0;

    // Touches of the previous frame: ended ones go, the rest become stationary.
    std::erase_if(_touches, [](const Touch& t) {
        return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    });
    for (Touch& t : _touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = Vec2(0.0f);
    }

    // Swapping empties _queue before processing, so anything queued from here on waits for the
    // next call.
    std::vector<QueuedInput> queue;
    queue.swap(_queue);
    for (const QueuedInput& e : queue) {
        switch (e.type) {
            case QueuedInput::Type::Key: {
                const size_t i = Index(e.key);
                // Index gives 0 for None and for out-of-range values. Slot 0 is never set, so
                // queries for such keys read false.
                if (i == 0) break;
                // Down and up flags need a change of the held state, so a repeated down event sets
                // nothing new. A down and an up in one batch set both flags and leave the key not
                // held.
                if (e.down && !_held[i]) {
                    _down[i] = true;
                    _anyDown = true;
                }
                if (!e.down && _held[i]) _up[i] = true;
                _held[i] = e.down;
                break;
            }
            case QueuedInput::Type::Button:
                // Button 0 is refused here because it is derived from the pointer changes below.
                if (e.button < 1 || e.button > 2) break;
                if (e.down && !_buttonHeld[e.button]) _buttonDown[e.button] = true;
                if (!e.down && _buttonHeld[e.button]) _buttonUp[e.button] = true;
                _buttonHeld[e.button] = e.down;
                break;
            case QueuedInput::Type::Hover:
                if (!_pointerCaptured) ApplyPointer(e.pointer);
                // Set again outside ApplyPointer so the position follows the mouse even while the
                // pointer is captured or another pointer is the delivered one.
                _mousePosition = e.pointer.position;
                break;
            case QueuedInput::Type::Pointer:
                ApplyPointer(e.pointer);
                break;
        }
    }

    // Derive button 0 and the touch list from the accepted pointer changes.
    for (const PointerInput& p : _framePointers) {
        if (p.kind == PointerInput::Kind::Down) {
            // Pointers share button 0, so a second finger landing while it is held gives no new
            // button down, though it still counts for AnyKeyDown.
            if (!_buttonHeld[0]) _buttonDown[0] = true;
            _buttonHeld[0] = true;
            _anyDown = true;
        } else if (p.kind == PointerInput::Kind::Up || p.kind == PointerInput::Kind::Cancel) {
            _buttonUp[0] = true;
            _buttonHeld[0] = false;
        }
        // The mouse drives button 0 above but never becomes a touch.
        if (p.pointerId == MousePointerId) continue;
        auto it = std::find_if(_touches.begin(), _touches.end(),
                               [&](const Touch& t) { return t.fingerId == p.pointerId; });
        switch (p.kind) {
            case PointerInput::Kind::Down:
                if (it == _touches.end()) {
                    _touches.push_back({p.pointerId, p.position, Vec2(0.0f), TouchPhase::Began});
                } else {
                    // Reached when a finger lifts and lands again within one frame; reusing the
                    // entry keeps one touch per finger id.
                    it->phase = TouchPhase::Began;
                    it->position = p.position;
                }
                break;
            case PointerInput::Kind::Move:
                if (it != _touches.end()) {
                    // Adds up because moves of two fingers can alternate and stay unmerged: finger
                    // 0 going from x 10 to 13 and then to 18 adds 3 and 5, for a delta of 8.
                    it->deltaPosition += p.position - it->position;
                    it->position = p.position;
                    // A finger that lands and moves in one frame still reads Began, so the start
                    // of the touch is not hidden.
                    if (it->phase != TouchPhase::Began) it->phase = TouchPhase::Moved;
                }
                break;
            case PointerInput::Kind::Up:
            case PointerInput::Kind::Cancel:
                if (it != _touches.end()) {
                    it->position = p.position;
                    // Replaces Began when the finger landed in the same frame, so a tap inside one
                    // frame shows up as a single Ended touch.
                    it->phase = p.kind == PointerInput::Kind::Up ? TouchPhase::Ended : TouchPhase::Canceled;
                }
                break;
        }
    }
}

// --- Input ----------------------------------------------------------------------------------

bool Input::GetKey(KeyCode key) { return Service() && Service()->Key(key); }
bool Input::GetKeyDown(KeyCode key) { return Service() && Service()->KeyDown(key); }
bool Input::GetKeyUp(KeyCode key) { return Service() && Service()->KeyUp(key); }
bool Input::AnyKeyDown() { return Service() && Service()->AnyKeyDown(); }
Vec2 Input::MousePosition() { return Service() ? Service()->MousePosition() : Vec2(0.0f); }
bool Input::GetMouseButton(int button) { return Service() && Service()->MouseButton(button); }
bool Input::GetMouseButtonDown(int button) { return Service() && Service()->MouseButtonDown(button); }
bool Input::GetMouseButtonUp(int button) { return Service() && Service()->MouseButtonUp(button); }
int Input::TouchCount() { return Service() ? static_cast<int>(Service()->Touches().size()) : 0; }
Touch Input::GetTouch(int index) {
    InputService* s = Service();
    // A bad index or no engine gives a default Touch, which reads as finger 0 in phase Began.
    // Check TouchCount first to tell it from a real one.
    if (!s || index < 0 || index >= static_cast<int>(s->Touches().size())) return {};
    return s->Touches()[static_cast<size_t>(index)];
}
// True without an engine, matching the service's initial value.
bool Input::MultiTouchEnabled() { return !Service() || Service()->MultiTouchEnabled(); }
void Input::SetMultiTouchEnabled(bool enabled) {
    if (InputService* s = Service()) s->SetMultiTouchEnabled(enabled);
}
int Input::RawFingerCount() { return Service() ? Service()->RawFingerCount() : 0; }
void Input::SetCursorVisible(bool visible) {
    if (InputService* s = Service()) s->SetCursorVisible(visible);
}
bool Input::CursorVisible() { return !Service() || Service()->CursorVisible(); }

// --- Screen ---------------------------------------------------------------------------------

int Screen::Width() { return Service() ? Service()->ScreenWidth() : 540; }
// These fallbacks match the initial screen fields of InputService and must change together with
// them.
int Screen::Height() { return Service() ? Service()->ScreenHeight() : 1170; }
float Screen::Dpi() { return Service() ? Service()->ScreenDpi() : 160.0f; }
void Screen::Set(int width, int height, float dpi) {
    if (InputService* s = Service()) s->SetScreen(width, height, dpi);
}

// --- Simulation -----------------------------------------------------------------------------

void SimulatedPointer::Press(Vec2 position, int pointerId) {
    InputService* s = Service();
    if (!s) return;
    // Recorded at once, although the Down event waits for processing, so IsDown is true right
    // after Press and a following Move counts as a drag.
    s->MarkSimulated(pointerId, true, position);
    s->QueuePointer({PointerInput::Kind::Down, pointerId, position});
}

void SimulatedPointer::Move(Vec2 position, int pointerId) {
    InputService* s = Service();
    if (!s) return;
    // Guarded because marking a pointer that is not down would press it.
    if (s->SimulatedDown(pointerId)) s->MarkSimulated(pointerId, true, position);
    // A mouse move with no simulated press is hover; the same move during a press, or by a finger,
    // travels as a pointer change.
    if (pointerId == MousePointerId && !s->SimulatedDown(pointerId))
        s->QueueMouseHover(position);
    else
        s->QueuePointer({PointerInput::Kind::Move, pointerId, position});
}

void SimulatedPointer::Release(int pointerId) {
    InputService* s = Service();
    if (!s) return;
    // Read before the entry is erased below; afterwards the lookup would give the mouse position
    // instead.
    const Vec2 at = s->SimulatedPosition(pointerId);
    s->MarkSimulated(pointerId, false, at);
    s->QueuePointer({PointerInput::Kind::Up, pointerId, at});
}

void SimulatedPointer::Release(Vec2 position, int pointerId) {
    InputService* s = Service();
    if (!s) return;
    // An Up changes a touch's position but not its delta, so the travel is sent as a move first.
    // Press at (10, 10) and Release at (30, 10) queue Down, Move to (30, 10), Up.
    if (s->SimulatedDown(pointerId) && s->SimulatedPosition(pointerId) != position) Move(position, pointerId);
    s->MarkSimulated(pointerId, false, position);
    s->QueuePointer({PointerInput::Kind::Up, pointerId, position});
}

void SimulatedPointer::Tap(Vec2 position, int pointerId) {
    Press(position, pointerId);
    // The position equals the pressed one, so no move is queued between Down and Up.
    Release(position, pointerId);
}

// Answers from the simulation record, not from the processed state the game reads.
bool SimulatedPointer::IsDown(int pointerId) {
    InputService* s = Service();
    return s && s->SimulatedDown(pointerId);
}

void SimulatedKeyboard::Press(KeyCode key) {
    if (InputService* s = Service()) s->QueueKey(key, true);
}
void SimulatedKeyboard::Release(KeyCode key) {
    if (InputService* s = Service()) s->QueueKey(key, false);
}
void SimulatedKeyboard::Tap(KeyCode key) {
    InputService* s = Service();
    if (!s) return;
    // Both events land in the same batch. If the key was already held, only the up flag is set.
    s->QueueKey(key, true);
    s->QueueKey(key, false);
}

}  // namespace Platform
