#pragma once
// The in-game debug panel: an options registry that game code fills (read-only texts,
// editable integers, buttons, grouped by category and ordered by sort number) and a Dear
// ImGui window over the game that shows it.
//
// The registry is process-wide and works without a window (headless runs and tests use
// Press/SetInt/Read). The panel draws only when the renderer has a GPU; it opens and closes
// with the toggle keys (BackQuote and F1 by default) or a tap with three fingers. While it is
// open, a touch or click that lands on it stays with it (the game does not see it, nor the
// moves and release that follow); one elsewhere goes to the game.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Event.h"
#include "platform/input/Input.h"

namespace Platform {

enum class DebugOptionKind { Text, Int, Button };

struct DebugOption {
    uint64_t id = 0;
    std::string category;
    std::string name;
    DebugOptionKind kind = DebugOptionKind::Text;
    int sortOrder = 0;
    std::function<std::string()> text;  // Text
    std::function<int()> getInt;        // Int
    std::function<void(int)> setInt;    // Int; empty: read-only
    std::function<void()> action;       // Button
};

class DebugOptionRegistry {
public:
    /// A read-only text, read each time the panel draws. Returns the option's id.
    static uint64_t AddText(std::string category, std::string name, std::function<std::string()> value,
                            int sortOrder = 0);
    /// An integer; without a setter it is read-only.
    static uint64_t AddInt(std::string category, std::string name, std::function<int()> get,
                           std::function<void(int)> set = {}, int sortOrder = 0);
    static uint64_t AddButton(std::string category, std::string name, std::function<void()> action,
                              int sortOrder = 0);
    static bool Remove(uint64_t id);
    /// Removes every option (process-wide reset).
    static void Clear();

    struct Category {
        std::string name;
        std::vector<DebugOption> options;  // ascending sort number, then registration order
    };
    /// Categories in order of first registration, each with its sorted options. A copy.
    static std::vector<Category> Categories();

    /// Runs a button's action; false (logged) when there is no such button.
    static bool Press(std::string_view category, std::string_view name);
    /// Sets an editable integer; false (logged) when missing or read-only.
    static bool SetInt(std::string_view category, std::string_view name, int value);
    /// The shown value of a text or integer option; empty when missing.
    static std::optional<std::string> Read(std::string_view category, std::string_view name);
};

/// One use of the drawn panel by the person at the screen: a button pressed, an integer
/// entered, the panel closed with its close box.
struct DebugOptionUse {
    enum class Kind : uint8_t { Press, SetInt, Close };
    Kind kind = Kind::Press;
    std::string category, name;  // empty for Close
    int value = 0;               // SetInt
};

/// The panel over the game. Created on first use; draws through the render service.
class DebugPanel : public EngineService {
public:
    DebugPanel();
    ~DebugPanel() override;
    static DebugPanel& Get();

    int Order() const override { return -60; }
    void OnPlatformEvents() override;

    bool IsVisible() const { return _visible; }
    void SetVisible(bool visible);
    void Toggle() { SetVisible(!_visible); }
    void SetToggleKeys(std::vector<KeyCode> keys) { _toggleKeys = std::move(keys); }
    /// Raised with the new visibility.
    Event<bool>& VisibilityChanged() { return _visibilityChanged; }
    /// Whether the panel draws with Dear ImGui (false when headless).
    bool IsDrawing() const { return _imgui; }
    /// Uses an option as a click on the drawn panel does (every click goes through here, while
    /// the panel renders); the use filter sees it first. Returns whether it took effect.
    bool Use(const DebugOptionUse& use);
    /// Sees each use before it takes effect; returning false drops it. A recording keeps the
    /// uses; a replay drops them and plays the recorded ones.
    void SetUseFilter(std::function<bool(const DebugOptionUse&)> filter) { _useFilter = std::move(filter); }

private:
    void AttachToRenderer();
    void Draw();
    bool TakeWindowEvent(const void* event);
    /// Whether a point (window coordinates, top-left origin) is on the panel as drawn last.
    bool OverPanel(float x, float y) const;

    bool _visible = false;
    bool _imgui = false;
    int _overlayId = 0, _hookId = 0;
    int _lastFingers = 0;
    // Presses that landed on the panel, kept until released.
    std::vector<int64_t> _capturedFingers;
    int _capturedFingersPressed = 0;  // since the last gesture check
    uint32_t _capturedButtons = 0;    // bit per mouse button
    float _panelX = 0.0f, _panelY = 0.0f, _panelWidth = 0.0f, _panelHeight = 0.0f;
    std::vector<KeyCode> _toggleKeys{KeyCode::BackQuote, KeyCode::F1};
    Event<bool> _visibilityChanged;
    std::function<bool(const DebugOptionUse&)> _useFilter;
};

}  // namespace Platform
